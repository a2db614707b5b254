/*
 * Makes short clips with FFmpeg and reads clips back into plain values that tests can compare. On
 * the way out, painted frames go to an encoder, drain() passes its packets to the muxer, and
 * encodeToBytes() returns the finished temporary file as bytes. readClip() goes the other way,
 * from bytes to packets and, on request, to 4:2:0 pictures for psnr() and meanLuma().
 * presentedSeconds() reads the MP4 boxes directly, without FFmpeg. Failures caught by require()
 * end the program, so callers get no error value to check.
 */
#include "ClipFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace {

// FFmpeg reports errors as negative numbers, while zero and positive results are successes;
// avformat_write_header(), for one, may return a positive value.
void require(int code, const char *what)
{
    if (code < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, text, sizeof text);
        qFatal("%s: %s", what, text);
    }
}

// One deleter for the three smart pointers below, chosen by overload. The FFmpeg functions want
// the address of a pointer so they can null it; here that is only the by-value parameter.
struct Freer
{
    void operator()(AVFrame *p) const { av_frame_free(&p); }
    void operator()(AVPacket *p) const { av_packet_free(&p); }
    void operator()(AVCodecContext *p) const { avcodec_free_context(&p); }
};
using Frame = std::unique_ptr<AVFrame, Freer>;
using Packet = std::unique_ptr<AVPacket, Freer>;
using Codec = std::unique_ptr<AVCodecContext, Freer>;

// Closes the file before freeing the context, which does not close a file opened with avio_open().
// Closing also flushes, so the bytes on disk are complete only once this object is gone.
struct OutputFile
{
    AVFormatContext *format = nullptr;
    ~OutputFile()
    {
        if (format) {
            avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

struct InputFile
{
    AVFormatContext *format = nullptr;
    ~InputFile() { avformat_close_input(&format); }
};

// Builds the 3×3 display matrix of an MP4 track, where x' = m0·x + m3·y + m6 and y' = m1·x + m4·y
// + m7. A turn alone would move the picture to negative coordinates, so the offsets shift it back
// by the width or height. Those must stay below 32768, as the products are 32-bit.
std::array<int32_t, 9> clockwiseMatrix(int degrees, int width, int height)
{
    // The first two columns are 16.16 fixed point, so 1 << 16 is 1.0; the last column is 2.30,
    // which makes 1 << 30 its 1.0.
    constexpr int32_t one = 1 << 16;
    std::array<int32_t, 9> m{};
    m[8] = 1 << 30;
    // Brings negative angles into range: -90 becomes -90 + 360 = 270. Angles that are not quarter
    // turns end up as the identity.
    switch (((degrees % 360) + 360) % 360) {
    case 90: // (x, y) → (h − y, x)
        m[1] = one, m[3] = -one, m[6] = height * one;
        break;
    case 180:
        m[0] = -one, m[4] = -one, m[6] = width * one, m[7] = height * one;
        break;
    case 270:
        // (x, y) → (y, w − x)
        m[1] = -one, m[3] = one, m[7] = width * one;
        break;
    default:
        m[0] = one, m[4] = one;
    }
    return m;
}

// Encoder packets carry no durations; they are looked up by presentation time.
void drain(AVCodecContext *encoder, AVFormatContext *format, AVStream *stream, std::map<int64_t, int64_t> *durations)
{
    Packet packet(av_packet_alloc());
    for (;;) {
        const int received = avcodec_receive_packet(encoder, packet.get());
        // EAGAIN means that the encoder wants another frame, EOF that it has been flushed. Both
        // are normal ends, so the same loop serves after each frame and after the final flush.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return;
        require(received, "receive packet");
        // The lookup must come before the rescaling: the map is keyed in the encoder's time base,
        // and the duration found is converted together with the timestamps.
        if (durations) {
            if (auto found = durations->find(packet->pts); found != durations->end())
                packet->duration = found->second;
        }
        // The muxer may choose another time base when it writes the header, so the stream's
        // current one is used for each packet.
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next round
        // without an unref.
        require(av_interleaved_write_frame(format, packet.get()), "write packet");
    }
}

// Runs `fill` on an open muxer and returns the resulting file. A real file is used because the MP4
// and MOV muxers seek back to fill in sizes. `fill` has to add the streams and write both header
// and trailer.
QByteArray encodeToBytes(const char *muxer, const std::function<void(AVFormatContext *)> &fill)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("clip")));
    {
        // The inner block closes and flushes the file before it is read back below.
        OutputFile output;
        require(avformat_alloc_output_context2(&output.format, nullptr, muxer, nullptr), "output");
        require(avio_open(&output.format->pb, path.constData(), AVIO_FLAG_WRITE), "open output");
        fill(output.format);
    }
    return readFile(dir.filePath(QStringLiteral("clip")));
}

