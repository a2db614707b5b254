// Google's answers and the names and addresses in them: an interaction, a legacy operation, a
// model list page, error answers, job names, download addresses and redirect locations. The
// first byte chooses the parser, the rest is the input.
#include "FuzzSupport.h"

#include "Endpoints.h"
#include "Error.h"
#include "HttpSession.h"
#include "VeoClient.h"

namespace {

const Endpoints *endpoints = nullptr;
const VeoClient *client = nullptr;
const GoogleRedirectGuard *guard = nullptr;

void checkName(const std::optional<QString> &name)
{
    if (!name)
        return;
    // An accepted name is put into the polled path: it must stay one path below the API.
    VeoClient::validateOperationName(*name);
    if (name->contains(QLatin1String("//")) || name->contains(u'?') || name->contains(u'#')
        || name->split(u'/').contains(QLatin1String("..")))
        FuzzSupport::fail("an accepted job name leaves its path");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialise(argc, argv);
    endpoints = new Endpoints(Endpoints::publicDefaults());
    client = new VeoClient(QStringLiteral("fuzz-key"), *endpoints);
    guard = new GoogleRedirectGuard(*endpoints);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int parser = input.ConsumeIntegralInRange(0, 6);
    try {
        switch (parser) {
        case 0: {
            const VeoClient::Operation operation = VeoClient::operation(FuzzSupport::remainingBytes(input));
            if (!operation.name)
                FuzzSupport::fail("an interaction without a name");
            checkName(operation.name);
            break;
        }
        case 1: {
            const VeoClient::Operation operation = VeoClient::legacyOperation(FuzzSupport::remainingBytes(input));
            try {
                checkName(operation.name);
            } catch (const Error &) {
            }
            (void)VeoClient::videoURI(operation);
            break;
        }
        case 2: {
            std::optional<QString> next;
            const QSet<QString> names = VeoClient::modelNames(FuzzSupport::remainingBytes(input), &next);
            (void)VeoClient::chooseModel(names);
            break;
        }
        case 3: {
            HttpResponse response;
            response.status = input.ConsumeIntegralInRange(0, 999);
            response.body = FuzzSupport::remainingBytes(input);
            VeoClient::validate(response);
            if (!response.isSuccess())
                FuzzSupport::fail("a failed answer passed");
            break;
        }
        case 4:
            checkName(FuzzSupport::text(FuzzSupport::remainingBytes(input)));
            break;
        case 5: {
            const QUrl url = client->validateDownloadURL(FuzzSupport::text(FuzzSupport::remainingBytes(input)));
            if (url.scheme() != QLatin1String("https") || url.host() != endpoints->gemini.host().toLower()
                || !url.userInfo().isEmpty())
                FuzzSupport::fail("a download address off the API host was accepted");
            break;
        }
        case 6: {
            // A redirect's Location, resolved as the session resolves it, with the key attached.
            HttpResponse redirect;
            redirect.status = 302;
            redirect.url = client->apiURL(QStringLiteral("interactions/abc"));
            HttpRequest proposed = client->request(redirect.url);
            proposed.url = redirect.url.resolved(QUrl(FuzzSupport::text(FuzzSupport::remainingBytes(input))));
            const std::optional<HttpRequest> followed = (*guard)(redirect, proposed);
            if (followed && !followed->header("x-goog-api-key").isEmpty()
                && (followed->url.host().toLower() != endpoints->gemini.host().toLower()
                    || followed->url.scheme() != QLatin1String("https")))
                FuzzSupport::fail("the key would follow a redirect off the API host");
            break;
        }
        }
    } catch (const Error &) {
    }
    return 0;
}
