#include "PlaneOverlay.h"

#include "PixelOps.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>

namespace {

// BT.709 luma weights and the limited-range scales of 8-bit video.
constexpr double Kr = 0.2126;
constexpr double Kb = 0.0722;
constexpr double Kg = 1.0 - Kr - Kb;
constexpr double LumaScale = 219.0 / 255.0;
constexpr double ChromaScale = 224.0 / 255.0;

uint8_t toSample(double value)
{
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

PlaneOverlay::PlaneOverlay(const QImage &pixels, QPoint origin, QSize frameSize)
{
    const QImage logo = pixels.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QRect area = QRect(origin, logo.size()).intersected(QRect(QPoint(0, 0), frameSize));
    if (area.isEmpty())
        return;

    // Premultiplied values stay linear: α·Y′ = 16·α + 219·(Kr·R + Kg·G + Kb·B) for premultiplied
    // R, G, B, and likewise for the colour differences around 128.
    const auto pixelAt = [&](int x, int y) { return logo.constScanLine(y - origin.y()) + 4 * (x - origin.x()); };
    m_luma.area = area;
    m_luma.premultiplied.reserve(size_t(area.width()) * size_t(area.height()));
    m_luma.alpha.reserve(m_luma.premultiplied.capacity());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const uint8_t *p = pixelAt(x, y);
            const double luma = Kr * p[0] + Kg * p[1] + Kb * p[2];
            m_luma.premultiplied.push_back(toSample(16.0 * p[3] / 255.0 + LumaScale * luma));
            m_luma.alpha.push_back(p[3]);
        }
    }

    // Each chroma sample covers a 2 × 2 block; the parts of a block outside the logo are clear.
    const QRect chromaArea(QPoint(area.left() / 2, area.top() / 2), QPoint(area.right() / 2, area.bottom() / 2));
    for (Plane &plane : m_chroma) {
        plane.area = chromaArea;
        plane.premultiplied.reserve(size_t(chromaArea.width()) * size_t(chromaArea.height()));
        plane.alpha.reserve(plane.premultiplied.capacity());
    }
    for (int cy = chromaArea.top(); cy <= chromaArea.bottom(); ++cy) {
        for (int cx = chromaArea.left(); cx <= chromaArea.right(); ++cx) {
            double alpha = 0, cb = 0, cr = 0;
            for (int y = 2 * cy; y < 2 * cy + 2; ++y) {
                for (int x = 2 * cx; x < 2 * cx + 2; ++x) {
                    if (!area.contains(x, y))
                        continue;
                    const uint8_t *p = pixelAt(x, y);
                    const double luma = Kr * p[0] + Kg * p[1] + Kb * p[2];
                    alpha += p[3];
                    cb += 128.0 * p[3] / 255.0 + ChromaScale * (p[2] - luma) / (2 * (1 - Kb));
                    cr += 128.0 * p[3] / 255.0 + ChromaScale * (p[0] - luma) / (2 * (1 - Kr));
                }
            }
            m_chroma[0].premultiplied.push_back(toSample(cb / 4));
            m_chroma[1].premultiplied.push_back(toSample(cr / 4));
            m_chroma[0].alpha.push_back(toSample(alpha / 4));
            m_chroma[1].alpha.push_back(toSample(alpha / 4));
        }
    }
}

void PlaneOverlay::drawPlane(const Plane &plane, uint8_t *samples, int stride)
{
    const size_t width = size_t(plane.area.width());
    for (int row = 0; row < plane.area.height(); ++row) {
        uint8_t *target = samples + ptrdiff_t(plane.area.top() + row) * stride + plane.area.left();
        PixelOps::sourceOver(target, plane.premultiplied.data() + row * width, plane.alpha.data() + row * width, width);
    }
}

void PlaneOverlay::drawOver(AVFrame *frame) const
{
    if (isEmpty())
        return;
    drawPlane(m_luma, frame->data[0], frame->linesize[0]);
    drawPlane(m_chroma[0], frame->data[1], frame->linesize[1]);
    drawPlane(m_chroma[1], frame->data[2], frame->linesize[2]);
}
