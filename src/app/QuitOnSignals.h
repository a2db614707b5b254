#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <vector>

class QSocketNotifier;

/// @brief Ends the program as a quit does when it receives SIGTERM or SIGINT (a logout,
/// `kill`, Ctrl+C in a terminal), so that `main` returns and the work is cancelled and
/// cleaned up on the way out; what is paid for and on its way is waited for first, within a
/// bound. A second signal while quitting ends the process at once.
///
/// A signal that the process inherited as ignored (a job started in the background by a
/// shell ignores SIGINT) stays ignored. One instance at a time, made once the application
/// object exists.
class QuitOnSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;

    QuitOnSignals(const QuitOnSignals &) = delete;
    QuitOnSignals &operator=(const QuitOnSignals &) = delete;

    /// While `holding` says so (a paid still on its way), a signal ends the program only once
    /// that is over, or `bound` later at most.
    void setHold(std::function<bool()> holding, std::chrono::milliseconds bound);

private:
    void receive();
    void quitWhenFree();

    // The signals this object answers: those not inherited as ignored.
    std::vector<int> m_signals;
    int m_readEnd = -1;
    int m_writeEnd = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::function<bool()> m_holding;
    std::chrono::milliseconds m_bound{0};
    std::chrono::steady_clock::time_point m_giveUp;
};
