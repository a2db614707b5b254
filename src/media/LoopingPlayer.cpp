#include "LoopingPlayer.h"

#include "AtomicFile.h"
#include "Error.h"
#include "PictureScaler.h"
#include "VideoReader.h"

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// A player that falls further behind than this (a busy machine, a suspend) starts its clock
// afresh instead of rushing through the pictures it missed.
constexpr auto longestLag = std::chrono::milliseconds(500);

constexpr double never = std::numeric_limits<double>::infinity();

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
    enum class Wake { due, stopping, seam };

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool paused = false;
    bool seamAsked = false;
    QSize box;
    std::thread thread;

    /// Sleeps until `time` past `origin`; a pause holds the clock by moving `origin` on.
    Wake waitUntil(Clock::time_point &origin, double time)
    {
        std::unique_lock lock(mutex);
        for (;;) {
            if (stopping)
                return Wake::stopping;
            if (seamAsked)
                return Wake::seam;
            if (paused) {
                const auto heldFrom = Clock::now();
                wake.wait(lock, [this] { return stopping || seamAsked || !paused; });
                origin += Clock::now() - heldFrom;
                continue;
            }
            const auto due = origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(time));
            if (!wake.wait_until(lock, due, [this] { return stopping || seamAsked || paused; }))
                return Wake::due;
        }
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

    [[nodiscard]] bool takeSeamRequest()
    {
        const std::lock_guard lock(mutex);
        return std::exchange(seamAsked, false);
    }

    void hold()
    {
        const std::lock_guard lock(mutex);
        paused = true;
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
    const double seam = std::chrono::duration<double>(seamSpan).count();
    // The clip's length in seconds: from its header, else measured at the end of each pass.
    double length = facts.duration > 0 ? double(facts.duration) * av_q2d(facts.durationBase) : 0;

    std::optional<int64_t> firstStamp;
    double passStart = 0; // where the current pass begins on the player's time line, in seconds
    double previous = -interval; // time of the picture shown last
    double offset = -interval; // place of the picture decoded last in the clip, in seconds
    bool pictureThisPass = false;
    double skipUntil = 0; // place in the clip that a jump goes to; earlier pictures are passed over
    bool jumped = false; // the next picture shown continues the time line wherever it is in the clip
    bool seamPending = false; // the seam is being played and the wrap has not come yet
    double holdAt = never; // time on the player's time line at which playback holds
    Clock::time_point origin = Clock::now();
    for (;;) {
        if (takeSeamRequest()) {
            // Decoding from the start and skipping is as quick as seeking: the clips this
            // player shows carry few key frames.
            reader.rewind();
            pictureThisPass = false;
            offset = -interval;
            skipUntil = std::max(0.0, length - seam);
            jumped = true;
            seamPending = true;
            holdAt = never;
        }
        if (!reader.read(decoded.get())) {
            if (!pictureThisPass)
                throw Error(PictureScaler::noPicture());
            length = std::max(length, offset + interval);
            // The first picture follows the last one at the regular interval.
            passStart = previous + interval;
            pictureThisPass = false;
            offset = -interval;
            skipUntil = 0;
            if (std::exchange(seamPending, false))
                holdAt = passStart + seam;
            reader.rewind();
            continue;
        }
        const int64_t stamp = decoded->best_effort_timestamp;
        if (stamp != AV_NOPTS_VALUE) {
            if (!firstStamp)
                firstStamp = stamp;
            offset = std::max(double(stamp - *firstStamp) * timeBase, offset + 1e-6);
        } else {
            offset += interval;
        }
        pictureThisPass = true;
        if (offset < skipUntil - interval / 2) {
            av_frame_unref(decoded.get());
            continue;
        }
        skipUntil = 0;
        if (std::exchange(jumped, false)) {
            passStart = previous + interval - offset;
            // Shown at once, however long the skipping took.
            origin = Clock::now()
                - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(previous + interval));
        }
        const double time = std::max(passStart + offset, previous + 1e-6);

        const QImage picture = scaler.picture(decoded.get(), shownSize(scaler.uprightSize(), displayBox()));
        av_frame_unref(decoded.get());

        if (time >= holdAt - interval / 2) {
            holdAt = never;
            hold();
            QMetaObject::invokeMethod(
                player, [player] { player->followPlayback(); }, Qt::QueuedConnection);
        }
        const Wake woken = waitUntil(origin, time);
        if (woken == Wake::stopping)
            return;
        if (woken == Wake::seam)
            continue;
        if (const auto lag = Clock::now()
                - (origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(time)));
            lag > longestLag)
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
                QMetaObject::invokeMethod(
                    this, [this] { Q_EMIT failed(); }, Qt::QueuedConnection);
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

void LoopingPlayer::pause()
{
    {
        const std::lock_guard lock(m_playback->mutex);
        m_playback->paused = true;
    }
    m_playback->wake.notify_all();
    setPlaying(false);
}

void LoopingPlayer::play()
{
    {
        const std::lock_guard lock(m_playback->mutex);
        m_playback->paused = false;
    }
    m_playback->wake.notify_all();
    setPlaying(true);
}

void LoopingPlayer::playSeam()
{
    {
        const std::lock_guard lock(m_playback->mutex);
        m_playback->paused = false;
        m_playback->seamAsked = true;
    }
    m_playback->wake.notify_all();
    setPlaying(true);
}

void LoopingPlayer::followPlayback()
{
    bool paused = false;
    {
        const std::lock_guard lock(m_playback->mutex);
        paused = m_playback->paused;
    }
    setPlaying(!paused);
}

void LoopingPlayer::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    Q_EMIT playingChanged();
}

void LoopingPlayer::present(const QImage &picture, qint64 time)
{
    m_picture = picture;
    m_pictureTime = time;
    Q_EMIT pictureChanged();
}
