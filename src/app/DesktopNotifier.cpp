#include "DesktopNotifier.h"

#include "AppInfo.h"
#include "AppLog.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QVariantMap>

namespace {

constexpr char service[] = "org.freedesktop.Notifications";
constexpr char path[] = "/org/freedesktop/Notifications";
constexpr char interfaceName[] = "org.freedesktop.Notifications";
constexpr char defaultAction[] = "default";

QDBusMessage methodCall(const char *method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                          QString::fromLatin1(interfaceName), QString::fromLatin1(method));
}

} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    // Naming the service, not every sender, keeps other programs' signals out.
    const QString name = QString::fromLatin1(service);
    const QString objectPath = QString::fromLatin1(path);
    const QString interface = QString::fromLatin1(interfaceName);
    m_bus.connect(name, objectPath, interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(name, objectPath, interface, QStringLiteral("ActivationToken"), this,
                  SLOT(onActivationToken(uint, QString)));
    m_bus.connect(name, objectPath, interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
    // A service that starts again numbers its notifications afresh, so our ids would then
    // name other programs' notifications.
    auto *owner = new QDBusServiceWatcher(name, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopNotifier::forgetAll);
}

void DesktopNotifier::notify(const QString &summary, const QString &body, const QString &itemId)
{
    // Whether the body is read as markup is the service's choice, so it is asked each time:
    // the service may be another one than last time.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(methodCall("GetCapabilities")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body, itemId](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<QStringList> capabilities = *call;
                if (capabilities.isError()) {
                    qCDebug(lcApp) << "No desktop notification for" << itemId << "-" << capabilities.error().name()
                                   << capabilities.error().message();
                    return;
                }
                send(summary, body, itemId, capabilities.value().contains(QLatin1String("body-markup")));
            });
}

void DesktopNotifier::send(const QString &summary, const QString &body, const QString &itemId, bool bodyMarkup)
{
    const QString appId = QString::fromLatin1(AppInfo::applicationId);
    QDBusMessage call = methodCall("Notify");
    call << QCoreApplication::applicationName() << 0u << appId << summary << (bodyMarkup ? body.toHtmlEscaped() : body)
         << QStringList{QString::fromLatin1(defaultAction), QStringLiteral("Show")}
         << QVariantMap{{QStringLiteral("desktop-entry"), appId}} << -1;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, itemId](QDBusPendingCallWatcher *answer) {
        answer->deleteLater();
        const QDBusPendingReply<uint> id = *answer;
        if (id.isError()) {
            qCDebug(lcApp) << "The desktop notification for" << itemId << "was refused -" << id.error().name()
                           << id.error().message();
            return;
        }
        qCDebug(lcApp) << "Desktop notification" << id.value() << "for" << itemId;
        m_items.insert(id.value(), itemId);
    });
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    if (!m_items.contains(id))
        return;
    // A token is good for one activation.
    const QString token = m_tokens.take(id);
    if (actionKey != QLatin1String(defaultAction))
        return;
    const QString itemId = m_items.value(id);
    qCDebug(lcApp) << "Desktop notification" << id << "chosen for" << itemId;
    Q_EMIT activated(itemId, token);
}

void DesktopNotifier::onActivationToken(uint id, const QString &token)
{
    if (m_items.contains(id))
        m_tokens.insert(id, token);
}

void DesktopNotifier::onNotificationClosed(uint id, uint)
{
    m_items.remove(id);
    m_tokens.remove(id);
}

void DesktopNotifier::forgetAll()
{
    m_items.clear();
    m_tokens.clear();
}
