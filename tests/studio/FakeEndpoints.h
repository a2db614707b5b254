#pragma once

#include "Endpoints.h"
#include "FakeProviderServer.h"

/// Every provider address on the fake server, its storage host on 127.0.0.2, its certificate trusted.
[[nodiscard]] inline Endpoints fakeEndpoints(const FakeProviderServer &server)
{
    Endpoints endpoints = Endpoints::publicDefaults();
    endpoints.openAI = server.url();
    endpoints.gemini = server.url();
    endpoints.geminiStorageHost = QStringLiteral("127.0.0.2");
    endpoints.geminiDownloadDomain = QStringLiteral("localhost");
    endpoints.loopbackAuthorities = server.certificates();
    return endpoints;
}
