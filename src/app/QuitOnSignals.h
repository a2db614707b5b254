#pragma once

#include <QObject>

#include <vector>

class QSocketNotifier;

/// @brief Ends the program as a quit does when it receives SIGTERM or SIGINT (a logout,
/// `kill`, Ctrl+C in a terminal), so that `main` returns and the work is cancelled and
/// cleaned up on the way out. A second signal while quitting ends the process at once.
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

private:
    void receive();

    // The signals this object answers: those not inherited as ignored.
    std::vector<int> m_signals;
    int m_readEnd = -1;
    int m_writeEnd = -1;
    QSocketNotifier *m_notifier = nullptr;
};
