#pragma once

#include "CancellationToken.h"
#include "MediaFiles.h"

#include <QByteArray>
#include <QFuture>

#include <functional>

struct LogoArtwork;
class QThreadPool;

/// @brief Seamless loops, and the shaded and branded re-encodes of a video.
///
/// Every routine decodes the first video stream, works frame by frame on a thread of `pool` and
/// writes H.264 in MP4 without sound. The futures fail with the routine's error unchanged
/// (`MakerError` sentences, FFmpeg's or the file system's text, `CancelledError`).
/// Cancelling the token stops the work within one frame and leaves no file behind.
namespace LoopExport {

/// Frames written so far and frames expected in all. Called on the worker thread after each
/// frame; hop to the receiver's thread before touching any QObject.
using Progress = std::function<void(qint64 done, qint64 expected)>;

/// A loop of `source`: its last frames (up to one second) dissolve into its first, which are
/// then not shown on their own, so the result is that much shorter and repeats without a seam.
[[nodiscard]] QFuture<QByteArray> seamlessMP4(QThreadPool *pool, QByteArray source, CancellationToken token = {},
                                              Progress progress = {});
/// `source` re-encoded whole, with every frame darkened by the shade.
[[nodiscard]] QFuture<QByteArray> shadedMP4(QThreadPool *pool, QByteArray source, double shade,
                                            CancellationToken token = {}, Progress progress = {});
/// `source` re-encoded whole, darkened by the shade with the logo laid over it.
[[nodiscard]] QFuture<QByteArray> brandedMP4(QThreadPool *pool, QByteArray source, LogoArtwork logo, double shade,
                                             CancellationToken token = {}, Progress progress = {});

/// The same three, streaming from and to files (for large clips and the command-line tool).
[[nodiscard]] QFuture<void> seamlessMP4(QThreadPool *pool, MediaFiles files, CancellationToken token = {},
                                        Progress progress = {});
[[nodiscard]] QFuture<void> shadedMP4(QThreadPool *pool, MediaFiles files, double shade, CancellationToken token = {},
                                      Progress progress = {});
[[nodiscard]] QFuture<void> brandedMP4(QThreadPool *pool, MediaFiles files, LogoArtwork logo, double shade,
                                       CancellationToken token = {}, Progress progress = {});

} // namespace LoopExport
