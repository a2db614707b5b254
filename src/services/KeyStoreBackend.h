#pragma once

#include <QLatin1String>
#include <QVariantMap>

#include <cstdint>

/// Names and values in a key store query, spelled as the Keychain's own constants so that a
/// query reads the same whichever store answers it.
namespace KeychainAttribute {
inline constexpr QLatin1String itemClass{"kSecClass"};
inline constexpr QLatin1String genericPassword{"kSecClassGenericPassword"};
inline constexpr QLatin1String service{"kSecAttrService"};
inline constexpr QLatin1String account{"kSecAttrAccount"};
inline constexpr QLatin1String valueData{"kSecValueData"};
inline constexpr QLatin1String accessible{"kSecAttrAccessible"};
inline constexpr QLatin1String whenUnlockedThisDeviceOnly{"kSecAttrAccessibleWhenUnlockedThisDeviceOnly"};
inline constexpr QLatin1String returnAttributes{"kSecReturnAttributes"};
inline constexpr QLatin1String returnData{"kSecReturnData"};
inline constexpr QLatin1String matchLimit{"kSecMatchLimit"};
inline constexpr QLatin1String matchLimitOne{"kSecMatchLimitOne"};
/// Its value is a map holding `interactionNotAllowed`.
inline constexpr QLatin1String authenticationContext{"kSecUseAuthenticationContext"};
/// When true, a query that would need the user's consent fails with `interactionNotAllowed`.
inline constexpr QLatin1String interactionNotAllowed{"interactionNotAllowed"};
} // namespace KeychainAttribute

/// Keychain status numbers that the backends report.
namespace KeychainStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t userCanceled = -128;
inline constexpr std::int32_t parameterError = -50;
inline constexpr std::int32_t notAvailable = -25291;
inline constexpr std::int32_t duplicateItem = -25299;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t interactionNotAllowed = -25308;
} // namespace KeychainStatus

/// @brief The four item operations of a secret store, with the Keychain's queries and statuses.
///
/// Queries are maps keyed by `KeychainAttribute` names; every operation returns a
/// `KeychainStatus` number and never throws.
class KeyStoreBackend
{
public:
    virtual ~KeyStoreBackend() = default;

    /// Finds the first item matching `query`. With `returnData` set, `result` receives its data
    /// as a QByteArray; with `returnAttributes` set, its attributes as a QVariantMap.
    virtual std::int32_t copyMatching(const QVariantMap &query, QVariant *result) = 0;
    /// Creates an item from `attributes`, its data under `valueData`.
    virtual std::int32_t add(const QVariantMap &attributes) = 0;
    /// Applies `changes` to every item matching `query`; `itemNotFound` when there is none.
    virtual std::int32_t update(const QVariantMap &query, const QVariantMap &changes) = 0;
    /// Deletes every item matching `query`; `itemNotFound` when there is none.
    virtual std::int32_t remove(const QVariantMap &query) = 0;
};
