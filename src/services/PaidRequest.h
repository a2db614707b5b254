#pragma once

#include <QString>

#include <functional>
#include <optional>

/// @brief What a client tells its caller about a request that is paid for, as it happens, so
/// that the spending ledger records it before anything waits on it.
struct PaidRequest
{
    /// Just before the paid request leaves, with the model it names; called again for each
    /// model a walk of the preference list asks. A throw stops it unsent.
    std::function<void(const QString &model)> sending;
    /// Once an answer to it came, whatever its status, with the request id it names.
    std::function<void(const std::optional<QString> &requestId)> answered;
};
