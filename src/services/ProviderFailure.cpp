#include "ProviderFailure.h"

#include "Error.h"
#include "JsonReading.h"

void requireSuccess(const HttpResponse &response, const ProviderFailure &failure)
{
    if (response.status <= 0)
        throw MakerError(failure.noStatus);
    if (response.isSuccess())
        return;
    QString message;
    try {
        const QJsonObject error = JsonReading::requiredObject(JsonReading::object(response.body),
                                                              QLatin1StringView("error"));
        message = JsonReading::requiredString(error, QLatin1StringView("message")).trimmed();
    } catch (const Error &) {
        // Not an error envelope: the status decides the text.
    }
    const bool own = !message.isEmpty();
    if (!own)
        message = failure.statusText(response.status);
    const QString sentence = own && !failure.prefixOwnMessage
        ? message
        : QStringLiteral("%1 HTTP %2: %3").arg(failure.provider).arg(response.status).arg(message);
    throw MakerError(withRequestId(sentence, response));
}
