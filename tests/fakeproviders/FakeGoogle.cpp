#include "FakeGoogle.h"

#include "FakeProviderServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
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

// The resolutions the Interactions API's video format lists, and the models Google documents
// 4K for (upscaled from 720p).
const QStringList videoResolutions = {QStringLiteral("360p"), QStringLiteral("720p"), QStringLiteral("1080p"),
                                      QStringLiteral("4k")};
const QStringList fourKModels = {QStringLiteral("gemini-omni-1.2-flash")};

// Why a job's format would be refused.
std::optional<FakeResponse> formatRefusal(const QJsonObject &body)
{
    const QJsonValue value =
        body.value(QStringLiteral("response_format")).toObject().value(QStringLiteral("resolution"));
    if (value.isUndefined())
        return std::nullopt;
    const QString resolution = value.toString();
    if (!videoResolutions.contains(resolution))
        return error(400, QStringLiteral("Invalid value at 'response_format.resolution': \"%1\".").arg(resolution));
    const QString model = body.value(QStringLiteral("model")).toString();
    if (resolution == QLatin1String("4k") && !fourKModels.contains(model))
        return error(400, QStringLiteral("Resolution 4k is not supported by model %1.").arg(model));
    return std::nullopt;
}

struct Job
{
    int polls = 0;
    bool byAddress = false;
    QJsonObject usage;
    JobScript schedule;
    std::chrono::steady_clock::time_point submitted;
    bool reportedEnd = false;
};

struct Jobs
{
    int started = 0;
    QHash<QString, Job> jobs;
};

const QString interactionsPath = QStringLiteral("/v1beta/interactions");

JobScript sharedSchedule(const Script &script)
{
    return {script.runningPolls, script.waitingStatuses, script.runningFor, script.outcome, script.finalStatus};
}

JobScript scheduleOf(const Script &script, int number, const QString &prompt)
{
    if (const auto named = script.jobsByPrompt.constFind(prompt); named != script.jobsByPrompt.cend())
        return *named;
    if (number <= script.jobs.size())
        return script.jobs[number - 1];
    return sharedSchedule(script);
}

