#include "FakeProviderServer.h"

#include <QFile>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

#include <sys/socket.h>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// A self-signed certificate for every loopback name the server answers to.
void makeCertificate(const QString &folder)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=Velumen fake providers"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,IP:::1,DNS:localhost"),
                   QStringLiteral("-keyout"), folder + QStringLiteral("/key.pem"), QStringLiteral("-out"),
                   folder + QStringLiteral("/ca.pem")});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        throw std::runtime_error("openssl could not make a certificate: " + openssl.readAll().toStdString());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

} // namespace

// --- records and answers -------------------------------------------------------------------

QByteArray RecordedRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(QByteArrayView name) const
{
    return std::any_of(headers.cbegin(), headers.cend(),
                       [name](const auto &header) { return name.compare(header.first, Qt::CaseInsensitive) == 0; });
}

FakeResponse FakeResponse::json(const QJsonDocument &document, int status)
{
    return FakeResponse{status, {{"Content-Type", "application/json"}}, document.toJson(QJsonDocument::Compact)};
}

FakeResponse FakeResponse::text(QByteArray body, int status, QByteArray contentType)
{
    return FakeResponse{status, {{"Content-Type", std::move(contentType)}}, std::move(body)};
}

FakeResponse FakeResponse::error(int status, const QString &message)
{
    const QJsonObject error{{QStringLiteral("message"), message}, {QStringLiteral("type"), QStringLiteral("fake")}};
    return json(QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}), status);
}

FakeResponse FakeResponse::redirect(const QUrl &location, int status)
{
    return FakeResponse{status, {{"Location", location.toEncoded()}}, {}};
}

FakeResponse FakeResponse::reset()
{
    FakeResponse response;
    response.ending = Ending::Reset;
    return response;
}

FakeResponse FakeResponse::hang()
{
    FakeResponse response;
    response.ending = Ending::Hang;
    return response;
}

FakeResponse FakeResponse::closeAfterRead()
{
    FakeResponse response;
    response.ending = Ending::Close;
    return response;
}

FakeResponse FakeResponse::resetMidBody(FakeResponse whole, qsizetype sentBytes)
{
    whole.ending = Ending::ResetMidBody;
    whole.sentBytes = sentBytes;
    return whole;
}

FakeResponse FakeResponse::truncated(FakeResponse whole, qsizetype sentBytes)
{
    whole.ending = Ending::CloseMidBody;
    whole.sentBytes = sentBytes;
    return whole;
}

FakeResponse FakeResponse::trickle(FakeResponse whole, qsizetype pieceBytes, std::chrono::milliseconds every)
{
    whole.ending = Ending::Trickle;
    whole.sentBytes = pieceBytes;
    whole.trickleEvery = every;
    return whole;
}

// --- one connection: HTTP/1.1, one request at a time ---------------------------------------

class FakeConnection : public QObject
{
public:
    FakeConnection(FakeProviderServer *server, QSslSocket *socket)
        : QObject(socket)
        , m_server(server)
        , m_socket(socket)
    {
        connect(socket, &QSslSocket::readyRead, this, &FakeConnection::readMore);
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        readMore();
    }

private:
    void readMore()
    {
        m_buffer += m_socket->readAll();
        handleNext();
    }

    void handleNext()
    {
        if (m_busy)
            return;
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3) {
            m_socket->abort();
            return;
        }
        RecordedRequest request;
        request.method = requestLine[0];
        request.target = requestLine[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (m_buffer.size() < headEnd + 4 + length)
            return;
        request.body = m_buffer.mid(headEnd + 4, length);
        m_buffer.remove(0, headEnd + 4 + length);

        const QUrl url = QUrl::fromEncoded("https://host" + request.target);
        request.path = url.path();
        request.query = QUrlQuery(url);
        request.host = QUrl::fromEncoded("https://" + request.header("Host")).host().toLower();
        request.localAddress = m_socket->localAddress();
        m_closeAfter = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;

        m_busy = true;
        const FakeResponse response = m_server->answer(request);
        if (response.ending == FakeResponse::Ending::Hang)
            return;
        QTimer::singleShot(response.delay, this, [this, response] { send(response); });
    }

