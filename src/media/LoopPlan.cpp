#include "LoopPlan.h"

#include "Error.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t MaximumSeconds = 3600;
constexpr int MaximumSide = 8192;
constexpr int64_t BitRateThreshold = 10'000'000;
constexpr int64_t SmallBitRate = 2'000'000;

bool isPositive(AVRational value)
{
    return value.num > 0 && value.den > 0;
}

// Rounds `value × ratio` to the nearest integer, halves away from zero, in integers.
int64_t scaled(int64_t value, AVRational ratio)
{
    return av_rescale_rnd(value, ratio.num, ratio.den, AV_ROUND_NEAR_INF);
}

} // namespace

Orientation Orientation::fromDisplayMatrix(const std::array<int32_t, 9> &matrix)
{
    // A point (x, y) of the coded picture goes to (a·x + c·y, b·x + d·y) on screen.
    int32_t a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
    const bool straight = b == 0 && c == 0 && a != 0 && d != 0;
    const bool turned = a == 0 && d == 0 && b != 0 && c != 0;
    if (!straight && !turned) {
        const double degrees = av_display_rotation_get(matrix.data());
        if (!std::isfinite(degrees))
            return {};
        std::array<int32_t, 9> quarter{};
        av_display_rotation_set(quarter.data(), 90.0 * std::round(degrees / 90.0));
        a = quarter[0], b = quarter[1], c = quarter[3], d = quarter[4];
        // cos and sin of a quarter turn come back as tiny values, not zeros.
        const auto snap = [](int32_t &v) { v = std::abs(v) < (1 << 15) ? 0 : v; };
        snap(a), snap(b), snap(c), snap(d);
    }
    if (a != 0)
        return Orientation{false, a < 0, d < 0};
    return Orientation{true, c < 0, b < 0};
}

LoopPlan LoopPlan::make(const VideoFacts &facts, bool looping)
{
    LoopPlan plan;
    const AVRational rate = facts.frameRate;
    const bool timingUsable = facts.duration > 0 && isPositive(facts.durationBase)
        && av_compare_ts(facts.duration, facts.durationBase, MaximumSeconds, AVRational{1, 1}) <= 0 && isPositive(rate)
        && av_cmp_q(rate, AVRational{1, 1}) >= 0 && av_cmp_q(rate, AVRational{120, 1}) <= 0;
    if (!timingUsable)
        throw MakerError(QStringLiteral("Unsupported video duration or frame rate."));

    plan.frameRate = rate;
    plan.roundedRate = static_cast<int>(scaled(1, rate));
    plan.timeScale = static_cast<int>(scaled(1000, rate));
    plan.frameCount = av_rescale_rnd(facts.duration, int64_t(facts.durationBase.num) * rate.num,
                                     int64_t(facts.durationBase.den) * rate.den, AV_ROUND_NEAR_INF);

    // A loop's crossfade needs a quarter of at least eight frames.
    if (plan.frameCount < (looping ? 8 : 1))
        throw MakerError(QStringLiteral("This video is too short to make a smooth loop."));
    if (looping)
        plan.crossfade = static_cast<int>(
            std::max<int64_t>(2, std::min<int64_t>(plan.frameCount / 4, plan.roundedRate)));

    plan.orientation = facts.displayMatrix ? Orientation::fromDisplayMatrix(*facts.displayMatrix) : Orientation{};
    plan.width = plan.orientation.swapAxes ? facts.height : facts.width;
    plan.height = plan.orientation.swapAxes ? facts.width : facts.height;
    if (plan.width > MaximumSide || plan.height > MaximumSide)
        throw MakerError(QStringLiteral("Unsupported video dimensions."));
    if (plan.width < 2 || plan.height < 2)
        throw MakerError(QStringLiteral("Invalid video dimensions."));
    plan.evenWidth = plan.width & ~1;
    plan.evenHeight = plan.height & ~1;

    plan.bitRate = averageBitRate(plan.evenWidth, plan.evenHeight, plan.roundedRate);
    return plan;
}

int64_t averageBitRate(int width, int height, int roundedRate)
{
    const int64_t pixelRate = int64_t(width) * height * roundedRate;
    return pixelRate < BitRateThreshold ? SmallBitRate : pixelRate / 5;
}

bool codedFrugally(int width, int height)
{
    return qint64(width) * height > 4096ll * 2304;
}