// Adds a mono AAC track. The muxer owns the stream and the caller owns the encoder. Has to run
// before the header is written, since streams can't be added in these formats afterwards.
Codec openAudioEncoder(AVFormatContext *format, AVStream **stream)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    Codec encoder(avcodec_alloc_context3(codec));
    encoder->sample_rate = 48000;
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&encoder->ch_layout, 1);
    // One tick per sample, so writeTone() can use the sample index as the timestamp.
    encoder->time_base = AVRational{1, 48000};
    encoder->bit_rate = 64000;
    // MP4 and MOV keep the codec setup in the file header, not in the packets. The flag must be
    // set before the encoder is opened, because that is when the setup data is made.
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    require(avcodec_open2(encoder.get(), codec, nullptr), "open aac");
    *stream = avformat_new_stream(format, nullptr);
    require(avcodec_parameters_from_context((*stream)->codecpar, encoder.get()), "aac parameters");
    (*stream)->time_base = encoder->time_base;
    return encoder;
}

// One second of a 440 Hz tone.
void writeTone(AVCodecContext *encoder, AVFormatContext *format, AVStream *stream)
{
    Frame frame(av_frame_alloc());
    // Only whole frames are sent, so the tone runs slightly over: with 1024 samples per frame, 47
    // frames give 48128 samples.
    for (int64_t sample = 0; sample < 48000; sample += encoder->frame_size) {
        // The unref at the end of each round clears these fields, so they are set anew every time.
        frame->nb_samples = encoder->frame_size;
        frame->format = encoder->sample_fmt;
        require(av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout), "layout");
        require(av_frame_get_buffer(frame.get(), 0), "audio buffer");
        // The format is planar float with one channel, so all samples sit in the first plane.
        auto *samples = reinterpret_cast<float *>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i)
            samples[i] = 0.2f * float(std::sin(2 * M_PI * 440 * double(sample + i) / 48000));
        frame->pts = sample;
        require(avcodec_send_frame(encoder, frame.get()), "send audio");
        av_frame_unref(frame.get());
        drain(encoder, format, stream, nullptr);
    }
    // A null frame tells the encoder to hand out what it still holds; it takes no more input after
    // that.
    require(avcodec_send_frame(encoder, nullptr), "flush audio");
    drain(encoder, format, stream, nullptr);
}

// Copies a decoded frame into tightly packed 4:2:0 planes, so that pictures can be compared byte
// by byte. Frames in another pixel format are converted first, at the same size.
void copyPicture(const AVFrame *frame, Picture &picture)
{
    picture.width = frame->width;
    picture.height = frame->height;
    Frame converted;
    const AVFrame *source = frame;
    if (frame->format != AV_PIX_FMT_YUV420P) {
        converted.reset(av_frame_alloc());
        converted->format = AV_PIX_FMT_YUV420P;
        converted->width = frame->width;
        converted->height = frame->height;
        require(av_frame_get_buffer(converted.get(), 0), "picture");
        SwsContext *sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                         frame->height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, converted->data, converted->linesize);
        sws_freeContext(sws);
        source = converted.get();
    }
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma has half the resolution, rounded up: a width of 5 needs 3 chroma samples.
        const int w = plane == 0 ? frame->width : (frame->width + 1) / 2;
        const int h = plane == 0 ? frame->height : (frame->height + 1) / 2;
        picture.planes[plane].resize(size_t(w) * size_t(h));
        // Goes row by row because FFmpeg may pad its rows: linesize can be larger than the visible
        // width.
        for (int y = 0; y < h; ++y)
            std::memcpy(picture.planes[plane].data() + size_t(y) * size_t(w),
                        source->data[plane] + ptrdiff_t(y) * source->linesize[plane], size_t(w));
    }
}

