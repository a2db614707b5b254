#pragma once

#include "CancellationToken.h"
#include "GoogleRedirectGuard.h"
#include "HttpSession.h"
#include "PaidRequest.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

struct Endpoints;

/// @brief Makes moving backgrounds with the Gemini API's video models.
///
/// A small value made for one workflow: the key, the session and the API's addresses. It finds
/// a supported video model, submits a job, polls it and fetches the finished MP4. The key goes
/// only into the `x-goog-api-key` header and only to the Gemini API host.
class VeoClient
{
public:
    struct VideoResponse
    {
        /// The `video.uri` of each generated sample, in order.
        QStringList sampleURIs;
        std::optional<QStringList> raiMediaFilteredReasons;
    };

    /// A legacy job's result.
    struct Result
    {
        std::optional<VideoResponse> generateVideoResponse;
    };

    /// One modality's share of a count, as an interaction's `usage` breaks it down.
    struct ModalityTokens
    {
        /// As Google spelt it: "text", "image", "audio", "video", "document" or a newer one.
        QString modality;
        qint64 tokens = 0;
    };

    /// An interaction's `usage`, each count as Google gave it; one not given is empty.
    struct Usage
    {
        std::optional<qint64> totalInputTokens;
        std::optional<qint64> totalOutputTokens;
        std::optional<qint64> totalThoughtTokens;
        std::optional<qint64> totalCachedTokens;
        std::optional<qint64> totalToolUseTokens;
        std::optional<qint64> totalTokens;
        QList<ModalityTokens> inputTokensByModality;
        QList<ModalityTokens> outputTokensByModality;
    };

    /// One Google video job as last seen.
    struct Operation
    {
        /// "interactions/" + id, or a legacy "models/veo-…/operations/…" name.
        std::optional<QString> name;
        std::optional<bool> done;
        /// The message to show when the job failed or ended without a video.
        std::optional<QString> error;
        /// Legacy jobs only.
        std::optional<Result> response;
        /// The finished MP4 when the answer carried it.
        std::optional<QByteArray> inlineVideo;
        /// The finished MP4's download address when the answer carried that instead.
        std::optional<QString> videoAddress;
        /// An interaction's status as Google spelt it.
        QString status;
        /// What the interaction says it used, when it says so (legacy jobs never do).
        std::optional<Usage> usage;
        /// The job ended the wait in a state we do not know: it may still be running or
        /// finished at Google, so it must stay resumable rather than be forgotten.
        bool keepJob = false;

        [[nodiscard]] bool isDone() const { return done.value_or(false); }
    };

    /// With a fresh session that trusts the endpoints' loopback authorities.
    VeoClient(QString key, const Endpoints &endpoints);
    VeoClient(QString key, HttpSession session, const Endpoints &endpoints);

    /// The bare id of the best supported video model of the key's project.
    [[nodiscard]] QCoro::Task<QString> availableModel(CancellationToken token = {}) const;
    /// Submits a job with the discovered model. Throws `MakerError` with the user's sentence,
    /// `Error` for transport and decoding failures, `CancelledError` when cancelled. `paid`
    /// hears of the job's request as it leaves and of its answer.
    [[nodiscard]] QCoro::Task<Operation> start(QString prompt, QString seconds, QString resolution,
                                               std::optional<QByteArray> image, CancellationToken token = {},
                                               PaidRequest paid = {}) const;
    /// One poll of a job by its name; a bad name fails before any request.
    [[nodiscard]] QCoro::Task<Operation> status(QString name, CancellationToken token = {}) const;
    /// Writes the answer body of a download address (the MP4 file) into the new `file` as it
    /// arrives, following redirects through the guard; `progress` hears of the bytes received,
    /// as `HttpRequest::progress` says. The file exists only when this succeeds.
    [[nodiscard]] QCoro::Task<void> download(QString uri, QString file, CancellationToken token = {},
                                             std::function<void(qint64, qint64)> progress = {}) const;

