#include "AppInfo.h"
#include "DesktopNotifier.h"
#include "Library.h"
#include "Studio.h"
#include "Uuid.h"
#include "VideoNotices.h"
#include "LogCapture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString servicePath = QStringLiteral("/org/freedesktop/Notifications");
const QString connectionName = QStringLiteral("standin");

/// Only the bus that session.sh started may get a notification service: any other is the user's.
bool onPrivateBus()
{
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    return !bus.isEmpty() && bus == qgetenv("VELUMEN_TEST_BUS");
}

/// The notification service, answered by this process on a connection of its own.
class StandInService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        uint id = 0;
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    explicit StandInService(QStringList capabilities)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
        , m_capabilities(std::move(capabilities))
    {
        m_registered = m_bus.registerObject(servicePath, this, QDBusConnection::ExportAllSlots)
            && m_bus.registerService(serviceName);
    }
    ~StandInService() override
    {
        m_bus.unregisterService(serviceName);
        m_bus.unregisterObject(servicePath);
        QDBusConnection::disconnectFromBus(connectionName);
    }
    StandInService(const StandInService &) = delete;
    StandInService &operator=(const StandInService &) = delete;

    [[nodiscard]] bool registered() const { return m_registered; }
    [[nodiscard]] const QList<Shown> &shown() const { return m_shown; }

    void send(const QString &signal, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createSignal(servicePath, serviceName, signal);
        message.setArguments(arguments);
        m_bus.send(message);
    }

    /// Gives the name up and takes it again, as a service that was restarted.
    bool restart() { return m_bus.unregisterService(serviceName) && m_bus.registerService(serviceName); }

public Q_SLOTS:
    QStringList GetCapabilities() { return m_capabilities; }

    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        m_shown.append({m_nextId, appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        return m_nextId++;
    }

    void CloseNotification(uint) {}

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
    bool m_registered = false;
    QList<Shown> m_shown;
    // Not 1, so that an id taken for a position in a list shows.
    uint m_nextId = 41;
};

QVariantList choice(uint id, const QString &actionKey)
{
    return {QVariant::fromValue(id), actionKey};
}

} // namespace

class DesktopNotifierTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!onPrivateBus())
            QSKIP("Needs the private session bus: run under tests/support/session.sh, as ./test.sh does.");
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
    }

    void notificationsReachTheServiceAndChoosingOneShowsItsItem_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("shownBody");

        QTest::newRow("plain-text service")
            << QStringList{QStringLiteral("actions")} << QStringLiteral("Bread & <wine> at dawn");
        QTest::newRow("markup service") << QStringList{QStringLiteral("actions"), QStringLiteral("body-markup")}
                                        << QStringLiteral("Bread &amp; &lt;wine&gt; at dawn");
    }
    void notificationsReachTheServiceAndChoosingOneShowsItsItem()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, shownBody);
        StandInService standIn(capabilities);
        QVERIFY(standIn.registered());
        DesktopNotifier notifier;
        QSignalSpy activated(&notifier, &DesktopNotifier::activated);

        // The stand-in answers on this thread, so a call that waited for it would wait out its timeout.
        QElapsedTimer clock;
        clock.start();
        notifier.notify(QStringLiteral("Moving background ready"), QStringLiteral("Bread & <wine> at dawn"),
                        QStringLiteral("item-7"));
        notifier.notify(QStringLiteral("Moving background failed"), QStringLiteral("The job ended"), QString());
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

        QTRY_COMPARE(standIn.shown().size(), 2);
        const StandInService::Shown ready = standIn.shown().at(0);
        QCOMPARE(ready.appName, QStringLiteral("Velumen"));
        QCOMPARE(ready.replacesId, 0u);
        QCOMPARE(ready.appIcon, QString::fromLatin1(AppInfo::applicationId));
        QCOMPARE(ready.summary, QStringLiteral("Moving background ready"));
        QCOMPARE(ready.body, shownBody);
        QCOMPARE(ready.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Show")}));
        QCOMPARE(ready.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QString::fromLatin1(AppInfo::applicationId));
        QCOMPARE(ready.expireTimeout, -1);
        const StandInService::Shown failed = standIn.shown().at(1);
        QCOMPARE(failed.body, QStringLiteral("The job ended"));

        // The failure first, with the token a Wayland service sends just before the choice.
        standIn.send(QStringLiteral("ActivationToken"), choice(failed.id, QStringLiteral("token-1")));
        standIn.send(QStringLiteral("ActionInvoked"), choice(failed.id, QStringLiteral("default")));
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0), (QVariantList{QString(), QStringLiteral("token-1")}));
        standIn.send(QStringLiteral("ActionInvoked"), choice(ready.id, QStringLiteral("default")));
        QTRY_COMPARE(activated.size(), 2);
        QCOMPARE(activated.at(1), (QVariantList{QStringLiteral("item-7"), QString()}));
    }

    void signalsThatAreNoChoiceOfOursAreIgnored_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("ourId");
        QTest::addColumn<QString>("actionKey");

        QTest::newRow("another program's notification") << QString() << false << QStringLiteral("default");
        QTest::newRow("another action") << QString() << true << QStringLiteral("reply");
        QTest::newRow("closed") << QStringLiteral("NotificationClosed") << true << QStringLiteral("default");
        QTest::newRow("service restarted") << QStringLiteral("restart") << true << QStringLiteral("default");
    }
    void signalsThatAreNoChoiceOfOursAreIgnored()
    {
        QFETCH(QString, before);
        QFETCH(bool, ourId);
        QFETCH(QString, actionKey);
        StandInService standIn({});
        QVERIFY(standIn.registered());
        DesktopNotifier notifier;
        QSignalSpy activated(&notifier, &DesktopNotifier::activated);
        notifier.notify(QStringLiteral("Ready"), QStringLiteral("Psalm 23"), QStringLiteral("item-1"));
        QTRY_COMPARE(standIn.shown().size(), 1);
        const uint id = standIn.shown().at(0).id;

        if (before == QLatin1String("NotificationClosed"))
            standIn.send(before, {QVariant::fromValue(id), QVariant::fromValue(2u)});
        else if (before == QLatin1String("restart"))
            QVERIFY(standIn.restart());
        standIn.send(QStringLiteral("ActionInvoked"), choice(ourId ? id : id + 100, actionKey));

        // Signals arrive in the order they were sent, so once a later choice is seen the
        // earlier one has been read too.
        notifier.notify(QStringLiteral("Ready"), QStringLiteral("Psalm 24"), QStringLiteral("item-2"));
        QTRY_COMPARE(standIn.shown().size(), 2);
        standIn.send(QStringLiteral("ActionInvoked"), choice(standIn.shown().at(1).id, QStringLiteral("default")));
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("item-2"));
    }

    // A moving background that ends while the window is elsewhere is announced; choosing the
    // notice selects it. A failure is announced with its reason.
    void aFinishedVideoIsAnnouncedAndItsNoticeSelectsIt()
    {
        StandInService standIn({QStringLiteral("actions")});
        QVERIFY(standIn.registered());
        QTemporaryDir dir;
        const Background made{
            QUuid::createUuid(), QStringLiteral("Dawn"), {}, newUuidText() + QStringLiteral(".mp4"), true, 0, true};
        const Background older{
            QUuid::createUuid(), QStringLiteral("Dusk"), {}, newUuidText() + QStringLiteral(".png"), false, 0,
            std::nullopt};
        Library(dir.path()).save(Catalog{{older, made}, {}});
        Studio studio(dir.path(), [](const QString &) { return false; });
        QCOMPARE(studio.selection(), std::optional(older.id));
        DesktopNotifier notifier;
        announceVideoJobs(studio, notifier, [] { return nullptr; });

        Q_EMIT studio.videoEnded(QStringLiteral("Dawn"), uuidText(made.id), {});
        Q_EMIT studio.videoEnded(QStringLiteral("Rain"), {}, QStringLiteral("The video could not be generated."));
        QTRY_COMPARE(standIn.shown().size(), 2);
        QCOMPARE(standIn.shown().at(0).summary, QStringLiteral("Your moving background is ready"));
        QCOMPARE(standIn.shown().at(0).body, QStringLiteral("Dawn"));
        QCOMPARE(standIn.shown().at(1).summary, QStringLiteral("A moving background needs attention"));
        QCOMPARE(standIn.shown().at(1).body, QStringLiteral("Rain: The video could not be generated."));

        standIn.send(QStringLiteral("ActionInvoked"), choice(standIn.shown().at(0).id, QStringLiteral("default")));
        QTRY_COMPARE(studio.selection(), std::optional(made.id));
    }

    void withoutAServiceANotificationIsDropped()
    {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        if (bus->isServiceRegistered(serviceName) || bus->activatableServiceNames().value().contains(serviceName))
            QSKIP("This session has a notification service.");
        const LogCapture log;
        DesktopNotifier notifier;
        QSignalSpy activated(&notifier, &DesktopNotifier::activated);

        QElapsedTimer clock;
        clock.start();
        notifier.notify(QStringLiteral("Ready"), QStringLiteral("A lamp unto my feet"), QStringLiteral("item-1"));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));

        const auto ours = [] { return LogCapture::lines().filter(QRegularExpression(QStringLiteral("^velumen\\."))); };
        QTRY_COMPARE(ours().size(), 1);
        QVERIFY2(!ours().constFirst().contains(QLatin1String("lamp")), qPrintable(ours().constFirst()));
        QCOMPARE(activated.size(), 0);
    }
};

QTEST_GUILESS_MAIN(DesktopNotifierTest)
#include "tst_desktopnotifier.moc"
