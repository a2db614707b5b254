#include "AppServices.h"
#include "DisabledStateAccessible.h"
#include "FakeOpenAI.h"
#include "FakeProviderServer.h"
#include "KeyStore.h"
#include "Library.h"
#include "MemoryKeyStoreBackend.h"
#include "Studio.h"
#include "StudioTypes.h"
#include "UpdateTypes.h"
#include "WindowControls.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <memory>

Q_IMPORT_QML_PLUGIN(VelumenPlugin)
Q_IMPORT_QML_PLUGIN(Velumen_AppPlugin)

namespace {

QObject *menu(QQuickWindow *window, const QString &title)
{
    QQmlListReference menus(window->property("menuBar").value<QObject *>(), "menus");
    for (qsizetype i = 0; i < menus.count(); ++i) {
        if (menus.at(i)->property("title").toString().remove(QLatin1Char('&')) == title)
            return menus.at(i);
    }
    return nullptr;
}

// The texts of a menu's items, "-" for a separator.
QStringList itemTexts(QObject *menu)
{
    QStringList texts;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        const QVariant text = item ? item->property("text") : QVariant();
        texts.append(text.isValid() ? text.toString() : QStringLiteral("-"));
    }
    return texts;
}

// Chooses a menu item as the user would.
bool choose(QQuickWindow *window, const QString &menuTitle, const QString &itemText)
{
    QObject *found = menu(window, menuTitle);
    if (!found)
        return false;
    const int count = found->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(found, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        if (item && item->property("text").toString() == itemText)
            return QMetaObject::invokeMethod(item->property("action").value<QObject *>(), "trigger");
    }
    return false;
}

// Presses Tab until the control named `name` (or whose `property` is `name`) has the
// keyboard; false when it never does.
bool tabTo(QQuickWindow *window, const QString &name, const char *property = nullptr)
{
    for (int i = 0; i < 150; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        const QQuickItem *item = window->activeFocusItem();
        if (item && (property ? item->property(property).toString() : item->objectName()) == name)
            return true;
    }
    qWarning().noquote() << "Tab never reached" << name;
    return false;
}

// The items under `root` as they are drawn: repeated and delegated items are not always
// among the QObject children.
QList<QQuickItem *> visualTree(QQuickItem *root)
{
    QList<QQuickItem *> items{root};
    for (qsizetype i = 0; i < items.size(); ++i)
        items.append(items.at(i)->childItems());
    return items;
}

