#include "HttpSession.h"

#include "AnswerReader.h"
#include "Endpoints.h"
#include "Error.h"
#include "HttpSessionState.h"
#include "ServicesLog.h"
#include "SingleUseBody.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

namespace {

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

QByteArray requestId(const QNetworkReply &reply)
{
    for (const char *name : HttpResponse::requestIdHeaders) {
        const QByteArray value = reply.rawHeader(name);
        if (!value.isEmpty())
            return value.left(HttpResponse::longestRequestId);
    }
    return QByteArrayLiteral("none");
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
    reply->setReadBufferSize(AnswerReader::readBufferSize);
    QMetaObject::invokeMethod(
        reply.get(), [reply = reply.get()] { reply->setReadBufferSize(AnswerReader::readBufferSize); },
        Qt::QueuedConnection);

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
