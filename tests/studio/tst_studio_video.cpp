#include "LogoSettings.h"
#include "ClipFixtures.h"
#include "FakeEndpoints.h"
#include "FakeGoogle.h"
#include "FakeOpenAI.h"
#include "FakeProviderServer.h"
#include "KeyStore.h"
#include "LogCapture.h"
#include "Library.h"
#include "MemoryKeyStoreBackend.h"
#include "JobSupport.h"
#include "SpendingLedger.h"
#include "Studio.h"
#include "VideoJob.h"
#include "VideoJobs.h"
#include "Uuid.h"
#include "WorkProgress.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <climits>
#include <memory>

using namespace std::chrono_literals;

namespace {

const Studio::KeyPresence noKeys = [](const QString &) { return false; };
const QString interactions = QStringLiteral("/v1beta/interactions");
const QString legacyJob = QStringLiteral("models/veo-3.1-generate-preview/operations/abc123");

// Waits out an operation; blending a clip and a few hundred loopback requests take seconds at most.
void waitUntilIdle(const Studio &studio)
{
    QTRY_VERIFY_WITH_TIMEOUT(!studio.busy() && !anyJobRunning(studio), 30000);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The library's catalog as a fresh start would read it.
Catalog catalogOnDisk(const QString &root)
{
    return Library(root).load();
}

QJsonObject rawCatalog(const QString &root)
{
    QFile file(root + QStringLiteral("/library.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no catalog");
    return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList mediaFiles(const QString &root)
{
    return QDir(root).entryList({QStringLiteral("*.mp4"), QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

QByteArray pngPicture(QSize size, Qt::GlobalColor color)
{
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// Every distinct status the studio showed, in order.
class StatusLog
{
public:
    explicit StatusLog(const Studio &studio)
    {
        QObject::connect(&studio, &Studio::statusChanged, &studio, [this, &studio] { m_seen.append(studio.status()); });
    }
    [[nodiscard]] const QStringList &seen() const { return m_seen; }

private:
    QStringList m_seen;
};

} // namespace

class StudioVideoTest : public QObject
{
    Q_OBJECT

    FakeProviderServer m_server;
    MemoryKeyStoreBackend m_keys;
    QByteArray m_clip;

    std::unique_ptr<Studio> makeStudio(const QString &root, std::chrono::milliseconds pollInterval = 20ms)
    {
        auto studio = std::make_unique<Studio>(root, noKeys, &m_keys);
        studio->setEndpoints(fakeEndpoints(m_server));
        studio->videoJobs()->setPollSchedule(pollInterval, 180);
        return studio;
    }

    void installGoogle(FakeGoogle::Script script = {})
    {
        script.video = m_clip;
        FakeGoogle::install(m_server, script);
    }

    static void generateVideo(Studio &studio, const QString &scene = QStringLiteral("Candles in a quiet chapel"),
                              const QString &resolution = QStringLiteral("720p"))
    {
        studio.generate(scene, QStringLiteral("Slow drift"), true, QStringLiteral("medium"), QStringLiteral("8"),
                        resolution, true);
    }

    [[nodiscard]] int requestsTo(const QString &prefix) const
    {
        return int(std::count_if(m_server.requests().cbegin(), m_server.requests().cend(),
                                 [&](const RecordedRequest &request) { return request.path.startsWith(prefix); }));
    }

    [[nodiscard]] int statusRequests() const
    {
        return int(
            std::count_if(m_server.requests().cbegin(), m_server.requests().cend(), [](const RecordedRequest &request) {
                return request.method == "GET" && request.path.startsWith(interactions + u'/');
            }));
    }

    // A library whose catalog holds a job, downloaded when `downloaded` is true.
    static QString writeJob(const QString &root, const QString &jobId, bool downloaded, const QByteArray &video = {})
    {
        Catalog catalog;
        catalog.pending = {PendingVideo{jobId, QStringLiteral("Harbour lights"), QStringLiteral("harbour at dusk"),
                                        QStringLiteral("google"), std::nullopt}};
        if (downloaded) {
            catalog.pending.first().downloadedFile = newUuidText() + QStringLiteral(".mp4");
            writeFile(root + u'/' + *catalog.pending.first().downloadedFile, video);
        }
        Library(root).save(catalog);
        return catalog.pending.first().downloadedFile.value_or(QString());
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
        FakeOpenAI::install(m_server);
    }

    void init()
    {
        m_server.clearRequests();
        m_keys = MemoryKeyStoreBackend();
        KeyStore::save(QStringLiteral("sk-test"), KeyStore::openAIService, m_keys);
        KeyStore::save(QStringLiteral("AIza-test"), KeyStore::googleService, m_keys);
        installGoogle();
    }

    void jobIsSavedBeforeTheFirstStatusRequest()
    {
        QTemporaryDir dir;
        installGoogle({.runningPolls = 2});
        auto studio = makeStudio(dir.path());
        const StatusLog log(*studio);
        std::optional<Catalog> atFirstPoll;
        connect(&m_server, &FakeProviderServer::requestReceived, this, [&](const RecordedRequest &request) {
            if (!atFirstPoll && request.method == "GET" && request.path.startsWith(interactions + u'/'))
                atFirstPoll = catalogOnDisk(dir.path());
        });

        generateVideo(*studio);
        waitUntilIdle(*studio);
        disconnect(&m_server, &FakeProviderServer::requestReceived, this, nullptr);

        QVERIFY(atFirstPoll && !atFirstPoll->pending.isEmpty());
        QCOMPARE(atFirstPoll->pending.first().id, QStringLiteral("interactions/fake-1"));
        QCOMPARE(atFirstPoll->pending.first().provider, QStringLiteral("google"));
        QCOMPARE(atFirstPoll->pending.first().title, QStringLiteral("Candles in a quiet chapel"));
        QVERIFY(!atFirstPoll->pending.first().downloadedFile);

        QCOMPARE(studio->errorText(), QString());
        QCOMPARE(studio->status(), QStringLiteral("Saved to your library"));
        QCOMPARE(statusRequests(), 3);
        for (const QString &step : {QStringLiteral("Submitting scene animation to Google Omni…"),
                                    QStringLiteral("Google Omni is animating the scene…"),
                                    QStringLiteral("Blending the end into the start for seamless looping…")})
            QVERIFY2(log.seen().contains(step), qPrintable(step));

        const Catalog saved = catalogOnDisk(dir.path());
        QVERIFY(saved.pending.isEmpty());
        QCOMPARE(saved.backgrounds.size(), 1);
        const Background &item = saved.backgrounds.first();
        QVERIFY(item.moving);
        QCOMPARE(item.looped, std::optional(true));
        QCOMPARE(item.title, QStringLiteral("Candles in a quiet chapel"));
        // Only the looped item is left: the download was deleted.
        QCOMPARE(mediaFiles(dir.path()), QStringList{item.file});
        QCOMPARE(studio->selection(), std::optional(item.id));
        QVERIFY(studio->player());
        QVERIFY(!anyJobRunning(*studio));
        // The press read the key once, for the whole way.
        QCOMPARE(std::count_if(m_keys.calls().cbegin(), m_keys.calls().cend(),
                               [](const MemoryKeyStoreBackend::Call &call) {
                                   return call.operation == MemoryKeyStoreBackend::Operation::Load;
                               }),
                 1);
    }

    // The program is gone right after the submission; started again, it finishes the same job
    // with status requests only.
    void quitAfterTheSubmissionResumesWithoutPaying()
    {
        QTemporaryDir dir;
        installGoogle({.runningPolls = 1});
        auto studio = makeStudio(dir.path(), 10s);
        connect(&m_server, &FakeProviderServer::requestReceived, this, [&](const RecordedRequest &request) {
            if (request.method == "GET" && request.path.startsWith(interactions + u'/'))
                QTimer::singleShot(0, this, [&] { studio.reset(); });
        });
        generateVideo(*studio);
        QTRY_VERIFY(!studio);
        disconnect(&m_server, &FakeProviderServer::requestReceived, this, nullptr);
        QCOMPARE(catalogOnDisk(dir.path()).pending.first().id, QStringLiteral("interactions/fake-1"));

        studio = makeStudio(dir.path());
        resumeOnlyJob(*studio);
        waitUntilIdle(*studio);
        QCOMPARE(studio->errorText(), QString());
        QCOMPARE(requestsTo(interactions) - statusRequests(), 1);
        QCOMPARE(catalogOnDisk(dir.path()).backgrounds.size(), 1);
    }

    // Each status the service documents, and one it does not: what the user reads, and
    // whether the job stays for Resume.
    void everyStatusEndsOrKeepsTheJob_data()
    {
        QTest::addColumn<QStringList>("waiting");
        QTest::addColumn<QString>("finalStatus");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("kept");
        const QStringList queued = {QStringLiteral("queued"), QStringLiteral("in_progress"), QStringLiteral("queued")};
        QTest::newRow("queued and in progress, then completed") << queued << QString() << QString() << false;
        // A job that failed stays, with its reason on its tile, until the user forgets it.
        for (const char *status : {"cancelled", "requires_action", "incomplete", "budget_exceeded"})
            QTest::newRow(status) << QStringList{QStringLiteral("queued")} << QString::fromLatin1(status)
                                  << QStringLiteral("Google video generation finished with status: ")
                    + QLatin1String(status)
                                  << true;
        QTest::newRow("a status nobody documented")
            << queued << QStringLiteral("on_hold")
            << QStringLiteral("Google reports this video job as “on_hold”, a state this program does not know. The job "
                              "is kept: use Resume video later; no new paid request is needed.")
            << true;
    }

    void everyStatusEndsOrKeepsTheJob()
    {
        QFETCH(QStringList, waiting);
        QFETCH(QString, finalStatus);
        QFETCH(QString, error);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        FakeGoogle::Script script;
        script.waitingStatuses = waiting;
        if (!finalStatus.isEmpty()) {
            script.outcome = FakeGoogle::Outcome::Status;
            script.finalStatus = finalStatus;
        }
        installGoogle(script);
        auto studio = makeStudio(dir.path());
        generateVideo(*studio);
        waitUntilIdle(*studio);

        QCOMPARE(studio->errorText(), error);
        QCOMPARE(statusRequests(), int(waiting.size()) + 1);
        QCOMPARE(!catalogOnDisk(dir.path()).pending.isEmpty(), kept);
        QCOMPARE(!studio->catalog().pending.isEmpty(), kept);
        QCOMPARE(catalogOnDisk(dir.path()).backgrounds.size(), error.isEmpty() ? 1 : 0);
    }

    // A 1080p or 4K job asks for its video by address; it is downloaded through the guard,
    // looped, and asked for once only; the ledger names the resolution sent.
    void videoByAddressIsDownloadedAndLooped_data()
    {
        QTest::addColumn<QString>("resolution");
        QTest::newRow("1080p") << "1080p";
        QTest::newRow("4K") << "4k";
    }

    void videoByAddressIsDownloadedAndLooped()
    {
        QFETCH(QString, resolution);
        QTemporaryDir dir;
        auto studio = makeStudio(dir.path());
        const StatusLog log(*studio);
        generateVideo(*studio, QStringLiteral("Candles in a quiet chapel"), resolution);
        waitUntilIdle(*studio);

        QCOMPARE(studio->errorText(), QString());
        const QJsonObject format =
            m_server.requests(interactions).first().json().object().value(QStringLiteral("response_format")).toObject();
        QCOMPARE(format.value(QStringLiteral("delivery")).toString(), QStringLiteral("uri"));
        QCOMPARE(format.value(QStringLiteral("resolution")).toString(), resolution);
        const SpendingLedger ledger = SpendingFile::load(dir.filePath(QStringLiteral("spending.json")));
        QCOMPARE(ledger.entries.size(), 1);
        QCOMPARE(ledger.entries.first().resolution, resolution);
        QCOMPARE(ledger.entries.first().model, QStringLiteral("gemini-omni-1.2-flash"));
        QVERIFY(log.seen().contains(QStringLiteral("Downloading generated scene motion…")));
        QCOMPARE(m_server.requests(FakeGoogle::videoPath()).size(), 1);
        QCOMPARE(m_server.requests(QStringLiteral("/storage/fake-video.mp4")).size(), 1);
        const Catalog saved = catalogOnDisk(dir.path());
        QVERIFY(saved.pending.isEmpty());
        QCOMPARE(saved.backgrounds.size(), 1);
        QCOMPARE(saved.backgrounds.first().looped, std::optional(true));
    }

    void inlineVideoIsCachedThenBlendedWithoutPolling()
    {
        QTemporaryDir dir;
        installGoogle({.completeAtStart = true});
        auto studio = makeStudio(dir.path());
        const StatusLog log(*studio);
        QList<Catalog> states;
        connect(studio.get(), &Studio::catalogChanged, this, [&] { states.append(studio->catalog()); });

        generateVideo(*studio);
        waitUntilIdle(*studio);

        QCOMPARE(studio->errorText(), QString());
        QCOMPARE(statusRequests(), 0);
        QVERIFY(log.seen().contains(QStringLiteral("Processing the downloaded video on your computer…")));
        // The job, then the job with its file, then the finished item in place of the job.
        QCOMPARE(states.size(), 3);
        QVERIFY(!states[0].pending.isEmpty() && !states[0].pending.first().downloadedFile);
        QVERIFY(!states[1].pending.isEmpty() && states[1].pending.first().downloadedFile);
        QVERIFY(states[2].pending.isEmpty());
        QCOMPARE(catalogOnDisk(dir.path()).backgrounds.size(), 1);
    }

    // A job Google failed is kept with the reason on its tile; only Forget drops it.
    void failedJobStaysWithTheProvidersReason()
    {
        QTemporaryDir dir;
        installGoogle({.outcome = FakeGoogle::Outcome::Failed});
        auto studio = makeStudio(dir.path());
        const LogCapture log(LogCapture::Rules::Default);
        generateVideo(*studio);
        waitUntilIdle(*studio);

        const QString reason = QStringLiteral(
            "Google video generation finished with status: failed. Google's reason: The video could not be generated.");
        QCOMPARE(studio->errorText(), reason);
        QCOMPARE(studio->status(), QStringLiteral("Generation needs attention"));
        QCOMPARE(catalogOnDisk(dir.path()).pending.size(), 1);
        QCOMPARE(onlyJob(*studio)->state(), VideoJob::State::Failed);
        QCOMPARE(onlyJob(*studio)->stateText(), reason);
        // A default run's log holds one line for it: the job and Google's reason, not the key or
        // the scene.
        QCOMPARE(
            log.warnings(),
            QStringList{
                QStringLiteral("velumen.studio video job %1 needs attention: %2").arg(onlyJobId(*studio), reason)});
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains(QLatin1String("AIza-test")) && !line.contains(QLatin1String("chapel")),
                     qPrintable(line));

        studio->videoJobs()->forget(onlyJobId(*studio));
        QVERIFY(catalogOnDisk(dir.path()).pending.isEmpty());
        QVERIFY(!onlyJob(*studio));
    }

    void unfinishedJobGivesUpAfter180StatusRequests()
    {
        QTemporaryDir dir;
        installGoogle({.runningPolls = INT_MAX});
        auto studio = makeStudio(dir.path(), 1ms);
        generateVideo(*studio);
        waitUntilIdle(*studio);

        QCOMPARE(studio->errorText(),
                 QStringLiteral("Google is still generating this video. Use Resume video later; "
                                "no new paid request is needed."));
        QCOMPARE(statusRequests(), 180);
        QCOMPARE(requestsTo(interactions) - statusRequests(), 1); // the one start
        QVERIFY(!catalogOnDisk(dir.path()).pending.isEmpty());

        // A resume counts afresh and sends no new start.
        resumeOnlyJob(*studio);
        waitUntilIdle(*studio);
        QCOMPARE(statusRequests(), 360);
        QCOMPARE(requestsTo(interactions) - statusRequests(), 1);
    }

    void downloadedJobFinishesWithoutTheNetwork()
    {
        QTemporaryDir dir;
        const QString downloaded = writeJob(dir.path(), QStringLiteral("interactions/fake-77"), true, m_clip);
        auto studio = makeStudio(dir.path());
        QVERIFY(onlyJob(*studio)->hasDownloaded());
        const StatusLog log(*studio);
        resumeOnlyJob(*studio);
        waitUntilIdle(*studio);

        QVERIFY(m_server.requests().isEmpty());
        QCOMPARE(studio->errorText(), QString());
        QVERIFY(log.seen().contains(QStringLiteral("Processing the downloaded video on your computer…")));
        const Catalog saved = catalogOnDisk(dir.path());
        QVERIFY(saved.pending.isEmpty());
        QCOMPARE(saved.backgrounds.first().title, QStringLiteral("Harbour lights"));
        QVERIFY(!QFile::exists(dir.filePath(downloaded)));
    }

    void legacyJobIsDownloadedThroughTheStorageRedirect()
    {
        QTemporaryDir dir;
        writeJob(dir.path(), legacyJob, false);
        auto studio = makeStudio(dir.path());
        const StatusLog log(*studio);
        qint64 mostFrames = 0;
        qint64 expectedFrames = 0;
        // Each job counts in its own progress.
        const WorkProgress *progress = onlyJob(*studio)->progress();
        connect(progress, &WorkProgress::changed, this, [&] {
            if (onlyJob(*studio) && onlyJob(*studio)->state() == VideoJob::State::Blending && progress->active()) {
                mostFrames = std::max(mostFrames, qint64(progress->done()));
                expectedFrames = qint64(progress->total());
            }
        });
        resumeOnlyJob(*studio);
        waitUntilIdle(*studio);

        QCOMPARE(studio->errorText(), QString());
        QVERIFY(log.seen().contains(QStringLiteral("Downloading generated scene motion…")));
        QCOMPARE(m_server.requests(QStringLiteral("/storage/fake-video.mp4")).size(), 1);
        QCOMPARE(catalogOnDisk(dir.path()).backgrounds.size(), 1);
        // The bar ends full: every expected frame was written.
        QVERIFY(expectedFrames > 0);
        QCOMPARE(mostFrames, expectedFrames);
    }

    void failedBlendKeepsTheDownloadForARetry()
    {
        QTemporaryDir dir;
        const QString downloaded = writeJob(dir.path(), QStringLiteral("interactions/fake-5"), true,
                                            QByteArray("not a movie"));
        auto studio = makeStudio(dir.path());
        resumeOnlyJob(*studio);
        waitUntilIdle(*studio);
        QVERIFY(!studio->errorText().isEmpty());
        QVERIFY(onlyJob(*studio)->hasDownloaded());
        QCOMPARE(mediaFiles(dir.path()), QStringList{downloaded});
    }

    void keepingTheOriginalAddsItWithoutLooping()
    {
        QTemporaryDir dir;
        const QString downloaded = writeJob(dir.path(), QStringLiteral("interactions/fake-9"), true, m_clip);
        auto studio = makeStudio(dir.path());
        studio->videoJobs()->keepOriginal(onlyJobId(*studio));
        waitUntilIdle(*studio);

        QCOMPARE(studio->errorText(), QString());
        const QJsonObject raw = rawCatalog(dir.path());
        QVERIFY(!raw.contains(QStringLiteral("pending")));
        const QJsonObject item = raw.value(QStringLiteral("backgrounds")).toArray().first().toObject();
        QCOMPARE(item.value(QStringLiteral("title")).toString(), QStringLiteral("Harbour lights · original"));
        QVERIFY(!item.contains(QStringLiteral("looped")));
        QVERIFY(!QFile::exists(dir.filePath(downloaded)));
        QCOMPARE(readClip(readFile(dir.filePath(item.value(QStringLiteral("file")).toString())), false).otherStreams,
                 0);
    }

    void loopOfTheSelectedVideo()
    {
        QTemporaryDir dir;
        auto studio = makeStudio(dir.path());
        studio->add(QByteArray("png"), QStringLiteral("Still"), QString(), false, false);
        studio->makeSelectedLoop(); // a still: nothing to do
        QVERIFY(!studio->busy());

        // Works beside a pending job, which it leaves alone.
        Catalog withJob = studio->catalog();
        withJob.pending = {
            PendingVideo{QStringLiteral("interactions/fake-3"), QString(), QString(), QStringLiteral("google"), {}}};
        Library(dir.path()).save(withJob);
        studio.reset();
        studio = makeStudio(dir.path());
        studio->add(m_clip, QStringLiteral("River"), QStringLiteral("a river"), true, false);
        const QUuid source = *studio->selection();
        studio->makeSelectedLoop();
        waitUntilIdle(*studio);

        QCOMPARE(studio->errorText(), QString());
        const Catalog saved = catalogOnDisk(dir.path());
        QCOMPARE(saved.backgrounds.size(), 3);
        QCOMPARE(saved.backgrounds[0].title, QStringLiteral("River · loop"));
        QCOMPARE(saved.backgrounds[0].prompt, QStringLiteral("a river"));
        QCOMPARE(saved.backgrounds[0].looped, std::optional(true));
        QCOMPARE(saved.backgrounds[1].id, source);
        QCOMPARE(studio->selection(), std::optional(saved.backgrounds[0].id));
        QVERIFY(!saved.pending.isEmpty());
        QVERIFY(m_server.requests().isEmpty());
    }

    // A project whose only video model does not make 4K is told before anything is paid.
    void fourKWithoutAModelThatMakesIt()
    {
        QTemporaryDir dir;
        FakeGoogle::Script script;
        script.modelPages = {{QStringLiteral("models/gemini-omni-1.1-flash")}};
        installGoogle(script);
        auto studio = makeStudio(dir.path());
        generateVideo(*studio, QStringLiteral("Candles in a quiet chapel"), QStringLiteral("4k"));
        waitUntilIdle(*studio);
        QCOMPARE(studio->errorText(),
                 QStringLiteral("gemini-omni-1.1-flash does not make 4K video. Choose 720p or "
                                "1080p. No video request was submitted."));
        QVERIFY(m_server.requests(interactions).isEmpty());
        QVERIFY(SpendingFile::load(dir.filePath(QStringLiteral("spending.json"))).entries.isEmpty());
    }

    void refusalsBeforeAnythingIsPaid()
    {
        QTemporaryDir dir;
        // Without a Google key.
        KeyStore::save(QString(), KeyStore::googleService, m_keys);
        auto studio = makeStudio(dir.path());
        generateVideo(*studio);
        waitUntilIdle(*studio);
        QCOMPARE(studio->errorText(),
                 QStringLiteral("Add a paid Gemini API key in API settings to generate natural scene motion."));
        QVERIFY(m_server.requests().isEmpty());

        // With as many jobs recorded as may be in flight.
        KeyStore::save(QStringLiteral("AIza-test"), KeyStore::googleService, m_keys);
        Catalog full;
        for (int job = 0; job < VideoJobs::maximumJobs; ++job)
            full.pending.append(PendingVideo{QStringLiteral("interactions/fake-%1").arg(job + 40), QStringLiteral("T"),
                                             QStringLiteral("P"), QStringLiteral("google"), std::nullopt});
        Library(dir.path()).save(full);
        studio.reset();
        studio = makeStudio(dir.path());
        QVERIFY(studio->videoJobs()->full());
        const QString tooMany = QStringLiteral("6 video jobs are already in your library. Let one finish, or forget "
                                               "one, before you start another.");
        generateVideo(*studio);
        waitUntilIdle(*studio);
        QCOMPARE(studio->errorText(), tooMany);
        studio->add(pngPicture({32, 18}, Qt::gray), QStringLiteral("Still"), QString(), false, false);
        studio->animateSelected(QStringLiteral("Slow drift"), QStringLiteral("8"), QStringLiteral("720p"), true);
        waitUntilIdle(*studio);
        QCOMPARE(studio->errorText(), tooMany);
        QVERIFY(m_server.requests().isEmpty());

        // Animating a moving item, or stopping when nothing waits, does nothing.
        studio->add(m_clip, QStringLiteral("River"), QString(), true, false);
        studio->clearError();
        studio->animateSelected(QStringLiteral("Slow drift"), QStringLiteral("8"), QStringLiteral("720p"), true);
        QVERIFY(!studio->busy());
        const QString status = studio->status();
        studio->videoJobs()->stopWaiting(onlyJobId(*studio));
        QCOMPARE(studio->status(), status);
        QVERIFY(m_server.requests().isEmpty());
    }

    void animatingAStillSendsItAsTheFirstFrame()
    {
        QTemporaryDir dir;
        installGoogle({.completeAtStart = true});
        auto studio = makeStudio(dir.path());
        studio->add(pngPicture({800, 600}, Qt::darkBlue), QStringLiteral("Blue hour"), QStringLiteral("blue hour"),
                    false, false);
        studio->animateSelected(QStringLiteral("Slow drift"), QStringLiteral("8"), QStringLiteral("720p"), true);
        waitUntilIdle(*studio);

        QCOMPARE(studio->errorText(), QString());
        QCOMPARE(studio->catalog().backgrounds.first().title, QStringLiteral("Blue hour · scene motion"));
        const QList<RecordedRequest> starts = m_server.requests(interactions);
        QCOMPARE(starts.size(), 1);
        // The still went out converted to the widescreen frame.
        QImage sent;
        for (const QJsonValue input : starts.first().json().object().value(QStringLiteral("input")).toArray()) {
            if (input[QStringLiteral("type")] == QStringLiteral("image"))
                sent = QImage::fromData(QByteArray::fromBase64(input[QStringLiteral("data")].toString().toLatin1()));
        }
        QCOMPARE(sent.size(), QSize(1536, 864));
    }

    void logoSceneStillStaysWhenTheSubmissionFails()
    {
        QTemporaryDir dir;
        m_server.route("POST", interactions, FakeGoogle::error(400, QStringLiteral("Prompt refused.")));
        auto studio = makeStudio(dir.path());
        studio->logo()->setData(pngPicture({64, 64}, Qt::white));
        studio->logo()->setMode(LogoMode::Scene);

        generateVideo(*studio, QStringLiteral("Sunrise over hills"));
        waitUntilIdle(*studio);
        installGoogle(); // newest route first: the default start answers again

        QVERIFY(studio->errorText().contains(QStringLiteral("Prompt refused.")));
        const Catalog saved = catalogOnDisk(dir.path());
        QVERIFY(saved.pending.isEmpty());
        QCOMPARE(saved.backgrounds.size(), 1);
        QCOMPARE(saved.backgrounds.first().title, QStringLiteral("Sunrise over hills · logo scene"));
        QVERIFY(!saved.backgrounds.first().moving);
    }
};

QTEST_GUILESS_MAIN(StudioVideoTest)
#include "tst_studio_video.moc"
