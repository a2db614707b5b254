#include "SecretServiceBackend.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>

namespace {

namespace Attribute = KeychainAttribute;
namespace Status = KeychainStatus;

// The schema name and its two attributes identify the program's items; changing them would
// lose every key already saved.
const SecretSchema itemSchema = {
    "org.velumen.Velumen.ApiKey",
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
    [[nodiscard]] bool isSet() const { return m_error != nullptr; }

    /// The status reported for the failure. The text of the error is dropped: it is the
    /// platform's and never shown, and it must not carry anything into a message.
    [[nodiscard]] std::int32_t status() const
    {
        if (g_error_matches(m_error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return Status::userCanceled;
        if (g_error_matches(m_error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
            return Status::interactionNotAllowed;
        return Status::notAvailable;
    }

private:
    GError *m_error = nullptr;
};

struct Match
{
    QByteArray service;
    QByteArray account;
    bool interactionAllowed = true;
};

std::optional<Match> matchOf(const QVariantMap &query)
{
    if (query.value(Attribute::itemClass).toString() != Attribute::genericPassword)
        return std::nullopt;
    const QVariant service = query.value(Attribute::service);
    const QVariant account = query.value(Attribute::account);
    if (!service.isValid() || !account.isValid())
        return std::nullopt;
    const QVariantMap context = query.value(Attribute::authenticationContext).toMap();
    return Match{service.toString().toUtf8(), account.toString().toUtf8(),
                 !context.value(Attribute::interactionNotAllowed).toBool()};
}

AttributesPtr attributesOf(const Match &match)
{
    return AttributesPtr(secret_attributes_build(&itemSchema, "service", match.service.constData(), "account",
                                                 match.account.constData(), nullptr));
}

/// Connects to the Secret Service, or leaves `status` set when it cannot be reached.
ServicePtr connect(SecretServiceFlags flags, std::int32_t &status)
{
    ErrorSlot error;
    ServicePtr service(secret_service_get_sync(flags, nullptr, error.out()));
    if (!service) {
        status = Status::notAvailable;
        return nullptr;
    }
    // GLib ends the process when the session bus goes away; losing the keyring must not.
    g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get())), false);
    return service;
}

ValuePtr secretOf(const QByteArray &data)
{
    return ValuePtr(secret_value_new(data.constData(), data.size(), "text/plain"));
}

ItemListPtr search(SecretService *service, const Match &match, int flags, ErrorSlot &error)
{
    if (match.interactionAllowed)
        flags |= SECRET_SEARCH_UNLOCK;
    return ItemListPtr(secret_service_search_sync(service, &itemSchema, attributesOf(match).get(),
                                                  SecretSearchFlags(flags), nullptr, error.out()));
}

} // namespace

SecretServiceBackend::SecretServiceBackend(QString collection)
    : m_collection(std::move(collection))
{
}

std::int32_t SecretServiceBackend::copyMatching(const QVariantMap &query, QVariant *result)
{
    const std::optional<Match> match = matchOf(query);
    if (!match)
        return Status::parameterError;
    const bool wantsData = query.value(Attribute::returnData).toBool();

    std::int32_t status = Status::success;
    const ServicePtr service = connect(wantsData ? SECRET_SERVICE_OPEN_SESSION : SECRET_SERVICE_NONE, status);
    if (!service)
        return status;

    ErrorSlot error;
    const ItemListPtr items
        = search(service.get(), *match, wantsData ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE, error);
    if (error.isSet())
        return error.status();
    if (!items)
        return Status::itemNotFound;

    auto *item = static_cast<SecretItem *>(items->data);
    if (secret_item_get_locked(item))
        return match->interactionAllowed ? Status::userCanceled : Status::interactionNotAllowed;
    if (!result)
        return Status::success;

    if (wantsData) {
        // No data with success status: the caller reports the missing result itself.
        const ValuePtr secret(secret_item_get_secret(item));
        if (secret) {
            gsize length = 0;
            const gchar *bytes = secret_value_get(secret.get(), &length);
            *result = QByteArray(bytes, qsizetype(length));
        }
    } else if (query.value(Attribute::returnAttributes).toBool()) {
        *result = QVariantMap{{Attribute::itemClass, Attribute::genericPassword},
                              {Attribute::service, QString::fromUtf8(match->service)},
                              {Attribute::account, QString::fromUtf8(match->account)}};
    }
    return Status::success;
}

std::int32_t SecretServiceBackend::add(const QVariantMap &attributes)
{
    // The Secret Service has no accessibility setting: an item is readable only while its
    // collection is unlocked, and it stays on this computer.
    const std::optional<Match> match = matchOf(attributes);
    const QVariant data = attributes.value(Attribute::valueData);
    if (!match || data.typeId() != QMetaType::QByteArray)
        return Status::parameterError;

    std::int32_t status = Status::success;
    const ServicePtr service = connect(SECRET_SERVICE_OPEN_SESSION, status);
    if (!service)
        return status;

    // The Secret Service requires a label; it names the program and the service.
    const QByteArray label = QStringLiteral("Velumen API key (%1)").arg(QString::fromUtf8(match->service)).toUtf8();
    const QByteArray collection = m_collection.toUtf8();
    ErrorSlot error;
    secret_service_store_sync(service.get(), &itemSchema, attributesOf(*match).get(),
                              m_collection.isEmpty() ? SECRET_COLLECTION_DEFAULT : collection.constData(),
                              label.constData(), secretOf(data.toByteArray()).get(), nullptr, error.out());
    return error.isSet() ? error.status() : Status::success;
}

std::int32_t SecretServiceBackend::update(const QVariantMap &query, const QVariantMap &changes)
{
    const std::optional<Match> match = matchOf(query);
    const QVariant data = changes.value(Attribute::valueData);
    if (!match || changes.size() != 1 || data.typeId() != QMetaType::QByteArray)
        return Status::parameterError;

    std::int32_t status = Status::success;
    const ServicePtr service = connect(SECRET_SERVICE_OPEN_SESSION, status);
    if (!service)
        return status;

    ErrorSlot searchError;
    const ItemListPtr items = search(service.get(), *match, SECRET_SEARCH_ALL, searchError);
    if (searchError.isSet())
        return searchError.status();
    if (!items)
        return Status::itemNotFound;
    for (GList *node = items.get(); node; node = node->next) {
        if (secret_item_get_locked(static_cast<SecretItem *>(node->data)))
            return match->interactionAllowed ? Status::userCanceled : Status::interactionNotAllowed;
    }

    const ValuePtr secret = secretOf(data.toByteArray());
    for (GList *node = items.get(); node; node = node->next) {
        ErrorSlot error;
        if (!secret_item_set_secret_sync(static_cast<SecretItem *>(node->data), secret.get(), nullptr, error.out()))
            return error.status();
    }
    return Status::success;
}

std::int32_t SecretServiceBackend::remove(const QVariantMap &query)
{
    const std::optional<Match> match = matchOf(query);
    if (!match)
        return Status::parameterError;

    std::int32_t status = Status::success;
    const ServicePtr service = connect(SECRET_SERVICE_NONE, status);
    if (!service)
        return status;

    ErrorSlot error;
    const bool removed
        = secret_service_clear_sync(service.get(), &itemSchema, attributesOf(*match).get(), nullptr, error.out());
    if (error.isSet())
        return error.status();
    return removed ? Status::success : Status::itemNotFound;
}
