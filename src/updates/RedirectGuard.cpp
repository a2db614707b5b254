#include "RedirectGuard.h"

std::optional<HttpRequest> RedirectGuard::operator()(const HttpResponse &, HttpRequest proposed) const
{
    if (!m_server.isTrusted(proposed.url))
        return std::nullopt;
    return proposed;
}
