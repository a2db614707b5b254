#include "MovieFile.h"

#include "MediaLog.h"

#include <new>

namespace {

constexpr char AllowedFormats[] = "mov,mp4,matroska,webm";

} // namespace

MovieInput::MovieInput(QIODevice &device, Probe probe)
    : m_io(device, DeviceIO::Direction::Read)
{
    routeFFmpegLog();
    AVFormatContext *format = avformat_alloc_context();
    if (!format)
        throw std::bad_alloc();
    format->pb = m_io.context();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    av::Options options;
    options.set("format_whitelist", AllowedFormats);
    // On failure avformat_open_input frees the context itself.
    m_io.check(avformat_open_input(&format, nullptr, nullptr, options.get()));
    m_format.reset(format);
    if (probe == Probe::Decode)
        m_io.check(avformat_find_stream_info(format, nullptr));
}

AVStream *MovieInput::firstVideoStream() const
{
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        AVStream *stream = m_format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return stream;
    }
    return nullptr;
}

MovieOutput::MovieOutput(QIODevice &device)
    : m_io(device, DeviceIO::Direction::Write)
{
    routeFFmpegLog();
    AVFormatContext *format = nullptr;
    av::check(avformat_alloc_output_context2(&format, nullptr, "mp4", nullptr));
    m_format.reset(format);
    format->pb = m_io.context();
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
}

void MovieOutput::start(AVDictionary **options)
{
    m_io.check(avformat_write_header(m_format.get(), options));
}

void MovieOutput::write(AVPacket *packet)
{
    packet->stream_index = 0;
    m_io.check(av_interleaved_write_frame(m_format.get(), packet));
}

void MovieOutput::finish()
{
    m_io.check(av_write_trailer(m_format.get()));
    avio_flush(m_format->pb);
    m_io.check(m_format->pb->error);
}
