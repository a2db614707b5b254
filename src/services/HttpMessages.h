#pragma once

// What goes over the wire and what comes back: the request, the answer and the rules about them
// that the clients share.

#include "Error.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    /// Sent as given, in this order; names compare case-insensitively.
    HttpHeaders headers;
    QByteArray body;
    /// Longest time without any transfer before the request fails; zero for none.
    std::chrono::milliseconds timeout{0};
    /// Told the bytes of the answer body received so far and in all (−1 when unknown).
    std::function<void(qint64 received, qint64 total)> progress;
    /// For paid requests: the request goes on the wire at most once. A connection that is
    /// lost after the body went out fails the request rather than letting the transport send
    /// it again, since the server may already have acted on it.
    bool sendAtMostOnce = false;
    /// The largest answer body accepted, in memory or in `bodyFile`. A longer answer is
    /// abandoned as soon as it is announced or passes the limit, and fails with
    /// `AnswerTooLargeError`.
    qint64 largestBody = largestJsonAnswer;
    /// When set, a 2xx answer's body is written to this new file as it arrives instead of into
    /// `HttpResponse::body`; other answers stay in memory. The file must not exist; it is
    /// removed when the request fails. The caller flushes and publishes it.
    QString bodyFile;

    /// Seams for tests, never set by the program, into how `bodyFile` is written.
    struct DownloadProbe
    {
        /// Runs on the writing thread before each piece of that many bytes is written, as a
        /// slow disk would wait.
        std::function<void(qint64 bytes)> beforeWrite;
        /// Told on the request's thread, as the answer is read, how many of its bytes are held
        /// in memory: queued for the file and waiting in the reply.
        std::function<void(qint64 held)> held;
    };
    DownloadProbe downloadProbe;

    /// Generous for the providers' JSON answers, whose image envelopes carry a base64 PNG of
    /// a few megabytes and whose finished jobs may carry a video inline.
    static constexpr qint64 largestJsonAnswer = 64 * 1024 * 1024;
    /// The most of a `bodyFile` answer held in memory at once: past it the answer is not read
    /// further until the disk has caught up.
    static constexpr qint64 largestHeldDownload = 8 * 1024 * 1024;

    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    /// Replaces every header of that name with one of the given value.
    void setHeader(const QByteArray &name, const QByteArray &value);
    void removeHeader(QByteArrayView name);
};

/// An answer longer than the request's `largestBody`.
class AnswerTooLargeError : public Error
{
public:
    AnswerTooLargeError(const QString &host, qint64 limit, QByteArray head);

    /// The first bytes of the body that did arrive, at most `headSize` of them.
    [[nodiscard]] const QByteArray &head() const { return m_head; }
    static constexpr qsizetype headSize = 256;

private:
    QByteArray m_head;
};

/// One whole answer: status, headers and body, from the address that gave it.
struct HttpResponse
{
    int status = 0;
    /// The address of this answer: the last request's, after any followed redirects.
    QUrl url;
    HttpHeaders headers;
    QByteArray body;

    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    /// The provider's id of this answer, as the log shows it; nothing when none was given or it
    /// is not a short run of visible ASCII.
    [[nodiscard]] std::optional<QString> requestId() const;
    [[nodiscard]] bool isSuccess() const noexcept { return status >= 200 && status <= 299; }
    /// A 301, 302, 303, 307 or 308 answer with a Location header.
    [[nodiscard]] bool isRedirect() const;

    /// OpenAI names its request id x-request-id; Google has no documented name for one, so the
    /// common spellings are tried, in this order.
    static constexpr std::array<const char *, 3> requestIdHeaders = {"x-request-id", "x-goog-request-id", "request-id"};
    static constexpr qsizetype longestRequestId = 128;
};

/// The URL's port, or its scheme's standard one when it names none.
[[nodiscard]] int effectivePort(const QUrl &url);

/// `sentence` followed by " (request <id>)" when the answer names its request id, for the
/// provider's support; as it is otherwise.
[[nodiscard]] QString withRequestId(const QString &sentence, const HttpResponse &answer);

/// Throws `MakerError` when `key` holds a character that cannot go into a header (a line break
/// in a pasted key would split the request's headers); `provider` names the service.
void requireSendableKey(const QString &key, const QString &provider);
