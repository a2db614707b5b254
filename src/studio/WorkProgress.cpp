#include "WorkProgress.h"

#include <QTimer>

#include <algorithm>

WorkProgress::WorkProgress(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &WorkProgress::read);
}

std::function<void(qint64, qint64)> WorkProgress::begin()
{
    auto counters = std::make_shared<Counters>();
    m_counters = counters;
    m_done = 0;
    m_total = 0;
    m_active = true;
    m_timer->start();
    Q_EMIT changed();
    return [counters](qint64 done, qint64 total) {
        counters->done.store(done, std::memory_order_relaxed);
        counters->total.store(std::max<qint64>(total, 0), std::memory_order_relaxed);
    };
}

void WorkProgress::read()
{
    if (!m_counters)
        return;
    const qint64 done = m_counters->done.load(std::memory_order_relaxed);
    const qint64 total = m_counters->total.load(std::memory_order_relaxed);
    if (done == m_done && total == m_total)
        return;
    m_done = done;
    m_total = total;
    Q_EMIT changed();
}

void WorkProgress::end()
{
    if (!m_active)
        return;
    read(); // the last count, which the timer may not have seen
    m_timer->stop();
    m_counters.reset();
    m_active = false;
    m_done = 0;
    m_total = 0;
    Q_EMIT changed();
}

QString WorkProgress::percent() const
{
    if (!m_active || m_total <= 0)
        return {};
    return QStringLiteral("%1 %").arg(std::clamp<qint64>(m_done * 100 / m_total, 0, 100));
}
