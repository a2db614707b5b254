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
    case 400:
        return QStringLiteral("INVALID_ARGUMENT");
    case 401:
        return QStringLiteral("UNAUTHENTICATED");
    case 403:
        return QStringLiteral("PERMISSION_DENIED");
    case 404:
        return QStringLiteral("NOT_FOUND");
    case 429:
        return QStringLiteral("RESOURCE_EXHAUSTED");
    default:
        return QStringLiteral("INTERNAL");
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

struct Job
{
    int polls = 0;
    bool byAddress = false;
};

struct Jobs
{
    int started = 0;
    QHash<QString, Job> jobs;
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
        models.append(
            QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("displayName"), name.section(u'/', 1)}});
    QJsonObject page{{QStringLiteral("models"), models}};
    if (!nextPageToken.isEmpty())
        page.insert(QStringLiteral("nextPageToken"), nextPageToken);
    return QJsonDocument(page).toJson(QJsonDocument::Compact);
}

QString videoPath()
{
    return QStringLiteral("/v1beta/files/fake-video:download");
}

QByteArray interaction(const QString &id, const QString &status, const std::optional<QByteArray> &video,
                       const std::optional<QString> &errorMessage, const std::optional<QString> &videoAddress)
{
    QJsonObject body{{QStringLiteral("id"), id}, {QStringLiteral("status"), status}};
    QJsonArray steps{QJsonObject{{QStringLiteral("type"), QStringLiteral("thought")}}};
    if (video || videoAddress) {
        QJsonObject item{{QStringLiteral("type"), QStringLiteral("video")},
                         {QStringLiteral("mime_type"), QStringLiteral("video/mp4")}};
        if (video)
            item.insert(QStringLiteral("data"), QString::fromLatin1(video->toBase64()));
        else
            item.insert(QStringLiteral("uri"), *videoAddress);
        const QJsonArray content{
            QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                        {QStringLiteral("text"), QStringLiteral("Done.")}},
            item,
        };
        steps.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("model_output")},
                                 {QStringLiteral("content"), content}});
    } else if (status == QLatin1String("completed")) {
        const QJsonArray content{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                             {QStringLiteral("text"), QStringLiteral("I can't make that video.")}}};
        steps.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("model_output")},
                                 {QStringLiteral("content"), content}});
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
        if (index < 0 || index >= script.modelPages.size()
            || (!token.isEmpty() && !token.startsWith(QLatin1String("page-"))))
            return error(400, QStringLiteral("Invalid page token."));
        const QString next = index + 1 < script.modelPages.size() ? QStringLiteral("page-%1").arg(index + 1)
                                                                  : QString();
        return jsonAnswer(modelsPage(script.modelPages[index], next));
    });

    auto jobs = std::make_shared<Jobs>();
    QUrl address = server.url(videoPath());
    address.setQuery(QStringLiteral("alt=media"));
    const auto finished = [script, address](const QString &id, const Job &job, const QString &status) {
        const bool byAddress = script.delivery == Delivery::Address
            || (script.delivery == Delivery::AsRequested && job.byAddress);
        if (byAddress)
            return jsonAnswer(interaction(id, status, std::nullopt, std::nullopt, address.toString()));
        return jsonAnswer(interaction(id, status, script.video));
    };
    server.route(
        "POST", QStringLiteral("/v1beta/interactions"), [jobs, script, finished](const RecordedRequest &request) {
            if (auto refused = refusal(request))
                return *refused;
            const QJsonObject body = request.json().object();
            // Without background execution the real service generates the whole video before it
            // answers; long before that, the connection is gone.
            if (body.value(QStringLiteral("background")) != QJsonValue(true))
                return FakeResponse::closeAfterRead().after(script.foregroundHold);
            const QString id = QStringLiteral("fake-%1").arg(++jobs->started);
            Job job;
            job.byAddress = body.value(QStringLiteral("response_format")).toObject().value(QStringLiteral("delivery"))
                == QLatin1String("uri");
            jobs->jobs.insert(id, job);
            if (script.completeAtStart)
                return finished(id, job, QStringLiteral("completed"));
            return jsonAnswer(interaction(id, QStringLiteral("in_progress")));
        });
    server.route("GET", QStringLiteral("^/v1beta/interactions/[^/]+$"),
                 [jobs, script, finished](const RecordedRequest &request) {
                     if (auto refused = refusal(request))
                         return *refused;
                     const QString id = request.path.section(u'/', 3);
                     if (!jobs->jobs.contains(id))
                         return error(404, QStringLiteral("Interaction not found."));
                     Job &job = jobs->jobs[id];
                     const int poll = ++job.polls;
                     if (!script.waitingStatuses.isEmpty() && poll <= script.waitingStatuses.size())
                         return jsonAnswer(interaction(id, script.waitingStatuses[poll - 1]));
                     if (script.waitingStatuses.isEmpty() && poll <= script.runningPolls)
                         return jsonAnswer(interaction(id, QStringLiteral("in_progress")));
                     switch (script.outcome) {
                     case Outcome::InlineVideo:
                         return finished(id, job, QStringLiteral("completed"));
                     case Outcome::Failed:
                         return jsonAnswer(interaction(id, QStringLiteral("failed"), std::nullopt,
                                                       QStringLiteral("The video could not be generated.")));
                     case Outcome::Status:
                         return jsonAnswer(interaction(id, script.finalStatus));
                     case Outcome::NoVideo:
                         break;
                     }
                     return jsonAnswer(interaction(id, QStringLiteral("completed")));
                 });

    const QUrl sample = server.url(videoPath());
    server.route(
        "GET", QStringLiteral("^/v1beta/models/veo-[^/]+/operations/[^/]+$"), [sample](const RecordedRequest &request) {
            if (auto refused = refusal(request))
                return *refused;
            const QJsonObject videoSample{
                {QStringLiteral("video"), QJsonObject{{QStringLiteral("uri"), sample.toString()}}}};
            const QJsonObject response{{QStringLiteral("generateVideoResponse"),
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
