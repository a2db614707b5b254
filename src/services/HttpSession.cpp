#include "HttpSession.h"

#include "DownloadWriter.h"
#include "Endpoints.h"
#include "Error.h"
#include "ServicesLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

std::optional<qsizetype> findHeader(const HttpHeaders &headers, QByteArrayView name)
{
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (name.compare(headers[i].first, Qt::CaseInsensitive) == 0)
            return i;
    }
    return std::nullopt;
}

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};
using ReplyPointer = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Errors below 200 are Qt's connection, TLS and proxy failures; 301 and 399 mean the answer
// could not be read. The rest describe an HTTP status we deliver as an answer.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ContentReSendError || error == QNetworkReply::ProtocolUnknownError
        || error == QNetworkReply::ProtocolFailure;
}

// The platform's terse text ("Connection refused") made into a sentence that names the
// server, so that the user can tell which service failed and how.
QString transportFailure(const QNetworkReply &reply)
{
    const QString host = reply.url().host();
    QString reason = reply.errorString();
    while (reason.endsWith(u'.'))
        reason.chop(1);
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Could not connect to %1: %2.").arg(host, reason);
    case QNetworkReply::RemoteHostClosedError:
    // A request sent at most once whose connection closed before the answer.
    case QNetworkReply::ContentReSendError:
        return QStringLiteral("The connection to %1 was lost before the whole answer arrived.").arg(host);
    default:
        return QStringLiteral("The connection to %1 failed: %2.").arg(host, reason);
    }
}

// OpenAI names its request id x-request-id; Google has no documented name for one, so the
// common spellings are tried.
constexpr std::array<const char *, 3> requestIdHeaders = {"x-request-id", "x-goog-request-id", "request-id"};
constexpr qsizetype longestRequestId = 128;

QByteArray requestId(const QNetworkReply &reply)
{
    for (const char *name : requestIdHeaders) {
        const QByteArray value = reply.rawHeader(name);
        if (!value.isEmpty())
            return value.left(longestRequestId);
    }
    return QByteArrayLiteral("none");
}

// An id goes into a sentence the user reads: visible ASCII only, and no brackets that would
// blur where it ends.
bool isShowableRequestId(const QByteArray &id)
{
    return !id.isEmpty() && id.size() <= longestRequestId
        && std::all_of(id.cbegin(), id.cend(), [](char c) { return c > ' ' && c < 0x7f && c != '(' && c != ')'; });
}

// Method, host, path and what came of it; never a header or a body, which hold keys and
// prompts, and never the query.
void logCall(const HttpRequest &request, const QNetworkReply &reply, const QElapsedTimer &clock, bool failed)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString outcome = status.isValid() ? QString::number(status.toInt()) : QStringLiteral("no answer");
    QString line = QStringLiteral("%1 %2%3 -> %4 in %5 ms, request id %6")
                       .arg(QString::fromLatin1(request.method), request.url.host(), request.url.path(), outcome)
                       .arg(clock.elapsed())
                       .arg(QString::fromLatin1(requestId(reply)));
    if (reply.error() != QNetworkReply::NoError)
        line += QStringLiteral(" (%1)").arg(reply.errorString());
    if (failed)
        qCWarning(lcServices).noquote() << line;
    else
        qCDebug(lcServices).noquote() << line;
}

bool originsMatch(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && effectivePort(a) == effectivePort(b);
}

} // namespace

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

void requireSendableKey(const QString &key, const QString &provider)
{
    const bool unsendable = std::any_of(key.cbegin(), key.cend(), [](QChar c) { return c < u' ' || c == u'\x7f'; });
    if (unsendable)
        throw MakerError(QStringLiteral("The %1 API key contains a line break or another character that cannot be "
                                        "sent. Replace it in %1 settings.")
                             .arg(provider));
}

