#include "VeoClient.h"

#include "Error.h"
#include "JsonReading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>
#include <array>

// Reading Google's answers: a job's name and state, its reasons, its usage and its video.

namespace {

using Operation = VeoClient::Operation;

const QLatin1StringView interactionPrefix("interactions/");

// Every status the Interactions API documents; a status outside both lists is one we have not
// seen, and waiting on it could last for ever.
const std::array<QLatin1StringView, 2> runningStates = {
    QLatin1StringView("in_progress"),
    QLatin1StringView("queued"),
};
const std::array<QLatin1StringView, 6> finalStates = {
    QLatin1StringView("completed"),       QLatin1StringView("failed"),     QLatin1StringView("cancelled"),
    QLatin1StringView("requires_action"), QLatin1StringView("incomplete"), QLatin1StringView("budget_exceeded"),
};

template<std::size_t N>
bool isOneOf(const std::array<QLatin1StringView, N> &states, const QString &status)
{
    return std::find(states.cbegin(), states.cend(), status) != states.cend();
}

QString noVideoFromLegacyJob()
{
    return QStringLiteral("Google finished this job without a video. The provider may have filtered the generation. "
                          "Adjust the scene description before trying again.");
}

bool isAllowedNameCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_'
        || c == u'.';
}

bool allAllowed(QStringView text)
{
    return std::all_of(text.begin(), text.end(), isAllowedNameCharacter);
}

std::optional<QString> interactionMessage(const QJsonObject &interaction)
{
    if (const auto error = JsonReading::optionalObject(interaction, QLatin1StringView("error")))
        return JsonReading::requiredString(*error, QLatin1StringView("message"));
    return std::nullopt;
}

// A line of the service's own text as the user will read it: one line, printable, bounded.
QString shownText(const QString &text)
{
    QString line;
    for (const QChar c : text.simplified()) {
        if (c.isPrint())
            line.append(c);
    }
    if (line.size() > VeoClient::longestReason)
        line = line.left(VeoClient::longestReason - 1).trimmed() + u'…';
    if (!line.isEmpty() && !line.endsWith(u'.') && !line.endsWith(u'!') && !line.endsWith(u'?') && !line.endsWith(u'…'))
        line.append(u'.');
    return line;
}

// The `message` of an object's `error`, or nothing; read leniently, since a reason in a shape
// we did not expect must not hide the job's end.
std::optional<QString> lenientMessage(const QJsonValue &error)
{
    const QJsonValue message = error.toObject().value(QLatin1StringView("message"));
    if (!message.isString() || message.toString().trimmed().isEmpty())
        return std::nullopt;
    return message.toString();
}

// What the service says went wrong: the entries of the interaction's `errors` (its platform
// faults), then each step's own `error`, and the older single `error`, each once.
QStringList reasonsOf(const QJsonObject &interaction)
{
    QStringList reasons;
    const auto add = [&reasons](const std::optional<QString> &message) {
        if (!message)
            return;
        const QString line = shownText(*message);
        if (!line.isEmpty() && !reasons.contains(line))
            reasons.append(line);
    };
    for (const QJsonValue error : interaction.value(QLatin1StringView("errors")).toArray())
        add(lenientMessage(error));
    for (const QJsonValue step : interaction.value(QLatin1StringView("steps")).toArray())
        add(lenientMessage(step.toObject().value(QLatin1StringView("error"))));
    add(lenientMessage(interaction.value(QLatin1StringView("error"))));
    return reasons;
}

// "<sentence>. Google's reason: …", the first few reasons only.
QString withReasons(QString sentence, const QStringList &reasons)
{
    if (reasons.isEmpty())
        return sentence;
    if (!sentence.endsWith(u'.'))
        sentence.append(u'.');
    sentence += reasons.size() == 1 ? QStringLiteral(" Google's reason: ") : QStringLiteral(" Google's reasons: ");
    sentence += reasons.first(std::min(reasons.size(), VeoClient::shownReasons)).join(u' ');
    if (reasons.size() > VeoClient::shownReasons)
        sentence += QStringLiteral(" (and %1 more)").arg(reasons.size() - VeoClient::shownReasons);
    return sentence;
}

// An ISO base media file (MP4) opens with its file-type box: a big-endian size that covers at
// least the type, a major brand and a minor version, then "ftyp". Only the first bytes are read.
bool startsAsMP4(const QByteArray &bytes)
{
    if (bytes.size() < 16 || QByteArrayView(bytes).sliced(4, 4) != "ftyp")
        return false;
    const quint32 size = qFromBigEndian<quint32>(bytes.constData());
    return size >= 16 && size <= quint64(bytes.size());
}

