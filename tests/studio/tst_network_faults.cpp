// Network faults met by the studio's workflows: each ends as a sentence for the user, and a
// pending video job is never lost, so that a resume finishes it once the network is back.
#include "ClipFixtures.h"
#include "FakeEndpoints.h"
#include "FakeGoogle.h"
#include "FakeOpenAI.h"
#include "FakeProviderServer.h"
#include "KeyStore.h"
#include "Library.h"
#include "MemoryKeyStoreBackend.h"
#include "JobSupport.h"
#include "Studio.h"
#include "VideoJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

const Studio::KeyPresence noKeys = [](const QString &) { return false; };
const QString legacyJob = QStringLiteral("models/veo-3.1-generate-preview/operations/abc123");
const QString legacyPath = QStringLiteral("/v1beta/") + legacyJob;
const QString samplePath = QStringLiteral("/v1beta/files/fake-video:download");
const QString storagePath = QStringLiteral("/storage/fake-video.mp4");
const QString storageHost = QStringLiteral("127.0.0.2");

enum class Stage {
    Still, ///< the OpenAI image request
    Start, ///< submitting a video job
    Status, ///< polling a pending job
    Download, ///< fetching a finished job's video
};

enum class Fault {
    Refused,
    ResetMidBody,
    TimeOut,
    Truncated,
    RedirectLoop,
    ClosedAfterRead, ///< the request is read, then the connection closes without an answer
    ClosedAfterPause, ///< as ClosedAfterRead, after a while
};

// A port on `address` that nothing listens on.
quint16 closedPort(const QHostAddress &address)
{
    QTcpServer probe;
    if (!probe.listen(address))
        qFatal("no free port");
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Every file in the folder but the catalog: leftovers of a failed step would show here.
QStringList strayFiles(const QString &root)
{
    QStringList files = QDir(root).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    files.removeAll(QStringLiteral("library.json"));
    files.removeAll(QStringLiteral(".lock"));
    // The ledger of the paid requests, the cut-short one among them.
    files.removeAll(QStringLiteral("spending.json"));
    return files;
}

} // namespace

Q_DECLARE_METATYPE(Stage)
Q_DECLARE_METATYPE(Fault)

class NetworkFaultsTest : public QObject
{
    Q_OBJECT

    FakeProviderServer m_server;
    MemoryKeyStoreBackend m_keys;
    QByteArray m_clip;

    [[nodiscard]] Endpoints endpoints() const { return fakeEndpoints(m_server); }

    std::unique_ptr<Studio> makeStudio(const QString &root)
    {
        auto studio = std::make_unique<Studio>(root, noKeys, &m_keys);
        studio->setEndpoints(endpoints());
        studio->videoJobs()->setPollSchedule(10ms, 180);
        studio->setRequestTimeout(500ms);
        return studio;
    }

    void installProviders()
    {
        FakeOpenAI::install(m_server);
        FakeGoogle::install(m_server, {.video = m_clip, .storageHost = storageHost});
    }

    // The faulty answer for the route of `stage`; `good` is what the route answers normally.
    static FakeResponse faulty(Fault fault, FakeResponse good, const QUrl &self)
    {
        switch (fault) {
        case Fault::ResetMidBody:
            return FakeResponse::resetMidBody(std::move(good));
        case Fault::TimeOut:
            return FakeResponse::hang();
        case Fault::Truncated:
            return FakeResponse::truncated(std::move(good));
        case Fault::RedirectLoop:
            return FakeResponse::redirect(self);
        case Fault::ClosedAfterRead:
            return FakeResponse::closeAfterRead();
        case Fault::ClosedAfterPause:
            return FakeResponse::closeAfterRead().after(300ms);
        case Fault::Refused:
            break;
        }
        return good;
    }

