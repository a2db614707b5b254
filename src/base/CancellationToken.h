#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class CancellationState : public QObject
{
    Q_OBJECT
public:
    std::atomic<bool> cancelled{false};

Q_SIGNALS:
    void cancelRequested();
};

/// @brief A shared cancellation flag with a signal.
///
/// Copies share one state. The flag may be read from any thread (media work checks it
/// once per frame); `cancel()` and the signal belong to the thread that owns the token.
class CancellationToken
{
public:
    CancellationToken();

    void cancel() const;
    [[nodiscard]] bool isCancelled() const noexcept;
    /// Throws `CancelledError` once cancelled.
    void throwIfCancelled() const;

    /// Calls `handler` (in `context`'s thread) when the token is cancelled; at once
    /// if it already is. The connection ends with `context`.
    QMetaObject::Connection onCancel(QObject *context, std::function<void()> handler) const;

    /// Copies of one token are equal.
    bool operator==(const CancellationToken &other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<CancellationState> m_state;
};
