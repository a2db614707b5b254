#include "GoogleRedirectGuard.h"

#include "Endpoints.h"

GoogleRedirectGuard::GoogleRedirectGuard(const Endpoints &endpoints)
    : m_api(endpoints.gemini)
    , m_downloadDomain(endpoints.geminiDownloadDomain.toLower())
    , m_storageHost(endpoints.geminiStorageHost.toLower())
{
}

std::optional<HttpRequest> GoogleRedirectGuard::operator()(const HttpResponse &, HttpRequest proposed) const
{
    const QUrl &url = proposed.url;
    const QString host = url.host().toLower();
    if (!url.isValid() || url.scheme() != QLatin1String("https") || host.isEmpty())
        return std::nullopt;
    // The key may stay only on the API's own origin: another port there is another server.
    if (host == m_api.host().toLower() && effectivePort(url) == effectivePort(m_api))
        return proposed;
    const bool downloadHost = (!m_downloadDomain.isEmpty() && host.endsWith(u'.' + m_downloadDomain))
        || (!m_storageHost.isEmpty() && host == m_storageHost);
    if (!downloadHost)
        return std::nullopt;
    proposed.removeHeader(keyHeader);
    return proposed;
}
