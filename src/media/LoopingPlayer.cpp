#include "LoopingPlayer.h"

#include "AtomicFile.h"
#include "Error.h"
#include "FrameConverter.h"
#include "LoopPlan.h"
#include "VideoReader.h"

#include <QFile>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A player that falls further behind than this (a busy machine, a suspend) starts its clock
// afresh instead of rushing through the pictures it missed.
constexpr auto longestLag = std::chrono::milliseconds(500);

// The size and orientation of the pictures the player shows; no other part of a render's
// plan matters here.
LoopPlan pictureGeometry(const VideoFacts &facts)
{
    LoopPlan plan;
    plan.orientation = facts.displayMatrix ? Orientation::fromDisplayMatrix(*facts.displayMatrix) : Orientation{};
    plan.width = plan.orientation.swapAxes ? facts.height : facts.width;
    plan.height = plan.orientation.swapAxes ? facts.width : facts.height;
    plan.evenWidth = plan.width & ~1;
    plan.evenHeight = plan.height & ~1;
    if (plan.evenWidth < 2 || plan.evenHeight < 2)
        throw Error(QStringLiteral("The video has no picture."));
    return plan;
}

QVideoFrame videoFrame(const AVFrame *picture, int width, int height)
{
    QVideoFrameFormat format(QSize(width, height), QVideoFrameFormat::Format_YUV420P);
    format.setColorSpace(QVideoFrameFormat::ColorSpace_BT709);
    format.setColorTransfer(QVideoFrameFormat::ColorTransfer_BT709);
    format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly))
        throw std::bad_alloc();
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? height : height / 2;
        const int bytes = plane == 0 ? width : width / 2;
        for (int row = 0; row < rows; ++row)
            std::memcpy(frame.bits(plane) + ptrdiff_t(row) * frame.bytesPerLine(plane),
                        picture->data[plane] + ptrdiff_t(row) * picture->linesize[plane], size_t(bytes));
    }
    frame.unmap();
    return frame;
}

} // namespace

struct LoopingPlayer::Playback
{
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;

    /// Sleeps until `time`; false when the player is being dropped.
    bool waitUntil(Clock::time_point time)
    {
        std::unique_lock lock(mutex);
        return !wake.wait_until(lock, time, [this] { return stopping; });
    }

    [[nodiscard]] bool isStopping()
    {
        const std::lock_guard lock(mutex);
        return stopping;
    }

    void play(const QString &path, LoopingPlayer *player);
};

void LoopingPlayer::Playback::play(const QString &path, LoopingPlayer *player)
{
    QFile file;
    openRegularFile(file, path);
    VideoReader reader(file);
    if (!reader.stream())
        throw Error(QStringLiteral("The file has no video."));
    const VideoFacts facts = reader.facts();
    const LoopPlan geometry = pictureGeometry(facts);
    QMetaObject::invokeMethod(
        player, [player, size = QSize(geometry.width, geometry.height)] { Q_EMIT player->measured(size); },
        Qt::QueuedConnection);

    reader.start();
    FrameConverter converter(geometry, *reader.stream()->codecpar);
    const av::FramePtr decoded = av::allocateFrame();
    const av::FramePtr upright = allocatePicture(geometry.evenWidth, geometry.evenHeight);
    const double timeBase = av_q2d(reader.stream()->time_base);
    const double interval = facts.frameRate.num > 0 && facts.frameRate.den > 0 ? av_q2d(av_inv_q(facts.frameRate))
                                                                                : 1.0 / 25;

    std::optional<int64_t> firstStamp;
    double passStart = 0; // where the current pass begins on the player's time line, in seconds
    double previous = -interval; // time of the picture shown last
    bool pictureThisPass = false;
    Clock::time_point origin = Clock::now();
    for (;;) {
        if (!reader.read(decoded.get())) {
            if (!pictureThisPass)
                throw Error(QStringLiteral("The video has no picture."));
            // The first picture follows the last one at the regular interval.
            passStart = previous + interval;
            pictureThisPass = false;
            reader.rewind();
            continue;
        }
        const int64_t stamp = decoded->best_effort_timestamp;
        double time = previous + interval;
        if (stamp != AV_NOPTS_VALUE) {
            if (!firstStamp)
                firstStamp = stamp;
            time = std::max(passStart + double(stamp - *firstStamp) * timeBase, previous + 1e-6);
        }
        pictureThisPass = true;

        const AVFrame *picture = decoded.get();
        if (!converter.isReady(picture)) {
            converter.convert(picture, upright.get());
            picture = upright.get();
        }
        QVideoFrame frame = videoFrame(picture, geometry.evenWidth, geometry.evenHeight);
        frame.setStartTime(qint64(time * 1e6));
        frame.setEndTime(qint64((time + interval) * 1e6));
        av_frame_unref(decoded.get());

        const auto due = origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(time));
        if (!waitUntil(due))
            return;
        if (const auto lag = Clock::now() - due; lag > longestLag)
            origin += lag;
        QMetaObject::invokeMethod(player, [player, frame] { player->present(frame); }, Qt::QueuedConnection);
        previous = time;
    }
}

LoopingPlayer::LoopingPlayer(const QString &path, QObject *parent)
    : QObject(parent)
    , m_playback(std::make_unique<Playback>())
{
    Playback *playback = m_playback.get();
    playback->thread = std::thread([playback, path, this] {
        try {
            playback->play(path, this);
        } catch (...) {
            if (!playback->isStopping())
                QMetaObject::invokeMethod(this, [this] { Q_EMIT failed(); }, Qt::QueuedConnection);
        }
    });
}

LoopingPlayer::~LoopingPlayer()
{
    {
        const std::lock_guard lock(m_playback->mutex);
        m_playback->stopping = true;
    }
    m_playback->wake.notify_all();
    m_playback->thread.join();
}

void LoopingPlayer::setVideoSink(QVideoSink *sink)
{
    if (m_sink == sink)
        return;
    m_sink = sink;
    Q_EMIT videoSinkChanged();
}

void LoopingPlayer::present(const QVideoFrame &frame)
{
    if (m_sink)
        m_sink->setVideoFrame(frame);
}
