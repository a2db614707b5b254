/*
 * Builds the JSON and the download bytes of a small update service and registers three GET routes
 * for them on a FakeProviderServer. The version reply links to a download, and the redirect route
 * counts down until it reaches the same download route. The handlers keep no state between
 * requests: each answer comes from the request and from values captured at registration. The
 * server must already be listening, because its port goes into the links at that moment.
 */
#include "FakeUpdateServer.h"

#include "FakeProviderServer.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace FakeUpdateServer {

QByteArray reply(const QJsonObject &data)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

QByteArray latestBody(const QString &version, const QString &pageUrl, const QString &installerUrl,
                      const QString &filename, const QString &platform)
{
    const QJsonObject installer{{QStringLiteral("url"), installerUrl}, {QStringLiteral("filename"), filename}};
    return reply({{QStringLiteral("version"), version},
                  {QStringLiteral("page"), pageUrl},
                  {QStringLiteral("platforms"), QJsonObject{{platform, installer}}}});
}

QByteArray installerBytes(const QString &name)
{
    // The text repeats itself, doubling until it passes 4096 bytes and then growing by 4096 a
    // round. "NOVLUX-9.9.9.deb" starts at 27 bytes, doubles to 6912 and ends at 310016, so the
    // size may overshoot 300 KiB by less than 4096. Equal names give equal bytes, so a download
    // can be compared exactly.
    QByteArray bytes = "INSTALLER " + name.toUtf8() + '\n';
    while (bytes.size() < 300 * 1024)
        bytes.append(bytes.left(4096));
    return bytes;
}

void install(FakeProviderServer &server, const QString &version)
{
    const QString name = QStringLiteral("NOVLUX-%1.deb").arg(version);
    const QString page = server.url(QStringLiteral("/software/novlux/")).toString();
    const QString installer = server.url(QStringLiteral("/downloads/") + name).toString();
    // Captures by value, since the handler runs long after these locals are gone.
    server.route("GET", QStringLiteral("/ovra-api.php"), [=](const RecordedRequest &request) {
        const QString platform = request.query.queryItemValue(QStringLiteral("platform"));
        // The installer is filed under the platform text exactly as the request sent it; without a
        // "linux" prefix the reply has no "platforms" key.
        const QByteArray body = platform.startsWith(QLatin1String("linux"))
            ? latestBody(version, page, installer, name, platform)
            : reply({{QStringLiteral("version"), version}, {QStringLiteral("page"), page}});
        return FakeResponse::text(body, 200, "application/json");
    });
    server.route("GET", QStringLiteral("^/downloads/[^/]+$"), [](const RecordedRequest &request) {
        return FakeResponse{
            200, {{"Content-Type", "application/octet-stream"}}, installerBytes(request.path.section(u'/', -1))};
    });
    const quint16 port = server.port();
    // "/hops/3/x.deb" leads to "/hops/2/x.deb", then "/hops/1/x.deb", then "/downloads/x.deb":
    // three redirects. A count of 0 still redirects once.
    server.route("GET", QStringLiteral("^/hops/\\d+/[^/]+$"), [port](const RecordedRequest &request) {
        const int hops = request.path.section(u'/', 2, 2).toInt();
        const QString name = request.path.section(u'/', -1);
        QUrl next;
        next.setScheme(QStringLiteral("https"));
        // Stays on the loopback address the client connected to, so that a hop never moves to the
        // server's other address.
        next.setHost(request.localAddress.toString());
        next.setPort(port);
        next.setPath(hops > 1 ? QStringLiteral("/hops/%1/%2").arg(hops - 1).arg(name)
                              : QStringLiteral("/downloads/") + name);
        return FakeResponse::redirect(next);
    });
}

} // namespace FakeUpdateServer
