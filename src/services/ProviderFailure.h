#pragma once

#include "HttpMessages.h"

#include <QString>

/// @brief How a provider's failed answer is told: the words each client chooses.
struct ProviderFailure
{
    /// Names the provider in "<provider> HTTP <status>: <text>".
    QString provider;
    /// Thrown for an answer that carries no status at all.
    QString noStatus;
    /// The text for a status whose answer carries no message of the provider's own.
    QString (*statusText)(int status) = nullptr;
    /// Whether the provider's own message also follows "<provider> HTTP <status>: ".
    bool prefixOwnMessage = true;
};

/// Returns for a 2xx status. Otherwise throws `MakerError` with the provider's own message
/// (`{"error": {"message": …}}`) or the status text, followed by " (request <id>)" when the
/// answer names its request id.
void requireSuccess(const HttpResponse &response, const ProviderFailure &failure);