QString inSeconds(std::chrono::milliseconds time)
{
    return QString::number(double(time.count()) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

QString describe(const JobScript &schedule)
{
    if (schedule.runningFor)
        return QStringLiteral("done %1 after its submission").arg(inSeconds(*schedule.runningFor));
    const qsizetype polls = schedule.waitingStatuses.isEmpty() ? schedule.runningPolls
                                                               : schedule.waitingStatuses.size();
    return QStringLiteral("done after %1 status requests").arg(polls);
}

// Plausible counts in the documented shape: the prompt at about four bytes a token, a start
// picture as one image, and the clip at a fixed rate a second.
QJsonObject usageFor(const QJsonObject &submission, const QString &prompt)
{
    const qint64 text = std::max<qint64>(1, (prompt.toUtf8().size() + 3) / 4);
    qint64 image = 0;
    for (const QJsonValue item : submission.value(QStringLiteral("input")).toArray())
        image += item[QStringLiteral("type")] == QLatin1String("image") ? 258 : 0;
    const QString duration = submission.value(QStringLiteral("response_format"))[QStringLiteral("duration")].toString();
    const qint64 video = qint64(duration.chopped(duration.endsWith(u's') ? 1 : 0).toInt()) * 1000;
    const auto entry = [](const char *modality, qint64 tokens) {
        return QJsonObject{{QStringLiteral("modality"), QLatin1String(modality)}, {QStringLiteral("tokens"), tokens}};
    };
    QJsonArray input{entry("text", text)};
    if (image > 0)
        input.append(entry("image", image));
    return {
        {QStringLiteral("total_input_tokens"), text + image},
        {QStringLiteral("total_output_tokens"), video},
        {QStringLiteral("total_tokens"), text + image + video},
        {QStringLiteral("input_tokens_by_modality"), input},
        {QStringLiteral("output_tokens_by_modality"), QJsonArray{entry("video", video)}},
    };
}

// The status a poll answers while the job runs, or nothing once it is done.
std::optional<QString> waitingStatus(const Job &job)
{
    const JobScript &schedule = job.schedule;
    const QStringList &statuses = schedule.waitingStatuses;
    if (schedule.runningFor) {
        if (std::chrono::steady_clock::now() - job.submitted >= *schedule.runningFor)
            return std::nullopt;
        return statuses.isEmpty() ? QStringLiteral("in_progress")
                                  : statuses[std::min(qsizetype(job.polls), statuses.size()) - 1];
    }
    if (!statuses.isEmpty())
        return job.polls <= statuses.size() ? std::optional(statuses[job.polls - 1]) : std::nullopt;
    return job.polls <= schedule.runningPolls ? std::optional(QStringLiteral("in_progress")) : std::nullopt;
}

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
                       const std::optional<QString> &errorMessage, const std::optional<QString> &videoAddress,
                       const std::optional<QJsonObject> &usage)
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
        body.insert(QStringLiteral("errors"), QJsonArray{QJsonObject{{QStringLiteral("message"), *errorMessage}}});
    if (usage)
        body.insert(QStringLiteral("usage"), *usage);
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
            return jsonAnswer(interaction(id, status, std::nullopt, std::nullopt, address.toString(), job.usage));
        return jsonAnswer(interaction(id, status, script.video, std::nullopt, std::nullopt, job.usage));
    };
    server.route("POST", interactionsPath, [jobs, script, finished](const RecordedRequest &request) {
        if (auto refused = refusal(request))
            return *refused;
        const QJsonObject body = request.json().object();
        // Without background execution the real service generates the whole video before it
        // answers; long before that, the connection is gone.
        if (body.value(QStringLiteral("background")) != QJsonValue(true))
            return FakeResponse::closeAfterRead().after(script.foregroundHold);
        if (auto refused = formatRefusal(body))
            return *refused;
        const int number = ++jobs->started;
        const QString id = QStringLiteral("fake-%1").arg(number);
        const QString prompt = promptOf(request);
        Job job;
        const QJsonObject format = body.value(QStringLiteral("response_format")).toObject();
        // A 4K clip is far over the size up to which a video comes inline: it comes by address.
        job.byAddress = format.value(QStringLiteral("delivery")) == QLatin1String("uri")
            || format.value(QStringLiteral("resolution")) == QLatin1String("4k");
        job.schedule = scheduleOf(script, number, prompt);
        job.usage = usageFor(body, prompt);
        job.submitted = std::chrono::steady_clock::now();
        job.reportedEnd = script.completeAtStart;
        jobs->jobs.insert(id, job);
        if (script.report)
            script.report(
                QStringLiteral("%1 started for \"%2\", %3")
                    .arg(id, prompt.simplified().left(60),
                         script.completeAtStart ? QStringLiteral("completed at once") : describe(job.schedule)));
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
                     ++job.polls;
                     if (const std::optional<QString> status = waitingStatus(job))
                         return jsonAnswer(interaction(id, *status));
                     const JobScript &schedule = job.schedule;
                     if (script.report && !job.reportedEnd) {
                         job.reportedEnd = true;
                         const auto taken = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - job.submitted);
                         script.report(QStringLiteral("%1 ended at status request %2, %3 after its submission")
                                           .arg(id)
                                           .arg(job.polls)
                                           .arg(inSeconds(taken)));
                     }
                     switch (schedule.outcome) {
                     case Outcome::InlineVideo:
                         return finished(id, job, QStringLiteral("completed"));
                     case Outcome::Failed:
                         return jsonAnswer(interaction(id, QStringLiteral("failed"), std::nullopt,
                                                       QStringLiteral("The video could not be generated.")));
                     case Outcome::Status:
                         return jsonAnswer(interaction(id, schedule.finalStatus));
                     case Outcome::NoVideo:
                         break;
                     }
                     return jsonAnswer(interaction(id, QStringLiteral("completed"), std::nullopt, std::nullopt,
                                                   std::nullopt, job.usage));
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

QString promptOf(const RecordedRequest &submission)
{
    const QJsonValue input = submission.json().object().value(QStringLiteral("input"));
    if (input.isString())
        return input.toString();
    QStringList texts;
    for (const QJsonValue &item : input.toArray()) {
        if (item[QStringLiteral("type")] == QLatin1String("text"))
            texts.append(item[QStringLiteral("text")].toString());
    }
    return texts.join(u'\n');
}

int submissions(const FakeProviderServer &server)
{
    int count = 0;
    for (const RecordedRequest &request : server.requests(interactionsPath))
        count += request.method == "POST";
    return count;
}

QHash<QString, int> submissionsByPrompt(const FakeProviderServer &server)
{
    QHash<QString, int> counts;
    for (const RecordedRequest &request : server.requests(interactionsPath)) {
        if (request.method == "POST")
            ++counts[promptOf(request)];
    }
    return counts;
}

int polls(const FakeProviderServer &server, const QString &job)
{
    const QString id = job.startsWith(QLatin1String("interactions/")) ? job.section(u'/', 1) : job;
    int count = 0;
    for (const RecordedRequest &request : server.requests(interactionsPath + u'/' + id))
        count += request.method == "GET";
    return count;
}

} // namespace FakeGoogle
