#pragma once

#include "KeyStoreBackend.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

/// @brief An in-memory key store for tests, answering like the Keychain.
///
/// Items match on class, service and account. A locked item answers `interactionNotAllowed`
/// to a query that forbids interaction and is unlocked (as if the user agreed) by any other.
/// Adding an item that exists answers `duplicateItem`. Every call is recorded.
class MemoryKeyStoreBackend final : public KeyStoreBackend
{
public:
    enum class Operation { CopyMatching, Add, Update, Remove };

    struct Item
    {
        /// Everything given when the item was added, except the data.
        QVariantMap attributes;
        QByteArray data;
        bool locked = false;
    };

    struct Call
    {
        Operation operation;
        QVariantMap query;
        /// The changes of an update.
        QVariantMap changes;
    };

    std::int32_t copyMatching(const QVariantMap &query, QVariant *result) override;
    std::int32_t add(const QVariantMap &attributes) override;
    std::int32_t update(const QVariantMap &query, const QVariantMap &changes) override;
    std::int32_t remove(const QVariantMap &query) override;

    /// Adds an unlocked generic-password item directly, bypassing the operations.
    void put(const QString &service, const QString &account, const QByteArray &data);
    /// The item for `service` and `account`, or null.
    [[nodiscard]] Item *find(const QString &service, const QString &account);

    /// Makes every later call of `operation` answer `status` and leave the items alone.
    void failWith(Operation operation, std::int32_t status) { m_failures.insert(operation, status); }

    [[nodiscard]] const QList<Item> &items() const { return m_items; }
    [[nodiscard]] const QList<Call> &calls() const { return m_calls; }

private:
    std::optional<std::int32_t> failure(Operation operation) const;

    QList<Item> m_items;
    QList<Call> m_calls;
    QHash<Operation, std::int32_t> m_failures;
};