AnswerTooLargeError::AnswerTooLargeError(const QString &host, qint64 limit, QByteArray head)
    : Error(QStringLiteral("The answer from %1 was larger than the %2 this program accepts.")
                .arg(host, QLocale::c().formattedDataSize(limit, 0, QLocale::DataSizeIecFormat)))
    , m_head(std::move(head))
{
}

QByteArray HttpRequest::header(QByteArrayView name) const
{
    const auto index = findHeader(headers, name);
    return index ? headers[*index].second : QByteArray();
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    removeHeader(name);
    headers.append({name, value});
}

void HttpRequest::removeHeader(QByteArrayView name)
{
    headers.removeIf([name](const auto &header) { return name.compare(header.first, Qt::CaseInsensitive) == 0; });
}

QByteArray HttpResponse::header(QByteArrayView name) const
{
    const auto index = findHeader(headers, name);
    return index ? headers[*index].second : QByteArray();
}

std::optional<QString> HttpResponse::requestId() const
{
    for (const char *name : requestIdHeaders) {
        const QByteArray value = header(name).trimmed();
        if (!value.isEmpty())
            return isShowableRequestId(value) ? std::optional(QString::fromLatin1(value)) : std::nullopt;
    }
    return std::nullopt;
}

QString withRequestId(const QString &sentence, const HttpResponse &answer)
{
    const std::optional<QString> id = answer.requestId();
    return id ? sentence + QStringLiteral(" (request %1)").arg(*id) : sentence;
}

bool HttpResponse::isRedirect() const
{
    const bool redirectStatus = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    return redirectStatus && !header("Location").isEmpty();
}

namespace RedirectPolicies {

RedirectPolicy sameOrigin()
{
    return [](const HttpResponse &redirect, HttpRequest proposed) -> std::optional<HttpRequest> {
        if (!originsMatch(redirect.url, proposed.url))
            return std::nullopt;
        return proposed;
    };
}

RedirectPolicy httpsOnly()
{
    return [](const HttpResponse &, HttpRequest proposed) -> std::optional<HttpRequest> {
        if (proposed.url.scheme() != QLatin1String("https") || proposed.url.host().isEmpty())
            return std::nullopt;
        return proposed;
    };
}

RedirectPolicy refuseAll()
{
    return [](const HttpResponse &, HttpRequest) -> std::optional<HttpRequest> { return std::nullopt; };
}

} // namespace RedirectPolicies

struct HttpSessionState
{
    QNetworkAccessManager manager;
    QList<QSslCertificate> loopbackAuthorities;
};

namespace {

QNetworkRequest networkRequest(const HttpRequest &request, const QList<QSslCertificate> &loopbackAuthorities)
{
    QNetworkRequest result(request.url);
    result.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Ephemeral: nothing is remembered between requests.
    result.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    result.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    result.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    result.setTransferTimeout(static_cast<int>(request.timeout.count()));
    for (const auto &[name, value] : request.headers)
        result.setRawHeader(name, value);
    if (!loopbackAuthorities.isEmpty() && Endpoints::isLoopbackHost(request.url.host())) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(loopbackAuthorities);
        result.setSslConfiguration(configuration);
    }
    return result;
}

// The body of a request that must reach the server at most once. Qt sends a request again
// on a fresh connection when the old one closes before an answer; to do so it must read the
// body from the start again, which this device refuses once any of it was read. Qt then
// fails the request with ContentReSendError instead of repeating it.
class SingleUseBody final : public QIODevice
{
public:
    explicit SingleUseBody(QByteArray data, QObject *parent)
        : QIODevice(parent)
        , m_data(std::move(data))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    [[nodiscard]] bool isSequential() const override { return false; }
    [[nodiscard]] qint64 size() const override { return m_data.size(); }

    bool seek(qint64 position) override
    {
        if (m_started && position != m_offset)
            return false;
        if (position < 0 || position > m_data.size() || !QIODevice::seek(position))
            return false;
        m_offset = position;
        return true;
    }

