#include "Endpoints.h"

#include <QFile>
#include <QHostAddress>
#include <QProcessEnvironment>

namespace {

// The maker's site is a deployment setting: the placeholder never resolves, so that no
// build checks a stranger's server for updates or downloads an installer from it.
const QString defaultMakerSite = QStringLiteral("https://velumen.invalid");

// An override is a bare https origin on a loopback host: no user, path, query or fragment.
std::optional<QUrl> loopbackOrigin(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !Endpoints::isLoopbackHost(url.host())
        || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()
        || !(url.path().isEmpty() || url.path() == QLatin1String("/")))
        return std::nullopt;
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin;
}

QList<QSslCertificate> readAuthorities(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

} // namespace

Endpoints Endpoints::publicDefaults()
{
    Endpoints endpoints;
    endpoints.openAI = QUrl(QStringLiteral("https://api.openai.com"));
    endpoints.gemini = QUrl(QStringLiteral("https://generativelanguage.googleapis.com"));
    endpoints.geminiDownloadDomain = QStringLiteral("googleusercontent.com");
    endpoints.geminiStorageHost = QStringLiteral("storage.googleapis.com");
    endpoints.makerSite = QUrl(defaultMakerSite);
    endpoints.openAIKeysPage = QUrl(QStringLiteral("https://platform.openai.com/api-keys"));
    endpoints.googleKeysPage = QUrl(QStringLiteral("https://aistudio.google.com/apikey"));
    endpoints.geminiPricingPage = QUrl(QStringLiteral("https://ai.google.dev/gemini-api/docs/pricing"));
    return endpoints;
}

Endpoints Endpoints::fromEnvironment()
{
    return fromEnvironment(QProcessEnvironment::systemEnvironment());
}

Endpoints Endpoints::fromEnvironment(const QProcessEnvironment &environment)
{
    Endpoints endpoints = publicDefaults();
    const auto overrideOrigin = [&](const QString &name, QUrl &field) {
        if (const auto origin = loopbackOrigin(environment.value(name)))
            field = *origin;
    };
    overrideOrigin(QStringLiteral("VELUMEN_OPENAI_URL"), endpoints.openAI);
    overrideOrigin(QStringLiteral("VELUMEN_GEMINI_URL"), endpoints.gemini);
    overrideOrigin(QStringLiteral("VELUMEN_MAKER_URL"), endpoints.makerSite);

    const QString storageHost = environment.value(QStringLiteral("VELUMEN_GEMINI_STORAGE_HOST"));
    if (isLoopbackHost(storageHost))
        endpoints.geminiStorageHost = storageHost.toLower();
    // Only "localhost" is a domain whose every subdomain is loopback.
    const QString downloadDomain = environment.value(QStringLiteral("VELUMEN_GEMINI_DOWNLOAD_DOMAIN"));
    if (downloadDomain.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        endpoints.geminiDownloadDomain = downloadDomain.toLower();

    const QString authorities = environment.value(QStringLiteral("VELUMEN_CA_FILE"));
    if (!authorities.isEmpty())
        endpoints.loopbackAuthorities = readAuthorities(authorities);
    return endpoints;
}

bool Endpoints::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}
