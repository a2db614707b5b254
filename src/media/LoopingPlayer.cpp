#include "LoopingPlayer.h"

#include "AtomicFile.h"
#include "Error.h"
#include "FrameConverter.h"
#include "LoopPlan.h"
#include "VideoReader.h"

#include <QFile>
#include <QTransform>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <condition_variable>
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

// Turns decoded pictures into what the screen shows: scaled down to the box they are shown in,
// upright, opaque RGB in the picture's own matrix and range. Every picture is scaled whole to
// the stream's first size, so a stream that changes size or format mid-way looks the same.
class PictureScaler
{
public:
    PictureScaler(const LoopPlan &geometry, const AVCodecParameters &source)
        : m_converter(geometry, source)
        , m_orientation(geometry.orientation)
        , m_upright(geometry.width, geometry.height)
    {
    }

    QImage picture(const AVFrame *decoded, QSize box)
    {
        QSize size = m_upright;
        if (!box.isEmpty() && (size.width() > box.width() || size.height() > box.height()))
            size = m_upright.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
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

    void prepare(const AVFrame *decoded, QSize target)
    {
        const Shape shape{decoded->width, decoded->height, decoded->format, target, m_converter.matrixOf(decoded),
                          m_converter.isFullRange(decoded)};
        if (m_scaler && shape == m_shape)
            return;
        const auto format = static_cast<AVPixelFormat>(decoded->format);
        m_scaler.reset(sws_getContext(decoded->width, decoded->height, format, target.width(), target.height(),
                                      AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!m_scaler)
            throw Error(QStringLiteral("The video has no picture."));
        const AVPixFmtDescriptor *description = av_pix_fmt_desc_get(format);
        if (description && !(description->flags & AV_PIX_FMT_FLAG_RGB))
            sws_setColorspaceDetails(m_scaler.get(), sws_getCoefficients(shape.matrix), shape.fullRange ? 1 : 0,
                                     sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        m_shape = shape;
    }

    // Quarter turns go through Qt's rotation; a transposition is a quarter turn and a mirror.
    QImage turned(QImage image) const
    {
        if (!m_orientation.swapAxes)
            return m_orientation.mirrorX || m_orientation.mirrorY
                ? std::move(image).mirrored(m_orientation.mirrorX, m_orientation.mirrorY)
                : image;
        return image.transformed(QTransform().rotate(90)).mirrored(!m_orientation.mirrorX, m_orientation.mirrorY);
    }

    FrameConverter m_converter;
    Orientation m_orientation;
    QSize m_upright;
    av::SwsContextPtr m_scaler;
    Shape m_shape;
};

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
    const LoopPlan geometry = pictureGeometry(facts);
    QMetaObject::invokeMethod(
        player, [player, size = QSize(geometry.width, geometry.height)] { Q_EMIT player->measured(size); },
        Qt::QueuedConnection);

    reader.start();
    PictureScaler scaler(geometry, *reader.stream()->codecpar);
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

        const QImage picture = scaler.picture(decoded.get(), displayBox());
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
