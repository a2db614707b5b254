#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

/// @brief Centred lines of text with a soft drop shadow, drawn on the CPU so that it
/// looks the same on every scene-graph backend.
class LyricsOverlay : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor shadowColor READ shadowColor WRITE setShadowColor NOTIFY shadowChanged)
    /// The shadow's blur radius, in the sense of a Gaussian with σ = radius / 2.
    Q_PROPERTY(qreal shadowRadius READ shadowRadius WRITE setShadowRadius NOTIFY shadowChanged)
    Q_PROPERTY(qreal shadowOffsetY READ shadowOffsetY WRITE setShadowOffsetY NOTIFY shadowChanged)
    /// Where the lines are drawn inside this item, shadow not included; empty without text.
    Q_PROPERTY(QRectF textRect READ textRect NOTIFY textRectChanged)

public:
    explicit LyricsOverlay(QQuickItem *parent = nullptr);

    [[nodiscard]] const QString &text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] const QFont &font() const { return m_font; }
    void setFont(const QFont &font);
    [[nodiscard]] const QColor &color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] const QColor &shadowColor() const { return m_shadowColor; }
    void setShadowColor(const QColor &color);
    [[nodiscard]] qreal shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(qreal radius);
    [[nodiscard]] qreal shadowOffsetY() const { return m_shadowOffsetY; }
    void setShadowOffsetY(qreal offset);
    [[nodiscard]] QRectF textRect() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();
    void fontChanged();
    void colorChanged();
    void shadowChanged();
    void textRectChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_color = Qt::white;
    QColor m_shadowColor = Qt::black;
    qreal m_shadowRadius = 0;
    qreal m_shadowOffsetY = 0;
};
