#include "VideoExport.h"

#include "Error.h"
#include "MediaJob.h"
#include "MediaLog.h"
#include "WorkerThread.h"
#include "MovieFile.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <optional>

namespace VideoExport {

namespace {

// The source's codec tag when MP4 knows it for this codec (hvc1 stays hvc1), else MP4's own.
unsigned int mp4Tag(const AVOutputFormat *format, const AVCodecParameters *source)
{
    unsigned int tag = 0;
    if (!format->codec_tag || av_codec_get_id(format->codec_tag, source->codec_tag) == source->codec_id
        || !av_codec_get_tag2(format->codec_tag, source->codec_id, &tag))
        return source->codec_tag;
    return 0;
}

// The NAL units of a packet: length-prefixed as MP4 keeps them (the size in the first byte of
// avcC and the 22nd of hvcC), or with Annex B start codes.
template<typename Visit>
void forEachUnit(const AVCodecParameters *codec, const AVPacket *packet, Visit visit)
{
    const uint8_t *data = packet->data;
    const int size = packet->size;
    const uint8_t *extra = codec->extradata;
    const bool hevc = codec->codec_id == AV_CODEC_ID_HEVC;
    const bool prefixed = extra && codec->extradata_size > (hevc ? 22 : 5) && extra[0] == 1;
    if (prefixed) {
        const int lengthSize = (extra[hevc ? 21 : 4] & 3) + 1;
        for (int at = 0; at + lengthSize < size;) {
            int64_t length = 0;
            for (int i = 0; i < lengthSize; ++i)
                length = (length << 8) | data[at + i];
            at += lengthSize;
            if (length <= 0 || length > size - at)
                return;
            visit(data[at]);
            at += int(length);
        }
        return;
    }
    for (int at = 0; at + 3 < size; ++at)
        if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1)
            visit(data[at + 3]);
}

// Whether a copy of this stream can follow another by packet copy: its first packet is an IDR
// picture, after which nothing is predicted from what came before it.
bool startsClosed(const AVCodecParameters *codec, const AVPacket *first)
{
    if (!(first->flags & AV_PKT_FLAG_KEY) || (first->flags & AV_PKT_FLAG_DISCARD))
        return false;
    bool idr = false;
    if (codec->codec_id == AV_CODEC_ID_H264)
        forEachUnit(codec, first, [&](uint8_t header) { idr = idr || (header & 0x1f) == 5; });
    else if (codec->codec_id == AV_CODEC_ID_HEVC)
        forEachUnit(codec, first, [&](uint8_t header) {
            const int type = (header >> 1) & 0x3f;
            idr = idr || type == 19 || type == 20; // IDR_W_RADL, IDR_N_LP
        });
    return idr;
}

// The stream's first packet; false when it has none.
bool firstPacket(const MovieInput &input, const AVStream *source, AVPacket *packet)
{
    for (;;) {
        const int read = av_read_frame(input.format(), packet);
        if (read == AVERROR_EOF)
            return false;
        input.check(read);
        if (packet->stream_index == source->index)
            return true;
        av_packet_unref(packet);
    }
}

using Progress = std::function<void(qint64, qint64)>;

// Copies the first video stream, `repeatSeconds` > 0: over and over, each copy's timestamps
// following on from the end of the one before, until it plays at least that long.
void copyVideo(QIODevice &inputDevice, QIODevice &outputDevice, const CancellationToken &token,
               const Progress &progress = {}, int repeatSeconds = 0,
               MovieInput::Probe probe = MovieInput::Probe::Decode)
{
    token.throwIfCancelled();
    const MovieInput input(inputDevice, probe);
    AVStream *source = input.firstVideoStream();
    if (!source)
        throw MakerError(QStringLiteral("The provider returned a file without a video track."));
    qCInfo(lcMedia).nospace() << "copying the video of a " << input.format()->iformat->name
                              << " file: " << avcodec_get_name(source->codecpar->codec_id) << " "
                              << source->codecpar->width << "x" << source->codecpar->height << ", "
                              << (input.format()->duration > 0 ? input.format()->duration / 1e6 : 0.0) << " s";

    MovieOutput output(outputDevice);
    const AVOutputFormat *format = output.format()->oformat;
    if (avformat_query_codec(format, source->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        throw MakerError(QStringLiteral("Could not create a silent MP4 export."));
    AVStream *target = avformat_new_stream(output.format(), nullptr);
    if (!target)
        throw MakerError(QStringLiteral("Could not prepare the video export."));
    av::check(avcodec_parameters_copy(target->codecpar, source->codecpar));
    target->codecpar->codec_tag = mp4Tag(format, source->codecpar);
    target->time_base = source->time_base;
    target->sample_aspect_ratio = source->sample_aspect_ratio;
    target->avg_frame_rate = source->avg_frame_rate;
    size_t size = 0;
    if (const uint8_t *matrix = av_stream_get_side_data(source, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
        uint8_t *copy = av_stream_new_side_data(target, AV_PKT_DATA_DISPLAYMATRIX, size);
        if (!copy)
            throw std::bad_alloc();
        std::memcpy(copy, matrix, size);
    }
    token.throwIfCancelled();
    output.start(nullptr);

    const AVRational timeBase = source->time_base;
    const int streamIndex = source->index;
    // The stream is placed at time zero: its first presentation starts the file.
    const int64_t start = source->start_time != AV_NOPTS_VALUE ? source->start_time : 0;
    int64_t duration = source->duration;
    if (duration == AV_NOPTS_VALUE && input.format()->duration != AV_NOPTS_VALUE)
        duration = av_rescale_q(input.format()->duration, av::microseconds, timeBase);
    duration = std::max<int64_t>(duration, 0);
    const int64_t wanted = repeatSeconds > 0 ? av_rescale_q(repeatSeconds, AVRational{1, 1}, timeBase) : 0;
    const int64_t expected = std::max(duration, wanted);
    // One frame, for a packet that does not say how long it lasts.
    const int64_t nominal = source->avg_frame_rate.num > 0 ? av_rescale_q(1, av_inv_q(source->avg_frame_rate), timeBase)
                                                           : 1;

    int64_t offset = 0; // where the copy under way starts
    int64_t copied = 0;
    // The first sample as the first copy read it; every later copy must start with it again.
    struct Sample
    {
        int64_t pts = AV_NOPTS_VALUE;
        int64_t dts = AV_NOPTS_VALUE;
        int size = -1;
        bool operator==(const Sample &) const = default;
    };
    std::optional<Sample> firstSample;
    av::PacketPtr packet = av::allocatePacket();
    for (;;) {
        int64_t end = 0; // of this copy, from its start
        bool starting = true;
        for (;;) {
            token.throwIfCancelled();
            const int read = av_read_frame(input.format(), packet.get());
            if (read == AVERROR_EOF)
                break;
            input.check(read);
            if (packet->stream_index != streamIndex) {
                av_packet_unref(packet.get());
                continue;
            }
            if (starting) {
                const Sample sample{packet->pts, packet->dts, packet->size};
                if (firstSample && sample != *firstSample)
                    throw MakerError(QStringLiteral("Silent video export failed."));
                firstSample = sample;
                starting = false;
            }
            if (packet->pts != AV_NOPTS_VALUE) {
                packet->pts -= start;
                end = std::max(end, packet->pts + (packet->duration > 0 ? packet->duration : nominal));
                packet->pts += offset;
            }
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts += offset - start;
            // Samples come in decoding order: the furthest presentation time is how far the copy is.
            if (progress && expected > 0 && packet->pts != AV_NOPTS_VALUE && packet->pts > copied) {
                copied = std::min(packet->pts, expected);
                progress(copied, expected);
            }
            av_packet_rescale_ts(packet.get(), timeBase, output.format()->streams[0]->time_base);
            packet->pos = -1;
            output.write(packet.get());
        }
        offset += end;
        if (end <= 0 || offset >= wanted)
            break;
        // The next copy reads the stream again from its first sample. Seeking is cheap where
        // opening again would probe (decode) the first pictures once more.
        const AVIndexEntry *first = avformat_index_get_entry(input.format()->streams[streamIndex], 0);
        if (!first)
            throw MakerError(QStringLiteral("Silent video export failed."));
        input.check(av_seek_frame(input.format(), streamIndex, first->timestamp, AVSEEK_FLAG_BACKWARD));
    }
    output.finish();
    token.throwIfCancelled();
    if (progress && expected > 0)
        progress(expected, expected);
}

} // namespace

QFuture<QByteArray> silentMP4(QThreadPool *pool, QByteArray source, CancellationToken token)
{
    return runOnWorker(pool, [source = std::move(source), token = std::move(token)] {
        return MediaJob::onBytes(source, [&](QIODevice &input, QIODevice &output) { copyVideo(input, output, token); });
    });
}

QFuture<void> silentMP4(QThreadPool *pool, MediaFiles files, CancellationToken token,
                        std::function<void(qint64, qint64)> progress)
{
    return runOnWorker(pool, [files = std::move(files), token = std::move(token), progress = std::move(progress)] {
        MediaJob::onFiles(files,
                          [&](QIODevice &input, QIODevice &output) { copyVideo(input, output, token, progress); });
    });
}

bool joinsCleanly(QIODevice &device)
{
    const MovieInput input(device);
    const AVStream *source = input.firstVideoStream();
    av::PacketPtr packet = av::allocatePacket();
    return source && firstPacket(input, source, packet.get()) && startsClosed(source->codecpar, packet.get());
}

void repeat(QIODevice &input, QIODevice &output, int repeatSeconds, const CancellationToken &token,
            const std::function<void(qint64, qint64)> &progress, bool ownRender)
{
    // Probing decodes the first pictures again, a third of a second at 4K; a render of ours
    // starts at time zero and its header says all a copy needs.
    copyVideo(input, output, token, progress, repeatSeconds,
              ownRender ? MovieInput::Probe::HeaderOnly : MovieInput::Probe::Decode);
}

} // namespace VideoExport
