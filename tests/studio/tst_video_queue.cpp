// Several moving backgrounds at once: jobs at Google hold no other work, survive a kill and
// a quit, and take turns only for their blends.
#include "ClipFixtures.h"
#include "Exports.h"
#include "FakeEndpoints.h"
#include "FakeGoogle.h"
#include "FakeOpenAI.h"
#include "AwaitTask.h"
#include "FakeProviderServer.h"
#include "JobSupport.h"
#include "KeyStore.h"
#include "Library.h"
#include "MemoryKeyStoreBackend.h"
#include "Studio.h"
#include "Uuid.h"
#include "VideoJob.h"
#include "VideoJobs.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace std::chrono_literals;

namespace {

const Studio::KeyPresence noKeys = [](const QString &) { return false; };

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray pngPicture(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// Every job of the studio resumed, as a press of Resume on each tile.
void resumeAll(Studio &studio)
{
    for (const VideoJob *job : studio.videoJobs()->jobs())
        studio.videoJobs()->resume(job->jobId());
}

} // namespace

class VideoQueueTest : public QObject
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

    std::unique_ptr<Studio> makeStudio(const QString &root)
    {
        auto studio = std::make_unique<Studio>(root, noKeys, &m_keys);
        studio->setEndpoints(fakeEndpoints(m_server));
        studio->videoJobs()->setPollSchedule(20ms, 100000);
        return studio;
    }

    static void generateVideo(Studio &studio, const QString &scene)
    {
        QTRY_VERIFY(!studio.generating());
        studio.generate(scene, QStringLiteral("Slow drift"), true, QStringLiteral("medium"), QStringLiteral("4"),
                        QStringLiteral("720p"), true);
    }

