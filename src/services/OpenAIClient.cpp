#include "OpenAIClient.h"

#include "Endpoints.h"
#include "Error.h"
#include "JsonReading.h"
#include "ProviderFailure.h"
#include "ServicesLog.h"
#include "StillSize.h"
#include "Uuid.h"
#include "WidescreenImage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <array>

namespace {

// Best first; the account's list decides which are usable.
const std::array<QLatin1StringView, 5> imageModels = {
    QLatin1StringView("gpt-image-2.5-sunburst"), QLatin1StringView("gpt-image-2"),
    QLatin1StringView("gpt-image-1.5"),          QLatin1StringView("gpt-image-1"),
    QLatin1StringView("gpt-image-1-mini"),
};

QString noImage()
{
    return QStringLiteral("OpenAI did not return an image.");
}

struct Config
{
    QString key;
    HttpSession session;
    QUrl apiBase;
    std::chrono::milliseconds timeout;
    QPointer<QThreadPool> workers;
    QString stillSize;
};

HttpRequest apiRequest(const Config &config, QByteArray method, const QString &path)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = config.apiBase;
    request.url.setPath(path);
    request.timeout = config.timeout;
    request.setHeader("Authorization", "Bearer " + config.key.toUtf8());
    return request;
}

void checkKey(const QString &key)
{
    requireSendableKey(key, QStringLiteral("OpenAI"));
}

struct Converted
{
    QByteArray png;
    std::exception_ptr failure;
};

Converted convert(const QByteArray &picture, QSize size)
{
    Converted result;
    try {
        result.png = OpenAIClient::widescreenPNG(picture, size);
    } catch (...) {
        result.failure = std::current_exception();
    }
    return result;
}

HttpRequest imageRequest(const Config &config, const QString &model, const QString &prompt, const QString &quality,
                         const std::optional<QByteArray> &reference)
{
    const QString size = OpenAIClient::imageSize(model, config.stillSize);
    HttpRequest request;
    if (reference) {
        const QString boundary = QStringLiteral("Velumen-") + newUuidText();
        request = apiRequest(config, "POST", QStringLiteral("/v1/images/edits"));
        request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
        request.body = OpenAIClient::editsBody(boundary, model, prompt, size, quality, *reference);
    } else {
        request = apiRequest(config, "POST", QStringLiteral("/v1/images/generations"));
        request.setHeader("Content-Type", "application/json");
        request.body = OpenAIClient::generationsBody(model, prompt, size, quality);
    }
    // Each image request is billed: one press puts it on the wire once.
    request.sendAtMostOnce = true;
    return request;
}

QByteArray firstPicture(const QJsonObject &answer)
{
    const QJsonArray data = JsonReading::requiredArray(answer, QLatin1StringView("data"));
    std::optional<QString> first;
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Every element must read as an image record; only the first one counts.
        const auto text = JsonReading::optionalString(JsonReading::elementObject(data, i, QLatin1StringView("data")),
                                                      QLatin1StringView("b64_json"));
        if (i == 0)
            first = text;
    }
    if (!first)
        throw MakerError(noImage());
    const auto bytes = JsonReading::strictBase64(*first);
    if (!bytes || bytes->isEmpty())
        throw MakerError(noImage());
    return *bytes;
}

QCoro::Task<OpenAIClient::Still> generate(Config config, QString prompt, QString quality,
                                          std::optional<QByteArray> reference, CancellationToken token,
                                          PaidRequest paid)
{
    checkKey(config.key);
    // An unknown size fails before anything is sent.
    (void)OpenAIClient::imageSize(QString::fromLatin1(imageModels.front()), config.stillSize);
    const auto originOnly = RedirectPolicies::sameOrigin();

    const HttpResponse models = co_await config.session.send(apiRequest(config, "GET", QStringLiteral("/v1/models")),
                                                             originOnly, token);
    QStringList candidates;
    if (OpenAIClient::lacksPermission(models)) {
        // A key restricted to image generation may not read the list, yet may make the picture
        // with a model it cannot see: the preferred ones are asked in turn. If the key may not
        // make pictures at all, the image request's refusal says so in OpenAI's own words.
        for (const QLatin1StringView model : imageModels) {
            if (OpenAIClient::stillSizes(model).contains(config.stillSize))
                candidates.append(model);
        }
        qCWarning(lcServices) << "OpenAI refused the model list to this key; asking for" << candidates.first()
                              << "unlisted";
    } else {
        OpenAIClient::validate(models);
        candidates.append(OpenAIClient::imageModel(OpenAIClient::modelIds(models.body)));
    }

    HttpResponse answer;
    QString model;
    for (const QString &candidate : std::as_const(candidates)) {
        model = candidate;
        HttpRequest request = imageRequest(config, model, prompt, quality, reference);
        if (paid.sending)
            paid.sending(model);
        auto sending = config.session.send(std::move(request), originOnly, token);
        answer = co_await std::move(sending);
        if (paid.answered && answer.status > 0)
            paid.answered(answer.requestId());
        // Only this refusal is free and says that another model may do: anything else, even
        // another 404, is the answer. Each model is asked once at most.
        if (!OpenAIClient::modelNotFound(answer))
            break;
        if (candidate != candidates.last())
            qCWarning(lcServices) << "OpenAI has no" << candidate << "for this key; asking for the next model";
    }
    OpenAIClient::validate(answer);
    const QJsonObject body = JsonReading::object(answer.body);
    const QByteArray picture = firstPicture(body);

    // Decoding, resampling and encoding take a good fraction of a second: off the main thread.
    // (The future is a named local: GCC 12 destroys a lambda temporary inside a co_await
    // expression twice.)
    if (!config.workers)
        throw CancelledError();
    QFuture<Converted> conversion = QtConcurrent::run(config.workers.data(), convert, picture,
                                                      OpenAIClient::pixels(config.stillSize));
    const Converted converted = co_await conversion;
    if (converted.failure)
        std::rethrow_exception(converted.failure);
    token.throwIfCancelled();
    co_return OpenAIClient::Still{converted.png, model, OpenAIClient::usage(body), answer.requestId()};
}

