// Measures how long the event loop stops while the studio reads a large logo, saves a key
// behind a slow key store and asks a slow file manager to show a file. Each must leave the
// window free: the goal is under 50 ms; the bound is generous for a loaded machine.
#include "LogoSettings.h"
#include "ApiKeys.h"
#include "KeyStore.h"
#include "MemoryKeyStoreBackend.h"
#include "Studio.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr auto slowAnswer = 800ms;
// Far above the 50 ms goal, far below what a blocking call would cost (the slow answer).
constexpr qint64 boundMs = 300;

/// The longest gap between two turns of the event loop while it runs.
class StallMonitor
{
public:
    StallMonitor()
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_sinceLastTurn.restart()); });
        m_sinceLastTurn.start();
        m_timer.start();
    }
    [[nodiscard]] qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLastTurn;
    qint64 m_longest = 0;
};

/// A key store that takes as long as a user answering an unlock prompt.
class SlowKeyStore final : public KeyStoreBackend
{
public:
    bool contains(const QString &service) override { return m_keys.contains(service); }
    std::optional<QByteArray> load(const QString &service) override { return m_keys.load(service); }
    void store(const QString &service, const QByteArray &secret) override
    {
        QThread::msleep(static_cast<unsigned long>(slowAnswer.count()));
        m_keys.store(service, secret);
    }
    void remove(const QString &service) override { m_keys.remove(service); }

private:
    MemoryKeyStoreBackend m_keys;
};

/// A file manager on the session bus that answers late.
class SlowFileManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &)
    {
        shown += uris;
        setDelayedReply(true);
        const QDBusMessage reply = message().createReply();
        const QDBusConnection bus = connection();
        QTimer::singleShot(slowAnswer, this, [reply, bus] { bus.send(reply); });
    }
};

// A busy pattern that still compresses, so that a 4000 × 4000 logo stays under the size limit.
QByteArray patternPicture(int side, const char *format)
{
    QImage picture(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<quint32 *>(picture.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = qRgb((x ^ y) & 0xff, (x * 3) & 0xff, (y * 5) & 0xff);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format, 90);
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class StudioStallTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void largeLogo()
    {
        QTemporaryDir dir;
        Studio studio(dir.path(), [](const QString &) { return false; });
        const QString logo = dir.filePath(QStringLiteral("big-logo.jpg"));
        writeFile(logo, patternPicture(4000, "JPEG"));

        QSignalSpy finished(studio.logo(), &LogoSettings::importFinished);
        QElapsedTimer total;
        total.start();
        StallMonitor monitor;
        studio.logo()->importFile(QUrl::fromLocalFile(logo));
        QVERIFY(finished.wait(60'000));
        qInfo("4000 × 4000 logo: taken in %lld ms, longest event-loop stall %lld ms", total.elapsed(),
              monitor.longestMs());
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));
        QVERIFY(studio.logo()->hasLogo());
        QCOMPARE_LT(monitor.longestMs(), boundMs);
    }

    void keySave()
    {
        QTemporaryDir dir;
        SlowKeyStore keys;
        Studio studio(
            dir.path(), [](const QString &) { return false; }, &keys);

        QSignalSpy finished(studio.keys(), &ApiKeys::saveFinished);
        StallMonitor monitor;
        studio.keys()->save(QStringLiteral("sk-slow"), false);
        QVERIFY(!studio.keys()->hasKey());
        QVERIFY(finished.wait(10'000));
        qInfo("key save behind an %lld ms prompt: longest event-loop stall %lld ms", qint64(slowAnswer.count()),
              monitor.longestMs());
        QVERIFY(studio.keys()->hasKey());
        QCOMPARE(KeyStore::load(KeyStore::openAIService, keys), std::optional(QStringLiteral("sk-slow")));
        QCOMPARE_LT(monitor.longestMs(), boundMs);
    }

    void reveal()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fileManager"));
        if (!bus.isConnected())
            QSKIP("No session bus: run under tests/support/session.sh.");
        SlowFileManager fileManager;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        QTemporaryDir dir;
        Studio studio(dir.path(), [](const QString &) { return false; });
        studio.add(patternPicture(16, "PNG"), QStringLiteral("Shown"), QStringLiteral("p"), false, false);
        const QString file = studio.library()->filePath(studio.selected()->file);

        StallMonitor monitor;
        studio.reveal();
        QTRY_COMPARE(fileManager.shown.size(), 1);
        // Let the late answer arrive while the monitor watches.
        QTest::qWait(int(slowAnswer.count()) + 200);
        qInfo("reveal with a file manager answering after %lld ms: longest event-loop stall %lld ms",
              qint64(slowAnswer.count()), monitor.longestMs());
        QCOMPARE(fileManager.shown.first(), QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
        QCOMPARE_LT(monitor.longestMs(), boundMs);

        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fileManager"));
    }
};

QTEST_GUILESS_MAIN(StudioStallTest)
#include "tst_studio_stalls.moc"
