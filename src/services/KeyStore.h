#pragma once

#include "ApplicationId.h"

#include <QLatin1String>
#include <QString>

#include <optional>

class KeyStoreBackend;

/// @brief The user's provider API keys, kept only in the desktop's keyring.
///
/// Stateless: every call goes to the backend. Failures raise `KeyringError` with the sentence
/// shown to the user. The backend defaults to the Secret Service; tests pass their own.
namespace KeyStore {

inline constexpr auto openAIServiceName = AppInfo::qualifiedName(".openai");
inline constexpr auto googleServiceName = AppInfo::qualifiedName(".google");
/// Service of the OpenAI key, used for still-image work.
inline constexpr QLatin1String openAIService{openAIServiceName.data(), qsizetype(openAIServiceName.size() - 1)};
/// Service of the Google Gemini key, used for video work.
inline constexpr QLatin1String googleService{googleServiceName.data(), qsizetype(googleServiceName.size() - 1)};
/// Account of both items.
inline constexpr QLatin1String account{"api-key"};

/// The Secret Service, through libsecret; shared by the whole process.
[[nodiscard]] KeyStoreBackend &systemBackend();

/// Whether a key is saved for `service`. Never asks the user anything: an item that could only
/// be read after unlocking still counts as present.
[[nodiscard]] bool contains(const QString &service, KeyStoreBackend &backend = systemBackend());
/// The saved key as stored, or none when there is no item. May ask the user to unlock.
[[nodiscard]] std::optional<QString> load(const QString &service, KeyStoreBackend &backend = systemBackend());
/// Saves `value` trimmed of surrounding white space; an empty result removes the item.
void save(const QString &value, const QString &service, KeyStoreBackend &backend = systemBackend());

} // namespace KeyStore
