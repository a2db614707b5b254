#include "VideoReader.h"

#include <cstring>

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
        facts.durationBase = AVRational{1, AV_TIME_BASE}; // AV_TIME_BASE_Q is a C compound literal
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

void VideoReader::start()
{
    const AVCodec *codec = avcodec_find_decoder(m_stream->codecpar->codec_id);
    if (!codec)
        av::check(AVERROR_DECODER_NOT_FOUND);
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder)
        throw std::bad_alloc();
    av::check(avcodec_parameters_to_context(m_decoder.get(), m_stream->codecpar));
    m_decoder->pkt_timebase = m_stream->time_base;
    m_decoder->thread_count = 0;
    m_decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    av::check(avcodec_open2(m_decoder.get(), codec, nullptr));
    m_packet = av::allocatePacket();
}

bool VideoReader::read(AVFrame *frame)
{
    AVFormatContext *format = m_input.format();
    for (;;) {
        const int received = avcodec_receive_frame(m_decoder.get(), frame);
        if (received == 0)
            return true;
        if (received == AVERROR_EOF)
            return false;
        if (received != AVERROR(EAGAIN))
            av::check(received);

        if (m_flushed)
            return false;
        const int read = av_read_frame(format, m_packet.get());
        if (read == AVERROR_EOF) {
            av::check(avcodec_send_packet(m_decoder.get(), nullptr));
            m_flushed = true;
            continue;
        }
        av::check(read);
        if (m_packet->stream_index == m_stream->index)
            av::check(avcodec_send_packet(m_decoder.get(), m_packet.get()));
        av_packet_unref(m_packet.get());
    }
}

void VideoReader::rewind()
{
    const int64_t start = m_stream->start_time == AV_NOPTS_VALUE ? 0 : m_stream->start_time;
    av::check(avformat_seek_file(m_input.format(), m_stream->index, INT64_MIN, start, start, 0));
    avcodec_flush_buffers(m_decoder.get());
    m_flushed = false;
}
