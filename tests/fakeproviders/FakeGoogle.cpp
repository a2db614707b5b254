#include "FakeGoogle.h"

#include "FakeProviderServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <memory>

namespace FakeGoogle {

namespace {

QString statusName(int status)
{
    switch (status) {
    case 400: return QStringLiteral("INVALID_ARGUMENT");
    case 401: return QStringLiteral("UNAUTHENTICATED");
    case 403: return QStringLiteral("PERMISSION_DENIED");
    case 404: return QStringLiteral("NOT_FOUND");
    case 429: return QStringLiteral("RESOURCE_EXHAUSTED");
    default: return QStringLiteral("INTERNAL");
    }
}

// Why a request would be refused by the real API, if it would.
std::optional<FakeResponse> refusal(const RecordedRequest &request)
{
    if (request.query.hasQueryItem(QStringLiteral("key")))
        return error(400, QStringLiteral("API keys are not accepted in the query by this fake."));
    if (request.header("x-goog-api-key").isEmpty())
        return error(401, QStringLiteral("Method doesn't allow unregistered callers. Please use API Key."));
    return std::nullopt;
}

FakeResponse jsonAnswer(const QByteArray &body)
{
    return FakeResponse::text(body, 200, "application/json");
}

struct Jobs
{
    int started = 0;
    QHash<QString, int> polls;
};

} // namespace

FakeResponse error(int status, const QString &message)
{
    const QJsonObject body{{QStringLiteral("code"), status},
                           {QStringLiteral("message"), message},
                           {QStringLiteral("status"), statusName(status)}};
    return FakeResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("error"), body}}), status);
}

QByteArray modelsPage(const QStringList &names, const QString &nextPageToken)
{
    QJsonArray models;
    for (const QString &name : names)
        models.append(QJsonObject{{QStringLiteral("name"), name},
                                  {QStringLiteral("displayName"), name.section(u'/', 1)}});
    QJsonObject page{{QStringLiteral("models"), models}};
    if (!nextPageToken.isEmpty())
        page.insert(QStringLiteral("nextPageToken"), nextPageToken);
    return QJsonDocument(page).toJson(QJsonDocument::Compact);
}

QByteArray interaction(const QString &id, const QString &status, const std::optional<QByteArray> &video,
                       const std::optional<QString> &errorMessage)
{
    QJsonObject body{{QStringLiteral("id"), id}, {QStringLiteral("status"), status}};
    QJsonArray steps{QJsonObject{{QStringLiteral("type"), QStringLiteral("thought")}}};
    if (video) {
        const QJsonArray content{
            QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), QStringLiteral("Done.")}},
            QJsonObject{{QStringLiteral("type"), QStringLiteral("video")},
                        {QStringLiteral("mime_type"), QStringLiteral("video/mp4")},
                        {QStringLiteral("data"), QString::fromLatin1(video->toBase64())}},
        };
        steps.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("model_output")}, {QStringLiteral("content"), content}});
    } else if (status == QLatin1String("completed")) {
        const QJsonArray content{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                             {QStringLiteral("text"), QStringLiteral("I can't make that video.")}}};
        steps.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("model_output")}, {QStringLiteral("content"), content}});
    }
    body.insert(QStringLiteral("steps"), steps);
    if (errorMessage)
        body.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), *errorMessage}});
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray video()
{
    QByteArray bytes = QByteArray::fromHex("00000018667479706d703432000000006d70343269736f6d");
    bytes += QByteArray::fromHex("00000008") + "mdat";
    return bytes;
}

void install(FakeProviderServer &server, const Script &script)
{
    server.route("GET", QStringLiteral("/v1beta/models"), [script](const RecordedRequest &request) {
        if (auto refused = refusal(request))
            return *refused;
        const QString token = request.query.queryItemValue(QStringLiteral("pageToken"));
        const int index = token.isEmpty() ? 0 : token.mid(5).toInt();
        if (index < 0 || index >= script.modelPages.size() || (!token.isEmpty() && !token.startsWith(QLatin1String("page-"))))
            return error(400, QStringLiteral("Invalid page token."));
        const QString next = index + 1 < script.modelPages.size() ? QStringLiteral("page-%1").arg(index + 1) : QString();
        return jsonAnswer(modelsPage(script.modelPages[index], next));
    });

    auto jobs = std::make_shared<Jobs>();
    server.route("POST", QStringLiteral("/v1beta/interactions"), [jobs, script](const RecordedRequest &request) {
        if (auto refused = refusal(request))
            return *refused;
        const QString id = QStringLiteral("fake-%1").arg(++jobs->started);
        jobs->polls.insert(id, 0);
        if (script.completeAtStart)
            return jsonAnswer(interaction(id, QStringLiteral("completed"), script.video));
        return jsonAnswer(interaction(id, QStringLiteral("in_progress")));
    });
    server.route("GET", QStringLiteral("^/v1beta/interactions/[^/]+$"), [jobs, script](const RecordedRequest &request) {
        if (auto refused = refusal(request))
            return *refused;
        const QString id = request.path.section(u'/', 3);
        if (!jobs->polls.contains(id))
            return error(404, QStringLiteral("Interaction not found."));
        if (++jobs->polls[id] <= script.runningPolls)
            return jsonAnswer(interaction(id, QStringLiteral("in_progress")));
        switch (script.outcome) {
        case Outcome::InlineVideo:
            return jsonAnswer(interaction(id, QStringLiteral("completed"), script.video));
        case Outcome::Failed:
            return jsonAnswer(interaction(id, QStringLiteral("failed"), std::nullopt,
                                          QStringLiteral("The video could not be generated.")));
        case Outcome::NoVideo:
            break;
        }
        return jsonAnswer(interaction(id, QStringLiteral("completed")));
    });

    const QUrl sample = server.url(QStringLiteral("/v1beta/files/fake-video:download"));
    server.route("GET", QStringLiteral("^/v1beta/models/veo-[^/]+/operations/[^/]+$"),
                 [sample](const RecordedRequest &request) {
                     if (auto refused = refusal(request))
                         return *refused;
                     const QJsonObject videoSample{{QStringLiteral("video"), QJsonObject{{QStringLiteral("uri"), sample.toString()}}}};
                     const QJsonObject response{
                         {QStringLiteral("generateVideoResponse"),
                          QJsonObject{{QStringLiteral("generatedSamples"), QJsonArray{videoSample}}}}};
                     const QJsonObject body{{QStringLiteral("name"), request.path.mid(8)},
                                            {QStringLiteral("done"), true},
                                            {QStringLiteral("response"), response}};
                     return FakeResponse::json(QJsonDocument(body));
                 });
    const QUrl stored = server.url(QStringLiteral("/storage/fake-video.mp4"), script.storageHost);
    server.route("GET", sample.path(), [stored](const RecordedRequest &request) {
        if (auto refused = refusal(request))
            return *refused;
        return FakeResponse::redirect(stored);
    });
    server.route("GET", stored.path(), FakeResponse::text(script.video, 200, "video/mp4"), script.storageHost);
}

} // namespace FakeGoogle
