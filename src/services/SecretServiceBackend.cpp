#include "SecretServiceBackend.h"

#include "ApplicationId.h"
#include "KeyStore.h"
#include "KeyringError.h"

#include <libsecret/secret.h>

#include <memory>

namespace {

using Kind = KeyringError::Kind;

// The schema name and its two attributes identify the program's items; changing them would
// lose every key already saved.
constexpr auto schemaName = AppInfo::qualifiedName(".ApiKey");
const SecretSchema itemSchema = {
    schemaName.data(),
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
};

struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GHashTableUnref
{
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct SecretValueUnref
{
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
struct ObjectListFree
{
    void operator()(GList *list) const { g_list_free_full(list, g_object_unref); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, GHashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ObjectListFree>;

/// Collects a GError from a libsecret call and frees it.
class ErrorSlot
{
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot &) = delete;
    ErrorSlot &operator=(const ErrorSlot &) = delete;
    ~ErrorSlot()
    {
        if (m_error)
            g_error_free(m_error);
    }

    [[nodiscard]] GError **out() { return &m_error; }

    /// Throws the failure collected, if any. The error's own text is dropped: it is the
    /// platform's, and it must not carry anything into a message.
    void throwIfSet() const
    {
        if (!m_error)
            return;
        if (g_error_matches(m_error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            throw KeyringError(Kind::Dismissed);
        if (g_error_matches(m_error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
            throw KeyringError(Kind::Locked);
        // The bus could not deliver the call: nothing owns the Secret Service's name.
        if (m_error->domain == G_DBUS_ERROR || g_error_matches(m_error, G_IO_ERROR, G_IO_ERROR_CLOSED)
            || g_error_matches(m_error, G_IO_ERROR, G_IO_ERROR_DBUS_ERROR))
            throw KeyringError(Kind::NotRunning);
        throw KeyringError(Kind::Refused);
    }

private:
    GError *m_error = nullptr;
};

AttributesPtr attributesOf(const QByteArray &service)
{
    return AttributesPtr(secret_attributes_build(&itemSchema, "service", service.constData(), "account",
                                                 KeyStore::account.data(), nullptr));
}

/// Connects to the Secret Service, or throws `NotRunning`.
ServicePtr connect(SecretServiceFlags flags)
{
    ErrorSlot error;
    ServicePtr service(secret_service_get_sync(flags, nullptr, error.out()));
    if (!service)
        throw KeyringError(Kind::NotRunning);
    // GLib ends the process when the session bus goes away; losing the keyring must not.
    g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get())), false);
    return service;
}

ItemListPtr search(SecretService *service, const QByteArray &name, SecretSearchFlags flags)
{
    ErrorSlot error;
    ItemListPtr items(
        secret_service_search_sync(service, &itemSchema, attributesOf(name).get(), flags, nullptr, error.out()));
    error.throwIfSet();
    return items;
}

/// With unlocking asked for, an item still locked afterwards means the user said no.
void throwIfStillLocked(const GList *items)
{
    for (const GList *node = items; node; node = node->next) {
        if (secret_item_get_locked(static_cast<SecretItem *>(node->data)))
            throw KeyringError(Kind::Dismissed);
    }
}

} // namespace

SecretServiceBackend::SecretServiceBackend(QString collection)
    : m_collection(std::move(collection))
{
}

bool SecretServiceBackend::contains(const QString &service)
{
    const ServicePtr secrets = connect(SECRET_SERVICE_NONE);
    // Without SECRET_SEARCH_UNLOCK a locked item is found as it is, with no prompt.
    return search(secrets.get(), service.toUtf8(), SECRET_SEARCH_NONE) != nullptr;
}

std::optional<QByteArray> SecretServiceBackend::load(const QString &service)
{
    const ServicePtr secrets = connect(SECRET_SERVICE_OPEN_SESSION);
    const ItemListPtr items = search(secrets.get(), service.toUtf8(),
                                     SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS));
    if (!items)
        return std::nullopt;
    auto *item = static_cast<SecretItem *>(items->data);
    throwIfStillLocked(items.get());
    const ValuePtr secret(secret_item_get_secret(item));
    if (!secret)
        throw KeyringError(Kind::Unreadable);
    gsize length = 0;
    const gchar *bytes = secret_value_get(secret.get(), &length);
    return QByteArray(bytes, qsizetype(length));
}

void SecretServiceBackend::store(const QString &service, const QByteArray &secret)
{
    const ServicePtr secrets = connect(SECRET_SERVICE_OPEN_SESSION);
    const QByteArray name = service.toUtf8();
    const ValuePtr value(secret_value_new(secret.constData(), secret.size(), "text/plain"));

    // An existing item keeps its place and label; only its secret changes.
    const ItemListPtr items = search(secrets.get(), name, SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK));
    if (items) {
        throwIfStillLocked(items.get());
        for (GList *node = items.get(); node; node = node->next) {
            ErrorSlot error;
            secret_item_set_secret_sync(static_cast<SecretItem *>(node->data), value.get(), nullptr, error.out());
            error.throwIfSet();
        }
        return;
    }

    // The Secret Service requires a label; it names the program and the service. An item is
    // readable only while its collection is unlocked, and it stays on this computer.
    const QByteArray label = QStringLiteral("Velumen API key (%1)").arg(service).toUtf8();
    const QByteArray collection = m_collection.toUtf8();
    ErrorSlot error;
    secret_service_store_sync(secrets.get(), &itemSchema, attributesOf(name).get(),
                              m_collection.isEmpty() ? SECRET_COLLECTION_DEFAULT : collection.constData(),
                              label.constData(), value.get(), nullptr, error.out());
    error.throwIfSet();
}

void SecretServiceBackend::remove(const QString &service)
{
    const ServicePtr secrets = connect(SECRET_SERVICE_NONE);
    ErrorSlot error;
    secret_service_clear_sync(secrets.get(), &itemSchema, attributesOf(service.toUtf8()).get(), nullptr, error.out());
    error.throwIfSet();
}
