#include "FakeOpenAI.h"

#include "FakeProviderServer.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>

namespace FakeOpenAI {

namespace {

bool authorised(const RecordedRequest &request)
{
    const QByteArray value = request.header("Authorization");
    return value.startsWith("Bearer ") && value.size() > 7;
}

FakeResponse unauthorised()
{
    return FakeResponse::error(401, QStringLiteral("You didn't provide an API key."));
}

// A field of the request, from a JSON body or a multipart form.
QString field(const RecordedRequest &request, const QString &name)
{
    const QJsonValue value = request.json().object().value(name);
    if (value.isString())
        return value.toString();
    const auto match = QRegularExpression(QStringLiteral("name=\"%1\"\r\n\r\n([^\r]*)\r\n").arg(name))
                           .match(QString::fromUtf8(request.body));
    return match.captured(1);
}

// The size asked for.
QSize requestedSize(const RecordedRequest &request)
{
    const QStringList parts = field(request, QStringLiteral("size")).split(u'x');
    const QSize result(parts.value(0).toInt(), parts.value(1).toInt());
    return result.isValid() && !result.isEmpty() && result.width() <= 4096 && result.height() <= 4096
        ? result
        : QSize(1024, 1024);
}

// Plausible counts in the documented shape: the prompt at about four bytes a token, the
// reference picture as one tile, and the output tokens OpenAI's guide gives for a 1536 × 1024
// GPT Image picture of each quality.
QJsonObject usageFor(const RecordedRequest &request)
{
    const qint64 text = std::max<qint64>(1, (field(request, QStringLiteral("prompt")).toUtf8().size() + 3) / 4);
    const qint64 image = request.body.contains("name=\"image\"") ? 323 : 0;
    const QString quality = field(request, QStringLiteral("quality"));
    const qint64 output = quality == QLatin1String("low") ? 400 : quality == QLatin1String("high") ? 6208 : 1568;
    return {
        {QStringLiteral("input_tokens"), text + image},
        {QStringLiteral("output_tokens"), output},
        {QStringLiteral("total_tokens"), text + image + output},
        {QStringLiteral("input_tokens_details"),
         QJsonObject{{QStringLiteral("text_tokens"), text}, {QStringLiteral("image_tokens"), image}}},
    };
}

FakeResponse modelNotFound(const QString &model)
{
    const QJsonObject error{
        {QStringLiteral("message"),
         QStringLiteral("The model `%1` does not exist or you do not have access to it.").arg(model)},
        {QStringLiteral("type"), QStringLiteral("invalid_request_error")},
        {QStringLiteral("param"), QJsonValue::Null},
        {QStringLiteral("code"), QStringLiteral("model_not_found")},
    };
    return FakeResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}), 404);
}

FakeResponse invalidSize(const QString &size, const QString &why)
{
    const QJsonObject error{
        {QStringLiteral("message"), QStringLiteral("Invalid value for 'size': '%1'. %2").arg(size, why)},
        {QStringLiteral("type"), QStringLiteral("invalid_request_error")},
        {QStringLiteral("param"), QStringLiteral("size")},
        {QStringLiteral("code"), QStringLiteral("invalid_value")},
    };
    return FakeResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}), 400);
}

} // namespace

std::optional<QString> sizeRefusal(const QString &model, const QString &size)
{
    static const QStringList standard = {QStringLiteral("1024x1024"), QStringLiteral("1536x1024"),
                                         QStringLiteral("1024x1536"), QStringLiteral("auto")};
    if (size.isEmpty() || standard.contains(size))
        return std::nullopt;
    if (!model.startsWith(QLatin1String("gpt-image-2")))
        return QStringLiteral("Supported values are: '1024x1024', '1024x1536', '1536x1024', and 'auto'.");
    const auto match = QRegularExpression(QStringLiteral("^([1-9][0-9]{0,4})x([1-9][0-9]{0,4})$")).match(size);
    if (!match.hasMatch())
        return QStringLiteral("Use WIDTHxHEIGHT, for example '1536x864'.");
    const qint64 width = match.captured(1).toLongLong();
    const qint64 height = match.captured(2).toLongLong();
    if (width % 16 != 0 || height % 16 != 0)
        return QStringLiteral("Width and height must both be divisible by 16.");
    if (width > 3 * height || height > 3 * width)
        return QStringLiteral("The aspect ratio must be between 1:3 and 3:1.");
    if (std::max(width, height) > 3840 || width * height > qint64(3840) * 2160)
        return QStringLiteral("The maximum supported resolution is 3840x2160.");
    return std::nullopt;
}

