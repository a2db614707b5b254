#include "DisabledStateAccessible.h"

#include <QAccessible>
#include <QQuickItem>

#include <algorithm>

namespace {

// Set while Qt Quick's own factory makes the description that gets wrapped.
bool makingBase = false;

// QObject::receivers() is protected; a pointer to it taken through a subclass may be called on
// any object.
struct SignalReceivers : QObject
{
    static int count(const QObject *object, const char *signal)
    {
        return (object->*&SignalReceivers::receivers)(signal);
    }
};

// The item's Accessible attached object, when its QML made one: QML parents it to the item.
const QObject *accessibleAttached(const QQuickItem *item)
{
    const QObjectList &children = item->children();
    const auto found = std::find_if(children.cbegin(), children.cend(),
                                    [](const QObject *child) { return child->inherits("QQuickAccessibleAttached"); });
    return found == children.cend() ? nullptr : *found;
}

// What a click does, without the pointer: a checkable button changes state first, then its
// action is triggered or, without one, it is clicked.
void pressButton(QQuickItem *button)
{
    if (!button->isEnabled())
        return;
    if (button->property("checkable").toBool()
        && !(button->property("checked").toBool() && button->property("autoExclusive").toBool())) {
        QMetaObject::invokeMethod(button, "toggle");
        QMetaObject::invokeMethod(button, "toggled");
    }
    auto *action = button->property("action").value<QObject *>();
    if (action && action->property("enabled").toBool())
        QMetaObject::invokeMethod(action, "trigger", Q_ARG(QObject *, button));
    else
        QMetaObject::invokeMethod(button, "clicked");
}

QAccessibleInterface *wrapQuickItems(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || makingBase)
        return nullptr;
    makingBase = true;
    QAccessibleInterface *base = QAccessible::queryAccessibleInterface(object);
    makingBase = false;
    if (!base)
        return nullptr;
    QObject::connect(item, &QQuickItem::enabledChanged, item, [item] {
        QAccessible::State changed;
        changed.disabled = true;
        QAccessibleStateChangeEvent event(item, changed);
        QAccessible::updateAccessibility(&event);
    });
    return new DisabledStateAccessible(base, QAccessible::uniqueId(base));
}

} // namespace

void DisabledStateAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(wrapQuickItems);
        return true;
    }();
    Q_UNUSED(installed)
}

DisabledStateAccessible::DisabledStateAccessible(QAccessibleInterface *base, QAccessible::Id baseId)
    : m_object(base->object())
    , m_baseId(baseId)
{
}

DisabledStateAccessible::~DisabledStateAccessible()
{
    // Does nothing when the cache deleted the base already.
    QAccessible::deleteAccessibleInterface(m_baseId);
}

QAccessibleInterface *DisabledStateAccessible::base() const
{
    return QAccessible::accessibleInterface(m_baseId);
}

bool DisabledStateAccessible::isValid() const
{
    const QAccessibleInterface *described = base();
    return m_object && described && described->isValid();
}
QObject *DisabledStateAccessible::object() const
{
    return m_object.data();
}
QWindow *DisabledStateAccessible::window() const
{
    const QAccessibleInterface *described = base();
    return described ? described->window() : nullptr;
}

QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
DisabledStateAccessible::relations(QAccessible::Relation match) const
{
    const QAccessibleInterface *described = base();
    return described ? described->relations(match) : QList<QPair<QAccessibleInterface *, QAccessible::Relation>>();
}

QAccessibleInterface *DisabledStateAccessible::focusChild() const
{
    const QAccessibleInterface *described = base();
    return described ? described->focusChild() : nullptr;
}
QAccessibleInterface *DisabledStateAccessible::childAt(int x, int y) const
{
    const QAccessibleInterface *described = base();
    return described ? described->childAt(x, y) : nullptr;
}
QAccessibleInterface *DisabledStateAccessible::parent() const
{
    const QAccessibleInterface *described = base();
    return described ? described->parent() : nullptr;
}
QAccessibleInterface *DisabledStateAccessible::child(int index) const
{
    const QAccessibleInterface *described = base();
    return described ? described->child(index) : nullptr;
}
int DisabledStateAccessible::childCount() const
{
    const QAccessibleInterface *described = base();
    return described ? described->childCount() : 0;
}

int DisabledStateAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const QAccessibleInterface *described = base();
    return described ? described->indexOfChild(child) : -1;
}

QString DisabledStateAccessible::text(QAccessible::Text type) const
{
    const QAccessibleInterface *described = base();
    return described ? described->text(type) : QString();
}
void DisabledStateAccessible::setText(QAccessible::Text type, const QString &text)
{
    if (QAccessibleInterface *described = base())
        described->setText(type, text);
}
QRect DisabledStateAccessible::rect() const
{
    const QAccessibleInterface *described = base();
    return described ? described->rect() : QRect();
}
QAccessible::Role DisabledStateAccessible::role() const
{
    const QAccessibleInterface *described = base();
    return described ? described->role() : QAccessible::NoRole;
}

QAccessible::State DisabledStateAccessible::state() const
{
    const QAccessibleInterface *described = base();
    QAccessible::State state = described ? described->state() : QAccessible::State();
    if (const auto *item = qobject_cast<const QQuickItem *>(object()); item && !item->isEnabled()) {
        state.disabled = true;
        state.focusable = false;
    }
    return state;
}

QColor DisabledStateAccessible::foregroundColor() const
{
    const QAccessibleInterface *described = base();
    return described ? described->foregroundColor() : QColor();
}
QColor DisabledStateAccessible::backgroundColor() const
{
    const QAccessibleInterface *described = base();
    return described ? described->backgroundColor() : QColor();
}

void *DisabledStateAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The actions go through this wrapper, which presses the buttons Qt would not.
    if (type == QAccessible::ActionInterface)
        return baseActions() || pressesButton() ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    QAccessibleInterface *described = base();
    return described ? described->interface_cast(type) : nullptr;
}

QAccessibleActionInterface *DisabledStateAccessible::baseActions() const
{
    QAccessibleInterface *described = base();
    return described ? described->actionInterface() : nullptr;
}

bool DisabledStateAccessible::pressesButton() const
{
    const auto *item = qobject_cast<const QQuickItem *>(object());
    if (!item || !item->inherits("QQuickAbstractButton"))
        return false;
    // Qt 6.5 and later press the button themselves.
    if (item->metaObject()->indexOfMethod("accessiblePressAction()") != -1)
        return false;
    // A press handler of the view's own (Accessible.onPressAction) is Qt's to call.
    const QObject *attached = accessibleAttached(item);
    return !attached || SignalReceivers::count(attached, SIGNAL(pressAction())) == 0;
}

QStringList DisabledStateAccessible::actionNames() const
{
    const QAccessibleActionInterface *actions = baseActions();
    QStringList names = actions ? actions->actionNames() : QStringList();
    // Qt 6.4 offers no press for a button shown as a tab, a list entry or a menu item.
    if (pressesButton() && !names.contains(pressAction()))
        names.prepend(pressAction());
    return names;
}

QString DisabledStateAccessible::localizedActionName(const QString &name) const
{
    const QAccessibleActionInterface *actions = baseActions();
    return actions ? actions->localizedActionName(name) : QAccessibleActionInterface::localizedActionName(name);
}

QString DisabledStateAccessible::localizedActionDescription(const QString &name) const
{
    const QAccessibleActionInterface *actions = baseActions();
    return actions ? actions->localizedActionDescription(name)
                   : QAccessibleActionInterface::localizedActionDescription(name);
}

void DisabledStateAccessible::doAction(const QString &name)
{
    if (name == pressAction() && pressesButton()) {
        // Here alone: Qt's description would toggle a checkable button a second time.
        pressButton(qobject_cast<QQuickItem *>(object()));
        return;
    }
    if (QAccessibleActionInterface *actions = baseActions())
        actions->doAction(name);
}

QStringList DisabledStateAccessible::keyBindingsForAction(const QString &name) const
{
    const QAccessibleActionInterface *actions = baseActions();
    return actions ? actions->keyBindingsForAction(name) : QStringList();
}
