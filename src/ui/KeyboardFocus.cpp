#include "KeyboardFocus.h"

#include <QCoreApplication>
#include <QKeyEvent>

void KeyboardFocus::setWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        connect(m_window, &QQuickWindow::activeFocusItemChanged, this, &KeyboardFocus::focusMoved);
    }
    Q_EMIT windowChanged();
    focusMoved();
}

bool KeyboardFocus::isControl(const QQuickItem *item)
{
    if (!item || !item->isVisible() || !item->isEnabled())
        return false;
    if (item->activeFocusOnTab())
        return true;
    // Menu items take the focus from the menu's arrow keys rather than from Tab.
    return item->inherits("QQuickControl") && !item->inherits("QQuickPopupItem")
        && item->property("focusPolicy").toInt() != Qt::NoFocus;
}

void KeyboardFocus::focusMoved()
{
    QQuickItem *focused = m_window ? m_window->activeFocusItem() : nullptr;
    QPointer<QQuickItem> previous = m_control;
    if (isControl(focused)) {
        setControl(focused);
        return;
    }
    setControl(nullptr);
    // Disabled while it had the keyboard (Generate, once pressed): the next control takes it.
    if (previous && !previous->isEnabled() && previous->window() == m_window) {
        QMetaObject::invokeMethod(
            this,
            [this, previous] {
                if (!previous || !m_window || isControl(m_window->activeFocusItem()))
                    return;
                if (QQuickItem *next = previous->nextItemInFocusChain(true); next && next != previous)
                    next->forceActiveFocus(Qt::TabFocusReason);
            },
            Qt::QueuedConnection);
    }
}

void KeyboardFocus::setControl(QQuickItem *control)
{
    if (m_control == control)
        return;
    QQuickItem *before = target();
    m_control = control;
    if (before != target())
        Q_EMIT targetChanged();
}

void KeyboardFocus::setKeyboard(bool keyboard)
{
    if (m_keyboard == keyboard)
        return;
    QQuickItem *before = target();
    m_keyboard = keyboard;
    if (before != target())
        Q_EMIT targetChanged();
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool modifierOnly = key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control
            || key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta;
        if (!modifierOnly)
            setKeyboard(true);
        const bool confirming = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        QQuickItem *focused = m_window ? m_window->activeFocusItem() : nullptr;
        if (confirming && focused && focused->inherits("QQuickAbstractButton") && focused->isEnabled()) {
            // A choice (a switch, a check box) is changed with Space; Return goes on to the default.
            const QVariant allowed = focused->property("pressedByReturn");
            if ((allowed.isValid() && !allowed.toBool()) || focused->property("checkable").toBool())
                break;
            if (key->isAutoRepeat())
                return true;
            // As Space does, so that the button looks pressed and reports as it always does.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(m_window, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(m_window, &release);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        setKeyboard(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