// Quiet unless something fails.
const int quietLibraries = [] {
    av_log_set_level(AV_LOG_ERROR);
    return 0;
}();

} // namespace

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// Paints gradients that shift with the index, so that neighbouring frames can be told apart. Luma
// stays within 20 and 20 + 119 + 79 = 218, so it never wraps in 8 bits. The top left sample is 20
// in frame 0 and 20 + 3 + 1 = 24 in frame 1. Expects a 4:2:0 frame with its buffers allocated.
void paintRamp(int index, AVFrame *frame)
{
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = uint8_t(20 + (x + y + 3 * index) % 120 + index % 80);
    for (int y = 0; y < (frame->height + 1) / 2; ++y) {
        for (int x = 0; x < (frame->width + 1) / 2; ++x) {
            frame->data[1][y * frame->linesize[1] + x] = uint8_t(70 + (2 * x + index) % 100);
            frame->data[2][y * frame->linesize[2] + x] = uint8_t(160 - (y + 2 * index) % 90);
        }
    }
}

// The lumas are ordered top left, top right, bottom left, bottom right. With an odd size the
// middle row or column belongs to the lower or right half. Chroma is 128, which is neutral grey.
void paintQuadrants(AVFrame *frame, const std::array<uint8_t, 4> &lumas)
{
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][y * frame->linesize[0] + x] =
                lumas[size_t((y >= frame->height / 2) * 2 + (x >= frame->width / 2))];
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < (frame->height + 1) / 2; ++y)
            std::memset(frame->data[plane] + y * frame->linesize[plane], 128, size_t((frame->width + 1) / 2));
}

// Frames 0 to 7 are 1280×720 and the rest 640×360, so `frames` must be above 8 for the size to
// change at all.
ClipSpec sizeChangingClip(int frames)
{
    ClipSpec wanted;
    wanted.width = 1280;
    wanted.height = 720;
    wanted.frames = frames;
    wanted.resizeAt = 8;
    wanted.laterWidth = 640;
    wanted.laterHeight = 360;
    return wanted;
}

