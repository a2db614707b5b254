#include "CropScaler.h"

#include "Error.h"
#include "ExportOptions.h"
#include "MediaExport.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <QColorSpace>

#include <new>

namespace {

// The scaler's own slice threads: a 4K Lanczos upscale takes 7 ms a frame on one, under 3 on four,
// beside an encoder that keeps every core busy.
constexpr int ScalerThreads = 4;

av::SwsContextPtr makeContext(QSize from, AVPixelFormat fromFormat, QSize to, AVPixelFormat toFormat, int threads)
{
    av::SwsContextPtr context(sws_alloc_context());
    if (!context)
        throw std::bad_alloc();
    SwsContext *c = context.get();
    av::check(av_opt_set_int(c, "srcw", from.width(), 0));
    av::check(av_opt_set_int(c, "srch", from.height(), 0));
    av::check(av_opt_set_int(c, "src_format", fromFormat, 0));
    av::check(av_opt_set_int(c, "dstw", to.width(), 0));
    av::check(av_opt_set_int(c, "dsth", to.height(), 0));
    av::check(av_opt_set_int(c, "dst_format", toFormat, 0));
    av::check(av_opt_set_int(c, "sws_flags", CropScaler::Flags, 0));
    av::check(av_opt_set_int(c, "threads", threads, 0));
    av::check(sws_init_context(c, nullptr, nullptr));
    return context;
}

} // namespace

CropScaler::CropScaler(QSize source, QSize target)
    : m_kept(ExportOptions::keptArea(source, target))
    , m_target(target)
    , m_context(makeContext(m_kept.size(), AV_PIX_FMT_YUV420P, target, AV_PIX_FMT_YUV420P, ScalerThreads))
    , m_window(av::allocateFrame())
{
}

void CropScaler::scale(const AVFrame *source, AVFrame *target)
{
    // A window onto the kept area that shares the source's buffers.
    AVFrame *window = m_window.get();
    av::check(av_frame_ref(window, source));
    window->width = m_kept.width();
    window->height = m_kept.height();
    window->data[0] += ptrdiff_t(m_kept.y()) * window->linesize[0] + m_kept.x();
    for (int plane = 1; plane < 3; ++plane)
        window->data[plane] += ptrdiff_t(m_kept.y() / 2) * window->linesize[plane] + m_kept.x() / 2;
    const int scaled = sws_scale_frame(m_context.get(), target, window);
    av_frame_unref(window);
    av::check(scaled);
}

QImage CropScaler::scaled(const QImage &picture, QSize target)
{
    const QImage working = MediaExport::toWorkingForm(picture);
    const QRect kept = ExportOptions::keptArea(working.size(), target);
    if (kept.size() == target)
        return working.copy(kept);
    QImage result(target, working.format());
    if (result.isNull())
        throw std::bad_alloc();
    result.setColorSpace(working.colorSpace());
    // Premultiplied RGBA scales as swscale's RGBA: every channel filtered alike, alpha with them.
    const av::SwsContextPtr context = makeContext(kept.size(), AV_PIX_FMT_RGBA, target, AV_PIX_FMT_RGBA, 1);
    const uint8_t *const from[4] = {working.constScanLine(kept.y()) + ptrdiff_t(kept.x()) * 4, nullptr, nullptr,
                                    nullptr};
    const int fromStrides[4] = {int(working.bytesPerLine()), 0, 0, 0};
    uint8_t *const to[4] = {result.bits(), nullptr, nullptr, nullptr};
    const int toStrides[4] = {int(result.bytesPerLine()), 0, 0, 0};
    av::check(sws_scale(context.get(), from, fromStrides, 0, kept.height(), to, toStrides));
    // Lanczos rings: a colour may overshoot its coverage, which premultiplied pixels must not.
    for (int y = 0; y < result.height(); ++y) {
        uint8_t *pixel = result.scanLine(y);
        for (int x = 0; x < result.width(); ++x, pixel += 4)
            for (int channel = 0; channel < 3; ++channel)
                pixel[channel] = std::min(pixel[channel], pixel[3]);
    }
    return result;
}
