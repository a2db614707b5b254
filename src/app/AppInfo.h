#pragma once

#include "ApplicationId.h"

#include <QString>

/// @brief The running program's identity, fixed when it was built.
namespace AppInfo {

/// The version the build was made from, or "0" when the build named none.
[[nodiscard]] QString version();

} // namespace AppInfo
