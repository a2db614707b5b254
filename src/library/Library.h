#pragma once

#include "Records.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

/// @brief Handle on the library folder: the catalog file and the media files beside it.
///
/// A plain value; every operation is synchronous and throws on failure.
class Library
{
public:
    /// Moves a file to the Trash or throws; returns where the Trash keeps it.
    using MoveToTrash = std::function<QString(const QString &path)>;

    /// Opens (creating if needed) `root`, or the default folder when none is given.
    explicit Library(const std::optional<QString> &root = std::nullopt);

    /// `$XDG_DATA_HOME/Velumen`.
    [[nodiscard]] static QString defaultRoot();
    static void validateFilename(const QString &name);
    /// The freedesktop Trash, so that the user can restore the file; returns the file's path
    /// in the Trash.
    static QString moveToTrash(const QString &path);
    /// Moves a file that `moveToTrash` put at `trashed` back to `path` and drops its Trash
    /// record; false when the Trash no longer holds it. Throws when it cannot be moved; an
    /// existing file at `path` is never replaced.
    [[nodiscard]] static bool restoreFromTrash(const QString &trashed, const QString &path);

    [[nodiscard]] const QString &root() const { return m_root; }
    [[nodiscard]] QString filePath(const QString &name) const;
    [[nodiscard]] QString catalogPath() const;
    /// The user's logo, "logo.png".
    [[nodiscard]] QString logoPath() const;

    /// A fresh path for work in progress (a blend, an import, an original) in the library's
    /// hidden work folder, made if needed: on the library's file system, so that finishing
    /// the work is a rename. Throws `Error` when the folder cannot be made.
    [[nodiscard]] QString newWorkFile(const QString &suffix) const;
    /// Removes what work killed before it ended left behind: the work folder's files and the
    /// temporary files of atomic writes. Failures are ignored.
    void clearWork() const;

    [[nodiscard]] Catalog load() const;
    void save(const Catalog &catalog) const;

    /// Tells whether the file at `path` is a readable still (or movie, when `moving`).
    using MediaCheck = std::function<bool(const QString &path, bool moving)>;

    /// `catalog` with an item titled `title` for every media file of the folder that is named
    /// as an item's would be but that no item or job names: what a kill between storing a
    /// result and saving the catalog left. Their creation time is the file's. Only a regular
    /// file of the folder's own (not a link, not linked from elsewhere) that `isMedia` accepts
    /// comes home; the others are left alone and named in the log.
    [[nodiscard]] Catalog withOrphans(const Catalog &catalog, const QString &title, const QString &prompt,
                                      const MediaCheck &isMedia = {}) const;

    /// Throws a `MakerError` saying why when the folder cannot take `bytes` more and a new copy
    /// of the catalog: when no file can be made in it, or when its file system has less room.
    /// Asked before a paid request.
    void checkRoom(qint64 bytes) const;

    /// Records that an export is writing `destination` through a temporary file beside it, so
    /// that the next start removes the temporary a kill left; `exportEnded` forgets it.
    void noteExport(const QString &destination) const;
    void exportEnded() const;

    /// Records that a paid still has been asked for and is not stored yet; `stillRequestEnded`
    /// forgets it. `takeStillRequest` tells, once, whether a kill came in between.
    void noteStillRequest() const;
    void stillRequestEnded() const;
    [[nodiscard]] bool takeStillRequest() const;

    /// Stores a downloaded video for the pending job `jobId` and records it; returns the saved catalog.
    [[nodiscard]] Catalog cacheVideo(const QString &jobId, QByteArrayView video, const Catalog &catalog) const;
    /// As `cacheVideo`, for a video already written to `staged`, a path from `stagingPath`;
    /// the staged file is moved into place, or removed when this fails.
    [[nodiscard]] Catalog cacheVideoFile(const QString &jobId, const QString &staged, const Catalog &catalog) const;
    /// A fresh hidden path in the folder for a file being written, to be moved into place.
    [[nodiscard]] QString stagingPath() const;
    /// `catalog` without `item`, saved, its file moved to the Trash; `trashedAt`, when given,
    /// learns where the Trash keeps the file (empty when the item had none).
    [[nodiscard]] Catalog remove(const Background &item, const Catalog &catalog,
                                 const MoveToTrash &moveToTrash = &Library::moveToTrash,
                                 QString *trashedAt = nullptr) const;

private:
    // Names the cached file `name` in the job `jobId` and saves; removes the file on failure.
    [[nodiscard]] Catalog recordCachedVideo(const QString &jobId, const QString &name, const Catalog &catalog) const;

    QString m_root;
};