    void breakStage(Studio &studio, Stage stage, Fault fault)
    {
        if (fault == Fault::Refused) {
            Endpoints broken = endpoints();
            switch (stage) {
            case Stage::Still:
                broken.openAI.setPort(closedPort(QHostAddress::LocalHost));
                break;
            case Stage::Start:
            case Stage::Status:
                broken.gemini.setPort(closedPort(QHostAddress::LocalHost));
                break;
            case Stage::Download: {
                // The address is on the API host; the redirect leads to a storage host that is down.
                QUrl down = m_server.url(storagePath, storageHost);
                down.setPort(closedPort(QHostAddress(storageHost)));
                m_server.route("GET", samplePath, FakeResponse::redirect(down));
                break;
            }
            }
            studio.setEndpoints(broken);
            return;
        }
        switch (stage) {
        case Stage::Still: {
            const QString path = QStringLiteral("/v1/images/generations");
            const FakeResponse good = FakeResponse::text(FakeOpenAI::imageBody(FakeOpenAI::picture(QSize(1536, 1024))),
                                                         200, "application/json");
            for (const char *method : {"POST", "GET"})
                m_server.route(method, path, faulty(fault, good, m_server.url(path)));
            break;
        }
        case Stage::Start: {
            const QString path = QStringLiteral("/v1beta/interactions");
            const FakeResponse good = FakeResponse::text(
                FakeGoogle::interaction(QStringLiteral("fake-1"), QStringLiteral("in_progress")), 200,
                "application/json");
            for (const char *method : {"POST", "GET"})
                m_server.route(method, path, faulty(fault, good, m_server.url(path)));
            break;
        }
        case Stage::Status: {
            const QJsonObject sample{
                {QStringLiteral("video"), QJsonObject{{QStringLiteral("uri"), m_server.url(samplePath).toString()}}}};
            const QJsonObject response{{QStringLiteral("generateVideoResponse"),
                                        QJsonObject{{QStringLiteral("generatedSamples"), QJsonArray{sample}}}}};
            const QByteArray done = QJsonDocument(QJsonObject{{QStringLiteral("name"), legacyJob},
                                                              {QStringLiteral("done"), true},
                                                              {QStringLiteral("response"), response}})
                                        .toJson(QJsonDocument::Compact);
            m_server.route("GET", legacyPath,
                           faulty(fault, FakeResponse::text(done, 200, "application/json"), m_server.url(legacyPath)));
            break;
        }
        case Stage::Download:
            m_server.route(
                "GET", storagePath,
                faulty(fault, FakeResponse::text(m_clip, 200, "video/mp4"), m_server.url(storagePath, storageHost)),
                storageHost);
            break;
        }
    }

