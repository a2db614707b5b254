#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

/// @brief JPEG decoding through libjpeg-turbo where Qt's reader falls short: only the rows
/// that are needed, at a DCT scale, and CMYK samples as they are stored.
namespace JpegFile {

struct Header
{
    QSize size;
    /// Stored as CMYK or YCCK: Qt's reader would flatten it without its profile.
    bool cmyk = false;
    /// Adobe's marker: CMYK samples are stored inverted (0 is full ink).
    bool adobeInverted = false;
    /// The embedded ICC profile, empty when there is none.
    QByteArray icc;
};

/// The header of a JPEG, or nothing when libjpeg cannot read one.
[[nodiscard]] std::optional<Header> readHeader(const QByteArray &data);

/// The side libjpeg gives `size` at a DCT scale of `numerator`/8.
[[nodiscard]] int scaledSize(int size, int numerator);

/// The smallest DCT scale (of 8) at which the picture still covers `atLeast`.
[[nodiscard]] int scaleNumerator(QSize stored, QSize atLeast);

struct Rows
{
    int scaleNumerator = 8; // of 8
    bool cmyk = false; // 4 samples a pixel as stored, else RGB
    int firstRow = 0; // rows [firstRow, lastRow) of the scaled picture are stored
    int lastRow = 0;
    uchar *pixels = nullptr; // (lastRow - firstRow) rows of `rowBytes`
    qsizetype rowBytes = 0;
};

/// Decodes the rows `job` asks for; false when the data is damaged.
[[nodiscard]] bool decodeRows(const QByteArray &data, const Rows &job);

} // namespace JpegFile
