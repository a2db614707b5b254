#pragma once

#include "LoopPlan.h"
#include "MovieFile.h"
#include "avptr.h"

#include <memory>
#include <vector>

class QIODevice;

/// The stream's decoder, opened frame- and slice-threaded with `threads` threads (0: one per
/// core); throws FFmpeg's error when there is none.
[[nodiscard]] av::CodecContextPtr openDecoder(const AVStream &stream, int threads = 0);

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

    /// Starts the decoder with `threads` threads (0: one per core); throws FFmpeg's error when
    /// there is none for the stream.
    void start(int threads = 0);
    /// The next picture in presentation order into `frame`; false once the stream is over.
    bool read(AVFrame *frame);
    /// The decoder once started, for readers that trade exactness for speed.
    [[nodiscard]] AVCodecContext *decoder() const { return m_decoder.get(); }
    /// Goes back to the first picture, so that `read` starts over.
    void rewind();

    /// Keeps a reference to every packet the decoder is given from now on, so that the
    /// pictures read so far can be decoded again (`PacketReplay`) without holding them.
    void keepPackets();
    /// The packets kept since `keepPackets`, in decoding order; keeping stops.
    [[nodiscard]] std::vector<av::PacketPtr> takeKeptPackets();

private:
    MovieInput m_input;
    AVStream *m_stream = nullptr;
    av::CodecContextPtr m_decoder;
    av::PacketPtr m_packet;
    bool m_flushed = false;
    bool m_keeping = false;
    std::vector<av::PacketPtr> m_kept;
};

/// @brief Decodes ahead of its caller on a thread of its own, a few pictures deep, so that
/// decoding runs while the caller works on a picture and the encoder is busy, not in turn.
class ReadAhead
{
public:
    /// Reads `reader`, which is started and used by nobody else until this is gone.
    ReadAhead(VideoReader &reader, int depth);
    /// Stops decoding (within one picture) and waits for the thread.
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    /// As `VideoReader::read`; throws what decoding threw, once the pictures before it are read.
    bool read(AVFrame *frame);

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
};

/// @brief Decodes packets kept by a `VideoReader` again, with a decoder of its own.
class PacketReplay
{
public:
    PacketReplay(const AVStream &stream, std::vector<av::PacketPtr> packets);

    /// The next picture in presentation order into `frame`; false once the packets are spent.
    bool read(AVFrame *frame);

private:
    av::CodecContextPtr m_decoder;
    std::vector<av::PacketPtr> m_packets;
    size_t m_next = 0;
    bool m_flushed = false;
};
