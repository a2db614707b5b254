#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// @brief The four item operations of a secret store, one item per service.
///
/// Every operation throws `KeyringError` on failure; none of them does anything else on failure.
class KeyStoreBackend
{
public:
    virtual ~KeyStoreBackend() = default;

    /// Whether an item exists for `service`. Never unlocks and never prompts: an item in a locked
    /// keyring counts as present.
    [[nodiscard]] virtual bool contains(const QString &service) = 0;
    /// The item's secret as stored, or none when there is no item. May ask the user to unlock.
    [[nodiscard]] virtual std::optional<QByteArray> load(const QString &service) = 0;
    /// Replaces the item's secret, or creates the item.
    virtual void store(const QString &service, const QByteArray &secret) = 0;
    /// Deletes the item; no item is no failure.
    virtual void remove(const QString &service) = 0;
};
