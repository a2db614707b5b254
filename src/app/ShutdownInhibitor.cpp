#include "ShutdownInhibitor.h"

#include "AppLog.h"
#include "ApplicationId.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QtConcurrent/QtConcurrentRun>

ShutdownInhibitor::ShutdownInhibitor(std::function<QDBusConnection()> bus, std::function<bool()> holding,
                                     QObject *parent)
    : QObject(parent)
    , m_makeBus(std::move(bus))
    , m_holding(std::move(holding))
{
    m_connecting.setMaxThreadCount(1);
    connect(&m_connected, &QFutureWatcher<QDBusConnection>::finished, this, [this] {
        m_bus = m_connected.result();
        m_asking = false;
        recheck();
    });
}

ShutdownInhibitor::~ShutdownInhibitor()
{
    m_connecting.waitForDone();
}

void ShutdownInhibitor::recheck()
{
    const bool holding = m_holding();
    if (!holding && m_lock) {
        qCDebug(lcApp) << "paid work is over: shutdown inhibitor released";
        setLock(std::nullopt);
    }
    if (holding && !m_lock && !m_asking)
        inhibit();
}

void ShutdownInhibitor::inhibit()
{
    m_asking = true;
    if (!m_bus) {
        // Connecting to a bus waits for its answer: never on this thread.
        m_connected.setFuture(QtConcurrent::run(&m_connecting, m_makeBus));
        return;
    }
    if (!m_bus->isConnected()) {
        m_asking = false;
        qCDebug(lcApp) << "no shutdown inhibitor: no system bus";
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                       QString::fromLatin1(interface), QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown:sleep") << QString::fromLatin1(AppInfo::applicationName)
         << QStringLiteral("A still paid for at OpenAI is on its way") << QStringLiteral("delay");
    auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answer) {
        answer->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answer;
        if (reply.isError()) {
            const QDBusError error = reply.error();
            // Without logind there is nothing to inhibit; anything else is worth a word.
            if (error.type() == QDBusError::ServiceUnknown)
                qCDebug(lcApp) << "no shutdown inhibitor: logind is not running";
            else
                qCWarning(lcApp) << "could not hold off shutdown while paid work is on its way:" << error.message();
            return;
        }
        if (!reply.value().isValid())
            return;
        // The work may have ended while the lock was on its way: then it goes at once.
        if (m_holding()) {
            qCDebug(lcApp) << "shutdown inhibitor held while paid work is on its way";
            setLock(reply.value());
        }
        recheck();
    });
}

void ShutdownInhibitor::setLock(std::optional<QDBusUnixFileDescriptor> lock)
{
    const bool was = m_lock.has_value();
    // The lock lasts as long as its descriptor is open; dropping the last copy closes it.
    m_lock = std::move(lock);
    if (was != m_lock.has_value())
        Q_EMIT lockedChanged();
}
