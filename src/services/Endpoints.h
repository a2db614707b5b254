#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QProcessEnvironment;

/// @brief Every outside address the program talks to or opens, with the public defaults.
///
/// Clients are built from one of these. The running program takes it from
/// `fromEnvironment()`, which lets tests and the local fake providers replace the service
/// addresses, but only with loopback addresses, so that no environment can send a key
/// to a foreign host.
struct Endpoints
{
    /// OpenAI API: scheme, host and port; the paths are the client's.
    QUrl openAI;
    /// Gemini API: scheme, host and port; the client adds "/v1beta/".
    QUrl gemini;
    /// Video downloads may come from any host ending with "." + this domain.
    QString geminiDownloadDomain;
    /// ... or from this one cloud storage host.
    QString geminiStorageHost;
    /// The maker's web site: the update script, its fallback page and the product page.
    QUrl makerSite;
    QUrl openAIKeysPage;
    QUrl googleKeysPage;
    QUrl geminiPricingPage;
    /// Extra certificate authorities, trusted for loopback hosts only.
    QList<QSslCertificate> loopbackAuthorities;

    [[nodiscard]] static Endpoints publicDefaults();
    /// The public defaults with the accepted overrides of the process environment.
    [[nodiscard]] static Endpoints fromEnvironment();
    [[nodiscard]] static Endpoints fromEnvironment(const QProcessEnvironment &environment);

    /// 127.0.0.0/8, ::1 or "localhost".
    [[nodiscard]] static bool isLoopbackHost(const QString &host);
};