    void send(const FakeResponse &response)
    {
        if (response.ending == FakeResponse::Ending::Reset) {
            m_socket->abort();
            return;
        }
        if (response.ending == FakeResponse::Ending::Close) {
            m_socket->disconnectFromHost();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
            + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        if (response.announceLength)
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        const bool cut = response.ending == FakeResponse::Ending::ResetMidBody
            || response.ending == FakeResponse::Ending::CloseMidBody
            || response.ending == FakeResponse::Ending::StallMidBody;
        const bool trickled = response.ending == FakeResponse::Ending::Trickle;
        const bool close = m_closeAfter || cut || trickled || !response.announceLength;
        head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        if (trickled) {
            m_socket->write(head);
            trickle(response.body, 0, std::max<qsizetype>(1, response.sentBytes), response.trickleEvery);
            return;
        }
        if (cut) {
            const qsizetype sent = response.sentBytes < 0 ? response.body.size() / 2 : response.sentBytes;
            m_socket->write(head + response.body.left(sent));
            if (response.ending == FakeResponse::Ending::StallMidBody)
                return;
            if (response.ending == FakeResponse::Ending::CloseMidBody) {
                m_socket->disconnectFromHost();
                return;
            }
            // Once the bytes are out, close with a reset (no orderly TLS or TCP shutdown).
            m_socket->flush();
            QTimer::singleShot(100, m_socket, [socket = m_socket] {
                const linger abrupt{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
                socket->abort();
            });
            return;
        }
        m_socket->write(head + response.body);
        if (close) {
            m_socket->disconnectFromHost();
            return;
        }
        m_busy = false;
        handleNext();
    }

    // Ends with the connection: the timers belong to this object, a child of the socket.
    void trickle(QByteArray body, qsizetype offset, qsizetype piece, std::chrono::milliseconds every)
    {
        QTimer::singleShot(every, this, [this, body, offset, piece, every] {
            m_socket->write(body.mid(offset, piece));
            if (offset + piece < body.size())
                trickle(body, offset + piece, piece, every);
            else
                m_socket->disconnectFromHost();
        });
    }

    FakeProviderServer *m_server;
    QSslSocket *m_socket;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_closeAfter = false;
};

// --- the server ----------------------------------------------------------------------------

struct FakeProviderServer::Route
{
    QByteArray method;
    QString path;
    QRegularExpression pattern; // valid when the path pattern starts with '^'
    QString host;
    FakeHandler handler;

    [[nodiscard]] bool matches(const RecordedRequest &request) const
    {
        if (method != request.method)
            return false;
        if (!host.isEmpty() && host.compare(request.host, Qt::CaseInsensitive) != 0)
            return false;
        return pattern.pattern().isEmpty() ? path == request.path : pattern.match(request.path).hasMatch();
    }
};

FakeProviderServer::FakeProviderServer(QObject *parent)
    : QObject(parent)
{
}

FakeProviderServer::~FakeProviderServer() = default;

QList<QHostAddress> FakeProviderServer::defaultAddresses()
{
    return {QHostAddress(QStringLiteral("127.0.0.1")), QHostAddress(QStringLiteral("127.0.0.2"))};
}

void FakeProviderServer::start(const QList<QHostAddress> &addresses, quint16 port)
{
    m_folder = std::make_unique<QTemporaryDir>();
    if (!m_folder->isValid())
        throw std::runtime_error("no temporary folder for the certificate");
    makeCertificate(m_folder->path());

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(readFile(caFile()), QSsl::Pem));
    configuration.setPrivateKey(QSslKey(readFile(m_folder->filePath(QStringLiteral("key.pem"))), QSsl::Ec));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});

    // Every address on one port, so that a URL differs only in its host. A port free on
    // the first address may be taken on another: then try a fresh one.
    for (int attempt = 0; attempt < 20; ++attempt) {
        qDeleteAll(m_servers);
        m_servers.clear();
        quint16 chosen = port;
        bool listening = true;
        for (const QHostAddress &address : addresses) {
            auto *server = new QSslServer(this);
            server->setSslConfiguration(configuration);
            m_servers.append(server);
            if (!server->listen(address, chosen)) {
                listening = false;
                break;
            }
            chosen = server->serverPort();
            acceptConnections(server);
        }
        if (listening) {
            m_port = chosen;
            return;
        }
        if (port != 0)
            break;
    }
    throw std::runtime_error("the fake providers could not listen on loopback");
}

void FakeProviderServer::acceptConnections(QSslServer *server)
{
    connect(server, &QSslServer::pendingConnectionAvailable, this, [this, server] {
        while (server->hasPendingConnections()) {
            auto *socket = qobject_cast<QSslSocket *>(server->nextPendingConnection());
            if (socket)
                new FakeConnection(this, socket);
        }
    });
}

QUrl FakeProviderServer::url(const QString &path, const QString &host) const
{
    QUrl result;
    result.setScheme(QStringLiteral("https"));
    result.setHost(host);
    result.setPort(m_port);
    result.setPath(path);
    return result;
}

QList<QSslCertificate> FakeProviderServer::certificates() const
{
    return QSslCertificate::fromData(readFile(caFile()), QSsl::Pem);
}

QString FakeProviderServer::caFile() const
{
    return m_folder ? m_folder->filePath(QStringLiteral("ca.pem")) : QString();
}

void FakeProviderServer::route(const QByteArray &method, const QString &pathPattern, FakeHandler handler,
                               const QString &host)
{
    auto route = std::make_shared<Route>();
    route->method = method;
    route->path = pathPattern;
    if (pathPattern.startsWith(u'^'))
        route->pattern = QRegularExpression(pathPattern);
    route->host = host;
    route->handler = std::move(handler);
    m_routes.prepend(std::move(route));
}

void FakeProviderServer::route(const QByteArray &method, const QString &pathPattern, FakeResponse response,
                               const QString &host)
{
    route(
        method, pathPattern, [response](const RecordedRequest &) { return response; }, host);
}

QList<RecordedRequest> FakeProviderServer::requests(const QString &path) const
{
    QList<RecordedRequest> result;
    for (const RecordedRequest &request : m_requests) {
        if (request.path == path)
            result.append(request);
    }
    return result;
}

FakeResponse FakeProviderServer::answer(const RecordedRequest &request)
{
    m_requests.append(request);
    Q_EMIT requestReceived(request);
    // A copy: a handler may add routes while it runs.
    const auto routes = m_routes;
    FakeResponse response = FakeResponse::error(
        404, QStringLiteral("No fake route for %1 %2").arg(QString::fromLatin1(request.method), request.path));
    for (const std::shared_ptr<Route> &route : routes) {
        if (route->matches(request)) {
            response = route->handler(request);
            break;
        }
    }
    // As OpenAI names each answer, so that a client's log can be matched with the server's.
    const bool named = std::any_of(response.headers.cbegin(), response.headers.cend(), [](const auto &header) {
        return header.first.compare("x-request-id", Qt::CaseInsensitive) == 0;
    });
    if (!named)
        response.headers.append({"x-request-id", "req_fake_" + QByteArray::number(m_requests.size())});
    return response;
}
