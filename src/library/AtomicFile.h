#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

/// @brief Durable, atomic file replacement.
///
/// The data goes to a temporary file in the target's folder, is flushed to disk and renamed
/// over the target; the folder is flushed too, so a crash or power cut leaves either the
/// whole old or the whole new file. Throws `Error` with the system's text.
void writeFileAtomically(const QString &path, QByteArrayView data);

/// A fresh, unused temporary path next to `path` (same folder, so a rename is atomic).
[[nodiscard]] QString temporarySibling(const QString &path);

/// Flushes the finished file at `temporaryPath` and renames it over `path` durably.
/// The temporary file is removed when this fails.
void commitFile(const QString &temporaryPath, const QString &path);

/// Flushes a finished file to disk; a failure names `shownPath` rather than `path`, which may
/// be a temporary name the user never saw.
void syncFile(const QString &path, const QString &shownPath);

/// The whole contents of a file; throws `Error` naming the file with the system's text.
[[nodiscard]] QByteArray readWholeFile(const QString &path);

/// Removes a file, ignoring failure (clean-up paths only).
void removeQuietly(const QString &path);
