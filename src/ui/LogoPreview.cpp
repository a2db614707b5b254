#include "LogoPreview.h"

#include "StillPicture.h"
#include "LogoSettings.h"
#include "Studio.h"

#include <QPainter>

LogoPreview::LogoPreview(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

Studio *LogoPreview::studio() const
{
    return m_studio;
}

void LogoPreview::setStudio(Studio *studio)
{
    if (m_studio == studio)
        return;
    if (m_studio) {
        disconnect(m_studio, nullptr, this, nullptr);
        disconnect(m_studio->logo(), nullptr, this, nullptr);
    }
    m_studio = studio;
    if (m_studio)
        connect(m_studio->logo(), &LogoSettings::changed, this, &LogoPreview::reload);
    Q_EMIT studioChanged();
    reload();
}

void LogoPreview::reload()
{
    const std::optional<QByteArray> data = m_studio ? m_studio->logo()->data() : std::nullopt;
    // Mode and position changes arrive through the same signal; decode only new bytes.
    if (data == m_data)
        return;
    m_data = data;
    const bool had = hasImage();
    m_image = {};
    // As exports will read it: PNG or JPEG only, upright, in sRGB.
    if (m_data)
        m_image = StillPicture::decode(*m_data);
    update();
    if (had != hasImage())
        Q_EMIT hasImageChanged();
}

void LogoPreview::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QSizeF fitted = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_image);
}
