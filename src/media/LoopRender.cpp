#include "LoopRender.h"

#include "CropScaler.h"
#include "Error.h"
#include "FrameConverter.h"
#include "MediaExport.h"
#include "MediaLog.h"
#include "PixelOps.h"
#include "PlaneOps.h"
#include "PlaneOverlay.h"
#include "VideoReader.h"
#include "VideoWriter.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <sys/mman.h>

#include <cmath>
#include <cstdlib>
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

[[noreturn]] void incompleteStart()
{
    throw MakerError(QStringLiteral("Incomplete start frames for loop transition."));
}

// Running out of memory for a picture ends the render with the program's own sentence.
[[noreturn]] void noPictureMemory()
{
    throw MakerError(QStringLiteral("Cannot allocate a loop frame."));
}

// A picture of the output size.
av::FramePtr loopPicture(int width, int height)
{
    try {
        return allocatePicture(width, height);
    } catch (const Error &) {
        noPictureMemory();
    }
}

constexpr size_t Align = 64; // what swscale and the vector row loops may reach within a row

size_t align(size_t value, size_t to)
{
    return (value + to - 1) / to * to;
}

size_t startPictureBytes(int width, int height)
{
    return align(size_t(width), Align) * size_t(height)
        + 2 * align(size_t(width + 1) / 2, Align) * (size_t(height + 1) / 2) + Align;
}

