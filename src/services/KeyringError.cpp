#include "KeyringError.h"

KeyringError::KeyringError(Kind kind)
    : KeyringError(kind, QStringLiteral("The keyring could not be used"))
{
}

KeyringError::KeyringError(Kind kind, const QString &operation, const QString &ending)
    : MakerError(operation + QStringLiteral(": ") + reason(kind) + ending)
    , m_kind(kind)
{
}

QString KeyringError::reason(Kind kind)
{
    switch (kind) {
    case Kind::NotRunning:
        return QStringLiteral("the Secret Service is not running");
    case Kind::Locked:
        return QStringLiteral("the keyring is locked");
    case Kind::Dismissed:
        return QStringLiteral("the unlock prompt was dismissed");
    case Kind::Unreadable:
        return QStringLiteral("the saved key is not readable text");
    case Kind::Refused:
        break;
    }
    return QStringLiteral("the keyring refused the request");
}