    bool reset() override { return seek(0); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, m_data.size() - m_offset);
        if (count <= 0)
            return 0;
        std::memcpy(data, m_data.constData() + m_offset, static_cast<size_t>(count));
        m_offset += count;
        m_started = true;
        return count;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_offset = 0;
    bool m_started = false;
};

// Qt stops reading from the socket while this much is waiting, so a fast server cannot fill
// memory faster than the answer is consumed.
constexpr qint64 readBufferSize = 256 * 1024;
// While more than this waits for the disk the reply is left unread, so that with the piece on
// its way and the reply's own buffer (which a finished reply may overfill once) the download
// stays within its bound.
constexpr qint64 largestQueue = HttpRequest::largestHeldDownload - 4 * readBufferSize;
// Reading resumes once the disk has caught up this far, not after every piece.
constexpr qint64 resumeQueue = HttpRequest::largestHeldDownload / 2;

// Takes an answer's body as it arrives: into memory, or for a 2xx answer with a body file,
// to a writer thread for that file; abandons the transfer once the body passes the request's
// limit.
class AnswerReader
{
public:
    AnswerReader(QNetworkReply &reply, const HttpRequest &request, std::shared_ptr<HttpSessionState> state)
        : m_reply(reply)
        , m_limit(request.largestBody)
        , m_path(request.bodyFile)
        , m_probe(request.downloadProbe)
        , m_state(std::move(state))
    {
    }

    AnswerReader(const AnswerReader &) = delete;
    AnswerReader &operator=(const AnswerReader &) = delete;

    // The announced length refuses an oversized answer before any of its body is read.
    void checkAnnounced()
    {
        const QVariant length = m_reply.header(QNetworkRequest::ContentLengthHeader);
        if (!m_failure && length.isValid() && length.toLongLong() > m_limit)
            fail(Failure::TooLarge);
    }

    /// Reads what the reply holds, unless the disk is too far behind.
    void drain() { read(false); }
    /// Reads the rest of a finished reply, which is in memory already.
    void drainRest() { read(true); }

    /// Throws for an answer this reader gave up on.
    void throwIfFailed(const QUrl &url) const
    {
        if (m_failure == Failure::TooLarge)
            throw AnswerTooLargeError(url.host(), m_limit, m_head);
        if (m_failure == Failure::Write)
            throw saveFailure(m_writeFailure);
    }

    /// Asks the writer, if any, to drop what it has not written and remove the file.
    void discardWriting()
    {
        if (m_writer)
            (void)m_writer->discard();
    }

    /// Done when the writer, if any, has written and closed the file (`keep`) or removed it.
    [[nodiscard]] QFuture<void> endWriting(bool keep)
    {
        if (!m_writer)
            return QtFuture::makeReadyFuture();
        return keep ? m_writer->finish() : m_writer->discard();
    }

    /// After `endWriting(true)`: the body held in memory; the file, when one was written, is the
    /// caller's from now on.
    QByteArray finish()
    {
        if (m_writer) {
            const QString failure = m_writer->failure();
            m_writer.reset();
            if (!failure.isEmpty())
                throw saveFailure(failure);
        }
        return std::move(m_body);
    }

private:
    enum class Failure { TooLarge, Write };

    static Error saveFailure(const QString &reason)
    {
        return Error(QStringLiteral("Could not save the download: %1.").arg(reason));
    }

    bool begin()
    {
        const QVariant status = m_reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return false;
        m_begun = true;
        checkAnnounced();
        const int code = status.toInt();
        if (m_failure || m_path.isEmpty() || code < 200 || code > 299)
            return !m_failure;
        // Each handler that may abort holds the manager until it returns (see sendOnce).
        m_writer.emplace(
            m_path,
            [this, state = m_state] {
                m_writeFailure = m_writer->failure();
                fail(Failure::Write);
            },
            m_probe.beforeWrite);
        return true;
    }

