#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

/// @brief A shortcut as the desktop writes it in menus, shown to QML as `ShortcutText`.
class ShortcutText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// `sequence` as an Action holds it (a text such as "Ctrl+I" or a StandardKey) in the
    /// platform's words; empty when there is none.
    Q_INVOKABLE static QString of(const QVariant &sequence);
};
