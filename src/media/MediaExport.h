#pragma once

#include "CancellationToken.h"
#include "ExportOptions.h"
#include "LogoArtwork.h"
#include "MediaFiles.h"

#include <QByteArray>
#include <QImage>

#include <functional>
#include <optional>

class QColorSpace;
class QThreadPool;
template<typename T>
class QFuture;

/// @brief Exports of library items, and the image conventions every media routine shares.
///
/// All compositing happens on sRGB-encoded 8-bit values in premultiplied RGBA
/// (QImage::Format_RGBA8888_Premultiplied, the "working form"); every PNG is written as 8-bit
/// RGBA tagged sRGB. The synchronous functions are pure and safe on any thread.
namespace MediaExport {

/// The largest still picture file read whole (a photograph, a library still, a logo to import).
inline constexpr qint64 PictureFileLimit = 256'000'000;

/// The one sRGB colour space of the program.
[[nodiscard]] const QColorSpace &colorSpace();

/// Any image in the working form: sRGB, premultiplied RGBA8888, tagged sRGB.
[[nodiscard]] QImage toWorkingForm(QImage image);
/// 8-bit RGBA PNG tagged sRGB; empty when encoding fails.
[[nodiscard]] QByteArray encodePNG(const QImage &image);

/// The strongest shade the user can choose: an 80 % black layer.
inline constexpr double maximumShade = 0.8;

/// Opacity of the black shade layer for `amount`: min(max(amount, 0), 0.8); 0 (no shade) for
/// an amount that is not finite.
[[nodiscard]] double shadeOpacity(double amount);
/// The image darkened by the shade, in the working form; the same image when there is no shade.
[[nodiscard]] QImage shaded(QImage image, double amount);

/// An imported picture as PNG (upright, sRGB, not resized); throws "Cannot export this image as PNG.".
[[nodiscard]] QByteArray png(const QByteArray &bytes);
/// The still export: shade, then the logo over it, as PNG. Throws `MakerError`.
[[nodiscard]] QByteArray stillPNG(const QByteArray &bytes, const std::optional<LogoArtwork> &logo, double shade);
/// As `stillPNG`, the picture first filled into `size` (invalid: its own), cropped about its
/// centre; the shade and the logo are laid on at that size.
[[nodiscard]] QByteArray stillPNG(const QByteArray &bytes, const std::optional<LogoArtwork> &logo, double shade,
                                  QSize size);

/// Which video export a moving item takes.
enum class MovingRoute {
    Silent, ///< no logo and no positive shade: the video is copied without sound
    Shaded, ///< no logo, a shade greater than 0
    Branded, ///< a logo, whatever the shade
};
[[nodiscard]] MovingRoute movingRoute(bool hasLogo, double shade);

/// The exported file of a library item, worked on a thread of `pool`: PNG for a still, MP4
/// for a moving item. The future fails with the routine's error.
[[nodiscard]] QFuture<QByteArray> data(QThreadPool *pool, QByteArray bytes, bool moving,
                                       std::optional<LogoArtwork> logo, double shade, CancellationToken cancel = {});
/// As `data`, streaming from and to files: `files.destination` is replaced atomically, and only
/// when the export succeeds; a cancelled or failed export leaves it as it was. `progress` hears,
/// on the worker thread, how far every route is: the frames of a re-encoded video, the stream
/// time of a silent copy, the steps of a still.
[[nodiscard]] QFuture<void> exportFile(QThreadPool *pool, MediaFiles files, bool moving,
                                       std::optional<LogoArtwork> logo, double shade, CancellationToken cancel = {},
                                       std::function<void(qint64, qint64)> progress = {});

/// As `exportFile`, shaped by `options` (size, repeat, codec; `ShapedExport`). Default options
/// take the routes above.
[[nodiscard]] QFuture<void> exportFile(QThreadPool *pool, MediaFiles files, bool moving,
                                       std::optional<LogoArtwork> logo, double shade, ExportOptions options,
                                       CancellationToken cancel = {},
                                       std::function<void(qint64, qint64)> progress = {});

} // namespace MediaExport
