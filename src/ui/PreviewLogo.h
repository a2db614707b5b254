#pragma once

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class Studio;
Q_MOC_INCLUDE("Studio.h")

/// @brief Lays the studio's overlay logo over the preview, placed on the rectangle in
/// which the previewed media is drawn (or the part of it an export shape keeps), the same way
/// as exports place it.
class PreviewLogo : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Studio *studio READ studio WRITE setStudio NOTIFY studioChanged)
    /// Where the media sits inside this item: its preview size fitted and centred.
    Q_PROPERTY(QRectF mediaRect READ mediaRect NOTIFY mediaRectChanged)
    /// Where the logo is drawn inside this item; empty when none is.
    Q_PROPERTY(QRectF logoRect READ logoRect NOTIFY logoRectChanged)

public:
    explicit PreviewLogo(QQuickItem *parent = nullptr);

    [[nodiscard]] Studio *studio() const;
    void setStudio(Studio *studio);
    [[nodiscard]] QRectF mediaRect() const;
    [[nodiscard]] QRectF logoRect() const;

    /// The rectangle in which media of `media` size appears when fitted into `view`;
    /// the whole view when either size is empty or not a number.
    [[nodiscard]] static QRectF fittedRect(QSizeF media, QSizeF view);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void studioChanged();
    void mediaRectChanged();
    void logoRectChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    /// The frame the logo is placed on: the media's, or the part an export shape keeps of it.
    [[nodiscard]] QRectF logoFrame() const;

    QPointer<Studio> m_studio;
    // The logo's pixel size, read from its header once per logo.
    mutable QByteArray m_measuredLogo;
    mutable QSizeF m_logoSize;
};
