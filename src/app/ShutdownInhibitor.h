#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <optional>

/// @brief Holds logind's "delay" inhibitor lock for shutdown and sleep while paid work is on
/// its way, so that a shutdown waits for it (within logind's InhibitDelayMaxSec), and lets it
/// go when the work ends.
///
/// Nothing waits on the GUI thread: the bus is reached on a thread of its own the first time
/// it is needed, and the lock is asked for without waiting. Without logind (another init
/// system, a container) the lock is simply not had.
class ShutdownInhibitor : public QObject
{
    Q_OBJECT

public:
    /// `bus` gives the connection logind is on (the system bus); `holding` tells whether paid
    /// work is on its way.
    ShutdownInhibitor(std::function<QDBusConnection()> bus, std::function<bool()> holding, QObject *parent = nullptr);
    ~ShutdownInhibitor() override;

    static constexpr char service[] = "org.freedesktop.login1";
    static constexpr char path[] = "/org/freedesktop/login1";
    static constexpr char interface[] = "org.freedesktop.login1.Manager";

    /// The lock is held now.
    [[nodiscard]] bool locked() const { return m_lock.has_value(); }

public Q_SLOTS:
    /// What `holding` says may have changed.
    void recheck();

Q_SIGNALS:
    void lockedChanged();

private:
    void inhibit();
    void setLock(std::optional<QDBusUnixFileDescriptor> lock);

    std::function<QDBusConnection()> m_makeBus;
    std::function<bool()> m_holding;
    std::optional<QDBusConnection> m_bus;
    std::optional<QDBusUnixFileDescriptor> m_lock;
    bool m_asking = false;
    QThreadPool m_connecting;
    QFutureWatcher<QDBusConnection> m_connected;
};
