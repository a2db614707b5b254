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
        QTest::newRow("empty message") << models << 503 << QByteArray(R"({"error":{"message":""}})") << "maker: ";
        QTest::newRow("models without data") << models << 200 << QByteArray(R"({"object":"list"})")
                                             << "platform: The server's answer could not be read: “data” is missing.";
        QTest::newRow("model without id") << models << 200 << QByteArray(R"({"data":[{"name":"x"}]})")
                                          << "platform: The server's answer could not be read: “id” is missing.";
        QTest::newRow("image request 429")
            << "/v1/images/generations" << 429 << envelope << "maker: Incorrect API key provided: sk-te***89.";
    }

    void failingAnswers()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_server.route(path == u"/v1/models" ? "GET" : "POST", path, FakeResponse::text(body, status));
        QCOMPARE(failure(client().image(QStringLiteral("p"), QStringLiteral("low"), std::nullopt)), expected);
        if (path == u"/v1/models") // a failed model list sends no image request
            QCOMPARE(m_server.requests().size(), 1);
        QVERIFY(!expected.contains(key));
    }

    // A project key restricted to image generation may not list models: the still is asked of
    // the first preferred model anyway, once; when that is refused too, OpenAI's sentence shows.
    void restrictedKey_data()
    {
        QTest::addColumn<bool>("imageAllowed");
        QTest::newRow("image allowed") << true;
        QTest::newRow("image refused") << false;
    }

    void restrictedKey()
    {
        QFETCH(bool, imageAllowed);
        FakeOpenAI::restrictKeys(m_server);
        const QString refusal = QStringLiteral("You have insufficient permissions for this operation. Missing scopes: "
                                               "api.images.write.");
        if (!imageAllowed)
            m_server.route("POST", QStringLiteral("/v1/images/generations"), FakeResponse::error(403, refusal));
        const LogCapture capture;
        if (imageAllowed) {
            QCOMPARE(QImage::fromData(image(), "PNG").size(), QSize(1536, 864));
        } else {
            QCOMPARE(failure(client().image(QStringLiteral("p"), QStringLiteral("low"), std::nullopt)),
                     QStringLiteral("maker: ") + refusal);
        }
        const QList<RecordedRequest> posts = m_server.requests(QStringLiteral("/v1/images/generations"));
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts[0].json().object().value(QStringLiteral("model")).toString(),
                 QStringLiteral("gpt-image-2.5-sunburst"));
        QCOMPARE(posts[0].json().object().value(QStringLiteral("size")).toString(), QStringLiteral("1536x864"));
        const QStringList lines = LogCapture::lines();
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines)
            QVERIFY2(!line.contains(key) && !line.contains(QLatin1String("lake")), qPrintable(line));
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
            QCOMPARE(result, QStringLiteral("maker: OpenAI HTTP 307: The OpenAI request failed."));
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