QByteArray modelsBody(const QStringList &models)
{
    QJsonArray data;
    for (const QString &id : models)
        data.append(QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("object"), QStringLiteral("model")},
                                {QStringLiteral("owned_by"), QStringLiteral("system")}});
    return QJsonDocument(
               QJsonObject{{QStringLiteral("object"), QStringLiteral("list")}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

QByteArray imageBody(const QByteArray &png, const std::optional<QJsonObject> &usage)
{
    const QJsonObject image{{QStringLiteral("b64_json"), QString::fromLatin1(png.toBase64())}};
    QJsonObject body{{QStringLiteral("created"), QDateTime::currentSecsSinceEpoch()},
                     {QStringLiteral("data"), QJsonArray{image}}};
    if (usage)
        body.insert(QStringLiteral("usage"), *usage);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(40, 20, 90));
    sky.setColorAt(0.6, QColor(180, 90, 140));
    sky.setColorAt(1, QColor(20, 30, 60));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 220, 150));
    painter.drawEllipse(QPointF(size.width() * 0.5, size.height() * 0.62), size.width() * 0.08, size.width() * 0.08);
    // Corner markers show where a crop cut the picture.
    const int mark = std::max(8, size.width() / 32);
    painter.fillRect(0, 0, mark, mark, Qt::red);
    painter.fillRect(size.width() - mark, 0, mark, mark, Qt::green);
    painter.fillRect(0, size.height() - mark, mark, mark, Qt::blue);
    painter.fillRect(size.width() - mark, size.height() - mark, mark, mark, Qt::white);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void install(FakeProviderServer &server, const QStringList &models)
{
    const QByteArray listBody = modelsBody(models);
    server.route("GET", QStringLiteral("/v1/models"), [listBody](const RecordedRequest &request) {
        return authorised(request) ? FakeResponse::text(listBody, 200, "application/json") : unauthorised();
    });
    // As the real API, an image request names a model the account has, or is refused.
    const auto imageAnswer = [models](const RecordedRequest &request) {
        if (!authorised(request))
            return unauthorised();
        const QString model = field(request, QStringLiteral("model"));
        if (!models.contains(model))
            return modelNotFound(model);
        const QString size = field(request, QStringLiteral("size"));
        if (const auto why = sizeRefusal(model, size))
            return invalidSize(size, *why);
        return FakeResponse::text(imageBody(picture(requestedSize(request)), usageFor(request)), 200,
                                  "application/json");
    };
    server.route("POST", QStringLiteral("/v1/images/generations"), imageAnswer);
    server.route("POST", QStringLiteral("/v1/images/edits"), imageAnswer);
}

int imageRequests(const FakeProviderServer &server, const QString &model)
{
    int count = 0;
    for (const RecordedRequest &request : server.requests()) {
        const bool image = request.path == QLatin1String("/v1/images/generations")
            || request.path == QLatin1String("/v1/images/edits");
        count += request.method == "POST" && image && field(request, QStringLiteral("model")) == model;
    }
    return count;
}

void restrictKeys(FakeProviderServer &server)
{
    server.route("GET", QStringLiteral("/v1/models"), [](const RecordedRequest &request) {
        if (!authorised(request))
            return unauthorised();
        return FakeResponse::error(
            401,
            QStringLiteral("You have insufficient permissions for this operation. Missing scopes: api.model.read. "
                           "Check that you have the correct role in your organization (Reader, Writer, Owner) and "
                           "project (Viewer, Member, Owner), and if you're using a restricted API key, that it "
                           "has the necessary scopes."));
    });
}

} // namespace FakeOpenAI
