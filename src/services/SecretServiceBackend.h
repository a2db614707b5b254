#pragma once

#include "KeyStoreBackend.h"

#include <QString>

/// @brief Keeps items in the freedesktop Secret Service (GNOME Keyring, KWallet) through libsecret.
///
/// An item carries the attributes `service` and `account`. A query whose authentication context
/// forbids interaction searches without unlocking, so it never prompts: a locked item then
/// answers `interactionNotAllowed`. When no Secret Service can be reached every operation
/// answers `notAvailable`, and nothing is kept anywhere else.
class SecretServiceBackend final : public KeyStoreBackend
{
public:
    /// New items go to `collection`, an alias or a D-Bus object path; the default collection
    /// when empty.
    explicit SecretServiceBackend(QString collection = {});

    std::int32_t copyMatching(const QVariantMap &query, QVariant *result) override;
    std::int32_t add(const QVariantMap &attributes) override;
    std::int32_t update(const QVariantMap &query, const QVariantMap &changes) override;
    std::int32_t remove(const QVariantMap &query) override;

private:
    QString m_collection;
};
