/*
 * Runs Qt Test cases against two classes: one that remembers a window's frame between runs and one
 * that carries out the window menu's commands. The entry point first describes two virtual screens
 * to Qt's offscreen platform, so real windows can be placed at exact positions without a display.
 * Plain geometry and text functions are tested with data tables; the other tests show a window,
 * drive it and read back its geometry and settings. QSettings is the state that tests share, so it
 * is emptied before each one. Frames are stored with y pointing up, while windows use y pointing
 * down.
 */
#include "WindowControls.h"
#include "WindowMemory.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace std::chrono_literals;

// Two virtual screens side by side in Qt's coordinates (y down): the primary 1920 × 1080 at
// the origin and a 1280 × 1024 screen to its right. In the stored, y-up form relative to the
// primary, their areas are {{0, 0}, {1920, 1080}} and {{1920, 56}, {1280, 1024}}.
static const char screensConfig[] = R"({
    "windowFrameMargins": true,
    "screens": [
        {"name": "1", "x": 0, "y": 0, "width": 1920, "height": 1080},
        {"name": "2", "x": 1920, "y": 0, "width": 1280, "height": 1024}
    ]
})";

// QTest::addColumn and QFETCH pass values through Qt's meta-type system, so the optional rectangle
// used by the bestArea table has to be known to it. The macro specialises a Qt template and
// therefore stands outside any namespace.
Q_DECLARE_METATYPE(std::optional<QRectF>)

namespace {

// A 1280 × 820 window centred on the primary: (1920 - 1280) / 2 = 320 and (1080 - 820) / 2 = 130.
// It is expected wherever no usable frame is stored.
const QRect firstStart(320, 130, 1280, 820);

// The starting geometry differs from the placements the tests expect, so a window that was left
// alone can't pass for one that was placed.
std::unique_ptr<QWindow> shownWindow()
{
    auto window = std::make_unique<QWindow>();
    window->setMinimumSize(QSize(1080, 740));
    window->setGeometry(700, 300, 1100, 750);
    window->show();
    return window;
}

// A window shown and attached to a window memory of its own.
struct Attached
{
    // Members are initialised before this body runs, so the window is already shown when attaching
    // starts and the first attempt can succeed at once.
    Attached() { memory.attachWhenReady(0); }

    // Waits until the first-start frame is applied and the save that its move caused is done.
    [[nodiscard]] bool settled() const
    {
        // The new geometry arrives through the event loop, so this polls instead of comparing
        // once. A false result means the window didn't reach the first-start frame in time.
        const bool placed = QTest::qWaitFor([this] { return window->geometry() == firstStart; });
        // Saves are delayed after a move. Waiting here lets the one caused by the placement
        // finish, so a test that counts saves or writes its own settings afterwards isn't
        // disturbed by it.
        QTest::qWait(400);
        return placed;
    }

    // The order of these three members matters twice. The memory takes a reference to the
    // controls, so they are constructed before it and destroyed after it. Tests also unpack the
    // struct with structured bindings, which go by declaration order, so a member added or moved
    // here changes what those names mean.
    WindowControls controls;
    WindowMemory memory{controls};
    std::unique_ptr<QWindow> window = shownWindow();
};

// A default QSettings finds its store through the application and organisation names set in
// initTestCase. A missing key reads as an empty string.
QString storedFrame()
{
    return QSettings().value(QStringLiteral("window.frame")).toString();
}

// A missing key reads as false, so false alone doesn't prove that a save took place.
bool storedMaximised()
{
    return QSettings().value(QStringLiteral("window.maximised")).toBool();
}

void store(const QString &frame, bool maximised)
{
    QSettings settings;
    settings.setValue(QStringLiteral("window.frame"), frame);
    settings.setValue(QStringLiteral("window.maximised"), maximised);
}

} // namespace