// Encodes the painted frames as H.264 in MP4 or as lossless FFV1 in MOV. The order matters:
// encoder and streams first, then the header, the packets, and the trailer last.
QByteArray makeClip(const ClipSpec &wanted)
{
    const bool h264 = wanted.codec == ClipSpec::Codec::H264;
    return encodeToBytes(h264 ? "mp4" : "mov", [&](AVFormatContext *format) {
        const AVCodec *codec = h264 ? avcodec_find_encoder_by_name("libx264") : avcodec_find_encoder(AV_CODEC_ID_FFV1);
        const auto openEncoder = [&](int width, int height, bool globalHeader) {
            Codec encoder(avcodec_alloc_context3(codec));
            encoder->width = width;
            encoder->height = height;
            encoder->pix_fmt = AV_PIX_FMT_YUV420P;
            encoder->time_base = AVRational{1, wanted.timeScale};
            encoder->framerate = wanted.rate;
            // These fields only label the stream; the painted samples are not converted to match
            // them.
            encoder->colorspace = wanted.matrix;
            if (wanted.matrix == AVCOL_SPC_BT709) {
                encoder->color_primaries = AVCOL_PRI_BT709;
                encoder->color_trc = AVCOL_TRC_BT709;
            }
            encoder->color_range = AVCOL_RANGE_MPEG;
            if (globalHeader)
                encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (wanted.resizeAt > 0)
                encoder->max_b_frames = 0; // decoding order stays presentation order across the change
            AVDictionary *options = nullptr;
            if (h264) {
                av_dict_set(&options, "preset", wanted.preset, 0);
                av_dict_set(&options, "crf", "12", 0);
            }
            require(avcodec_open2(encoder.get(), codec, &options), "open video encoder");
            // avcodec_open2() leaves the options it did not use in the dictionary, which still has
            // to be freed.
            av_dict_free(&options);
            return encoder;
        };
        Codec encoder = openEncoder(wanted.width, wanted.height, format->oformat->flags & AVFMT_GLOBALHEADER);

        AVStream *video = avformat_new_stream(format, nullptr);
        require(avcodec_parameters_from_context(video->codecpar, encoder.get()), "video parameters");
        video->time_base = encoder->time_base;
        // The rotation is stored with the track in the file header, so it must be attached before
        // the header is written. The frames themselves are not turned.
        if (wanted.clockwiseRotation) {
            const auto matrix = clockwiseMatrix(*wanted.clockwiseRotation, wanted.width, wanted.height);
            auto *data = av_stream_new_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, sizeof matrix);
            std::memcpy(data, matrix.data(), sizeof matrix);
        }
        AVStream *sound = nullptr;
        Codec audio;
        if (wanted.audio)
            audio = openAudioEncoder(format, &sound);
        AVDictionary *muxerOptions = nullptr;
        // Without this the muxer may raise a small time scale, and timestamps read back would no
        // longer be in the units asked for.
        av_dict_set_int(&muxerOptions, "video_track_timescale", wanted.timeScale, 0);
        require(avformat_write_header(format, &muxerOptions), "header");
        av_dict_free(&muxerOptions);

        // Keyed by presentation time because packets can leave the encoder in another order than
        // the frames went in.
        std::map<int64_t, int64_t> durations;
        Frame frame(av_frame_alloc());
        int64_t pts = 0;
        for (int i = 0; i < wanted.frames; ++i) {
            const bool later = wanted.resizeAt > 0 && i >= wanted.resizeAt;
            if (later && i == wanted.resizeAt) {
                // The rest comes from a second encoder whose parameter sets travel in its first
                // packet, as in a stream spliced from two sources.
                require(avcodec_send_frame(encoder.get(), nullptr), "flush video");
                drain(encoder.get(), format, video, &durations);
                // No global header this time: the file header already describes the first encoder,
                // so the new parameters have to travel in the packets.
                encoder = openEncoder(wanted.laterWidth, wanted.laterHeight, false);
            }
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = later ? wanted.laterWidth : wanted.width;
            frame->height = later ? wanted.laterHeight : wanted.height;
            require(av_frame_get_buffer(frame.get(), 0), "video buffer");
            if (wanted.paint)
                wanted.paint(i, frame.get());
            else
                paintRamp(i, frame.get());
            // Without a list, each frame lasts until the rounded end time of its index, so
            // rounding errors don't add up. At 24 frames per second and a time scale of 1000 the
            // ends are 42, 83 and 125, giving durations of 42, 41 and 42. A given list is
            // repeated: {10, 20} yields 10, 20, 10.
            const int64_t duration = wanted.durations.empty()
                ? av_rescale_q(i + 1, av_inv_q(wanted.rate), encoder->time_base) - pts
                : wanted.durations[size_t(i) % wanted.durations.size()];
            frame->pts = pts;
            // Recorded before the frame is sent, as the drain() that follows may already need it.
            durations[pts] = duration;
            pts += duration;
            require(avcodec_send_frame(encoder.get(), frame.get()), "send video");
            av_frame_unref(frame.get());
            drain(encoder.get(), format, video, &durations);
        }
        require(avcodec_send_frame(encoder.get(), nullptr), "flush video");
        drain(encoder.get(), format, video, &durations);
        if (audio)
            writeTone(audio.get(), format, sound);
        // Writes out packets still queued for interleaving and completes the index, without which
        // the clip can't be opened.
        require(av_write_trailer(format), "trailer");
    });
}

// A clip with a tone and no picture; readClip() reports no video stream for it and returns early.
QByteArray makeAudioOnly()
{
    return encodeToBytes("mp4", [](AVFormatContext *format) {
        AVStream *sound = nullptr;
        Codec audio = openAudioEncoder(format, &sound);
        require(avformat_write_header(format, nullptr), "header");
        writeTone(audio.get(), format, sound);
        require(av_write_trailer(format), "trailer");
    });
}

