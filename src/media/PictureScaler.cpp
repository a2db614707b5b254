#include "PictureScaler.h"

#include "Error.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QTransform>

#include <new>

namespace {

// The size and orientation of the pictures shown; no other part of a render's plan matters here.
LoopPlan pictureGeometry(const VideoFacts &facts)
{
    LoopPlan plan;
    plan.orientation = facts.displayMatrix ? Orientation::fromDisplayMatrix(*facts.displayMatrix) : Orientation{};
    plan.width = plan.orientation.swapAxes ? facts.height : facts.width;
    plan.height = plan.orientation.swapAxes ? facts.width : facts.height;
    plan.evenWidth = plan.width & ~1;
    plan.evenHeight = plan.height & ~1;
    if (plan.evenWidth < 2 || plan.evenHeight < 2)
        throw Error(PictureScaler::noPicture());
    return plan;
}

} // namespace

PictureScaler::PictureScaler(const VideoFacts &facts, const AVCodecParameters &source, int scaleFlags)
    : PictureScaler(pictureGeometry(facts), source, scaleFlags)
{
}

PictureScaler::PictureScaler(const LoopPlan &geometry, const AVCodecParameters &source, int scaleFlags)
    : m_converter(geometry, source)
    , m_orientation(geometry.orientation)
    , m_upright(geometry.width, geometry.height)
    , m_scaleFlags(scaleFlags)
{
}

QImage PictureScaler::picture(const AVFrame *decoded, QSize size)
{
    const QSize coded = m_orientation.swapAxes ? size.transposed() : size;
    prepare(decoded, coded);

    QImage image(coded, QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc();
    uint8_t *const planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    av::check(sws_scale(m_scaler.get(), decoded->data, decoded->linesize, 0, decoded->height, planes, strides));
    return turned(std::move(image));
}

void PictureScaler::prepare(const AVFrame *decoded, QSize target)
{
    const Shape shape{decoded->width,
                      decoded->height,
                      decoded->format,
                      target,
                      m_converter.matrixOf(decoded),
                      m_converter.isFullRange(decoded)};
    if (m_scaler && shape == m_shape)
        return;
    const auto format = static_cast<AVPixelFormat>(decoded->format);
    m_scaler.reset(sws_getContext(decoded->width, decoded->height, format, target.width(), target.height(),
                                  AV_PIX_FMT_RGB32, m_scaleFlags, nullptr, nullptr, nullptr));
    if (!m_scaler)
        throw Error(PictureScaler::noPicture());
    const AVPixFmtDescriptor *description = av_pix_fmt_desc_get(format);
    if (description && !(description->flags & AV_PIX_FMT_FLAG_RGB))
        sws_setColorspaceDetails(m_scaler.get(), sws_getCoefficients(shape.matrix), shape.fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    m_shape = shape;
}

// Quarter turns go through Qt's rotation; a transposition is a quarter turn and a mirror.
QImage PictureScaler::turned(QImage image) const
{
    if (!m_orientation.swapAxes)
        return m_orientation.mirrorX || m_orientation.mirrorY
            ? std::move(image).mirrored(m_orientation.mirrorX, m_orientation.mirrorY)
            : image;
    return image.transformed(QTransform().rotate(90)).mirrored(!m_orientation.mirrorX, m_orientation.mirrorY);
}
