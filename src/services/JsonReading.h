#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

/// @brief Reading provider answers as records with required and optional members.
///
/// Members not asked for are ignored. A body that is not a JSON object, a missing required
/// member or a member of the wrong type throws `Error` naming the member; an absent or null
/// optional member reads as nothing.
///
/// Beside the library's `JsonReader` on purpose: a provider answer is small and read once, and
/// its errors name members for the user; the catalog is large, read on every start, and
/// streamed into records without a document in between. One reader would be slow for the
/// one or verbose for the other.
namespace JsonReading {

[[nodiscard]] QJsonObject object(const QByteArray &body);
[[nodiscard]] QJsonObject requiredObject(const QJsonObject &object, QLatin1StringView name);
[[nodiscard]] QJsonArray requiredArray(const QJsonObject &object, QLatin1StringView name);
[[nodiscard]] QString requiredString(const QJsonObject &object, QLatin1StringView name);
[[nodiscard]] std::optional<QJsonObject> optionalObject(const QJsonObject &object, QLatin1StringView name);
[[nodiscard]] std::optional<QJsonArray> optionalArray(const QJsonObject &object, QLatin1StringView name);
[[nodiscard]] std::optional<QString> optionalString(const QJsonObject &object, QLatin1StringView name);
/// A whole non-negative number, or nothing when the member is absent or anything else. Never
/// throws: for bookkeeping members (token counts) that must not fail an answer already paid for.
[[nodiscard]] std::optional<qint64> lenientCount(const QJsonObject &object, QLatin1StringView name);
/// Strict standard base64: padded, with no white space or other character skipped.
[[nodiscard]] std::optional<QByteArray> strictBase64(const QString &text);
/// Each element of an array that must hold objects.
[[nodiscard]] QJsonObject elementObject(const QJsonArray &array, qsizetype index, QLatin1StringView arrayName);

} // namespace JsonReading
