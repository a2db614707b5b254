// The floor of a loop in our own pipeline: the same decoder, encoder and frames as
// `velumen-media loop`, without holding or blending anything. Frames C … N−1 of the source
// are decoded and encoded as they come; the ones before are decoded and dropped.
//
//   bench_video_transcode IN OUT PRESET

#include "Error.h"
#include "LoopPlan.h"
#include "LoopRender.h"
#include "VideoReader.h"
#include "VideoWriter.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    const QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4) {
        std::fputs("usage: bench_video_transcode IN OUT PRESET\n", stderr);
        return 2;
    }
    try {
        QFile input(arguments[1]);
        QFile output(arguments[2]);
        if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered)
            || !output.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered))
            throw Error(QStringLiteral("cannot open the files"));
        VideoReader reader(input);
        if (!reader.stream())
            throw Error(QStringLiteral("no video"));
        const LoopPlan plan = LoopPlan::make(reader.facts(), true);
        reader.start(LoopExport::DecoderThreads); // read as the loop reads
        ReadAhead ahead(reader, LoopExport::DecodedAhead);
        VideoWriter::Settings settings;
        settings.width = plan.evenWidth;
        settings.height = plan.evenHeight;
        settings.timeScale = plan.timeScale;
        settings.tick = AVRational{1000, plan.timeScale};
        settings.expectedRate = plan.roundedRate;
        settings.bitRate = plan.bitRate;
        settings.preset = arguments[3].toUtf8();
        VideoWriter writer(output, settings);
        av::FramePtr frame = av::allocateFrame();
        int64_t index = 0;
        int64_t written = 0;
        while (index < plan.frameCount && ahead.read(frame.get())) {
            if (index++ >= plan.crossfade)
                writer.write(frame.get(), written++, 1);
            av_frame_unref(frame.get());
        }
        writer.finish();
        std::fprintf(stderr, "%lld frames\n", static_cast<long long>(written));
    } catch (...) {
        std::fprintf(stderr, "%s\n", describeCurrentException().toUtf8().constData());
        return 1;
    }
    return 0;
}