// The held-back start of a loop: `count` pictures of the output size in one block that the
// kernel may back with huge pages. Tens of megabytes of fresh memory touched one 4 KiB page at
// a time cost more than the dissolve itself. Each picture keeps the block alive, so it is
// released with the last of them.
std::vector<av::FramePtr> startPictures(int width, int height, int count)
{
    constexpr size_t HugePage = size_t(2) << 20;
    const size_t lumaStride = align(size_t(width), Align);
    const size_t chromaStride = align(size_t(width + 1) / 2, Align);
    const size_t chromaRows = size_t(height + 1) / 2;
    const size_t pictureBytes = startPictureBytes(width, height);
    const size_t total = align(pictureBytes * size_t(count), HugePage);

    void *memory = nullptr;
    if (posix_memalign(&memory, HugePage, total) != 0)
        noPictureMemory();
    madvise(memory, total, MADV_HUGEPAGE); // only a hint: without it the pages are small
    AVBufferRef *block = av_buffer_create(
        static_cast<uint8_t *>(memory), total, [](void *, uint8_t *data) { std::free(data); }, nullptr, 0);
    if (!block) {
        std::free(memory);
        noPictureMemory();
    }
    av::BufferPtr owner(block);

    std::vector<av::FramePtr> pictures;
    pictures.reserve(size_t(count));
    for (int k = 0; k < count; ++k) {
        av::FramePtr picture = av::allocateFrame();
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = width;
        picture->height = height;
        picture->buf[0] = av_buffer_ref(block);
        if (!picture->buf[0])
            noPictureMemory();
        uint8_t *base = block->data + size_t(k) * pictureBytes;
        picture->data[0] = base;
        picture->data[1] = base + lumaStride * size_t(height);
        picture->data[2] = picture->data[1] + chromaStride * chromaRows;
        picture->linesize[0] = int(lumaStride);
        picture->linesize[1] = picture->linesize[2] = int(chromaStride);
        pictures.push_back(std::move(picture));
    }
    return pictures;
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

/// One render: owns the reader, the writer and everything held between frames.
class Render
{
public:
    Render(QIODevice &input, QIODevice &output, const RenderRequest &request, const CancellationToken &token,
           const Progress &progress);

    void run();

private:
    /// The picture to encode for `decoded`: the decoded frame itself when nothing is to be
    /// done to it, else a picture of ours, converted, dissolved, shaded and branded.
    AVFrame *prepare(AVFrame *decoded);
    /// Sends a picture with the source's timing; it is held until its successor says how long
    /// it lasts.
    void sendTimed(AVFrame *ready, const AVFrame *decoded);
    void sendLast();
    void send(AVFrame *frame, int64_t pts, int64_t duration);

    const RenderRequest &m_request;
    const CancellationToken &m_token;
    const Progress &m_progress;
    VideoReader m_reader;
    const AVStream *m_stream;
    VideoFacts m_facts;
    LoopPlan m_plan;
    std::optional<VideoWriter> m_writer;
    std::optional<PlaneOverlay> m_logo;
    int m_shadeWeight = 0;
    std::optional<FrameConverter> m_converter;
    /// Pictures of the output size, and, when the output has a shape of its own, the scaler
    /// into it and the source-sized pictures it reads.
    std::optional<PictureSupply> m_pictures;
    std::optional<CropScaler> m_scaler;
    std::optional<PictureSupply> m_sourcePictures;
    /// Start frame `k` of the dissolve, upright and cropped to the output size.
    AVFrame *startFrame(int64_t k);

    // The held-back start of a loop, already upright and cropped: C pictures of the output size,
    // or, past the memory budget, the packets to decode them from again.
    std::vector<av::FramePtr> m_startFrames;
    bool m_replayStart = false;
    std::vector<av::PacketPtr> m_startPackets;
    std::optional<PacketReplay> m_replay;
    av::FramePtr m_replayed = av::allocateFrame();
    av::FramePtr m_replayPicture;

    int64_t m_index = 0; // i: pictures taken from the source
    int64_t m_written = 0;
    int64_t m_firstTime = AV_NOPTS_VALUE;
    int64_t m_previousPts = -1;
    av::FramePtr m_held = av::allocateFrame();
    int64_t m_heldPts = 0;
    int64_t m_heldDuration = 0;
};

Render::Render(QIODevice &input, QIODevice &output, const RenderRequest &request, const CancellationToken &token,
               const Progress &progress)
    : m_request(request)
    , m_token(token)
    , m_progress(progress)
    , m_reader(input)
    , m_stream(m_reader.stream())
{
    if (!m_stream)
        throw MakerError(QStringLiteral("This file has no video to loop."));
    m_facts = m_reader.facts();
    m_plan = LoopPlan::make(m_facts, request.looping);
    qCInfo(lcMedia).nospace() << (request.looping ? "loop plan: " : "render plan: ") << m_plan.frameCount
                              << " frames at " << m_plan.frameRate.num << "/" << m_plan.frameRate.den
                              << " fps, crossfade " << m_plan.crossfade << ", " << m_facts.width << "x"
                              << m_facts.height << " to " << m_plan.evenWidth << "x" << m_plan.evenHeight
                              << (m_plan.orientation.isIdentity() ? "" : " turned upright");
    m_reader.start(DecoderThreads);

    const QSize sourceSize(m_plan.evenWidth, m_plan.evenHeight);
    const QSize frameSize = request.size.isValid() ? request.size : sourceSize;
    VideoWriter::Settings settings;
    settings.width = frameSize.width();
    settings.height = frameSize.height();
    settings.timeScale = m_plan.timeScale;
    // A loop is written at the nominal rate: one tick per frame. Other renders keep the
    // source's own timing, so they count in the finest unit, 1 / T.
    settings.tick = request.looping ? AVRational{NominalFrame, m_plan.timeScale} : AVRational{1, m_plan.timeScale};
    settings.expectedRate = m_plan.roundedRate;
    settings.bitRate = averageBitRate(frameSize.width(), frameSize.height(), m_plan.roundedRate);
    if (request.codec == VideoCodec::HEVC)
        settings.bitRate = settings.bitRate * HevcBitRatePercent / 100;
    // A shape of its own is filled with square pixels; the source's aspect no longer applies.
    settings.sampleAspect = frameSize == sourceSize ? uprightAspect(m_stream, m_plan.orientation) : AVRational{0, 1};
    settings.preset = request.preset;
    settings.codec = request.codec;
    m_writer.emplace(output, settings);

    // The overlays are made once for the whole render.
    if (request.logo) {
        const LogoOverlay placed = request.logo->image(frameSize);
        m_logo.emplace(placed.pixels, placed.origin, frameSize);
    }
    m_shadeWeight = PixelOps::weight(MediaExport::shadeOpacity(request.shade));
    m_converter.emplace(m_plan, *m_stream->codecpar);
    m_pictures.emplace(frameSize.width(), frameSize.height());
    if (frameSize != sourceSize) {
        m_scaler.emplace(sourceSize, frameSize);
        m_sourcePictures.emplace(sourceSize.width(), sourceSize.height());
    }
    if (!request.looping)
        return;
    m_replayStart = qint64(startPictureBytes(m_plan.evenWidth, m_plan.evenHeight)) * m_plan.crossfade
        > request.startMemoryBudget;
    if (m_replayStart) {
        m_reader.keepPackets();
        m_replayPicture = loopPicture(m_plan.evenWidth, m_plan.evenHeight);
    } else {
        m_startFrames = startPictures(m_plan.evenWidth, m_plan.evenHeight, m_plan.crossfade);
    }
}

void Render::run()
{
    av::FramePtr decoded = av::allocateFrame();
    // Very large pictures are decoded in turn, to hold as few as possible; a start that is
    // to be decoded again is read in turn until its packets are taken.
    const bool decodeAhead = !codedFrugally(m_plan.evenWidth, m_plan.evenHeight);
    std::optional<ReadAhead> ahead;
    for (;;) {
        m_token.throwIfCancelled();
        if (m_request.looping && m_index >= m_plan.frameCount)
            break; // the rest of the source is never shown
        if (decodeAhead && !ahead && (!m_replayStart || m_index >= m_plan.crossfade))
            ahead.emplace(m_reader, DecodedAhead);
        av_frame_unref(decoded.get());
        if (!(ahead ? ahead->read(decoded.get()) : m_reader.read(decoded.get())))
            break;
        if (m_firstTime == AV_NOPTS_VALUE)
            m_firstTime = decoded->best_effort_timestamp;

        if (m_request.looping && m_index < m_plan.crossfade) {
            if (!m_replayStart)
                m_converter->convert(decoded.get(), m_startFrames[size_t(m_index)].get());
            else if (m_index == m_plan.crossfade - 1)
                m_startPackets = m_reader.takeKeptPackets(); // all it took to decode the start
            ++m_index;
            continue;
        }
        AVFrame *ready = prepare(decoded.get());
        ++m_index;
        if (m_request.looping)
            send(ready, m_written, 1);
        else
            sendTimed(ready, decoded.get());
    }
    if (!m_request.looping)
        sendLast();

    if (m_written == 0)
        irregularTiming();
    if (m_request.looping && (m_index != m_plan.frameCount || m_written != m_plan.expectedFrames()))
        irregularTiming();
    m_writer->finish();
    m_token.throwIfCancelled();
}

AVFrame *Render::prepare(AVFrame *decoded)
{
    const int64_t k = m_request.looping ? m_index - (m_plan.frameCount - m_plan.crossfade) : -1;
    const bool ready = k < 0 && m_converter->isReady(decoded);
    if (ready && !m_scaler && m_shadeWeight == 0 && !m_logo)
        return decoded;

    // Converted and dissolved at the source's size; scaled into the shape before the shade and
    // the logo, which belong to the output.
    AVFrame *picture = nullptr;
    if (ready) {
        picture = decoded;
    } else {
        picture = m_scaler ? m_sourcePictures->next() : m_pictures->next();
        m_converter->convert(decoded, picture);
        if (k >= 0) {
            PlaneOps::dissolve(picture, startFrame(k), dissolveWeight(k, m_plan.crossfade));
            if (!m_replayStart)
                m_startFrames[size_t(k)].reset(); // each start frame is shown once
        }
    }
    if (m_scaler) {
        AVFrame *shaped = m_pictures->next();
        m_scaler->scale(picture, shaped);
        picture = shaped;
    } else if (ready) {
        picture = m_pictures->next();
        m_converter->convert(decoded, picture);
    }
    PlaneOps::shade(picture, m_shadeWeight);
    if (m_logo)
        m_logo->drawOver(picture);
    return picture;
}

AVFrame *Render::startFrame(int64_t k)
{
    if (!m_replayStart) {
        if (k >= int64_t(m_startFrames.size()) || !m_startFrames[size_t(k)])
            incompleteStart();
        return m_startFrames[size_t(k)].get();
    }
    if (!m_replay)
        m_replay.emplace(*m_stream, std::move(m_startPackets));
    av_frame_unref(m_replayed.get());
    if (!m_replay->read(m_replayed.get()))
        incompleteStart();
    m_converter->convert(m_replayed.get(), m_replayPicture.get());
    return m_replayPicture.get();
}

void Render::sendTimed(AVFrame *ready, const AVFrame *decoded)
{
    // The source's own timing, relative to its first picture, in the output time scale.
    const AVRational outputBase{1, m_plan.timeScale};
    const int64_t time = decoded->best_effort_timestamp;
    int64_t pts = time != AV_NOPTS_VALUE && m_firstTime != AV_NOPTS_VALUE
        ? av_rescale_q(time - m_firstTime, m_stream->time_base, outputBase)
        : m_previousPts + NominalFrame;
    if (pts <= m_previousPts)
        pts = m_previousPts + 1;

    if (m_held->buf[0])
        send(m_held.get(), m_heldPts, pts - m_heldPts);
    av_frame_unref(m_held.get());
    av::check(av_frame_ref(m_held.get(), ready));
    m_heldPts = pts;
    m_heldDuration = decoded->pkt_duration > 0 && time != AV_NOPTS_VALUE && m_firstTime != AV_NOPTS_VALUE
        ? av_rescale_q(time - m_firstTime + decoded->pkt_duration, m_stream->time_base, outputBase) - pts
        : NominalFrame;
    m_previousPts = pts;
}

void Render::sendLast()
{
    if (!m_held->buf[0])
        return;
    // The last picture lasts until the stream ends, when the container says where that is.
    if (m_facts.duration > 0 && m_firstTime != AV_NOPTS_VALUE) {
        const AVRational outputBase{1, m_plan.timeScale};
        const int64_t start = m_stream->start_time != AV_NOPTS_VALUE ? m_stream->start_time : m_firstTime;
        const int64_t end = av_rescale_q(start - m_firstTime, m_stream->time_base, outputBase)
            + av_rescale_q(m_facts.duration, m_facts.durationBase, outputBase);
        if (end > m_heldPts)
            m_heldDuration = end - m_heldPts;
    }
    send(m_held.get(), m_heldPts, m_heldDuration > 0 ? m_heldDuration : NominalFrame);
    av_frame_unref(m_held.get());
}

void Render::send(AVFrame *frame, int64_t pts, int64_t duration)
{
    m_writer->write(frame, pts, duration);
    ++m_written;
    if (m_progress)
        m_progress(m_written, m_plan.expectedFrames());
}

} // namespace

void render(QIODevice &input, QIODevice &output, const RenderRequest &request, const CancellationToken &token,
            const Progress &progress)
{
    token.throwIfCancelled();
    Render(input, output, request, token, progress).run();
}

} // namespace LoopExport
