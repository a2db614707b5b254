#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

/// @brief Scale-to-fill with a centre crop and PNG output, tuned for large photographs.
///
/// Pixels are resampled with a Lanczos-3 filter on sRGB-encoded values. JPEG files are
/// decoded by libjpeg-turbo directly so that only the rows in the crop are decoded, and at
/// the smallest DCT scale that still leaves the filter enough resolution.
namespace WidescreenImage {

/// Decodes `encoded` (EXIF orientation applied, converted to sRGB, transparency over black)
/// and fills `size` with it. Returns a null image when the bytes cannot be decoded; throws
/// `MakerError` "Could not prepare widescreen image." when memory is short.
[[nodiscard]] QImage fill(const QByteArray &encoded, QSize size);

/// Encodes an RGB888 image as an sRGB PNG; an empty result means the encoder failed.
[[nodiscard]] QByteArray encodePng(const QImage &image);

/// The scale-to-fill and crop of an already decoded RGB888 image.
[[nodiscard]] QImage fillDecoded(const QImage &source, QSize size);

} // namespace WidescreenImage
