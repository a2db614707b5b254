#pragma once

#include "HttpMessages.h"

#include <functional>
#include <optional>

/// @brief Decides one redirect.
///
/// Gets the redirect answer and the request that would follow it (the target resolved, and
/// for 303, or 301/302 after a POST, turned into a body-less GET as browsers do). Returns that
/// request as is, a changed copy (for example without a key header), or nothing to refuse:
/// the redirect answer is then the final answer.
using RedirectPolicy = std::function<std::optional<HttpRequest>(const HttpResponse &redirect, HttpRequest proposed)>;

namespace RedirectPolicies {
/// Follows only to the same scheme, host and port, with the request unchanged.
[[nodiscard]] RedirectPolicy sameOrigin();
/// Follows any https target unchanged; never downgrades to plain http.
[[nodiscard]] RedirectPolicy httpsOnly();
/// Every redirect answer is final.
[[nodiscard]] RedirectPolicy refuseAll();
} // namespace RedirectPolicies