    /// A request for `url`: POST with a JSON body when one is given, GET otherwise.
    [[nodiscard]] HttpRequest request(const QUrl &url, const std::optional<QByteArray> &body = std::nullopt) const;
    /// The address of an API path below "/v1beta/", with optional query items.
    [[nodiscard]] QUrl apiURL(const QString &path) const;

    /// Returns for a 2xx status; otherwise throws "Google HTTP <status>: <message>", followed by
    /// " (request <id>)" when the answer names its request id.
    static void validate(const HttpResponse &response);
    /// The names on one page of the model list, and the next page's token when it names one.
    [[nodiscard]] static QSet<QString> modelNames(const QByteArray &body, std::optional<QString> *nextPageToken);
    /// The supported models' bare ids, best first.
    [[nodiscard]] static QStringList preferredModels();
    /// From names as Google lists them ("models/…").
    [[nodiscard]] static QString chooseModel(const QSet<QString> &names);
    /// The clip lengths in seconds and the resolutions a job may ask for, in the pickers' order.
    [[nodiscard]] static const QStringList &durations();
    [[nodiscard]] static const QStringList &resolutions();
    /// The resolutions `model` (a bare id) makes; empty for a model the program does not send.
    [[nodiscard]] static QStringList resolutions(const QString &model);
    /// A resolution as the user reads it: "720p", "1080p", "4K".
    [[nodiscard]] static QString resolutionName(const QString &resolution);
    /// Throws, before anything is paid, when `model` does not make `resolution`.
    static void checkResolution(const QString &model, const QString &resolution);
    [[nodiscard]] static const QString &defaultDuration();
    [[nodiscard]] static const QString &defaultResolution();
    /// 1080p, which Google reaches by upscaling the model's own 720p (as it does 4K).
    [[nodiscard]] static const QString &upscaledResolution();
    /// Google's spelling of the 3840 × 2160 resolution.
    [[nodiscard]] static const QString &fourK();
    /// The JSON body of a job; throws for unsupported seconds or resolution.
    [[nodiscard]] static QByteArray payload(const QString &prompt, const QString &seconds, const QString &resolution,
                                            const std::optional<QByteArray> &image);
    /// Whether `name` is an interaction's ("interactions/" + id) rather than a legacy operation's.
    [[nodiscard]] static bool isInteraction(const QString &name);
    static void validateOperationName(const QString &name);
    /// Reads an interaction answer. A job that ended without a video carries the service's
    /// reasons (its `errors` and its steps' `error`) after the program's own sentence.
    [[nodiscard]] static Operation operation(const QByteArray &body);
    /// The reasons shown after a sentence, and the longest shown of each.
    static constexpr qsizetype shownReasons = 3;
    static constexpr qsizetype longestReason = 200;
    /// The sentence for an interaction status that is neither running nor documented as final.
    [[nodiscard]] static QString unknownStatus(const QString &status);
    /// Reads a legacy operation answer.
    [[nodiscard]] static Operation legacyOperation(const QByteArray &body);
    /// The download address of a finished legacy job's first video.
    [[nodiscard]] static QString videoURI(const Operation &operation);
    /// The parsed address when it is https on the API host with no user information or
    /// other port; throws otherwise.
    [[nodiscard]] QUrl validateDownloadURL(const QString &text) const;

    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(900);
    static constexpr int maximumModelPages = 20;
    /// A generated clip of a few seconds is tens of megabytes; this leaves room for long ones.
    static constexpr qint64 largestVideo = qint64(4) * 1024 * 1024 * 1024;
    [[nodiscard]] const QString &key() const { return m_key; }
    /// For tests: the longest wait without any transfer.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

private:
    QString m_key;
    HttpSession m_session;
    QUrl m_api;
    GoogleRedirectGuard m_guard;
    std::chrono::milliseconds m_timeout = defaultTimeout;
};
