#pragma once

#include "LogoSettings.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

/// @brief An item that draws the user's logo from the logo settings it is given, and follows
/// their changes.
class LogoItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(LogoSettings *logo READ logo WRITE setLogo NOTIFY logoChanged)

public:
    explicit LogoItem(QQuickItem *parent = nullptr);

    [[nodiscard]] LogoSettings *logo() const { return m_logo; }
    void setLogo(LogoSettings *logo);

Q_SIGNALS:
    void logoChanged();

protected:
    /// Runs when the settings are set or change: bytes, mode or position.
    virtual void logoUpdated() = 0;

private:
    QPointer<LogoSettings> m_logo;
};
