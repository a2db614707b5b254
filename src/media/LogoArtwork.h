#pragma once

#include "LogoOptions.h"

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRectF>

/// @brief The logo rendered for one frame: premultiplied pixels and where they go.
///
/// `pixels` covers every frame pixel the scaled logo touches; the logo's fractional position is
/// resampled into it, so compositing is a plain per-pixel source-over at `origin`.
struct LogoOverlay
{
    /// Exact extent of the scaled logo, y-up, in the coordinates of the frame it was placed on.
    QRectF area;
    /// Frame pixel (y-down, counted from the frame's top-left corner) under `pixels`' first pixel.
    /// The pixel grid is the frame's own: a frame at a fractional origin (the preview's fitted
    /// rectangle) gets its pixels drawn at that origin plus this offset.
    QPoint origin;
    /// Format_RGBA8888_Premultiplied, sRGB; null when there is nothing to draw.
    QImage pixels;

    /// The frame pixels (y-down) that `pixels` covers; may reach outside the frame.
    [[nodiscard]] QRect pixelRect() const { return {origin, pixels.size()}; }
    /// Source-over onto `picture` (Format_RGBA8888_Premultiplied, its top-left at the frame's
    /// top-left), clipped to the picture.
    void drawOver(QImage &picture) const;
};

/// @brief The user's logo: image bytes, where it sits and its width as a share of the frame's.
struct LogoArtwork
{
    /// The logo's width as a share of the frame's: by default, and the bounds it is kept in.
    static constexpr double defaultFraction = 0.14;
    static constexpr double smallestFraction = 0.06;
    static constexpr double largestFraction = 0.3;
    /// A normalised logo PNG is smaller than this.
    static constexpr qsizetype PNGSizeLimit = 20'000'000;

    QByteArray data;
    LogoPosition position = LogoPosition::BottomRight;
    double fraction = defaultFraction;

    /// Decodes a picked file (any readable format, EXIF orientation applied) into 8-bit RGBA PNG
    /// bytes, or throws `MakerError`.
    [[nodiscard]] static QByteArray normalizedPNG(const QByteArray &bytes);

    /// The fraction actually used: 0.14 when not finite, else clamped to 0.06 … 0.3.
    [[nodiscard]] double effectiveFraction() const;
    /// Where a logo of `logoSize` pixels sits on `frame` (y-up: the rectangle's y is its lower
    /// edge): uniformly scaled to the fraction of the frame width, at most 35 % of the frame
    /// height, 3.5 % of the frame width from the edges.
    [[nodiscard]] QRectF placement(const QRectF &frame, const QSizeF &logoSize) const;

    /// The decoded logo, upright, in sRGB, premultiplied RGBA; throws "Cannot read the logo image.".
    [[nodiscard]] QImage decoded() const;
    /// The logo scaled and placed on `frame` (y-up); throws "Cannot read the logo image.".
    [[nodiscard]] LogoOverlay image(const QRectF &frame) const;
    /// The logo placed on a whole picture or video frame of `size` pixels.
    [[nodiscard]] LogoOverlay image(const QSize &size) const { return image(QRectF(QPointF(0, 0), QSizeF(size))); }
    /// `image(in:)` for an already decoded logo (`decoded()`), to place one decoding on several frames.
    [[nodiscard]] LogoOverlay image(const QRectF &frame, const QImage &decodedLogo) const;
};
