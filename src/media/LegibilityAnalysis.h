#pragma once

#include "CancellationToken.h"
#include "LegibilityProfile.h"

#include <QSize>
#include <QString>

class QThreadPool;
template<typename T>
class QFuture;

/// @brief Measures library items for `LegibilityProfile`, and keeps the results in the user's
/// cache folder beside the posters, named after the file's path and identity (device, inode,
/// size, modification and change time), a bounded number of them.
///
/// Movies are decoded at `analysisWidth` pixels wide at most (the bright area that decides a
/// 95th percentile is far larger than a pixel of that size); every frame is measured.
namespace LegibilityAnalysis {

inline constexpr int analysisWidth = 480;

/// Every frame of the first video stream of the movie at `path`; throws the decoder's error,
/// "This file has no video." or `CancelledError`. `width` is the analysed pictures' width at
/// most (0: the movie's own). With a valid `shape`, only the part an export of that shape keeps
/// is measured (`ExportOptions::keptArea`), with the lyrics placed on it.
[[nodiscard]] LegibilityProfile ofMovie(const QString &path, const CancellationToken &cancel, int width = analysisWidth,
                                        QSize shape = {});
/// The picture at `path` (PNG or JPEG), upright and in sRGB; throws "Cannot read the background image.".
[[nodiscard]] LegibilityProfile ofStill(const QString &path, QSize shape = {});
/// `ofMovie` or `ofStill` as `moving` says, from the cache when it holds this version of the
/// file for this shape, else measured and kept there (a cache that cannot be written is only slower).
[[nodiscard]] LegibilityProfile measured(const QString &path, bool moving, const CancellationToken &cancel,
                                         QSize shape = {});
/// `measured` on a thread of `pool`.
[[nodiscard]] QFuture<LegibilityProfile> measure(QThreadPool *pool, QString path, bool moving,
                                                 CancellationToken cancel = {}, QSize shape = {});

/// Where the profiles are kept.
[[nodiscard]] QString cacheFolder();
/// Where the profile of the file at `path` as it is now is kept.
[[nodiscard]] QString cachePath(const QString &path);
/// Keeps at most `entries` profiles, the most recently measured; returns how many went.
int trimCache(int entries);

} // namespace LegibilityAnalysis
