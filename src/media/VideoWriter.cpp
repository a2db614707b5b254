#include "VideoWriter.h"

#include "Error.h"
#include "LoopPlan.h"
#include "MediaLog.h"

const char *const VideoWriter::DefaultPreset = "veryfast";
// veryfast's speed with most of medium's quality at our bit rates: trellis quantisation for hard
// edges and flat colour, three references chosen per partition, a longer look-ahead for fine
// grain, a slightly stronger deblocking filter. The diamond search and luma-only motion
// estimation cost less and lost nothing measurable (bench/README.md).
const char *const VideoWriter::DefaultTuning =
    "trellis=1:ref=3:mixed-refs=1:rc-lookahead=15:me=dia:deblock=1,1:no-chroma-me=1";
const char *const VideoWriter::DefaultHevcPreset = "veryfast";

namespace {

// x265 opens its groups of pictures by default: a join after a CRA picture would show its
// leading pictures predicted from the other copy's end.
constexpr char HevcParameters[] = "open-gop=0:log-level=warning";

void setH264Options(av::Options &options, const QByteArray &preset, const char *defaultPreset,
                    const char *defaultTuning, bool frugal)
{
    QByteArray tuning = preset.isEmpty() ? QByteArray(defaultTuning) : QByteArray();
    if (frugal) // x264 takes the last of a repeated key, so these override the tuning's
        tuning += QByteArray(tuning.isEmpty() ? "" : ":") + "ref=1:rc-lookahead=0:bframes=0:mbtree=0";
    tuning += QByteArray(tuning.isEmpty() ? "" : ":") + "open-gop=0";
    options.set("preset", preset.isEmpty() ? defaultPreset : preset.constData());
    options.set("x264-params", tuning.constData());
}

void setHevcOptions(av::Options &options, const QByteArray &preset, const char *defaultPreset, bool frugal)
{
    QByteArray parameters(HevcParameters);
    if (frugal)
        parameters += ":frame-threads=1:bframes=0:ref=1";
    options.set("preset", preset.isEmpty() ? defaultPreset : preset.constData());
    options.set("x265-params", parameters.constData());
}

} // namespace

VideoWriter::VideoWriter(QIODevice &device, const Settings &settings)
    : m_output(device)
{
    const bool hevc = settings.codec == VideoCodec::HEVC;
    const AVCodec *codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    if (!codec)
        throw MakerError(hevc ? QStringLiteral("Cannot encode HEVC on this computer.")
                              : QStringLiteral("Cannot encode this loop on this computer."));
    m_encoder.reset(avcodec_alloc_context3(codec));
    if (!m_encoder)
        throw std::bad_alloc();
    AVCodecContext *encoder = m_encoder.get();
    encoder->width = settings.width;
    encoder->height = settings.height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = settings.tick;
    encoder->framerate = AVRational{settings.expectedRate, 1};
    encoder->bit_rate = settings.bitRate;
    encoder->sample_aspect_ratio = settings.sampleAspect;
    encoder->color_range = AVCOL_RANGE_MPEG;
    encoder->colorspace = AVCOL_SPC_BT709;
    encoder->color_primaries = AVCOL_PRI_BT709;
    encoder->color_trc = AVCOL_TRC_BT709;
    const bool frugal = codedFrugally(settings.width, settings.height);
    encoder->thread_count = frugal ? 1 : 0;
    if (m_output.format()->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    av::Options codecOptions;
    if (hevc)
        setHevcOptions(codecOptions, settings.preset, DefaultHevcPreset, frugal);
    else
        setH264Options(codecOptions, settings.preset, DefaultPreset, DefaultTuning, frugal);
    av::check(avcodec_open2(encoder, codec, codecOptions.get()));
    qCInfo(lcMedia).nospace() << "encoding with " << codec->name << " at " << encoder->width << "x" << encoder->height
                              << ", " << encoder->bit_rate << " bit/s, preset "
                              << (settings.preset.isEmpty() ? DefaultPreset : settings.preset.constData())
                              << (frugal ? ", one thread" : "");

    m_stream = avformat_new_stream(m_output.format(), nullptr);
    if (!m_stream)
        throw std::bad_alloc();
    av::check(avcodec_parameters_from_context(m_stream->codecpar, encoder));
    // hvc1 keeps the parameter sets in the header only, the form Apple's and most TV players ask for.
    if (hevc)
        m_stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    m_stream->time_base = AVRational{1, settings.timeScale};
    m_stream->sample_aspect_ratio = settings.sampleAspect;
    m_stream->avg_frame_rate = encoder->framerate;

    av::Options muxerOptions;
    muxerOptions.set("video_track_timescale", settings.timeScale);
    m_output.start(muxerOptions.get());

    m_packet = av::allocatePacket();
    m_input = av::allocateFrame();
}

void VideoWriter::write(AVFrame *frame, int64_t pts, int64_t duration)
{
    // A clean reference: no frame type, side data or flags of the source may steer the encoder.
    AVFrame *input = m_input.get();
    input->format = frame->format;
    input->width = m_encoder->width;
    input->height = m_encoder->height;
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        input->data[i] = frame->data[i];
        input->linesize[i] = frame->linesize[i];
        if (frame->buf[i]) {
            input->buf[i] = av_buffer_ref(frame->buf[i]);
            if (!input->buf[i]) {
                av_frame_unref(input);
                throw std::bad_alloc();
            }
        }
    }
    input->pts = pts;
    input->pkt_duration = duration;
    m_durations[pts] = duration;
    const int sent = avcodec_send_frame(m_encoder.get(), input);
    av_frame_unref(input);
    av::check(sent);
    drain();
}

void VideoWriter::finish()
{
    av::check(avcodec_send_frame(m_encoder.get(), nullptr));
    drain();
    m_output.finish();
}

void VideoWriter::drain()
{
    for (;;) {
        const int received = avcodec_receive_packet(m_encoder.get(), m_packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        av::check(received);
        if (const auto found = m_durations.find(m_packet->pts); found != m_durations.end()) {
            m_packet->duration = found->second;
            m_durations.erase(found);
        }
        av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_stream->time_base);
        m_output.write(m_packet.get());
    }
}
