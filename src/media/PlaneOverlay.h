#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <vector>

struct AVFrame;

/// @brief A placed logo in the planes of a BT.709 limited-range 4:2:0 frame: premultiplied
/// luma and chroma with their coverage, ready for a per-plane source-over on every frame.
class PlaneOverlay
{
public:
    /// `pixels` (premultiplied RGBA, sRGB-encoded) lie with their top-left at `origin` (y down)
    /// on a frame of `frameSize`; whatever falls outside the frame is dropped.
    PlaneOverlay(const QImage &pixels, QPoint origin, QSize frameSize);

    [[nodiscard]] bool isEmpty() const { return m_luma.area.isEmpty(); }
    /// Source-over onto the frame's planes.
    void drawOver(AVFrame *frame) const;

private:
    struct Plane
    {
        QRect area; // in the plane's own samples
        std::vector<uint8_t> premultiplied;
        std::vector<uint8_t> alpha;
    };
    static void drawPlane(const Plane &plane, uint8_t *samples, int stride);

    Plane m_luma;
    Plane m_chroma[2];
};
