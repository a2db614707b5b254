#include "LoopRender.h"

#include "Error.h"
#include "FrameConverter.h"
#include "MediaExport.h"
#include "PixelOps.h"
#include "PlaneOps.h"
#include "PlaneOverlay.h"
#include "VideoReader.h"
#include "VideoWriter.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace LoopExport {

namespace {

// One nominal frame in units of the output time scale.
constexpr int NominalFrame = 1000;

[[noreturn]] void irregularTiming()
{
    throw MakerError(QStringLiteral("Source frame timing is irregular; a seamless loop could not be exported."));
}

// A picture of the output size; running out of memory for one ends the render with the
// program's own sentence.
av::FramePtr loopPicture(int width, int height)
{
    try {
        return allocatePicture(width, height);
    } catch (const Error &) {
        throw MakerError(QStringLiteral("Cannot allocate a loop frame."));
    }
}

// Weight of start frame k in tail frame k: a half cosine from 0 towards 1.
int dissolveWeight(int64_t k, int crossfade)
{
    const double t = (1.0 - std::cos(std::numbers::pi * double(k) / double(crossfade))) * 0.5;
    return PixelOps::weight(t);
}

AVRational uprightAspect(const AVStream *stream, const Orientation &orientation)
{
    AVRational aspect = stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio
                                                            : stream->codecpar->sample_aspect_ratio;
    if (aspect.num <= 0 || aspect.den <= 0)
        return AVRational{0, 1};
    return orientation.swapAxes ? av_inv_q(aspect) : aspect;
}

/// Output frames we fill ourselves, reused once the encoder (and the held frame) let go of them.
class PictureSupply
{
public:
    PictureSupply(int width, int height)
        : m_width(width)
        , m_height(height)
    {
    }

    AVFrame *next()
    {
        for (const av::FramePtr &picture : m_pictures)
            if (av_frame_is_writable(picture.get()))
                return picture.get();
        m_pictures.push_back(loopPicture(m_width, m_height));
        return m_pictures.back().get();
    }

private:
    int m_width;
    int m_height;
    std::vector<av::FramePtr> m_pictures;
};

} // namespace

