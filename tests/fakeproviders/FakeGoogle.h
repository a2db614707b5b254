#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class FakeProviderServer;
struct FakeResponse;
struct RecordedRequest;

/// @brief The Gemini API's video routes with scripted answers.
///
/// GET /v1beta/models answers the configured pages of model names (the page token of page N
/// is "page-N"); POST /v1beta/interactions with `"background": true` starts a job "fake-N"
/// and answers "in_progress" at once, as the documented service does; without it the service
/// would answer only when the video is done, so the fake holds the connection for
/// `foregroundHold` and closes it unanswered, as the connection's far end would. A job stays
/// running for `runningPolls` polls of GET /v1beta/interactions/<id> (or answers
/// `waitingStatuses` in turn) and then ends as the outcome says, its video inline or, when the
/// job asked for `delivery: "uri"` or 4K, as an address on the API host. A resolution outside
/// 360p, 720p, 1080p and 4k, or 4k for a model other than gemini-omni-1.2-flash, is refused
/// with 400 INVALID_ARGUMENT before any job starts. Each job may follow a
/// schedule of its own (`Script::jobs`, `Script::jobsByPrompt`), by polls or by time since its
/// submission; the jobs last as long as the server (until the fake is installed again). A legacy job GET
/// /v1beta/models/veo-…/operations/<id> is done with one sample whose address is on the API host and redirects to the
/// storage host, which serves the video. A request without `x-goog-api-key`, or with a key in its query, gets an error
/// envelope.
namespace FakeGoogle {

/// The stand-in MP4 file the fake serves unless a script names its own (a file-type box and
/// an empty media box).
[[nodiscard]] QByteArray video();

enum class Outcome {
    InlineVideo, ///< "completed" with the video, inline or by address as delivered, and its `usage`
    Failed, ///< "failed" with one reason in its `errors`
    NoVideo, ///< "completed" with text output only
    Status, ///< `finalStatus` without output, e.g. "incomplete" or one we never documented
};

/// How a finished video reaches the client.
enum class Delivery {
    AsRequested, ///< by address when the job's `response_format.delivery` is "uri" or it is 4K, else inline
    Inline,
    Address,
};

/// One job's schedule. Until it is done its polls answer `waitingStatuses` in turn, or
/// "in_progress"; then every poll answers the outcome.
struct JobScript
{
    /// Polls that answer "in_progress" before the outcome.
    int runningPolls = 1;
    /// When not empty, the statuses of the polls before the outcome, in order (replaces
    /// `runningPolls`).
    QStringList waitingStatuses;
    /// When set, the job is done once this long has passed since its submission, however often
    /// it is polled (replaces `runningPolls`; `waitingStatuses` answer in turn, the last one
    /// repeating until then).
    std::optional<std::chrono::milliseconds> runningFor;
    Outcome outcome = Outcome::InlineVideo;
    QString finalStatus = QStringLiteral("incomplete");
};

struct Script
{
    QList<QStringList> modelPages = {{QStringLiteral("models/gemini-2.5-flash"),
                                      QStringLiteral("models/gemini-omni-1.1-flash"),
                                      QStringLiteral("models/gemini-omni-1.2-flash")}};
    int runningPolls = 1;
    /// When not empty, the statuses of the polls before the outcome, in order (replaces
    /// `runningPolls`), for example "queued" then "in_progress".
    QStringList waitingStatuses;
    Outcome outcome = Outcome::InlineVideo;
    QString finalStatus = QStringLiteral("incomplete");
    Delivery delivery = Delivery::AsRequested;
    /// How long a submission without background execution is held before it is dropped.
    std::chrono::milliseconds foregroundHold = std::chrono::seconds(3);
    /// The start answer is already "completed" with the video inline.
    bool completeAtStart = false;
    /// The finished video, inline or downloaded.
    QByteArray video = FakeGoogle::video();
    /// The host the stored video is served from after the download's redirect.
    QString storageHost = QStringLiteral("127.0.0.2");
    /// When set, as `JobScript::runningFor`, for every job that follows the shared fields above.
    std::optional<std::chrono::milliseconds> runningFor;
    /// The schedule of the Nth job started ("fake-N" takes `jobs[N-1]`); a job past the end of
    /// the list follows the shared fields (`runningPolls`, `waitingStatuses`, `runningFor`,
    /// `outcome`, `finalStatus`).
    QList<JobScript> jobs;
    /// The schedule of a job whose prompt (`promptOf`) is a key, before `jobs`: for jobs
    /// submitted together, which reach the fake in no set order.
    QHash<QString, JobScript> jobsByPrompt;
    /// When set, told a line of text as each job starts and when it first answers its end.
    std::function<void(const QString &line)> report;
};

void install(FakeProviderServer &server, const Script &script = {});

/// A Gemini error envelope {"error": {"code", "message", "status"}}.
[[nodiscard]] FakeResponse error(int status, const QString &message);
/// One page of the model list; an empty token is left out.
[[nodiscard]] QByteArray modelsPage(const QStringList &names, const QString &nextPageToken = {});
/// An interaction answer; `video` becomes a model_output step with an MP4 content item, and so
/// does `videoAddress`, as the item's `uri`; `errorMessage` is the one entry of its `errors`.
[[nodiscard]] QByteArray interaction(const QString &id, const QString &status,
                                     const std::optional<QByteArray> &video = std::nullopt,
                                     const std::optional<QString> &errorMessage = std::nullopt,
                                     const std::optional<QString> &videoAddress = std::nullopt,
                                     const std::optional<QJsonObject> &usage = std::nullopt);
/// The path of a finished interaction's video address (with "?alt=media" in the address).
[[nodiscard]] QString videoPath();

/// A job submission's prompt: the text items of its `input`, joined by line breaks (an image
/// item is left out), or the input itself when it is a string; empty when there is none.
[[nodiscard]] QString promptOf(const RecordedRequest &submission);
/// The POST /v1beta/interactions requests the server recorded (since its last `clearRequests`),
/// whatever they were answered: each may have been a paid job.
[[nodiscard]] int submissions(const FakeProviderServer &server);
/// The same requests, counted by `promptOf`.
[[nodiscard]] QHash<QString, int> submissionsByPrompt(const FakeProviderServer &server);
/// The status requests GET /v1beta/interactions/<id> the server recorded for one job, named
/// "fake-N" or "interactions/fake-N".
[[nodiscard]] int polls(const FakeProviderServer &server, const QString &job);
} // namespace FakeGoogle
