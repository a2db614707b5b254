#pragma once

#include "ExportChoices.h"
#include "LogoItem.h"

/// @brief Lays the overlay logo over the preview, placed on the rectangle in
/// which the previewed media is drawn (or the part of it an export shape keeps), the same way
/// as exports place it.
class PreviewLogo : public LogoItem
{
    Q_OBJECT
    QML_ELEMENT
    /// The export's shape, which moves the logo onto the frame an export keeps.
    Q_PROPERTY(ExportChoices *choices READ choices WRITE setChoices NOTIFY choicesChanged)
    /// The previewed media's size.
    Q_PROPERTY(QSizeF mediaSize READ mediaSize WRITE setMediaSize NOTIFY mediaRectChanged)
    /// Where the media sits inside this item: its preview size fitted and centred.
    Q_PROPERTY(QRectF mediaRect READ mediaRect NOTIFY mediaRectChanged)
    /// Where the logo is drawn inside this item; empty when none is.
    Q_PROPERTY(QRectF logoRect READ logoRect NOTIFY logoRectChanged)

public:
    using LogoItem::LogoItem;

    [[nodiscard]] ExportChoices *choices() const { return m_choices; }
    void setChoices(ExportChoices *choices);
    [[nodiscard]] QSizeF mediaSize() const { return m_mediaSize; }
    void setMediaSize(QSizeF size);
    [[nodiscard]] QRectF mediaRect() const;
    [[nodiscard]] QRectF logoRect() const;

    /// The rectangle in which media of `media` size appears when fitted into `view`;
    /// the whole view when either size is empty or not a number.
    [[nodiscard]] static QRectF fittedRect(QSizeF media, QSizeF view);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void choicesChanged();
    void mediaRectChanged();
    void logoRectChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void logoUpdated() override;

private:
    /// The frame the logo is placed on: the media's, or the part an export shape keeps of it.
    [[nodiscard]] QRectF logoFrame() const;

    QPointer<ExportChoices> m_choices;
    QSizeF m_mediaSize;
    // The logo's pixel size, read from its header once per logo.
    mutable QByteArray m_measuredLogo;
    mutable QSizeF m_logoSize;
};
