#pragma once

#include "KeyStoreBackend.h"

#include <QString>

/// @brief Keeps items in the freedesktop Secret Service (GNOME Keyring, KWallet) through libsecret.
///
/// An item carries the attributes `service` and `account` of the schema named by the
/// application id and ".ApiKey". `contains` searches without unlocking, so it never prompts. When
/// no Secret Service can be reached every operation fails with `NotRunning`, and nothing is kept
/// anywhere else.
class SecretServiceBackend final : public KeyStoreBackend
{
public:
    /// New items go to `collection`, an alias or a D-Bus object path; the default collection
    /// when empty.
    explicit SecretServiceBackend(QString collection = {});

    [[nodiscard]] bool contains(const QString &service) override;
    [[nodiscard]] std::optional<QByteArray> load(const QString &service) override;
    void store(const QString &service, const QByteArray &secret) override;
    void remove(const QString &service) override;

private:
    QString m_collection;
};
