#pragma once

#include "ApplicationId.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

/// @brief One program per library: the first start owns a name on the session bus, and a
/// later start on the same library asks that program to bring its window forward instead.
///
/// The owner answers the freedesktop `org.freedesktop.Application` interface; it opens no
/// files and has no actions, so every method only asks for the window.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    enum class Claim {
        /// This process owns the name and answers later starts.
        Owned,
        /// Another program on this library was asked to come forward; this one should end.
        HandedOver,
        /// No hand-over is possible (no session bus, or the owner did not answer): start alone.
        Alone,
    };

    /// Where the owner's object lives, whatever the library.
    static constexpr auto objectPathName = AppInfo::objectPath();
    static constexpr const char *objectPath = objectPathName.data();

    /// `libraryRoot` is the absolute library folder the name stands for.
    explicit SingleInstance(const QString &libraryRoot, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// The application id, `.Library_` and the first 16 hex digits of the SHA-256 of the folder's path.
    [[nodiscard]] static QString busName(const QString &libraryRoot);

    /// Takes the name, or asks its owner to come forward. Waits on the bus, within a bound,
    /// so it belongs before the window exists.
    [[nodiscard]] Claim claim();

public Q_SLOTS:
    // Named as the bus interface names them.
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);
    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platformData);
    Q_SCRIPTABLE void ActivateAction(const QString &action, const QVariantList &parameter,
                                     const QVariantMap &platformData);

Q_SIGNALS:
    /// A later start asked for the window.
    void activated();

private:
    void release();

    QString m_name;
    bool m_owned = false;
};
