#include "AwaitTask.h"
#include "Endpoints.h"
#include "Error.h"
#include "FakeOpenAI.h"
#include "FakeProviderServer.h"
#include "LogCapture.h"
#include "OpenAIClient.h"

#include <QBuffer>
#include <QColorSpace>
#include <QColorTransform>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThreadPool>

using namespace std::chrono_literals;

namespace {

const QString key = QStringLiteral("sk-test-0123456789");

// "maker: " for the program's own sentences, "platform: " for passed-on failures.
QString failure(QCoro::Task<QByteArray> task)
{
    try {
        (void)awaitTask(std::move(task));
    } catch (const MakerError &error) {
        return QStringLiteral("maker: ") + error.description();
    } catch (const Error &error) {
        return QStringLiteral("platform: ") + error.description();
    }
    return QStringLiteral("no failure");
}

QString failure(const std::function<void()> &call)
{
    try {
        call();
    } catch (const MakerError &error) {
        return QStringLiteral("maker: ") + error.description();
    } catch (const Error &error) {
        return QStringLiteral("platform: ") + error.description();
    }
    return QStringLiteral("no failure");
}

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

QImage decodePng(const QByteArray &png)
{
    QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB888);
    image.setColorSpace(QColorSpace()); // compare pixels only
    return image;
}

// Red grows with the row, green with the column: every pixel tells where it came from.
QImage positionCoded(QSize size)
{
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            row[3 * x] = static_cast<uchar>(y * 255 / (size.height() - 1));
            row[3 * x + 1] = static_cast<uchar>(x * 255 / (size.width() - 1));
            row[3 * x + 2] = 128;
        }
    }
    return image;
}

QByteArray imageAnswer(const QJsonArray &data)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact);
}

} // namespace

class OpenAIClientTest : public QObject
{
    Q_OBJECT

private:
    FakeProviderServer m_server;
    QThreadPool m_workers;

    [[nodiscard]] OpenAIClient client(const QString &host = QStringLiteral("127.0.0.1"))
    {
        return OpenAIClient(key, HttpSession(m_server.certificates()), m_server.url({}, host), &m_workers);
    }

    [[nodiscard]] QByteArray image(std::optional<QByteArray> reference = std::nullopt)
    {
        return awaitTask(client().image(QStringLiteral("A “quiet” lake · dawn"), QStringLiteral("high"), reference));
    }

private Q_SLOTS:
    void initTestCase() { m_server.start(); }

    void init()
    {
        m_server.clearRequests();
        FakeOpenAI::install(m_server, {QStringLiteral("gpt-image-1"), QStringLiteral("gpt-image-2")});
    }

    // The server on its own, found through the environment as the program finds it.
    void standaloneFakeProviders()
    {
        QProcess fake;
        fake.start(QStringLiteral(FAKE_PROVIDERS), {QStringLiteral("--port"), QStringLiteral("0")});
        QProcessEnvironment environment;
        while (!environment.contains(QStringLiteral("VELUMEN_CA_FILE")) && fake.waitForReadyRead(20000)) {
            while (fake.canReadLine()) {
                const QString line = QString::fromUtf8(fake.readLine()).trimmed();
                const QRegularExpressionMatch match =
                    QRegularExpression(QStringLiteral("^export (VELUMEN_\\w+)=(.*)$")).match(line);
                if (match.hasMatch())
                    environment.insert(match.captured(1), match.captured(2));
            }
        }
        QVERIFY(environment.contains(QStringLiteral("VELUMEN_OPENAI_URL")));
        QVERIFY(environment.contains(QStringLiteral("VELUMEN_CA_FILE")));
        const Endpoints endpoints = Endpoints::fromEnvironment(environment);
        QCOMPARE(endpoints.openAI.host(), QStringLiteral("127.0.0.1"));

        const QByteArray png = awaitTask(
            OpenAIClient(key, endpoints, &m_workers).image(QStringLiteral("p"), QStringLiteral("low"), std::nullopt));
        QCOMPARE(QImage::fromData(png, "PNG").size(), QSize(1536, 864));
        fake.terminate();
        QVERIFY(fake.waitForFinished(10000));
        QCOMPARE(fake.exitCode(), 0);
    }

