#pragma once

#include "CancellationToken.h"
#include "MediaFiles.h"

#include <QByteArray>
#include <QFuture>

#include <functional>

class QIODevice;
class QThreadPool;

/// @brief The silent copy: a video's first video stream in a fresh MP4, without re-encoding.
namespace VideoExport {

/// The first video stream of `source` remuxed into MP4: its compressed samples unchanged, its
/// display matrix kept, every other stream (sound, subtitles, data) left out. Runs on a thread of
/// `pool`; cancelling the token stops it between two samples.
[[nodiscard]] QFuture<QByteArray> silentMP4(QThreadPool *pool, QByteArray source, CancellationToken token = {});
/// The same from a file into a file, streaming. `progress` hears, on the worker thread, how much
/// of the stream's duration is copied (in the stream's time units) and of how much in all.
[[nodiscard]] QFuture<void> silentMP4(QThreadPool *pool, MediaFiles files, CancellationToken token = {},
                                      std::function<void(qint64 done, qint64 total)> progress = {});

/// Whether copies of the movie in `device` join by packet copy without a seam: its first video
/// packet is an IDR picture of H.264 or HEVC. Throws when it is not a readable movie.
[[nodiscard]] bool joinsCleanly(QIODevice &device);
/// As the silent copy, the stream copied whole over and over, each copy's timestamps continuing
/// from the end of the one before, until it plays at least `repeatSeconds`; on the calling thread.
/// Only for a stream that `joinsCleanly`; `ownRender` for a file `LoopExport::render` just wrote,
/// which is copied without probing.
void repeat(QIODevice &input, QIODevice &output, int repeatSeconds, const CancellationToken &token,
            const std::function<void(qint64 done, qint64 total)> &progress = {}, bool ownRender = false);

} // namespace VideoExport
