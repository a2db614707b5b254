#pragma once

#include "CancellationToken.h"
#include "HttpMessages.h"
#include "RedirectPolicy.h"

#include <QList>
#include <QSslCertificate>

#include <QCoro/QCoroTask>

#include <memory>

struct HttpSessionState;

/// @brief The one way the program sends an HTTP request.
///
/// An ephemeral session: its own network manager, no cookies, no cache. Qt never follows a
/// redirect by itself; `send` follows them one hop at a time as the policy decides. Copies
/// share the session; use it on the thread that made it.
class HttpSession
{
public:
    /// `loopbackAuthorities` are trusted in addition to the system's, for loopback hosts only.
    explicit HttpSession(QList<QSslCertificate> loopbackAuthorities = {});

    /// Sends the request and follows redirects as `policy` decides (an empty policy follows
    /// none); returns the final whole answer, whatever its status, its body in memory or in
    /// the request's `bodyFile`. Throws `Error` with the platform's text when the transfer
    /// fails (including the time-out), `AnswerTooLargeError` past the request's
    /// `largestBody`, and `CancelledError` when `token` is cancelled, which aborts the
    /// request in flight.
    [[nodiscard]] QCoro::Task<HttpResponse> send(HttpRequest request, RedirectPolicy policy,
                                                 CancellationToken token = {}) const;

    static constexpr int maximumRedirects = 16;

private:
    std::shared_ptr<HttpSessionState> m_state;
};