void render(QIODevice &input, QIODevice &output, const RenderRequest &request, const CancellationToken &token,
            const Progress &progress)
{
    token.throwIfCancelled();
    VideoReader reader(input);
    if (!reader.stream())
        throw MakerError(QStringLiteral("This file has no video to loop."));
    const VideoFacts facts = reader.facts();
    const LoopPlan plan = LoopPlan::make(facts, request.looping);
    const AVStream *stream = reader.stream();
    reader.start();

    VideoWriter::Settings settings;
    settings.width = plan.evenWidth;
    settings.height = plan.evenHeight;
    settings.timeScale = plan.timeScale;
    // A loop is written at the nominal rate: one tick per frame. Other renders keep the
    // source's own timing, so they count in the finest unit, 1 / T.
    settings.tick = request.looping ? AVRational{NominalFrame, plan.timeScale} : AVRational{1, plan.timeScale};
    settings.expectedRate = plan.roundedRate;
    settings.bitRate = plan.bitRate;
    settings.sampleAspect = uprightAspect(stream, plan.orientation);
    settings.preset = request.preset;
    VideoWriter writer(output, settings);

    const QSize frameSize(plan.evenWidth, plan.evenHeight);
    std::optional<PlaneOverlay> logo;
    if (request.logo) {
        const LogoOverlay placed = request.logo->image(frameSize);
        logo.emplace(placed.pixels, placed.origin, frameSize);
    }
    const int shadeWeight = PixelOps::weight(MediaExport::shadeOpacity(request.shade));

    FrameConverter converter(plan, *stream->codecpar);
    PictureSupply pictures(plan.evenWidth, plan.evenHeight);
    // The held-back start of a loop, already upright and cropped: C pictures of the output size.
    std::vector<av::FramePtr> startFrames;
    startFrames.reserve(size_t(plan.crossfade));

    const AVRational outputBase{1, plan.timeScale};
    const int64_t tailStart = plan.frameCount - plan.crossfade;
    const int64_t expected = plan.expectedFrames();
    int64_t index = 0; // i: pictures taken from the source
    int64_t written = 0;
    int64_t firstTime = AV_NOPTS_VALUE;
    int64_t previousPts = -1;

    const auto send = [&](AVFrame *frame, int64_t pts, int64_t duration) {
        writer.write(frame, pts, duration);
        ++written;
        if (progress)
            progress(written, expected);
    };
    // Not looping, a picture lasts until the next one starts: each is held until its successor
    // (or the end of the stream) says how long it is shown.
    av::FramePtr held = av::allocateFrame();
    int64_t heldPts = 0;
    int64_t heldDuration = 0;

    av::FramePtr decoded = av::allocateFrame();
    for (;;) {
        token.throwIfCancelled();
        if (request.looping && index >= plan.frameCount)
            break; // the rest of the source is never shown
        av_frame_unref(decoded.get());
        if (!reader.read(decoded.get()))
            break;

        const int64_t time =
            decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
        if (firstTime == AV_NOPTS_VALUE && time != AV_NOPTS_VALUE)
            firstTime = time;

        if (request.looping && index < plan.crossfade) {
            av::FramePtr start = loopPicture(plan.evenWidth, plan.evenHeight);
            converter.convert(decoded.get(), start.get());
            startFrames.push_back(std::move(start));
            ++index;
            continue;
        }

        AVFrame *ready = decoded.get();
        const int64_t k = request.looping ? index - tailStart : -1;
        if (k >= 0 || shadeWeight > 0 || logo || !converter.isReady(decoded.get())) {
            ready = pictures.next();
            converter.convert(decoded.get(), ready);
            if (k >= 0) {
                if (k >= int64_t(startFrames.size()) || !startFrames[size_t(k)])
                    throw MakerError(QStringLiteral("Incomplete start frames for loop transition."));
                PlaneOps::dissolve(ready, startFrames[size_t(k)].get(), dissolveWeight(k, plan.crossfade));
                startFrames[size_t(k)].reset(); // each start frame is shown once
            }
            PlaneOps::shade(ready, shadeWeight);
            if (logo)
                logo->drawOver(ready);
        }
        ++index;

        if (request.looping) {
            send(ready, written, 1);
            continue;
        }
        // The source's own timing, relative to its first picture, in the output time scale.
        int64_t pts = time != AV_NOPTS_VALUE ? av_rescale_q(time - firstTime, stream->time_base, outputBase)
                                             : previousPts + NominalFrame;
        if (pts <= previousPts)
            pts = previousPts + 1;
        if (held->buf[0])
            send(held.get(), heldPts, pts - heldPts);
        av_frame_unref(held.get());
        av::check(av_frame_ref(held.get(), ready));
        heldPts = pts;
        heldDuration = decoded->pkt_duration > 0 && time != AV_NOPTS_VALUE
            ? av_rescale_q(time - firstTime + decoded->pkt_duration, stream->time_base, outputBase) - pts
            : NominalFrame;
        previousPts = pts;
    }

    if (held->buf[0]) {
        // The last picture lasts until the stream ends, when the container says where that is.
        if (facts.duration > 0) {
            const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : firstTime;
            const int64_t end = av_rescale_q(start - firstTime, stream->time_base, outputBase)
                + av_rescale_q(facts.duration, facts.durationBase, outputBase);
            if (end > heldPts)
                heldDuration = end - heldPts;
        }
        send(held.get(), heldPts, heldDuration > 0 ? heldDuration : NominalFrame);
        av_frame_unref(held.get());
    }

    if (written == 0)
        irregularTiming();
    if (request.looping && (index != plan.frameCount || written != tailStart))
        irregularTiming();
    writer.finish();
    token.throwIfCancelled();
}

} // namespace LoopExport
