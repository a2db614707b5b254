#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

class QColorSpace;

/// @brief The one way every still picture is read and written: import, logo, widescreen, PNG
/// and still exports.
///
/// Pictures are PNG or JPEG by their content (`StillFormat`), at most
/// `StillFormat::PixelLimit` pixels, decoded upright and converted to sRGB through their
/// colour profile: by Qt's colour spaces where they can, by Little CMS where they cannot (CMYK,
/// grey and table-based profiles). A CMYK JPEG without a profile is taken to be in the standard
/// SWOP press profile.
namespace StillPicture {

/// Decodes `bytes` upright and in sRGB, in the decoder's own pixel format (alpha kept). When
/// `cover` is valid the picture may be decoded smaller, down to the least size that still
/// covers it. A null image when the bytes are no PNG or JPEG, too large or damaged.
[[nodiscard]] QImage decode(const QByteArray &bytes, QSize cover = {});

/// Whether pictures in `space` are shown as they are on an sRGB screen: no colour space, sRGB
/// itself, or the stand-ins that PNG writers without a profile use for it (a power curve of
/// 2.2 ± 0.05, where both 1/2.2 and 0.45 occur, with the sRGB primaries).
[[nodiscard]] bool isSRGB(const QColorSpace &space);

/// `image` converted to sRGB when its colour space says it is in another; the format is kept
/// where it can be.
[[nodiscard]] QImage toSRGB(QImage image);

/// An 8-bit PNG tagged sRGB of an RGB888 (RGB) or RGBA8888 (RGBA, straight alpha) image; empty
/// when encoding fails.
[[nodiscard]] QByteArray encodePNG(const QImage &image);

/// The CMYK profile assumed for CMYK pictures that carry none, where it is installed.
[[nodiscard]] QString defaultCMYKProfilePath();

} // namespace StillPicture
