// The main window over a large library: how soon it draws, how fast the search filters the
// strip, and what one catalog write costs. Run through bench/library_view.sh, which makes the
// libraries and starts each window run in a fresh process on a private X server.
//
//   library_view_bench make ROOT COUNT STILL.png MOVIE.mp4   a library of COUNT items, newest a still
//   library_view_bench window ROOT [--scratch DIR]           one start of the window over ROOT
//   library_view_bench search ROOT [--scratch DIR] [--verbose]  keystrokes in its search
//   library_view_bench save ROOT [RUNS]                      one change and a save, 5,000 items
//
// The program never reads the user's files: HOME and the XDG folders point into DIR (a
// temporary folder unless given), so settings, the poster cache and the Trash are its own.
#include "BackgroundFilterModel.h"
#include "DisabledStateAccessible.h"
#include "Library.h"
#include "Records.h"
#include "Studio.h"
#include "StudioTypes.h"
#include "UpdateCheck.h"
#include "UpdateTypes.h"
#include "Uuid.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <time.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(VelumenPlugin)
Q_IMPORT_QML_PLUGIN(Velumen_AppPlugin)

namespace {

QElapsedTimer &benchClock()
{
    static QElapsedTimer timer;
    return timer;
}

double nowMs()
{
    return static_cast<double>(benchClock().nsecsElapsed()) / 1e6;
}

// The GUI thread's own processor time: what its work cost, whatever else the machine ran.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Stats
{
    double median = 0;
    double max = 0;
};

Stats statsOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.back()};
}

// Titles as the program gives them, from a few hundred scenes, so that a search narrows the
// strip to scattered items as it would in a real library.
QString titleOf(int index)
{
    static const char *const scenes[] = {
        "Mountain lake",   "Desert road",     "Ocean waves",    "Starry sky",    "Forest path",
        "Wheat field",     "City lights",     "Snowy peaks",    "Autumn leaves", "River valley",
        "Misty hills",     "Cross on a hill", "Candle glow",    "Stained glass", "Sunrise clouds",
        "Northern lights", "Olive grove",     "Rolling meadow", "Waterfall",     "Harbour",
    };
    static const char *const moods[] = {
        "at dawn",        "at dusk",   "in the rain", "under the stars", "in spring",
        "at golden hour", "in winter", "at night",    "after the storm", "in soft light",
    };
    static const char *const styles[] = {"", " (painterly)", " (cinematic)", " (watercolour)", " (minimal)"};
    return QStringLiteral("%1 %2%3").arg(QLatin1String(scenes[index % 20]), QLatin1String(moods[(index / 20) % 10]),
                                         QLatin1String(styles[(index / 200) % 5]));
}

// About 520 characters, as catalog_bench's items.
QString promptOf(const QString &title)
{
    return QStringLiteral("Create a cinematic widescreen background for worship lyrics: %1, with soft golden light, "
                          "gentle reflections and wide calm space in the centre for text. Style: painterly, muted "
                          "colours, no people, no text, no logos. Keep the horizon low and the sky open, with a "
                          "little haze in the distance so that white words read clearly over the whole of the "
                          "picture; avoid busy detail, hard edges and bright spots near the middle of the frame.")
        .arg(title);
}

// Newest first, as the catalog keeps them; even items are stills, odd ones movies.
Catalog catalogOf(int count)
{
    Catalog catalog;
    catalog.backgrounds.reserve(count);
    const double newest = referenceSecondsNow();
    for (int i = 0; i < count; ++i) {
        const bool moving = i % 2 == 1;
        const QString title = titleOf(i);
        catalog.backgrounds.append(Background{QUuid::createUuid(), title, promptOf(title),
                                              newUuidText() + mediaSuffix(moving), moving, newest - i * 61.25,
                                              moving ? std::optional(i % 4 == 1) : std::nullopt});
    }
    return catalog;
}

int makeLibrary(const QString &root, int count, const QString &still, const QString &movie)
{
    if (!QDir().mkpath(root) || !QDir(root).isEmpty()) {
        std::fprintf(stderr, "%s must be a new or empty folder\n", qPrintable(root));
        return 2;
    }
    const Catalog catalog = catalogOf(count);
    for (const Background &item : catalog.backgrounds) {
        if (!QFile::copy(item.moving ? movie : still, QDir(root).filePath(item.file))) {
            std::fprintf(stderr, "cannot copy into %s\n", qPrintable(root));
            return 1;
        }
    }
    Library(root).save(catalog);
    std::printf("made %s: %d items\n", qPrintable(root), count);
    return 0;
}

