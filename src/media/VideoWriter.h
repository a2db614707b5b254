#pragma once

#include "ExportOptions.h"
#include "MovieFile.h"
#include "avptr.h"

#include <QByteArray>

#include <unordered_map>

class QIODevice;

/// @brief Encodes 4:2:0 pictures with libx264 (or libx265) into an MP4 with one video stream.
///
/// The track's time scale is `timeScale`; timestamps given to `write` count `tick`s. The stream is
/// tagged BT.709, limited range. Groups of pictures are closed and the first picture is an IDR
/// picture, so that copies of a file join by packet copy (`VideoExport::repeatedMP4`).
class VideoWriter
{
public:
    struct Settings
    {
        int width = 0;
        int height = 0;
        int timeScale = 0;
        /// The unit of the timestamps given to `write`. H.264 also records it as the picture
        /// timing, so a constant-rate stream should pass one frame's duration.
        AVRational tick{0, 1};
        /// The rate the encoder's rate control plans for.
        int expectedRate = 0;
        int64_t bitRate = 0;
        AVRational sampleAspect{0, 1};
        /// The encoder's speed preset.
        QByteArray preset;
        VideoCodec codec = VideoCodec::H264;
    };

    /// The preset used unless a caller asks for another, and the x264 options added to it
    /// (see bench/README.md for the choice). A preset asked for by name gets no additions.
    static const char *const DefaultPreset;
    static const char *const DefaultTuning;
    /// The x265 preset for HEVC exports, the counterpart of x264's veryfast.
    static const char *const DefaultHevcPreset;

    /// Opens the encoder and writes the file's header; throws FFmpeg's error on failure, or
    /// `MakerError` when there is no H.264 encoder at all.
    VideoWriter(QIODevice &device, const Settings &settings);

    /// Encodes `frame` (YUV 4:2:0, the configured size) at `pts`, lasting `duration` (in ticks).
    /// The frame is only read.
    void write(AVFrame *frame, int64_t pts, int64_t duration);
    /// Drains the encoder and finishes the file.
    void finish();

private:
    void drain();

    MovieOutput m_output;
    av::CodecContextPtr m_encoder;
    AVStream *m_stream = nullptr;
    av::PacketPtr m_packet;
    av::FramePtr m_input;
    // Durations by presentation time: packets leave the encoder in decoding order.
    std::unordered_map<int64_t, int64_t> m_durations;
};
