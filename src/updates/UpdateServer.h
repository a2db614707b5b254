#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

struct Endpoints;

/// @brief The maker's update server: its addresses and the rule for trusting an address.
///
/// Only https addresses on the server's host (with or without "www."), on the server's port
/// and without credentials are trusted: for the installer, every redirect on its way and the
/// page opened in the browser.
class UpdateServer
{
public:
    /// `origin` is "https://host" with an optional port, nothing else.
    explicit UpdateServer(QUrl origin, QList<QSslCertificate> loopbackAuthorities = {});

    /// The server of this build: a loopback override of `endpoints.makerSite` (tests, the local
    /// fake providers), else the host baked in at build time; none when the build has none.
    [[nodiscard]] static std::optional<UpdateServer> configured(const Endpoints &endpoints);
    /// The host baked in at build time; empty for a build without an update server.
    [[nodiscard]] static QString buildHost();
    /// The processor architecture this program was built for, as Qt names it ("x86_64", "arm64").
    [[nodiscard]] static QString architecture();
    /// The platform key of this build ("linux-x86_64", "linux-arm64"): what the check asks for.
    [[nodiscard]] static QString platform();
    /// The reply's installer entries tried, in order: this build's, then any Linux one.
    [[nodiscard]] static QStringList platformKeys();

    [[nodiscard]] const QUrl &origin() const { return m_origin; }
    [[nodiscard]] const QList<QSslCertificate> &loopbackAuthorities() const { return m_authorities; }
    /// ".../ovra-api.php?action=latest&product=novlux&platform=" followed by `platform()`
    [[nodiscard]] QUrl api() const;
    /// ".../software/"
    [[nodiscard]] QUrl fallbackPage() const;
    /// The host and the host with "www.", in lower case.
    [[nodiscard]] QStringList trustedHosts() const;

    /// https, a trusted host, no user name or password, and the server's port (absent or 443
    /// for a server on the standard port).
    [[nodiscard]] bool isTrusted(const std::optional<QUrl> &url) const;

private:
    QUrl m_origin;
    QList<QSslCertificate> m_authorities;
};
