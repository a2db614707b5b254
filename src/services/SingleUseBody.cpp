#include "SingleUseBody.h"

#include <algorithm>
#include <cstring>

SingleUseBody::SingleUseBody(QByteArray data, QObject *parent)
    : QIODevice(parent)
    , m_data(std::move(data))
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool SingleUseBody::seek(qint64 position)
{
    if (m_started && position != m_offset)
        return false;
    if (position < 0 || position > m_data.size() || !QIODevice::seek(position))
        return false;
    m_offset = position;
    return true;
}

qint64 SingleUseBody::readData(char *data, qint64 maxSize)
{
    const qint64 count = std::min(maxSize, m_data.size() - m_offset);
    if (count <= 0)
        return 0;
    std::memcpy(data, m_data.constData() + m_offset, static_cast<size_t>(count));
    m_offset += count;
    m_started = true;
    return count;
}
