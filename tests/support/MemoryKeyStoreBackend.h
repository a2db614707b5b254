#pragma once

#include "KeyStoreBackend.h"
#include "KeyringError.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

/// @brief An in-memory key store for tests, answering like a desktop keyring.
///
/// A locked item counts as present for `contains` and stays locked; `load` and `store` unlock
/// it (as if the user agreed). Every call is recorded.
class MemoryKeyStoreBackend final : public KeyStoreBackend
{
public:
    enum class Operation { Contains, Load, Store, Remove };

    struct Item
    {
        QByteArray data;
        bool locked = false;
    };

    struct Call
    {
        Operation operation;
        QString service;
        /// The secret of a store.
        QByteArray secret;
    };

    [[nodiscard]] bool contains(const QString &service) override;
    [[nodiscard]] std::optional<QByteArray> load(const QString &service) override;
    void store(const QString &service, const QByteArray &secret) override;
    void remove(const QString &service) override;

    /// Adds an unlocked item directly, bypassing the operations.
    void put(const QString &service, const QByteArray &data) { m_items.insert(service, {data, false}); }
    /// The item for `service`, or null.
    [[nodiscard]] Item *find(const QString &service);

    /// Makes every later call of `operation` fail with `kind` and leave the items alone.
    void failWith(Operation operation, KeyringError::Kind kind) { m_failures.insert(operation, kind); }

    [[nodiscard]] const QMap<QString, Item> &items() const { return m_items; }
    [[nodiscard]] const QList<Call> &calls() const { return m_calls; }

private:
    void record(Operation operation, const QString &service, const QByteArray &secret = {});

    QMap<QString, Item> m_items;
    QList<Call> m_calls;
    QHash<Operation, KeyringError::Kind> m_failures;
};
