#include "PosterFrame.h"

#include "AtomicFile.h"
#include "PictureScaler.h"
#include "VideoReader.h"
#include "avptr.h"

#include <QFile>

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
    const double scale = std::min(
        1.0, std::max(double(bounds.width()) / picture.width(), double(bounds.height()) / picture.height()));
    return {std::max(1, int(std::lround(picture.width() * scale))),
            std::max(1, int(std::lround(picture.height() * scale)))};
}

} // namespace

QImage PosterFrame::read(const QString &path, QSize bounds)
{
    if (bounds.isEmpty())
        return {};
    try {
        QFile file;
        openRegularFile(file, path);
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

        PictureScaler scaler(reader.facts(), *stream->codecpar);
        return scaler.picture(poster.get(), coveringSize(scaler.uprightSize(), bounds));
    } catch (...) {
        return {};
    }
}
