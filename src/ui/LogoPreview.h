#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class Studio;
Q_MOC_INCLUDE("Studio.h")

/// @brief The studio's current logo, fitted into the item with its aspect kept.
///
/// `hasImage` is false when there is no logo or its bytes do not decode.
class LogoPreview : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Studio *studio READ studio WRITE setStudio NOTIFY studioChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY hasImageChanged)

public:
    explicit LogoPreview(QQuickItem *parent = nullptr);

    [[nodiscard]] Studio *studio() const;
    void setStudio(Studio *studio);
    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void studioChanged();
    void hasImageChanged();

private:
    void reload();

    QPointer<Studio> m_studio;
    std::optional<QByteArray> m_data;
    QImage m_image;
};
