#include "LoopingPlayer.h"

#include "AtomicFile.h"
#include "Error.h"
#include "PictureScaler.h"
#include "VideoReader.h"

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A player that falls further behind than this (a busy machine, a suspend) starts its clock
// afresh instead of rushing through the pictures it missed.
constexpr auto longestLag = std::chrono::milliseconds(500);

// Pictures are scaled down to fit the box they are shown in, never up.
QSize shownSize(QSize upright, QSize box)
{
    if (box.isEmpty() || (upright.width() <= box.width() && upright.height() <= box.height()))
        return upright;
    return upright.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

struct LoopingPlayer::Playback
{
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    QSize box;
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

    [[nodiscard]] QSize displayBox()
    {
        const std::lock_guard lock(mutex);
        return box;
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
    PictureScaler scaler(facts, *reader.stream()->codecpar);
    QMetaObject::invokeMethod(
        player, [player, size = scaler.uprightSize()] { Q_EMIT player->measured(size); }, Qt::QueuedConnection);

    reader.start();
    const av::FramePtr decoded = av::allocateFrame();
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

        const QImage picture = scaler.picture(decoded.get(), shownSize(scaler.uprightSize(), displayBox()));
        av_frame_unref(decoded.get());

        const auto due = origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(time));
        if (!waitUntil(due))
            return;
        if (const auto lag = Clock::now() - due; lag > longestLag)
            origin += lag;
        QMetaObject::invokeMethod(
            player, [player, picture, stamp = qint64(time * 1e6)] { player->present(picture, stamp); },
            Qt::QueuedConnection);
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

void LoopingPlayer::setDisplaySize(QSize box)
{
    const std::lock_guard lock(m_playback->mutex);
    m_playback->box = box;
}

void LoopingPlayer::present(const QImage &picture, qint64 time)
{
    m_picture = picture;
    m_pictureTime = time;
    Q_EMIT pictureChanged();
}
