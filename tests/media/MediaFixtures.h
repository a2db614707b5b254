#pragma once

#include "Error.h"

#include <QByteArray>
#include <QColor>
#include <QImage>

class QColorSpace;

/// Encodes `image` in `format` ("png", "jpg", "bmp"); fails the test run when that is impossible.
[[nodiscard]] QByteArray encoded(const QImage &image, const char *format, int quality = -1);

/// A JPEG of `image` whose EXIF block records `orientation` (1…8), as a camera writes it.
[[nodiscard]] QByteArray jpegWithOrientation(const QImage &image, quint16 orientation);

/// A PNG of a `size` picture filled with `color` and tagged with `space`.
[[nodiscard]] QByteArray taggedPNG(QSize size, QColor color, const QColorSpace &space);

/// A PNG of a `size` picture filled with `color`, carrying the gAMA chunk `gamma` (in units of
/// 1/100 000, as stored) and the sRGB chromaticities in a cHRM chunk, but no profile.
[[nodiscard]] QByteArray gammaPNG(QSize size, QColor color, quint32 gamma);

/// Decodes exported bytes (no orientation applied); fails the test run when they are no image.
[[nodiscard]] QImage decodedForCheck(const QByteArray &bytes);


/// Whether the PNG's header says 8 bits per channel RGBA.
[[nodiscard]] bool isRGBA8PNG(const QByteArray &bytes);

/// The sentence of the `MakerError` that `call` throws, or "(no error)".
template<typename Call>
[[nodiscard]] QString makerErrorOf(Call call)
{
    try {
        call();
    } catch (const MakerError &error) {
        return error.description();
    }
    return QStringLiteral("(no error)");
}
