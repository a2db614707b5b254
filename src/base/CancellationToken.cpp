#include "CancellationToken.h"

#include "Error.h"

#include <QTimer>

CancellationToken::CancellationToken()
    : m_state(std::make_shared<CancellationState>())
{
}

void CancellationToken::cancel() const
{
    if (m_state->cancelled.exchange(true))
        return;
    Q_EMIT m_state->cancelRequested();
}

bool CancellationToken::isCancelled() const noexcept
{
    return m_state->cancelled.load(std::memory_order_relaxed);
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

QMetaObject::Connection CancellationToken::onCancel(QObject *context, std::function<void()> handler) const
{
    if (isCancelled()) {
        QTimer::singleShot(0, context, handler);
        return {};
    }
    return QObject::connect(m_state.get(), &CancellationState::cancelRequested, context, std::move(handler));
}
