#include "LogoArtwork.h"

#include "Error.h"
#include "MediaExport.h"
#include "PixelOps.h"
#include "StillPicture.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double DefaultFraction = LogoArtwork::defaultFraction;
constexpr double LowestFraction = LogoArtwork::smallestFraction;
constexpr double HighestFraction = LogoArtwork::largestFraction;
constexpr double GreatestHeightShare = 0.35;
constexpr double MarginShareOfWidth = 0.035;

// Geometry computed in floating point lands a hair off whole pixels (1920 − 67.2 − 268.8);
// such edges are taken as whole so that an unscaled logo is copied, not resampled.
double snapped(double value)
{
    const double whole = std::round(value);
    return std::abs(value - whole) < 1e-6 ? whole : value;
}

} // namespace

void LogoOverlay::drawOver(QImage &picture) const
{
    if (pixels.isNull() || picture.isNull())
        return;
    if (picture.format() != QImage::Format_RGBA8888_Premultiplied)
        picture.convertTo(QImage::Format_RGBA8888_Premultiplied);
    const QRect target = pixelRect().intersected(picture.rect());
    if (target.isEmpty())
        return;
    const int sourceX = target.x() - origin.x();
    for (int y = target.top(); y <= target.bottom(); ++y) {
        PixelOps::sourceOver4(picture.scanLine(y) + 4 * target.x(), pixels.constScanLine(y - origin.y()) + 4 * sourceX,
                              std::size_t(target.width()));
    }
}

QByteArray LogoArtwork::normalizedPNG(const QByteArray &bytes)
{
    const QByteArray png = MediaExport::encodePNG(StillPicture::decode(bytes));
    if (png.isEmpty())
        throw MakerError(QStringLiteral("Choose a readable PNG or JPEG logo."));
    if (png.size() >= PNGSizeLimit)
        throw MakerError(QStringLiteral("Choose a logo smaller than 20 MB."));
    return png;
}

double LogoArtwork::effectiveFraction() const
{
    if (!std::isfinite(fraction))
        return DefaultFraction;
    if (fraction < LowestFraction)
        return LowestFraction;
    return std::min(fraction, HighestFraction);
}

QRectF LogoArtwork::placement(const QRectF &frame, const QSizeF &logoSize) const
{
    const double frameWidth = frame.width();
    const double frameHeight = frame.height();
    const double scale = std::min(effectiveFraction() * frameWidth / logoSize.width(),
                                  GreatestHeightShare * frameHeight / logoSize.height());
    const double w = logoSize.width() * scale;
    const double h = logoSize.height() * scale;
    const double margin = MarginShareOfWidth * frameWidth;
    // y grows upwards: the top of the picture is the high-y end.
    double x = 0;
    double y = 0;
    switch (position) {
    case LogoPosition::TopLeft:
        x = margin;
        y = frameHeight - margin - h;
        break;
    case LogoPosition::TopRight:
        x = frameWidth - margin - w;
        y = frameHeight - margin - h;
        break;
    case LogoPosition::BottomLeft:
        x = margin;
        y = margin;
        break;
    case LogoPosition::BottomRight:
        x = frameWidth - margin - w;
        y = margin;
        break;
    case LogoPosition::Center:
        x = (frameWidth - w) * 0.5;
        y = (frameHeight - h) * 0.5;
        break;
    }
    return {frame.x() + x, frame.y() + y, w, h};
}

QImage LogoArtwork::decoded() const
{
    QImage logo = MediaExport::toWorkingForm(StillPicture::decode(data));
    if (logo.isNull() || logo.width() <= 0)
        throw MakerError(QStringLiteral("Cannot read the logo image."));
    return logo;
}

LogoOverlay LogoArtwork::image(const QRectF &frame) const
{
    return image(frame, decoded());
}

LogoOverlay LogoArtwork::image(const QRectF &frame, const QImage &decodedLogo) const
{
    const QImage logo = MediaExport::toWorkingForm(decodedLogo);
    LogoOverlay overlay;
    overlay.area = placement(frame, QSizeF(logo.size()));
    const double w = overlay.area.width();
    const double h = overlay.area.height();
    // A degenerate frame (empty, negative, not a number) places nothing.
    if (!(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return overlay;

    // The same extent in whole pixels counted down from the frame's top-left corner.
    const double left = snapped(overlay.area.x() - frame.x());
    const double top = snapped(frame.y() + frame.height() - overlay.area.y() - h);
    const double right = snapped(left + w);
    const double bottom = snapped(top + h);
    if (!std::isfinite(left) || !std::isfinite(top))
        return overlay;
    const int x0 = int(std::floor(left));
    const int y0 = int(std::floor(top));
    const QSize cells(int(std::ceil(right)) - x0, int(std::ceil(bottom)) - y0);
    overlay.origin = QPoint(x0, y0);

    if (cells == logo.size() && left == x0 && top == y0) {
        overlay.pixels = logo;
        return overlay;
    }
    QImage canvas(cells, QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        return overlay;
    canvas.fill(Qt::transparent);
    // Area-average down to about the final size first: the painter's bilinear filter alone
    // would alias a large reduction. The painter then lays it at its fractional position.
    QImage source = logo;
    if (w < logo.width() || h < logo.height())
        source = logo.scaled(int(std::ceil(w)), int(std::ceil(h)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    {
        QPainter painter(&canvas);
        painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
        painter.drawImage(QRectF(left - x0, top - y0, w, h), source);
    }
    canvas.setColorSpace(MediaExport::colorSpace());
    overlay.pixels = std::move(canvas);
    return overlay;
}
