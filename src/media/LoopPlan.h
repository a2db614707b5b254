#pragma once

extern "C" {
#include <libavutil/rational.h>
}

#include <array>
#include <cstdint>
#include <optional>

/// What a render needs to know about the source's first video stream before reading a frame.
struct VideoFacts
{
    /// Duration of the stream in `durationBase` units; not positive when unknown.
    int64_t duration = 0;
    AVRational durationBase{0, 1};
    /// The stream's nominal frame rate.
    AVRational frameRate{0, 1};
    /// Coded picture size.
    int width = 0;
    int height = 0;
    /// The stream's display matrix (16.16 and 2.30 fixed point, as FFmpeg keeps it), if any.
    std::optional<std::array<int32_t, 9>> displayMatrix;
};

/// @brief How a picture is turned upright: which source axis each output axis follows, and
/// whether it runs backwards. Applied to the even-cropped coded picture.
struct Orientation
{
    bool swapAxes = false; ///< output x follows the source's y (a quarter turn)
    bool mirrorX = false; ///< output x runs against its source axis
    bool mirrorY = false; ///< output y runs against its source axis

    [[nodiscard]] bool isIdentity() const { return !swapAxes && !mirrorX && !mirrorY; }
    /// The orientation a display matrix asks for. Matrices that are not a multiple of a quarter
    /// turn (with or without a mirror) are taken to the nearest quarter turn; scaling is ignored.
    [[nodiscard]] static Orientation fromDisplayMatrix(const std::array<int32_t, 9> &matrix);
};

/// @brief The numbers of one render, all fixed before the first frame is read.
struct LoopPlan
{
    AVRational frameRate{0, 1}; ///< F, exact
    int roundedRate = 0; ///< R: F rounded, halves away from zero
    int timeScale = 0; ///< T: F × 1000 rounded; the output time scale
    int64_t frameCount = 0; ///< N: duration × F rounded
    int crossfade = 0; ///< C: frames dissolved into the start (0 when not looping)
    int width = 0; ///< W: upright width
    int height = 0; ///< H: upright height
    int evenWidth = 0; ///< We: the output width
    int evenHeight = 0; ///< He: the output height
    int64_t bitRate = 0; ///< average bit rate of the output
    Orientation orientation;

    /// Frames the output will hold: N − C when looping, N (the nominal count) otherwise.
    [[nodiscard]] int64_t expectedFrames() const { return frameCount - crossfade; }

    /// Checks the source and derives the plan; throws `MakerError` with the user's sentence.
    [[nodiscard]] static LoopPlan make(const VideoFacts &facts, bool looping);
};

/// The H.264 bit rate of a picture size at a rounded rate: 2 Mbit/s, or width × height × rate ÷ 5
/// once that reaches 10 Mbit/s.
[[nodiscard]] int64_t averageBitRate(int width, int height, int roundedRate);

/// Pictures above 4096 × 2304 are decoded and encoded frugally: one thread each, and neither
/// look-ahead nor B-frames nor more than one reference in the encoder. At 8K every picture a
/// codec keeps in flight costs 60 to 170 MB, and the defaults keep dozens; frugal, an 8K loop
/// stays within 2 GiB.
[[nodiscard]] bool codedFrugally(int width, int height);