// The renderer the program picks (src/app/main.cpp): without a usable GPU, the software scene graph.
void chooseRenderer()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    const bool softwareGl = qEnvironmentVariableIntValue("LIBGL_ALWAYS_SOFTWARE") != 0;
    const QFileInfoList nodes =
        QDir(QStringLiteral("/dev/dri")).entryInfoList({QStringLiteral("renderD*")}, QDir::System);
    const bool gpu = std::any_of(nodes.cbegin(), nodes.cend(),
                                 [](const QFileInfo &node) { return node.isReadable() && node.isWritable(); });
    if (softwareGl || !gpu)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

// Moves HOME and the XDG folders into `scratch` before anything reads them.
void isolate(const QString &scratch)
{
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString folder = QDir(scratch).filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        qputenv(name, QFile::encodeName(folder));
    }
    const QString runtime = QDir(scratch).filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

QList<QQuickItem *> visualTree(QQuickItem *root)
{
    QList<QQuickItem *> items{root};
    for (qsizetype i = 0; i < items.size(); ++i)
        items.append(items.at(i)->childItems());
    return items;
}

// Runs the event loop until `done` holds when a frame has been swapped, or `timeoutMs` pass.
bool waitForFrame(QQuickWindow *window, const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    bool met = false;
    const auto check = [&] {
        if (done()) {
            met = true;
            loop.quit();
        }
    };
    const QMetaObject::Connection connection = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, check);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return met;
}

void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The times of each frame the window renders: when its update request arrives, when the
// items' polish (the views' layout) is done, and when it is swapped to the screen.
class FrameClock : public QObject
{
public:
    struct Frame
    {
        double requested = -1;
        double polished = -1;
        double swapped = -1;
    };

    explicit FrameClock(QQuickWindow *window)
    {
        window->installEventFilter(this);
        // The software render loop renders on this thread; the direct connections stamp the
        // moment itself rather than when a queued call would run.
        connect(
            window, &QQuickWindow::afterAnimating, this, [this] { current().polished = nowMs(); },
            Qt::DirectConnection);
        connect(
            window, &QQuickWindow::frameSwapped, this,
            [this] {
                current().swapped = nowMs();
                frames.push_back(m_open);
                m_open = {};
            },
            Qt::DirectConnection);
    }

    std::vector<Frame> frames;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            m_open.requested = nowMs();
        return QObject::eventFilter(watched, event);
    }

private:
    Frame &current() { return m_open; }
    Frame m_open;
};

// The main window as the program makes it (src/app/main.cpp), over a studio on `root`.
class MainWindow
{
public:
    explicit MainWindow(const QString &root)
    {
        const double started = nowMs();
        m_studio = std::make_unique<Studio>(root, [](const QString &) { return false; });
        studioMs = nowMs() - started;
        StudioSingleton::setInstance(m_studio.get());
        UpdateAlertsSingleton::setInstance(&m_alerts);
        // No update server: nothing is asked of the network.
        m_updates = std::make_unique<UpdateCheck>(QStringLiteral("1.0.0"), std::nullopt, &m_alerts);
        UpdatesSingleton::setInstance(m_updates.get());
        DisabledStateAccessible::install();
    }

    ~MainWindow()
    {
        // What QCoreApplication::exec() would do on its way out: objects given to deleteLater()
        // go before the engine and the studio.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_engine.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UpdatesSingleton::setInstance(nullptr);
        m_updates.reset();
        StudioSingleton::setInstance(nullptr);
        m_studio.reset();
    }

