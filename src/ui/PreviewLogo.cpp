#include "PreviewLogo.h"

#include "ExportChoices.h"
#include "LogoArtwork.h"
#include "LogoSettings.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QQuickWindow>

#include <cmath>

void PreviewLogo::logoUpdated()
{
    Q_EMIT logoRectChanged();
    update();
}

void PreviewLogo::setChoices(ExportChoices *choices)
{
    if (m_choices == choices)
        return;
    if (m_choices)
        disconnect(m_choices, nullptr, this, nullptr);
    m_choices = choices;
    // An export shape moves the logo to where the export puts it: onto the kept frame.
    if (m_choices)
        connect(m_choices, &ExportChoices::changed, this, &PreviewLogo::logoUpdated);
    Q_EMIT choicesChanged();
    logoUpdated();
}

void PreviewLogo::setMediaSize(QSizeF size)
{
    if (m_mediaSize == size)
        return;
    m_mediaSize = size;
    Q_EMIT mediaRectChanged();
    logoUpdated();
}

QRectF PreviewLogo::fittedRect(QSizeF media, QSizeF view)
{
    const QRectF whole(QPointF(0, 0), view);
    const auto usable = [](qreal v) { return std::isfinite(v) && v > 0; };
    if (!usable(media.width()) || !usable(media.height()) || !usable(view.width()) || !usable(view.height()))
        return whole;
    const qreal scale = std::min(view.width() / media.width(), view.height() / media.height());
    const QSizeF fitted = media * scale;
    return {QPointF((view.width() - fitted.width()) / 2, (view.height() - fitted.height()) / 2), fitted};
}

QRectF PreviewLogo::mediaRect() const
{
    return fittedRect(m_mediaSize, size());
}

QRectF PreviewLogo::logoFrame() const
{
    if (!m_choices)
        return mediaRect();
    const QRectF kept = m_choices->keptRect(size(), m_mediaSize, m_choices->shapeF());
    return kept.isEmpty() ? mediaRect() : kept;
}

QRectF PreviewLogo::logoRect() const
{
    const auto overlaid = logo() ? logo()->overlay() : std::nullopt;
    if (!overlaid)
        return {};
    if (!m_measuredLogo.isSharedWith(overlaid->data)) {
        QBuffer buffer;
        buffer.setData(overlaid->data);
        m_logoSize = QImageReader(&buffer).size();
        m_measuredLogo = overlaid->data;
    }
    if (m_logoSize.isEmpty())
        return {};
    // LogoArtwork counts y upwards from the bottom of the layer.
    const QRectF media = logoFrame();
    const QRectF frame(media.x(), height() - media.bottom(), media.width(), media.height());
    const QRectF placed = overlaid->placement(frame, m_logoSize);
    return {placed.x(), height() - placed.y() - placed.height(), placed.width(), placed.height()};
}

void PreviewLogo::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        Q_EMIT mediaRectChanged();
        Q_EMIT logoRectChanged();
    }
}

void PreviewLogo::paint(QPainter *painter)
{
    const auto overlaid = logo() ? logo()->overlay() : std::nullopt;
    if (!overlaid)
        return;

    // Place in device pixels, so that the logo is as sharp as the display allows.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QRectF media = logoFrame();
    const QRectF target(media.topLeft() * ratio, media.size() * ratio);
    // LogoArtwork counts y upwards from the bottom of the layer.
    const QRectF frame(target.x(), height() * ratio - target.bottom(), target.width(), target.height());
    LogoOverlay overlay;
    try {
        overlay = overlaid->image(frame);
    } catch (...) {
        // A logo that cannot be placed is simply not drawn.
        return;
    }
    if (overlay.pixels.isNull())
        return;

    // The painter works in logical units; this rectangle maps the pixels one to one.
    const QRectF drawn((target.topLeft() + QPointF(overlay.origin)) / ratio, QSizeF(overlay.pixels.size()) / ratio);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(drawn, overlay.pixels);
}
