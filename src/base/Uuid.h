#pragma once

#include <QString>
#include <QUuid>

/// The 8-4-4-4-12 upper-case form used for item identities and media file names.
[[nodiscard]] inline QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

/// A fresh random UUID in its upper-case text form.
[[nodiscard]] inline QString newUuidText()
{
    return uuidText(QUuid::createUuid());
}
