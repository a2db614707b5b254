#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

/// @brief What the keyboard does in one window beyond Qt's own handling: which control the
/// focus ring goes around, and Return and Enter pressing the focused button.
///
/// The ring shows from the first key press until the next pointer press, as browsers show
/// focus: a click needs no ring, while the keyboard's focus is always seen, however it came
/// (Tab, a sheet closing, the first start). Return and Enter press a focused button as Space
/// does, unless the button is checkable or sets `pressedByReturn: false` (a deletion is
/// confirmed only with Space or a click; a choice leaves Return to the sheet's default). A button that is disabled
/// while it has the keyboard hands it on to the next control, so that the focus is never lost in the window.
class KeyboardFocus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    /// The window's own root item, above the popups' layer: where the ring is drawn.
    Q_PROPERTY(QQuickItem *layer READ layer NOTIFY windowChanged)
    /// The control the ring goes around, or null.
    Q_PROPERTY(QQuickItem *target READ target NOTIFY targetChanged)

public:
    using QObject::QObject;

    [[nodiscard]] QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    [[nodiscard]] QQuickItem *layer() const { return m_window ? m_window->contentItem() : nullptr; }
    [[nodiscard]] QQuickItem *target() const { return m_keyboard ? m_control.data() : nullptr; }

    /// Whether `item` is a control that takes the keyboard, as opposed to a scope or a popup.
    [[nodiscard]] static bool isControl(const QQuickItem *item);

Q_SIGNALS:
    void windowChanged();
    void targetChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusMoved();
    void setKeyboard(bool keyboard);
    void setControl(QQuickItem *control);

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_control;
    bool m_keyboard = true;
};
