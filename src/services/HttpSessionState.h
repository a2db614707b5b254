#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>

/// What copies of one `HttpSession` share. Whatever may run while a reply aborts holds it, since
/// the manager deletes its replies when it goes.
struct HttpSessionState
{
    QNetworkAccessManager manager;
    QList<QSslCertificate> loopbackAuthorities;
};
