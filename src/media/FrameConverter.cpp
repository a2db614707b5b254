#include "FrameConverter.h"

#include "Error.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int SwsFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
constexpr int Tile = 64;

// Copies a plane of `width` × `height` output samples, each taken from the source position the
// orientation names. Quarter turns go tile by tile so that both sides stay in cache.
void orientPlane(const uint8_t *source, int sourceStride, int sourceWidth, int sourceHeight, uint8_t *target,
                 int targetStride, int width, int height, const Orientation &orientation)
{
    if (orientation.isIdentity()) {
        for (int y = 0; y < height; ++y)
            std::memcpy(target + ptrdiff_t(y) * targetStride, source + ptrdiff_t(y) * sourceStride, size_t(width));
        return;
    }
    // Source offset of output (0, 0) and the source steps for one output column and one row.
    ptrdiff_t origin = 0, stepX = 0, stepY = 0;
    if (!orientation.swapAxes) {
        stepX = orientation.mirrorX ? -1 : 1;
        stepY = orientation.mirrorY ? -ptrdiff_t(sourceStride) : sourceStride;
        origin = (orientation.mirrorX ? sourceWidth - 1 : 0)
            + (orientation.mirrorY ? ptrdiff_t(sourceHeight - 1) * sourceStride : 0);
    } else {
        stepX = orientation.mirrorX ? -ptrdiff_t(sourceStride) : sourceStride;
        stepY = orientation.mirrorY ? -1 : 1;
        origin = (orientation.mirrorX ? ptrdiff_t(sourceHeight - 1) * sourceStride : 0)
            + (orientation.mirrorY ? sourceWidth - 1 : 0);
    }
    for (int tileY = 0; tileY < height; tileY += Tile) {
        const int tileBottom = std::min(height, tileY + Tile);
        for (int tileX = 0; tileX < width; tileX += Tile) {
            const int tileRight = std::min(width, tileX + Tile);
            for (int y = tileY; y < tileBottom; ++y) {
                uint8_t *row = target + ptrdiff_t(y) * targetStride;
                const uint8_t *from = source + origin + y * stepY;
                for (int x = tileX; x < tileRight; ++x)
                    row[x] = from[x * stepX];
            }
        }
    }
}

bool isHighDefinition(int width, int height)
{
    return width >= 1280 || height > 576;
}

} // namespace

av::FramePtr allocatePicture(int width, int height)
{
    av::FramePtr frame = av::allocateFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    av::check(av_frame_get_buffer(frame.get(), 0));
    return frame;
}

FrameConverter::FrameConverter(const LoopPlan &plan, const AVCodecParameters &source)
    : m_orientation(plan.orientation)
    , m_codedWidth(plan.orientation.swapAxes ? plan.evenHeight : plan.evenWidth)
    , m_codedHeight(plan.orientation.swapAxes ? plan.evenWidth : plan.evenHeight)
    , m_streamMatrix(source.color_space)
    , m_streamRange(source.color_range)
{
}

AVColorSpace FrameConverter::matrixOf(const AVFrame *decoded) const
{
    AVColorSpace matrix = decoded->colorspace;
    if (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RESERVED)
        matrix = m_streamMatrix;
    if (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RESERVED)
        matrix = isHighDefinition(decoded->width, decoded->height) ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    return matrix;
}

bool FrameConverter::isFullRange(const AVFrame *decoded) const
{
    AVColorRange range = decoded->color_range;
    if (range == AVCOL_RANGE_UNSPECIFIED)
        range = m_streamRange;
    if (range == AVCOL_RANGE_UNSPECIFIED) {
        const auto format = static_cast<AVPixelFormat>(decoded->format);
        range = (format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P)
            ? AVCOL_RANGE_JPEG
            : AVCOL_RANGE_MPEG;
    }
    return range == AVCOL_RANGE_JPEG;
}

bool FrameConverter::fitsPlan(const AVFrame *decoded) const
{
    // The plan crops an odd side by one; any other difference is a picture of another size.
    return (decoded->width & ~1) == m_codedWidth && (decoded->height & ~1) == m_codedHeight;
}

bool FrameConverter::isReady(const AVFrame *decoded) const
{
    return m_orientation.isIdentity() && decoded->format == AV_PIX_FMT_YUV420P && fitsPlan(decoded)
        && matrixOf(decoded) == AVCOL_SPC_BT709 && !isFullRange(decoded);
}

const AVFrame *FrameConverter::toBt709(const AVFrame *decoded)
{
    const bool fits = fitsPlan(decoded);
    if (fits && decoded->format == AV_PIX_FMT_YUV420P && matrixOf(decoded) == AVCOL_SPC_BT709 && !isFullRange(decoded))
        return decoded;

    // Through 16-bit RGB with the source's own matrix and range, then into BT.709 limited range.
    // A picture of another size than the plan's (a stream that changes size) is scaled to it
    // whole on the way, so the output keeps one size.
    const auto format = static_cast<AVPixelFormat>(decoded->format);
    const AVPixFmtDescriptor *descriptor = av_pix_fmt_desc_get(format);
    if (!descriptor || !sws_isSupportedInput(format) || decoded->width < 1 || decoded->height < 1)
        throw MakerError(QStringLiteral("Cannot convert the pictures of this video."));
    const bool sourceIsRgb = descriptor->flags & AV_PIX_FMT_FLAG_RGB;
    const int sourceWidth = fits ? m_codedWidth : decoded->width;
    const int sourceHeight = fits ? m_codedHeight : decoded->height;
    m_toRgb.reset(sws_getCachedContext(m_toRgb.release(), sourceWidth, sourceHeight, format, m_codedWidth,
                                       m_codedHeight, AV_PIX_FMT_RGB48, SwsFlags, nullptr, nullptr, nullptr));
    m_toYuv.reset(sws_getCachedContext(m_toYuv.release(), m_codedWidth, m_codedHeight, AV_PIX_FMT_RGB48, m_codedWidth,
                                       m_codedHeight, AV_PIX_FMT_YUV420P, SwsFlags, nullptr, nullptr, nullptr));
    if (!m_toRgb || !m_toYuv)
        av::check(AVERROR(EINVAL));
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    if (!sourceIsRgb)
        sws_setColorspaceDetails(m_toRgb.get(), sws_getCoefficients(matrixOf(decoded)), isFullRange(decoded) ? 1 : 0,
                                 bt709, 1, 0, 1 << 16, 1 << 16);
    sws_setColorspaceDetails(m_toYuv.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

    if (!m_rgb) {
        m_rgb = av::allocateFrame();
        m_rgb->format = AV_PIX_FMT_RGB48;
        m_rgb->width = m_codedWidth;
        m_rgb->height = m_codedHeight;
        av::check(av_frame_get_buffer(m_rgb.get(), 0));
        m_yuv = allocatePicture(m_codedWidth, m_codedHeight);
    }
    av::check(
        sws_scale(m_toRgb.get(), decoded->data, decoded->linesize, 0, sourceHeight, m_rgb->data, m_rgb->linesize));
    av::check(sws_scale(m_toYuv.get(), m_rgb->data, m_rgb->linesize, 0, m_codedHeight, m_yuv->data, m_yuv->linesize));
    return m_yuv.get();
}

void FrameConverter::convert(const AVFrame *decoded, AVFrame *target)
{
    const AVFrame *source = toBt709(decoded);
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        orientPlane(source->data[plane], source->linesize[plane], m_codedWidth >> shift, m_codedHeight >> shift,
                    target->data[plane], target->linesize[plane], target->width >> shift, target->height >> shift,
                    m_orientation);
    }
}
