#pragma once

#include "LoopPlan.h"
#include "MovieFile.h"
#include "avptr.h"

class QIODevice;

/// @brief Demuxes and decodes the first video stream of a movie, frame-threaded.
class VideoReader
{
public:
    /// Opens the movie; throws FFmpeg's error when it is not readable.
    explicit VideoReader(QIODevice &device);

    /// The first video stream, or null when the movie has none.
    [[nodiscard]] AVStream *stream() const { return m_stream; }
    /// Duration, nominal rate, coded size and display matrix of `stream()`.
    [[nodiscard]] VideoFacts facts() const;

    /// Starts the decoder; throws FFmpeg's error when there is none for the stream.
    void start();
    /// The next picture in presentation order into `frame`; false once the stream is over.
    bool read(AVFrame *frame);
    /// Goes back to the first picture, so that `read` starts over.
    void rewind();

private:
    MovieInput m_input;
    AVStream *m_stream = nullptr;
    av::CodecContextPtr m_decoder;
    av::PacketPtr m_packet;
    bool m_flushed = false;
};
