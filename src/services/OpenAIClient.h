#pragma once

#include "CancellationToken.h"
#include "HttpSession.h"
#include "PaidRequest.h"
#include "StillSize.h"

#include <QByteArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

struct Endpoints;
class QThreadPool;

/// @brief Makes one widescreen still (`stillSize`) with the OpenAI image API (GPT Image).
///
/// A small value made for one workflow: the key, the session, the API's address and the
/// owner's pool the picture is converted on (gone, it cancels the call). Each
/// `still` call lists the account's models, picks the best supported GPT Image model and asks
/// for one picture, from text alone or with a reference picture (the logo). The key goes only
/// into the Authorization header, and redirects are followed only within the API's origin, so
/// the key never reaches another host.
class OpenAIClient
{
public:
    /// The token counts of one image answer's `usage`, each as OpenAI gave it; a count that was
    /// not given (or not a whole number) is empty.
    struct Usage
    {
        std::optional<qint64> inputTokens;
        std::optional<qint64> outputTokens;
        std::optional<qint64> totalTokens;
        /// `input_tokens_details`
        std::optional<qint64> inputTextTokens;
        std::optional<qint64> inputImageTokens;
        /// `output_tokens_details`
        std::optional<qint64> outputTextTokens;
        std::optional<qint64> outputImageTokens;
    };

    /// One finished still.
    struct Still
    {
        /// A PNG of `stillSize`.
        QByteArray png;
        /// The model that made it.
        QString model;
        /// Absent when the answer carried no `usage` object.
        std::optional<Usage> usage;
        /// OpenAI's `x-request-id` of the image answer.
        std::optional<QString> requestId;
    };

    OpenAIClient(QString key, HttpSession session, QUrl apiBase, QThreadPool *workers);
    /// With a fresh session that trusts the endpoints' loopback authorities.
    OpenAIClient(QString key, const Endpoints &endpoints, QThreadPool *workers);

    /// A picture of `stillSize` with what OpenAI said it used; the picture is converted on a
    /// thread of the workers. When the key may not list models, the preferred models are asked
    /// in turn, each at most once, as long as OpenAI answers 404 `model_not_found` (a refusal
    /// that is not billed). Throws `MakerError` with the user's sentence, `Error` for transport
    /// and decoding failures, `CancelledError` when cancelled.
    /// `paid` hears of each image request as it leaves and of its answer.
    [[nodiscard]] QCoro::Task<Still> still(QString prompt, QString quality, std::optional<QByteArray> reference,
                                           CancellationToken token = {}, PaidRequest paid = {}) const;
    /// `still`'s PNG alone.
    [[nodiscard]] QCoro::Task<QByteArray> image(QString prompt, QString quality, std::optional<QByteArray> reference,
                                                CancellationToken token = {}) const;

    /// The picture qualities the image API takes, cheapest first, and the one chosen at first.
    [[nodiscard]] static const QStringList &qualities();
    [[nodiscard]] static const QString &defaultQuality();
    /// The still sizes: "standard" (`stillSize`) and "4k" (`largeStillSize`), the first chosen at first.
    [[nodiscard]] static const QStringList &stillSizes();
    [[nodiscard]] static const QString &defaultStillSize();
    /// The still sizes `model` makes: 4K only where the model takes custom sizes.
    [[nodiscard]] static QStringList stillSizes(const QString &model);
    /// The gpt-image-2 family, whose `size` may be any WIDTHxHEIGHT within the documented limits.
    [[nodiscard]] static bool takesCustomSizes(const QString &model);
    /// The library item's size for a still size; `stillSize` for one the program does not know.
    [[nodiscard]] static QSize pixels(const QString &stillSize);
    /// The still size this client asks for; "standard" unless set.
    void setStillSize(QString stillSize) { m_stillSize = std::move(stillSize); }

    /// The supported models, best first.
    [[nodiscard]] static QStringList preferredModels();
    /// The model ids of a model list answer.
    [[nodiscard]] static QSet<QString> modelIds(const QByteArray &body);
    /// The preferred supported model among the account's; throws when there is none.
    [[nodiscard]] static QString imageModel(const QSet<QString> &ids);
    /// A 401 or 403 that names missing permissions (a restricted key's scopes), not a bad key.
    [[nodiscard]] static bool lacksPermission(const HttpResponse &response);
    /// The `size` an image request names: the still's own size for the gpt-image-2 family,
    /// "1536x1024" (the nearest the others make) for the others' standard still. Throws
    /// `MakerError` for a size the model does not make.
    [[nodiscard]] static QString imageSize(const QString &model, const QString &stillSize = defaultStillSize());
    /// Returns for a 2xx status; otherwise throws the provider's message or the status text,
    /// followed by the answer's request id when it names one.
    static void validate(const HttpResponse &response);
    /// A 404 whose error envelope's `code` is "model_not_found".
    [[nodiscard]] static bool modelNotFound(const HttpResponse &response);
    /// The first result's picture bytes from an image answer; strict base64.
    [[nodiscard]] static QByteArray imageBytes(const QByteArray &body);
    /// The `usage` of an image answer; never throws, as the picture is paid for whatever it says.
    [[nodiscard]] static std::optional<Usage> usage(const QJsonObject &answer);
    /// Scales to fill `size`, crops the centre and encodes an sRGB PNG. Synchronous and
    /// reentrant: callable from any thread.
    [[nodiscard]] static QByteArray widescreenPNG(const QByteArray &encoded, QSize size = stillSize);

    [[nodiscard]] static QByteArray generationsBody(const QString &model, const QString &prompt, const QString &size,
                                                    const QString &quality);
    [[nodiscard]] static QByteArray editsBody(const QString &boundary, const QString &model, const QString &prompt,
                                              const QString &size, const QString &quality, const QByteArray &reference);

    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(600);
    /// For tests: the longest wait without any transfer.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

private:
    QString m_key;
    HttpSession m_session;
    QUrl m_apiBase;
    QPointer<QThreadPool> m_workers;
    std::chrono::milliseconds m_timeout = defaultTimeout;
    QString m_stillSize = defaultStillSize();
};
