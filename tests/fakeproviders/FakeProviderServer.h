#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class QSslServer;
class QTemporaryDir;

using FakeHeaders = QList<std::pair<QByteArray, QByteArray>>;

/// One request as the server received it.
struct RecordedRequest
{
    /// The Host header's name, without the port, in lower case.
    QString host;
    /// The loopback address the connection came in on.
    QHostAddress localAddress;
    QByteArray method;
    /// The request target as sent: path and query, still encoded.
    QByteArray target;
    /// The decoded path, without the query.
    QString path;
    QUrlQuery query;
    FakeHeaders headers;
    QByteArray body;

    /// The first header of that name (case-insensitive), or an empty array.
    [[nodiscard]] QByteArray header(QByteArrayView name) const;
    [[nodiscard]] bool hasHeader(QByteArrayView name) const;
    [[nodiscard]] QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

/// How the server answers one request.
struct FakeResponse
{
    enum class Ending {
        Answer, ///< send the status, headers and body
        Reset, ///< close the connection without answering
        /// read the request, then close the connection in good order without answering, as a
        /// server or middlebox that drops an idle-looking connection would
        Close,
        Hang, ///< never answer; the connection stays open
        /// send the status, the headers (the whole body's Content-Length) and `sentBytes` of
        /// the body, then reset the connection
        ResetMidBody,
        /// as ResetMidBody, but close the connection in good order, as a server that gave up would
        CloseMidBody,
        /// as ResetMidBody, but then keep the connection open without sending more
        StallMidBody,
        /// send the status and the headers, then the body `sentBytes` at a time (at least
        /// one byte), one piece every `trickleEvery`, then close the connection
        Trickle,
    };

    int status = 200;
    FakeHeaders headers;
    QByteArray body;
    /// Waited before the answer (or the reset) goes out.
    std::chrono::milliseconds delay{0};
    Ending ending = Ending::Answer;
    /// Body bytes sent before a mid-body ending; −1 for half of the body.
    qsizetype sentBytes = -1;
    /// Without a Content-Length the body ends where the connection closes.
    bool announceLength = true;
    /// The pause between two pieces of a trickled body.
    std::chrono::milliseconds trickleEvery{0};

    [[nodiscard]] static FakeResponse json(const QJsonDocument &document, int status = 200);
    [[nodiscard]] static FakeResponse text(QByteArray body, int status = 200, QByteArray contentType = "text/plain");
    /// An OpenAI-style error envelope {"error": {"message": ...}}.
    [[nodiscard]] static FakeResponse error(int status, const QString &message);
    [[nodiscard]] static FakeResponse redirect(const QUrl &location, int status = 302);
    [[nodiscard]] static FakeResponse reset();
    [[nodiscard]] static FakeResponse hang();
    /// Reads the request and closes the connection cleanly; `after` delays the close.
    [[nodiscard]] static FakeResponse closeAfterRead();
    /// `whole` cut off by a connection reset after part of its body.
    [[nodiscard]] static FakeResponse resetMidBody(FakeResponse whole, qsizetype sentBytes = -1);
    /// `whole` announced in full but only partly sent before the connection closes cleanly.
    [[nodiscard]] static FakeResponse truncated(FakeResponse whole, qsizetype sentBytes = -1);
    /// `whole` sent `pieceBytes` at a time, one piece every `every`: slow, yet never silent.
    [[nodiscard]] static FakeResponse trickle(FakeResponse whole, qsizetype pieceBytes,
                                              std::chrono::milliseconds every);

    FakeResponse &&after(std::chrono::milliseconds wait) &&
    {
        delay = wait;
        return std::move(*this);
    }
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest &request)>;

/// @brief The local stand-in for the providers: HTTPS on loopback, scripted per test.
///
/// Listens on one port on several loopback addresses (127.0.0.1 and 127.0.0.2 by default),
/// so that a redirect to "another host" can be followed for real; "localhost" reaches the
/// first address and is told apart by the Host header. The certificate is self-signed and
/// made when the server starts; clients trust it through `certificates()` or `caFile()`.
///
/// Routes are matched newest first, so a test overrides a default route by adding its own.
/// Every request is recorded before it is answered.
class FakeProviderServer : public QObject
{
    Q_OBJECT

public:
    explicit FakeProviderServer(QObject *parent = nullptr);
    ~FakeProviderServer() override;

    /// Starts listening; `port` 0 picks a free one. Throws `std::runtime_error` on failure.
    void start(const QList<QHostAddress> &addresses = defaultAddresses(), quint16 port = 0);
    [[nodiscard]] static QList<QHostAddress> defaultAddresses();

    [[nodiscard]] quint16 port() const { return m_port; }
    /// "https://host:port" followed by `path`.
    [[nodiscard]] QUrl url(const QString &path = {}, const QString &host = QStringLiteral("127.0.0.1")) const;
    [[nodiscard]] QList<QSslCertificate> certificates() const;
    /// The certificate as a PEM file, for `VELUMEN_CA_FILE`.
    [[nodiscard]] QString caFile() const;

    /// Answers `method` requests whose path matches: an exact path, or a regular expression
    /// when the pattern starts with '^'. An empty `host` matches every host.
    void route(const QByteArray &method, const QString &pathPattern, FakeHandler handler, const QString &host = {});
    void route(const QByteArray &method, const QString &pathPattern, FakeResponse response, const QString &host = {});

    [[nodiscard]] const QList<RecordedRequest> &requests() const { return m_requests; }
    /// The recorded requests for one path (any method and host).
    [[nodiscard]] QList<RecordedRequest> requests(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived(const RecordedRequest &request);

private:
    friend class FakeConnection;
    FakeResponse answer(const RecordedRequest &request);
    void acceptConnections(QSslServer *server);

    struct Route;
    QList<std::shared_ptr<Route>> m_routes;
    QList<RecordedRequest> m_requests;
    QList<QSslServer *> m_servers;
    std::unique_ptr<QTemporaryDir> m_folder;
    quint16 m_port = 0;
};
