#include "AwaitTask.h"
#include "Endpoints.h"
#include "Error.h"
#include "FakeGoogle.h"
#include "FakeProviderServer.h"
#include "LogCapture.h"
#include "VeoClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

using Operation = VeoClient::Operation;

namespace {

const QString key = QStringLiteral("AIza-test-0123456789");
const QString notRunning = QStringLiteral("no failure");

// "maker: " for the program's own sentences, "cancelled", "platform: " for passed-on failures.
QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const MakerError &error) {
        return QStringLiteral("maker: ") + error.description();
    } catch (const CancelledError &) {
        return QStringLiteral("cancelled");
    } catch (const Error &error) {
        return QStringLiteral("platform: ") + error.description();
    }
    return notRunning;
}

template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    return failureOf([&task] { (void)awaitTask(std::move(task)); });
}

// Downloads into a fresh file and returns its bytes.
QByteArray downloaded(const VeoClient &veo, const QString &uri)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("video.mp4"));
    awaitTask(veo.download(uri, file));
    QFile saved(file);
    if (!saved.open(QIODevice::ReadOnly))
        return {};
    return saved.readAll();
}

QString maker(const QString &text)
{
    return QStringLiteral("maker: ") + text;
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject videoItem(const QString &mimeType, const QString &data)
{
    return {{QStringLiteral("type"), QStringLiteral("video")},
            {QStringLiteral("mime_type"), mimeType},
            {QStringLiteral("data"), data}};
}

QJsonObject untyped(const QString &data)
{
    return {{QStringLiteral("type"), QStringLiteral("video")}, {QStringLiteral("data"), data}};
}

QJsonObject step(const QString &type, const QJsonArray &content)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("content"), content}};
}

const QString noVideoLegacy = QStringLiteral("Google finished this job without a video. The provider may have filtered "
                                             "the generation. Adjust the scene description before trying again.");
const QString badAddress = QStringLiteral(
    "Google returned an unexpected download address. The API key was not sent to it.");
const QString requestFailed = QStringLiteral(
    "The request failed. Resume an existing job rather than generating again.");

} // namespace

class VeoClientTest : public QObject
{
    Q_OBJECT

private:
    FakeProviderServer m_server;

    [[nodiscard]] Endpoints endpoints() const
    {
        Endpoints result = Endpoints::publicDefaults();
        result.gemini = m_server.url();
        result.geminiStorageHost = QStringLiteral("127.0.0.2");
        result.geminiDownloadDomain = QStringLiteral("localhost");
        return result;
    }

    [[nodiscard]] VeoClient client() const { return VeoClient(key, HttpSession(m_server.certificates()), endpoints()); }

    [[nodiscard]] QString apiHost() const { return QStringLiteral("127.0.0.1"); }

    // Starts the standalone fake and reads the environment it prints, as the program would.
    static Endpoints startStandalone(QProcess &fake, const QStringList &arguments)
    {
        fake.start(QStringLiteral(FAKE_PROVIDERS), arguments);
        QProcessEnvironment environment;
        while (!(environment.contains(QStringLiteral("VELUMEN_GEMINI_STORAGE_HOST"))
                 && environment.contains(QStringLiteral("VELUMEN_CA_FILE")))
               && fake.waitForReadyRead(20000)) {
            while (fake.canReadLine()) {
                const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^export (VELUMEN_\\w+)=(.*)$"))
                                                          .match(QString::fromUtf8(fake.readLine()).trimmed());
                if (match.hasMatch())
                    environment.insert(match.captured(1), match.captured(2));
            }
        }
        return Endpoints::fromEnvironment(environment);
    }

private Q_SLOTS:
    void initTestCase() { m_server.start(); }

    void init()
    {
        m_server.clearRequests();
        FakeGoogle::install(m_server);
    }

    // Whatever a test did: the key went only in its header, and only to the API host.
    void cleanup()
    {
        for (const RecordedRequest &request : m_server.requests()) {
            QVERIFY2(!request.target.contains(key.toUtf8()), request.target.constData());
            if (request.host != apiHost() || request.localAddress.toString() != apiHost())
                QVERIFY2(!request.hasHeader("x-goog-api-key"), qPrintable(request.host + request.path));
            else
                QCOMPARE(request.header("x-goog-api-key"), key.toUtf8());
            for (const auto &[name, value] : request.headers) {
                if (name.compare("x-goog-api-key", Qt::CaseInsensitive) != 0)
                    QVERIFY(!value.contains(key.toUtf8()));
            }
        }
    }

    // The server on its own, found through the environment as the program finds it: a job
    // from submission to its inline video.
    void standaloneFakeProviders()
    {
        QProcess fake;
        const Endpoints fromEnvironment = startStandalone(fake, {QStringLiteral("--port"), QStringLiteral("0")});
        QCOMPARE(fromEnvironment.gemini.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(fromEnvironment.geminiStorageHost, QStringLiteral("127.0.0.2"));

        const VeoClient veo(key, fromEnvironment);
        const Operation started = awaitTask(
            veo.start(QStringLiteral("p"), QStringLiteral("6"), QStringLiteral("720p"), std::nullopt));
        Operation polled;
        for (int poll = 0; poll < 5 && !polled.isDone(); ++poll)
            polled = awaitTask(veo.status(*started.name));
        // The test clip it serves is a real MP4.
        QVERIFY(polled.isDone());
        QCOMPARE(polled.inlineVideo.value_or(QByteArray()).mid(4, 4), QByteArray("ftyp"));
        QVERIFY(polled.inlineVideo->size() > 10000);
        fake.terminate();
        QVERIFY(fake.waitForFinished(10000));
        QCOMPARE(fake.exitCode(), 0);
    }

    // Jobs of their own durations on the standalone fake, which tells every job POST with the
    // count of its prompt and, when it stops, the counts of all of them.
    void standaloneJobDurations()
    {
        QProcess fake;
        const VeoClient veo(key, startStandalone(fake, {QStringLiteral("--job-seconds"), QStringLiteral("1,0")}));
        QStringList names;
        for (const char *prompt : {"slow", "quick", "quick"})
            names.append(*awaitTask(veo.start(QString::fromLatin1(prompt), QStringLiteral("4"), QStringLiteral("720p"),
                                              std::nullopt))
                              .name);
        // The second job takes no time, and so does the third, past the list: the last repeats.
        QVERIFY(!awaitTask(veo.status(names[0])).isDone());
        QVERIFY(awaitTask(veo.status(names[1])).isDone());
        QVERIFY(awaitTask(veo.status(names[2])).isDone());
        QTRY_VERIFY_WITH_TIMEOUT(awaitTask(veo.status(names[0])).isDone(), 5000);
        fake.terminate();
        QVERIFY(fake.waitForFinished(10000));
        const QString told = QString::fromUtf8(fake.readAllStandardError());
        for (const char *line : {"video job POST 3 in all; POSTs of \"quick\": 2", "POSTs of \"slow\": 1\n",
                                 "POSTs of \"quick\": 2\n", "status requests of fake-2: 1\n"})
            QVERIFY2(told.contains(QLatin1String(line)), qPrintable(told));
    }

    void modelChoice_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("result");
        QTest::newRow("both: the newer") << QStringList{"models/gemini-omni-1.1-flash", "models/gemini-omni-1.2-flash"}
                                         << "gemini-omni-1.2-flash";
        QTest::newRow("older only") << QStringList{"models/gemini-2.5-pro", "models/gemini-omni-1.1-flash"}
                                    << "gemini-omni-1.1-flash";
        QTest::newRow("without prefix") << QStringList{"gemini-omni-1.2-flash"}
                                        << maker(QStringLiteral(
                                               "Your Google API project does not list a supported Gemini Omni Flash "
                                               "video model. Check paid API billing and model availability in Google "
                                               "AI Studio. No video request was submitted."));
        QTest::newRow("longer name") << QStringList{"models/gemini-omni-1.2-flash-preview"}
                                     << maker(QStringLiteral(
                                            "Your Google API project does not list a supported Gemini Omni Flash "
                                            "video model. Check paid API billing and model availability in Google "
                                            "AI Studio. No video request was submitted."));
    }