QCoro::Task<QByteArray> pngOnly(QCoro::Task<OpenAIClient::Still> making)
{
    const OpenAIClient::Still still = co_await std::move(making);
    co_return still.png;
}

std::optional<QJsonObject> errorEnvelope(const HttpResponse &response)
{
    try {
        return JsonReading::optionalObject(JsonReading::object(response.body), QLatin1StringView("error"));
    } catch (const Error &) {
        return std::nullopt;
    }
}

QString statusText(int status)
{
    switch (status) {
    case 401:
        return QStringLiteral("OpenAI rejected the API key. Replace it in OpenAI settings.");
    case 404:
        return QStringLiteral("The requested OpenAI model or endpoint is unavailable. Check model access; retrying "
                              "later may not help.");
    case 429:
        return QStringLiteral("OpenAI rate limit or API balance exceeded. Check your API billing and limits.");
    default:
        return QStringLiteral("The OpenAI request failed.");
    }
}

} // namespace

OpenAIClient::OpenAIClient(QString key, HttpSession session, QUrl apiBase, QThreadPool *workers)
    : m_key(std::move(key))
    , m_session(std::move(session))
    , m_apiBase(std::move(apiBase))
    , m_workers(workers)
{
}

OpenAIClient::OpenAIClient(QString key, const Endpoints &endpoints, QThreadPool *workers)
    : OpenAIClient(std::move(key), HttpSession(endpoints.loopbackAuthorities), endpoints.openAI, workers)
{
}

QCoro::Task<OpenAIClient::Still> OpenAIClient::still(QString prompt, QString quality,
                                                     std::optional<QByteArray> reference, CancellationToken token,
                                                     PaidRequest paid) const
{
    return generate(Config{m_key, m_session, m_apiBase, m_timeout, m_workers, m_stillSize}, std::move(prompt),
                    std::move(quality), std::move(reference), std::move(token), std::move(paid));
}

QCoro::Task<QByteArray> OpenAIClient::image(QString prompt, QString quality, std::optional<QByteArray> reference,
                                            CancellationToken token) const
{
    return pngOnly(still(std::move(prompt), std::move(quality), std::move(reference), std::move(token)));
}

QSet<QString> OpenAIClient::modelIds(const QByteArray &body)
{
    const QJsonArray data = JsonReading::requiredArray(JsonReading::object(body), QLatin1StringView("data"));
    QSet<QString> ids;
    for (qsizetype i = 0; i < data.size(); ++i)
        ids.insert(JsonReading::requiredString(JsonReading::elementObject(data, i, QLatin1StringView("data")),
                                               QLatin1StringView("id")));
    return ids;
}

QStringList OpenAIClient::preferredModels()
{
    QStringList models;
    for (const QLatin1StringView model : imageModels)
        models.append(model);
    return models;
}

QString OpenAIClient::imageModel(const QSet<QString> &ids)
{
    for (const QLatin1StringView model : imageModels) {
        if (ids.contains(model))
            return model;
    }
    throw MakerError(QStringLiteral("Your API account does not list a supported GPT Image model. Check your "
                                    "project's model permissions and account verification in the OpenAI platform."));
}

bool OpenAIClient::lacksPermission(const HttpResponse &response)
{
    if (response.status != 401 && response.status != 403)
        return false;
    const auto error = errorEnvelope(response);
    const QJsonValue message = error ? error->value(QLatin1StringView("message")) : QJsonValue();
    return message.toString().contains(QLatin1String("insufficient permissions"), Qt::CaseInsensitive)
        || message.toString().contains(QLatin1String("Missing scopes"), Qt::CaseInsensitive);
}

bool OpenAIClient::modelNotFound(const HttpResponse &response)
{
    if (response.status != 404)
        return false;
    const auto error = errorEnvelope(response);
    return error && error->value(QLatin1StringView("code")) == QLatin1String("model_not_found");
}

