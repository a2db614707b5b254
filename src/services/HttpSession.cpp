#include "HttpSession.h"

#include "Endpoints.h"
#include "Error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <algorithm>

#include <QCoro/QCoroNetworkReply>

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
        || error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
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
        return QStringLiteral("The connection to %1 was lost before the whole answer arrived.").arg(host);
    default:
        return QStringLiteral("The connection to %1 failed: %2.").arg(host, reason);
    }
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

QCoro::Task<HttpResponse> sendOnce(std::shared_ptr<HttpSessionState> state, HttpRequest request,
                                   CancellationToken token)
{
    token.throwIfCancelled();
    ReplyPointer reply(
        state->manager.sendCustomRequest(networkRequest(request, state->loopbackAuthorities), request.method, request.body));
    token.onCancel(reply.get(), [reply = reply.get()] { reply->abort(); });
    if (request.progress)
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), request.progress);
    co_await reply.get();

    if (token.isCancelled())
        throw CancelledError();
    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Nothing but the transfer time-out aborts a reply that the token did not cancel.
    if (error == QNetworkReply::OperationCanceledError)
        throw Error(QStringLiteral("The request timed out."));
    if (isTransportFailure(error) || !status.isValid())
        throw Error(transportFailure(*reply));

    HttpResponse response;
    response.status = status.toInt();
    response.url = reply->url();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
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