    // Loads Main.qml and waits for its first frame; false when it fails or never draws.
    bool load()
    {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The window is made inside load(); the first frame can only come after it returns,
        // from the event loop, but the hook is set as soon as the window exists.
        QObject::connect(m_engine.get(), &QQmlApplicationEngine::objectCreated, m_engine.get(),
                         [this](QObject *object, const QUrl &) {
                             window = qobject_cast<QQuickWindow *>(object);
                             if (!window)
                                 return;
                             QObject::connect(
                                 window, &QQuickWindow::frameSwapped, window,
                                 [this] {
                                     if (QThread::currentThread() != window->thread()) {
                                         renderThread = true;
                                         return;
                                     }
                                     const double now = nowMs() - m_loadStarted;
                                     if (firstFrameMs < 0 && window->isExposed()) {
                                         firstFrameMs = now;
                                         firstFrame = shown();
                                     }
                                     // The software render loop swaps on this thread, so the
                                     // items read here are those the frame showed.
                                     if (firstFrameMs < 0 || picturesMs >= 0)
                                         return;
                                     const Shown state = shown();
                                     if (tilesMs < 0 && state.stripFilled)
                                         tilesMs = now;
                                     if (state.stripFilled && state.picturesReady) {
                                         picturesMs = now;
                                         tilesInSight = state.tiles;
                                     }
                                 },
                                 Qt::DirectConnection);
                         });
        m_loadStarted = nowMs();
        const double cpuStarted = processCpuMs();
        m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Velumen/App/Main.qml")));
        loadMs = nowMs() - m_loadStarted;
        if (!window)
            return false;
        waitForFrame(
            window, [this] { return firstFrameMs >= 0; }, 30000);
        firstFrameCpuMs = processCpuMs() - cpuStarted;
        return firstFrameMs >= 0;
    }

    // Waits for a frame that shows every tile in sight with its picture, and the selected
    // still in the preview; false after `timeoutMs` without one.
    bool waitForPictures(int timeoutMs)
    {
        return picturesMs >= 0
            || waitForFrame(
                   window, [this] { return picturesMs >= 0; }, timeoutMs);
    }

    [[nodiscard]] QQuickItem *strip() const { return window->findChild<QQuickItem *>(QStringLiteral("libraryStrip")); }

    // The strip's delegates that the window shows, even those cut off at an edge.
    [[nodiscard]] QList<QQuickItem *> cellsInSight() const
    {
        QList<QQuickItem *> cells;
        QQuickItem *view = strip();
        const auto *content = view ? view->property("contentItem").value<QQuickItem *>() : nullptr;
        if (!content)
            return cells;
        const QRectF stripRect =
            view->mapRectToScene(view->boundingRect()).intersected(QRectF(QPointF(), window->size()));
        for (QQuickItem *cell : content->childItems()) {
            if (cell->isVisible() && cell->mapRectToScene(cell->boundingRect()).intersects(stripRect))
                cells.append(cell);
        }
        return cells;
    }

    [[nodiscard]] BackgroundFilterModel *filter() const
    {
        QQuickItem *view = strip();
        return view ? qobject_cast<BackgroundFilterModel *>(view->property("model").value<QObject *>()) : nullptr;
    }

    QQuickWindow *window = nullptr;
    double studioMs = 0;
    double loadMs = 0;
    double firstFrameMs = -1;
    double firstFrameCpuMs = 0;
    // What a frame showed of the library.
    struct Shown
    {
        bool stripFilled = false;
        int tiles = 0;
        bool picturesReady = false;
        bool previewReady = false;
    };
    Shown firstFrame;
    double tilesMs = -1;
    double picturesMs = -1;
    int tilesInSight = 0;
    // Frames are swapped on a render thread of their own: the items cannot be read at the swap.
    bool renderThread = false;

private:
    Shown shown() const
    {
        Shown state;
        QQuickItem *view = strip();
        if (!view)
            return state;
        const QRectF windowRect(QPointF(), window->size());
        const QRectF stripRect = view->mapRectToScene(view->boundingRect()).intersected(windowRect);
        // The view makes its delegates as the model asks, not necessarily before the first
        // frame: the strip is filled once its tiles reach its right edge, or its last item shows.
        const int rows = view->property("count").toInt();
        qreal reach = stripRect.left();
        QQuickItem *last = nullptr;
        if (rows > 0)
            QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, last), Q_ARG(int, rows - 1));
        bool lastInSight = false;
        for (QQuickItem *cell : cellsInSight()) {
            reach = std::max(reach, cell->mapRectToScene(cell->boundingRect()).right());
            lastInSight = lastInSight || cell == last;
        }
        state.stripFilled = rows == 0 || lastInSight || reach >= stripRect.right() - 1;
        state.picturesReady = true;
        for (QQuickItem *item : visualTree(view)) {
            if (item->objectName() != QLatin1String("thumbnail") || !item->isVisible())
                continue;
            if (!item->mapRectToScene(item->boundingRect()).intersects(stripRect))
                continue;
            ++state.tiles;
            state.picturesReady = state.picturesReady && item->property("ready").toBool();
        }
        // QQuickImage::Ready is 1.
        const auto *preview = window->findChild<QQuickItem *>(QStringLiteral("previewImage"));
        state.previewReady = !preview || !preview->isVisible() || preview->property("status").toInt() == 1;
        state.picturesReady = state.picturesReady && state.previewReady;
        return state;
    }

    std::unique_ptr<Studio> m_studio;
    UpdateAlerts m_alerts;
    std::unique_ptr<UpdateCheck> m_updates;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    double m_loadStarted = 0;
};

void startApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
    QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    chooseRenderer();
}

int runWindow(const QString &root)
{
    startApplication();
    MainWindow main(root);
    if (!main.load()) {
        std::fprintf(stderr,
                     main.renderThread ? "frames swapped on a render thread: use the basic render loop\n"
                                       : "the window did not draw\n");
        return 1;
    }
    const bool shown = main.waitForPictures(60000);
    const BackgroundFilterModel *filter = main.filter();
    // What the studio did before the engine loaded, again on its own: the catalog read, and
    // the folder scanned for media files no item names.
    const Library library(root);
    double started = nowMs();
    const Catalog catalog = library.load();
    const double catalogMs = nowMs() - started;
    started = nowMs();
    (void)library.withOrphans(catalog, QStringLiteral("Recovered"), QString());
    const double scanMs = nowMs() - started;
    std::printf(
        "window items=%d studio_ms=%.1f catalog_load_ms=%.1f orphan_scan_ms=%.1f load_ms=%.1f first_frame_ms=%.1f "
        "first_frame_cpu_ms=%.1f first_frame_tiles=%d first_frame_filled=%d tiles_ms=%.1f pictures_ms=%.1f tiles=%d "
        "renderer=%s platform=%s size=%dx%d\n",
        filter ? filter->count() : -1, main.studioMs, catalogMs, scanMs, main.loadMs, main.firstFrameMs,
        main.firstFrameCpuMs, main.firstFrame.tiles, main.firstFrame.stripFilled ? 1 : 0, main.tilesMs, main.picturesMs,
        main.tilesInSight,
        main.window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software ? "software" : "hardware",
        qPrintable(QGuiApplication::platformName()), main.window->width(), main.window->height());
    std::fflush(stdout);
    return shown ? 0 : 1;
}

struct Keystroke
{
    QString search;
    int key = 0; // what is typed for it: a character, or Qt::Key_Backspace
};

// Each word typed a letter at a time and taken back, each step narrowing or widening the strip.
std::vector<Keystroke> keystrokes()
{
    std::vector<Keystroke> strokes;
    for (const QString &word : {QStringLiteral("lake"), QStringLiteral("glass"), QStringLiteral("dusk"),
                                QStringLiteral("winter"), QStringLiteral("xyz")}) {
        for (qsizetype i = 1; i <= word.size(); ++i)
            strokes.push_back({word.left(i), word.at(i - 1).unicode()});
        for (qsizetype i = word.size() - 1; i >= 0; --i)
            strokes.push_back({word.left(i), Qt::Key_Backspace});
    }
    return strokes;
}

struct Timing
{
    double call = 0; // the search set, or the key delivered: filtering and the view's model updates
    double relayout = 0; // that and the polish (layout, delegates made) of the frames that follow
    double drawn = 0; // that and the frames' drawing and swap
    double latency = 0; // from the change to the last frame swapped, waits of the render loop included
    double guiCpu = 0; // the GUI thread's processor time over the same span
    int frames = 0;
    int count = 0;
    int newTiles = 0; // tiles in sight that the strip had to make
};

// One change of the search, and the frames that follow it until the window needs no more polish.
Timing measure(const MainWindow &main, FrameClock &frames, const std::function<void()> &change)
{
    QQuickWindow *window = main.window;
    // Marked rather than remembered: a tile made now may take the address of one that went.
    for (QQuickItem *cell : main.cellsInSight())
        cell->setProperty("benchShownBefore", true);
    frames.frames.clear();
    Timing timing;
    const double cpu = threadCpuMs();
    const double start = nowMs();
    change();
    const double called = nowMs();
    timing.call = called - start;
    // A change that leaves the strip as it was (the same matches) asks for no frame.
    waitForFrame(
        window, [window] { return !QQuickTest::qIsPolishScheduled(window); }, 250);
    timing.guiCpu = threadCpuMs() - cpu;
    timing.relayout = timing.call;
    timing.drawn = timing.call;
    timing.latency = timing.call;
    for (const FrameClock::Frame &frame : frames.frames) {
        // A frame drawn while the key was delivered is counted in the call already.
        if (frame.swapped <= called)
            continue;
        const double begun = std::max(frame.requested, called);
        timing.relayout += std::max(frame.polished - begun, 0.0);
        timing.drawn += frame.swapped - begun;
        timing.latency = frame.swapped - start;
    }
    timing.frames = static_cast<int>(frames.frames.size());
    timing.count = main.filter()->count();
    for (QQuickItem *cell : main.cellsInSight())
        timing.newTiles += cell->property("benchShownBefore").toBool() ? 0 : 1;
    return timing;
}

