#include "UpdateServer.h"

#include "Endpoints.h"

#include <QSysInfo>
#include <QUrlQuery>

UpdateServer::UpdateServer(QUrl origin, QList<QSslCertificate> loopbackAuthorities)
    : m_authorities(std::move(loopbackAuthorities))
{
    m_origin.setScheme(QStringLiteral("https"));
    m_origin.setHost(origin.host().toLower());
    m_origin.setPort(origin.port());
}

std::optional<UpdateServer> UpdateServer::configured(const Endpoints &endpoints)
{
    if (Endpoints::isLoopbackHost(endpoints.makerSite.host()))
        return UpdateServer(endpoints.makerSite, endpoints.loopbackAuthorities);
    const QString host = buildHost();
    if (host.isEmpty())
        return std::nullopt;
    QUrl origin;
    origin.setScheme(QStringLiteral("https"));
    origin.setHost(host);
    if (!origin.isValid() || origin.host().isEmpty())
        return std::nullopt;
    return UpdateServer(origin);
}

QString UpdateServer::buildHost()
{
    return QStringLiteral(VELUMEN_UPDATE_HOST).trimmed();
}

QString UpdateServer::architecture()
{
    return QSysInfo::buildCpuArchitecture();
}

QString UpdateServer::platform()
{
    return QStringLiteral("linux-") + architecture();
}

QStringList UpdateServer::platformKeys()
{
    return {platform(), QStringLiteral("linux")};
}

QUrl UpdateServer::api() const
{
    QUrl url = m_origin;
    url.setPath(QStringLiteral("/ovra-api.php"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("latest"));
    query.addQueryItem(QStringLiteral("product"), QStringLiteral("novlux"));
    query.addQueryItem(QStringLiteral("platform"), platform());
    url.setQuery(query);
    return url;
}

QUrl UpdateServer::fallbackPage() const
{
    QUrl url = m_origin;
    url.setPath(QStringLiteral("/software/"));
    return url;
}

QStringList UpdateServer::trustedHosts() const
{
    return {m_origin.host(), QStringLiteral("www.") + m_origin.host()};
}

bool UpdateServer::isTrusted(const std::optional<QUrl> &url) const
{
    if (!url || !url->isValid() || url->scheme() != QLatin1String("https"))
        return false;
    if (!trustedHosts().contains(url->host().toLower()))
        return false;
    // Empty credentials ("https://:@host") are credentials too: the address must carry none.
    if (!url->userInfo().isEmpty() || url->authority().contains(u'@'))
        return false;
    const int port = url->port();
    const int serverPort = m_origin.port();
    if (serverPort < 0 || serverPort == 443)
        return port < 0 || port == 443;
    return port == serverPort;
}
