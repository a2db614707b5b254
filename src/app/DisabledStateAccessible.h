#pragma once

#include <QAccessibleInterface>
#include <QPointer>

/// @brief Reports a disabled Qt Quick item as disabled to assistive technology.
///
/// Qt 6.4 describes an item's state from its Accessible attached properties only, so a
/// greyed-out button is announced as usable. This wraps Qt Quick's own description of each
/// item, forwarding everything and adding the disabled state, and tells listeners when an
/// item's enabled state changes.
///
/// It also presses Qt Quick Controls buttons on the press action, which Qt 6.4 offers for them
/// but answers without pressing (Qt 6.5 presses them itself; its own press is then used).
class DisabledStateAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    /// Installs the wrapping for every Qt Quick item made from now on; once is enough, later
    /// calls do nothing. Call it before QML makes items: an item that assistive technology was
    /// told of earlier keeps Qt Quick's own description.
    static void install();

    DisabledStateAccessible(QAccessibleInterface *base, QAccessible::Id baseId);
    ~DisabledStateAccessible() override;

    [[nodiscard]] bool isValid() const override;
    [[nodiscard]] QObject *object() const override;
    [[nodiscard]] QWindow *window() const override;
    [[nodiscard]] QList<QPair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override;
    [[nodiscard]] QAccessibleInterface *focusChild() const override;
    [[nodiscard]] QAccessibleInterface *childAt(int x, int y) const override;
    [[nodiscard]] QAccessibleInterface *parent() const override;
    [[nodiscard]] QAccessibleInterface *child(int index) const override;
    [[nodiscard]] int childCount() const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *child) const override;
    [[nodiscard]] QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text type, const QString &text) override;
    [[nodiscard]] QRect rect() const override;
    [[nodiscard]] QAccessible::Role role() const override;
    [[nodiscard]] QAccessible::State state() const override;
    [[nodiscard]] QColor foregroundColor() const override;
    [[nodiscard]] QColor backgroundColor() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    [[nodiscard]] QStringList actionNames() const override;
    [[nodiscard]] QString localizedActionName(const QString &name) const override;
    [[nodiscard]] QString localizedActionDescription(const QString &name) const override;
    void doAction(const QString &name) override;
    [[nodiscard]] QStringList keyBindingsForAction(const QString &name) const override;

private:
    /// Qt Quick's own description, looked up afresh: Qt's cache owns it and may delete it
    /// first when the application ends, so a pointer kept here could dangle.
    [[nodiscard]] QAccessibleInterface *base() const;
    [[nodiscard]] QAccessibleActionInterface *baseActions() const;
    /// Whether the press action is ours to carry out: a button that Qt would not press.
    [[nodiscard]] bool pressesButton() const;

    QPointer<QObject> m_object;
    QAccessible::Id m_baseId;
};
