#include "PlaneOps.h"

#include "PixelOps.h"

// Built with -O3 for the auto-vectoriser, like PixelOps.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define VELUMEN_PLANE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELUMEN_PLANE_CLONES
#endif

namespace {

constexpr uint8_t LimitedBlack = 16;
constexpr uint8_t NeutralChroma = 128;

int planeWidth(const AVFrame *frame, int plane)
{
    return plane == 0 ? frame->width : (frame->width + 1) >> 1;
}

int planeHeight(const AVFrame *frame, int plane)
{
    return plane == 0 ? frame->height : (frame->height + 1) >> 1;
}

VELUMEN_PLANE_CLONES
void dissolveRow(uint8_t *samples, const uint8_t *targets, int count, int weight)
{
    const std::uint32_t keep = std::uint32_t(PixelOps::WeightOne - weight);
    const std::uint32_t take = std::uint32_t(weight);
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<uint8_t>((samples[i] * keep + targets[i] * take + PixelOps::WeightOne / 2)
                                          >> PixelOps::WeightShift);
}

} // namespace

namespace PlaneOps {

void dissolve(AVFrame *picture, const AVFrame *target, int weight)
{
    if (weight <= 0)
        return;
    for (int plane = 0; plane < 3; ++plane) {
        const int width = planeWidth(picture, plane);
        for (int y = 0; y < planeHeight(picture, plane); ++y)
            dissolveRow(picture->data[plane] + ptrdiff_t(y) * picture->linesize[plane],
                        target->data[plane] + ptrdiff_t(y) * target->linesize[plane], width, weight);
    }
}

void shade(AVFrame *picture, int weight)
{
    if (weight <= 0)
        return;
    for (int plane = 0; plane < 3; ++plane) {
        const uint8_t toward = plane == 0 ? LimitedBlack : NeutralChroma;
        const int width = planeWidth(picture, plane);
        for (int y = 0; y < planeHeight(picture, plane); ++y)
            PixelOps::lerpToward(picture->data[plane] + ptrdiff_t(y) * picture->linesize[plane], size_t(width), toward,
                                 weight);
    }
}

} // namespace PlaneOps
