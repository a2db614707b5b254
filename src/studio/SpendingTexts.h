#pragma once

#include "SpendingLedger.h"

#include <QDir>
#include <QString>

/// The sentences about spending, in one place.
namespace SpendingTexts {

inline QString ledgerUnreadable(const QString &path)
{
    return QStringLiteral("The spending ledger “%1” cannot be read, and Velumen will not write over it. Move it out "
                          "of the library folder to start a new one; nothing was sent or paid for.")
        .arg(QDir::toNativeSeparators(path));
}

/// A request is sent only once the ledger holds it.
inline QString ledgerNotSaved(const QString &reason)
{
    return QStringLiteral("%1 The spending ledger must record a paid request before it is sent, so nothing was sent or "
                          "paid for.")
        .arg(reason);
}

inline QString ledgerSetAside(const QString &reason, const QString &path)
{
    return QStringLiteral("%1 It was kept as “%2”, and a new ledger begun.")
        .arg(reason, QDir::toNativeSeparators(path));
}

/// The monthly limit's question before a request that would pass it.
inline QString overLimit(qint64 spending, qint64 limit)
{
    return QStringLiteral("This would bring this month's spending to %1, over your %2 limit.")
        .arg(dollarsText(spending), dollarsText(limit));
}

/// The same when the month holds requests of unknown price: the sum is only a floor.
inline QString overLimitAtLeast(qint64 spending, qint64 limit)
{
    return QStringLiteral("This would bring this month's spending to at least %1, over your %2 limit.")
        .arg(dollarsText(spending), dollarsText(limit));
}

/// The question when the request's own price is unknown: it may pass the limit.
inline QString priceUnknown(qint64 spending, qint64 limit)
{
    return QStringLiteral("The price of this request is unknown, so it may bring this month's spending (%1 so far) "
                          "over your %2 limit.")
        .arg(dollarsText(spending), dollarsText(limit));
}

/// What an item's details say of its cost.
inline QString costNotRecorded()
{
    return QStringLiteral("cost not recorded");
}

inline QString exported(const QString &path)
{
    return QStringLiteral("Spending exported to “%1”.").arg(QDir::toNativeSeparators(path));
}

} // namespace SpendingTexts
