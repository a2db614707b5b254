#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class FakeProviderServer;

/// @brief The maker's update server: "/ovra-api.php" and installer downloads.
///
/// GET /ovra-api.php answers `latestBody` for `version`, offering "/downloads/<name>" for the
/// "macos-intel" platform. GET /downloads/<name> answers `installerBytes(name)`;
/// GET /hops/<n>/<name> redirects n times within the server before reaching the download.
namespace FakeUpdateServer {

void install(FakeProviderServer &server, const QString &version = QStringLiteral("9.9.9"));

/// A successful reply whose `data` is `data`.
[[nodiscard]] QByteArray reply(const QJsonObject &data);
/// The default reply: `version`, a page and a "macos-intel" installer at `installerUrl`.
[[nodiscard]] QByteArray latestBody(const QString &version, const QString &pageUrl, const QString &installerUrl,
                                    const QString &filename);
/// The bytes served for an installer name (recognisable, a few hundred kilobytes).
[[nodiscard]] QByteArray installerBytes(const QString &name);

} // namespace FakeUpdateServer
