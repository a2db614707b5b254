#pragma once

#include "LoopPlan.h"
#include "avptr.h"

/// @brief Turns decoded pictures into the output's form: upright, cropped to even sides,
/// 8-bit Y′CbCr 4:2:0 in BT.709 limited range.
///
/// Pictures already in that form, upright and of the plan's size need no work at all
/// (`isReady`); others are converted through RGB with their own matrix and range (BT.709 for
/// HD when untagged), and scaled to the plan's size when a stream changes size on the way.
class FrameConverter
{
public:
    FrameConverter(const LoopPlan &plan, const AVCodecParameters &source);

    /// True when `decoded` can go to the encoder as it is (only its size is cropped).
    [[nodiscard]] bool isReady(const AVFrame *decoded) const;
    /// Writes the converted picture into `target`, a writable frame of the output size.
    void convert(const AVFrame *decoded, AVFrame *target);

    /// The picture's Y′CbCr matrix: its own, else the stream's, else BT.709 for HD and BT.601 below.
    [[nodiscard]] AVColorSpace matrixOf(const AVFrame *decoded) const;
    /// Whether the picture uses the full range: its own word, else the stream's, else its format's.
    [[nodiscard]] bool isFullRange(const AVFrame *decoded) const;

private:
    /// True when `decoded` has the plan's coded size, an odd side cropped by one.
    [[nodiscard]] bool fitsPlan(const AVFrame *decoded) const;
    const AVFrame *toBt709(const AVFrame *decoded);

    Orientation m_orientation;
    int m_codedWidth; // even-cropped coded size
    int m_codedHeight;
    AVColorSpace m_streamMatrix;
    AVColorRange m_streamRange;
    av::SwsContextPtr m_toRgb;
    av::SwsContextPtr m_toYuv;
    av::FramePtr m_rgb;
    av::FramePtr m_yuv;
};

/// A writable 8-bit 4:2:0 frame of the given size.
[[nodiscard]] av::FramePtr allocatePicture(int width, int height);
