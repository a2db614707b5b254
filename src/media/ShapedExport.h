#pragma once

#include "CancellationToken.h"
#include "ExportOptions.h"
#include "LogoArtwork.h"
#include "MediaFiles.h"

#include <QByteArray>

#include <functional>
#include <optional>

/// @brief A moving item's export with a shape, a repeat or a codec of its own, on the calling thread.
///
/// The picture is re-encoded when anything is drawn on it or its size or codec changes, and
/// copied otherwise. A repeat joins copies of that one loop by packet copy; a stream that does
/// not start closed (`VideoExport::joinsCleanly`) is re-encoded first, so every join is clean.
namespace ShapedExport {

using Progress = std::function<void(qint64 done, qint64 total)>;

/// Whether the export re-encodes the picture whatever the source is.
[[nodiscard]] bool reencodes(bool hasLogo, double shade, const ExportOptions &options);

/// Writes the export of the movie `files.source` to `files.destination`, replaced only on success.
/// Throws the routines' errors, `options.check()`'s sentence, or `CancelledError`. `preset` is the
/// encoder's (for benchmarks); empty for the writer's default.
void movie(const MediaFiles &files, const std::optional<LogoArtwork> &logo, double shade, const ExportOptions &options,
           const CancellationToken &token, const Progress &progress = {}, const QByteArray &preset = {});

} // namespace ShapedExport
