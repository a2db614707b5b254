#include "PixelOps.h"

#include <cmath>

// The loops below are written for the auto-vectoriser (this file is built with -O3). On x86-64
// an AVX2 clone is picked at load time where the processor has it; the plain clone is SSE2.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define VELUMEN_PIXEL_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELUMEN_PIXEL_CLONES
#endif

namespace PixelOps {

int weight(double opacity) noexcept
{
    if (!(opacity > 0))
        return 0;
    if (opacity >= 1)
        return WeightOne;
    return static_cast<int>(std::lround(opacity * WeightOne));
}

VELUMEN_PIXEL_CLONES
void lerpToward(std::uint8_t *samples, std::size_t count, std::uint8_t target, int weight) noexcept
{
    // The same expression as `lerp`, with the constant parts taken out of the loop.
    const std::uint32_t keep = std::uint32_t(WeightOne - weight);
    const std::uint32_t add = std::uint32_t(target) * std::uint32_t(weight) + WeightOne / 2;
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::uint8_t>((samples[i] * keep + add) >> WeightShift);
}

VELUMEN_PIXEL_CLONES
void lerpToward4(std::uint8_t *pixels, std::size_t pixelCount, const std::uint8_t (&target)[4], int weight) noexcept
{
    const std::uint32_t keep = std::uint32_t(WeightOne - weight);
    std::uint32_t add[4];
    for (int c = 0; c < 4; ++c)
        add[c] = std::uint32_t(target[c]) * std::uint32_t(weight) + WeightOne / 2;
    for (std::size_t i = 0; i < pixelCount; ++i) {
        std::uint8_t *p = pixels + 4 * i;
        p[0] = static_cast<std::uint8_t>((p[0] * keep + add[0]) >> WeightShift);
        p[1] = static_cast<std::uint8_t>((p[1] * keep + add[1]) >> WeightShift);
        p[2] = static_cast<std::uint8_t>((p[2] * keep + add[2]) >> WeightShift);
        p[3] = static_cast<std::uint8_t>((p[3] * keep + add[3]) >> WeightShift);
    }
}

VELUMEN_PIXEL_CLONES
void sourceOver(std::uint8_t *destination, const std::uint8_t *source, const std::uint8_t *alpha,
                std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = over(destination[i], source[i], alpha[i]);
}

VELUMEN_PIXEL_CLONES
void sourceOver4(std::uint8_t *destination, const std::uint8_t *source, std::size_t pixelCount) noexcept
{
    for (std::size_t i = 0; i < pixelCount; ++i) {
        std::uint8_t *d = destination + 4 * i;
        const std::uint8_t *s = source + 4 * i;
        const std::uint8_t a = s[3];
        d[0] = over(d[0], s[0], a);
        d[1] = over(d[1], s[1], a);
        d[2] = over(d[2], s[2], a);
        d[3] = over(d[3], s[3], a);
    }
}

} // namespace PixelOps
