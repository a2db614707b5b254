#include "JsonReading.h"

#include "Error.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace JsonReading {

namespace {

[[noreturn]] void fail(const QString &reason)
{
    throw Error(QStringLiteral("The server's answer could not be read: %1.").arg(reason));
}

[[noreturn]] void missing(QLatin1StringView name)
{
    fail(QStringLiteral("“%1” is missing").arg(name));
}

[[noreturn]] void wrongType(QLatin1StringView name, const char *expected)
{
    fail(QStringLiteral("“%1” is not %2").arg(name, QLatin1String(expected)));
}

// Present and not null.
std::optional<QJsonValue> member(const QJsonObject &object, QLatin1StringView name)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

} // namespace

QJsonObject object(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        fail(error.errorString());
    if (!document.isObject())
        fail(QStringLiteral("it is not a JSON object"));
    return document.object();
}

std::optional<QJsonObject> optionalObject(const QJsonObject &object, QLatin1StringView name)
{
    const auto value = member(object, name);
    if (!value)
        return std::nullopt;
    if (!value->isObject())
        wrongType(name, "an object");
    return value->toObject();
}

std::optional<QJsonArray> optionalArray(const QJsonObject &object, QLatin1StringView name)
{
    const auto value = member(object, name);
    if (!value)
        return std::nullopt;
    if (!value->isArray())
        wrongType(name, "an array");
    return value->toArray();
}

std::optional<QString> optionalString(const QJsonObject &object, QLatin1StringView name)
{
    const auto value = member(object, name);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        wrongType(name, "a string");
    return value->toString();
}

QJsonObject requiredObject(const QJsonObject &object, QLatin1StringView name)
{
    if (auto value = optionalObject(object, name))
        return *value;
    missing(name);
}

QJsonArray requiredArray(const QJsonObject &object, QLatin1StringView name)
{
    if (auto value = optionalArray(object, name))
        return *value;
    missing(name);
}

QString requiredString(const QJsonObject &object, QLatin1StringView name)
{
    if (auto value = optionalString(object, name))
        return *value;
    missing(name);
}

QJsonObject elementObject(const QJsonArray &array, qsizetype index, QLatin1StringView arrayName)
{
    const QJsonValue value = array.at(index);
    if (!value.isObject())
        fail(QStringLiteral("an element of “%1” is not an object").arg(arrayName));
    return value.toObject();
}

std::optional<qint64> lenientCount(const QJsonObject &object, QLatin1StringView name)
{
    const QJsonValue value = object.value(name);
    // toInteger gives the default for a fraction or a number past qint64.
    const qint64 count = value.isDouble() ? value.toInteger(-1) : -1;
    if (count < 0)
        return std::nullopt;
    return count;
}

// A character outside Latin-1 becomes '?', which fails too.
std::optional<QByteArray> strictBase64(const QString &text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                 QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

} // namespace JsonReading