    void read(bool rest)
    {
        if (m_failure)
            return;
        if (!m_begun && !begin())
            return;
        while (m_reply.bytesAvailable() > 0) {
            if (!m_writer) {
                if (!take(m_reply.read(std::min(m_reply.bytesAvailable(), readBufferSize))))
                    return;
                continue;
            }
            reportHeld();
            if (!rest && m_writer->queuedBytes() > largestQueue) {
                m_writer->notifyWhenRoom(resumeQueue, [this, state = m_state] { drain(); });
                return;
            }
            // The reply hands out a few KiB at a time: they are gathered into whole pieces, as
            // thousands of small arrays would cost far more memory than the bytes they hold.
            if (m_piece.isNull())
                m_piece.reserve(readBufferSize);
            const qsizetype at = m_piece.size();
            m_piece.resize(at + std::min(m_reply.bytesAvailable(), readBufferSize - at));
            const qint64 count = m_reply.read(m_piece.data() + at, m_piece.size() - at);
            m_piece.resize(at + std::max<qint64>(count, 0));
            if (!take(QByteArrayView(m_piece).sliced(at)))
                return;
            if (m_piece.size() == readBufferSize)
                m_writer->write(std::exchange(m_piece, QByteArray()));
        }
        if (m_writer) {
            if (rest && !m_piece.isEmpty())
                m_writer->write(std::exchange(m_piece, QByteArray()));
            reportHeld();
        }
    }

    // Counts bytes just read, and keeps them when they go into memory; false when nothing was
    // read or the answer is given up.
    bool take(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return false;
        if (m_head.size() < AnswerTooLargeError::headSize)
            m_head += bytes.first(std::min(bytes.size(), AnswerTooLargeError::headSize - m_head.size()));
        m_received += bytes.size();
        if (m_received > m_limit) {
            fail(Failure::TooLarge);
            return false;
        }
        if (!m_writer)
            m_body += bytes;
        return true;
    }

    void reportHeld() const
    {
        if (m_probe.held)
            m_probe.held(m_writer->queuedBytes() + m_piece.size() + m_reply.bytesAvailable());
    }

    void fail(Failure failure)
    {
        m_failure = failure;
        m_reply.abort();
    }

    QNetworkReply &m_reply;
    const qint64 m_limit;
    const QString m_path;
    const HttpRequest::DownloadProbe m_probe;
    const std::shared_ptr<HttpSessionState> m_state;
    QByteArray m_body;
    QByteArray m_head;
    qint64 m_received = 0;
    bool m_begun = false;
    std::optional<Failure> m_failure;
    QString m_writeFailure;
    // Bytes for the file gathered until a whole piece is handed to the writer.
    QByteArray m_piece;
    // Last, so that its thread has ended and its call-backs are off before the rest goes.
    std::optional<DownloadWriter> m_writer;
};