void report(const char *how, const std::vector<Timing> &timings)
{
    const auto line = [how](const char *which, const std::vector<Timing> &chosen) {
        std::vector<double> call, relayout, drawn, latency, cpu;
        for (const Timing &timing : chosen) {
            call.push_back(timing.call);
            relayout.push_back(timing.relayout);
            drawn.push_back(timing.drawn);
            latency.push_back(timing.latency);
            cpu.push_back(timing.guiCpu);
        }
        const auto cell = [](const std::vector<double> &values) {
            const Stats stats = statsOf(values);
            return QStringLiteral("%1 / %2").arg(stats.median, 6, 'f', 2).arg(stats.max, 6, 'f', 2);
        };
        std::printf("%-5s %-13s %2zu keys | %s | %s | %s | %s | %s\n", how, which, chosen.size(),
                    qPrintable(cell(call)), qPrintable(cell(relayout)), qPrintable(cell(drawn)),
                    qPrintable(cell(latency)), qPrintable(cell(cpu)));
    };
    std::vector<Timing> newTiles;
    std::vector<Timing> sameTiles;
    for (const Timing &timing : timings)
        (timing.newTiles > 0 ? newTiles : sameTiles).push_back(timing);
    line("all", timings);
    line("new tiles", newTiles);
    line("no new tiles", sameTiles);
}

