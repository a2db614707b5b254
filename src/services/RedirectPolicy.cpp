#include "RedirectPolicy.h"

namespace {

bool originsMatch(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && effectivePort(a) == effectivePort(b);
}

} // namespace

namespace RedirectPolicies {

RedirectPolicy sameOrigin()
{
    return [](const HttpResponse &redirect, HttpRequest proposed) -> std::optional<HttpRequest> {
        if (!originsMatch(redirect.url, proposed.url))
            return std::nullopt;
        return proposed;
    };
}

RedirectPolicy httpsOnly()
{
    return [](const HttpResponse &, HttpRequest proposed) -> std::optional<HttpRequest> {
        if (proposed.url.scheme() != QLatin1String("https") || proposed.url.host().isEmpty())
            return std::nullopt;
        return proposed;
    };
}

RedirectPolicy refuseAll()
{
    return [](const HttpResponse &, HttpRequest) -> std::optional<HttpRequest> { return std::nullopt; };
}

} // namespace RedirectPolicies
