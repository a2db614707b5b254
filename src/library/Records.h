#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

/// One library item.
struct Background
{
    QUuid id;
    QString title;
    QString prompt;
    QString file;
    bool moving = false;
    /// Seconds since 2001-01-01 00:00:00 UTC, kept as the catalog stores it.
    double created = 0;
    std::optional<bool> looped;
    /// The spending ledger's entry for the paid request that made it; none for an import, a
    /// loop made here, or an item of a catalog from before the ledger ("cost not recorded").
    std::optional<QUuid> spending;

    [[nodiscard]] QDateTime createdDateTime() const;
    /// The file name offered when the item is exported.
    [[nodiscard]] QString exportFilename() const;

    bool operator==(const Background &) const = default;
};
// Lets a growing list move its items with realloc, so loading a catalog needs no second copy.
Q_DECLARE_TYPEINFO(Background, Q_RELOCATABLE_TYPE);

/// The providers as the catalog and the spending ledger name them.
namespace Providers {
[[nodiscard]] inline QString openAI()
{
    return QStringLiteral("openai");
}
[[nodiscard]] inline QString google()
{
    return QStringLiteral("google");
}
} // namespace Providers

/// An unfinished video job.
struct PendingVideo
{
    QString id;
    QString title;
    QString prompt;
    std::optional<QString> provider;
    std::optional<QString> downloadedFile;
    /// When the job was started, in seconds since 2001-01-01 00:00:00 UTC as `Background::created`;
    /// absent for jobs recorded before the time was kept.
    std::optional<double> submitted;
    /// The spending ledger's entry for the paid request that started it.
    std::optional<QUuid> spending;

    bool operator==(const PendingVideo &) const = default;
};

struct Catalog
{
    QList<Background> backgrounds;
    /// The unfinished video jobs, in the order they were accepted.
    QList<PendingVideo> pending;

    /// The job Google knows as `id`, or null.
    [[nodiscard]] const PendingVideo *job(const QString &id) const;
    [[nodiscard]] PendingVideo *job(const QString &id);

    bool operator==(const Catalog &) const = default;
};

/// The extension of an item's media file, with its dot: ".mp4" when moving, ".png" for a still.
[[nodiscard]] QString mediaSuffix(bool moving);
/// Seconds since the catalog's reference date (2001-01-01 UTC) for a moment.
[[nodiscard]] double referenceSeconds(const QDateTime &moment);
[[nodiscard]] double referenceSecondsNow();