    static void startStage(Studio &studio, Stage stage)
    {
        const bool moving = stage == Stage::Start;
        switch (stage) {
        case Stage::Still:
        case Stage::Start:
            studio.generate(QStringLiteral("Lanterns on a lake"), QStringLiteral("Slow drift"), moving,
                            QStringLiteral("medium"), QStringLiteral("8"), QStringLiteral("720p"), true);
            break;
        case Stage::Status:
        case Stage::Download:
            resumeOnlyJob(studio);
            break;
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
        ClipSpec wanted;
        wanted.frames = 24;
        wanted.paint = paintRamp;
        m_clip = makeClip(wanted);
        m_server.start();
    }

    void init()
    {
        m_server.clearRequests();
        installProviders();
        m_keys = MemoryKeyStoreBackend();
        KeyStore::save(QStringLiteral("sk-test"), KeyStore::openAIService, m_keys);
        KeyStore::save(QStringLiteral("AIza-test"), KeyStore::googleService, m_keys);
    }

    void faultReachesTheUserAndKeepsTheJob_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("expected");

        const QString refused = QStringLiteral("Could not connect to %1: Connection refused.");
        const QString lost = QStringLiteral("The connection to %1 was lost before the whole answer arrived.");
        const QString timedOut = QStringLiteral("The request timed out.");
        const QString loop = QStringLiteral("Too many HTTP redirects.");
        const struct
        {
            const char *name;
            Stage stage;
            QString host;
        } stages[] = {
            {"still", Stage::Still, QStringLiteral("127.0.0.1")},
            {"start", Stage::Start, QStringLiteral("127.0.0.1")},
            {"status", Stage::Status, QStringLiteral("127.0.0.1")},
            {"download", Stage::Download, storageHost},
        };
        for (const auto &stage : stages) {
            const auto row = [&](const char *fault) -> QTestData & {
                return QTest::addRow("%s: %s", stage.name, fault);
            };
            row("refused") << stage.stage << Fault::Refused << refused.arg(stage.host);
            row("reset mid-body") << stage.stage << Fault::ResetMidBody << lost.arg(stage.host);
            row("time-out") << stage.stage << Fault::TimeOut << timedOut;
            row("truncated") << stage.stage << Fault::Truncated << lost.arg(stage.host);
            row("redirect loop") << stage.stage << Fault::RedirectLoop << loop;
            // Only the paid requests are guarded against the transport's own resending.
            if (stage.stage == Stage::Still || stage.stage == Stage::Start) {
                row("closed after read") << stage.stage << Fault::ClosedAfterRead << lost.arg(stage.host);
                row("closed after a pause") << stage.stage << Fault::ClosedAfterPause << lost.arg(stage.host);
            }
        }
    }

    void faultReachesTheUserAndKeepsTheJob()
    {
        QFETCH(Stage, stage);
        QFETCH(Fault, fault);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const bool withJob = stage == Stage::Status || stage == Stage::Download;
        Catalog before;
        if (withJob)
            before.pending = {PendingVideo{legacyJob, QStringLiteral("Harbour lights"),
                                           QStringLiteral("harbour at dusk"), QStringLiteral("google"), std::nullopt}};
        Library(dir.path()).save(before);

        auto studio = makeStudio(dir.path());
        breakStage(*studio, stage, fault);
        startStage(*studio, stage);
        QTRY_VERIFY_WITH_TIMEOUT(!studio->busy() && !anyJobRunning(*studio), 20000);

        QCOMPARE(studio->errorText(), expected);
        QCOMPARE(studio->status(), QStringLiteral("Generation needs attention"));
        QVERIFY(!anyJobRunning(*studio));
        // Nothing half-done stays behind: the catalog on disk is as it was, with the job.
        QCOMPARE(Library(dir.path()).load(), before);
        QCOMPARE(studio->catalog(), before);
        QCOMPARE(strayFiles(dir.path()), QStringList());
        // A paid request reaches the provider once per press, however its connection ends.
        if (stage == Stage::Still || stage == Stage::Start) {
            QTest::qWait(300);
            const QString paid = stage == Stage::Still ? QStringLiteral("/v1/images/generations")
                                                       : QStringLiteral("/v1beta/interactions");
            const auto posts = std::count_if(
                m_server.requests().cbegin(), m_server.requests().cend(),
                [&paid](const RecordedRequest &request) { return request.method == "POST" && request.path == paid; });
            QCOMPARE(posts, fault == Fault::Refused ? 0 : 1);
        }

        if (!withJob)
            return;
        // Once the network is back, a resume finishes the same job without a new start.
        installProviders();
        studio->setEndpoints(endpoints());
        resumeOnlyJob(*studio);
        QTRY_VERIFY_WITH_TIMEOUT(!studio->busy() && !anyJobRunning(*studio), 20000);
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        const Catalog after = Library(dir.path()).load();
        QVERIFY(after.pending.isEmpty());
        QCOMPARE(after.backgrounds.size(), 1);
        QCOMPARE(after.backgrounds.first().title, QStringLiteral("Harbour lights"));
        QVERIFY(m_server.requests(QStringLiteral("/v1beta/interactions")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(NetworkFaultsTest)
#include "tst_network_faults.moc"
