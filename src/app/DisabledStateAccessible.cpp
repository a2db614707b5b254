#include "DisabledStateAccessible.h"

#include <QAccessible>
#include <QQuickItem>

namespace {

// Set while Qt Quick's own factory makes the description that gets wrapped.
bool makingBase = false;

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
    QAccessibleInterface *described = base();
    return described ? described->interface_cast(type) : nullptr;
}
