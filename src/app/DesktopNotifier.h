#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

/// @brief Desktop notifications through the freedesktop Notifications service, whose
/// default action ("Show") asks for the window with the item the notification is about.
///
/// Nothing here waits for the notification service: without one, a notification is dropped
/// with a debug line.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    /// Shows a notification; `body` is plain text. An empty `itemId` (a failure) still
    /// offers the window, with no item to select.
    void notify(const QString &summary, const QString &body, const QString &itemId);

Q_SIGNALS:
    /// The user chose one of our notifications. `activationToken` is the one the service gave
    /// for raising the window under Wayland (XDG_ACTIVATION_TOKEN), or empty.
    void activated(const QString &itemId, const QString &activationToken);

private Q_SLOTS:
    // Named and typed as the service's signals, which reach them by signature.
    void onActionInvoked(uint id, const QString &actionKey);
    void onActivationToken(uint id, const QString &token);
    void onNotificationClosed(uint id, uint reason);

private:
    void send(const QString &summary, const QString &body, const QString &itemId, bool bodyMarkup);
    void forgetAll();

    QDBusConnection m_bus;
    // The item of each of our notifications the service still shows.
    QHash<uint, QString> m_items;
    QHash<uint, QString> m_tokens;
};
