#pragma once

#include <QLatin1String>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

class KeyStoreBackend;

/// @brief The user's provider API keys, kept only in the system's secret store.
///
/// Stateless: every call goes to the backend. Failures raise `MakerError` with the sentence
/// shown to the user. The backend defaults to the Secret Service; tests pass their own.
namespace KeyStore {

/// Reverse-domain identifier of the application; prefixes both service strings.
inline constexpr QLatin1String applicationId{"org.velumen.Velumen"};
/// Service of the OpenAI key, used for still-image work.
inline constexpr QLatin1String openAIService{"org.velumen.Velumen.openai"};
/// Service of the Google Gemini key, used for video work.
inline constexpr QLatin1String googleService{"org.velumen.Velumen.google"};
/// Account of both items.
inline constexpr QLatin1String account{"api-key"};

/// Answers a query (a map keyed by `KeychainAttribute` names) with a Keychain status.
using Lookup = std::function<std::int32_t(const QVariantMap &query)>;

/// The Secret Service, through libsecret; shared by the whole process.
[[nodiscard]] KeyStoreBackend &systemBackend();
/// A lookup that asks `backend` for a match and requests no result.
[[nodiscard]] Lookup lookupIn(KeyStoreBackend &backend);
/// The default lookup: `lookupIn(systemBackend())`.
[[nodiscard]] std::int32_t systemLookup(const QVariantMap &query);

/// Whether a key is saved for `service`. Never asks the user anything: an item that could only
/// be read after unlocking still counts as present.
[[nodiscard]] bool contains(const QString &service, const Lookup &lookup = systemLookup);
/// The saved key as stored, or none when there is no item. May ask the user to unlock.
[[nodiscard]] std::optional<QString> load(const QString &service, KeyStoreBackend &backend = systemBackend());
/// Saves `value` trimmed of surrounding white space; an empty result removes the item.
void save(const QString &value, const QString &service, KeyStoreBackend &backend = systemBackend());

} // namespace KeyStore
