#pragma once

#include <QString>

/// @brief The running program's identity, fixed when it was built.
namespace AppInfo {

/// Reverse-domain identifier: the desktop file's and the icon's name.
inline constexpr char applicationId[] = "org.velumen.Velumen";

/// The version the build was made from, or "0" when the build named none.
[[nodiscard]] QString version();

} // namespace AppInfo
