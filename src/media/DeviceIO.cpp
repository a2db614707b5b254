#include "DeviceIO.h"

#include "Error.h"

#include <QIODevice>

#include <new>

namespace {

constexpr int BufferSize = 1 << 16;

} // namespace

DeviceIO::DeviceIO(QIODevice &device, Direction direction)
    : m_device(device)
{
    auto *buffer = static_cast<unsigned char *>(av_malloc(BufferSize));
    if (!buffer)
        throw std::bad_alloc();
    const bool writing = direction == Direction::Write;
    m_context.reset(avio_alloc_context(buffer, BufferSize, writing ? 1 : 0, this, writing ? nullptr : &DeviceIO::read,
                                       writing ? &DeviceIO::write : nullptr, &DeviceIO::seek));
    if (!m_context) {
        av_free(buffer);
        throw std::bad_alloc();
    }
}

int DeviceIO::check(int code) const
{
    if (code < 0 && !m_failure.isEmpty())
        throw Error(m_failure);
    return av::check(code);
}

int DeviceIO::read(void *opaque, uint8_t *buffer, int size)
{
    auto *self = static_cast<DeviceIO *>(opaque);
    const qint64 count = self->m_device.read(reinterpret_cast<char *>(buffer), size);
    if (count < 0) {
        self->m_failure = self->m_device.errorString();
        return AVERROR(EIO);
    }
    return count == 0 ? AVERROR_EOF : static_cast<int>(count);
}

int DeviceIO::write(void *opaque, uint8_t *buffer, int size)
{
    auto *self = static_cast<DeviceIO *>(opaque);
    // A file takes what fits and reports why only when asked for the rest, so keep asking
    // until it is all written or the device names its failure (a full disk, say).
    const char *cursor = reinterpret_cast<const char *>(buffer);
    int left = size;
    while (left > 0) {
        const qint64 written = self->m_device.write(cursor, left);
        if (written <= 0) {
            self->m_failure = self->m_device.errorString();
            return AVERROR(EIO);
        }
        cursor += written;
        left -= static_cast<int>(written);
    }
    return size;
}

int64_t DeviceIO::seek(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<DeviceIO *>(opaque);
    QIODevice &device = self->m_device;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return device.size();
    case SEEK_SET:
        break;
    case SEEK_CUR:
        offset += device.pos();
        break;
    case SEEK_END:
        offset += device.size();
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (offset < 0 || !device.seek(offset))
        return AVERROR(EIO);
    return offset;
}
