#include "ShutdownInhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusUnixFileDescriptor>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// logind's Manager as far as inhibitor locks go, on the private test bus: each lock is the
// write end of a pipe, and the read end tells when every copy of it has been closed.
class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Lock
    {
        QStringList arguments;
        int readEnd = -1;
    };

    ~FakeLogind() override
    {
        for (const Lock &lock : locks)
            ::close(lock.readEnd);
    }

    // Open while any copy of the lock's descriptor is.
    [[nodiscard]] bool held(int index) const
    {
        pollfd watched{locks.at(index).readEnd, POLLIN, 0};
        return ::poll(&watched, 1, 0) == 0;
    }

    QList<Lock> locks;

public Q_SLOTS:
    Q_SCRIPTABLE QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                                 const QString &mode)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        locks.append({{what, who, why, mode}, ends[0]});
        QDBusUnixFileDescriptor lock(ends[1]);
        ::close(ends[1]);
        return lock;
    }
};

} // namespace

// A delay lock on shutdown and sleep only while paid work is on its way.
class ShutdownInhibitorTest : public QObject
{
    Q_OBJECT

    static QDBusConnection testBus()
    {
        return QDBusConnection::connectToBus(qEnvironmentVariable("VELUMEN_TEST_BUS"),
                                             QStringLiteral("inhibitor-under-test"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("VELUMEN_TEST_BUS"))
            QSKIP("not inside tests/support/session.sh");
    }

    void holdsWhileWorkIsOnItsWay()
    {
        QDBusConnection fakeBus = QDBusConnection::connectToBus(qEnvironmentVariable("VELUMEN_TEST_BUS"),
                                                                QStringLiteral("fake-logind"));
        FakeLogind logind;
        QVERIFY(fakeBus.registerObject(QString::fromLatin1(ShutdownInhibitor::path), &logind,
                                       QDBusConnection::ExportScriptableSlots));
        QVERIFY(fakeBus.registerService(QString::fromLatin1(ShutdownInhibitor::service)));
        const auto unregister = qScopeGuard([&] {
            fakeBus.unregisterService(QString::fromLatin1(ShutdownInhibitor::service));
            fakeBus.unregisterObject(QString::fromLatin1(ShutdownInhibitor::path));
        });

        bool holding = false;
        ShutdownInhibitor inhibitor(testBus, [&holding] { return holding; });
        inhibitor.recheck();
        QTest::qWait(300);
        QVERIFY(logind.locks.isEmpty());

        holding = true;
        inhibitor.recheck();
        inhibitor.recheck();
        QTRY_VERIFY(inhibitor.locked());
        QCOMPARE(logind.locks.size(), 1);
        QCOMPARE(logind.locks.first().arguments,
                 (QStringList{QStringLiteral("shutdown:sleep"), QStringLiteral("Velumen"),
                              QStringLiteral("A still paid for at OpenAI is on its way"), QStringLiteral("delay")}));
        QVERIFY(logind.held(0));

        holding = false;
        inhibitor.recheck();
        QVERIFY(!inhibitor.locked());
        QTRY_VERIFY(!logind.held(0));

        // The work ends before logind answers: the lock it sends is let go at once.
        holding = true;
        inhibitor.recheck();
        holding = false;
        QTRY_COMPARE(logind.locks.size(), 2);
        QTRY_VERIFY(!logind.held(1));
        QVERIFY(!inhibitor.locked());

        // A new still, a new lock.
        holding = true;
        inhibitor.recheck();
        QTRY_VERIFY(inhibitor.locked());
        QCOMPARE(logind.locks.size(), 3);
        QVERIFY(logind.held(2));
    }

    // Without logind the work goes on with no lock and nothing waits for an answer.
    void withoutLogindThereIsNoLock()
    {
        bool holding = true;
        ShutdownInhibitor inhibitor(testBus, [&holding] { return holding; });
        QVERIFY(!testBus().interface()->isServiceRegistered(QString::fromLatin1(ShutdownInhibitor::service)));
        inhibitor.recheck();
        QTest::qWait(500);
        QVERIFY(!inhibitor.locked());
        holding = false;
        inhibitor.recheck();
        QVERIFY(!inhibitor.locked());
    }
};

QTEST_GUILESS_MAIN(ShutdownInhibitorTest)
#include "tst_shutdowninhibitor.moc"
