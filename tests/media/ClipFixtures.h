#pragma once

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "Error.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Test clips made with libavcodec and read back with it, independently of the product code.

/// What a test clip looks like.
struct ClipSpec
{
    enum class Codec {
        H264, ///< libx264 with B-frames, in MP4, as providers deliver
        Lossless, ///< FFV1 in QuickTime: exact pictures and any size, odd sides included
    };

    int width = 64;
    int height = 48;
    int frames = 48;
    AVRational rate{24, 1};
    /// Per-frame durations in units of 1 / `timeScale`; empty for a constant rate.
    std::vector<int64_t> durations;
    int timeScale = 24000;
    Codec codec = Codec::H264;
    /// The x264 preset of an H.264 clip.
    const char *preset = "veryfast";
    /// A QuickTime display matrix turning the picture clockwise by this many degrees.
    std::optional<int> clockwiseRotation;
    bool audio = false;
    AVColorSpace matrix = AVCOL_SPC_BT709;
    /// An H.264 stream that changes its picture size from this frame on, with the new
    /// parameter sets in the stream (no B-frames then); 0 for one size throughout.
    int resizeAt = 0;
    int laterWidth = 0;
    int laterHeight = 0;
    /// Fills the 4:2:0 planes of `frame` for picture `index`; a level ramp when empty.
    std::function<void(int index, AVFrame *frame)> paint;
};

/// A 1280 × 720 H.264 clip of `frames` pictures whose stream switches to 640 × 360 after 8.
[[nodiscard]] ClipSpec sizeChangingClip(int frames);
/// Encodes a clip; fails the test run when FFmpeg refuses.
[[nodiscard]] QByteArray makeClip(const ClipSpec &wanted);
/// An MP4 holding one second of AAC sound and nothing else.
[[nodiscard]] QByteArray makeAudioOnly();

/// Paints `index` as a distinct picture: a diagonal ramp that moves and brightens per frame.
void paintRamp(int index, AVFrame *frame);
/// Paints four flat quadrants: top left, top right, bottom left, bottom right luma values.
void paintQuadrants(AVFrame *frame, const std::array<uint8_t, 4> &lumas);

/// One decoded picture as tight 4:2:0 planes.
struct Picture
{
    int width = 0;
    int height = 0;
    int64_t pts = 0;
    int64_t duration = 0;
    std::vector<uint8_t> planes[3];

    [[nodiscard]] uint8_t luma(int x, int y) const { return planes[0][size_t(y) * size_t(width) + size_t(x)]; }
    [[nodiscard]] double meanLuma() const;
};

/// What a test needs to know of a movie.
struct ClipInfo
{
    int videoStreams = 0;
    int otherStreams = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
    AVRational timeBase{0, 1};
    /// The demuxer's average frame rate.
    AVRational frameRate{0, 1};
    /// Presentation end of the stream (the container's duration of it), in `timeBase`.
    int64_t end = 0;
    int64_t bitRate = 0;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    std::optional<std::array<int32_t, 9>> displayMatrix;
    std::vector<QByteArray> packets;
    std::vector<Picture> pictures;
};

/// Reads the first video stream of `bytes`, decoding every picture unless `decode` is false.
[[nodiscard]] ClipInfo readClip(const QByteArray &bytes, bool decode = true);

/// How long the first track of an MP4 plays: the sum of its edit list in the movie's time scale.
[[nodiscard]] double presentedSeconds(const QByteArray &mp4);

/// Peak signal-to-noise ratio of two pictures of one size over all three planes, in dB.
[[nodiscard]] double psnr(const Picture &a, const Picture &b);
/// (1 − t) × tail + t × start, sample by sample, rounded.
[[nodiscard]] Picture mixed(const Picture &tail, const Picture &start, double t);

/// Waits for `future` and gives the text of its failure, or "(no error)".
template<typename T>
[[nodiscard]] QString failureOf(QFuture<T> future)
{
    try {
        future.waitForFinished();
    } catch (const std::exception &error) {
        return describeException(error);
    }
    return QStringLiteral("(no error)");
}

/// Reads a whole file; fails the test run when it cannot.
[[nodiscard]] QByteArray readFile(const QString &path);
