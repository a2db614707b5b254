#pragma once

#include "LogoItem.h"

#include <QImage>

#include <optional>

/// @brief The user's logo, fitted into the item with its aspect kept.
///
/// `hasImage` is false when there is no logo or its bytes do not decode.
class LogoPreview : public LogoItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY hasImageChanged)

public:
    using LogoItem::LogoItem;

    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void hasImageChanged();

protected:
    void logoUpdated() override;

private:
    std::optional<QByteArray> m_data;
    QImage m_image;
};
