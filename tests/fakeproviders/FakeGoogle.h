#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class FakeProviderServer;
struct FakeResponse;

/// @brief The Gemini API's video routes with scripted answers.
///
/// GET /v1beta/models answers the configured pages of model names (the page token of page N
/// is "page-N"); POST /v1beta/interactions starts a job "fake-N" that stays "in_progress"
/// for `runningPolls` polls of GET /v1beta/interactions/<id> and then ends as the outcome
/// says; a legacy job GET /v1beta/models/veo-…/operations/<id> is done with one sample whose
/// address is on the API host and redirects to the storage host, which serves the video.
/// A request without `x-goog-api-key`, or with a key in its query, gets an error envelope.
namespace FakeGoogle {

/// The stand-in MP4 file the fake serves unless a script names its own (a file-type box and
/// an empty media box).
[[nodiscard]] QByteArray video();

enum class Outcome {
    InlineVideo, ///< "completed" with the video as base64
    Failed,      ///< "failed" with an error message
    NoVideo,     ///< "completed" with text output only
};

struct Script
{
    QList<QStringList> modelPages = {{QStringLiteral("models/gemini-2.5-flash"),
                                      QStringLiteral("models/gemini-omni-1.1-flash"),
                                      QStringLiteral("models/gemini-omni-1.2-flash")}};
    int runningPolls = 1;
    Outcome outcome = Outcome::InlineVideo;
    /// The start answer is already "completed" with the video inline.
    bool completeAtStart = false;
    /// The finished video, inline or downloaded.
    QByteArray video = FakeGoogle::video();
    /// The host the stored video is served from after the download's redirect.
    QString storageHost = QStringLiteral("127.0.0.2");
};

void install(FakeProviderServer &server, const Script &script = {});

/// A Gemini error envelope {"error": {"code", "message", "status"}}.
[[nodiscard]] FakeResponse error(int status, const QString &message);
/// One page of the model list; an empty token is left out.
[[nodiscard]] QByteArray modelsPage(const QStringList &names, const QString &nextPageToken = {});
/// An interaction answer; `video` becomes a model_output step with an MP4 content item.
[[nodiscard]] QByteArray interaction(const QString &id, const QString &status,
                                     const std::optional<QByteArray> &video = std::nullopt,
                                     const std::optional<QString> &errorMessage = std::nullopt);
} // namespace FakeGoogle