// An empty picture counts as 0 instead of dividing by zero.
double Picture::meanLuma() const
{
    double sum = 0;
    for (uint8_t sample : planes[0])
        sum += sample;
    return planes[0].empty() ? 0 : sum / double(planes[0].size());
}

// Describes the first video stream and counts the others. The encoded packets are collected in any
// case, the pictures only if `decode` is set. Times are in the stream's own time base.
ClipInfo readClip(const QByteArray &bytes, bool decode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("read"));
    {
        // The block closes the file, and so flushes it, before FFmpeg opens it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the clip to read");
    }
    InputFile input;
    require(avformat_open_input(&input.format, QFile::encodeName(path).constData(), nullptr, nullptr), "open clip");
    require(avformat_find_stream_info(input.format, nullptr), "stream info");

    ClipInfo info;
    AVStream *video = nullptr;
    for (unsigned i = 0; i < input.format->nb_streams; ++i) {
        AVStream *stream = input.format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            ++info.videoStreams;
            if (!video)
                video = stream;
        } else {
            ++info.otherStreams;
        }
    }
    if (!video)
        return info;
    info.codec = video->codecpar->codec_id;
    info.timeBase = video->time_base;
    info.frameRate = video->avg_frame_rate;
    info.bitRate = video->codecpar->bit_rate;
    // If the container gives no duration, the end is worked out from the decoded pictures instead,
    // which needs `decode`.
    if (video->duration > 0)
        info.end = video->duration;
    size_t size = 0;
    if (const uint8_t *matrix = av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
        std::array<int32_t, 9> values{};
        // Copied because the matrix belongs to the stream, which is freed when `input` goes out of
        // scope.
        std::memcpy(values.data(), matrix, sizeof values);
        info.displayMatrix = values;
    }

    const AVCodec *codec = avcodec_find_decoder(video->codecpar->codec_id);
    Codec decoder(avcodec_alloc_context3(codec));
    require(avcodec_parameters_to_context(decoder.get(), video->codecpar), "decoder parameters");
    decoder->pkt_timebase = video->time_base;
    require(avcodec_open2(decoder.get(), codec, nullptr), "open decoder");

    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    // Takes every picture the decoder has ready. One packet may yield none or several, so the loop
    // ends only when no frame comes back.
    const auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            Picture picture;
            // Falls back on a timestamp estimated by FFmpeg where the frame has none of its own.
            picture.pts = frame->best_effort_timestamp;
            picture.duration = frame->pkt_duration;
            info.matrix = frame->colorspace;
            if (video->duration <= 0)
                info.end = std::max(info.end, picture.pts + picture.duration);
            copyPicture(frame.get(), picture);
            info.pictures.push_back(std::move(picture));
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(input.format, packet.get()) == 0) {
        if (packet->stream_index == video->index) {
            info.packets.emplace_back(reinterpret_cast<const char *>(packet->data), packet->size);
            if (decode) {
                require(avcodec_send_packet(decoder.get(), packet.get()), "decode");
                receive();
            }
        }
        av_packet_unref(packet.get());
    }
    if (decode) {
        // A null packet makes the decoder release the pictures it held back for reordering;
        // without it the last ones could be missing.
        avcodec_send_packet(decoder.get(), nullptr);
        receive();
    }
    return info;
}