QString focusName(QQuickWindow *window)
{
    const QQuickItem *item = window->activeFocusItem();
    return item ? item->objectName() : QString();
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
        // Nothing is opened for real; the Help menu's choices are recorded instead.
        AppServices::shared().setOpener([this](const QUrl &url) { m_opened.append(url); });
        AppServices::shared().setResourceFolder(m_help.path());
        for (const char *name : {"NOVLUX-User-Manual-1.0.pdf", "NOVLUX-EULA.pdf", "NOVLUX-Privacy-Notice.pdf"}) {
            QFile file(QDir(m_help.path()).filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    void init()
    {
        QSettings().clear();
        m_opened.clear();
        m_studio = std::make_unique<Studio>(m_library.path(), [](const QString &) { return false; });
        showWindow();
    }

    void cleanup()
    {
        m_engine.reset();
        m_studio.reset();
    }

    void mainWindow()
    {
        QCOMPARE(m_window->title(), QStringLiteral("Velumen"));
        // At its minimum size the content still gets 1080 × 740 below the menu bar.
        m_window->resize(m_window->minimumSize());
        const auto *content = m_window->findChild<QQuickItem *>(QStringLiteral("content"));
        QVERIFY(content);
        QTRY_COMPARE(content->size(), QSizeF(1080, 740));
        QVERIFY(m_window->minimumHeight() > 740);
        QVERIFY(m_window->isVisible());
        QVERIFY(!m_window->property("settingsWindow").value<QObject *>());
        QCOMPARE(m_window->color(), QColor::fromRgbF(0.11f, 0.12f, 0.15f));
    }

    // On a 1366 × 768 laptop the window fits with its title bar, and its columns scroll so that
    // every control can be reached.
    void fitsASmallLaptopScreen()
    {
        QScreen *laptop = QGuiApplication::screens().at(1);
        QCOMPARE(laptop->availableSize(), QSize(1366, 768));
        m_window->setScreen(laptop);
        m_window->setGeometry(QRect(laptop->geometry().topLeft() + QPoint(10, 10), QSize(1280, 700)));
        const QMargins frame = m_window->frameMargins();
        QTRY_COMPARE(m_window->minimumHeight(), 768 - frame.top() - frame.bottom());
        QVERIFY(m_window->minimumWidth() <= 1366 - frame.left() - frame.right());
        m_window->setGeometry(
            QRect(laptop->geometry().topLeft() + QPoint(frame.left(), frame.top()), m_window->minimumSize()));
        QTRY_VERIFY(laptop->availableGeometry().contains(m_window->frameGeometry()));

        auto *content = m_window->findChild<QQuickItem *>(QStringLiteral("content"));
        QVERIFY(content);
        // Less than the usual 740 for the content: the composer scrolls.
        QTRY_VERIFY(content->height() < 740);

        const QList<QQuickItem *> items = visualTree(content);
        QStringList unreachable;
        int checked = 0;
        for (QQuickItem *item : items) {
            const bool control = item->inherits("QQuickAbstractButton") || item->inherits("QQuickSlider")
                || item->inherits("QQuickTextArea") || item->inherits("QQuickTextField")
                || item->inherits("QQuickComboBox");
            if (!control || !item->isVisible() || item->width() <= 0 || item->window() != m_window)
                continue;
            // The outermost scrolling column that holds the control.
            QQuickItem *column = nullptr;
            bool inList = false;
            for (QQuickItem *up = item->parentItem(); up && up != content; up = up->parentItem()) {
                if (up->inherits("QQuickListView"))
                    inList = true;
                if (up->inherits("QQuickFlickable"))
                    column = up;
            }
            if (column) {
                const qreal top = item->mapToItem(column->property("contentItem").value<QQuickItem *>(), QPointF()).y();
                const qreal most = std::max(0.0, column->property("contentHeight").toReal() - column->height());
                column->setProperty("contentY", std::clamp(top - 8, 0.0, most));
            }
            QCoreApplication::processEvents();
            const QRectF shown = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
            const bool inside = shown.top() >= -0.5 && shown.bottom() <= content->height() + 0.5
                && (inList || (shown.left() >= -0.5 && shown.right() <= content->width() + 0.5));
            ++checked;
            if (!inside)
                unreachable.append(item->objectName().isEmpty() ? item->property("text").toString()
                                                                : item->objectName());
        }
        QVERIFY2(checked > 20, qPrintable(QStringLiteral("%1 of %2").arg(checked).arg(items.size())));
        QVERIFY2(unreachable.isEmpty(), qPrintable(unreachable.join(QStringLiteral(", "))));
    }

    // With two screens, a double-clicked item asks which one to fill, and fills the chosen one
    // whole; a click leaves.
    void fullScreenOnTheChosenScreen()
    {
        QTemporaryDir source;
        const QString picture = source.filePath(QStringLiteral("Dawn.png"));
        QImage image(320, 180, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(picture));
        m_studio->importMedia(QUrl::fromLocalFile(picture));
        QTRY_COMPARE(m_studio->itemCount(), 1);
        QTRY_VERIFY(!m_studio->busy());
        const QString id = m_studio->selectedItem().value(QStringLiteral("itemId")).toString();
        QVERIFY(!id.isEmpty());

        auto *content = m_window->findChild<QQuickItem *>(QStringLiteral("content"));
        QVERIFY(content);
        QVERIFY(QMetaObject::invokeMethod(content, "openFullScreen", Q_ARG(QVariant, id)));
        auto *screenMenu = content->findChild<QObject *>(QStringLiteral("screenMenu"));
        QVERIFY(screenMenu);
        QTRY_VERIFY(screenMenu->property("opened").toBool());
        QCOMPARE(itemTexts(screenMenu), (QStringList{"Show full screen on", "1 · 1920 × 1080", "2 · 1366 × 768"}));

        QQuickItem *second = nullptr;
        QMetaObject::invokeMethod(screenMenu, "itemAt", Q_RETURN_ARG(QQuickItem *, second), Q_ARG(int, 2));
        QVERIFY(second);
        QTRY_VERIFY(second->isVisible() && second->width() > 0);
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          second->mapToScene(QPointF(second->width() / 2, second->height() / 2)).toPoint());
        QTRY_VERIFY(!screenMenu->property("opened").toBool());
        auto *viewer = content->property("fullScreen").value<QQuickWindow *>();
        QVERIFY(viewer);
        QScreen *laptop = QGuiApplication::screens().at(1);
        QTRY_VERIFY(viewer->isVisible());
        QCOMPARE(viewer->screen(), laptop);
        QCOMPARE(viewer->visibility(), QWindow::FullScreen);
        QTRY_COMPARE(viewer->geometry(), laptop->geometry());
        QCOMPARE(viewer->title(), QStringLiteral("Dawn"));

        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(viewer->width() / 2, viewer->height() / 2));
        QTRY_VERIFY(!viewer->isVisible());
    }

    // Our own controls, made while an assistive technology listens, say when they are greyed out.
    void disabledControlsAreReportedDisabled_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("picker segment") << "segment:Worship";
        QTest::newRow("plain button") << "legibilityButton";
    }

    void disabledControlsAreReportedDisabled()
    {
        QFETCH(QString, name);
        const QList<QQuickItem *> items = visualTree(m_window->contentItem());
        const auto found = std::find_if(items.cbegin(), items.cend(),
                                        [&](auto *item) { return item->objectName() == name; });
        QVERIFY(found != items.cend());
        QQuickItem *control = *found;
        QAccessibleInterface *described = QAccessible::queryAccessibleInterface(control);
        QVERIFY(described);
        QVERIFY(!described->state().disabled);
        control->setEnabled(false);
        QVERIFY(described->state().disabled);
        QVERIFY(!described->state().focusable);
    }

    void menus_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("Velumen") << "Velumen" << QStringList{"Check for Updates…", "Settings…", "-", "Quit"};
        QTest::newRow("File") << "File" << QStringList{"Import…", "Export…"};
        QTest::newRow("Edit") << "Edit"
                              << QStringList{"Undo Delete", "-", "Rename…", "Delete…", "-", "Select All", "Find"};
        QTest::newRow("View") << "View" << QStringList{"Full Screen"};
        QTest::newRow("Window") << "Window" << QStringList{"Minimize", "Maximize", "Restore", "-", "Close Window"};
        QTest::newRow("Help") << "Help"
                              << QStringList{"Velumen User Manual", "-", "Licence Agreement", "Privacy Notice"};
    }

    void menus()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, items);
        QObject *found = menu(m_window, title);
        QVERIFY(found);
        QCOMPARE(itemTexts(found), items);
    }

    void menusShowTheirShortcuts()
    {
        const QHash<QString, QString> expected{
            {QStringLiteral("Settings…"), QStringLiteral("Ctrl+,")},
            {QStringLiteral("Quit"), QStringLiteral("Ctrl+Q")},
            {QStringLiteral("Minimize"), QStringLiteral("Ctrl+M")},
            {QStringLiteral("Maximize"), QString()},
            {QStringLiteral("Close Window"), QStringLiteral("Ctrl+W")},
            {QStringLiteral("Import…"), QStringLiteral("Ctrl+I")},
            {QStringLiteral("Export…"), QStringLiteral("Ctrl+E")},
            // The desktop's own keys, in its words.
            {QStringLiteral("Undo Delete"), QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText)},
            {QStringLiteral("Rename…"), QStringLiteral("F2")},
            {QStringLiteral("Delete…"), QKeySequence(QKeySequence::Delete).toString(QKeySequence::NativeText)},
            {QStringLiteral("Select All"), QKeySequence(QKeySequence::SelectAll).toString(QKeySequence::NativeText)},
            {QStringLiteral("Find"), QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText)},
            {QStringLiteral("Full Screen"), QStringLiteral("F11")}};
        QCOMPARE(expected.value(QStringLiteral("Undo Delete")), QStringLiteral("Ctrl+Z"));
        int seen = 0;
        for (const QString &title : {QStringLiteral("Velumen"), QStringLiteral("Window"), QStringLiteral("File"),
                                     QStringLiteral("Edit"), QStringLiteral("View")}) {
            QObject *found = menu(m_window, title);
            QVERIFY(found);
            for (int i = 0; i < found->property("count").toInt(); ++i) {
                QQuickItem *item = nullptr;
                QMetaObject::invokeMethod(found, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
                const QString text = item ? item->property("text").toString() : QString();
                if (!expected.contains(text))
                    continue;
                QCOMPARE(item->property("shortcutText").toString(), expected.value(text));
                ++seen;
            }
        }
        QCOMPARE(seen, expected.size());
    }

    void helpMenuOpensTheDocuments()
    {
        const QDir help(m_help.path());
        QVERIFY(choose(m_window, QStringLiteral("Help"), QStringLiteral("Velumen User Manual")));
        QVERIFY(choose(m_window, QStringLiteral("Help"), QStringLiteral("Licence Agreement")));
        QVERIFY(choose(m_window, QStringLiteral("Help"), QStringLiteral("Privacy Notice")));
        QCOMPARE(m_opened,
                 (QList<QUrl>{QUrl::fromLocalFile(help.filePath(QStringLiteral("NOVLUX-User-Manual-1.0.pdf"))),
                              QUrl::fromLocalFile(help.filePath(QStringLiteral("NOVLUX-EULA.pdf"))),
                              QUrl::fromLocalFile(help.filePath(QStringLiteral("NOVLUX-Privacy-Notice.pdf")))}));
    }

    void windowMenu()
    {
        QTRY_COMPARE(QGuiApplication::focusWindow(), m_window);
        QVERIFY(choose(m_window, QStringLiteral("Window"), QStringLiteral("Maximize")));
        QVERIFY(m_window->windowStates() & Qt::WindowMaximized);
        QVERIFY(choose(m_window, QStringLiteral("Window"), QStringLiteral("Restore")));
        QVERIFY(!(m_window->windowStates() & Qt::WindowMaximized));
        QVERIFY(choose(m_window, QStringLiteral("Window"), QStringLiteral("Minimize")));
        QVERIFY(m_window->windowStates() & Qt::WindowMinimized);
    }

    // What a second start of the program asks of the first one's window.
    void bringForward_data()
    {
        QTest::addColumn<Qt::WindowStates>("states");
        QTest::newRow("normal") << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("maximised") << Qt::WindowStates(Qt::WindowMaximized);
    }

    void bringForward()
    {
        QFETCH(Qt::WindowStates, states);
        // As the window manager reports a maximised window that the user minimised.
        m_window->setWindowStates(states | Qt::WindowMinimized);
        WindowControls::bringForward(m_window);
        QCOMPARE(m_window->windowStates(), states);
        QVERIFY(m_window->isVisible());
        QTRY_COMPARE(QGuiApplication::focusWindow(), m_window);
    }

    // The application quits from its event loop, so these two run one.
    void closingTheMainWindowQuits()
    {
        QTimer::singleShot(0, this,
                           [this] { choose(m_window, QStringLiteral("Window"), QStringLiteral("Close Window")); });
        QTimer::singleShot(5000, this, [] { QCoreApplication::exit(99); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!m_window->isVisible());
    }

    // A still already asked of OpenAI is paid for: quitting asks first, and only "Quit" quits.
    void quittingWhileAPaidStillIsOnItsWayAsks()
    {
        FakeProviderServer server;
        server.start();
        FakeOpenAI::install(server);
        server.route("POST", QStringLiteral("/v1/images/generations"), FakeResponse::hang());
        MemoryKeyStoreBackend keys;
        KeyStore::save(QStringLiteral("sk-test"), KeyStore::openAIService, keys);
        m_engine.reset();
        m_studio.reset();
        m_studio = std::make_unique<Studio>(
            m_library.path(), [](const QString &) { return true; }, &keys);
        Endpoints endpoints = Endpoints::publicDefaults();
        endpoints.openAI = server.url();
        endpoints.loopbackAuthorities = server.certificates();
        m_studio->setEndpoints(endpoints);
        showWindow();
        const auto ended = qScopeGuard([this] {
            m_engine.reset();
            m_studio.reset();
        });

        m_studio->generate(QStringLiteral("Harbour"), QStringLiteral("Soft clouds"), false, QStringLiteral("medium"),
                           QStringLiteral("8"), QStringLiteral("720p"), true);
        QTRY_VERIFY_WITH_TIMEOUT(m_studio->paidStillInFlight(), 10000);
        auto *alert = m_window->findChild<QObject *>(QStringLiteral("quitAlert"));
        QVERIFY(alert);
        QVERIFY(!alert->property("visible").toBool());

        QVERIFY(choose(m_window, QStringLiteral("Velumen"), QStringLiteral("Quit")));
        QTRY_VERIFY(alert->property("visible").toBool());
        QCOMPARE(alert->property("acceptText").toString(), QStringLiteral("Quit"));
        QCOMPARE(alert->property("rejectText").toString(), QStringLiteral("Keep working"));
        QVERIFY(QMetaObject::invokeMethod(alert, "reject"));
        QTRY_VERIFY(!alert->property("visible").toBool());

        // The window's close button asks too, and the window stays.
        QVERIFY(!m_window->close());
        QVERIFY(m_window->isVisible());
        QTRY_VERIFY(alert->property("visible").toBool());

        QTimer::singleShot(0, alert, [alert] { QMetaObject::invokeMethod(alert, "accept"); });
        QTimer::singleShot(5000, this, [] { QCoreApplication::exit(99); });
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    void openSettingsWindowKeepsTheApplicationRunning()
    {
        QVERIFY(choose(m_window, QStringLiteral("Velumen"), QStringLiteral("Settings…")));
        auto *settings = m_window->property("settingsWindow").value<QQuickWindow *>();
        QVERIFY(settings);
        QVERIFY(settings->isVisible());
        bool runningWithSettingsOpen = false;
        QTimer::singleShot(0, m_window, &QWindow::close);
        QTimer::singleShot(300, this, [&] {
            runningWithSettingsOpen = settings->isVisible();
            settings->close();
        });
        QTimer::singleShot(5000, this, [] { QCoreApplication::exit(99); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(runningWithSettingsOpen);
    }

    // Over the main window and wholly on its screen, as far as the screen has room.
    void settingsWindowIsCentredAndClosesWithEscape()
    {
        QVERIFY(choose(m_window, QStringLiteral("Velumen"), QStringLiteral("Settings…")));
        auto *settings = m_window->property("settingsWindow").value<QQuickWindow *>();
        QVERIFY(settings);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        const QRect room = m_window->screen()->availableGeometry();
        const QRect over = m_window->geometry();
        const auto centred = [&](int centre, int size, int low, int high) {
            return std::clamp(centre, low + size / 2, std::max(low + size / 2, high - size / 2));
        };
        QTRY_COMPARE(settings->geometry().center().x(),
                     centred(over.center().x(), settings->width(), room.left(), room.right()));
        QTRY_COMPARE(settings->geometry().center().y(),
                     centred(over.center().y(), settings->height(), room.top(), room.bottom()));
        QVERIFY(room.contains(settings->geometry().topLeft()));

        settings->requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), settings);
        QTest::keyClick(settings, Qt::Key_Escape);
        QTRY_VERIFY(!settings->isVisible());
        QVERIFY(m_window->isVisible());
    }

    // The menus' keys act on the window: Ctrl+F finds, Ctrl+A marks what the strip shows,
    // Delete asks, Ctrl+Z brings the deletion back; none of them while a sheet is open.
    void menuKeysAct()
    {
        m_engine.reset();
        m_studio.reset();
        QTemporaryDir folder;
        Catalog catalog;
        for (const char *title : {"One", "Two", "Three"}) {
            catalog.backgrounds.append(
                {QUuid::createUuid(), QString::fromLatin1(title), QStringLiteral("p"),
                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png"), false, 1.0,
                 std::nullopt});
            QFile file(folder.filePath(catalog.backgrounds.last().file));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        Library(folder.path()).save(catalog);
        m_studio = std::make_unique<Studio>(folder.path(), [](const QString &) { return false; });
        const auto ended = qScopeGuard([this] {
            m_engine.reset();
            m_studio.reset();
        });
        showWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), m_window);
        auto *content = m_window->findChild<QQuickItem *>(QStringLiteral("content"));
        QVERIFY(content);
        QObject *marks = content->property("library").value<QObject *>()->property("marks").value<QObject *>();

        QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(focusName(m_window), QStringLiteral("searchField"));
        // In the search, Ctrl+A and Delete are the text's. "One", selected, is hidden.
        QTest::keyClick(m_window, Qt::Key_T, Qt::ShiftModifier);
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(marks->property("visibleMarks").toStringList().isEmpty());
        QTest::keyClick(m_window, Qt::Key_Delete);
        QCOMPARE(m_window->activeFocusItem()->property("text").toString(), QString());

        QVERIFY(tabTo(m_window, QStringLiteral("deleteButton")));
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(marks->property("visibleMarks").toStringList().size(), 3);
        QTest::keyClick(m_window, Qt::Key_Delete);
        auto *alert = m_window->findChild<QObject *>(QStringLiteral("deleteAlert"));
        QTRY_VERIFY(alert->property("opened").toBool());
        // The question holds the keyboard: the window's keys wait.
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_window, Qt::Key_Tab);
        QTest::keyClick(m_window, Qt::Key_Space);
        QTRY_COMPARE(m_studio->itemCount(), 0);
        QTRY_VERIFY(!alert->property("visible").toBool());
        QTest::keyClick(m_window, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(m_studio->itemCount(), 3);
        QCOMPARE(m_studio->catalog(), catalog);
    }

    // In the window as the program shows it, the ring is drawn above the sheets' layer.
    void focusRingShowsOverSheets()
    {
        auto *sheet = m_window->findChild<QObject *>(QStringLiteral("keysSheet"));
        QVERIFY(sheet);
        QMetaObject::invokeMethod(sheet, "open");
        QTRY_VERIFY(sheet->property("opened").toBool());
        QTest::keyClick(m_window, Qt::Key_Tab);
        auto *ring = m_window->findChild<QQuickItem *>(QStringLiteral("focusRing"));
        QVERIFY(ring && ring->isVisible());
        QTRY_VERIFY(ring->width() > 0);
        const QImage shown = m_window->grabWindow();
        const QPointF edge = ring->mapToScene(QPointF(ring->width() / 2, 0.5));
        QCOMPARE(QColor(shown.pixel(edge.toPoint())).name(), QStringLiteral("#63e6e2"));
    }

    // From a first start, with the keyboard alone: connect OpenAI, make a still, export it.
    void keyboardOnlyStillAndExport()
    {
        FakeProviderServer server;
        server.start();
        FakeOpenAI::install(server);
        MemoryKeyStoreBackend keys;
        m_engine.reset();
        m_studio.reset();
        m_studio = std::make_unique<Studio>(
            m_library.path(), [](const QString &) { return false; }, &keys);
        Endpoints endpoints = Endpoints::publicDefaults();
        endpoints.openAI = server.url();
        endpoints.loopbackAuthorities = server.certificates();
        m_studio->setEndpoints(endpoints);
        showWindow();
        const auto ended = qScopeGuard([this] {
            m_engine.reset();
            m_studio.reset();
        });
        QTRY_COMPARE(QGuiApplication::focusWindow(), m_window);

        QVERIFY(tabTo(m_window, QStringLiteral("connectButton")));
        QTest::keyClick(m_window, Qt::Key_Space);
        auto *sheet = m_window->findChild<QObject *>(QStringLiteral("keysSheet"));
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("opened").toBool());
        QCOMPARE(focusName(m_window), QStringLiteral("openAIKeyField"));
        for (const char key : QByteArrayLiteral("sk-typed"))
            QTest::keyClick(m_window, key);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(m_studio->keys()->hasKey());
        QCOMPARE(KeyStore::load(KeyStore::openAIService, keys).value_or(QString()), QStringLiteral("sk-typed"));
        QVERIFY(sheet->property("visible").toBool());
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(!sheet->property("visible").toBool());

        QVERIFY(tabTo(m_window, QStringLiteral("generateButton")));
        QTest::keyClick(m_window, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(m_studio->itemCount(), 1, 20000);
        QTRY_VERIFY(!m_studio->busy());
        QVERIFY(m_studio->selection().has_value());

        QVERIFY(tabTo(m_window, QStringLiteral("exportButton")));
        QTest::keyClick(m_window, Qt::Key_Space);
        auto *panel = m_window->findChild<QObject *>(QStringLiteral("exportPanel"));
        QVERIFY(panel);
        QTRY_VERIFY(panel->property("visible").toBool());
        const QString exported = panel->property("selectedFile").toUrl().toLocalFile();
        QVERIFY(!exported.isEmpty());
        // The panel's own Save button, reached with Tab as everything else.
        QVERIFY(tabTo(m_window, QStringLiteral("Save"), "text"));
        QTest::keyClick(m_window, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(exported).size() > 0, 20000);
        QTRY_VERIFY(!m_studio->busy());
        QCOMPARE(QImage(exported).size(), QSize(1536, 864));
    }

private:
    void showWindow()
    {
        StudioSingleton::setInstance(m_studio.get());
        UpdateAlertsSingleton::setInstance(&m_alerts);
        m_updates = std::make_unique<UpdateCheck>(QStringLiteral("1.0.0"), std::nullopt, &m_alerts);
        UpdatesSingleton::setInstance(m_updates.get());
        // As the program does: the items are described to an assistive technology from the start,
        // which, like the AT-SPI bridge, asks for the description of every item it is told of.
        QAccessible::installUpdateHandler([](QAccessibleEvent *event) { (void)event->accessibleInterface(); });
        QAccessible::setActive(true);
        DisabledStateAccessible::install();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Velumen/App/Main.qml")));
        QCOMPARE(m_engine->rootObjects().size(), 1);
        m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().first());
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    QTemporaryDir m_library;
    QTemporaryDir m_help;
    QList<QUrl> m_opened;
    std::unique_ptr<Studio> m_studio;
    UpdateAlerts m_alerts;
    std::unique_ptr<UpdateCheck> m_updates;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};

// A large primary screen, and a 1366 × 768 laptop screen beside it; the window manager
// frames windows.
static const char screensConfig[] = R"({
    "windowFrameMargins": true,
    "screens": [
        {"name": "1", "x": 0, "y": 0, "width": 1920, "height": 1080},
        {"name": "2", "x": 1920, "y": 0, "width": 1366, "height": 768}
    ]
})";

int main(int argc, char *argv[])
{
    QTemporaryFile config;
    if (!config.open() || config.write(screensConfig) < 0)
        qFatal("cannot write the screen configuration");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    QGuiApplication app(argc, argv);
    // The test decides when the program would end.
    QGuiApplication::setQuitOnLastWindowClosed(true);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
