#include "LogoItem.h"

#include "LogoSettings.h"

LogoItem::LogoItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void LogoItem::setLogo(LogoSettings *logo)
{
    if (m_logo == logo)
        return;
    if (m_logo)
        disconnect(m_logo, nullptr, this, nullptr);
    m_logo = logo;
    if (m_logo)
        connect(m_logo, &LogoSettings::changed, this, &LogoItem::logoUpdated);
    Q_EMIT logoChanged();
    logoUpdated();
}
