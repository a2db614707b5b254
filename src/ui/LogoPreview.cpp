#include "LogoPreview.h"

#include "StillPicture.h"
#include "LogoSettings.h"

#include <QPainter>

void LogoPreview::logoUpdated()
{
    const std::optional<QByteArray> data = logo() ? logo()->data() : std::nullopt;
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
