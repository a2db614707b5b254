#pragma once

#include "HttpMessages.h"

#include <QString>
#include <QUrl>

#include <optional>

struct Endpoints;

/// @brief Decides which redirects a Google video request may follow.
///
/// The key header stays only on the Gemini API host; it is removed before a hop to the
/// cloud storage host or to a host of the user-content domain; every other hop (another
/// host, plain http, no host) is refused, so that the redirect answer becomes the final one.
class GoogleRedirectGuard
{
public:
    explicit GoogleRedirectGuard(const Endpoints &endpoints);

    [[nodiscard]] std::optional<HttpRequest> operator()(const HttpResponse &redirect, HttpRequest proposed) const;

    /// The header that carries the key, and the one a hop away from the API loses.
    static constexpr const char *keyHeader = "x-goog-api-key";

private:
    QUrl m_api;
    QString m_downloadDomain;
    QString m_storageHost;
};
