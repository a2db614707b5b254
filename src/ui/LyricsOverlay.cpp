#include "LyricsOverlay.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>

#include <array>
#include <cmath>

namespace {

// One horizontal then one vertical running-sum pass of width 2r+1 over an 8-bit mask.
void boxBlur(QImage &mask, int r)
{
    if (r <= 0)
        return;
    const int width = mask.width();
    const int height = mask.height();
    std::vector<uchar> line(static_cast<size_t>(std::max(width, height)));
    const int window = 2 * r + 1;
    auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            for (int j = 0; j < length; ++j)
                line[static_cast<size_t>(j)] = at(i, j);
            int sum = 0;
            for (int j = -r; j <= r; ++j)
                sum += (j >= 0 && j < length) ? line[static_cast<size_t>(j)] : 0;
            for (int j = 0; j < length; ++j) {
                at(i, j) = static_cast<uchar>((sum + window / 2) / window);
                const int out = j - r;
                const int in = j + r + 1;
                sum += (in < length ? line[static_cast<size_t>(in)] : 0)
                    - (out >= 0 ? line[static_cast<size_t>(out)] : 0);
            }
        }
    };
    pass(height, width, [&](int y, int x) -> uchar & { return mask.scanLine(y)[x]; });
    pass(width, height, [&](int x, int y) -> uchar & { return mask.scanLine(y)[x]; });
}

// Three box passes approximate a Gaussian of the given standard deviation.
void gaussianBlur(QImage &mask, double sigma)
{
    if (sigma <= 0)
        return;
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    const int r = std::max(0, int(std::lround((ideal - 1) / 2)));
    for (int i = 0; i < 3; ++i)
        boxBlur(mask, r);
}

constexpr int textFlags = Qt::AlignCenter | Qt::TextWordWrap;

} // namespace

LyricsOverlay::LyricsOverlay(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void LyricsOverlay::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    Q_EMIT textRectChanged();
    update();
}

void LyricsOverlay::setFont(const QFont &font)
{
    if (m_font == font)
        return;
    m_font = font;
    Q_EMIT fontChanged();
    Q_EMIT textRectChanged();
    update();
}

void LyricsOverlay::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void LyricsOverlay::setShadowColor(const QColor &color)
{
    if (m_shadowColor == color)
        return;
    m_shadowColor = color;
    Q_EMIT shadowChanged();
    update();
}

void LyricsOverlay::setShadowRadius(qreal radius)
{
    if (m_shadowRadius == radius)
        return;
    m_shadowRadius = radius;
    Q_EMIT shadowChanged();
    update();
}

void LyricsOverlay::setShadowOffsetY(qreal offset)
{
    if (m_shadowOffsetY == offset)
        return;
    m_shadowOffsetY = offset;
    Q_EMIT shadowChanged();
    update();
}

QRectF LyricsOverlay::textRect() const
{
    const QRectF bounds(0, 0, width(), height());
    if (m_text.isEmpty() || bounds.isEmpty())
        return {};
    return QFontMetricsF(m_font).boundingRect(bounds, textFlags, m_text);
}

void LyricsOverlay::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        Q_EMIT textRectChanged();
}

void LyricsOverlay::paint(QPainter *painter)
{
    const QRectF bounds(0, 0, width(), height());
    if (m_text.isEmpty() || bounds.isEmpty())
        return;
    constexpr int flags = textFlags;

    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage mask((bounds.size() * dpr).toSize(), QImage::Format_Alpha8);
    mask.setDevicePixelRatio(dpr);
    mask.fill(0);
    {
        QPainter text(&mask);
        text.setRenderHint(QPainter::TextAntialiasing);
        text.setFont(m_font);
        text.setPen(Qt::black);
        text.drawText(bounds, flags, m_text);
    }
    gaussianBlur(mask, m_shadowRadius / 2 * dpr);

    QImage shadow(mask.size(), QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(dpr);
    shadow.fill(m_shadowColor);
    {
        QPainter tint(&shadow);
        tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tint.drawImage(0, 0, mask);
    }
    painter->drawImage(QPointF(0, m_shadowOffsetY), shadow);

    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setFont(m_font);
    painter->setPen(m_color);
    painter->drawText(bounds, flags, m_text);
}
