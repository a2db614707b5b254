#include "ClipFixtures.h"
#include "FakeEndpoints.h"
#include "FakeGoogle.h"
#include "FakeProviderServer.h"
#include "AwaitTask.h"
#include "KeyStore.h"
#include "LibraryStore.h"
#include "Library.h"
#include "MemoryKeyStoreBackend.h"
#include "JobSupport.h"
#include "Studio.h"
#include "StudioTexts.h"
#include "Uuid.h"
#include "VideoJob.h"
#include "WorkProgress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace std::chrono_literals;

namespace {

const Studio::KeyPresence noKeys = [](const QString &) { return false; };
const QString interactions = QStringLiteral("/v1beta/interactions");
const QString stoppedText = QStringLiteral(
    "Stopped waiting. The Google job can be resumed; server processing and billing may continue.");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QJsonObject rawCatalog(const QString &root)
{
    QFile file(root + QStringLiteral("/library.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no catalog");
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A library whose catalog holds a job submitted `secondsAgo` before now, downloaded when
// `downloaded` is true; returns the downloaded file's name.
QString writeJob(const QString &root, const QString &jobId, std::optional<double> secondsAgo, bool downloaded)
{
    Catalog catalog;
    catalog.pending = {PendingVideo{jobId, QStringLiteral("Harbour lights"), QStringLiteral("harbour at dusk"),
                                    QStringLiteral("google"), std::nullopt, std::nullopt}};
    if (secondsAgo)
        catalog.pending.first().submitted = referenceSecondsNow() - *secondsAgo;
    if (downloaded) {
        catalog.pending.first().downloadedFile = newUuidText() + QStringLiteral(".mp4");
        writeFile(root + u'/' + *catalog.pending.first().downloadedFile, "downloaded video");
    }
    Library(root).save(catalog);
    return catalog.pending.first().downloadedFile.value_or(QString());
}

// The elapsed time as it reads `seconds` after submission, or a second or two later.
bool readsAbout(const QString &elapsed, double seconds)
{
    for (int late = 0; late <= 2; ++late) {
        if (elapsed == VideoJob::elapsedText(seconds + late))
            return true;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<double>)

class VideoJobTest : public QObject
{
    Q_OBJECT

    FakeProviderServer m_server;
    MemoryKeyStoreBackend m_keys;
    QByteArray m_clip;

    void installGoogle(FakeGoogle::Script script = {})
    {
        script.video = m_clip;
        FakeGoogle::install(m_server, script);
    }

    std::unique_ptr<Studio> makeStudio(const QString &root, std::chrono::milliseconds pollInterval = 20ms)
    {
        auto studio = std::make_unique<Studio>(root, noKeys, &m_keys);
        studio->setEndpoints(fakeEndpoints(m_server));
        studio->videoJobs()->setPollSchedule(pollInterval, 180);
        return studio;
    }

    [[nodiscard]] int statusRequests() const
    {
        return int(
            std::count_if(m_server.requests().cbegin(), m_server.requests().cend(), [](const RecordedRequest &request) {
                return request.method == "GET" && request.path.startsWith(interactions + u'/');
            }));
    }

    [[nodiscard]] int requestsTo(const QString &prefix) const
    {
        return int(std::count_if(m_server.requests().cbegin(), m_server.requests().cend(),
                                 [&](const RecordedRequest &request) { return request.path.startsWith(prefix); }));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
        ClipSpec wanted;
        wanted.frames = 48;
        wanted.paint = paintRamp;
        m_clip = makeClip(wanted);
        m_server.start();
    }

    void init()
    {
        QSettings().clear();
        m_server.clearRequests();
        m_keys = MemoryKeyStoreBackend();
        KeyStore::save(QStringLiteral("AIza-test"), KeyStore::googleService, m_keys);
        installGoogle();
    }

    void jobAgeNotes_data()
    {
        QTest::addColumn<std::optional<double>>("hoursAgo");
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("jobId");
        const QString legacy = QStringLiteral("models/veo-3.1-generate-preview/operations/x");
        const QString interaction = QStringLiteral("interactions/x");
        const QString kept = QStringLiteral(" Google keeps a finished video for about two days");
        QTest::newRow("older catalog without a time") << std::optional<double>() << false << QString() << legacy;
        QTest::newRow("fresh") << std::optional<double>(2) << false << QString() << legacy;
        QTest::newRow("just under 36 hours") << std::optional<double>(35.99) << false << QString() << legacy;
        QTest::newRow("36 hours") << std::optional<double>(36) << false
                                  << QStringLiteral("This video job was submitted 36 hours ago.") + kept
                + QStringLiteral(": resume within about 12 hours before it may be deleted.")
                                  << legacy;
        QTest::newRow("47.5 hours") << std::optional<double>(47.5) << false
                                    << QStringLiteral("This video job was submitted 47 hours ago.") + kept
                + QStringLiteral(": resume within about 1 hour before it may be deleted.")
                                    << legacy;
        QTest::newRow("past two days") << std::optional<double>(50) << false
                                       << QStringLiteral("This video job was submitted 50 hours ago.") + kept
                + QStringLiteral(", so it may already be gone.")
                                       << legacy;
        QTest::newRow("downloaded: Google no longer matters")
            << std::optional<double>(50) << true << QString() << legacy;
        // An interaction is kept 55 days on the paid tier; a Veo operation's video about two days.
        const QString interactionKept = QStringLiteral(" Google keeps a video job for 55 days on the paid tier");
        QTest::newRow("interaction: 40 hours") << std::optional<double>(40) << false << QString() << interaction;
        QTest::newRow("interaction: just under 50 days")
            << std::optional<double>(50 * 24 - 0.01) << false << QString() << interaction;
        QTest::newRow("interaction: 50 days") << std::optional<double>(50 * 24) << false
                                              << QStringLiteral("This video job was submitted 50 days ago.")
                + interactionKept + QStringLiteral(": resume within about 5 days before it may be deleted.")
                                              << interaction;
        QTest::newRow("interaction: 54.5 days") << std::optional<double>(54.5 * 24) << false
                                                << QStringLiteral("This video job was submitted 54 days ago.")
                + interactionKept + QStringLiteral(": resume within about 1 day before it may be deleted.")
                                                << interaction;
        QTest::newRow("interaction: past 55 days") << std::optional<double>(56 * 24) << false
                                                   << QStringLiteral("This video job was submitted 56 days ago.")
                + interactionKept + QStringLiteral(", so it may already be gone.")
                                                   << interaction;
    }

    void jobAgeNotes()
    {
        QFETCH(std::optional<double>, hoursAgo);
        QFETCH(bool, downloaded);
        QFETCH(QString, note);
        QFETCH(QString, jobId);
        const double now = 800'000'000;
        PendingVideo job{jobId,        QStringLiteral("t"), QStringLiteral("p"), QStringLiteral("google"),
                         std::nullopt, std::nullopt};
        if (hoursAgo)
            job.submitted = now - *hoursAgo * 3600;
        if (downloaded)
            job.downloadedFile = QStringLiteral("v.mp4");
        QCOMPARE(VideoJob::noteFor(job, now), note);
    }

    // A job stands on the library part and a progress part alone: no studio is needed to
    // carry it from Google to a looped item.
    void aJobNeedsOnlyTheLibraryAndAProgress()
    {
        QTemporaryDir dir;
        installGoogle({.runningPolls = 1});
        const auto client = std::make_shared<const VeoClient>(QStringLiteral("AIza-test"), fakeEndpoints(m_server));
        const QString name = awaitTask(client->start(QStringLiteral("harbour at dusk"), QStringLiteral("4"),
                                                     QStringLiteral("720p"), std::nullopt))
                                 .name.value();
        LibraryStore library;
        (void)library.open(dir.path());
        library.addJob(PendingVideo{name, QStringLiteral("Harbour lights"), QStringLiteral("harbour at dusk"),
                                    QStringLiteral("google"), std::nullopt, referenceSecondsNow()});
        WorkProgress progress;
        VideoJob job(library, &progress, name);
        job.setPollSchedule(10ms, 20);
        QSet<VideoJob::State> seen;
        connect(&job, &VideoJob::stateChanged, this, [&] { seen.insert(job.state()); });

        const Background item = awaitTask(job.run(client));
        QCOMPARE(item.title, QStringLiteral("Harbour lights"));
        QCOMPARE(item.looped, std::optional(true));
        QVERIFY(library.catalog().pending.isEmpty());
        QCOMPARE(Library(dir.path()).load().backgrounds, QList<Background>{item});
        QVERIFY(seen.contains(VideoJob::State::Waiting));
        QVERIFY(seen.contains(VideoJob::State::Blending));
        QVERIFY(!progress.active());
    }

    // A job loaded from disk gets its note at once; an older catalog's job has none; a
    // forgotten job takes its note with it.
    void loadedJobShowsItsAge()
    {
        QTemporaryDir dir;
        writeJob(dir.path(), QStringLiteral("models/veo-3.1-generate-preview/operations/x"), 40 * 3600, false);
        MemoryKeyStoreBackend keys;
        Studio studio(dir.path(), noKeys, &keys);
        QVERIFY2(onlyJob(studio)->ageNote().startsWith(QLatin1String("This video job was submitted 40 hours ago.")),
                 qPrintable(onlyJob(studio)->ageNote()));
        QCOMPARE(studio.status(), StudioTexts::readyToCreate());
        // Only a running job counts its time.
        QCOMPARE(onlyJob(studio)->elapsed(), QString());

        studio.videoJobs()->forget(onlyJobId(studio));
        QVERIFY(!onlyJob(studio));
    }

    void elapsedText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 0.0 << QStringLiteral("0:00");
        QTest::newRow("fraction") << 9.99 << QStringLiteral("0:09");
        QTest::newRow("minutes") << 155.0 << QStringLiteral("2:35");
        QTest::newRow("last of the hour") << 3599.0 << QStringLiteral("59:59");
        QTest::newRow("hour") << 3600.0 << QStringLiteral("1:00:00");
        QTest::newRow("hours") << 26.0 * 3600 + 62 << QStringLiteral("26:01:02");
        QTest::newRow("clock set back") << -30.0 << QStringLiteral("0:00");
        QTest::newRow("not a number") << std::nan("") << QStringLiteral("0:00");
    }

    void elapsedText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(VideoJob::elapsedText(seconds), text);
    }

    // A resumed job counts from its submission as the catalog recorded it, not from the resume,
    // and stops showing the time once it no longer waits.
    void resumedJobCountsFromItsSubmission()
    {
        QTemporaryDir dir;
        installGoogle({.runningPolls = 1000});
        {
            auto studio = makeStudio(dir.path(), 10s);
            studio->generate(QStringLiteral("Candles in a quiet chapel"), QStringLiteral("Slow drift"), true,
                             QStringLiteral("medium"), QStringLiteral("8"), QStringLiteral("720p"), true);
            QTRY_VERIFY(anyJobRunning(*studio));
            studio->videoJobs()->stopWaiting(onlyJobId(*studio));
            QTRY_VERIFY_WITH_TIMEOUT(!studio->busy() && !anyJobRunning(*studio), 2000);
        }
        // As if the job had been accepted 155 seconds ago, before a quit.
        const Library library(dir.path());
        Catalog catalog = library.load();
        QVERIFY(!catalog.pending.isEmpty());
        catalog.pending.first().submitted = referenceSecondsNow() - 155;
        library.save(catalog);

        auto studio = makeStudio(dir.path(), 10s);
        QCOMPARE(onlyJob(*studio)->elapsed(), QString());
        QSignalSpy elapsedChanged(onlyJob(*studio), &VideoJob::elapsedChanged);
        resumeOnlyJob(*studio);
        QTRY_VERIFY(anyJobRunning(*studio));
        QVERIFY2(readsAbout(onlyJob(*studio)->elapsed(), 155), qPrintable(onlyJob(*studio)->elapsed()));
        // The time moves on while the job waits for its next status request.
        const QString first = onlyJob(*studio)->elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(onlyJob(*studio)->elapsed() != first, 5000);
        QVERIFY2(readsAbout(onlyJob(*studio)->elapsed(), 156), qPrintable(onlyJob(*studio)->elapsed()));

        studio->videoJobs()->stopWaiting(onlyJobId(*studio));
        QTRY_VERIFY_WITH_TIMEOUT(!studio->busy() && !anyJobRunning(*studio), 2000);
        QCOMPARE(onlyJob(*studio)->elapsed(), QString());
        QCOMPARE(studio->status(), stoppedText);
        QVERIFY(elapsedChanged.size() >= 3);
    }

    void stopWaitingKeepsTheJobForANewStart()
    {
        QTemporaryDir dir;
        installGoogle({.runningPolls = 3});
        {
            auto studio = makeStudio(dir.path(), 10s);
            studio->generate(QStringLiteral("Candles in a quiet chapel"), QStringLiteral("Slow drift"), true,
                             QStringLiteral("medium"), QStringLiteral("8"), QStringLiteral("720p"), true);
            QTRY_COMPARE(statusRequests(), 1);
            QVERIFY(anyJobRunning(*studio));
            // A new job counts from its acceptance.
            QVERIFY2(readsAbout(onlyJob(*studio)->elapsed(), 0), qPrintable(onlyJob(*studio)->elapsed()));
            QElapsedTimer clock;
            clock.start();
            studio->videoJobs()->stopWaiting(onlyJobId(*studio));
            QTRY_VERIFY_WITH_TIMEOUT(!studio->busy() && !anyJobRunning(*studio), 2000);
            QVERIFY(clock.elapsed() < 2000);
            QCOMPARE(studio->status(), stoppedText);
            QCOMPARE(studio->errorText(), QString());
            QVERIFY(!anyJobRunning(*studio));
            QVERIFY(!studio->catalog().pending.isEmpty());
        }

        // After a restart the same job is resumed and finished; nothing new is paid for.
        auto studio = makeStudio(dir.path());
        QVERIFY(!studio->catalog().pending.isEmpty());
        QVERIFY(!onlyJob(*studio)->hasDownloaded());
        QCOMPARE(statusRequests(), 1); // a start asks nothing
        resumeOnlyJob(*studio);
        QTRY_VERIFY_WITH_TIMEOUT(!studio->busy() && !anyJobRunning(*studio), 30000);
        QCOMPARE(studio->errorText(), QString());
        QCOMPARE(requestsTo(interactions) - statusRequests(), 1);
        for (const RecordedRequest &request : m_server.requests(interactions + QStringLiteral("/fake-1")))
            QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(statusRequests(), 4);
        QVERIFY(Library(dir.path()).load().pending.isEmpty());
    }

    // Stop waiting does nothing when no job waits.
    void stopWaitingWithoutAWaitIsIgnored()
    {
        QTemporaryDir dir;
        writeJob(dir.path(), QStringLiteral("interactions/fake-6"), 60, false);
        auto studio = makeStudio(dir.path());
        QSignalSpy statusChanged(studio.get(), &Studio::statusChanged);
        studio->videoJobs()->stopWaiting(onlyJobId(*studio));
        QVERIFY(statusChanged.isEmpty());
        QVERIFY(!studio->catalog().pending.isEmpty());
        QVERIFY(!studio->busy());
    }

    void forgettingMovesTheDownloadToTheTrash_data()
    {
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("downloaded") << true;
        QTest::newRow("still at Google") << false;
    }

    void forgettingMovesTheDownloadToTheTrash()
    {
        QFETCH(bool, downloaded);
        QTemporaryDir dir;
        const QString file = writeJob(dir.path(), QStringLiteral("interactions/fake-8"), 60, downloaded);
        auto studio = makeStudio(dir.path());
        QSignalSpy changed(studio->videoJobs(), &VideoJobs::countChanged);
        studio->videoJobs()->forget(onlyJobId(*studio));

        QCOMPARE(studio->status(),
                 QStringLiteral("Stopped tracking this job. Provider processing and billing may continue."));
        QVERIFY(!rawCatalog(dir.path()).contains(QStringLiteral("pending")));
        QVERIFY(studio->catalog().pending.isEmpty());
        QVERIFY(!changed.isEmpty());
        QCOMPARE(studio->errorText(), QString());
        if (downloaded) {
            QVERIFY(!QFile::exists(dir.filePath(file)));
            const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QStringLiteral("/Trash/files/") + file;
            QVERIFY2(QFile::exists(trash), qPrintable(trash));
        }
        QVERIFY(m_server.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(VideoJobTest)
#include "tst_videojob.moc"
