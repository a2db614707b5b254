#include "MemoryKeyStoreBackend.h"

namespace {

namespace Attribute = KeychainAttribute;
namespace Status = KeychainStatus;

bool matches(const MemoryKeyStoreBackend::Item &item, const QVariantMap &query)
{
    for (const QLatin1String key : {Attribute::itemClass, Attribute::service, Attribute::account}) {
        if (item.attributes.value(key) != query.value(key))
            return false;
    }
    return true;
}

bool interactionAllowed(const QVariantMap &query)
{
    return !query.value(Attribute::authenticationContext).toMap().value(Attribute::interactionNotAllowed).toBool();
}

} // namespace

std::optional<std::int32_t> MemoryKeyStoreBackend::failure(Operation operation) const
{
    const auto found = m_failures.constFind(operation);
    return found == m_failures.cend() ? std::nullopt : std::optional(*found);
}

std::int32_t MemoryKeyStoreBackend::copyMatching(const QVariantMap &query, QVariant *result)
{
    m_calls.append({Operation::CopyMatching, query, {}});
    if (const auto status = failure(Operation::CopyMatching))
        return *status;

    for (Item &item : m_items) {
        if (!matches(item, query))
            continue;
        if (item.locked) {
            if (!interactionAllowed(query))
                return Status::interactionNotAllowed;
            item.locked = false;
        }
        if (result && query.value(Attribute::returnData).toBool())
            *result = item.data;
        else if (result && query.value(Attribute::returnAttributes).toBool())
            *result = item.attributes;
        return Status::success;
    }
    return Status::itemNotFound;
}

std::int32_t MemoryKeyStoreBackend::add(const QVariantMap &attributes)
{
    m_calls.append({Operation::Add, attributes, {}});
    if (const auto status = failure(Operation::Add))
        return *status;

    for (const Item &item : std::as_const(m_items)) {
        if (matches(item, attributes))
            return Status::duplicateItem;
    }
    Item item{attributes, attributes.value(Attribute::valueData).toByteArray(), false};
    item.attributes.remove(Attribute::valueData);
    m_items.append(item);
    return Status::success;
}

std::int32_t MemoryKeyStoreBackend::update(const QVariantMap &query, const QVariantMap &changes)
{
    m_calls.append({Operation::Update, query, changes});
    if (const auto status = failure(Operation::Update))
        return *status;

    bool found = false;
    for (Item &item : m_items) {
        if (!matches(item, query))
            continue;
        found = true;
        for (auto change = changes.cbegin(); change != changes.cend(); ++change) {
            if (change.key() == Attribute::valueData)
                item.data = change->toByteArray();
            else
                item.attributes.insert(change.key(), *change);
        }
    }
    return found ? Status::success : Status::itemNotFound;
}

std::int32_t MemoryKeyStoreBackend::remove(const QVariantMap &query)
{
    m_calls.append({Operation::Remove, query, {}});
    if (const auto status = failure(Operation::Remove))
        return *status;

    const qsizetype removed = m_items.removeIf([&](const Item &item) { return matches(item, query); });
    return removed > 0 ? Status::success : Status::itemNotFound;
}

void MemoryKeyStoreBackend::put(const QString &service, const QString &account, const QByteArray &data)
{
    m_items.append({{{Attribute::itemClass, Attribute::genericPassword},
                     {Attribute::service, service},
                     {Attribute::account, account}},
                    data,
                    false});
}

MemoryKeyStoreBackend::Item *MemoryKeyStoreBackend::find(const QString &service, const QString &account)
{
    for (Item &item : m_items) {
        if (item.attributes.value(Attribute::service) == service
            && item.attributes.value(Attribute::account) == account)
            return &item;
    }
    return nullptr;
}
