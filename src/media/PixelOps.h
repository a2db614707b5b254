#pragma once

#include <cstddef>
#include <cstdint>

/// @brief The per-sample arithmetic of the shade and the logo, shared by stills and video frames.
///
/// Both operations are linear in the encoded 8-bit values (sRGB-encoded RGB for stills, Y′CbCr
/// planes for video), so a still and a video frame of the same picture come out alike. Rounding
/// is to the nearest integer; no result lies exactly halfway for `over`, and `lerp` rounds
/// halves upward, which for these non-negative values is away from zero.
namespace PixelOps {

/// Opacities are fixed-point weights: `WeightOne` is full opacity (Q15).
inline constexpr int WeightShift = 15;
inline constexpr int WeightOne = 1 << WeightShift;

/// `opacity` in [0, 1] as a weight in [0, WeightOne], rounded to nearest; values outside the
/// range are clamped and NaN gives 0.
[[nodiscard]] int weight(double opacity) noexcept;

/// `sample` moved toward `target` by `weight`: ⌊(sample·(WeightOne − weight) + target·weight
/// + WeightOne/2) / WeightOne⌋, i.e. round((1 − a)·sample + a·target) with a = weight / WeightOne.
[[nodiscard]] constexpr std::uint8_t lerp(std::uint8_t sample, std::uint8_t target, int weight) noexcept
{
    return static_cast<std::uint8_t>((std::uint32_t(sample) * std::uint32_t(WeightOne - weight)
                                      + std::uint32_t(target) * std::uint32_t(weight) + WeightOne / 2)
                                     >> WeightShift);
}

/// round(x / 255) for x in [0, 255·255], exactly (255 is odd, so there are no ties).
[[nodiscard]] constexpr std::uint16_t divide255(std::uint16_t x) noexcept
{
    const std::uint16_t t = x + 128;
    return (t + (t >> 8)) >> 8;
}

/// Source-over of one premultiplied sample `source` with coverage `alpha` onto `destination`:
/// source + round(destination·(255 − alpha) / 255), saturated at 255 (only reached when the
/// source is not validly premultiplied).
[[nodiscard]] constexpr std::uint8_t over(std::uint8_t destination, std::uint8_t source, std::uint8_t alpha) noexcept
{
    const std::uint16_t sum = source + divide255(std::uint16_t(destination * (255 - alpha)));
    return static_cast<std::uint8_t>(sum < 255 ? sum : 255);
}

/// `lerp` on every sample of a span (one plane, or one channel value repeated).
void lerpToward(std::uint8_t *samples, std::size_t count, std::uint8_t target, int weight) noexcept;

/// `lerp` on interleaved four-channel pixels, each channel toward its own target. The shade on
/// premultiplied RGBA is the target (0, 0, 0, 255): a black layer composited over the pixels.
void lerpToward4(std::uint8_t *pixels, std::size_t pixelCount, const std::uint8_t (&target)[4], int weight) noexcept;

/// `over` on a plane: `source` holds premultiplied samples, `alpha` their coverage.
void sourceOver(std::uint8_t *destination, const std::uint8_t *source, const std::uint8_t *alpha,
                std::size_t count) noexcept;

/// `over` on interleaved four-channel premultiplied pixels whose fourth byte is alpha
/// (RGBA8888_Premultiplied), for every channel including alpha.
void sourceOver4(std::uint8_t *destination, const std::uint8_t *source, std::size_t pixelCount) noexcept;

} // namespace PixelOps
