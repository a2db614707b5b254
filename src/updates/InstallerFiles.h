#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

/// @brief Where a downloaded installer goes in the download folder, under which name.
///
/// A download is written to a hidden partial file of the program's own naming and published
/// under a safe name that never replaces a file already there.
namespace InstallerFiles {

inline const QString defaultInstallerName = QStringLiteral("NOVLUX-installer.deb");
/// A running download writes at least once per `UpdateCheck::downloadSilence`; a partial
/// installer untouched for much longer belongs to no download, in this session or another.
inline constexpr std::chrono::milliseconds stalePartAge = std::chrono::minutes(10);

/// A new partial file's path in `folder`.
[[nodiscard]] QString stagingPath(const QString &folder);
/// No "..", starts with a word character, then up to 200 word characters, dots, hyphens or spaces.
[[nodiscard]] bool isSafeName(const QString &name);
[[nodiscard]] QString safeFilename(const std::optional<QString> &suggested, const QUrl &url);
/// A path in `folder` for `name` for which `exists` is false: "name", "name (1).ext", ...
[[nodiscard]] QString freeDestination(const QString &name, const QString &folder,
                                      const std::function<bool(const QString &)> &exists);
/// Moves the finished `staging` file to a free name in `folder`; returns the final path.
QString publishWithoutReplacing(const QString &staging, const QString &folder, const QString &name);
/// Removes from `folder` the regular files named as this program names a partial installer and
/// untouched for `age`; returns how many went. Other files stay.
int removeStalePartFiles(const QString &folder, std::chrono::milliseconds age = stalePartAge);

} // namespace InstallerFiles
