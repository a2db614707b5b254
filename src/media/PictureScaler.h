#pragma once

#include "FrameConverter.h"
#include "LoopPlan.h"
#include "avptr.h"

#include <QImage>
#include <QSize>

/// @brief Turns a stream's decoded pictures into pictures for the screen: upright, opaque RGB
/// in each picture's own matrix and range, scaled whole to the size asked for.
///
/// Every picture is scaled whole, so a stream that changes size or format mid-way looks the same.
class PictureScaler
{
public:
    /// Throws `Error` when the stream has no picture. `scaleFlags` are swscale's (the filter).
    PictureScaler(const VideoFacts &facts, const AVCodecParameters &source, int scaleFlags = SWS_BILINEAR);

    /// The stream's upright size, from its coded size and display matrix.
    [[nodiscard]] QSize uprightSize() const { return m_upright; }
    /// `decoded` scaled to the upright `size` and turned upright.
    [[nodiscard]] QImage picture(const AVFrame *decoded, QSize size);
    /// What a stream without a picture to show fails with.
    [[nodiscard]] static QString noPicture() { return QStringLiteral("The video has no picture."); }

private:
    struct Shape
    {
        int width = 0;
        int height = 0;
        int format = -1;
        QSize target;
        AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
        bool fullRange = false;
        bool operator==(const Shape &) const = default;
    };

    PictureScaler(const LoopPlan &geometry, const AVCodecParameters &source, int scaleFlags);
    void prepare(const AVFrame *decoded, QSize target);
    [[nodiscard]] QImage turned(QImage image) const;

    FrameConverter m_converter;
    Orientation m_orientation;
    QSize m_upright;
    int m_scaleFlags;
    av::SwsContextPtr m_scaler;
    Shape m_shape;
};
