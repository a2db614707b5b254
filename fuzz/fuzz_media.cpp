// A movie from outside (a download, an imported file) on the roads every movie takes: the
// probe of its facts, the loop plan, decoding and converting its first pictures, and the
// silent MP4 copy that demuxes and remuxes it.
#include "FuzzSupport.h"

#include "Error.h"
#include "FrameConverter.h"
#include "LoopPlan.h"
#include "VideoExport.h"
#include "VideoReader.h"

#include <QBuffer>
#include <QThreadPool>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Enough to pass the decoder's start-up and a few reference pictures, few enough to stay fast.
constexpr int picturesToDecode = 12;

// The copy's thread; made once and kept for the whole run, as the process is the harness's.
QThreadPool *workers = nullptr;

void probeAndDecode(const QByteArray &bytes)
{
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    VideoReader reader(device);
    if (!reader.stream())
        return;
    const VideoFacts facts = reader.facts();
    const LoopPlan plan = LoopPlan::make(facts, true);
    (void)LoopPlan::make(facts, false);
    if (plan.evenWidth < 2 || plan.evenHeight < 2 || plan.evenWidth % 2 || plan.evenHeight % 2 || plan.crossfade < 0
        || plan.crossfade > plan.frameCount)
        FuzzSupport::fail("an impossible loop plan");
    reader.start();
    FrameConverter converter(plan, *reader.stream()->codecpar);
    const av::FramePtr decoded = av::allocateFrame();
    const av::FramePtr upright = allocatePicture(plan.evenWidth, plan.evenHeight);
    for (int i = 0; i < picturesToDecode && reader.read(decoded.get()); ++i) {
        converter.convert(decoded.get(), upright.get());
        av_frame_unref(decoded.get());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialise(argc, argv);
    av_log_set_level(AV_LOG_QUIET);
    workers = new QThreadPool;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        probeAndDecode(bytes);
    } catch (const Error &) {
    }
    try {
        (void)VideoExport::silentMP4(workers, bytes).result();
    } catch (const Error &) {
    }
    return 0;
}
