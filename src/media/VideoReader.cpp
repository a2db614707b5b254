#include "VideoReader.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// The next picture from `decoder`; `feed` gives it one more packet, or the end of the input
// (and sets `flushed`), whenever it asks for more.
template<typename Feed>
bool nextPicture(AVCodecContext *decoder, AVFrame *frame, const bool &flushed, Feed feed)
{
    for (;;) {
        const int received = avcodec_receive_frame(decoder, frame);
        if (received == 0)
            return true;
        if (received == AVERROR_EOF)
            return false;
        if (received != AVERROR(EAGAIN))
            av::check(received);
        if (flushed)
            return false;
        feed();
    }
}

} // namespace

VideoReader::VideoReader(QIODevice &device)
    : m_input(device)
    , m_stream(m_input.firstVideoStream())
{
}

VideoFacts VideoReader::facts() const
{
    VideoFacts facts;
    if (m_stream->duration > 0) {
        facts.duration = m_stream->duration;
        facts.durationBase = m_stream->time_base;
    } else if (m_input.format()->duration > 0) {
        // Matroska keeps no duration per stream, only the file's.
        facts.duration = m_input.format()->duration;
        facts.durationBase = av::microseconds;
    }
    facts.frameRate = m_stream->avg_frame_rate.num > 0 ? m_stream->avg_frame_rate : m_stream->r_frame_rate;
    facts.width = m_stream->codecpar->width;
    facts.height = m_stream->codecpar->height;
    size_t size = 0;
    if (const uint8_t *matrix = av_stream_get_side_data(m_stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        matrix && size >= 9 * sizeof(int32_t)) {
        std::array<int32_t, 9> values{};
        std::memcpy(values.data(), matrix, sizeof values);
        facts.displayMatrix = values;
    }
    return facts;
}

av::CodecContextPtr openDecoder(const AVStream &stream, int threads)
{
    const AVCodec *codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        av::check(AVERROR_DECODER_NOT_FOUND);
    av::CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        throw std::bad_alloc();
    av::check(avcodec_parameters_to_context(decoder.get(), stream.codecpar));
    decoder->pkt_timebase = stream.time_base;
    decoder->thread_count = codedFrugally(stream.codecpar->width, stream.codecpar->height) ? 1 : threads;
    decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    av::check(avcodec_open2(decoder.get(), codec, nullptr));
    return decoder;
}

void VideoReader::start(int threads)
{
    m_decoder = openDecoder(*m_stream, threads);
    m_packet = av::allocatePacket();
}

bool VideoReader::read(AVFrame *frame)
{
    return nextPicture(m_decoder.get(), frame, m_flushed, [this] {
        const int read = av_read_frame(m_input.format(), m_packet.get());
        if (read == AVERROR_EOF) {
            av::check(avcodec_send_packet(m_decoder.get(), nullptr));
            m_flushed = true;
            return;
        }
        m_input.check(read);
        if (m_packet->stream_index == m_stream->index) {
            if (m_keeping) {
                m_kept.push_back(av::allocatePacket());
                av::check(av_packet_ref(m_kept.back().get(), m_packet.get()));
            }
            av::check(avcodec_send_packet(m_decoder.get(), m_packet.get()));
        }
        av_packet_unref(m_packet.get());
    });
}

void VideoReader::rewind()
{
    const int64_t start = m_stream->start_time == AV_NOPTS_VALUE ? 0 : m_stream->start_time;
    m_input.check(avformat_seek_file(m_input.format(), m_stream->index, INT64_MIN, start, start, 0));
    avcodec_flush_buffers(m_decoder.get());
    m_flushed = false;
}

void VideoReader::keepPackets()
{
    m_keeping = true;
}

std::vector<av::PacketPtr> VideoReader::takeKeptPackets()
{
    m_keeping = false;
    return std::move(m_kept);
}

struct ReadAhead::Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<av::FramePtr> ready;
    size_t depth = 1;
    bool ended = false;
    bool stopping = false;
    std::exception_ptr error;
    std::thread thread;

    void decode(VideoReader &reader)
    {
        try {
            for (;;) {
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [this] { return stopping || ready.size() < depth; });
                    if (stopping)
                        return;
                }
                av::FramePtr frame = av::allocateFrame();
                const bool more = reader.read(frame.get());
                const std::lock_guard lock(mutex);
                if (!more) {
                    ended = true;
                    changed.notify_all();
                    return;
                }
                ready.push_back(std::move(frame));
                changed.notify_all();
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            error = std::current_exception();
            ended = true;
            changed.notify_all();
        }
    }
};

ReadAhead::ReadAhead(VideoReader &reader, int depth)
    : m_shared(std::make_unique<Shared>())
{
    m_shared->depth = size_t(std::max(depth, 1));
    m_shared->thread = std::thread([shared = m_shared.get(), &reader] { shared->decode(reader); });
}

ReadAhead::~ReadAhead()
{
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
    }
    m_shared->changed.notify_all();
    m_shared->thread.join();
}

bool ReadAhead::read(AVFrame *frame)
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->changed.wait(lock, [this] { return !m_shared->ready.empty() || m_shared->ended; });
    if (m_shared->ready.empty()) {
        if (m_shared->error)
            std::rethrow_exception(m_shared->error);
        return false;
    }
    const av::FramePtr next = std::move(m_shared->ready.front());
    m_shared->ready.pop_front();
    lock.unlock();
    m_shared->changed.notify_all();
    av_frame_move_ref(frame, next.get());
    return true;
}

PacketReplay::PacketReplay(const AVStream &stream, std::vector<av::PacketPtr> packets)
    : m_decoder(openDecoder(stream))
    , m_packets(std::move(packets))
{
}

bool PacketReplay::read(AVFrame *frame)
{
    return nextPicture(m_decoder.get(), frame, m_flushed, [this] {
        if (m_next == m_packets.size()) {
            av::check(avcodec_send_packet(m_decoder.get(), nullptr));
            m_flushed = true;
            return;
        }
        // Each packet is decoded once more, then let go of.
        const av::PacketPtr packet = std::move(m_packets[m_next++]);
        av::check(avcodec_send_packet(m_decoder.get(), packet.get()));
    });
}
