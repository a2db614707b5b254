// OpenAI's answers: the model list, the image envelope and error answers. The first byte
// chooses the parser, the rest is the answer body.
#include "FuzzSupport.h"

#include "Error.h"
#include "HttpSession.h"
#include "OpenAIClient.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const int parser = input.ConsumeIntegralInRange(0, 2);
    try {
        switch (parser) {
        case 0: {
            const QSet<QString> ids = OpenAIClient::modelIds(FuzzSupport::remainingBytes(input));
            const QString model = OpenAIClient::imageModel(ids);
            if (!ids.contains(model))
                FuzzSupport::fail("the chosen model is not in the list");
            (void)OpenAIClient::imageSize(model);
            break;
        }
        case 1:
            (void)OpenAIClient::imageBytes(FuzzSupport::remainingBytes(input));
            break;
        case 2: {
            HttpResponse response;
            response.status = input.ConsumeIntegralInRange(0, 999);
            response.body = FuzzSupport::remainingBytes(input);
            OpenAIClient::validate(response);
            if (!response.isSuccess())
                FuzzSupport::fail("a failed answer passed");
            break;
        }
        }
    } catch (const Error &) {
    }
    return 0;
}
