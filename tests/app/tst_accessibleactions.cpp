#include "DisabledStateAccessible.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <memory>

// The press action of assistive technology presses a button as a click does, once, and only
// a button that can be used.
class AccessibleActionsTest : public QObject
{
    Q_OBJECT

    QQmlEngine m_engine;

private Q_SLOTS:
    void initTestCase() { DisabledStateAccessible::install(); }

    void press_data()
    {
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QVariantMap>("expected");

        QTest::newRow("button") << QByteArray("Button { text: \"Save\"; onClicked: clicks++ }")
                                << QVariantMap{{"clicks", 1}};
        QTest::newRow("disabled button") << QByteArray("Button { text: \"Save\"; enabled: false; onClicked: clicks++ }")
                                         << QVariantMap{{"clicks", 0}};
        // As a picker's segments are.
        QTest::newRow("button shown as a tab")
            << QByteArray("AbstractButton { text: \"Worship\"; Accessible.role: Accessible.PageTab; "
                          "onClicked: clicks++ }")
            << QVariantMap{{"clicks", 1}};
        QTest::newRow("switch") << QByteArray("Switch { text: \"Lyrics\"; onToggled: toggles++; onClicked: clicks++ }")
                                << QVariantMap{{"checked", true}, {"toggles", 1}, {"clicks", 1}};
        QTest::newRow("menu item") << QByteArray("MenuItem { text: \"Quit\"; onTriggered: clicks++ }")
                                   << QVariantMap{{"clicks", 1}};
        QTest::newRow("button with an action")
            << QByteArray("Button { action: Action { text: \"Export\"; onTriggered: clicks++ } }")
            << QVariantMap{{"clicks", 1}};
        // The view's own handler is Qt's to call, and the button is not pressed a second time.
        QTest::newRow("own press handler")
            << QByteArray("Button { text: \"Go\"; Accessible.onPressAction: toggles++; onClicked: clicks++ }")
            << QVariantMap{{"toggles", 1}, {"clicks", 0}};
    }

    void press()
    {
        QFETCH(QByteArray, control);
        QFETCH(QVariantMap, expected);
        // Without a screen reader only an item with Accessible properties is described, so
        // each control names itself.
        const QByteArray qml = "import QtQuick\nimport QtQuick.Controls\n"
            + control.replace(control.indexOf('{'), 1,
                              "{ property int clicks: 0; property int toggles: 0; Accessible.name: \"control\"; ");
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl());
        std::unique_ptr<QObject> item(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));

        QAccessibleInterface *described = QAccessible::queryAccessibleInterface(item.get());
        QVERIFY(described);
        QAccessibleActionInterface *actions = described->actionInterface();
        QVERIFY(actions);
        QVERIFY2(actions->actionNames().contains(QAccessibleActionInterface::pressAction()),
                 qPrintable(actions->actionNames().join(u',')));
        actions->doAction(QAccessibleActionInterface::pressAction());
        for (auto value = expected.cbegin(); value != expected.cend(); ++value)
            QCOMPARE(item->property(value.key().toLatin1()), value.value());
    }

    // What is not a button keeps Qt's own actions, and offers no press.
    void otherItemsOfferNoPress()
    {
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nText { text: \"Velumen\"; Accessible.role: Accessible.StaticText; "
                          "Accessible.name: text }",
                          QUrl());
        std::unique_ptr<QObject> item(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));
        QAccessibleInterface *described = QAccessible::queryAccessibleInterface(item.get());
        QVERIFY(described);
        const QAccessibleActionInterface *actions = described->actionInterface();
        QVERIFY(!actions || !actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }
};

QTEST_MAIN(AccessibleActionsTest)
#include "tst_accessibleactions.moc"
