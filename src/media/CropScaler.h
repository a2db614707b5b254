#pragma once

#include "avptr.h"

#include <QImage>
#include <QRect>
#include <QSize>

/// @brief Fills an export's shape with a picture: the centre of the picture with the shape's
/// aspect (`ExportOptions::keptArea`), scaled to the shape's size.
///
/// The scaler is libswscale's Lanczos with accurate rounding, on the Y′CbCr planes as they are
/// (bench/README.md: linear light bought nothing measurable on an upscale and cost a round trip
/// through floating-point RGB per frame).
class CropScaler
{
public:
    /// swscale's flags for every export scaling.
    static constexpr int Flags = SWS_LANCZOS | SWS_ACCURATE_RND;

    /// For 4:2:0 pictures of `source` (at least the even part of it is read) into `target`.
    CropScaler(QSize source, QSize target);

    [[nodiscard]] QRect keptArea() const { return m_kept; }
    /// Writes the kept area of `source` (8-bit 4:2:0, refcounted) scaled into `target`, a
    /// writable 4:2:0 frame of the target size.
    void scale(const AVFrame *source, AVFrame *target);

    /// A still picture (any format) filled into `target` the same way, in the working form.
    [[nodiscard]] static QImage scaled(const QImage &picture, QSize target);

private:
    QRect m_kept;
    QSize m_target;
    av::SwsContextPtr m_context;
    av::FramePtr m_window;
};
