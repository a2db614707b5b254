// Items described to assistive technology that outlive every window, as a file dialog's
// entries do, are still alive when the application object goes: its end must not crash.
#include "DisabledStateAccessible.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    DisabledStateAccessible::install();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nItem { Accessible.role: Accessible.StaticText; Accessible.name: \"entry\" }",
                      QUrl());
    for (int index = 0; index < 8; ++index) {
        QObject *item = component.create();
        if (!item || !QAccessible::queryAccessibleInterface(item))
            return 2;
        item->setParent(&app);
    }
    return 0;
}