    void modelChoice_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("size");
        QTest::newRow("2 beats 1") << QStringList{"gpt-image-1", "gpt-image-2"} << "gpt-image-2"
                                   << "1536x864";
        QTest::newRow("sunburst first") << QStringList{"gpt-image-2", "gpt-image-2.5-sunburst"}
                                        << "gpt-image-2.5-sunburst"
                                        << "1536x864";
        QTest::newRow("1.5 beats 1") << QStringList{"gpt-image-1", "gpt-image-1.5"} << "gpt-image-1.5"
                                     << "1536x1024";
        QTest::newRow("mini only") << QStringList{"gpt-image-1-mini", "dall-e-3"} << "gpt-image-1-mini"
                                   << "1536x1024";
        QTest::newRow("longer ids do not count") << QStringList{"gpt-image-2-preview", "gpt-image-1-mini-2025"} << ""
                                                 << "";
        QTest::newRow("case matters") << QStringList{"GPT-IMAGE-1"} << ""
                                      << "";
        QTest::newRow("nothing listed") << QStringList{} << ""
                                        << "";
    }

    void modelChoice()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, model);
        QFETCH(QString, size);
        const QSet<QString> ids(listed.cbegin(), listed.cend());
        if (model.isEmpty()) {
            QCOMPARE(failure([&] { (void)OpenAIClient::imageModel(ids); }),
                     QStringLiteral("maker: Your API account does not list a supported GPT Image model. Check your "
                                    "project's model permissions and account verification in the OpenAI platform."));
            return;
        }
        QCOMPARE(OpenAIClient::imageModel(ids), model);
        QCOMPARE(OpenAIClient::imageSize(model), size);
    }

    void generationsRequestAsSent()
    {
        const QImage png = decodePng(image());
        QCOMPARE(png.size(), QSize(1536, 864));

        const auto &requests = m_server.requests();
        QCOMPARE(requests.size(), 2);
        const RecordedRequest &models = requests[0];
        QCOMPARE(models.method, QByteArray("GET"));
        QCOMPARE(models.target, QByteArray("/v1/models"));
        QCOMPARE(models.header("Authorization"), "Bearer " + key.toUtf8());
        QVERIFY(models.body.isEmpty());

        const RecordedRequest &generation = requests[1];
        QCOMPARE(generation.method, QByteArray("POST"));
        QCOMPARE(generation.target, QByteArray("/v1/images/generations"));
        QCOMPARE(generation.header("Authorization"), "Bearer " + key.toUtf8());
        QCOMPARE(generation.header("Content-Type"), QByteArray("application/json"));
        const QJsonObject body = generation.json().object();
        QCOMPARE(body.size(), 6);
        QCOMPARE(body.value(QStringLiteral("model")).toString(), QStringLiteral("gpt-image-2"));
        QCOMPARE(body.value(QStringLiteral("prompt")).toString(), QStringLiteral("A “quiet” lake · dawn"));
        QCOMPARE(body.value(QStringLiteral("size")).toString(), QStringLiteral("1536x864"));
        QCOMPARE(body.value(QStringLiteral("quality")).toString(), QStringLiteral("high"));
        QCOMPARE(body.value(QStringLiteral("output_format")).toString(), QStringLiteral("png"));
        QVERIFY(body.value(QStringLiteral("n")).isDouble());
        QCOMPARE(body.value(QStringLiteral("n")).toInt(), 1);
    }

    void editsRequestByteForByte()
    {
        FakeOpenAI::install(m_server, {QStringLiteral("gpt-image-1-mini")});
        const QByteArray reference("\x89PNG\r\n--\0logo\r\n", 16);
        (void)image(reference);
        (void)image(reference);
        const QList<RecordedRequest> edits = m_server.requests(QStringLiteral("/v1/images/edits"));
        QCOMPARE(edits.size(), 2);

        const QRegularExpression contentType(
            QStringLiteral("^multipart/form-data; boundary=(Velumen-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                           "[0-9A-F]{12})$"));
        const auto first = contentType.match(QString::fromLatin1(edits[0].header("Content-Type")));
        const auto second = contentType.match(QString::fromLatin1(edits[1].header("Content-Type")));
        QVERIFY(first.hasMatch() && second.hasMatch());
        QVERIFY(first.captured(1) != second.captured(1));
        QCOMPARE(edits[0].header("Authorization"), "Bearer " + key.toUtf8());

        const QByteArray b = first.captured(1).toLatin1();
        const QByteArray expected = "--" + b
            + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\ngpt-image-1-mini\r\n" + "--" + b
            + "\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\n"
            + QStringLiteral("A “quiet” lake · dawn").toUtf8() + "\r\n" + "--" + b
            + "\r\nContent-Disposition: form-data; name=\"size\"\r\n\r\n1536x1024\r\n" + "--" + b
            + "\r\nContent-Disposition: form-data; name=\"quality\"\r\n\r\nhigh\r\n" + "--" + b
            + "\r\nContent-Disposition: form-data; name=\"output_format\"\r\n\r\npng\r\n" + "--" + b
            + "\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n1\r\n" + "--" + b
            + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"logo.png\"\r\n"
            + "Content-Type: image/png\r\n\r\n" + reference + "\r\n--" + b + "--\r\n";
        QCOMPARE(edits[0].body, expected);
    }

    void failingAnswers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        const QByteArray envelope = R"({"error":{"message":"Incorrect API key provided: sk-te***89.","code":"x"}})";
        const QString models = QStringLiteral("/v1/models");
        QTest::newRow("401 not JSON") << models << 401 << QByteArray("<html>nope</html>")
                                      << "maker: OpenAI HTTP 401: OpenAI rejected the API key. Replace it in OpenAI "
                                         "settings.";
        QTest::newRow("401 envelope") << models << 401 << envelope << "maker: Incorrect API key provided: sk-te***89.";
        QTest::newRow("404") << models << 404 << QByteArray()
                             << "maker: OpenAI HTTP 404: The requested OpenAI model or endpoint is unavailable. Check "
                                "model access; retrying later may not help.";
        QTest::newRow("429") << models << 429 << QByteArray("{}")
                             << "maker: OpenAI HTTP 429: OpenAI rate limit or API balance exceeded. Check your API "
                                "billing and limits.";
        QTest::newRow("500 unreadable") << models << 500 << QByteArray("oops")
                                        << "maker: OpenAI HTTP 500: The OpenAI request failed.";
        QTest::newRow("envelope without message") << models << 400 << QByteArray(R"({"error":{"code":1}})")
                                                  << "maker: OpenAI HTTP 400: The OpenAI request failed.";
        QTest::newRow("blank message") << models << 503 << QByteArray(R"({"error":{"message":" "}})")
                                       << "maker: OpenAI HTTP 503: The OpenAI request failed.";
        QTest::newRow("models without data") << models << 200 << QByteArray(R"({"object":"list"})")
                                             << "platform: The server's answer could not be read: “data” is missing.";
        QTest::newRow("model without id") << models << 200 << QByteArray(R"({"data":[{"name":"x"}]})")
                                          << "platform: The server's answer could not be read: “id” is missing.";
        QTest::newRow("image request 429")
            << "/v1/images/generations" << 429 << envelope << "maker: Incorrect API key provided: sk-te***89.";
    }

    // A refusal's sentence ends with the id the fake gave that answer, as OpenAI names each one.
    void failingAnswers()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_server.route(path == u"/v1/models" ? "GET" : "POST", path, FakeResponse::text(body, status));
        const QString result = failure(client().image(QStringLiteral("p"), QStringLiteral("low"), std::nullopt));
        if (expected.startsWith(QLatin1String("maker: ")))
            expected += QStringLiteral(" (request req_fake_%1)").arg(m_server.requests().size());
        QCOMPARE(result, expected);
        if (path == u"/v1/models") // a failed model list sends no image request
            QCOMPARE(m_server.requests().size(), 1);
        QVERIFY(!result.contains(key));
    }

    void requestIdInTheSentence_data()
    {
        QTest::addColumn<HttpHeaders>("headers");
        QTest::addColumn<QString>("expected");
        const QString sentence = QStringLiteral("OpenAI HTTP 500: The OpenAI request failed.");
        QTest::newRow("x-request-id") << HttpHeaders{{"X-Request-Id", "req_abc123"}}
                                      << sentence + QStringLiteral(" (request req_abc123)");
        QTest::newRow("none") << HttpHeaders{} << sentence;
        QTest::newRow("empty") << HttpHeaders{{"x-request-id", ""}} << sentence;
        QTest::newRow("with a space") << HttpHeaders{{"x-request-id", "req 1"}} << sentence;
        QTest::newRow("with a bracket") << HttpHeaders{{"x-request-id", "req)1"}} << sentence;
        QTest::newRow("too long") << HttpHeaders{{"x-request-id", QByteArray(129, 'a')}} << sentence;
    }

    void requestIdInTheSentence()
    {
        QFETCH(HttpHeaders, headers);
        QFETCH(QString, expected);
        QCOMPARE(failure([&] {
                     OpenAIClient::validate(HttpResponse{500, {}, headers, "oops"});
                 }),
                 QStringLiteral("maker: ") + expected);
    }

    // A project key restricted to image generation may not list models: the preferred models
    // are asked in turn while OpenAI answers 404 model_not_found (not billed), each at most
    // once; any other answer ends the walk. A key that lists its models never walks.
    // The 4K still: its size in the request, field for field, and a picture of that size back.
    void fourKRequestsAsSent()
    {
        OpenAIClient fourK = client();
        fourK.setStillSize(QStringLiteral("4k"));
        const OpenAIClient::Still still = awaitTask(
            fourK.still(QStringLiteral("A “quiet” lake · dawn"), QStringLiteral("high"), std::nullopt));
        QCOMPARE(still.model, QStringLiteral("gpt-image-2"));
        QCOMPARE(decodePng(still.png).size(), QSize(3840, 2160));
        const QList<RecordedRequest> generations = m_server.requests(QStringLiteral("/v1/images/generations"));
        QCOMPARE(generations.size(), 1);
        QCOMPARE(generations[0].json(), QJsonDocument::fromJson(R"({"model": "gpt-image-2",
            "prompt": "A “quiet” lake · dawn", "size": "3840x2160", "quality": "high", "output_format": "png",
            "n": 1})"));

        const QByteArray reference = FakeOpenAI::picture(QSize(64, 64));
        (void)awaitTask(fourK.still(QStringLiteral("p"), QStringLiteral("low"), reference));
        const QList<RecordedRequest> edits = m_server.requests(QStringLiteral("/v1/images/edits"));
        QCOMPARE(edits.size(), 1);
        const QByteArray b = edits[0].header("Content-Type").mid(QByteArray("multipart/form-data; boundary=").size());
        const auto part = [&b](const char *name, const char *value) {
            return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        };
        const QByteArray expected = part("model", "gpt-image-2") + part("prompt", "p") + part("size", "3840x2160")
            + part("quality", "low") + part("output_format", "png") + part("n", "1") + "--" + b
            + "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"logo.png\"\r\n"
            + "Content-Type: image/png\r\n\r\n" + reference + "\r\n--" + b + "--\r\n";
        QCOMPARE(edits[0].body, expected);
    }

    // Only the gpt-image-2 family takes custom sizes: an account without one is told before any
    // image request, and a key that may not list models asks only that family.
    void fourKNeedsACustomSizeModel()
    {
        FakeOpenAI::install(m_server, {QStringLiteral("gpt-image-1.5"), QStringLiteral("gpt-image-1")});
        OpenAIClient fourK = client();
        fourK.setStillSize(QStringLiteral("4k"));
        QCOMPARE(
            failure([&] { (void)awaitTask(fourK.still(QStringLiteral("p"), QStringLiteral("low"), std::nullopt)); }),
            QStringLiteral("maker: 4K stills need a gpt-image-2 model, which your API account does not list. "
                           "Choose the Standard still size. No image request was sent."));
        QCOMPARE(m_server.requests(QStringLiteral("/v1/images/generations")).size(), 0);

        FakeOpenAI::install(m_server, {QStringLiteral("gpt-image-1")});
        FakeOpenAI::restrictKeys(m_server);
        m_server.clearRequests();
        QVERIFY(failure([&] {
                    (void)awaitTask(fourK.still(QStringLiteral("p"), QStringLiteral("low"), std::nullopt));
                }).startsWith(QStringLiteral("maker: The model `gpt-image-2` does not exist")));
        QStringList asked;
        for (const RecordedRequest &request : m_server.requests(QStringLiteral("/v1/images/generations")))
            asked.append(request.json().object().value(QStringLiteral("model")).toString());
        QCOMPARE(asked, QStringList({QStringLiteral("gpt-image-2.5-sunburst"), QStringLiteral("gpt-image-2")}));

        OpenAIClient unknown = client();
        unknown.setStillSize(QStringLiteral("8k"));
        m_server.clearRequests();
        QCOMPARE(
            failure([&] { (void)awaitTask(unknown.still(QStringLiteral("p"), QStringLiteral("low"), std::nullopt)); }),
            QStringLiteral("maker: Choose the Standard or the 4K still size."));
        QVERIFY(m_server.requests().isEmpty());
    }

    // The fake refuses what the schema's `size` description refuses, in OpenAI's error envelope.
    void fakeRefusesSizes_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("4K") << "gpt-image-2"
                            << "3840x2160" << true;
        QTest::newRow("portrait 4K") << "gpt-image-2"
                                     << "2160x3840" << true;
        QTest::newRow("widescreen") << "gpt-image-2-2026-04-21"
                                    << "1536x864" << true;
        QTest::newRow("standard") << "gpt-image-1"
                                  << "1536x1024" << true;
        QTest::newRow("auto") << "gpt-image-1.5"
                              << "auto" << true;
        QTest::newRow("3:1") << "gpt-image-2"
                             << "2304x768" << true;
        QTest::newRow("not divisible by 16") << "gpt-image-2"
                                             << "1920x1080" << false;
        QTest::newRow("wider than 3:1") << "gpt-image-2"
                                        << "2320x768" << false;
        QTest::newRow("over 3840") << "gpt-image-2"
                                   << "3856x2160" << false;
        QTest::newRow("over 3840 x 2160 in pixels") << "gpt-image-2"
                                                    << "3840x2176" << false;
        QTest::newRow("custom size of another model") << "gpt-image-1"
                                                      << "1536x864" << false;
        QTest::newRow("not a size") << "gpt-image-2"
                                    << "wide" << false;
    }

    void fakeRefusesSizes()
    {
        QFETCH(QString, model);
        QFETCH(QString, size);
        QFETCH(bool, allowed);
        QCOMPARE(!FakeOpenAI::sizeRefusal(model, size).has_value(), allowed);
        FakeOpenAI::install(m_server, {model});
        HttpRequest request;
        request.method = "POST";
        request.url = m_server.url(QStringLiteral("/v1/images/generations"));
        request.setHeader("Authorization", "Bearer " + key.toUtf8());
        request.setHeader("Content-Type", "application/json");
        request.body = OpenAIClient::generationsBody(model, QStringLiteral("p"), size, QStringLiteral("low"));
        const HttpResponse answer = awaitTask(
            HttpSession(m_server.certificates()).send(request, RedirectPolicies::refuseAll()));
        QCOMPARE(answer.status, allowed ? 200 : 400);
        if (!allowed) {
            const QJsonObject error = QJsonDocument::fromJson(answer.body)["error"].toObject();
            QCOMPARE(error.value(QStringLiteral("type")).toString(), QStringLiteral("invalid_request_error"));
            QCOMPARE(error.value(QStringLiteral("param")).toString(), QStringLiteral("size"));
            QVERIFY(error.value(QStringLiteral("message"))
                        .toString()
                        .startsWith(QStringLiteral("Invalid value for 'size': '%1'.").arg(size)));
            QVERIFY(error.contains(QStringLiteral("code")));
        }
    }

    void restrictedKeyWalksTheModels_data()
    {
        QTest::addColumn<bool>("restricted");
        QTest::addColumn<QStringList>("usable");
        QTest::addColumn<bool>("withReference");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("result");
        const QString refusedScope = QStringLiteral("You have insufficient permissions for this operation. Missing "
                                                    "scopes: api.images.write.");
        const QStringList all{"gpt-image-2.5-sunburst", "gpt-image-2", "gpt-image-1.5", "gpt-image-1",
                              "gpt-image-1-mini"};
        QTest::newRow("first usable") << true << QStringList{"gpt-image-2.5-sunburst"} << false << 0
                                      << QStringList{"gpt-image-2.5-sunburst"} << "gpt-image-2.5-sunburst";
        QTest::newRow("second usable") << true << QStringList{"gpt-image-1", "gpt-image-2"} << false << 0
                                       << QStringList{"gpt-image-2.5-sunburst", "gpt-image-2"} << "gpt-image-2";
        QTest::newRow("second usable, with a logo")
            << true << QStringList{"gpt-image-2"} << true << 0 << QStringList{"gpt-image-2.5-sunburst", "gpt-image-2"}
            << "gpt-image-2";
        QTest::newRow("last usable") << true << QStringList{"gpt-image-1-mini"} << false << 0 << all
                                     << "gpt-image-1-mini";
        QTest::newRow("none usable")
            << true << QStringList{"dall-e-3"} << false << 0 << all
            << "maker: The model `gpt-image-1-mini` does not exist or you do not have access to it.";
        QTest::newRow("images refused") << true << QStringList{"gpt-image-1"} << false << 403
                                        << QStringList{"gpt-image-2.5-sunburst"} << "maker: " + refusedScope;
        QTest::newRow("another 404") << true << QStringList{"gpt-image-1"} << false << 404
                                     << QStringList{"gpt-image-2.5-sunburst"}
                                     << "maker: OpenAI HTTP 404: The requested OpenAI model or endpoint is "
                                        "unavailable. Check model access; retrying later may not help.";
        QTest::newRow("server error") << true << QStringList{"gpt-image-1"} << false << 500
                                      << QStringList{"gpt-image-2.5-sunburst"}
                                      << "maker: OpenAI HTTP 500: The OpenAI request failed.";
        QTest::newRow("listed model not found")
            << false << QStringList{"gpt-image-1"} << false << 1 << QStringList{"gpt-image-1"}
            << "maker: The model `gpt-image-1` is gone.";
    }

    void restrictedKeyWalksTheModels()
    {
        QFETCH(bool, restricted);
        QFETCH(QStringList, usable);
        QFETCH(bool, withReference);
        QFETCH(int, refusal);
        QFETCH(QStringList, asked);
        QFETCH(QString, result);
        FakeOpenAI::install(m_server, usable);
        if (restricted)
            FakeOpenAI::restrictKeys(m_server);
        const QString path = withReference ? QStringLiteral("/v1/images/edits")
                                           : QStringLiteral("/v1/images/generations");
        if (refusal == 403)
            m_server.route("POST", path,
                           FakeResponse::error(403,
                                               QStringLiteral("You have insufficient permissions for this "
                                                              "operation. Missing scopes: api.images.write.")));
        else if (refusal == 404 || refusal == 500)
            m_server.route("POST", path, FakeResponse::text("{}", refusal, "application/json"));
        else if (refusal == 1) // the documented refusal, for a model the list named
            m_server.route("POST", path,
                           FakeResponse::json(QJsonDocument::fromJson(R"({"error":{"message":"The model `gpt-image-1` )"
                                                                      R"(is gone.","code":"model_not_found"}})"),
                                              404));

        const LogCapture capture;
        OpenAIClient::Still still;
        const QString failed = failure([&] {
            still = awaitTask(
                client().still(QStringLiteral("A “quiet” lake · dawn"), QStringLiteral("low"),
                               withReference ? std::optional(FakeOpenAI::picture(QSize(64, 64))) : std::nullopt));
        });
        if (result.startsWith(QLatin1String("maker: "))) {
            QCOMPARE(failed, result + QStringLiteral(" (request req_fake_%1)").arg(m_server.requests().size()));
        } else {
            QCOMPARE(failed, QStringLiteral("no failure"));
            QCOMPARE(still.model, result);
            QCOMPARE(QImage::fromData(still.png, "PNG").size(), QSize(1536, 864));
        }

        QStringList sent;
        for (const RecordedRequest &request : m_server.requests()) {
            if (request.method == "POST") {
                QCOMPARE(request.path, path);
                const QString model = withReference
                    ? QRegularExpression(QStringLiteral("name=\"model\"\r\n\r\n([^\r]*)"))
                          .match(QString::fromLatin1(request.body))
                          .captured(1)
                    : request.json().object().value(QStringLiteral("model")).toString();
                sent.append(model);
                // The size follows the model asked for.
                QVERIFY(request.body.contains(OpenAIClient::imageSize(model).toLatin1()));
            }
        }
        QCOMPARE(sent, asked);
        for (const QString &model : asked)
            QCOMPARE(FakeOpenAI::imageRequests(m_server, model), 1);
        const QStringList lines = LogCapture::lines();
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines)
            QVERIFY2(!line.contains(key) && !line.contains(QLatin1String("lake")), qPrintable(line));
    }

    // Usage is bookkeeping: read as given, and never a reason to lose a paid picture.
    void usageOfTheAnswer_data()
    {
        QTest::addColumn<QJsonValue>("usage");
        QTest::addColumn<QString>("expected");
        QTest::newRow("as documented") << QJsonValue(
            QJsonObject{{"input_tokens", 50},
                        {"output_tokens", 50},
                        {"total_tokens", 100},
                        {"input_tokens_details", QJsonObject{{"text_tokens", 10}, {"image_tokens", 40}}}})
                                       << "in 50 out 50 total 100 text 10 image 40 out text - out image -";
        QTest::newRow("with output details") << QJsonValue(
            QJsonObject{{"input_tokens", 7},
                        {"output_tokens", 4160},
                        {"total_tokens", 4167},
                        {"input_tokens_details", QJsonObject{{"text_tokens", 7}, {"image_tokens", 0}}},
                        {"output_tokens_details", QJsonObject{{"text_tokens", 0}, {"image_tokens", 4160}}}})
                                             << "in 7 out 4160 total 4167 text 7 image 0 out text 0 out image 4160";
        QTest::newRow("odd counts") << QJsonValue(QJsonObject{{"input_tokens", "12"},
                                                              {"output_tokens", 1.5},
                                                              {"total_tokens", -3},
                                                              {"input_tokens_details", QJsonArray{1}},
                                                              {"output_tokens_details", "none"}})
                                    << "in - out - total - text - image - out text - out image -";
        QTest::newRow("not an object") << QJsonValue(QStringLiteral("lots")) << "none";
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "none";
    }

    void usageOfTheAnswer()
    {
        QFETCH(QJsonValue, usage);
        QFETCH(QString, expected);
        QJsonObject body =
            QJsonDocument::fromJson(FakeOpenAI::imageBody(FakeOpenAI::picture(QSize(1536, 864)))).object();
        if (!usage.isUndefined())
            body.insert(QStringLiteral("usage"), usage);
        m_server.route("POST", QStringLiteral("/v1/images/generations"), FakeResponse::json(QJsonDocument(body)));
        const OpenAIClient::Still still = awaitTask(
            client().still(QStringLiteral("p"), QStringLiteral("low"), std::nullopt));
        QCOMPARE(QImage::fromData(still.png, "PNG").size(), QSize(1536, 864));
        const auto shown = [](const std::optional<qint64> &count) {
            return count ? QString::number(*count) : QStringLiteral("-");
        };
        const QString read = still.usage
            ? QStringLiteral("in %1 out %2 total %3 text %4 image %5 out text %6 out "
                             "image %7")
                  .arg(shown(still.usage->inputTokens), shown(still.usage->outputTokens),
                       shown(still.usage->totalTokens), shown(still.usage->inputTextTokens),
                       shown(still.usage->inputImageTokens), shown(still.usage->outputTextTokens),
                       shown(still.usage->outputImageTokens))
            : QStringLiteral("none");
        QCOMPARE(read, expected);
    }

    // The fake's own answer carries usage in the documented shape, counted from the request.
    void fakeAnswersUsage()
    {
        const OpenAIClient::Still plain = awaitTask(
            client().still(QStringLiteral("twelve bytes"), QStringLiteral("high"), std::nullopt));
        QCOMPARE(plain.model, QStringLiteral("gpt-image-2"));
        QVERIFY(plain.usage);
        QCOMPARE(plain.usage->inputTextTokens, 3);
        QCOMPARE(plain.usage->inputImageTokens, 0);
        QCOMPARE(plain.usage->outputTokens, 6208);
        QCOMPARE(plain.usage->totalTokens, 6211);
        const OpenAIClient::Still edited = awaitTask(
            client().still(QStringLiteral("twelve bytes"), QStringLiteral("low"), FakeOpenAI::picture(QSize(64, 64))));
        QVERIFY(edited.usage);
        QCOMPARE(edited.usage->inputImageTokens, 323);
        QCOMPARE(edited.usage->inputTokens, 326);
        QCOMPARE(edited.usage->outputTokens, 400);
    }

    void validateNeedsAnHttpStatus()
    {
        QCOMPARE(failure([] { OpenAIClient::validate(HttpResponse{}); }),
                 QStringLiteral("maker: Invalid server response."));
        OpenAIClient::validate(HttpResponse{204, {}, {}, {}});
    }

    void redirects_data()
    {
        QTest::addColumn<QString>("targetHost");
        QTest::addColumn<bool>("followed");
        QTest::newRow("same host followed") << "127.0.0.1" << true;
        QTest::newRow("other address refused") << "127.0.0.2" << false;
        QTest::newRow("other name refused") << "localhost" << false;
    }

    void redirects()
    {
        QFETCH(QString, targetHost);
        QFETCH(bool, followed);
        m_server.route("GET", QStringLiteral("/v1/models"),
                       FakeResponse::redirect(m_server.url(QStringLiteral("/v1/moved-models"), targetHost), 307),
                       QStringLiteral("127.0.0.1"));
        m_server.route(
            "GET", QStringLiteral("/v1/moved-models"),
            FakeResponse::text(FakeOpenAI::modelsBody({QStringLiteral("gpt-image-1")}), 200, "application/json"));
        const QString result = failure(client().image(QStringLiteral("p"), QStringLiteral("low"), std::nullopt));
        const QList<RecordedRequest> moved = m_server.requests(QStringLiteral("/v1/moved-models"));
        if (followed) {
            QCOMPARE(result, QStringLiteral("no failure"));
            QCOMPARE(moved.size(), 1);
            QCOMPARE(moved[0].header("Authorization"), "Bearer " + key.toUtf8());
        } else {
            QCOMPARE(result, QStringLiteral("maker: OpenAI HTTP 307: The OpenAI request failed. (request req_fake_1)"));
            QVERIFY(moved.isEmpty());
            for (const RecordedRequest &request : m_server.requests())
                QCOMPARE(request.host, QStringLiteral("127.0.0.1"));
        }
    }

    void transferTimeOut()
    {
        m_server.route("POST", QStringLiteral("/v1/images/generations"), FakeResponse::hang());
        OpenAIClient impatient = client();
        impatient.setTimeout(300ms);
        QCOMPARE(failure(impatient.image(QStringLiteral("p"), QStringLiteral("low"), std::nullopt)),
                 QStringLiteral("platform: The request timed out."));
    }

    void noImage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        const QString noImage = QStringLiteral("maker: OpenAI did not return an image.");
        const QString valid = QString::fromLatin1(FakeOpenAI::picture(QSize(64, 36)).toBase64());
        const auto one = [](const QJsonValue &b64) { return imageAnswer({QJsonObject{{"b64_json", b64}}}); };

        QTest::newRow("empty data") << imageAnswer({}) << noImage;
        QTest::newRow("first lacks b64_json")
            << imageAnswer({QJsonObject{{"url", "https://x"}}, QJsonObject{{"b64_json", valid}}}) << noImage;
        QTest::newRow("null b64_json") << one(QJsonValue::Null) << noImage;
        QTest::newRow("empty text") << one("") << noImage;
        QTest::newRow("line break inside") << one(valid.left(8) + u'\n' + valid.mid(8)) << noImage;
        QTest::newRow("space inside") << one(valid.left(8) + u' ' + valid.mid(8)) << noImage;
        QTest::newRow("unpadded") << one(QStringLiteral("QUJD")) << "maker: OpenAI returned an unreadable image.";
        QTest::newRow("missing padding") << one(QStringLiteral("QUI")) << noImage;
        QTest::newRow("url-safe alphabet") << one(QStringLiteral("ab-_")) << noImage;
        QTest::newRow("padding in the middle") << one(QStringLiteral("QQ==QUJD")) << noImage;
        QTest::newRow("not a picture") << one(QStringLiteral("aGVsbG8gd29ybGQ="))
                                       << "maker: OpenAI returned an unreadable image.";
        QTest::newRow("b64_json not text") << one(42)
                                           << "platform: The server's answer could not be read: “b64_json” is not a "
                                              "string.";
        QTest::newRow("no data") << QByteArray("{}")
                                 << "platform: The server's answer could not be read: “data” is missing.";
    }

    void noImage()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_server.route("POST", QStringLiteral("/v1/images/generations"),
                       FakeResponse::text(body, 200, "application/json"));
        QCOMPARE(failure(client().image(QStringLiteral("p"), QStringLiteral("low"), std::nullopt)), expected);
    }

    void widescreenCrop_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("1536 × 1024 png") << QSize(1536, 1024) << QByteArray("PNG");
        QTest::newRow("portrait png") << QSize(864, 1536) << QByteArray("PNG");
        QTest::newRow("small square png") << QSize(512, 512) << QByteArray("PNG");
        QTest::newRow("wide png") << QSize(2400, 800) << QByteArray("PNG");
        QTest::newRow("large jpeg") << QSize(4032, 3024) << QByteArray("JPEG");
        QTest::newRow("portrait jpeg") << QSize(1200, 1600) << QByteArray("JPEG");
    }

    // Each output pixel must come from the source point that scale-to-fill with a centred
    // crop puts there; the position-coded source makes that visible.
    void widescreenCrop()
    {
        QFETCH(QSize, source);
        QFETCH(QByteArray, format);
        const QImage out = decodePng(OpenAIClient::widescreenPNG(encode(positionCoded(source), format.constData())));
        QCOMPARE(out.size(), QSize(1536, 864));
        const double scale = std::max(1536.0 / source.width(), 864.0 / source.height());
        const double left = (source.width() * scale - 1536) / 2;
        const double top = (source.height() * scale - 864) / 2;
        // The source's values are whole numbers rounded down: half a step below the line on average.
        const double tolerance = format == "JPEG" ? 3 : 1.5;
        for (int y = 8; y < 864; y += 61) {
            for (int x = 8; x < 1536; x += 97) {
                const double sourceY = (y + 0.5 + top) / scale - 0.5;
                const double sourceX = (x + 0.5 + left) / scale - 0.5;
                const uchar *pixel = out.constScanLine(y) + 3 * x;
                const double red = sourceY * 255 / (source.height() - 1);
                const double green = sourceX * 255 / (source.width() - 1);
                QVERIFY2(std::abs(pixel[0] - red) <= tolerance && std::abs(pixel[1] - green) <= tolerance,
                         qPrintable(QStringLiteral("at %1,%2: %3,%4 for %5,%6")
                                        .arg(x)
                                        .arg(y)
                                        .arg(pixel[0])
                                        .arg(pixel[1])
                                        .arg(red)
                                        .arg(green)));
            }
        }
    }

    void widescreenKeepsExactPixels()
    {
        // 1536 × 1024 loses exactly 80 rows at top and bottom, and the rest is untouched.
        QImage source(1536, 1024, QImage::Format_RGB888);
        for (int y = 0; y < source.height(); ++y) {
            for (int x = 0; x < source.width(); ++x)
                source.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 13) & 255, (x ^ y) & 255));
        }
        QCOMPARE(decodePng(OpenAIClient::widescreenPNG(encode(source, "PNG"))), source.copy(0, 80, 1536, 864));
        const QImage exact = source.copy(0, 0, 1536, 864);
        QCOMPARE(decodePng(OpenAIClient::widescreenPNG(encode(exact, "PNG"))), exact);
    }

    void widescreenOutputIsSRGBAndOpaque()
    {
        QImage clear(1536, 864, QImage::Format_ARGB32);
        clear.fill(qRgba(255, 0, 0, 0));
        const QByteArray png = OpenAIClient::widescreenPNG(encode(clear, "PNG"));
        const QImage out = QImage::fromData(png, "PNG");
        QVERIFY(!out.hasAlphaChannel());
        QCOMPARE(out.pixel(700, 400), qRgb(0, 0, 0)); // transparency lands on black
        QCOMPARE(out.colorSpace(), QColorSpace(QColorSpace::SRgb));
    }

    void widescreenColourSpaces_data()
    {
        QTest::addColumn<QColorSpace>("tagged");
        QTest::addColumn<bool>("converted");
        QTest::newRow("untagged") << QColorSpace() << false;
        QTest::newRow("sRGB") << QColorSpace(QColorSpace::SRgb) << false;
        QTest::newRow("gamma 2.2 with sRGB primaries")
            << QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Gamma, 2.2f) << false;
        QTest::newRow("linear") << QColorSpace(QColorSpace::SRgbLinear) << true;
        QTest::newRow("Display P3") << QColorSpace(QColorSpace::DisplayP3) << true;
    }

    void widescreenColourSpaces()
    {
        QFETCH(QColorSpace, tagged);
        QFETCH(bool, converted);
        const QRgb colour = qRgb(200, 120, 40);
        QImage picture(1536, 864, QImage::Format_RGB32);
        picture.fill(colour);
        picture.setColorSpace(tagged);
        const QRgb expected = converted ? tagged.transformationToColorSpace(QColorSpace::SRgb).map(colour) : colour;
        QVERIFY(converted == (expected != colour));
        const QRgb out = decodePng(OpenAIClient::widescreenPNG(encode(picture, "PNG"))).pixel(700, 400);
        QVERIFY2(std::abs(qRed(out) - qRed(expected)) <= 1 && std::abs(qGreen(out) - qGreen(expected)) <= 1
                     && std::abs(qBlue(out) - qBlue(expected)) <= 1,
                 qPrintable(QColor(out).name() + QStringLiteral(" for ") + QColor(expected).name()));
    }

    void widescreenRejectsUnreadableBytes()
    {
        QCOMPARE(failure([] { (void)OpenAIClient::widescreenPNG("GIF89a but not really"); }),
                 QStringLiteral("maker: OpenAI returned an unreadable image."));
        QByteArray truncated = encode(positionCoded(QSize(300, 200)), "PNG");
        truncated.truncate(40);
        QCOMPARE(failure([&] { (void)OpenAIClient::widescreenPNG(truncated); }),
                 QStringLiteral("maker: OpenAI returned an unreadable image."));
    }
};

QTEST_MAIN(OpenAIClientTest)
#include "tst_openaiclient.moc"
