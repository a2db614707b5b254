#pragma once

#include <QByteArray>
#include <QByteArrayView>

/// @brief Which still pictures the program reads, told by their content, and how large.
///
/// Only PNG and JPEG are pictures here, whatever a file's name says: the other formats an
/// image library reads (SVG above all, which may pull in other local files) never are.
namespace StillFormat {

/// The most pixels a picture may have: a 100-megapixel camera's photo, with room to spare.
inline constexpr qint64 PixelLimit = 120'000'000;
/// The decoder's allocation limit in MiB for `PixelLimit` pixels at up to 8 bytes each
/// (16-bit RGBA PNG).
inline constexpr int AllocationLimitMiB = int(PixelLimit * 8 / (1024 * 1024)) + 1;

/// "png" or "jpeg" for bytes that begin as one, else empty.
[[nodiscard]] QByteArray of(QByteArrayView bytes);

} // namespace StillFormat