QCoro::Task<HttpResponse> sendOnce(std::shared_ptr<HttpSessionState> state, HttpRequest request,
                                   CancellationToken token)
{
    token.throwIfCancelled();
    QElapsedTimer clock;
    clock.start();
    QNetworkRequest outgoing = networkRequest(request, state->loopbackAuthorities);
    ReplyPointer reply;
    if (request.sendAtMostOnce) {
        outgoing.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        auto *body = new SingleUseBody(request.body, nullptr);
        reply.reset(state->manager.sendCustomRequest(outgoing, request.method, body));
        body->setParent(reply.get());
    } else {
        reply.reset(state->manager.sendCustomRequest(outgoing, request.method, request.body));
    }
    // A request with a body starts on the next turn of the event loop, and Qt's HTTP thread never
    // learns of a read buffer size set before that: without this second call it reads the whole
    // answer into memory however slowly the answer is taken.
    reply->setReadBufferSize(readBufferSize);
    QMetaObject::invokeMethod(
        reply.get(), [reply = reply.get()] { reply->setReadBufferSize(readBufferSize); }, Qt::QueuedConnection);

    AnswerReader reader(*reply, request, state);
    // Declared after the reader, so destroyed first: no signal reaches a reader that is gone.
    QObject context;
    // An abort finishes the reply at once, and this coroutine and its callers may end inside it,
    // dropping the last owner of the manager, which deletes its replies: each handler that may
    // abort holds the manager until it returns.
    token.onCancel(&context, [&reader, reply = reply.get(), state] {
        reader.discardWriting();
        reply->abort();
    });
    if (request.progress)
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &context, request.progress);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &context,
                     [&reader, state] { reader.checkAnnounced(); });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &context, [&reader, state] { reader.drain(); });
    co_await reply.get();
    reader.drainRest();
    {
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool answered = code.isValid() && code.toInt() < 400;
        logCall(request, *reply, clock, !answered && !token.isCancelled());
    }

    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    std::exception_ptr failure;
    try {
        if (token.isCancelled())
            throw CancelledError();
        reader.throwIfFailed(reply->url());
        // Nothing but the transfer time-out aborts a reply that the token did not cancel.
        if (error == QNetworkReply::OperationCanceledError)
            throw Error(QStringLiteral("The request timed out."));
        if (isTransportFailure(error) || !status.isValid())
            throw Error(transportFailure(*reply));
    } catch (...) {
        failure = std::current_exception();
    }
    // The file's writer ends before the answer does, however slow the disk, without holding up
    // this thread.
    co_await reader.endWriting(!failure);
    if (failure)
        std::rethrow_exception(failure);

    HttpResponse response;
    response.status = status.toInt();
    response.url = reply->url();
    response.headers = reply->rawHeaderPairs();
    response.body = reader.finish();
    if (token.isCancelled()) {
        // Cancelled while the last pieces were written: the file is no longer wanted.
        if (!request.bodyFile.isEmpty() && response.isSuccess())
            QFile::remove(request.bodyFile);
        throw CancelledError();
    }
    co_return response;
}

// What a browser would send next: the target resolved against the answer's address, and a
// 303 (or a 301/302 after a POST) turned into a GET without a body.
HttpRequest proposedRedirect(const HttpRequest &request, const HttpResponse &redirect)
{
    HttpRequest next = request;
    next.url = redirect.url.resolved(QUrl::fromEncoded(redirect.header("Location")));
    const bool toGet = (redirect.status == 303 && request.method != "HEAD")
        || ((redirect.status == 301 || redirect.status == 302) && request.method == "POST");
    if (toGet) {
        next.method = QByteArrayLiteral("GET");
        next.body.clear();
        next.removeHeader("Content-Type");
        next.removeHeader("Content-Length");
    }
    return next;
}

QCoro::Task<HttpResponse> sendFollowing(std::shared_ptr<HttpSessionState> state, HttpRequest request,
                                        RedirectPolicy policy, CancellationToken token)
{
    for (int hop = 0;; ++hop) {
        HttpResponse response = co_await sendOnce(state, request, token);
        if (!response.isRedirect() || !policy)
            co_return response;
        std::optional<HttpRequest> next = policy(response, proposedRedirect(request, response));
        if (!next)
            co_return response;
        if (hop == HttpSession::maximumRedirects)
            throw Error(QStringLiteral("Too many HTTP redirects."));
        request = std::move(*next);
    }
}

} // namespace

HttpSession::HttpSession(QList<QSslCertificate> loopbackAuthorities)
    : m_state(std::make_shared<HttpSessionState>())
{
    m_state->manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_state->loopbackAuthorities = std::move(loopbackAuthorities);
}

QCoro::Task<HttpResponse> HttpSession::send(HttpRequest request, RedirectPolicy policy, CancellationToken token) const
{
    return sendFollowing(m_state, std::move(request), std::move(policy), std::move(token));
}
