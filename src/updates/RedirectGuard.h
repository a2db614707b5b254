#pragma once

#include "HttpSession.h"
#include "UpdateServer.h"

/// @brief Redirect policy of the installer download: follows a redirect only to a trusted
/// address; otherwise the redirect answer itself is the final answer.
class RedirectGuard
{
public:
    explicit RedirectGuard(UpdateServer server)
        : m_server(std::move(server))
    {
    }

    std::optional<HttpRequest> operator()(const HttpResponse &redirect, HttpRequest proposed) const;

private:
    UpdateServer m_server;
};