const QStringList &OpenAIClient::qualities()
{
    static const QStringList qualities{QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high")};
    return qualities;
}

const QString &OpenAIClient::defaultQuality()
{
    // The middle one, shown as Standard.
    return qualities().at(1);
}

const QStringList &OpenAIClient::stillSizes()
{
    static const QStringList sizes{QStringLiteral("standard"), QStringLiteral("4k")};
    return sizes;
}

const QString &OpenAIClient::defaultStillSize()
{
    return stillSizes().constFirst();
}

QStringList OpenAIClient::stillSizes(const QString &model)
{
    return takesCustomSizes(model) ? stillSizes() : QStringList{defaultStillSize()};
}

bool OpenAIClient::takesCustomSizes(const QString &model)
{
    return model.startsWith(QLatin1String("gpt-image-2"));
}

QSize OpenAIClient::pixels(const QString &size)
{
    return size == stillSizes().at(1) ? largeStillSize : stillSize;
}

QString OpenAIClient::imageSize(const QString &model, const QString &size)
{
    if (!stillSizes().contains(size))
        throw MakerError(QStringLiteral("Choose the Standard or the 4K still size."));
    if (!stillSizes(model).contains(size))
        throw MakerError(QStringLiteral("4K stills need a gpt-image-2 model, which your API account does not list. "
                                        "Choose the Standard still size. No image request was sent."));
    // Both sides are multiples of 16 within 3840 × 2160, as the schema asks of a custom size.
    const QSize pixels = OpenAIClient::pixels(size);
    return takesCustomSizes(model) ? QStringLiteral("%1x%2").arg(pixels.width()).arg(pixels.height())
                                   : QStringLiteral("1536x1024");
}

void OpenAIClient::validate(const HttpResponse &response)
{
    requireSuccess(response,
                   {.provider = QStringLiteral("OpenAI"),
                    .noStatus = QStringLiteral("Invalid server response."),
                    .statusText = statusText,
                    .prefixOwnMessage = false});
}

QByteArray OpenAIClient::imageBytes(const QByteArray &body)
{
    return firstPicture(JsonReading::object(body));
}

std::optional<OpenAIClient::Usage> OpenAIClient::usage(const QJsonObject &answer)
{
    const QJsonValue value = answer.value(QLatin1StringView("usage"));
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject usage = value.toObject();
    const QJsonObject input = usage.value(QLatin1StringView("input_tokens_details")).toObject();
    const QJsonObject output = usage.value(QLatin1StringView("output_tokens_details")).toObject();
    using JsonReading::lenientCount;
    return Usage{
        .inputTokens = lenientCount(usage, QLatin1StringView("input_tokens")),
        .outputTokens = lenientCount(usage, QLatin1StringView("output_tokens")),
        .totalTokens = lenientCount(usage, QLatin1StringView("total_tokens")),
        .inputTextTokens = lenientCount(input, QLatin1StringView("text_tokens")),
        .inputImageTokens = lenientCount(input, QLatin1StringView("image_tokens")),
        .outputTextTokens = lenientCount(output, QLatin1StringView("text_tokens")),
        .outputImageTokens = lenientCount(output, QLatin1StringView("image_tokens")),
    };
}

QByteArray OpenAIClient::widescreenPNG(const QByteArray &encoded, QSize size)
{
    const QImage filled = WidescreenImage::fill(encoded, size);
    if (filled.isNull())
        throw MakerError(QStringLiteral("OpenAI returned an unreadable image."));
    QByteArray png = WidescreenImage::encodePng(filled);
    if (png.isEmpty())
        throw MakerError(QStringLiteral("Could not encode widescreen image."));
    return png;
}

QByteArray OpenAIClient::generationsBody(const QString &model, const QString &prompt, const QString &size,
                                         const QString &quality)
{
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("prompt"), prompt},
        {QStringLiteral("size"), size},
        {QStringLiteral("quality"), quality},
        {QStringLiteral("output_format"), QStringLiteral("png")},
        {QStringLiteral("n"), 1},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray OpenAIClient::editsBody(const QString &boundary, const QString &model, const QString &prompt,
                                   const QString &size, const QString &quality, const QByteArray &reference)
{
    const QByteArray crlf = "\r\n";
    const QByteArray dashes = "--" + boundary.toUtf8();
    QByteArray body;
    const auto field = [&](const char *name, const QString &value) {
        body += dashes + crlf + "Content-Disposition: form-data; name=\"" + name + "\"" + crlf + crlf + value.toUtf8()
            + crlf;
    };
    field("model", model);
    field("prompt", prompt);
    field("size", size);
    field("quality", quality);
    field("output_format", QStringLiteral("png"));
    field("n", QStringLiteral("1"));
    body += dashes + crlf + "Content-Disposition: form-data; name=\"image\"; filename=\"logo.png\"" + crlf
        + "Content-Type: image/png" + crlf + crlf;
    body += reference;
    body += crlf + dashes + "--" + crlf;
    return body;
}