namespace {

// Big-endian fields of ISO base media boxes.
uint32_t be32(const QByteArray &data, qsizetype at)
{
    // Read as unsigned, since a plain char may be signed and bytes from 0x80 up would spread their
    // sign over the result. The bytes 00 00 01 2C give 300. The caller makes sure that four bytes
    // are there.
    const auto *p = reinterpret_cast<const uint8_t *>(data.constData() + at);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t be64(const QByteArray &data, qsizetype at)
{
    return uint64_t(be32(data, at)) << 32 | be32(data, at + 4);
}

// The body of the first box of `type` inside [from, to), or an empty range.
std::pair<qsizetype, qsizetype> findBox(const QByteArray &data, qsizetype from, qsizetype to, const char *type)
{
    // A box starts with a four-byte size, which includes the header, and a four-byte type. Only
    // boxes side by side are visited; a nested one takes another call with the range returned for
    // its parent.
    while (from + 8 <= to) {
        qsizetype size = be32(data, from);
        qsizetype header = 8;
        // A size of 1 means that the real size follows the type as 64 bits, which makes the header
        // 16 bytes long.
        if (size == 1) {
            size = qsizetype(be64(data, from + 8));
            header = 16;
        }
        // Stops at a size that is too small or runs past the range. A size of 0 would otherwise
        // keep the loop in place for ever.
        if (size < header || from + size > to)
            break;
        if (std::memcmp(data.constData() + from + 4, type, 4) == 0)
            return {from + header, from + size};
        from += size;
    }
    // A body that was found starts at 8 or later, so a first value of 0 means not found. Searching
    // this empty range finds nothing again, which lets lookups be chained.
    return {0, 0};
}

} // namespace

// Adds up the durations in the first track's edit list, which is how long a player shows it. They
// count in the movie's time scale from `mvhd`, not in the track's own: one entry of 2000 at a
// scale of 1000 is 2 seconds.
double presentedSeconds(const QByteArray &mp4)
{
    const auto moov = findBox(mp4, 0, mp4.size(), "moov");
    const auto mvhd = findBox(mp4, moov.first, moov.second, "mvhd");
    const bool longHeader = mp4[mvhd.first] == 1;
    // Four bytes of version and flags come first, then two dates of 4 bytes each, or 8 in version
    // 1: 4 + 2·4 = 12 or 4 + 2·8 = 20.
    const uint32_t timeScale = be32(mp4, mvhd.first + (longHeader ? 20 : 12));
    const auto trak = findBox(mp4, moov.first, moov.second, "trak");
    const auto edts = findBox(mp4, trak.first, trak.second, "edts");
    const auto elst = findBox(mp4, edts.first, edts.second, "elst");
    if (elst.first == 0 || timeScale == 0)
        qFatal("no edit list to read");
    const bool longEntries = mp4[elst.first] == 1;
    const uint32_t count = be32(mp4, elst.first + 4);
    uint64_t total = 0;
    qsizetype at = elst.first + 8;
    for (uint32_t i = 0; i < count; ++i) {
        total += longEntries ? be64(mp4, at) : be32(mp4, at);
        // An entry holds a duration, a start time and a four-byte rate: 4 + 4 + 4 = 12 bytes, or 8
        // + 8 + 4 = 20 in version 1.
        at += longEntries ? 20 : 12;
    }
    return double(total) / timeScale;
}

// Compares all three planes together, in decibels; higher means more alike. If every sample is off
// by 1 the result is about 48.1. Pictures of different sizes score 0, and identical ones 100,
// where the formula would divide by zero.
double psnr(const Picture &a, const Picture &b)
{
    double squared = 0;
    size_t count = 0;
    for (int plane = 0; plane < 3; ++plane) {
        const auto &x = a.planes[plane];
        const auto &y = b.planes[plane];
        if (x.size() != y.size())
            return 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double d = double(x[i]) - double(y[i]);
            squared += d * d;
        }
        count += x.size();
    }
    if (squared == 0)
        return 100;
    return 10 * std::log10(255.0 * 255.0 / (squared / double(count)));
}

// Blends two pictures sample by sample, from `tail` at t = 0 to `start` at t = 1: 100 and 200 at t
// = 0.25 give 125. Size and timing come from `tail`, and the planes of `start` must be at least as
// large. Keeping t between 0 and 1 keeps the result within 8 bits.
Picture mixed(const Picture &tail, const Picture &start, double t)
{
    Picture result = tail;
    for (int plane = 0; plane < 3; ++plane)
        for (size_t i = 0; i < result.planes[plane].size(); ++i)
            result.planes[plane][i] = uint8_t(
                std::lround((1 - t) * tail.planes[plane][i] + t * start.planes[plane][i]));
    return result;
}
