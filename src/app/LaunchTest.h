#pragma once

#include <QByteArray>

#include <cstdio>
#include <optional>

/// @brief The mode in which the program only proves that it starts and shows its window.
namespace LaunchTest {

/// The environment variable that selects the mode.
inline constexpr char variable[] = "VELUMEN_LAUNCH_TEST";

/// Whether a value of the variable (none when it is not set) selects the mode: exactly "1".
[[nodiscard]] bool selects(const std::optional<QByteArray> &value);
/// Whether this process runs in the mode; read from the environment once.
[[nodiscard]] bool enabled();
/// Writes the one line of the result to `out` and returns the exit status: 0 when a
/// visible window that can become main exists, 1 otherwise.
[[nodiscard]] int report(std::FILE *out = stdout);

} // namespace LaunchTest
