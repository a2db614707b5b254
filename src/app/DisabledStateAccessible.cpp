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
    : m_base(base)
    , m_baseId(baseId)
{
}

DisabledStateAccessible::~DisabledStateAccessible()
{
    QAccessible::deleteAccessibleInterface(m_baseId);
}

bool DisabledStateAccessible::isValid() const
{
    return m_base->isValid();
}
QObject *DisabledStateAccessible::object() const
{
    return m_base->object();
}
QWindow *DisabledStateAccessible::window() const
{
    return m_base->window();
}

QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
DisabledStateAccessible::relations(QAccessible::Relation match) const
{
    return m_base->relations(match);
}

QAccessibleInterface *DisabledStateAccessible::focusChild() const
{
    return m_base->focusChild();
}
QAccessibleInterface *DisabledStateAccessible::childAt(int x, int y) const
{
    return m_base->childAt(x, y);
}
QAccessibleInterface *DisabledStateAccessible::parent() const
{
    return m_base->parent();
}
QAccessibleInterface *DisabledStateAccessible::child(int index) const
{
    return m_base->child(index);
}
int DisabledStateAccessible::childCount() const
{
    return m_base->childCount();
}

int DisabledStateAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    return m_base->indexOfChild(child);
}

QString DisabledStateAccessible::text(QAccessible::Text type) const
{
    return m_base->text(type);
}
void DisabledStateAccessible::setText(QAccessible::Text type, const QString &text)
{
    m_base->setText(type, text);
}
QRect DisabledStateAccessible::rect() const
{
    return m_base->rect();
}
QAccessible::Role DisabledStateAccessible::role() const
{
    return m_base->role();
}

QAccessible::State DisabledStateAccessible::state() const
{
    QAccessible::State state = m_base->state();
    if (const auto *item = qobject_cast<const QQuickItem *>(object()); item && !item->isEnabled()) {
        state.disabled = true;
        state.focusable = false;
    }
    return state;
}

QColor DisabledStateAccessible::foregroundColor() const
{
    return m_base->foregroundColor();
}
QColor DisabledStateAccessible::backgroundColor() const
{
    return m_base->backgroundColor();
}

void *DisabledStateAccessible::interface_cast(QAccessible::InterfaceType type)
{
    return m_base->interface_cast(type);
}