VeoClient::Usage usageOf(const QJsonObject &usage)
{
    using JsonReading::lenientCount;
    const auto byModality = [&usage](QLatin1StringView name) {
        QList<VeoClient::ModalityTokens> counts;
        for (const QJsonValue entry : usage.value(name).toArray()) {
            const QJsonValue modality = entry.toObject().value(QLatin1StringView("modality"));
            const auto tokens = lenientCount(entry.toObject(), QLatin1StringView("tokens"));
            if (modality.isString() && tokens)
                counts.append({modality.toString(), *tokens});
        }
        return counts;
    };
    return {
        .totalInputTokens = lenientCount(usage, QLatin1StringView("total_input_tokens")),
        .totalOutputTokens = lenientCount(usage, QLatin1StringView("total_output_tokens")),
        .totalThoughtTokens = lenientCount(usage, QLatin1StringView("total_thought_tokens")),
        .totalCachedTokens = lenientCount(usage, QLatin1StringView("total_cached_tokens")),
        .totalToolUseTokens = lenientCount(usage, QLatin1StringView("total_tool_use_tokens")),
        .totalTokens = lenientCount(usage, QLatin1StringView("total_tokens")),
        .inputTokensByModality = byModality(QLatin1StringView("input_tokens_by_modality")),
        .outputTokensByModality = byModality(QLatin1StringView("output_tokens_by_modality")),
    };
}

struct VideoItem
{
    std::optional<QByteArray> data;
    std::optional<QString> uri;
};

// The first video item among the model's output decides; other items are skipped. It carries
// the MP4 inline (`data`) or, when delivery by address was asked for, its address (`uri`).
VideoItem videoItem(const QJsonObject &interaction)
{
    const QJsonArray steps = JsonReading::optionalArray(interaction, QLatin1StringView("steps")).value_or(QJsonArray());
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QJsonObject step = JsonReading::elementObject(steps, i, QLatin1StringView("steps"));
        if (JsonReading::optionalString(step, QLatin1StringView("type")) != QLatin1String("model_output"))
            continue;
        const QJsonArray content =
            JsonReading::optionalArray(step, QLatin1StringView("content")).value_or(QJsonArray());
        for (qsizetype j = 0; j < content.size(); ++j) {
            const QJsonObject item = JsonReading::elementObject(content, j, QLatin1StringView("content"));
            if (JsonReading::optionalString(item, QLatin1StringView("type")) != QLatin1String("video"))
                continue;
            const auto mimeType = JsonReading::optionalString(item, QLatin1StringView("mime_type"));
            const auto data = JsonReading::optionalString(item, QLatin1StringView("data"));
            const auto uri = JsonReading::optionalString(item, QLatin1StringView("uri"));
            const auto bytes = data ? JsonReading::strictBase64(*data) : std::nullopt;
            const bool readable = data ? bytes && !bytes->isEmpty() : uri && !uri->isEmpty();
            // The type is optional: without it, inline bytes must open as an MP4, and a video by
            // address is left to its download and the processing that reads the file.
            const bool typed = mimeType && !mimeType->isEmpty();
            const bool mp4 = typed ? *mimeType == QLatin1String("video/mp4") : !bytes || startsAsMP4(*bytes);
            if (!mp4 || !readable)
                throw MakerError(QStringLiteral("Google returned an unreadable MP4 video."));
            if (bytes)
                return {bytes, std::nullopt};
            return {std::nullopt, uri};
        }
    }
    return {};
}

} // namespace

bool VeoClient::isInteraction(const QString &name)
{
    return name.startsWith(interactionPrefix);
}

void VeoClient::validateOperationName(const QString &name)
{
    if (name.startsWith(interactionPrefix)) {
        const QStringView id = QStringView(name).mid(interactionPrefix.size());
        // Every allowed character is one byte, so the length in characters is the length in bytes.
        if (id.isEmpty() || id.size() > 2048 || id == u"." || id == u".." || !allAllowed(id))
            throw MakerError(QStringLiteral("Google returned an invalid interaction identifier."));
        return;
    }
    const QStringList pieces = name.split(u'/');
    const bool valid = pieces.size() == 4 && pieces[0] == QLatin1String("models")
        && pieces[1].startsWith(QLatin1String("veo-")) && pieces[2] == QLatin1String("operations")
        && !pieces[3].isEmpty()
        && std::all_of(pieces.cbegin(), pieces.cend(), [](const QString &piece) { return allAllowed(piece); });
    // "." and ".." as the id would move the polled path; the id must name a job.
    if (!valid || pieces[3] == QLatin1String(".") || pieces[3] == QLatin1String(".."))
        throw MakerError(QStringLiteral("Google returned an invalid video job identifier."));
}