    // What points a child program at the fake providers.
    [[nodiscard]] QProcessEnvironment providerEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELUMEN_OPENAI_URL"), m_server.url().toString());
        environment.insert(QStringLiteral("VELUMEN_GEMINI_URL"), m_server.url().toString());
        environment.insert(QStringLiteral("VELUMEN_CA_FILE"), m_server.caFile());
        environment.insert(QStringLiteral("VELUMEN_GEMINI_STORAGE_HOST"), QStringLiteral("127.0.0.2"));
        environment.insert(QStringLiteral("VELUMEN_GEMINI_DOWNLOAD_DOMAIN"), QStringLiteral("localhost"));
        return environment;
    }

    static void waitForJobsToEnd(const Studio &studio)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!studio.busy() && !studio.generating() && !anyJobRunning(studio), 30000);
    }

    // Every job was paid for once, whatever happened since.
    void checkOnePostEach(const QStringList &scenes)
    {
        QCOMPARE(FakeGoogle::submissions(m_server), int(scenes.size()));
        const QHash<QString, int> byPrompt = FakeGoogle::submissionsByPrompt(m_server);
        QCOMPARE(byPrompt.size(), scenes.size());
        for (const int posts : byPrompt)
            QCOMPARE(posts, 1);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
        ClipSpec wanted;
        wanted.frames = 36;
        wanted.paint = paintRamp;
        m_clip = makeClip(wanted);
        m_server.start();
        FakeOpenAI::install(m_server);
    }

    void init()
    {
        m_server.clearRequests();
        m_keys = MemoryKeyStoreBackend();
        KeyStore::save(QStringLiteral("AIza-test"), KeyStore::googleService, m_keys);
        installGoogle();
    }

    // While a job waits at Google the rest of the window works, and the job never notices.
    void importExportAndDeleteWhileAJobWaits()
    {
        QTemporaryDir dir;
        installGoogle({.runningFor = 60s});
        auto studio = makeStudio(dir.path());
        generateVideo(*studio, QStringLiteral("Candles in a quiet chapel"));
        QTRY_VERIFY(onlyJob(*studio) && onlyJob(*studio)->state() == VideoJob::State::Waiting);
        QTRY_VERIFY(!studio->busy() && !studio->generating());

        const QString picture = dir.filePath(QStringLiteral("Harbour.png"));
        writeFile(picture, pngPicture({320, 180}));
        studio->importMedia(QUrl::fromLocalFile(picture));
        QTRY_COMPARE(studio->itemCount(), 1);
        QTRY_VERIFY(!studio->busy());
        QCOMPARE(studio->selectedItem().value(QStringLiteral("title")).toString(), QStringLiteral("Harbour"));

        const QString exported = dir.filePath(QStringLiteral("Harbour export.png"));
        studio->exports()->setShade(0.3);
        QVERIFY(!studio->exports()->begin().isEmpty());
        studio->exports()->finish(QUrl::fromLocalFile(exported));
        QTRY_VERIFY(!studio->exports()->running());
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        QVERIFY(QImage(exported).size() == QSize(320, 180));

        studio->deleteItem(uuidText(studio->catalog().backgrounds.first().id));
        QCOMPARE(studio->itemCount(), 0);
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));

        // The job waited all along, and still does.
        QCOMPARE(onlyJob(*studio)->state(), VideoJob::State::Waiting);
        QCOMPARE(Library(dir.path()).load().pending.size(), 1);
        QCOMPARE(FakeGoogle::submissions(m_server), 1);
        studio->videoJobs()->stopWaiting(onlyJobId(*studio));
        waitForJobsToEnd(*studio);
    }

    // Four jobs in flight, the program killed: the next start resumes all four and finishes
    // them, paying for none again; their blends take turns.
    void fourJobsSurviveAKill()
    {
        QTemporaryDir dir;
        installGoogle({.runningFor = 3s});
        const QStringList scenes{QStringLiteral("Dawn over hills"), QStringLiteral("Candle light"),
                                 QStringLiteral("Sea at dusk"), QStringLiteral("Snow in a forest")};
        QProcess submitter;
        submitter.setProcessEnvironment(providerEnvironment());
        submitter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        submitter.start(QStringLiteral(JOB_SUBMITTER), QStringList{dir.path()} + scenes);
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += submitter.readAllStandardOutput()).contains("recorded"), 20000);
        submitter.kill();
        QVERIFY(submitter.waitForFinished(10000));
        QCOMPARE(Library(dir.path()).load().pending.size(), 4);
        checkOnePostEach(scenes);

        auto studio = makeStudio(dir.path());
        QCOMPARE(studio->videoJobs()->count(), 4);
        QSet<VideoJob::State> seen;
        for (VideoJob *job : studio->videoJobs()->jobs())
            connect(job, &VideoJob::stateChanged, this, [&seen, job] { seen.insert(job->state()); });
        resumeAll(*studio);
        QTRY_VERIFY_WITH_TIMEOUT(studio->catalog().pending.isEmpty(), 30000);
        waitForJobsToEnd(*studio);

        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        const Catalog saved = Library(dir.path()).load();
        QVERIFY(saved.pending.isEmpty());
        QCOMPARE(saved.backgrounds.size(), 4);
        QSet<QString> titles;
        for (const Background &item : saved.backgrounds) {
            QCOMPARE(item.looped, std::optional(true));
            titles.insert(item.title);
        }
        QCOMPARE(titles, QSet<QString>(scenes.cbegin(), scenes.cend()));
        checkOnePostEach(scenes);
        // Finished together, the blends took turns.
        QVERIFY(seen.contains(VideoJob::State::Queued));
    }

    // A kill while a paid still is on its way is told at the next start, once.
    void aStillCutShortByAKillIsTold()
    {
        QTemporaryDir dir;
        // OpenAI takes its time over the picture.
        m_server.route(
            "POST", QStringLiteral("/v1/images/generations"),
            FakeResponse::text(FakeOpenAI::imageBody(FakeOpenAI::picture(QSize(1536, 1024))), 200, "application/json")
                .after(30s));
        QProcess maker;
        maker.setProcessEnvironment(providerEnvironment());
        maker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        maker.start(QStringLiteral(JOB_SUBMITTER), {QStringLiteral("--still"), dir.path(), QStringLiteral("Mist")});
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += maker.readAllStandardOutput()).contains("asked"), 20000);
        QTRY_COMPARE(int(m_server.requests(QStringLiteral("/v1/images/generations")).size()), 1);
        maker.kill();
        QVERIFY(maker.waitForFinished(10000));
        FakeOpenAI::install(m_server);

        const QString told = QStringLiteral(
            "A still was being made when Velumen was closed. OpenAI may have charged for it.");
        QCOMPARE(makeStudio(dir.path())->errorText(), told);
        QCOMPARE(makeStudio(dir.path())->errorText(), QString());
    }

    // A catalog an earlier version wrote, with its one job as an object, resumes as a list of one.
    void earlierCatalogsJobResumes()
    {
        QTemporaryDir dir;
        installGoogle({.runningPolls = 1});
        // The job that version had submitted.
        const VeoClient earlier(QStringLiteral("AIza-test"), fakeEndpoints(m_server));
        const QString name = awaitTask(earlier.start(QStringLiteral("harbour at dusk"), QStringLiteral("4"),
                                                     QStringLiteral("720p"), std::nullopt))
                                 .name.value();
        writeFile(dir.filePath(QStringLiteral("library.json")),
                  R"({"backgrounds":[],"pending":{"id":")" + name.toUtf8()
                      + R"(","title":"Harbour lights","prompt":"harbour at dusk","provider":"google"}})");
        auto studio = makeStudio(dir.path());
        QCOMPARE(studio->videoJobs()->count(), 1);
        QCOMPARE(onlyJob(*studio)->title(), QStringLiteral("Harbour lights"));
        resumeAll(*studio);
        waitForJobsToEnd(*studio);
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        const Catalog saved = Library(dir.path()).load();
        QVERIFY(saved.pending.isEmpty());
        QCOMPARE(saved.backgrounds.size(), 1);
        QCOMPARE(saved.backgrounds.first().title, QStringLiteral("Harbour lights"));
        QCOMPARE(FakeGoogle::submissions(m_server), 1);
    }

    // Deleting the still a job animates, and quitting while two jobs download, lose no job.
    void noJobIsLostByADeleteOrAQuit()
    {
        QTemporaryDir dir;
        FakeGoogle::Script script;
        script.delivery = FakeGoogle::Delivery::Address;
        // Long enough for both presses to reach Google before either job is done.
        script.runningFor = 1500ms;
        installGoogle(script);
        // Downloads that take a while, so that the quit comes while both are under way.
        m_server.route("GET", FakeGoogle::videoPath(),
                       FakeResponse::trickle(FakeResponse::text(m_clip, 200, "video/mp4"), 1024, 100ms));
        QStringList scenes;
        {
            auto studio = makeStudio(dir.path());
            studio->add(pngPicture({640, 360}), QStringLiteral("Field"), QStringLiteral("a field"), false, false);
            studio->animateSelected(QStringLiteral("Slow drift"), QStringLiteral("4"), QStringLiteral("720p"), true);
            QTRY_COMPARE(studio->videoJobs()->count(), 1);
            studio->deleteItem(uuidText(studio->catalog().backgrounds.first().id));
            QCOMPARE(studio->itemCount(), 0);
            QCOMPARE(studio->videoJobs()->count(), 1);
            generateVideo(*studio, QStringLiteral("Rain on a window"));
            QTRY_COMPARE(studio->videoJobs()->count(), 2);
            // Both at once: a job that finished first would leave the other alone in the list.
            const auto bothDownloading = [&] {
                const QList<VideoJob *> &jobs = studio->videoJobs()->jobs();
                return jobs.size() == 2 && std::all_of(jobs.cbegin(), jobs.cend(), [](const VideoJob *job) {
                           return job->state() == VideoJob::State::Downloading;
                       });
            };
            QTRY_VERIFY_WITH_TIMEOUT(bothDownloading(), 20000);
            scenes = FakeGoogle::submissionsByPrompt(m_server).keys();
        }
        // The quit left both jobs recorded and nothing half downloaded in the folder.
        const Catalog afterQuit = Library(dir.path()).load();
        QCOMPARE(afterQuit.pending.size(), 2);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".mp4")).size(), 0);

        m_server.route("GET", FakeGoogle::videoPath(), FakeResponse::text(m_clip, 200, "video/mp4"));
        auto studio = makeStudio(dir.path());
        resumeAll(*studio);
        QTRY_VERIFY_WITH_TIMEOUT(studio->catalog().pending.isEmpty(), 30000);
        waitForJobsToEnd(*studio);
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        QCOMPARE(Library(dir.path()).load().backgrounds.size(), 2);
        checkOnePostEach(scenes);
    }
};

QTEST_GUILESS_MAIN(VideoQueueTest)
#include "tst_video_queue.moc"
