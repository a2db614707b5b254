#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class FakeProviderServer;

/// @brief The maker's update server: "/ovra-api.php" and installer downloads.
///
/// GET /ovra-api.php answers `latestBody` for `version`, offering the Debian package
/// "/downloads/NOVLUX-<version>.deb" for the Linux platform the request names (a request for
/// another platform gets no installer, as from the real server). GET /downloads/<name> answers
/// `installerBytes(name)`;
/// GET /hops/<n>/<name> redirects n times within the server before reaching the download.
namespace FakeUpdateServer {

void install(FakeProviderServer &server, const QString &version = QStringLiteral("9.9.9"));

/// A successful reply whose `data` is `data`.
[[nodiscard]] QByteArray reply(const QJsonObject &data);
/// The default reply: `version`, a page and, under the `platform` key, an installer at `installerUrl`.
[[nodiscard]] QByteArray latestBody(const QString &version, const QString &pageUrl, const QString &installerUrl,
                                    const QString &filename, const QString &platform);
/// The bytes served for an installer name (recognisable, a few hundred kilobytes).
[[nodiscard]] QByteArray installerBytes(const QString &name);

} // namespace FakeUpdateServer
