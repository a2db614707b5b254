#pragma once

#include "Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

/// @brief Durable, atomic file replacement.
///
/// The data goes to a temporary file in the target's folder, is flushed to disk and renamed
/// over the target; the folder is flushed too, so a crash or power cut leaves either the
/// whole old or the whole new file. Throws `Error` with the system's text.
void writeFileAtomically(const QString &path, QByteArrayView data);

/// A fresh, unused temporary path next to `path` (same folder, so a rename is atomic).
[[nodiscard]] QString temporarySibling(const QString &path);

/// Removes from `folder` the temporary files that `temporarySibling` names, of `path`'s name
/// only when one is given, of any name otherwise: what a write killed before its end left.
/// Failures are ignored.
void removeTemporarySiblings(const QString &folder, const QString &path = {});

/// The error of a file at `path` that could not be written, with the system's `reason`.
[[nodiscard]] Error saveError(const QString &path, const QString &reason);

/// Flushes the finished file at `temporaryPath` and renames it over `path` durably.
/// The temporary file is removed when this fails.
void commitFile(const QString &temporaryPath, const QString &path);

/// Flushes a finished file to disk; a failure names `shownPath` rather than `path`, which may
/// be a temporary name the user never saw.
void syncFile(const QString &path, const QString &shownPath);

/// Opens `path` into `file` only when it is a regular file, without ever waiting on a FIFO or
/// a device; throws `Error` naming the file otherwise.
void openRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode = QIODevice::ReadOnly);

/// The whole contents of a regular file of at most `limit` bytes; throws `Error` naming the
/// file with the system's text, or saying that it is not a regular file or too large.
[[nodiscard]] QByteArray readWholeFile(const QString &path, qint64 limit);

/// Removes a file, ignoring failure (clean-up paths only).
void removeQuietly(const QString &path);
