#include "PosterFrame.h"

#include "VideoReader.h"
#include "avptr.h"

extern "C" {
#include <libavutil/display.h>
}

#include <QFile>
#include <QFileInfo>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// About one second in, past a fade from black; a few more pictures at most if timestamps lie.
constexpr double posterSeconds = 1.0;
constexpr int mostPictures = 240;

double secondsOf(const AVFrame *frame, AVRational timeBase)
{
    const int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    return stamp == AV_NOPTS_VALUE ? 0.0 : double(stamp) * av_q2d(timeBase);
}

// The smallest size of the picture's aspect that still covers `bounds`, never larger than it is.
QSize coveringSize(QSize picture, QSize bounds)
{
    const double scale = std::min(1.0, std::max(double(bounds.width()) / picture.width(),
                                                double(bounds.height()) / picture.height()));
    return {std::max(1, int(std::lround(picture.width() * scale))),
            std::max(1, int(std::lround(picture.height() * scale)))};
}

QImage toImage(const AVFrame *frame, QSize size)
{
    const auto format = static_cast<AVPixelFormat>(frame->format);
    av::SwsContextPtr scaler(sws_getContext(frame->width, frame->height, format, size.width(), size.height(),
                                            AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler)
        return {};
    // Untagged high-definition video is BT.709, as everywhere else in the program.
    int matrix = frame->colorspace;
    if (frame->colorspace == AVCOL_SPC_UNSPECIFIED)
        matrix = frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(matrix), fullRange, sws_getCoefficients(SWS_CS_ITU709),
                             1, 0, 1 << 16, 1 << 16);
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
        return {};
    return image;
}

} // namespace

QImage PosterFrame::read(const QString &path, QSize bounds)
{
    if (!QFileInfo(path).isFile() || bounds.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    try {
        VideoReader reader(file);
        AVStream *stream = reader.stream();
        if (!stream)
            return {};
        reader.start();
        av::FramePtr frame = av::allocateFrame();
        av::FramePtr poster = av::allocateFrame();
        bool found = false;
        for (int count = 0; count < mostPictures && reader.read(frame.get()); ++count) {
            av_frame_unref(poster.get());
            av_frame_move_ref(poster.get(), frame.get());
            found = true;
            if (secondsOf(poster.get(), stream->time_base) >= posterSeconds)
                break;
        }
        if (!found || poster->width <= 0 || poster->height <= 0)
            return {};

        const VideoFacts facts = reader.facts();
        const double rotation = facts.displayMatrix ? av_display_rotation_get(facts.displayMatrix->data()) : 0.0;
        const bool sideways = std::isfinite(rotation) && std::lround(std::abs(rotation)) % 180 == 90;
        QSize upright(poster->width, poster->height);
        if (sideways)
            upright.transpose();
        QSize scaled = coveringSize(upright, bounds);
        if (sideways)
            scaled.transpose();
        QImage image = toImage(poster.get(), scaled);
        // The display matrix turns counter-clockwise; QTransform turns clockwise.
        if (!image.isNull() && std::isfinite(rotation) && std::lround(rotation) % 360 != 0)
            image = image.transformed(QTransform().rotate(-rotation));
        return image;
    } catch (...) {
        return {};
    }
}