    void modelChoice()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, result);
        QString chosen;
        const QString failure = failureOf(
            [&] { chosen = VeoClient::chooseModel(QSet<QString>(names.begin(), names.end())); });
        QCOMPARE(failure == notRunning ? chosen : failure, result);
    }

    void modelPaging_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("tokenOnLastPage");
        QTest::addColumn<QString>("result");
        QTest::newRow("model on the third page") << 3 << false << "gemini-omni-1.1-flash";
        QTest::newRow("twenty pages") << 20 << false << "gemini-omni-1.1-flash";
        QTest::newRow("twentieth page with a token")
            << 20 << true
            << maker(QStringLiteral("Google's model list was incomplete. No video request was submitted."));
    }

    void modelPaging()
    {
        QFETCH(int, pages);
        QFETCH(bool, tokenOnLastPage);
        QFETCH(QString, result);
        // The token holds characters the query must encode.
        const auto token = [](int page) { return QStringLiteral("p&%1=/+ é").arg(page); };
        m_server.route("GET", QStringLiteral("/v1beta/models"), [&](const RecordedRequest &request) {
            const QString given = request.query.queryItemValue(QStringLiteral("pageToken"), QUrl::FullyDecoded);
            int page = 0;
            while (page < pages && !given.isEmpty() && token(page) != given)
                ++page;
            const QStringList names = page == 2 ? QStringList{"models/gemini-omni-1.1-flash"}
                                                : QStringList{QStringLiteral("models/other-%1").arg(page)};
            const bool last = page + 1 == pages;
            return FakeResponse::text(
                FakeGoogle::modelsPage(names, last && !tokenOnLastPage ? QString() : token(page + 1)), 200,
                "application/json");
        });
        QString chosen;
        const QString failure = failureOf([&] { chosen = awaitTask(client().availableModel()); });
        QCOMPARE(failure == notRunning ? chosen : failure, result);

        const QList<RecordedRequest> requests = m_server.requests(QStringLiteral("/v1beta/models"));
        QCOMPARE(requests.size(), pages);
        for (int page = 0; page < pages; ++page) {
            const QList<std::pair<QString, QString>> items = requests[page].query.queryItems(QUrl::FullyDecoded);
            QCOMPARE(items.value(0), std::make_pair(QStringLiteral("pageSize"), QStringLiteral("1000")));
            QCOMPARE(items.size(), page == 0 ? 1 : 2);
            if (page > 0)
                QCOMPARE(items.value(1), std::make_pair(QStringLiteral("pageToken"), token(page)));
            QVERIFY(!requests[page].hasHeader("Api-Revision"));
            QCOMPARE(requests[page].method, QByteArray("GET"));
        }
    }

    void payloadRefusesSettings_data()
    {
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<QString>("resolution");
        QTest::newRow("5 seconds") << "5"
                                   << "720p";
        QTest::newRow("8s") << "8s"
                            << "720p";
        QTest::newRow("upper case") << "8"
                                    << "1080P";
        QTest::newRow("4k") << "4"
                            << "2160p";
        QTest::newRow("empty") << ""
                               << "";
    }

    void payloadRefusesSettings()
    {
        QFETCH(QString, seconds);
        QFETCH(QString, resolution);
        const QString text = maker(QStringLiteral("Choose 4, 6 or 8 seconds and 720p, 1080p or 4K."));
        QCOMPARE(failureOf([&] { (void)VeoClient::payload(QStringLiteral("p"), seconds, resolution, std::nullopt); }),
                 text);
        QCOMPARE(failureOf(client().start(QStringLiteral("p"), seconds, resolution, std::nullopt)), text);
        QVERIFY(m_server.requests().isEmpty());
    }

    // The project offers only the older model: the body names it, with or without a start picture.
    void submissionAsSent_data()
    {
        QTest::addColumn<bool>("withImage");
        QTest::addColumn<QString>("resolution");
        QTest::newRow("text only, 1080p by address") << false << QStringLiteral("1080p");
        QTest::newRow("with start picture, 1080p by address") << true << QStringLiteral("1080p");
        QTest::newRow("text only, 720p inline") << false << QStringLiteral("720p");
    }

    void submissionAsSent()
    {
        QFETCH(bool, withImage);
        QFETCH(QString, resolution);
        FakeGoogle::Script script;
        script.modelPages = {{QStringLiteral("models/gemini-omni-1.1-flash")}};
        FakeGoogle::install(m_server, script);
        const QString prompt = QStringLiteral("A “quiet” lake · dawn\nslow drift");
        const QByteArray png("\x89PNG\r\n\x1a\nnot really", 18);
        const auto image = withImage ? std::optional<QByteArray>(png) : std::nullopt;

        const Operation started = awaitTask(client().start(prompt, QStringLiteral("8"), resolution, image));
        QCOMPARE(started.name, QStringLiteral("interactions/fake-1"));
        QCOMPARE(started.done, false);
        QVERIFY(!started.error && !started.inlineVideo && !started.response);

        const QList<RecordedRequest> posts = m_server.requests(QStringLiteral("/v1beta/interactions"));
        QCOMPARE(posts.size(), 1);
        const RecordedRequest &post = posts[0];
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.header("Api-Revision"), QByteArray("2026-05-20"));
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
        QJsonArray input;
        if (withImage)
            input.append(QJsonObject{
                {"type", "image"}, {"data", QString::fromLatin1(png.toBase64())}, {"mime_type", "image/png"}});
        input.append(QJsonObject{{"type", "text"}, {"text", prompt}});
        QJsonObject format{{"type", "video"}, {"aspect_ratio", "16:9"}, {"duration", "8s"}, {"resolution", resolution}};
        if (resolution == QLatin1String("1080p"))
            format.insert("delivery", "uri");
        const QJsonObject expected{
            {"model", "gemini-omni-1.1-flash"},
            {"input", input},
            {"response_format", format},
            {"background", true},
        };
        QCOMPARE(post.json().object(), expected);
        // The static body keeps the placeholder until submission replaces it.
        const QJsonObject payload =
            QJsonDocument::fromJson(VeoClient::payload(prompt, QStringLiteral("8"), resolution, image)).object();
        QCOMPARE(payload.value("model").toString(), QStringLiteral("gemini-omni-1.2-flash"));
        QCOMPARE(payload.value("input").toArray(), input);
    }

    void failedDiscoveryCreatesNoJob()
    {
        m_server.route("GET", QStringLiteral("/v1beta/models"), FakeGoogle::error(403, QStringLiteral("Billing off.")));
        QCOMPARE(
            failureOf(client().start(QStringLiteral("p"), QStringLiteral("4"), QStringLiteral("720p"), std::nullopt)),
            maker(QStringLiteral("Google HTTP 403: Billing off. (request req_fake_1)")));
        QVERIFY(m_server.requests(QStringLiteral("/v1beta/interactions")).isEmpty());
    }

    void validateTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        const QByteArray html = "<html><body>Server Error</body></html>";
        QTest::newRow("200") << 200 << html << notRunning;
        QTest::newRow("204") << 204 << QByteArray() << notRunning;
        QTest::newRow("no HTTP answer") << 0 << QByteArray() << maker(QStringLiteral("Invalid Google API response."));
        QTest::newRow("403 envelope") << 403 << QByteArray(R"({"error":{"code":403,"message":"Key blocked."}})")
                                      << maker(QStringLiteral("Google HTTP 403: Key blocked."));
        QTest::newRow("400") << 400 << html
                             << maker(QStringLiteral(
                                    "Google HTTP 400: Check the video settings and API key restrictions."));
        const QString keyText = QStringLiteral("Check your Gemini API key, paid billing and Gemini Omni model access.");
        QTest::newRow("401") << 401 << html << maker(QStringLiteral("Google HTTP 401: ") + keyText);
        QTest::newRow("403 no envelope") << 403 << QByteArray(R"({"error":{"code":403}})")
                                         << maker(QStringLiteral("Google HTTP 403: ") + keyText);
        QTest::newRow("404")
            << 404 << html
            << maker(
                   QStringLiteral("Google HTTP 404: The video model or saved job is unavailable to this API project."));
        QTest::newRow("429") << 429 << QByteArray("[]")
                             << maker(
                                    QStringLiteral("Google HTTP 429: Check your Google API quota and billing limits."));
        QTest::newRow("500 html") << 500 << html << maker(QStringLiteral("Google HTTP 500: ") + requestFailed);
        QTest::newRow("302") << 302 << QByteArray() << maker(QStringLiteral("Google HTTP 302: ") + requestFailed);
    }

    void validateTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        QCOMPARE(failureOf([&] { VeoClient::validate(HttpResponse{status, {}, {}, body}); }), result);
    }

    // Google documents no name for it: the spellings the log reads, the first one given winning.
    void requestIdInTheSentence_data()
    {
        QTest::addColumn<HttpHeaders>("headers");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("x-goog-request-id") << HttpHeaders{{"X-Goog-Request-Id", "g-77"}} << " (request g-77)";
        QTest::newRow("request-id") << HttpHeaders{{"request-id", "r/1:2"}} << " (request r/1:2)";
        QTest::newRow("x-request-id first")
            << HttpHeaders{{"x-goog-request-id", "g"}, {"x-request-id", "x"}} << " (request x)";
        QTest::newRow("none") << HttpHeaders{{"x-goog-request-id", ""}} << "";
        QTest::newRow("not showable") << HttpHeaders{{"x-goog-request-id", "a\tb"}} << "";
    }

    void requestIdInTheSentence()
    {
        QFETCH(HttpHeaders, headers);
        QFETCH(QString, suffix);
        QCOMPARE(failureOf([&] {
                     VeoClient::validate(HttpResponse{503, {}, headers, R"({"error":{"message":"Busy."}})"});
                 }),
                 maker(QStringLiteral("Google HTTP 503: Busy.") + suffix));
    }

    void operationNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("result");
        const QString interaction = maker(QStringLiteral("Google returned an invalid interaction identifier."));
        const QString legacy = maker(QStringLiteral("Google returned an invalid video job identifier."));
        QTest::newRow("interaction") << "interactions/v1_Abc-9.x" << notRunning;
        QTest::newRow("interaction 2048 bytes") << "interactions/" + QString(2048, u'a') << notRunning;
        QTest::newRow("interaction 2049 bytes") << "interactions/" + QString(2049, u'a') << interaction;
        QTest::newRow("interaction empty") << "interactions/" << interaction;
        QTest::newRow("interaction dot") << "interactions/." << interaction;
        QTest::newRow("interaction dot dot") << "interactions/.." << interaction;
        QTest::newRow("interaction slash") << "interactions/a/b" << interaction;
        QTest::newRow("interaction space") << "interactions/a b" << interaction;
        QTest::newRow("interaction non-ASCII") << "interactions/é" << interaction;
        QTest::newRow("legacy") << "models/veo-3.0-generate/operations/op_1" << notRunning;
        QTest::newRow("legacy five pieces") << "models/veo-3/operations/op/x" << legacy;
        QTest::newRow("legacy not veo") << "models/gemini-2/operations/op" << legacy;
        QTest::newRow("legacy empty id") << "models/veo-3/operations/" << legacy;
        QTest::newRow("legacy dot dot id") << "models/veo-3/operations/.." << legacy;
        QTest::newRow("legacy query") << "models/veo-3/operations/op?x=1" << legacy;
        QTest::newRow("legacy leading slash") << "/models/veo-3/operations/op" << legacy;
        QTest::newRow("empty") << "" << legacy;
    }

    void operationNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, result);
        QCOMPARE(failureOf([&] { VeoClient::validateOperationName(name); }), result);
    }

    void badStoredNameMakesNoRequest()
    {
        QCOMPARE(failureOf(client().status(QStringLiteral("models/veo-3/operations/op/extra"))),
                 maker(QStringLiteral("Google returned an invalid video job identifier.")));
        QCOMPARE(failureOf(client().status(QStringLiteral("interactions/../models"))),
                 maker(QStringLiteral("Google returned an invalid interaction identifier.")));
        QVERIFY(m_server.requests().isEmpty());
    }

    void interactionReading_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("video");
        const QByteArray mp4 = FakeGoogle::video();
        const QString b64 = QString::fromLatin1(mp4.toBase64());
        const QJsonObject text{{"type", "text"}, {"text", "hi"}};
        const QString unreadable = maker(QStringLiteral("Google returned an unreadable MP4 video."));
        const QString filtered = QStringLiteral("Google completed the request without a video. The prompt may have "
                                                "been filtered. Adjust the scene before generating again.");
        QTest::newRow("running") << json({{"id", "a"}, {"status", "in_progress"}}) << false << "" << QByteArray();
        QTest::newRow("no status") << json({{"id", "a"}}) << false << "" << QByteArray();
        QTest::newRow("failed") << json({{"id", "a"}, {"status", "failed"}}) << true
                                << "Google video generation finished with status: failed" << QByteArray();
        QTest::newRow("requires action") << json({{"id", "a"}, {"status", "requires_action"}}) << true
                                         << "Google video generation finished with status: requires_action"
                                         << QByteArray();
        QTest::newRow("error while running")
            << json({{"id", "a"}, {"status", "in_progress"}, {"error", QJsonObject{{"message", "Quota."}}}}) << false
            << "Quota." << QByteArray();
        QTest::newRow("inline video after text")
            << json({{"id", "a"},
                     {"status", "completed"},
                     {"steps",
                      QJsonArray{step("thought", {videoItem("video/mp4", "!!")}), step("model_output", {text}),
                                 step("model_output", {videoItem("video/mp4", b64), videoItem("video/webm", "x")})}}})
            << true << "" << mp4;
        QTest::newRow("completed without video")
            << json({{"id", "a"}, {"status", "completed"}, {"steps", QJsonArray{step("model_output", {text})}}}) << true
            << filtered << QByteArray();
        QTest::newRow("wrong mime type") << json(
            {{"id", "a"},
             {"status", "completed"},
             {"steps", QJsonArray{step("model_output", {videoItem("video/webm", b64)})}}})
                                         << true << unreadable << QByteArray();
        QTest::newRow("loose base64") << json(
            {{"id", "a"},
             {"status", "completed"},
             {"steps", QJsonArray{step("model_output", {videoItem("video/mp4", b64 + "\n")})}}})
                                      << true << unreadable << QByteArray();
        QTest::newRow("empty video") << json(
            {{"id", "a"},
             {"status", "completed"},
             {"steps", QJsonArray{step("model_output", {videoItem("video/mp4", "")})}}})
                                     << true << unreadable << QByteArray();
        QTest::newRow("no mime type, MP4 bytes")
            << json({{"id", "a"}, {"status", "completed"}, {"steps", QJsonArray{step("model_output", {untyped(b64)})}}})
            << true << "" << mp4;
        QTest::newRow("empty mime type, MP4 bytes") << json(
            {{"id", "a"}, {"status", "completed"}, {"steps", QJsonArray{step("model_output", {videoItem("", b64)})}}})
                                                    << true << "" << mp4;
        QTest::newRow("no mime type, not MP4")
            << json({{"id", "a"},
                     {"status", "completed"},
                     {"steps",
                      QJsonArray{step("model_output",
                                      {untyped(QString::fromLatin1(QByteArray("<html>not a video, "
                                                                              "no file-type box</html>")
                                                                       .toBase64()))})}}})
            << true << unreadable << QByteArray();
        const QByteArray cutBox = QByteArray::fromHex("00000100") + "ftypisom" + QByteArray(8, '\0');
        QTest::newRow("no mime type, box past the end")
            << json({{"id", "a"},
                     {"status", "completed"},
                     {"steps", QJsonArray{step("model_output", {untyped(QString::fromLatin1(cutBox.toBase64()))})}}})
            << true << unreadable << QByteArray();
        // The service's reasons follow the program's sentence: its errors list, then each
        // step's own error, each once, bounded in number and length.
        const QString failed = QStringLiteral("Google video generation finished with status: failed.");
        const QJsonObject blocked{{"type", "model_output"},
                                  {"error", QJsonObject{{"code", 3}, {"message", "Safety filter"}}}};
        QTest::newRow("failed with reasons")
            << json({{"id", "a"},
                     {"status", "failed"},
                     {"errors",
                      QJsonArray{QJsonObject{{"code", "https://errors.example/quota"}, {"message", "Quota exceeded"}},
                                 QJsonObject{{"message", "The output was blocked."}}}},
                     {"steps", QJsonArray{blocked}}})
            << true << failed + " Google's reasons: Quota exceeded. The output was blocked. Safety filter."
            << QByteArray();
        QTest::newRow("cancelled with a step's error")
            << json({{"id", "a"}, {"status", "cancelled"}, {"steps", QJsonArray{blocked}}}) << true
            << "Google video generation finished with status: cancelled. Google's reason: Safety filter."
            << QByteArray();
        QTest::newRow("repeated and odd reasons") << json(
            {{"id", "a"},
             {"status", "failed"},
             {"errors",
              QJsonArray{"text", QJsonObject{{"message", 3}}, QJsonObject{{"message", " "}},
                         QJsonObject{{"message", "Same."}}}},
             {"steps", QJsonArray{QJsonObject{{"type", "model_output"}, {"error", QJsonObject{{"message", "Same."}}}}}},
             {"error", QJsonObject{{"message", " Same. "}}}})
                                                  << true << failed + " Google's reason: Same." << QByteArray();
        QJsonArray many{QJsonObject{{"message", QString(300, u'x')}}, QJsonObject{{"message", "Two\nlines\a"}}};
        for (const char *more : {"Three.", "Four.", "Five."})
            many.append(QJsonObject{{"message", more}});
        QTest::newRow("many and long reasons")
            << json({{"id", "a"}, {"status", "failed"}, {"errors", many}}) << true
            << failed + " Google's reasons: " + QString(199, u'x') + "… Two lines. Three. (and 2 more)" << QByteArray();
        QTest::newRow("errors not a list") << json({{"id", "a"}, {"status", "failed"}, {"errors", "boom"}}) << true
                                           << failed.chopped(1) << QByteArray();
        QTest::newRow("completed without video, with a reason")
            << json({{"id", "a"},
                     {"status", "completed"},
                     {"steps",
                      QJsonArray{QJsonObject{{"type", "model_output"},
                                             {"content", QJsonArray{text}},
                                             {"error", QJsonObject{{"message", "Blocked by policy"}}}}}}})
            << true << filtered + " Google's reason: Blocked by policy." << QByteArray();
        // Faults recorded on a job that still runs or that delivered are diagnostics only.
        const QJsonArray diagnostics{QJsonObject{{"message", "A retried fault."}}};
        QTest::newRow("running with errors")
            << json({{"id", "a"}, {"status", "in_progress"}, {"errors", diagnostics}}) << false << "" << QByteArray();
        QTest::newRow("completed with a video and errors")
            << json({{"id", "a"},
                     {"status", "completed"},
                     {"errors", diagnostics},
                     {"steps", QJsonArray{step("model_output", {videoItem("video/mp4", b64)})}}})
            << true << "" << mp4;
        QTest::newRow("no id") << json({{"status", "completed"}}) << true
                               << maker(
                                      QStringLiteral("Google did not return a video job ID. Check your Google API logs "
                                                     "before submitting another paid request."))
                               << QByteArray();
        QTest::newRow("bad id") << json({{"id", "a/b"}, {"status", "completed"}}) << true
                                << maker(QStringLiteral("Google returned an invalid interaction identifier."))
                                << QByteArray();
        QTest::newRow("wrong shape") << QByteArray(R"({"id":"a","steps":{}})") << true
                                     << "platform: The server's answer could not be read: “steps” is not an array."
                                     << QByteArray();
    }

    // A failure of the reading itself shows as "maker: …" or "platform: …" in the error column.
    void interactionReading()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, done);
        QFETCH(QString, error);
        QFETCH(QByteArray, video);
        Operation read;
        const QString failure = failureOf([&] { read = VeoClient::operation(body); });
        if (failure != notRunning) {
            QCOMPARE(failure, error);
            return;
        }
        QCOMPARE(read.name, QStringLiteral("interactions/a"));
        QCOMPARE(read.isDone(), done);
        QCOMPARE(read.error.value_or(QString()), error);
        QCOMPARE(read.inlineVideo.value_or(QByteArray()), video);
        QVERIFY(!read.response);
    }

    // Every documented status, one we never saw, and the video by address.
    void statusesAndAddresses_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("address");
        const QString finished = QStringLiteral("Google video generation finished with status: ");
        for (const char *status : {"in_progress", "queued"})
            QTest::newRow(status) << json({{"id", "a"}, {"status", status}}) << false << false << ""
                                  << "";
        for (const char *status : {"failed", "cancelled", "requires_action", "incomplete", "budget_exceeded"})
            QTest::newRow(status) << json({{"id", "a"}, {"status", status}}) << true << false
                                  << finished + QLatin1String(status) << "";
        QTest::newRow("unknown status kept")
            << json({{"id", "a"}, {"status", "paused_for_review"}, {"error", QJsonObject{{"message", "Hm."}}}}) << true
            << true << VeoClient::unknownStatus(QStringLiteral("paused_for_review")) << "";
        const QString uri = QStringLiteral(
            "https://generativelanguage.googleapis.com/v1beta/files/abc:download?alt=media");
        const QJsonObject byAddress{{"type", "video"}, {"mime_type", "video/mp4"}, {"uri", uri}};
        QTest::newRow("completed by address")
            << json({{"id", "a"}, {"status", "completed"}, {"steps", QJsonArray{step("model_output", {byAddress})}}})
            << true << false << "" << uri;
        // Without a type, an address is left to its download and to the processing of the file.
        QTest::newRow("by address without mime type")
            << json({{"id", "a"},
                     {"status", "completed"},
                     {"steps", QJsonArray{step("model_output", {QJsonObject{{"type", "video"}, {"uri", uri}}})}}})
            << true << false << "" << uri;
        const QJsonObject emptyAddress{{"type", "video"}, {"mime_type", "video/mp4"}, {"uri", ""}};
        QTest::newRow("empty address") << json(
            {{"id", "a"}, {"status", "completed"}, {"steps", QJsonArray{step("model_output", {emptyAddress})}}})
                                       << true << false
                                       << maker(QStringLiteral("Google returned an unreadable MP4 video.")) << "";
    }

    void statusesAndAddresses()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, done);
        QFETCH(bool, keep);
        QFETCH(QString, error);
        QFETCH(QString, address);
        Operation read;
        const QString failure = failureOf([&] { read = VeoClient::operation(body); });
        if (failure != notRunning) {
            QCOMPARE(failure, error);
            return;
        }
        QCOMPARE(read.isDone(), done);
        QCOMPARE(read.keepJob, keep);
        QCOMPARE(read.error.value_or(QString()), error);
        QCOMPARE(read.videoAddress.value_or(QString()), address);
        QVERIFY(!read.inlineVideo);
    }

    // Usage is bookkeeping: read as given, and never a reason to lose a paid video.
    void usageReading_data()
    {
        QTest::addColumn<QJsonValue>("usage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("documented names") << QJsonValue(QJsonObject{
            {"total_input_tokens", 12},
            {"total_output_tokens", 8000},
            {"total_thought_tokens", 5},
            {"total_cached_tokens", 2},
            {"total_tool_use_tokens", 0},
            {"total_tokens", 8017},
            {"input_tokens_by_modality",
             QJsonArray{QJsonObject{{"modality", "text"}, {"tokens", 4}},
                        QJsonObject{{"modality", "image"}, {"tokens", 8}}}},
            {"output_tokens_by_modality", QJsonArray{QJsonObject{{"modality", "video"}, {"tokens", 8000}}}}})
                                          << "in 12 out 8000 thought 5 cached 2 tools 0 total 8017 | text 4 image 8 | "
                                             "video 8000";
        QTest::newRow("odd entries") << QJsonValue(QJsonObject{
            {"total_input_tokens", "12"},
            {"total_output_tokens", 2.5},
            {"total_tokens", -1},
            {"input_tokens_by_modality",
             QJsonArray{QJsonObject{{"tokens", 4}}, "text", QJsonObject{{"modality", "audio"}, {"tokens", 3}}}},
            {"output_tokens_by_modality", QJsonObject{}}})
                                     << "in - out - thought - cached - tools - total - | audio 3 | ";
        QTest::newRow("not an object") << QJsonValue(42) << "none";
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "none";
    }

    void usageReading()
    {
        QFETCH(QJsonValue, usage);
        QFETCH(QString, expected);
        QJsonObject body{
            {"id", "a"},
            {"status", "completed"},
            {"steps",
             QJsonArray{
                 step("model_output", {videoItem("video/mp4", QString::fromLatin1(FakeGoogle::video().toBase64()))})}}};
        if (!usage.isUndefined())
            body.insert("usage", usage);
        const Operation read = VeoClient::operation(json(body));
        QCOMPARE(read.inlineVideo.value_or(QByteArray()), FakeGoogle::video());
        const auto shown = [](const std::optional<qint64> &count) {
            return count ? QString::number(*count) : QStringLiteral("-");
        };
        const auto modalities = [](const QList<VeoClient::ModalityTokens> &counts) {
            QStringList parts;
            for (const VeoClient::ModalityTokens &count : counts)
                parts.append(count.modality + u' ' + QString::number(count.tokens));
            return parts.join(u' ');
        };
        QString text = QStringLiteral("none");
        if (const auto &u = read.usage)
            text = QStringLiteral("in %1 out %2 thought %3 cached %4 tools %5 total %6 | %7 | %8")
                       .arg(shown(u->totalInputTokens), shown(u->totalOutputTokens), shown(u->totalThoughtTokens),
                            shown(u->totalCachedTokens), shown(u->totalToolUseTokens), shown(u->totalTokens),
                            modalities(u->inputTokensByModality), modalities(u->outputTokensByModality));
        QCOMPARE(text, expected);
    }

    // As the service does without background execution, the fake keeps the job's connection
    // and drops it unanswered; the client's own submission is answered at once.
    void foregroundSubmissionIsDropped()
    {
        FakeGoogle::Script script;
        script.foregroundHold = 200ms;
        FakeGoogle::install(m_server, script);
        const VeoClient veo = client();
        QJsonObject body = QJsonDocument::fromJson(VeoClient::payload(QStringLiteral("p"), QStringLiteral("4"),
                                                                      QStringLiteral("720p"), std::nullopt))
                               .object();
        body.remove(QStringLiteral("background"));
        HttpRequest request = veo.request(veo.apiURL(QStringLiteral("interactions")), json(body));
        request.sendAtMostOnce = true;
        QVERIFY(failureOf(HttpSession(m_server.certificates()).send(request, RedirectPolicies::refuseAll()))
                    .startsWith(QStringLiteral("platform: The connection to 127.0.0.1 was lost")));
        const Operation started = awaitTask(
            veo.start(QStringLiteral("p"), QStringLiteral("4"), QStringLiteral("720p"), std::nullopt));
        QCOMPARE(started.status, QStringLiteral("in_progress"));
    }

    // A 1080p job asks for its video by address; the address is on the API host and its
    // download goes through the guard to the storage host, without the key.
    void videoByAddress()
    {
        const VeoClient veo = client();
        const Operation started = awaitTask(
            veo.start(QStringLiteral("p"), QStringLiteral("8"), QStringLiteral("1080p"), std::nullopt));
        Operation polled;
        for (int poll = 0; poll < 5 && !polled.isDone(); ++poll)
            polled = awaitTask(veo.status(*started.name));
        QVERIFY(polled.isDone() && !polled.error && !polled.inlineVideo);
        QVERIFY(polled.videoAddress);
        QCOMPARE(QUrl(*polled.videoAddress).path(), FakeGoogle::videoPath());
        QCOMPARE(downloaded(veo, *polled.videoAddress), FakeGoogle::video());
        QCOMPARE(m_server.requests(QStringLiteral("/storage/fake-video.mp4")).size(), 1);
    }

    // A 4K job, as the SDK's video format spells it: "4k", delivered by address. The body is
    // compared whole, field for field.
    void fourKJobAsSent()
    {
        const VeoClient veo = client();
        const Operation started = awaitTask(
            veo.start(QStringLiteral("Dawn over a lake"), QStringLiteral("8"), QStringLiteral("4k"), std::nullopt));
        const QList<RecordedRequest> posts = m_server.requests(QStringLiteral("/v1beta/interactions"));
        QCOMPARE(posts.size(), 1);
        const QJsonDocument expected = QJsonDocument::fromJson(R"({
            "model": "gemini-omni-1.2-flash",
            "input": [{"type": "text", "text": "Dawn over a lake"}],
            "response_format": {"type": "video", "aspect_ratio": "16:9", "duration": "8s", "resolution": "4k",
                                "delivery": "uri"},
            "background": true
        })");
        QVERIFY(expected.isObject());
        QCOMPARE(posts[0].json(), expected);
        Operation polled;
        for (int poll = 0; poll < 5 && !polled.isDone(); ++poll)
            polled = awaitTask(veo.status(*started.name));
        QVERIFY(polled.isDone() && !polled.error && !polled.inlineVideo);
        QVERIFY(polled.videoAddress);
        QCOMPARE(downloaded(veo, *polled.videoAddress), FakeGoogle::video());
    }

    // 4K is documented for Gemini Omni 1.2 Flash only: a project with 1.1 alone is told before
    // anything is paid, and the fake refuses such a job as the service's schema would.
    void fourKNeedsAModelThatMakesIt()
    {
        FakeGoogle::Script script;
        script.modelPages = {{QStringLiteral("models/gemini-omni-1.1-flash")}};
        FakeGoogle::install(m_server, script);
        QCOMPARE(
            failureOf(client().start(QStringLiteral("p"), QStringLiteral("8"), QStringLiteral("4k"), std::nullopt)),
            maker(QStringLiteral("gemini-omni-1.1-flash does not make 4K video. Choose 720p or 1080p. No video "
                                 "request was submitted.")));
        QVERIFY(m_server.requests(QStringLiteral("/v1beta/interactions")).isEmpty());
        QCOMPARE(VeoClient::resolutions(QStringLiteral("gemini-omni-1.1-flash")),
                 QStringList({QStringLiteral("720p"), QStringLiteral("1080p")}));
        QCOMPARE(VeoClient::resolutions(QStringLiteral("gemini-omni-1.2-flash")), VeoClient::resolutions());

        // Sent anyway, past the client's check, and with no delivery asked for.
        const VeoClient veo = client();
        const auto post = [&](const QString &model, const QString &resolution) {
            QJsonObject body = QJsonDocument::fromJson(VeoClient::payload(QStringLiteral("p"), QStringLiteral("8"),
                                                                          QStringLiteral("720p"), std::nullopt))
                                   .object();
            QJsonObject format = body.value(QStringLiteral("response_format")).toObject();
            format.insert(QStringLiteral("resolution"), resolution);
            format.remove(QStringLiteral("delivery"));
            body.insert(QStringLiteral("response_format"), format);
            body.insert(QStringLiteral("model"), model);
            return awaitTask(HttpSession(m_server.certificates())
                                 .send(veo.request(veo.apiURL(QStringLiteral("interactions")), json(body)),
                                       RedirectPolicies::refuseAll()));
        };
        const HttpResponse refused = post(QStringLiteral("gemini-omni-1.1-flash"), QStringLiteral("4k"));
        QCOMPARE(refused.status, 400);
        QCOMPARE(QJsonDocument::fromJson(refused.body)["error"]["status"].toString(),
                 QStringLiteral("INVALID_ARGUMENT"));
        QCOMPARE(post(QStringLiteral("gemini-omni-1.2-flash"), QStringLiteral("2160p")).status, 400);
        // A 4K job comes by address even when it did not ask.
        const HttpResponse accepted = post(QStringLiteral("gemini-omni-1.2-flash"), QStringLiteral("4k"));
        QCOMPARE(accepted.status, 200);
        Operation polled;
        for (int poll = 0; poll < 5 && !polled.isDone(); ++poll)
            polled = awaitTask(veo.status(*VeoClient::operation(accepted.body).name));
        QVERIFY(polled.videoAddress && !polled.inlineVideo);
    }

    // What a user would send in: every call with its path, status and request id, at debug
    // level; never the key, the prompt or a body.
    void logShowsCallsButNoSecrets()
    {
        const LogCapture capture;
        const QString prompt = QStringLiteral("A secret garden at dusk");
        const VeoClient veo = client();
        const Operation started = awaitTask(
            veo.start(prompt, QStringLiteral("8"), QStringLiteral("1080p"), std::nullopt));
        Operation polled;
        for (int poll = 0; poll < 5 && !polled.isDone(); ++poll)
            polled = awaitTask(veo.status(*started.name));
        (void)downloaded(veo, *polled.videoAddress);
        (void)failureOf(veo.status(QStringLiteral("interactions/missing")));
        const QStringList lines = LogCapture::lines();
        const auto has = [&lines](const QString &text) {
            return std::any_of(lines.cbegin(), lines.cend(),
                               [&text](const QString &line) { return line.contains(text); });
        };
        QVERIFY2(has(QStringLiteral("velumen.services POST 127.0.0.1/v1beta/interactions -> 200")),
                 qPrintable(lines.join(u'\n')));
        QVERIFY(has(QStringLiteral("GET 127.0.0.2/storage/fake-video.mp4 -> 200")));
        QVERIFY(has(QStringLiteral("/v1beta/interactions/missing -> 404")));
        QVERIFY(has(QStringLiteral("request id req_fake_")));
        for (const QString &line : lines) {
            QVERIFY2(!line.contains(key) && !line.contains(QLatin1String("AIza")), qPrintable(line));
            QVERIFY2(!line.contains(prompt), qPrintable(line));
        }
    }

    void pollingAnInteraction_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("error");
        QTest::newRow("inline video") << int(FakeGoogle::Outcome::InlineVideo) << "";
        QTest::newRow("failed") << int(FakeGoogle::Outcome::Failed)
                                << "Google video generation finished with status: failed. Google's reason: The video "
                                   "could not be generated.";
        QTest::newRow("no video")
            << int(FakeGoogle::Outcome::NoVideo)
            << "Google completed the request without a video. The prompt may have been filtered. Adjust the scene "
               "before generating again.";
    }

    void pollingAnInteraction()
    {
        QFETCH(int, outcome);
        QFETCH(QString, error);
        FakeGoogle::Script script;
        script.runningPolls = 2;
        script.outcome = FakeGoogle::Outcome(outcome);
        FakeGoogle::install(m_server, script);
        const VeoClient veo = client();
        const Operation started = awaitTask(
            veo.start(QStringLiteral("p"), QStringLiteral("4"), QStringLiteral("720p"), std::nullopt));
        QList<Operation> polls;
        while (polls.size() < 5 && (polls.isEmpty() || !polls.last().isDone()))
            polls.append(awaitTask(veo.status(*started.name)));
        QCOMPARE(polls.size(), 3);
        QVERIFY(!polls[0].error && !polls[1].error);
        QCOMPARE(polls.last().error.value_or(QString()), error);
        QCOMPARE(polls.last().inlineVideo.has_value(), error.isEmpty());
        if (error.isEmpty())
            QCOMPARE(*polls.last().inlineVideo, FakeGoogle::video());
        // The fake counts a completed job's usage as documented: the one-byte prompt, four seconds.
        QVERIFY(!polls[0].usage && !polls[1].usage);
        const bool completed = FakeGoogle::Outcome(outcome) != FakeGoogle::Outcome::Failed;
        QCOMPARE(polls.last().usage.has_value(), completed);
        if (completed) {
            const VeoClient::Usage &usage = *polls.last().usage;
            QCOMPARE(usage.totalInputTokens, 1);
            QCOMPARE(usage.totalOutputTokens, 4000);
            QCOMPARE(usage.totalTokens, 4001);
            QCOMPARE(usage.inputTokensByModality.size(), 1);
            QCOMPARE(usage.inputTokensByModality[0].modality, QStringLiteral("text"));
            QCOMPARE(usage.outputTokensByModality.size(), 1);
            QCOMPARE(usage.outputTokensByModality[0].modality, QStringLiteral("video"));
            QCOMPARE(usage.outputTokensByModality[0].tokens, 4000);
        }
        for (const RecordedRequest &request : m_server.requests(QStringLiteral("/v1beta/interactions/fake-1"))) {
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.header("Api-Revision"), QByteArray("2026-05-20"));
        }
    }

    // Jobs in flight together, each on its own schedule (by prompt, by order, by time, or the
    // shared one): they end in their own order, however they are polled, and the counts say
    // which prompt was POSTed how often and how often each job was asked.
    void jobsOnTheirOwnSchedules()
    {
        FakeGoogle::Script script;
        script.runningPolls = 0;
        script.jobs = {{.runningFor = 1500ms}, {.runningPolls = 2, .outcome = FakeGoogle::Outcome::Failed}};
        script.jobsByPrompt = {{QStringLiteral("named"), {.waitingStatuses = {QStringLiteral("queued")}}}};
        FakeGoogle::install(m_server, script);
        const VeoClient veo = client();
        QElapsedTimer clock;
        clock.start();
        const QStringList prompts{QStringLiteral("slow"), QStringLiteral("failing"), QStringLiteral("quick"),
                                  QStringLiteral("named"), QStringLiteral("quick")};
        QStringList pending;
        for (const QString &prompt : prompts) {
            const bool withImage = prompt == QLatin1String("failing");
            pending.append(*awaitTask(veo.start(prompt, QStringLiteral("4"), QStringLiteral("720p"),
                                                withImage ? std::optional(QByteArray("png")) : std::nullopt))
                                .name);
        }
        QHash<QString, int> asked;
        QStringList ended;
        QHash<QString, Operation> last;
        while (!pending.isEmpty() && clock.elapsed() < 10000) {
            for (const QString &name : QStringList(pending)) {
                ++asked[name];
                last[name] = awaitTask(veo.status(name));
                if (last[name].isDone()) {
                    ended.append(name);
                    pending.removeOne(name);
                }
            }
            QTest::qWait(50);
        }
        QCOMPARE(ended,
                 QStringList({QStringLiteral("interactions/fake-3"), QStringLiteral("interactions/fake-5"),
                              QStringLiteral("interactions/fake-4"), QStringLiteral("interactions/fake-2"),
                              QStringLiteral("interactions/fake-1")}));
        QVERIFY(clock.elapsed() >= 1500);
        QCOMPARE(last[QStringLiteral("interactions/fake-2")].error.value_or(QString()),
                 QStringLiteral("Google video generation finished with status: failed. Google's reason: The video "
                                "could not be generated."));
        for (const char *inlineJob : {"fake-1", "fake-3", "fake-4", "fake-5"})
            QCOMPARE(
                last[QStringLiteral("interactions/") + QLatin1String(inlineJob)].inlineVideo.value_or(QByteArray()),
                FakeGoogle::video());

        QCOMPARE(FakeGoogle::submissions(m_server), 5);
        const QHash<QString, int> byPrompt{{QStringLiteral("slow"), 1},
                                           {QStringLiteral("failing"), 1},
                                           {QStringLiteral("quick"), 2},
                                           {QStringLiteral("named"), 1}};
        QCOMPARE(FakeGoogle::submissionsByPrompt(m_server), byPrompt);
        for (auto job = asked.cbegin(); job != asked.cend(); ++job)
            QCOMPARE(FakeGoogle::polls(m_server, job.key()), job.value());
        QCOMPARE(FakeGoogle::polls(m_server, QStringLiteral("fake-4")), 2);
    }

    // The legacy road: a poll without Api-Revision, the sample's address, and its download
    // through the redirect to the storage host, where the key does not go.
    void legacyJobDownload()
    {
        const VeoClient veo = client();
        const Operation job = awaitTask(veo.status(QStringLiteral("models/veo-3.0/operations/op1")));
        QVERIFY(job.isDone());
        const QString uri = VeoClient::videoURI(job);
        QCOMPARE(uri, m_server.url(QStringLiteral("/v1beta/files/fake-video:download")).toString());
        QCOMPARE(downloaded(veo, uri), FakeGoogle::video());
        const QList<RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 3);
        QVERIFY(!requests[0].hasHeader("Api-Revision"));
        QCOMPARE(requests[2].host, QStringLiteral("127.0.0.2"));
        QCOMPARE(requests[2].localAddress.toString(), QStringLiteral("127.0.0.2"));
        QVERIFY(!requests[2].hasHeader("x-goog-api-key"));
    }

    void videoURICases_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        const QJsonObject sample{{"video", QJsonObject{{"uri", "https://x/1"}}}};
        QTest::newRow("first sample") << json(
            {{"done", true},
             {"response",
              QJsonObject{
                  {"generateVideoResponse",
                   QJsonObject{{"generatedSamples",
                                QJsonArray{sample, QJsonObject{{"video", QJsonObject{{"uri", "https://x/2"}}}}}}}}}}})
                                      << "https://x/1";
        QTest::newRow("error before done") << json({{"done", false}, {"error", QJsonObject{{"message", "Blocked."}}}})
                                           << maker(QStringLiteral("Blocked."));
        QTest::newRow("still running") << json({{"done", false}})
                                       << maker(QStringLiteral("The video is still generating."));
        QTest::newRow("done absent") << json({{"name", "n"}})
                                     << maker(QStringLiteral("The video is still generating."));
        QTest::newRow("no response") << json({{"done", true}}) << maker(noVideoLegacy);
        QTest::newRow("no video response")
            << json({{"done", true}, {"response", QJsonObject{}}}) << maker(noVideoLegacy);
        QTest::newRow("filter reasons") << json(
            {{"done", true},
             {"response",
              QJsonObject{{"generateVideoResponse",
                           QJsonObject{{"generatedSamples", QJsonArray{}},
                                       {"raiMediaFilteredReasons", QJsonArray{"Reason one.", "Reason two."}}}}}}})
                                        << maker(QStringLiteral("Reason one. Reason two."));
        QTest::newRow("empty reasons") << json(
            {{"done", true},
             {"response",
              QJsonObject{{"generateVideoResponse", QJsonObject{{"raiMediaFilteredReasons", QJsonArray{""}}}}}}})
                                       << maker(noVideoLegacy);
        QTest::newRow("sample without video") << json(
            {{"done", true},
             {"response",
              QJsonObject{{"generateVideoResponse", QJsonObject{{"generatedSamples", QJsonArray{QJsonObject{}}}}}}}})
                                              << "platform: The server's answer could not be read: “video” is missing.";
    }

    void videoURICases()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        QString uri;
        const QString failure = failureOf([&] { uri = VeoClient::videoURI(VeoClient::legacyOperation(body)); });
        QCOMPARE(failure == notRunning ? uri : failure, result);
    }

    void refusedDownloadAddresses_data()
    {
        QTest::addColumn<QString>("address");
        const QString port = QString::number(m_server.port());
        QTest::newRow("plain http") << "http://127.0.0.1:" + port + "/v";
        QTest::newRow("storage host") << "https://127.0.0.2:" + port + "/v";
        QTest::newRow("other name") << "https://localhost:" + port + "/v";
        QTest::newRow("port 443") << "https://127.0.0.1:443/v";
        QTest::newRow("no port") << "https://127.0.0.1/v";
        QTest::newRow("user") << "https://user@127.0.0.1:" + port + "/v";
        QTest::newRow("password") << "https://user:pw@127.0.0.1:" + port + "/v";
        QTest::newRow("empty credentials") << "https://:@127.0.0.1:" + port + "/v";
        QTest::newRow("not a URL") << "https://127.0.0.1:" + port + "/ v%zz";
        QTest::newRow("relative") << "/v1beta/files/x";
    }

    void refusedDownloadAddresses()
    {
        QFETCH(QString, address);
        QCOMPARE(failureOf(client().download(address, QDir::temp().filePath(QStringLiteral("never.mp4")))),
                 maker(badAddress));
        QVERIFY(m_server.requests().isEmpty());
    }

    void downloadRedirects_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("result");
        const QString port = QString::number(m_server.port());
        QTest::newRow("storage host") << "https://127.0.0.2:" + port + "/stored"
                                      << "ok";
        QTest::newRow("back to the API host") << "https://127.0.0.1:" + port + "/stored"
                                              << "ok";
        // The refused redirect is the answer, and its request id the fake's first.
        const QString refused = maker(QStringLiteral("Google HTTP 302: ") + requestFailed
                                      + QStringLiteral(" (request req_fake_1)"));
        QTest::newRow("foreign host") << "https://localhost:" + port + "/stored" << refused;
        QTest::newRow("plain http") << "http://127.0.0.2:" + port + "/stored" << refused;
    }

    void downloadRedirects()
    {
        QFETCH(QString, target);
        QFETCH(QString, result);
        const QString path = QStringLiteral("/v1beta/files/moved:download");
        m_server.route("GET", path, FakeResponse::redirect(QUrl(target)));
        m_server.route("GET", QStringLiteral("/stored"), FakeResponse::text("video bytes", 200, "video/mp4"));
        QByteArray body;
        const QString failure = failureOf([&] { body = downloaded(client(), m_server.url(path).toString()); });
        QCOMPARE(failure == notRunning ? QString::fromLatin1(body == "video bytes" ? "ok" : body) : failure, result);
        const QList<RecordedRequest> stored = m_server.requests(QStringLiteral("/stored"));
        QCOMPARE(stored.size(), result == QLatin1String("ok") ? 1 : 0);
        // Which hops carry the key is checked for every request in cleanup().
        if (!stored.isEmpty())
            QCOMPARE(stored[0].host, QUrl(target).host());
    }

    // The user-content domain cannot be reached on loopback by name, so its rule is shown on the guard itself.
    void redirectGuardRules_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("decision");
        QTest::newRow("API host keeps the key") << "https://generativelanguage.googleapis.com/v1beta/x"
                                                << "keep";
        QTest::newRow("API host, other port") << "https://generativelanguage.googleapis.com:8443/x"
                                              << "refuse";
        QTest::newRow("user content") << "https://video-download.googleusercontent.com/x"
                                      << "strip";
        QTest::newRow("user content nested") << "https://a.b.googleusercontent.com/x"
                                             << "strip";
        QTest::newRow("bare user-content domain") << "https://googleusercontent.com/x"
                                                  << "refuse";
        QTest::newRow("look-alike") << "https://evilgoogleusercontent.com/x"
                                    << "refuse";
        QTest::newRow("storage") << "https://storage.googleapis.com/b/x"
                                 << "strip";
        QTest::newRow("storage subdomain") << "https://x.storage.googleapis.com/b"
                                           << "refuse";
        QTest::newRow("plain http API") << "http://generativelanguage.googleapis.com/x"
                                        << "refuse";
        QTest::newRow("plain http storage") << "http://storage.googleapis.com/x"
                                            << "refuse";
        QTest::newRow("other host") << "https://example.com/x"
                                    << "refuse";
        QTest::newRow("no host") << "https:/x"
                                 << "refuse";
    }

    void redirectGuardRules()
    {
        QFETCH(QString, target);
        QFETCH(QString, decision);
        const GoogleRedirectGuard guard(Endpoints::publicDefaults());
        HttpRequest proposed;
        proposed.url = QUrl(target);
        proposed.setHeader("x-goog-api-key", key.toUtf8());
        proposed.setHeader("Accept", "*/*");
        const std::optional<HttpRequest> next = guard(HttpResponse{302, {}, {}, {}}, proposed);
        const QString actual = !next                   ? QStringLiteral("refuse")
            : next->header("x-goog-api-key").isEmpty() ? QStringLiteral("strip")
                                                       : QStringLiteral("keep");
        QCOMPARE(actual, decision);
        if (next) {
            QCOMPARE(next->url, proposed.url);
            QCOMPARE(next->header("Accept"), QByteArray("*/*"));
        }
    }

    void requestBuilding()
    {
        const VeoClient veo = client();
        const HttpRequest get = veo.request(veo.apiURL(QStringLiteral("models")));
        QCOMPARE(get.method, QByteArray("GET"));
        QCOMPARE(get.timeout, std::chrono::milliseconds(900s));
        QCOMPARE(get.headers, (HttpHeaders{{"x-goog-api-key", key.toUtf8()}}));
        const HttpRequest post = veo.request(veo.apiURL(QStringLiteral("interactions")), QByteArray("{}"));
        QCOMPARE(post.method, QByteArray("POST"));
        QCOMPARE(post.url.path(), QStringLiteral("/v1beta/interactions"));
        QCOMPARE(post.header("Api-Revision"), QByteArray("2026-05-20"));
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(post.body, QByteArray("{}"));
    }

    void unsendableKeyMakesNoRequest()
    {
        const VeoClient veo(QStringLiteral("AIza\r\nX-Injected: 1"), HttpSession(m_server.certificates()), endpoints());
        QVERIFY(failureOf(veo.availableModel())
                    .startsWith(maker(QStringLiteral("The Google API key contains a line break"))));
        QVERIFY(m_server.requests().isEmpty());
    }

    void transferTimeOut()
    {
        m_server.route("GET", QStringLiteral("^/v1beta/interactions/"), FakeResponse::hang());
        VeoClient impatient = client();
        impatient.setTimeout(300ms);
        QCOMPARE(failureOf(impatient.status(QStringLiteral("interactions/slow"))),
                 QStringLiteral("platform: The request timed out."));
    }

    void cancellationAbortsThePoll()
    {
        m_server.route("GET", QStringLiteral("^/v1beta/interactions/"), FakeResponse::hang());
        CancellationToken token;
        QTimer::singleShot(200ms, [token] { token.cancel(); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureOf(client().status(QStringLiteral("interactions/slow"), token)), QStringLiteral("cancelled"));
        QVERIFY(clock.elapsed() < 10000);
    }
};

QTEST_MAIN(VeoClientTest)
#include "tst_veoclient.moc"
