#include "VeoClient.h"

#include "Endpoints.h"
#include "Error.h"
#include "JsonReading.h"
#include "ProviderFailure.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <array>

namespace {

using Operation = VeoClient::Operation;

// Best first; the project's model list decides which are usable.
const std::array<QLatin1StringView, 2> videoModels = {
    QLatin1StringView("gemini-omni-1.2-flash"),
    QLatin1StringView("gemini-omni-1.1-flash"),
};

void checkKey(const QString &key)
{
    requireSendableKey(key, QStringLiteral("Google"));
}

QCoro::Task<QString> discoverModel(VeoClient client, HttpSession session, GoogleRedirectGuard guard,
                                   CancellationToken token)
{
    checkKey(client.key());
    QSet<QString> names;
    std::optional<QString> pageToken;
    for (int page = 0;; ++page) {
        QUrl url = client.apiURL(QStringLiteral("models"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("pageSize"), QStringLiteral("1000"));
        if (pageToken)
            query.addQueryItem(QStringLiteral("pageToken"), QString::fromLatin1(QUrl::toPercentEncoding(*pageToken)));
        url.setQuery(query);
        auto pending = session.send(client.request(url), guard, token);
        const HttpResponse answer = co_await std::move(pending);
        VeoClient::validate(answer);
        std::optional<QString> next;
        names.unite(VeoClient::modelNames(answer.body, &next));
        if (!next || next->isEmpty())
            break;
        if (page + 1 >= VeoClient::maximumModelPages)
            throw MakerError(QStringLiteral("Google's model list was incomplete. No video request was submitted."));
        pageToken = next;
    }
    co_return VeoClient::chooseModel(names);
}

QCoro::Task<Operation> submit(VeoClient client, HttpSession session, GoogleRedirectGuard guard, QString prompt,
                              QString seconds, QString resolution, std::optional<QByteArray> image,
                              CancellationToken token, PaidRequest paid)
{
    // Unsupported settings fail before the model list is asked for.
    (void)VeoClient::payload(prompt, seconds, resolution, image);
    auto discovery = client.availableModel(token);
    const QString model = co_await std::move(discovery);
    VeoClient::checkResolution(model, resolution);
    QJsonObject body = JsonReading::object(VeoClient::payload(prompt, seconds, resolution, image));
    body.insert(QStringLiteral("model"), model);
    const QUrl url = client.apiURL(QStringLiteral("interactions"));
    HttpRequest request = client.request(url, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // Each job is billed, and a repeated start makes a second job that nothing could resume.
    request.sendAtMostOnce = true;
    if (paid.sending)
        paid.sending(model);
    auto pending = session.send(std::move(request), guard, token);
    const HttpResponse answer = co_await std::move(pending);
    if (paid.answered && answer.status > 0)
        paid.answered(answer.requestId());
    VeoClient::validate(answer);
    co_return VeoClient::operation(answer.body);
}

QCoro::Task<Operation> poll(VeoClient client, HttpSession session, GoogleRedirectGuard guard, QString name,
                            CancellationToken token)
{
    checkKey(client.key());
    VeoClient::validateOperationName(name);
    auto pending = session.send(client.request(client.apiURL(name)), guard, token);
    const HttpResponse answer = co_await std::move(pending);
    VeoClient::validate(answer);
    if (VeoClient::isInteraction(name))
        co_return VeoClient::operation(answer.body);
    co_return VeoClient::legacyOperation(answer.body);
}

QCoro::Task<void> fetch(VeoClient client, HttpSession session, GoogleRedirectGuard guard, QString uri, QString file,
                        CancellationToken token, std::function<void(qint64, qint64)> progress)
{
    checkKey(client.key());
    const QUrl url = client.validateDownloadURL(uri);
    HttpRequest request = client.request(url);
    request.progress = std::move(progress);
    request.bodyFile = file;
    request.largestBody = VeoClient::largestVideo;
    auto pending = session.send(std::move(request), guard, token);
    const HttpResponse answer = co_await std::move(pending);
    // Only a 2xx answer is written to the file, so a refused one leaves nothing behind.
    VeoClient::validate(answer);
}

QString statusText(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("Check the video settings and API key restrictions.");
    case 401:
    case 403:
        return QStringLiteral("Check your Gemini API key, paid billing and Gemini Omni model access.");
    case 404:
        return QStringLiteral("The video model or saved job is unavailable to this API project.");
    case 429:
        return QStringLiteral("Check your Google API quota and billing limits.");
    default:
        return QStringLiteral("The request failed. Resume an existing job rather than generating again.");
    }
}

} // namespace

// --- the client ----------------------------------------------------------------------------

VeoClient::VeoClient(QString key, const Endpoints &endpoints)
    : VeoClient(std::move(key), HttpSession(endpoints.loopbackAuthorities), endpoints)
{
}

VeoClient::VeoClient(QString key, HttpSession session, const Endpoints &endpoints)
    : m_key(std::move(key))
    , m_session(std::move(session))
    , m_api(endpoints.gemini)
    , m_guard(endpoints)
{
}

QCoro::Task<QString> VeoClient::availableModel(CancellationToken token) const
{
    return discoverModel(*this, m_session, m_guard, std::move(token));
}

QCoro::Task<Operation> VeoClient::start(QString prompt, QString seconds, QString resolution,
                                        std::optional<QByteArray> image, CancellationToken token,
                                        PaidRequest paid) const
{
    return submit(*this, m_session, m_guard, std::move(prompt), std::move(seconds), std::move(resolution),
                  std::move(image), std::move(token), std::move(paid));
}

QCoro::Task<Operation> VeoClient::status(QString name, CancellationToken token) const
{
    return poll(*this, m_session, m_guard, std::move(name), std::move(token));
}

QCoro::Task<void> VeoClient::download(QString uri, QString file, CancellationToken token,
                                      std::function<void(qint64, qint64)> progress) const
{
    return fetch(*this, m_session, m_guard, std::move(uri), std::move(file), std::move(token), std::move(progress));
}

HttpRequest VeoClient::request(const QUrl &url, const std::optional<QByteArray> &body) const
{
    HttpRequest result;
    result.url = url;
    result.method = body ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET");
    result.timeout = m_timeout;
    result.setHeader(GoogleRedirectGuard::keyHeader, m_key.toUtf8());
    if (url.path().contains(QLatin1String("/interactions")))
        result.setHeader("Api-Revision", "2026-05-20");
    if (body) {
        result.body = *body;
        result.setHeader("Content-Type", "application/json");
    }
    return result;
}

QUrl VeoClient::apiURL(const QString &path) const
{
    QUrl url = m_api;
    url.setPath(QStringLiteral("/v1beta/") + path);
    return url;
}

void VeoClient::validate(const HttpResponse &response)
{
    requireSuccess(response,
                   {.provider = QStringLiteral("Google"),
                    .noStatus = QStringLiteral("Invalid Google API response."),
                    .statusText = statusText,
                    .prefixOwnMessage = true});
}

QSet<QString> VeoClient::modelNames(const QByteArray &body, std::optional<QString> *nextPageToken)
{
    const QJsonObject page = JsonReading::object(body);
    QSet<QString> names;
    const QJsonArray models = JsonReading::optionalArray(page, QLatin1StringView("models")).value_or(QJsonArray());
    for (qsizetype i = 0; i < models.size(); ++i)
        names.insert(JsonReading::requiredString(JsonReading::elementObject(models, i, QLatin1StringView("models")),
                                                 QLatin1StringView("name")));
    *nextPageToken = JsonReading::optionalString(page, QLatin1StringView("nextPageToken"));
    return names;
}

QStringList VeoClient::preferredModels()
{
    QStringList models;
    for (const QLatin1StringView model : videoModels)
        models.append(model);
    return models;
}

QString VeoClient::chooseModel(const QSet<QString> &names)
{
    for (const QLatin1StringView model : videoModels) {
        if (names.contains(QStringLiteral("models/") + model))
            return model;
    }
    throw MakerError(QStringLiteral(
        "Your Google API project does not list a supported Gemini Omni Flash video model. Check paid API billing and "
        "model availability in Google AI Studio. No video request was submitted."));
}

namespace {

// "a, b or c"
QString eitherOf(const QStringList &choices)
{
    if (choices.size() < 2)
        return choices.join(QString());
    return choices.first(choices.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + choices.last();
}

} // namespace

const QStringList &VeoClient::durations()
{
    static const QStringList durations{QStringLiteral("4"), QStringLiteral("6"), QStringLiteral("8")};
    return durations;
}

const QStringList &VeoClient::resolutions()
{
    static const QStringList resolutions{QStringLiteral("720p"), QStringLiteral("1080p"), QStringLiteral("4k")};
    return resolutions;
}

QStringList VeoClient::resolutions(const QString &model)
{
    // Google documents 4K (upscaled from 720p) for Gemini Omni 1.2 Flash only.
    if (model == videoModels[0])
        return resolutions();
    if (model == videoModels[1])
        return {resolutions().at(0), resolutions().at(1)};
    return {};
}

QString VeoClient::resolutionName(const QString &resolution)
{
    return resolution == fourK() ? QStringLiteral("4K") : resolution;
}

void VeoClient::checkResolution(const QString &model, const QString &resolution)
{
    if (resolutions(model).contains(resolution))
        return;
    QStringList offered;
    for (const QString &each : resolutions(model))
        offered.append(resolutionName(each));
    throw MakerError(QStringLiteral("%1 does not make %2 video. Choose %3. No video request was submitted.")
                         .arg(model, resolutionName(resolution), eitherOf(offered)));
}

const QString &VeoClient::defaultDuration()
{
    // The longest clip.
    return durations().constLast();
}

const QString &VeoClient::defaultResolution()
{
    // The one the model makes natively.
    return resolutions().constFirst();
}

const QString &VeoClient::upscaledResolution()
{
    return resolutions().at(1);
}

const QString &VeoClient::fourK()
{
    return resolutions().constLast();
}

QByteArray VeoClient::payload(const QString &prompt, const QString &seconds, const QString &resolution,
                              const std::optional<QByteArray> &image)
{
    if (!durations().contains(seconds) || !resolutions().contains(resolution)) {
        QStringList names;
        for (const QString &each : resolutions())
            names.append(resolutionName(each));
        throw MakerError(QStringLiteral("Choose %1 seconds and %2.").arg(eitherOf(durations()), eitherOf(names)));
    }

    QJsonArray input;
    if (image)
        input.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                                 {QStringLiteral("data"), QString::fromLatin1(image->toBase64())},
                                 {QStringLiteral("mime_type"), QStringLiteral("image/png")}});
    input.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), prompt}});
    QJsonObject format{
        {QStringLiteral("type"), QStringLiteral("video")},
        {QStringLiteral("aspect_ratio"), QStringLiteral("16:9")},
        {QStringLiteral("duration"), seconds + u's'},
        {QStringLiteral("resolution"), resolution},
    };
    // An upscaled clip is well over the 4 MB up to which the guide recommends inline delivery;
    // a 4K one comes only by address.
    if (resolution != resolutions().constFirst())
        format.insert(QStringLiteral("delivery"), QStringLiteral("uri"));
    // In the background the service answers at once with the job's id; without it, it answers
    // only when the video is done, long after an ordinary connection has been dropped.
    const QJsonObject body{
        {QStringLiteral("model"), QString(videoModels.front())},
        {QStringLiteral("input"), input},
        {QStringLiteral("response_format"), format},
        {QStringLiteral("background"), true},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QUrl VeoClient::validateDownloadURL(const QString &text) const
{
    const QUrl url(text, QUrl::StrictMode);
    // The configured API origin has no port for the public host, so any explicit port fails.
    const bool accepted = url.isValid() && url.scheme() == QLatin1String("https")
        && url.host().compare(m_api.host(), Qt::CaseInsensitive) == 0 && url.userInfo().isEmpty()
        && !url.authority().contains(u'@') && url.port() == m_api.port();
    if (!accepted)
        throw MakerError(QStringLiteral("Google returned an unexpected download address. The API key was not sent "
                                        "to it."));
    return url;
}