// QTest runs the private slots by itself. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class WindowMemoryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Both names have to be set before the first default QSettings is used, since they select
        // the store it opens.
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
        // Confirms that the screen configuration took effect. The expected geometries are worked
        // out from these screens, and a failure here stops the run before tests that would fail
        // for a misleading reason.
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));
    }

    // Runs before each test and each data row, so a frame stored by one row can't place the window
    // of the next.
    void init() { QSettings().clear(); }

    // Frames and areas are in the y-up form, so a rectangle's y is its bottom edge. The size is
    // settled first, between the 1080 × 740 minimum and the area's size, and the position is then
    // moved until the frame lies inside. On the laptop row, 820 is cut to 741 and y rises from 20
    // to 27, while x stays because 40 + 1280 is within 1366.
    void fit_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<QRectF>("fitted");
        const QRectF wide(0, 0, 1920, 1080);
        QTest::newRow("inside") << QRectF(100, 100, 1280, 820) << wide << QRectF(100, 100, 1280, 820);
        QTest::newRow("first start on a large area")
            << QRectF(320, 130, 1280, 820) << wide << QRectF(320, 130, 1280, 820);
        // A screen smaller than the minimum lowers it: the window fits and its content scrolls.
        QTest::newRow("first start on 1200 × 700 fills the area")
            << QRectF(600 - 640, 350 - 410, 1280, 820) << QRectF(0, 0, 1200, 700) << QRectF(0, 0, 1200, 700);
        QTest::newRow("stored frame on a 1366 × 741 laptop")
            << QRectF(40, 20, 1280, 820) << QRectF(0, 27, 1366, 741) << QRectF(40, 27, 1280, 741);
        QTest::newRow("off the right edge is pulled left")
            << QRectF(1000, 100, 1280, 820) << wide << QRectF(640, 100, 1280, 820);
        QTest::newRow("below the bottom is pulled up")
            << QRectF(100, -300, 1280, 820) << wide << QRectF(100, 0, 1280, 820);
        QTest::newRow("above the top is pulled down")
            << QRectF(100, 500, 1280, 820) << wide << QRectF(100, 260, 1280, 820);
        QTest::newRow("smaller than the minimum grows")
            << QRectF(100, 100, 300, 200) << wide << QRectF(100, 100, 1080, 740);
        QTest::newRow("wider than the area starts at its left edge")
            << QRectF(-50, 100, 2400, 800) << wide << QRectF(0, 100, 1920, 800);
        QTest::newRow("area away from the origin")
            << QRectF(3000, 10, 1280, 820) << QRectF(1920, 56, 1280, 1024) << QRectF(1920, 56, 1280, 820);
        QTest::newRow("fractions are kept")
            << QRectF(100.5, 100.25, 1280, 820) << wide << QRectF(100.5, 100.25, 1280, 820);
    }

    void fit()
    {
        QFETCH(QRectF, frame);
        QFETCH(QRectF, area);
        QFETCH(QRectF, fitted);
        QCOMPARE(WindowMemory::fit(frame, area), fitted);
    }

    // The area with the largest overlap wins. A frame from 1800 to 3080 has 120 of its width on
    // the first and 1160 on the second. From 1820 to 2020 it has 100 on each, and the earlier area
    // in the list is taken. At x = 3840 it only meets the right edge, so the overlap is empty and
    // there is no result.
    void bestArea_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<std::optional<QRectF>>("best");
        QTest::newRow("on the first") << QRectF(100, 100, 1280, 820) << std::optional(QRectF(0, 0, 1920, 1080));
        QTest::newRow("mostly on the second")
            << QRectF(1800, 100, 1280, 820) << std::optional(QRectF(1920, 0, 1920, 1080));
        QTest::newRow("equal overlap takes the first")
            << QRectF(1820, 100, 200, 200) << std::optional(QRectF(0, 0, 1920, 1080));
        QTest::newRow("on no screen") << QRectF(5000, 100, 1280, 820) << std::optional<QRectF>();
        QTest::newRow("touching an edge only") << QRectF(3840, 100, 1280, 820) << std::optional<QRectF>();
    }

    void bestArea()
    {
        QFETCH(QRectF, frame);
        QFETCH(std::optional<QRectF>, best);
        const QList<QRectF> areas{QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1920, 1080)};
        QCOMPARE(WindowMemory::bestArea(frame, areas), best);
    }

    // Left, bottom, width and height may each differ from the area by less than 2. The rows at 1.9
    // and exactly 2 pin down that the limit itself no longer counts as maximised.
    void isMaximised_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<bool>("maximised");
        QTest::newRow("exact") << QRectF(0, 0, 1920, 1080) << true;
        QTest::newRow("1.9 off on every measure") << QRectF(1.9, -1.9, 1918.1, 1081.9) << true;
        QTest::newRow("2 off at the left") << QRectF(2, 0, 1920, 1080) << false;
        QTest::newRow("2 off at the bottom") << QRectF(0, -2, 1920, 1080) << false;
        QTest::newRow("2 narrower") << QRectF(0, 0, 1918, 1080) << false;
        QTest::newRow("2 taller") << QRectF(0, 0, 1920, 1082) << false;
    }

    void isMaximised()
    {
        QFETCH(QRectF, frame);
        QFETCH(bool, maximised);
        QCOMPARE(WindowMemory::isMaximised(frame, QRectF(0, 0, 1920, 1080)), maximised);
    }

    // Text that can't be read in full gives a null rectangle. roundTrip is false for those rows,
    // and also for the row without spaces: it is accepted when reading, but writing would put the
    // spaces back.
    void frameText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<bool>("roundTrip");
        QTest::newRow("whole numbers") << "{{100, 200}, {1280, 820}}" << QRectF(100, 200, 1280, 820) << true;
        QTest::newRow("fractions and negatives")
            << "{{-20.25, 0.5}, {1280, 820.75}}" << QRectF(-20.25, 0.5, 1280, 820.75) << true;
        QTest::newRow("no spaces") << "{{1,2},{1280,820}}" << QRectF(1, 2, 1280, 820) << false;
        QTest::newRow("empty") << "" << QRectF() << false;
        QTest::newRow("missing height") << "{{100, 200}, {1280}}" << QRectF() << false;
        QTest::newRow("words") << "{{x, y}, {w, h}}" << QRectF() << false;
        QTest::newRow("trailing text") << "{{1, 2}, {3, 4}} and more" << QRectF() << false;
    }

    void frameText()
    {
        QFETCH(QString, text);
        QFETCH(QRectF, frame);
        QFETCH(bool, roundTrip);
        QCOMPARE(WindowMemory::frameFromText(text), frame);
        if (roundTrip)
            QCOMPARE(WindowMemory::frameText(frame), text);
    }

    // The primary doesn't start at the origin here, so a conversion that ignored its offset would
    // fail. Its bottom edge is at 50 + 1080 = 1130, so a window at y = 130 with height 820 is
    // stored at 1130 - 130 - 820 = 180. Going back, 179.6 gives 130.4, which becomes the whole
    // pixel 130.
    void storedFormIsBottomLeftOfThePrimary()
    {
        const QRect primary(100, 50, 1920, 1080);
        QCOMPARE(WindowMemory::toStored(primary, primary), QRectF(0, 0, 1920, 1080));
        QCOMPARE(WindowMemory::toStored(QRect(200, 130, 1280, 820), primary), QRectF(100, 180, 1280, 820));
        QCOMPARE(WindowMemory::fromStored(QRectF(100, 180, 1280, 820), primary), QRect(200, 130, 1280, 820));
        QCOMPARE(WindowMemory::fromStored(QRectF(100.4, 179.6, 1280, 820), primary), QRect(200, 130, 1280, 820));
    }

    // Expected values are in Qt's coordinates: y is 1080 minus the stored y minus the height, so
    // {{100, 200}, {1200, 800}} gives 80. Off the right edge, x is 1920 - 1280 - 2 = 638, the 2
    // being the window manager's frame. A window that grows to the minimum keeps its bottom left
    // corner, so y becomes 1080 - 200 - 740 = 140.
    void attachPlacesTheWindow_data()
    {
        QTest::addColumn<QString>("stored"); // empty: nothing stored
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("first start, centred on the primary") << QString() << firstStart;
        QTest::newRow("stored on the primary") << "{{100, 200}, {1200, 800}}" << QRect(100, 80, 1200, 800);
        QTest::newRow("stored on the second screen") << "{{2000, 100}, {1100, 800}}" << QRect(2000, 180, 1100, 800);
        // The window manager's frame (2 pixels on every side here) stays on the screen too.
        QTest::newRow("mostly on the second screen") << "{{1800, 100}, {1280, 820}}" << QRect(1922, 160, 1276, 820);
        QTest::newRow("off the right edge of the primary")
            << "{{1000, 100}, {1280, 820}}" << QRect(638, 160, 1280, 820);
        QTest::newRow("on a screen no longer there") << "{{5000, 100}, {1280, 820}}" << firstStart;
        QTest::newRow("below the minimum grows") << "{{100, 200}, {600, 400}}" << QRect(100, 140, 1080, 740);
        QTest::newRow("narrower than 200 is ignored") << "{{100, 200}, {199, 800}}" << firstStart;
        QTest::newRow("lower than 150 is ignored") << "{{100, 200}, {1200, 149}}" << firstStart;
        QTest::newRow("malformed") << "{{100, 200}, {1200}}" << firstStart;
    }

    void attachPlacesTheWindow()
    {
        QFETCH(QString, stored);
        QFETCH(QRect, geometry);
        // Only the frame is written, not the maximised flag, which is why the window is expected
        // to open in its normal state.
        if (!stored.isEmpty())
            QSettings().setValue(QStringLiteral("window.frame"), stored);

        Attached attached;
        auto &[controls, memory, window] = attached;

        QVERIFY(memory.attached());
        QTRY_COMPARE(window->geometry(), geometry);
        QVERIFY(!(window->windowStates() & Qt::WindowMaximized));
    }

    // With no window to be found, attaching is tried again later instead of failing. The window is
    // shown only after 120 ms, so it has to be picked up by one of those later attempts.
    void attachWaitsForAWindow()
    {
        WindowControls controls;
        WindowMemory memory(controls);
        memory.attachWhenReady(0);
        QVERIFY(!memory.attached());

        QTest::qWait(120);
        const auto window = shownWindow();
        QTRY_VERIFY(memory.attached());
        QTRY_COMPARE(window->geometry(), firstStart);
    }

    void attachGivesUpAfterTheLastAttempt()
    {
        WindowControls controls;
        WindowMemory memory(controls);
        // Starting the count at 200 leaves no attempts, so the window shown right after it stays
        // unattached and keeps its own geometry.
        memory.attachWhenReady(200);
        const auto window = shownWindow();
        QTest::qWait(200);
        QVERIFY(!memory.attached());
        QCOMPARE(window->geometry(), QRect(700, 300, 1100, 750));
    }

    void maximisedReopensMaximisedAndRestores()
    {
        // The stored frame is the normal one, kept beside the flag, so the window knows where to
        // return to after opening maximised.
        store(QStringLiteral("{{100, 200}, {1200, 800}}"), true);
        Attached attached;
        auto &[controls, memory, window] = attached;

        QVERIFY(window->windowStates() & Qt::WindowMaximized);
        QTRY_COMPARE(window->frameGeometry(), QRect(0, 0, 1920, 1080));
        // The frame to return to is the window's geometry without its borders, already converted
        // to Qt's coordinates.
        QCOMPARE(controls.restoreFrame(window.get()), QRect(100, 80, 1200, 800));

        QTRY_COMPARE(controls.window(), window.get());
        controls.restore();
        QVERIFY(!(window->windowStates() & Qt::WindowMaximized));
        QTRY_COMPARE(window->geometry(), QRect(100, 80, 1200, 800));
        QVERIFY(!controls.restoreFrame(window.get()));
        QTRY_VERIFY(!storedMaximised());
        // Restoring and saving again gives the text it started from: 1080 - 80 - 800 = 200. The
        // position doesn't drift from one run to the next.
        QCOMPARE(storedFrame(), QStringLiteral("{{100, 200}, {1200, 800}}"));
    }

    void maximizeStoresTheFrameToReturnTo()
    {
        Attached attached;
        auto &[controls, memory, window] = attached;
        QTRY_COMPARE(window->geometry(), firstStart);
        QTRY_COMPARE(controls.window(), window.get());

        // The spy is set up before the command so that the save it causes can't be missed.
        QSignalSpy saved(&memory, &WindowMemory::saved);
        controls.maximize();
        QTRY_COMPARE(window->frameGeometry(), QRect(0, 0, 1920, 1080));
        QTRY_VERIFY(!saved.isEmpty());
        QVERIFY(storedMaximised());
        QCOMPARE(storedFrame(), QStringLiteral("{{320, 130}, {1280, 820}}"));

        // Maximising again keeps the first frame to return to.
        controls.maximize();
        QCOMPARE(controls.restoreFrame(window.get()), firstStart);
    }

    void maximisedWithNothingToReturnToKeepsTheStoredFrame()
    {
        Attached attached;
        auto &[controls, memory, window] = attached;
        QVERIFY(attached.settled());

        // Maximised by the window manager, not through the menu: no frame to return to is known.
        QSettings().setValue(QStringLiteral("window.frame"), QStringLiteral("{{300, 300}, {1100, 760}}"));
        QSignalSpy saved(&memory, &WindowMemory::saved);
        window->showMaximized();
        QTRY_VERIFY(!saved.isEmpty());
        QVERIFY(storedMaximised());
        QCOMPARE(storedFrame(), QStringLiteral("{{300, 300}, {1100, 760}}"));
    }

    // Six moves 40 ms apart take about 240 ms, and no save may happen in that time. The single
    // save that follows holds the last position: x is 300 + 60 = 360 and y is 1080 - 200 - 820 =
    // 60.
    void burstOfMovesSavesOnce()
    {
        Attached attached;
        auto &[controls, memory, window] = attached;
        QVERIFY(attached.settled());

        QSignalSpy saved(&memory, &WindowMemory::saved);
        for (int step = 1; step <= 6; ++step) {
            window->setPosition(300 + 10 * step, 200);
            QTest::qWait(40);
        }
        QCOMPARE(saved.size(), 0);
        QTRY_COMPARE(saved.size(), 1);
        QTest::qWait(400);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(storedFrame(), QStringLiteral("{{360, 60}, {1280, 820}}"));
        QVERIFY(!storedMaximised());
    }

    void closingSavesAtOnce()
    {
        Attached attached;
        auto &[controls, memory, window] = attached;
        QVERIFY(attached.settled());

        QSignalSpy saved(&memory, &WindowMemory::saved);
        window->setPosition(500, 100);
        QTRY_COMPARE(controls.window(), window.get());
        controls.closeWindow();
        // Compared directly after the call, without running the event loop, so the save has to
        // happen inside closeWindow. The later check shows that the delayed save for the move
        // doesn't follow as a second one.
        QCOMPARE(saved.size(), 1);
        QCOMPARE(storedFrame(), QStringLiteral("{{500, 160}, {1280, 820}}"));
        QVERIFY(!window->isVisible());
        QTest::qWait(400);
        QCOMPARE(saved.size(), 1);
    }

    // A full-screen geometry isn't a frame worth returning to, so entering this state must not
    // reach the settings.
    void fullScreenSavesNothingAndRestoreLeavesIt()
    {
        Attached attached;
        auto &[controls, memory, window] = attached;
        QVERIFY(attached.settled());

        QSignalSpy saved(&memory, &WindowMemory::saved);
        window->showFullScreen();
        QTRY_COMPARE(window->geometry(), QRect(0, 0, 1920, 1080));
        QTest::qWait(400);
        QCOMPARE(saved.size(), 0);
        // Maximize does nothing in full screen; Restore leaves it.
        QTRY_COMPARE(controls.window(), window.get());
        controls.maximize();
        QVERIFY(!controls.restoreFrame(window.get()));
        controls.restore();
        QVERIFY(!(window->windowStates() & Qt::WindowFullScreen));
        QTRY_COMPARE(window->geometry(), firstStart);
    }

    void menuCommandsWithoutAWindowDoNothing()
    {
        WindowControls controls;
        QWindow hidden;
        // Creates the native window without showing it, so a window exists but the commands must
        // still find nothing to act on.
        hidden.create();
        QCOMPARE(controls.window(), nullptr);
        controls.minimize();
        controls.maximize();
        controls.restore();
        controls.closeWindow();
        QVERIFY(!controls.restoreFrame(&hidden));
        QVERIFY(!hidden.isVisible());
    }

    void minimizeAndRestore()
    {
        WindowControls controls;
        const auto window = shownWindow();
        QTRY_COMPARE(controls.window(), window.get());
        controls.minimize();
        QVERIFY(window->windowStates() & Qt::WindowMinimized);
        // A minimised window is still what the menu acts on.
        QCOMPARE(controls.window(), window.get());
        controls.restore();
        QVERIFY(!(window->windowStates() & Qt::WindowMinimized));
    }
};

// Qt picks its platform and reads the screens while QGuiApplication is constructed, so the file
// and the environment variable must be ready before that. The temporary directory is declared
// first and so outlives the application.
int main(int argc, char *argv[])
{
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly) || config.write(screensConfig) < 0)
        qFatal("cannot write the screen configuration");
    // Closing flushes the buffered text to disk, so that Qt finds the whole configuration when it
    // opens the file.
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());

    QGuiApplication app(argc, argv);
    WindowMemoryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowmemory.moc"
