#include "MemoryKeyStoreBackend.h"

void MemoryKeyStoreBackend::record(Operation operation, const QString &service, const QByteArray &secret)
{
    m_calls.append({operation, service, secret});
    const auto failure = m_failures.constFind(operation);
    if (failure != m_failures.cend())
        throw KeyringError(*failure);
}

bool MemoryKeyStoreBackend::contains(const QString &service)
{
    record(Operation::Contains, service);
    return m_items.contains(service);
}

std::optional<QByteArray> MemoryKeyStoreBackend::load(const QString &service)
{
    record(Operation::Load, service);
    Item *item = find(service);
    if (!item)
        return std::nullopt;
    item->locked = false;
    return item->data;
}

void MemoryKeyStoreBackend::store(const QString &service, const QByteArray &secret)
{
    record(Operation::Store, service, secret);
    m_items.insert(service, {secret, false});
}

void MemoryKeyStoreBackend::remove(const QString &service)
{
    record(Operation::Remove, service);
    m_items.remove(service);
}

MemoryKeyStoreBackend::Item *MemoryKeyStoreBackend::find(const QString &service)
{
    const auto found = m_items.find(service);
    return found == m_items.end() ? nullptr : &*found;
}
