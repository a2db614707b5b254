#include "VideoExport.h"

#include "Error.h"
#include "MediaJob.h"
#include "MediaLog.h"
#include "WorkerThread.h"
#include "MovieFile.h"

#include <algorithm>
#include <cstring>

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

using Progress = std::function<void(qint64, qint64)>;

void copyVideo(QIODevice &inputDevice, QIODevice &outputDevice, const CancellationToken &token,
               const Progress &progress = {})
{
    token.throwIfCancelled();
    const MovieInput input(inputDevice);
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

    // The stream is placed at time zero: its first presentation starts the file.
    const int64_t start = source->start_time != AV_NOPTS_VALUE ? source->start_time : 0;
    int64_t duration = source->duration;
    if (duration == AV_NOPTS_VALUE && input.format()->duration != AV_NOPTS_VALUE)
        duration = av_rescale_q(input.format()->duration, av::microseconds, source->time_base);
    duration = std::max<int64_t>(duration, 0);
    int64_t copied = 0;
    av::PacketPtr packet = av::allocatePacket();
    for (;;) {
        token.throwIfCancelled();
        const int read = av_read_frame(input.format(), packet.get());
        if (read == AVERROR_EOF)
            break;
        av::check(read);
        if (packet->stream_index != source->index) {
            av_packet_unref(packet.get());
            continue;
        }
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= start;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= start;
        // Samples come in decoding order: the furthest presentation time is how far the copy is.
        if (progress && duration > 0 && packet->pts != AV_NOPTS_VALUE && packet->pts > copied) {
            copied = std::min(packet->pts, duration);
            progress(copied, duration);
        }
        av_packet_rescale_ts(packet.get(), source->time_base, output.format()->streams[0]->time_base);
        packet->pos = -1;
        output.write(packet.get());
    }
    output.finish();
    token.throwIfCancelled();
    if (progress && duration > 0)
        progress(duration, duration);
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

} // namespace VideoExport
