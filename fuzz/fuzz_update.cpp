// The update server's reply and the names and addresses in it. The first byte chooses the
// parser, the rest is the input.
#include "FuzzSupport.h"

#include "Error.h"
#include "HttpSession.h"
#include "RedirectGuard.h"
#include "InstallerFiles.h"
#include "UpdateFeed.h"
#include "UpdateServer.h"

namespace {

const UpdateServer *server = nullptr;

QString halfText(FuzzedDataProvider &input)
{
    const std::string bytes = input.ConsumeRandomLengthString(4096);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

void checkFilename(const QString &name)
{
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(QLatin1String("..")) || name.startsWith(u'.')
        || name.startsWith(u' ') || name.contains(QChar(0)) || name.isEmpty())
        FuzzSupport::fail("an unsafe installer file name passed");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialise(argc, argv);
    server = new UpdateServer(QUrl(QStringLiteral("https://example.com")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int parser = input.ConsumeIntegralInRange(0, 4);
    switch (parser) {
    case 0: {
        const QByteArray body = FuzzSupport::remainingBytes(input);
        if (const std::optional<UpdateFeed::Latest> latest = UpdateFeed::parse(body, *server)) {
            if (!server->isTrusted(latest->page))
                FuzzSupport::fail("an untrusted page was accepted");
            if (latest->installer)
                checkFilename(latest->installer->filename);
            (void)UpdateFeed::compare(latest->version, QStringLiteral("1.0.0"));
        }
        break;
    }
    case 1: {
        const QString suggested = halfText(input);
        const QUrl url(FuzzSupport::text(FuzzSupport::remainingBytes(input)));
        const QString name = InstallerFiles::safeFilename(suggested.isEmpty() ? std::nullopt : std::optional(suggested),
                                                          url);
        checkFilename(name);
        if (!InstallerFiles::isSafeName(name))
            FuzzSupport::fail("safeFilename gave an unsafe name");
        break;
    }
    case 2: {
        const QUrl url(FuzzSupport::text(FuzzSupport::remainingBytes(input)));
        if (server->isTrusted(url)
            && (url.scheme() != QLatin1String("https") || !server->trustedHosts().contains(url.host().toLower())
                || !url.userInfo().isEmpty()))
            FuzzSupport::fail("an address off the server was trusted");
        break;
    }
    case 3: {
        const QString a = halfText(input);
        const QString b = FuzzSupport::text(FuzzSupport::remainingBytes(input));
        if (UpdateFeed::compare(a, b) != -UpdateFeed::compare(b, a) || UpdateFeed::compare(a, a) != 0)
            FuzzSupport::fail("version comparison is not antisymmetric");
        break;
    }
    case 4: {
        // A redirect on the installer's way, resolved as the session resolves it.
        HttpResponse redirect;
        redirect.status = 302;
        redirect.url = server->fallbackPage();
        HttpRequest proposed;
        proposed.url = redirect.url.resolved(QUrl(FuzzSupport::text(FuzzSupport::remainingBytes(input))));
        const std::optional<HttpRequest> followed = RedirectGuard(*server)(redirect, proposed);
        if (followed && !server->isTrusted(followed->url))
            FuzzSupport::fail("a redirect to an untrusted address was followed");
        break;
    }
    }
    return 0;
}
