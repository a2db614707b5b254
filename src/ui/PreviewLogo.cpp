#include "PreviewLogo.h"

#include "ExportChoices.h"
#include "LogoArtwork.h"
#include "LogoSettings.h"
#include "Studio.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QQuickWindow>

#include <cmath>

PreviewLogo::PreviewLogo(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

Studio *PreviewLogo::studio() const
{
    return m_studio;
}

void PreviewLogo::setStudio(Studio *studio)
{
    if (m_studio == studio)
        return;
    if (m_studio) {
        disconnect(m_studio, nullptr, this, nullptr);
        disconnect(m_studio->logo(), nullptr, this, nullptr);
        disconnect(m_studio->exportChoices(), nullptr, this, nullptr);
    }
    m_studio = studio;
    if (m_studio) {
        connect(m_studio->logo(), &LogoSettings::changed, this, [this] {
            Q_EMIT logoRectChanged();
            update();
        });
        // An export shape moves the logo to where the export puts it: onto the kept frame.
        connect(m_studio->exportChoices(), &ExportChoices::changed, this, [this] {
            Q_EMIT logoRectChanged();
            update();
        });
        connect(m_studio, &Studio::previewSizeChanged, this, [this] {
            Q_EMIT mediaRectChanged();
            Q_EMIT logoRectChanged();
            update();
        });
    }
    Q_EMIT studioChanged();
    Q_EMIT mediaRectChanged();
    Q_EMIT logoRectChanged();
    update();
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
    return fittedRect(m_studio ? m_studio->previewSize() : QSizeF(), size());
}

QRectF PreviewLogo::logoFrame() const
{
    if (!m_studio)
        return mediaRect();
    const QRectF kept = m_studio->exportChoices()->keptRect(size(), m_studio->previewSize(),
                                                            m_studio->exportChoices()->shapeF());
    return kept.isEmpty() ? mediaRect() : kept;
}

QRectF PreviewLogo::logoRect() const
{
    const auto logo = m_studio ? m_studio->logo()->overlay() : std::nullopt;
    if (!logo)
        return {};
    if (!m_measuredLogo.isSharedWith(logo->data)) {
        QBuffer buffer;
        buffer.setData(logo->data);
        m_logoSize = QImageReader(&buffer).size();
        m_measuredLogo = logo->data;
    }
    if (m_logoSize.isEmpty())
        return {};
    // LogoArtwork counts y upwards from the bottom of the layer.
    const QRectF media = logoFrame();
    const QRectF frame(media.x(), height() - media.bottom(), media.width(), media.height());
    const QRectF placed = logo->placement(frame, m_logoSize);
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
    const auto logo = m_studio ? m_studio->logo()->overlay() : std::nullopt;
    if (!logo)
        return;

    // Place in device pixels, so that the logo is as sharp as the display allows.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QRectF media = logoFrame();
    const QRectF target(media.topLeft() * ratio, media.size() * ratio);
    // LogoArtwork counts y upwards from the bottom of the layer.
    const QRectF frame(target.x(), height() * ratio - target.bottom(), target.width(), target.height());
    LogoOverlay overlay;
    try {
        overlay = logo->image(frame);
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
