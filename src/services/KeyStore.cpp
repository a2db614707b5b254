#include "KeyStore.h"

#include "KeyStoreBackend.h"
#include "KeyringError.h"
#include "SecretServiceBackend.h"

#include <QStringDecoder>

namespace {

using Kind = KeyringError::Kind;

const QString readFailure = QStringLiteral("Could not read the keyring");

} // namespace

KeyStoreBackend &KeyStore::systemBackend()
{
    // Holds no connection or thread: every call connects afresh.
    static SecretServiceBackend backend;
    return backend;
}

bool KeyStore::contains(const QString &service, KeyStoreBackend &backend)
{
    try {
        return backend.contains(service);
    } catch (const KeyringError &error) {
        throw KeyringError(error.kind(), QStringLiteral("Could not check saved API key"),
                           QStringLiteral(". Open API settings to check access."));
    }
}

std::optional<QString> KeyStore::load(const QString &service, KeyStoreBackend &backend)
{
    std::optional<QByteArray> stored;
    try {
        stored = backend.load(service);
    } catch (const KeyringError &error) {
        throw KeyringError(error.kind(), readFailure);
    }
    if (!stored)
        return std::nullopt;

    // Stateless, so that a cut-off sequence at the end counts as invalid; the text stays as stored.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(*stored);
    if (decoder.hasError())
        throw KeyringError(Kind::Unreadable, readFailure);
    return text;
}

void KeyStore::save(const QString &value, const QString &service, KeyStoreBackend &backend)
{
    const QByteArray data = value.trimmed().toUtf8();
    if (data.isEmpty()) {
        try {
            backend.remove(service);
        } catch (const KeyringError &error) {
            throw KeyringError(error.kind(), QStringLiteral("Could not remove key"));
        }
        return;
    }
    try {
        backend.store(service, data);
    } catch (const KeyringError &error) {
        throw KeyringError(error.kind(), QStringLiteral("Could not save the keyring key"));
    }
}
