#include "KeyStore.h"

#include "Error.h"
#include "KeyStoreBackend.h"
#include "SecretServiceBackend.h"

#include <QStringDecoder>

namespace {

namespace Attribute = KeychainAttribute;
namespace Status = KeychainStatus;

QVariantMap baseQuery(const QString &service)
{
    return {{Attribute::itemClass, Attribute::genericPassword},
            {Attribute::service, service},
            {Attribute::account, KeyStore::account}};
}

MakerError readError(std::int32_t status)
{
    return MakerError(QStringLiteral("Could not read the keyring (%1).").arg(status));
}

} // namespace

KeyStoreBackend &KeyStore::systemBackend()
{
    static SecretServiceBackend backend;
    return backend;
}

KeyStore::Lookup KeyStore::lookupIn(KeyStoreBackend &backend)
{
    return [&backend](const QVariantMap &query) { return backend.copyMatching(query, nullptr); };
}

std::int32_t KeyStore::systemLookup(const QVariantMap &query)
{
    return systemBackend().copyMatching(query, nullptr);
}

bool KeyStore::contains(const QString &service, const Lookup &lookup)
{
    QVariantMap query = baseQuery(service);
    query.insert(Attribute::returnAttributes, true);
    query.insert(Attribute::matchLimit, Attribute::matchLimitOne);
    // A locked item then answers "interaction not allowed" instead of prompting.
    query.insert(Attribute::authenticationContext, QVariantMap{{Attribute::interactionNotAllowed, true}});

    const std::int32_t status = lookup(query);
    switch (status) {
    case Status::success:
    case Status::interactionNotAllowed:
        return true;
    case Status::itemNotFound:
        return false;
    default:
        throw MakerError(
            QStringLiteral("Could not check saved API key (%1). Open API settings to check access.").arg(status));
    }
}

std::optional<QString> KeyStore::load(const QString &service, KeyStoreBackend &backend)
{
    QVariantMap query = baseQuery(service);
    query.insert(Attribute::returnData, true);
    query.insert(Attribute::matchLimit, Attribute::matchLimitOne);

    QVariant result;
    const std::int32_t status = backend.copyMatching(query, &result);
    if (status == Status::itemNotFound)
        return std::nullopt;
    if (status != Status::success)
        throw readError(status);
    if (result.typeId() != QMetaType::QByteArray)
        throw readError(Status::success);

    // Stateless, so that a cut-off sequence at the end counts as invalid; the text stays as stored.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(result.toByteArray());
    if (decoder.hasError())
        throw readError(Status::success);
    return text;
}

void KeyStore::save(const QString &value, const QString &service, KeyStoreBackend &backend)
{
    const QVariantMap query = baseQuery(service);
    const QByteArray data = value.trimmed().toUtf8();

    if (data.isEmpty()) {
        const std::int32_t status = backend.remove(query);
        if (status != Status::success && status != Status::itemNotFound)
            throw MakerError(QStringLiteral("Could not remove key (%1).").arg(status));
        return;
    }

    std::int32_t status = backend.update(query, {{Attribute::valueData, data}});
    if (status == Status::itemNotFound) {
        QVariantMap attributes = query;
        attributes.insert(Attribute::valueData, data);
        attributes.insert(Attribute::accessible, Attribute::whenUnlockedThisDeviceOnly);
        status = backend.add(attributes);
    }
    if (status != Status::success)
        throw MakerError(QStringLiteral("Could not save the keyring key (%1).").arg(status));
}