Operation VeoClient::operation(const QByteArray &body)
{
    const QJsonObject interaction = JsonReading::object(body);
    const auto id = JsonReading::optionalString(interaction, QLatin1StringView("id"));
    if (!id)
        throw MakerError(QStringLiteral("Google did not return a video job ID. Check your Google API logs before "
                                        "submitting another paid request."));
    Operation result;
    result.name = interactionPrefix + *id;
    validateOperationName(*result.name);

    const QString status = JsonReading::optionalString(interaction, QLatin1StringView("status")).value_or(QString());
    result.status = status;
    const bool final = isOneOf(finalStates, status);
    const bool completed = status == QLatin1String("completed");
    // No status at all reads as still running, as before; an unknown one ends the wait.
    const bool unknown = !final && !status.isEmpty() && !isOneOf(runningStates, status);
    result.done = final || unknown;
    result.error = interactionMessage(interaction);
    if (unknown) {
        result.keepJob = true;
        result.error = unknownStatus(status);
    } else if (final && !completed) {
        result.error = withReasons(QStringLiteral("Google video generation finished with status: ") + status,
                                   reasonsOf(interaction));
    }
    const VideoItem video = videoItem(interaction);
    result.inlineVideo = video.data;
    result.videoAddress = video.uri;
    if (completed && !result.inlineVideo && !result.videoAddress && !result.error)
        result.error = withReasons(QStringLiteral("Google completed the request without a video. The prompt may "
                                                  "have been filtered. Adjust the scene before generating again."),
                                   reasonsOf(interaction));
    if (const QJsonValue usage = interaction.value(QLatin1StringView("usage")); usage.isObject())
        result.usage = usageOf(usage.toObject());
    return result;
}

QString VeoClient::unknownStatus(const QString &status)
{
    return QStringLiteral("Google reports this video job as “%1”, a state this program does not know. The job is "
                          "kept: use Resume video later; no new paid request is needed.")
        .arg(status);
}

Operation VeoClient::legacyOperation(const QByteArray &body)
{
    const QJsonObject object = JsonReading::object(body);
    Operation result;
    result.name = JsonReading::optionalString(object, QLatin1StringView("name"));
    const QJsonValue done = object.value(QLatin1StringView("done"));
    if (done.isBool())
        result.done = done.toBool();
    else if (!done.isUndefined() && !done.isNull())
        throw Error(QStringLiteral("The server's answer could not be read: “done” is not true or false."));
    result.error = interactionMessage(object);
    if (const auto data = JsonReading::optionalString(object, QLatin1StringView("inlineVideo"))) {
        result.inlineVideo = JsonReading::strictBase64(*data);
        if (!result.inlineVideo)
            throw Error(QStringLiteral("The server's answer could not be read: “inlineVideo” is not base64."));
    }
    if (const auto response = JsonReading::optionalObject(object, QLatin1StringView("response"))) {
        Result legacy;
        if (const auto video = JsonReading::optionalObject(*response, QLatin1StringView("generateVideoResponse"))) {
            VideoResponse videoResponse;
            const QJsonArray samples =
                JsonReading::optionalArray(*video, QLatin1StringView("generatedSamples")).value_or(QJsonArray());
            for (qsizetype i = 0; i < samples.size(); ++i) {
                const QJsonObject sample = JsonReading::elementObject(samples, i,
                                                                      QLatin1StringView("generatedSamples"));
                videoResponse.sampleURIs.append(JsonReading::requiredString(
                    JsonReading::requiredObject(sample, QLatin1StringView("video")), QLatin1StringView("uri")));
            }
            if (const auto reasons = JsonReading::optionalArray(*video, QLatin1StringView("raiMediaFilteredReasons"))) {
                QStringList texts;
                for (const QJsonValue &reason : *reasons) {
                    if (!reason.isString())
                        throw Error(QStringLiteral(
                            "The server's answer could not be read: “raiMediaFilteredReasons” holds a non-text."));
                    texts.append(reason.toString());
                }
                videoResponse.raiMediaFilteredReasons = texts;
            }
            legacy.generateVideoResponse = videoResponse;
        }
        result.response = legacy;
    }
    return result;
}

QString VeoClient::videoURI(const Operation &operation)
{
    if (operation.error)
        throw MakerError(*operation.error);
    if (!operation.isDone())
        throw MakerError(QStringLiteral("The video is still generating."));
    if (!operation.response)
        throw MakerError(noVideoFromLegacyJob());
    const auto &video = operation.response->generateVideoResponse;
    if (video && !video->sampleURIs.isEmpty())
        return video->sampleURIs.first();
    if (video && video->raiMediaFilteredReasons) {
        const QString reasons = video->raiMediaFilteredReasons->join(u' ');
        if (!reasons.isEmpty())
            throw MakerError(reasons);
    }
    throw MakerError(noVideoFromLegacyJob());
}