int runSearch(const QString &root, bool verbose)
{
    startApplication();
    MainWindow main(root);
    if (!main.load() || !main.waitForPictures(60000)) {
        std::fprintf(stderr, "the window did not draw its pictures\n");
        return 1;
    }
    BackgroundFilterModel *filter = main.filter();
    auto *field = main.window->findChild<QQuickItem *>(QStringLiteral("searchField"));
    if (!filter || !field) {
        std::fprintf(stderr, "no search in the window\n");
        return 1;
    }
    QQuickWindow *window = main.window;
    FrameClock frames(window);
    std::printf("search over %d items, strip %s\n", filter->count(),
                qPrintable(QStringLiteral("%1×%2").arg(main.strip()->width()).arg(main.strip()->height())));

    // The typist's pace: each keystroke starts from a window at rest, its new tiles decoded.
    const int pauseMs = 200;
    const std::vector<Keystroke> strokes = keystrokes();
    std::vector<Timing> direct;
    for (const Keystroke &stroke : strokes) {
        idle(pauseMs);
        direct.push_back(measure(main, frames, [&] { filter->setSearch(stroke.search); }));
    }
    filter->setSearch(QString());
    idle(pauseMs);

    // The same as the user types them: the field, its binding to the filter, the field redrawn.
    field->forceActiveFocus();
    std::vector<Timing> typed;
    for (const Keystroke &stroke : strokes) {
        idle(pauseMs);
        typed.push_back(measure(main, frames, [&] {
            // Delivered as the window system delivers it, without running the event loop as
            // QTest does: the frames it asks for come after.
            const bool erase = stroke.key == Qt::Key_Backspace;
            const QString text = erase ? QString() : QString(QChar(stroke.key));
            const int key = erase ? int(Qt::Key_Backspace) : int(QChar(stroke.key).toUpper().unicode());
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(window, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
            QCoreApplication::sendEvent(window, &release);
        }));
        if (filter->search() != stroke.search) {
            std::fprintf(stderr, "typing gave \"%s\", not \"%s\"\n", qPrintable(filter->search()),
                         qPrintable(stroke.search));
            return 1;
        }
    }
    if (verbose) {
        std::printf(
            "  search   matches | set: call relayout drawn frames new-tiles | typed: call relayout drawn frames\n");
        for (size_t i = 0; i < strokes.size(); ++i) {
            std::printf("  %-8s %7d | %6.2f %6.2f %6.2f %d %2d | %6.2f %6.2f %6.2f %d\n",
                        qPrintable(QLatin1Char('"') + strokes[i].search + QLatin1Char('"')), direct[i].count,
                        direct[i].call, direct[i].relayout, direct[i].drawn, direct[i].frames, direct[i].newTiles,
                        typed[i].call, typed[i].relayout, typed[i].drawn, typed[i].frames);
        }
    }
    // "set": BackgroundFilterModel::search set from here; "typed": the key sent to the window.
    std::printf("median / max ms over the keystrokes:\n"
                "                       keys | search call     | + relayout      | + drawn         | "
                "to frame swapped | GUI-thread CPU\n");
    report("set", direct);
    report("typed", typed);
    return 0;
}

int runSave(const QString &root, int runs)
{
    if (!QDir().mkpath(root)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(root));
        return 2;
    }
    const Library library(root);
    Catalog catalog = catalogOf(5000);
    library.save(catalog);
    const double fileMB = static_cast<double>(QFileInfo(library.catalogPath()).size()) / 1e6;
    // A running program's saves: the first ones warm the heap and the file's pages.
    for (int i = 0; i < 3; ++i)
        library.save(catalog);

    struct Run
    {
        std::vector<double> wall;
        std::vector<double> cpu;
    };
    const auto timedSave = [&](Run &run) {
        const double cpu = processCpuMs();
        const double start = nowMs();
        library.save(catalog);
        run.wall.push_back(nowMs() - start);
        run.cpu.push_back(processCpuMs() - cpu);
    };
    Run prepended;
    Run removed;
    int serial = 5000;
    for (int i = 0; i < runs; ++i) {
        const QString title = titleOf(serial++);
        catalog.backgrounds.prepend(Background{QUuid::createUuid(), title, promptOf(title), newUuidText() + ".png",
                                               false, referenceSecondsNow(), std::nullopt});
        timedSave(prepended);
        catalog.backgrounds.removeAt(catalog.backgrounds.size() / 2);
        timedSave(removed);
    }
    std::printf("catalog of %lld items, %.2f MB, in %s\n", static_cast<long long>(catalog.backgrounds.size()), fileMB,
                qPrintable(QFileInfo(library.catalogPath()).absoluteFilePath()));
    const auto line = [](const char *what, const Run &run) {
        const Stats wall = statsOf(run.wall);
        const Stats cpu = statsOf(run.cpu);
        std::printf("%-20s %2zu saves  wall median %6.2f max %6.2f ms   CPU median %6.2f max %6.2f ms\n", what,
                    run.wall.size(), wall.median, wall.max, cpu.median, cpu.max);
    };
    line("one item prepended", prepended);
    line("one item removed", removed);
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: library_view_bench make ROOT COUNT STILL.png MOVIE.mp4\n"
                 "       library_view_bench window|search ROOT [--scratch DIR] [--verbose]\n"
                 "       library_view_bench save ROOT [RUNS]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    benchClock().start();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.size() < 2)
        return usage();
    const QString mode = arguments.takeFirst();
    const QString root = QFileInfo(arguments.takeFirst()).absoluteFilePath();
    bool verbose = false;
    QString scratchPath;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--verbose")) {
            verbose = true;
            arguments.removeAt(i--);
        } else if (arguments.at(i) == QLatin1String("--scratch") && i + 1 < arguments.size()) {
            scratchPath = QFileInfo(arguments.at(i + 1)).absoluteFilePath();
            arguments.remove(i, 2);
            --i;
        }
    }
    std::optional<QTemporaryDir> temporary;
    if (scratchPath.isEmpty()) {
        temporary.emplace();
        scratchPath = temporary->path();
    }
    isolate(scratchPath);

    if (mode == QLatin1String("make") && arguments.size() == 3) {
        QCoreApplication app(argc, argv);
        return makeLibrary(root, arguments.at(0).toInt(), arguments.at(1), arguments.at(2));
    }
    if (mode == QLatin1String("save")) {
        QCoreApplication app(argc, argv);
        return runSave(root, arguments.isEmpty() ? 20 : arguments.at(0).toInt());
    }
    if (mode == QLatin1String("window") || mode == QLatin1String("search")) {
        QGuiApplication app(argc, argv);
        return mode == QLatin1String("window") ? runWindow(root) : runSearch(root, verbose);
    }
    return usage();
}
