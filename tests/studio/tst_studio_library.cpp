/*
 * Drives a Studio through deleting, renaming, importing, exporting, dragging and undoing on a
 * library in a temporary folder. A test typically writes item files, saves a catalog through
 * Library, opens a Studio on the folder, acts, and then compares what Studio reports with what a
 * fresh Library reads from disk. Imports and exports finish on the event loop, so their results
 * are polled with the QTRY macros, while effects due at once are checked with plain QVERIFY or
 * QCOMPARE. Exports go in two steps: begin, beginItems or ask notes what is exported, then finish
 * or finishToFolder writes it. Settings, Trash and cache outlive a single test, so init clears the
 * settings and item files get random names.
 */
#include "LogoSettings.h"
#include "Exports.h"
#include "FileManager.h"
#include "ClipFixtures.h"
#include "LegibilityAnalysis.h"
#include "LogoArtwork.h"
#include "JobSupport.h"
#include "LibraryLock.h"
#include "LogCapture.h"
#include "Studio.h"
#include "Uuid.h"
#include "WorkProgress.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QCoreApplication>
#include <QImage>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <QScopeGuard>

#include <QCoroTimer>

#include <filesystem>

using namespace std::chrono_literals;

namespace {

// The export's status line names the contrast the lyrics get on what was exported.
const QRegularExpression &exportSavedWithRatio()
{
    // Built once, on the first call, and shared after that. The anchors make the whole line count:
    // "Export saved · lyrics at 4.5 : 1" matches, while the line for several items, which goes on
    // with a file name, does not.
    static const QRegularExpression pattern(QStringLiteral("^Export saved · lyrics at \\d+\\.\\d : 1$"));
    return pattern;
}

/// org.freedesktop.FileManager1 on the private test bus, noting what it was asked to show.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // Collects the URIs of all ShowItems calls in the order they came, so a test can compare both
    // their number and their encoding.
    QStringList shown;

    // The object is registered before the name is claimed, so a caller that sees the name finds
    // something behind it. If the object cannot be registered, the name is not requested; false
    // means that one of the two steps failed.
    bool start()
    {
        // The session bus is whatever the environment names, so a test has to make sure it is the
        // private one before it calls this.
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                  QDBusConnection::ExportAllSlots)
            && bus.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    // Gives the name up first, then the object. Once this has run nobody answers for the file
    // manager, which is how a test moves on to the case without one.
    ~FakeFileManager() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }

public Q_SLOTS:
    // Qt exports this slot under the interface named by Q_CLASSINFO, and D-Bus matches calls by
    // name and argument types. The unused second string (the startup id) therefore has to stay in
    // the signature.
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

/// Takes the place of the desktop's opener for file URLs while it lives.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    // The URLs in the order they were opened; while the handler is in place they end here and no
    // program is started.
    QList<QUrl> urls;

    // QDesktopServices calls the handler by its name, so "open" has to remain a slot with one QUrl
    // argument; renaming it would still compile.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The handler refers to this object, so it has to be taken back before the object goes. Taking
    // it back a second time, after a test has already done so, does no harm.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

public Q_SLOTS:
    void open(const QUrl &url) { urls.append(url); }
};

// Answers no to each key it is asked about, so a Studio built with it behaves the same whatever
// keys the machine holds.
const Studio::KeyPresence noKeys = [](const QString &) { return false; };

// Creates the file or replaces its content. A failure ends the whole run through qFatal, because a
// missing fixture would otherwise show up later as a misleading test failure.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
}

// Builds only the catalog entry; the picture has to be written separately where a test needs one.
// The default argument is evaluated on each call, so two items never share a file name by
// accident, which also keeps their names in the Trash apart.
Background item(const QString &title, const QString &file = newUuidText() + QStringLiteral(".png"))
{
    return {QUuid::createUuid(), title, QStringLiteral("p"), file, false, 1.0, std::nullopt};
}

// Encodes in memory, through a buffer that writes into the returned array. PNG keeps the exact
// colours that the pixel checks rely on; JPEG is lossy, so its one user compares only the size.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A picture of one opaque colour, so a test may sample a pixel anywhere and knows what to expect.
QImage solid(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Where the freedesktop Trash under XDG_DATA_HOME keeps a file of this name. The variable is read
// as it is, without the usual fallback, so the tests need it set. The result is right only while
// the Trash had no such name before, which the random file names ensure.
QString trashed(const QString &name)
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/") + name;
}

// The counterpart of item() for a video: the moving flag is set and the random name ends in .mp4.
// Here too the clip itself is not written.
Background movingItem(const QString &title)
{
    return {QUuid::createUuid(), title, QStringLiteral("p"), newUuidText() + QStringLiteral(".mp4"), true, 1.0,
            std::nullopt};
}

// Whether this process holds `path` open, as the preview player does while it plays.
bool isOpen(const QString &path)
{
    // The links under /proc/self/fd hold resolved absolute paths, so the wanted path is resolved
    // in the same way. The weak form also accepts a path that no longer exists, as after a file
    // has gone to the Trash.
    const std::filesystem::path wanted = std::filesystem::weakly_canonical(path.toStdString());
    // Linux lists one link here for each descriptor of this process. For a file renamed while open
    // the link shows its new path, which is why a caller may have to ask about both the old place
    // and the new one.
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // Some entry may not be readable as a link, for instance when another thread closes its
        // descriptor meanwhile. The error code keeps that from throwing; the empty path that comes
        // back matches nothing.
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == wanted)
            return true;
    }
    return false;
}

// A short clip of 24 frames with luma 200 in all four quadrants, so both the frame count and the
// mean brightness are known after an export. With audio it also carries a second stream, which an
// import is expected to leave out.
QByteArray testClip(bool audio = false)
{
    ClipSpec wanted;
    wanted.frames = 24;
    wanted.audio = audio;
    wanted.paint = [](int, AVFrame *frame) { paintQuadrants(frame, {200, 200, 200, 200}); };
    return makeClip(wanted);
}

} // namespace

// Qt Test runs the private slots as tests, apart from the specially named ones such as
// initTestCase and init. A slot ending in _data fills the table for the slot of the same name,
// which then runs once for each row.
class StudioLibraryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests. A QSettings made without arguments, as in init, finds its store
    // by these two names, so they have to be set first.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
    }

    // Runs before each test and each data row, so a logo or other setting stored by one does not
    // reach the next.
    void init() { QSettings().clear(); }

    // With a and b in the library, a is selected as soon as the Studio opens. Deleting it moves
    // the selection to b, and deleting b leaves none.
    void deletingTheSelectedItemSelectsTheNextFirst()
    {
        QTemporaryDir dir;
        const Background a = item(QStringLiteral("a"));
        const Background b = item(QStringLiteral("b"));
        writeFile(dir.filePath(a.file), "a");
        Library(dir.path()).save(Catalog{{a, b}, {}});
        Studio studio(dir.path(), noKeys);
        QCOMPARE(studio.selection(), std::optional(a.id));

        studio.deleteItem(uuidText(a.id));
        QCOMPARE(studio.catalog().backgrounds, QList<Background>{b});
        QCOMPARE(studio.selection(), std::optional(b.id));
        QVERIFY(QFile::exists(trashed(a.file)));
        QCOMPARE(studio.status(), QStringLiteral("Background removed from library and moved to Trash"));
        // Read back by a second Library, which shows that the deletion has reached the disk and
        // not only the Studio's own copy.
        QCOMPARE(Library(dir.path()).load().backgrounds, QList<Background>{b});

        // No file was ever written for b, so this also shows that an item whose file is missing
        // can still be removed.
        studio.deleteItem(uuidText(b.id));
        QVERIFY(studio.catalog().backgrounds.isEmpty());
        QVERIFY(!studio.selection());
    }

    // The selection stays on a because it was not the item removed. Neither item has a file on
    // disk; only the catalog matters here.
    void deletingAnotherItemKeepsTheSelection()
    {
        QTemporaryDir dir;
        const Background a = item(QStringLiteral("a"));
        const Background b = item(QStringLiteral("b"));
        Library(dir.path()).save(Catalog{{a, b}, {}});
        Studio studio(dir.path(), noKeys);
        studio.remove(b);
        QCOMPARE(studio.selection(), std::optional(a.id));
        QCOMPARE(studio.catalog().backgrounds, QList<Background>{a});
    }

    void failedDeleteReportsAndKeepsTheItem()
    {
        QTemporaryDir dir;
        const Background good = item(QStringLiteral("good"));
        Library(dir.path()).save(Catalog{{good}, {}});
        Studio studio(dir.path(), noKeys);
        // A name that would leave the folder is refused before anything changes.
        Background bad = good;
        // Only the file name differs; the id is still that of a real item. A known id is therefore
        // not enough, and the name has to be checked before the catalog or the selection is
        // touched.
        bad.file = QStringLiteral("../escape.png");
        const Catalog before = studio.catalog();
        studio.remove(bad);
        QCOMPARE(studio.errorText(), QStringLiteral("Invalid library filename."));
        QCOMPARE(studio.catalog(), before);
        QCOMPARE(studio.selection(), std::optional(good.id));
    }

    // A new title is saved at once; the file keeps its name; a blank one is refused.
    void renamingKeepsTheFile()
    {
        QTemporaryDir dir;
        const Background still = item(QStringLiteral("still"));
        Library(dir.path()).save(Catalog{{still}, {}});
        Studio studio(dir.path(), noKeys);
        // The spaces around the title are trimmed off before it is saved, while those inside it
        // stay.
        studio.renameItem(uuidText(still.id), QStringLiteral("  Psalm 23 at dawn  "));
        const Background renamed = Library(dir.path()).load().backgrounds.first();
        QCOMPARE(renamed.title, QStringLiteral("Psalm 23 at dawn"));
        QCOMPARE(renamed.file, still.file);
        QCOMPARE(renamed.id, still.id);
        // Trimming leaves nothing of this title, so it is refused and the catalog on disk keeps
        // the previous one.
        studio.renameItem(uuidText(still.id), QStringLiteral(" "));
        QCOMPARE(studio.errorText(), QStringLiteral("A background needs a title."));
        QCOMPARE(Library(dir.path()).load().backgrounds.first().title, QStringLiteral("Psalm 23 at dawn"));
    }

    // An item's readability measure leaves the cache with it.
    void deletingAnItemDropsItsMeasure()
    {
        QTemporaryDir dir;
        const Background still = item(QStringLiteral("still"));
        writeFile(dir.filePath(still.file), encoded(solid(16, 9, Qt::blue), "PNG"));
        Library(dir.path()).save(Catalog{{still}, {}});
        Studio studio(dir.path(), noKeys);
        (void)LegibilityAnalysis::measured(dir.filePath(still.file), false, {});
        // The cache path is worked out while the picture is still there and kept, so that the same
        // path can be looked up after the deletion. The measuring call above is made only for the
        // cache file it leaves, which the next check confirms.
        const QString measure = LegibilityAnalysis::cachePath(dir.filePath(still.file));
        QVERIFY(QFile::exists(measure));
        studio.deleteItem(uuidText(still.id));
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));
        QVERIFY(!QFile::exists(measure));
    }

    // Other work under way holds no delete.
    void deleteWorksWhileOtherWorkRuns()
    {
        QTemporaryDir dir;
        const Background a = item(QStringLiteral("a"));
        Library(dir.path()).save(Catalog{{a}, {}});
        Studio studio(dir.path(), noKeys);
        // Keeps the Studio busy for 30 ms. The plain checks below do not wait, so they see the
        // deletion done while this work is still pending.
        studio.run([](CancellationToken) -> QCoro::Task<void> { co_await QCoro::sleepFor(30ms); });
        studio.remove(a);
        QVERIFY(studio.busy());
        QVERIFY(studio.catalog().backgrounds.isEmpty());
        QVERIFY(Library(dir.path()).load().backgrounds.isEmpty());
        // Lets the sleeping work end before the Studio and the folder are destroyed.
        QTRY_VERIFY(!studio.busy());
    }

    // A player holds its file open, so the deletion has to let go of the first video, move it, and
    // then start the preview of the next. The clips are real ones because the player has to open
    // them.
    void deletingTheSelectedVideoStopsItsPlayer()
    {
        QTemporaryDir dir;
        const Background first = movingItem(QStringLiteral("first"));
        const Background second = movingItem(QStringLiteral("second"));
        writeFile(dir.filePath(first.file), testClip());
        writeFile(dir.filePath(second.file), testClip());
        Library(dir.path()).save(Catalog{{first, second}, {}});
        Studio studio(dir.path(), noKeys);
        QVERIFY(!studio.player()); // the window asks for the preview when it shows
        studio.select(first);
        QVERIFY(studio.player());
        // The player opens its file some time after the selection, so this is polled. Without the
        // wait, the later check that the file is closed could pass because it had not been opened
        // yet.
        QTRY_VERIFY(isOpen(dir.filePath(first.file)));

        // Made only after the first preview runs, so it counts just the changes that the deletion
        // causes.
        QSignalSpy players(&studio, &Studio::playerChanged);
        studio.deleteItem(uuidText(first.id));
        // Checked without waiting: the file has to be closed by the time deleteItem returns. The
        // Trash path is asked about too, since a descriptor left open would follow the file there.
        QVERIFY(!isOpen(dir.filePath(first.file)) && !isOpen(trashed(first.file)));
        QVERIFY(QFile::exists(trashed(first.file)));
        QCOMPARE(studio.selection(), std::optional(second.id));
        QVERIFY(studio.player());
        QCOMPARE(players.count(), 2); // dropped, then the next one's
        QCOMPARE(studio.status(), QStringLiteral("Background removed from library and moved to Trash"));

        studio.deleteItem(uuidText(second.id));
        QVERIFY(!studio.player());
        QVERIFY(!studio.selection());
    }

    // Compares the player object itself and counts no change signals, so a preview that was
    // stopped and started again would fail even though it ends up on the same video.
    void deletingAnotherItemLeavesThePlayerAlone()
    {
        QTemporaryDir dir;
        const Background playing = movingItem(QStringLiteral("playing"));
        const Background other = item(QStringLiteral("other"));
        writeFile(dir.filePath(playing.file), testClip());
        writeFile(dir.filePath(other.file), "png");
        Library(dir.path()).save(Catalog{{playing, other}, {}});
        Studio studio(dir.path(), noKeys);
        studio.select(playing);
        QObject *player = studio.player();
        QVERIFY(player);
        QSignalSpy players(&studio, &Studio::playerChanged);
        studio.remove(other);
        QCOMPARE(studio.player(), player);
        QCOMPARE(players.count(), 0);
        QCOMPARE(studio.selection(), std::optional(playing.id));
    }

    // The order of steps matters when the move fails: the catalog has to keep the item, and the
    // preview that was stopped for the move has to come back for the same file.
    void failedTrashMoveKeepsTheItemAndRestartsItsPreview()
    {
        QTemporaryDir dir;
        const Background playing = movingItem(QStringLiteral("playing"));
        writeFile(dir.filePath(playing.file), testClip());
        Library(dir.path()).save(Catalog{{playing}, {}});
        Studio studio(dir.path(), noKeys);
        studio.select(playing);
        // A plain file where the Trash folder should be: nothing can be moved there.
        const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
        QDir(trash).removeRecursively();
        writeFile(trash, "in the way");
        // A failing check returns from the test at once, so the blocking file is removed by a
        // guard. Left in place, it would make the deletions of later tests fail as well.
        const auto restoreTrash = qScopeGuard([&] { QFile::remove(trash); });

        // The failure has to leave four things as they were: the catalog on disk, the one in
        // memory, the file and the selection.
        studio.remove(playing);
        QVERIFY(studio.error().has_value());
        QCOMPARE(Library(dir.path()).load().backgrounds, QList<Background>{playing});
        QCOMPARE(studio.catalog().backgrounds, QList<Background>{playing});
        QVERIFY(QFile::exists(dir.filePath(playing.file)));
        QCOMPARE(studio.selection(), std::optional(playing.id));
        QVERIFY(studio.player());
        QTRY_VERIFY(isOpen(dir.filePath(playing.file)));
        // Nothing was left where Qt puts a file it could not trash.
        QVERIFY(!QDir(QStringLiteral("files")).exists());
    }

    void importingAMovieKeepsOnlyItsPicture()
    {
        QTemporaryDir dir;
        Studio studio(dir.path(), noKeys);
        // The source lies inside the library folder itself, so it counts in the file total at the
        // end. Its capital extension shows that the kind of file is recognised regardless of case.
        const QString source = dir.filePath(QStringLiteral("Clip.MOV"));
        const QByteArray clip = testClip(true);
        writeFile(source, clip);
        // Makes sure that the fixture really has a stream besides the picture; otherwise finding
        // none after the import would prove nothing.
        QCOMPARE(readClip(clip, false).otherStreams, 1);

        studio.importMedia(QUrl::fromLocalFile(source));
        QTRY_VERIFY(!studio.busy() && !anyJobRunning(studio));
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));
        const Background added = studio.catalog().backgrounds.first();
        QCOMPARE(added.title, QStringLiteral("Clip"));
        QVERIFY(added.moving);
        QVERIFY(!added.looped);
        QVERIFY(added.file.endsWith(QStringLiteral(".mp4")));
        const ClipInfo imported = readClip(readFile(dir.filePath(added.file)), false);
        QCOMPARE(imported.videoStreams, 1);
        QCOMPARE(imported.otherStreams, 0);
        // The same number of packets before and after shows that dropping the sound did not
        // shorten the picture stream.
        QCOMPARE(imported.packets, readClip(clip, false).packets);
        // The chosen file stays as it was, and no temporary file is left in the library.
        QCOMPARE(readFile(source), clip);
        // The catalog, the item and the library's lock.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
    }

    // Two modes with the same logo: Overlay has to draw it on the exported picture, Scene must
    // not.
    void exportUsesTheLogoNotedWhenThePanelOpened_data()
    {
        QTest::addColumn<LogoMode>("mode");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("clean overlay") << LogoMode::Overlay << true;
        QTest::newRow("AI in scene") << LogoMode::Scene << false;
    }

    void exportUsesTheLogoNotedWhenThePanelOpened()
    {
        QFETCH(LogoMode, mode);
        QFETCH(bool, drawn);
        QTemporaryDir dir;
        const Background still = item(QStringLiteral("still"));
        writeFile(dir.filePath(still.file), encoded(solid(320, 180, Qt::black), "PNG"));
        Library(dir.path()).save(Catalog{{still}, {}});
        Studio studio(dir.path(), noKeys);
        // A white logo on a black picture, centred at a fraction of 0.3, covers the middle pixel.
        // That pixel alone then tells whether the logo was drawn.
        studio.logo()->setData(LogoArtwork::normalizedPNG(encoded(solid(100, 100, Qt::white), "PNG")));
        studio.logo()->setMode(mode);
        studio.logo()->setPosition(LogoPosition::Center);
        studio.logo()->setFraction(0.3);

        // A shade of 0 leaves the colours alone, so the logo's white stays 255 and the picture's
        // black stays 0.
        studio.exports()->setShade(0);
        // begin notes the logo and returns a suggested file name; an empty name would mean that no
        // export can start now.
        QVERIFY(!studio.exports()->begin().isEmpty());
        // Changes while the panel is open do not reach this export.
        studio.logo()->remove();
        // If the removal reached the export, the Overlay row would give 0 in place of 255.
        studio.logo()->setMode(LogoMode::Overlay);
        const QString target = dir.filePath(QStringLiteral("out.png"));
        studio.exports()->finish(QUrl::fromLocalFile(target));
        QTRY_VERIFY(!studio.busy() && !anyJobRunning(studio));
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));
        // (160, 90) is the centre of the 320 by 180 picture, under the logo when one is drawn.
        QCOMPARE(qRed(QImage(target).pixel(160, 90)), drawn ? 255 : 0);
    }

    // The picture is white, so red is 255 × (1 − shade) after the limits are applied. 0.5 gives
    // 127.5, about 128; 5.0 gives 51, which is 255 × 0.2, so the shade stops at 0.8. Values that
    // are not finite count as 0, even plus infinity, which does not become the maximum.
    void oneShadeRuleForEveryExport_data()
    {
        QTest::addColumn<double>("shade");
        QTest::addColumn<int>("red");
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("+inf") << infinity << 255;
        QTest::newRow("-inf") << -infinity << 255;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 255;
        QTest::newRow("below 0") << -1.0 << 255;
        QTest::newRow("above the maximum") << 5.0 << 51;
        QTest::newRow("within") << 0.5 << 128;
    }

    // A single export and an export of several read the same shade out of the same value.
    void oneShadeRuleForEveryExport()
    {
        QFETCH(double, shade);
        QFETCH(int, red);
        QTemporaryDir dir;
        const Background still = item(QStringLiteral("white"));
        writeFile(dir.filePath(still.file), encoded(solid(320, 180, Qt::white), "PNG"));
        Library(dir.path()).save(Catalog{{still}, {}});
        Studio studio(dir.path(), noKeys);
        // begin takes the selected item, whereas beginItems further down is given its ids.
        studio.selectId(uuidText(still.id));

        studio.exports()->setShade(shade);
        QVERIFY(!studio.exports()->begin().isEmpty());
        const QString single = dir.filePath(QStringLiteral("single.png"));
        studio.exports()->finish(QUrl::fromLocalFile(single));
        QTRY_VERIFY(!studio.busy() && !anyJobRunning(studio));
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));

        const QString folder = dir.filePath(QStringLiteral("several"));
        QVERIFY(QDir().mkpath(folder));
        // The raw value is set again, so the second export also starts from the same unlimited
        // number.
        studio.exports()->setShade(shade);
        QVERIFY(studio.exports()->beginItems({uuidText(still.id)}));
        studio.exports()->finishToFolder(QUrl::fromLocalFile(folder));
        QTRY_VERIFY(!studio.busy() && !anyJobRunning(studio));
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));
        const QStringList written = QDir(folder).entryList(QDir::Files);
        // The name inside the folder is chosen by the export, so the test looks up the one file
        // written there without assuming its name.
        QCOMPARE(written.size(), 1);

        const int singleRed = qRed(QImage(single).pixel(160, 90));
        QCOMPARE(qRed(QImage(QDir(folder).filePath(written.first())).pixel(160, 90)), singleRed);
        // One step of tolerance, since 127.5 may be rounded either way. The two exports, in
        // contrast, have to agree exactly.
        QVERIFY2(qAbs(singleRed - red) <= 1, qPrintable(QString::number(singleRed)));
    }

    void exportingAVideoReplacesTheChosenFile()
    {
        QTemporaryDir dir;
        const Background video = movingItem(QStringLiteral("Evening: Hymn 4/7"));
        const QByteArray clip = testClip();
        writeFile(dir.filePath(video.file), clip);
        Library(dir.path()).save(Catalog{{video}, {}});
        Studio studio(dir.path(), noKeys);
        const QString target = dir.filePath(QStringLiteral("out.mp4"));
        writeFile(target, "an older export");

        studio.exports()->setShade(0.5);
        // The colon and the slash each become a space, so "Evening: Hymn" gets two spaces. The
        // extension comes from the item being a video.
        QCOMPARE(studio.exports()->begin(), QStringLiteral("Evening  Hymn 4 7.mp4"));
        qint64 framesDone = 0;
        connect(&studio, &Studio::progressChanged, this, [&] {
            // Only counts reported while the progress is active are kept, so whatever is signalled
            // after the end cannot overwrite the last frame number.
            if (studio.progress()->active())
                framesDone = qint64(studio.progress()->done());
        });
        studio.exports()->finish(QUrl::fromLocalFile(target));
        QTRY_VERIFY(!studio.busy() && !anyJobRunning(studio));
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));
        QVERIFY2(exportSavedWithRatio().match(studio.status()).hasMatch(), qPrintable(studio.status()));
        const ClipInfo exported = readClip(readFile(target));
        QCOMPARE(exported.pictures.size(), size_t(24));
        // Black is 16 in this luma range, so the shade works on the distance from 16: 16 + 184 ×
        // 0.5 = 108. Halving the raw 200 would give 100, outside the tolerance of 3 that is left
        // for lossy encoding.
        QVERIFY(qAbs(exported.pictures.front().meanLuma() - (16 + (200 - 16) * 0.5)) < 3);
        QCOMPARE(framesDone, 24);
        // The export reads the library's clip and must leave its bytes alone.
        QCOMPARE(readFile(dir.filePath(video.file)), clip);
    }

    // A quit during an export, as SIGTERM makes one, stops it within a frame and leaves neither
    // a temporary file beside the target nor a record of it in the library.
    void quittingDuringAnExportLeavesNoTemporary()
    {
        QTemporaryDir dir;
        // A folder of its own for the target, so that listing it shows at once whether anything
        // was left beside the export.
        QTemporaryDir exports;
        const Background video = movingItem(QStringLiteral("Long"));
        ClipSpec wanted;
        wanted.width = 640;
        wanted.height = 360;
        wanted.frames = 600;
        // The first quadrant changes with each frame and wraps after 199, which keeps the value
        // within a byte over all 600 frames. Size and length make the export last long enough to
        // be interrupted.
        wanted.paint = [](int index, AVFrame *frame) { paintQuadrants(frame, {uint8_t(index % 200), 90, 160, 220}); };
        writeFile(dir.filePath(video.file), makeClip(wanted));
        Library(dir.path()).save(Catalog{{video}, {}});
        const QString target = exports.filePath(QStringLiteral("Long.mp4"));
        writeFile(target, "an older export");

        // Held by a pointer so that the Studio can be destroyed in the middle of the export, while
        // both folders still exist for the checks.
        auto studio = std::make_unique<Studio>(dir.path(), noKeys);
        studio->exports()->setShade(0.5);
        QVERIFY(!studio->exports()->begin().isEmpty());
        studio->exports()->finish(QUrl::fromLocalFile(target));
        // The record in the library is there as soon as finish returns. Checking it here gives
        // weight to the later check that it has gone.
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral(".export"))));
        // Waits for the first finished frame, so the quit hits an export that is really writing.
        // The limit is 20 seconds, as encoding may start slowly on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(studio->progress()->done() > 0, 20000);
        QVERIFY(studio->busy());
        // The destructor has to stop the work and clean up before it returns; the checks below do
        // not wait.
        studio.reset();

        // The listing includes hidden files, so a temporary with a leading dot would be found too.
        QCOMPARE(QDir(exports.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Long.mp4")});
        QCOMPARE(readFile(target), QByteArray("an older export"));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral(".export"))));
    }

    // Cancel during a long export: the chosen file stays as it was, nothing is left beside it,
    // and nothing is reported as a failure.
    void cancellingAnExportKeepsTheChosenFile()
    {
        QTemporaryDir dir;
        QTemporaryDir exports;
        const Background video = movingItem(QStringLiteral("Long"));
        ClipSpec wanted;
        wanted.width = 640;
        wanted.height = 360;
        wanted.frames = 600;
        wanted.paint = [](int index, AVFrame *frame) { paintQuadrants(frame, {uint8_t(index % 200), 90, 160, 220}); };
        writeFile(dir.filePath(video.file), makeClip(wanted));
        Library(dir.path()).save(Catalog{{video}, {}});
        const QString target = exports.filePath(QStringLiteral("Long.mp4"));
        writeFile(target, "an older export");

        Studio studio(dir.path(), noKeys);
        // running is checked before, during and after the export, to show that it follows this one
        // job.
        QVERIFY(!studio.exports()->running());
        studio.exports()->setShade(0.5);
        QVERIFY(!studio.exports()->begin().isEmpty());
        studio.exports()->finish(QUrl::fromLocalFile(target));
        QVERIFY(studio.exports()->running());
        QTRY_VERIFY_WITH_TIMEOUT(studio.progress()->done() > 0, 20000);
        // Progress is counted in frames, so the total equals the 600 frames of the clip.
        QCOMPARE(studio.progress()->total(), 600.0);
        // Cancelling only asks the job to stop; the end is awaited on the next line before the
        // state is checked.
        studio.exports()->cancel();
        QTRY_VERIFY(!studio.busy() && !anyJobRunning(studio));
        QVERIFY(!studio.exports()->running());
        QVERIFY(!studio.progress()->active());
        QCOMPARE(studio.status(), QStringLiteral("Export cancelled"));
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));
        // Nothing was saved, so there is no file to offer to the file manager.
        QVERIFY(!studio.exports()->canShow());
        QCOMPARE(QDir(exports.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Long.mp4")});
        QCOMPARE(readFile(target), QByteArray("an older export"));
    }

    // "Export saved" offers the file to the file manager, which is asked over D-Bus to show it
    // selected; without one, its folder is opened instead. Until other work is reported.
    void savedExportCanBeShownInFiles()
    {
        // The fake claims the file manager's name on the session bus. On a desktop's own bus that
        // could clash with the real one, so the test is skipped unless the variable is set.
        if (qEnvironmentVariableIsEmpty("VELUMEN_TEST_BUS"))
            QSKIP("Needs the private session bus: run under tests/support/session.sh.");
        QTemporaryDir dir;
        const Background still = item(QStringLiteral("Psalm"));
        writeFile(dir.filePath(still.file), encoded(solid(32, 18, Qt::red), "PNG"));
        Library(dir.path()).save(Catalog{{still}, {}});
        Studio studio(dir.path(), noKeys);
        // The space and the # are deliberate: in a URI they have to become %20 and %23, as a bare
        // # would start a fragment and cut off the file name.
        const QString target = dir.filePath(QStringLiteral("My exports/Psalm #1.png"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("My exports")));
        studio.exports()->setShade(0);
        QVERIFY(!studio.exports()->begin().isEmpty());
        studio.exports()->finish(QUrl::fromLocalFile(target));
        QTRY_VERIFY(!studio.busy() && !anyJobRunning(studio));
        QVERIFY2(exportSavedWithRatio().match(studio.status()).hasMatch(), qPrintable(studio.status()));
        QVERIFY(studio.exports()->canShow());
        QCOMPARE(studio.exports()->files(), QStringList{target});

        // Carries one flag for each request: true when the file manager took it, false when the
        // folder had to be opened instead or nothing answered.
        QSignalSpy finished(studio.fileManager(), &FileManager::finished);
        {
            // Lives only in this block. Its destructor gives up the bus name, so the next request
            // finds no file manager.
            FakeFileManager fileManager;
            QVERIFY(fileManager.start());
            studio.exports()->show();
            QTRY_COMPARE(finished.size(), 1);
            QCOMPARE(finished.first().first().toBool(), true);
            QCOMPARE(fileManager.shown, QStringList{QUrl::fromLocalFile(target).toString(QUrl::FullyEncoded)});
        }

        // Catches the fallback, which opens the folder and not the file. Without it the test would
        // start a real program.
        OpenedUrls opened;
        studio.exports()->show();
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(finished.last().first().toBool(), false);
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(dir.filePath(QStringLiteral("My exports")))});

        // Nothing answers at all (no opener either): a sentence says where the files are.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        studio.exports()->show();
        QTRY_COMPARE(finished.size(), 3);
        QCOMPARE(studio.errorText(),
                 QStringLiteral("No file manager answered. The files are in “%1”.")
                     .arg(dir.filePath(QStringLiteral("My exports"))));
        // Clears the sentence from the failed request, so that the import starts without an old
        // error.
        studio.clearError();

        // Starting other work withdraws the offer at once; the import is still under way when
        // canShow is checked.
        studio.importMedia(QUrl::fromLocalFile(dir.filePath(still.file)));
        QVERIFY(!studio.exports()->canShow());
        QTRY_VERIFY(!studio.busy() && !anyJobRunning(studio));
    }

    // Several items into one folder: each under its own name, a name already taken (by an
    // earlier export or by an item of the same title) gets a number; nothing is replaced.
    void exportingSeveralItemsIntoAFolder()
    {
        QTemporaryDir dir;
        QTemporaryDir exports;
        const Background first = item(QStringLiteral("Psalm"));
        const Background twin = item(QStringLiteral("Psalm"));
        const Background video = movingItem(QStringLiteral("Waves"));
        writeFile(dir.filePath(first.file), encoded(solid(32, 18, Qt::red), "PNG"));
        // Twins differ only in colour, so the blue pixel checked at the end tells which of them
        // received which number.
        writeFile(dir.filePath(twin.file), encoded(solid(32, 18, Qt::blue), "PNG"));
        writeFile(dir.filePath(video.file), testClip());
        Library(dir.path()).save(Catalog{{first, twin, video}, {}});
        // Takes the plain name beforehand, so the two items of that title have to become "Psalm
        // 2.png" and "Psalm 3.png".
        writeFile(exports.filePath(QStringLiteral("Psalm.png")), "an older export");
        Studio studio(dir.path(), noKeys);

        studio.exports()->setShade(0);
        // The press decides the panel: a file for one item, a folder for several, none for nothing.
        QSignalSpy fileAsked(studio.exports(), &Exports::fileAsked);
        QSignalSpy folderAsked(studio.exports(), &Exports::folderAsked);
        studio.exports()->ask({});
        studio.exports()->ask({QStringLiteral("not an id")});
        // Neither an empty list nor an unknown id leads to a question, and an unknown id is
        // ignored without a signal.
        QVERIFY(fileAsked.isEmpty() && folderAsked.isEmpty());
        studio.exports()->ask({uuidText(video.id)});
        QCOMPARE(fileAsked.size(), 1);
        QCOMPARE(fileAsked.first(), (QVariantList{QStringLiteral("Waves.mp4"), true, QStringLiteral("mp4")}));
        // ask also notes the three items, so finishToFolder can follow without a call to
        // beginItems.
        studio.exports()->ask({uuidText(first.id), uuidText(twin.id), uuidText(video.id)});
        QCOMPARE(folderAsked.size(), 1);
        QCOMPARE(folderAsked.first(), (QVariantList{3, false}));
        QSignalSpy progress(&studio, &Studio::progressChanged);
        studio.exports()->finishToFolder(QUrl::fromLocalFile(exports.path()));
        QVERIFY(studio.busy());
        QTRY_VERIFY(!studio.busy() && !anyJobRunning(studio));
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));
        // In the order of the items asked for; the loop below relies on that to pair each item
        // with its exported name.
        const QStringList written{exports.filePath(QStringLiteral("Psalm 2.png")),
                                  exports.filePath(QStringLiteral("Psalm 3.png")),
                                  exports.filePath(QStringLiteral("Waves.mp4"))};
        // The worst readability of the three, and the file it belongs to.
        double worst = 1e9;
        // The expected line is worked out apart from the export, by measuring the library's own
        // files. The start value is far above a real ratio, so the first item replaces it, and on
        // a tie the earlier item keeps its place.
        QString worstName;
        const QList<Background> sources{first, twin, video};
        for (qsizetype index = 0; index < sources.size(); ++index) {
            const double ratio = LegibilityAnalysis::measured(dir.filePath(sources.at(index).file),
                                                              sources.at(index).moving, {})
                                     .worst(0)
                                     .ratio;
            if (ratio < worst) {
                worst = ratio;
                worstName = QFileInfo(written.at(index)).fileName();
            }
        }
        QCOMPARE(
            studio.status(),
            QStringLiteral("Export saved · lyrics at %1 in “%2”").arg(LegibilityMeasure::ratioText(worst), worstName));
        QCOMPARE(studio.exports()->files(), written);
        QCOMPARE(readFile(exports.filePath(QStringLiteral("Psalm.png"))), QByteArray("an older export"));
        // The second file holds the second twin, so the numbers are given in the order of the
        // items.
        QCOMPARE(qBlue(QImage(written.at(1)).pixel(1, 1)), 255);
        QCOMPARE(readClip(readFile(written.at(2))).pictures.size(), size_t(24));
        QVERIFY(!progress.isEmpty());
    }

    // The selected a goes together with c, so the selection has to land on b, the one item left.
    // The status line counts what was removed, where a single deletion has a wording without a
    // number.
    void deletingSeveralItems()
    {
        QTemporaryDir dir;
        const Background a = item(QStringLiteral("a"));
        const Background b = item(QStringLiteral("b"));
        const Background c = item(QStringLiteral("c"));
        for (const Background &each : {a, b, c})
            writeFile(dir.filePath(each.file), "x");
        Library(dir.path()).save(Catalog{{a, b, c}, {}});
        Studio studio(dir.path(), noKeys);
        studio.deleteItems({uuidText(a.id), uuidText(c.id)});
        QCOMPARE(studio.catalog().backgrounds, QList<Background>{b});
        QCOMPARE(studio.selection(), std::optional(b.id));
        QVERIFY(QFileInfo::exists(trashed(a.file)) && QFileInfo::exists(trashed(c.file)));
        QCOMPARE(studio.status(), QStringLiteral("2 backgrounds removed from library and moved to Trash"));
    }

    // Undo brings the last deletion back from the Trash, and the catalog file is as it was to
    // the byte; an item whose file the Trash lost stays out, and a sentence names it.
    void undoBringsTheLastDeletionBack_data()
    {
        // The numbers are positions in the list a to e. "deleted" is removed in one go; "emptied"
        // is the part of it that then vanishes from the Trash. An empty status stands for a line
        // that stays as the deletion left it.
        QTest::addColumn<QList<int>>("deleted");
        QTest::addColumn<QList<int>>("emptied");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("one") << QList<int>{2} << QList<int>{}
                             << QStringLiteral("Background brought back from the Trash") << QString();
        QTest::newRow("three, the selected one among them")
            << QList<int>{0, 2, 4} << QList<int>{} << QStringLiteral("3 backgrounds brought back from the Trash")
            << QString();
        QTest::newRow("one of two no longer in the Trash")
            << QList<int>{1, 3} << QList<int>{1} << QStringLiteral("Background brought back from the Trash")
            << QStringLiteral("The Trash no longer holds “b”, so it could not come back.");
        QTest::newRow("both no longer in the Trash")
            << QList<int>{1, 3} << QList<int>{1, 3} << QString()
            << QStringLiteral("The Trash no longer holds 2 of the backgrounds, so they could not come back.");
    }

    void undoBringsTheLastDeletionBack()
    {
        QFETCH(QList<int>, deleted);
        QFETCH(QList<int>, emptied);
        QFETCH(QString, status);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QList<Background> items;
        for (const char *title : {"a", "b", "c", "d", "e"}) {
            items.append(item(QString::fromLatin1(title)));
            writeFile(dir.filePath(items.last().file), title);
        }
        Library(dir.path()).save(Catalog{items, {}});
        // Reads the catalog file as raw bytes on each call, so a change in order or layout would
        // show that comparing the loaded items could miss. A file that cannot be opened gives an
        // empty array.
        const auto catalogBytes = [&] {
            QFile file(Library(dir.path()).catalogPath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        Studio studio(dir.path(), noKeys);
        // Taken after the Studio has opened the library, so the comparison covers just the
        // deletion and its undoing.
        const QByteArray before = catalogBytes();
        QVERIFY(!studio.canUndoDelete());

        QStringList ids;
        for (const int index : deleted)
            ids.append(uuidText(items.at(index).id));
        studio.deleteItems(ids);
        QCOMPARE(studio.catalog().backgrounds.size(), items.size() - deleted.size());
        QVERIFY(studio.canUndoDelete() && studio.undoOffered());
        // The Trash keeps a .trashinfo record in its info folder beside each file. Emptying an
        // item below removes both, as a real emptying would, so that no half of the pair is left.
        const auto trashRecord = [](const Background &each) {
            return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/info/") + each.file
                + QStringLiteral(".trashinfo");
        };
        for (const int index : emptied) {
            QVERIFY(QFile::remove(trashed(items.at(index).file)));
            QVERIFY(QFile::remove(trashRecord(items.at(index))));
        }

        // The line left by the deletion. It serves to notice that the undo has reported something,
        // and as the expected line when nothing could come back.
        const QString statusBefore = studio.status();
        studio.undoDelete();
        // The offer is used up as soon as undoDelete is called, before its result is in, so it
        // cannot be started twice for one deletion.
        QVERIFY(!studio.canUndoDelete() && !studio.undoOffered());
        // A partial undo gives both a status and an error, a full one only a status, and a failed
        // one only an error; either of them ends the wait.
        QTRY_VERIFY(studio.status() != statusBefore || studio.error());
        QCOMPARE(studio.status(), status.isEmpty() ? statusBefore : status);
        QCOMPARE(studio.errorText(), error);

        if (emptied.isEmpty()) {
            // Only a complete undo can restore the exact bytes; with an item lost the catalog has
            // to differ.
            QCOMPARE(catalogBytes(), before);
            QCOMPARE(studio.catalog().backgrounds, items);
        }
        for (const int index : deleted) {
            const Background &each = items.at(index);
            const bool back = !emptied.contains(index);
            QCOMPARE(studio.catalog().backgrounds.contains(each), back);
            QCOMPARE(QFileInfo::exists(dir.filePath(each.file)), back);
            // Holds for both kinds: a restored file has moved out of the Trash, and an emptied one
            // was removed above.
            QVERIFY(!QFileInfo::exists(trashed(each.file)));
            // The Trash lists nothing it no longer holds.
            QVERIFY(!QFileInfo::exists(trashRecord(each)));
        }
        if (!emptied.isEmpty() && emptied.size() < deleted.size()) {
            // The others come back in their places.
            QList<Background> expected = items;
            // With b lost out of b and d, the expected order is a, c, d, e: d returns between c
            // and e and is not put at the end.
            for (const int index : emptied)
                expected.removeAll(items.at(index));
            QCOMPARE(studio.catalog().backgrounds, expected);
        }
        // Whatever came back, the catalog on disk and the one in memory have to agree.
        QCOMPARE(Library(dir.path()).load(), studio.catalog());
    }

    // Only the last deletion comes back; a later status line no longer offers it, the menu still does.
    void undoIsOfTheLastDeletionOnly()
    {
        QTemporaryDir dir;
        const Background a = item(QStringLiteral("a"));
        const Background b = item(QStringLiteral("b"));
        const Background c = item(QStringLiteral("c"));
        for (const Background &each : {a, b, c})
            writeFile(dir.filePath(each.file), "x");
        Library(dir.path()).save(Catalog{{a, b, c}, {}});
        Studio studio(dir.path(), noKeys);
        studio.deleteItem(uuidText(a.id));
        // Takes the place of the earlier deletion of a, which from here on cannot be undone.
        studio.deleteItem(uuidText(c.id));
        studio.renameItem(uuidText(b.id), QStringLiteral("b2"));
        QVERIFY(studio.canUndoDelete());
        // The rename has put up its own status line. That withdraws the offer tied to the line,
        // while canUndoDelete still holds.
        QVERIFY(!studio.undoOffered());
        studio.undoDelete();
        // One item was left and only c comes back, which makes two. It returns after b, where it
        // stood before.
        QTRY_COMPARE(studio.catalog().backgrounds.size(), 2);
        QCOMPARE(studio.catalog().backgrounds.last().id, c.id);
        QVERIFY(QFileInfo::exists(trashed(a.file)));
        QVERIFY(!studio.canUndoDelete());
    }

    // A drag of two tiles offers two files named by their titles, told apart when alike, with
    // the library's bytes; the next drag's folder replaces the last one's.
    void dragOffersEachFileUnderItsTitle()
    {
        QTemporaryDir dir;
        const Background first = item(QStringLiteral("Psalm 23: dawn"));
        const Background second = item(QStringLiteral("Psalm 23: dawn"));
        const Background third = movingItem(QStringLiteral("Waves"));
        writeFile(dir.filePath(first.file), "first");
        writeFile(dir.filePath(second.file), "second");
        writeFile(dir.filePath(third.file), "third");
        Library(dir.path()).save(Catalog{{first, second, third}, {}});
        Studio studio(dir.path(), noKeys);

        // dragUris gives text as a drag needs it; parsing it as URLs lets the test work with local
        // paths and also checks the encoding.
        const auto urlsOf = [&](const QStringList &ids) {
            QList<QUrl> urls;
            for (const QString &uri : studio.dragUris(ids))
                urls.append(QUrl(uri));
            return urls;
        };
        const QList<QUrl> urls = urlsOf({uuidText(first.id), uuidText(second.id)});
        QCOMPARE(urls.size(), 2);
        QStringList names;
        for (const QUrl &url : urls) {
            QVERIFY(url.isLocalFile());
            // The offered paths lie in the cache and not in the library, so the files can carry
            // readable names while the library keeps its random ones.
            QVERIFY(url.toLocalFile().startsWith(qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/Velumen/")));
            names.append(QFileInfo(url.toLocalFile()).fileName());
        }
        // The colon turns into a space, which leaves two in a row, and the second of two equal
        // names gets a 2 before the extension.
        QCOMPARE(names, (QStringList{QStringLiteral("Psalm 23  dawn.png"), QStringLiteral("Psalm 23  dawn 2.png")}));
        QFile offered(urls.at(1).toLocalFile());
        QVERIFY(offered.open(QIODevice::ReadOnly));
        // Reading through the second link has to give the second item's bytes, so the equal titles
        // have not mixed up the files.
        QCOMPARE(offered.readAll(), QByteArray("second"));

        const QList<QUrl> next = urlsOf({uuidText(third.id)});
        QCOMPARE(next.size(), 1);
        QCOMPARE(QFileInfo(next.first().toLocalFile()).fileName(), QStringLiteral("Waves.mp4"));
        // Making the next drag has already removed the earlier folder, so links from a drag are
        // good only until then.
        QVERIFY(!QFileInfo::exists(urls.first().toLocalFile()));
        // Only the links went: the library keeps every file.
        for (const Background &each : {first, second, third})
            QVERIFY(QFileInfo::exists(dir.filePath(each.file)));
    }

    void unreadableLogoKeepsTheCurrentOne()
    {
        QTemporaryDir dir;
        Studio studio(dir.path(), noKeys);
        // setData stores the bytes without checking them, so a plain word can stand for the
        // current logo. It has to survive the failed import unchanged.
        studio.logo()->setData(QByteArray("current"));
        const QString logo = dir.filePath(QStringLiteral("broken.png"));
        writeFile(logo, "not a picture");
        QSignalSpy finished(studio.logo(), &LogoSettings::importFinished);
        studio.logo()->importFile(QUrl::fromLocalFile(logo));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(studio.errorText(), QStringLiteral("Choose a readable PNG or JPEG logo."));
        QCOMPARE(studio.logo()->data(), std::optional(QByteArray("current")));
    }

    void importingAJpegAddsAPngItem()
    {
        QTemporaryDir dir;
        Studio studio(dir.path(), noKeys);
        // Has two dots, to show that only the last extension is cut off the title:
        // "Sunset.final.jpeg" becomes "Sunset.final".
        const QString source = dir.filePath(QStringLiteral("Sunset.final.jpeg"));
        writeFile(source, encoded(solid(64, 48, Qt::darkCyan), "JPEG"));
        QSignalSpy status(&studio, &Studio::statusChanged);
        studio.importMedia(QUrl::fromLocalFile(source));
        QTRY_VERIFY(!studio.busy() && !anyJobRunning(studio));
        // Exactly two status changes belong to an import, so one that reported some step twice
        // would fail here.
        QCOMPARE(status.count(), 2);
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));
        QCOMPARE(studio.status(), QStringLiteral("Saved to your library"));
        const Background added = studio.catalog().backgrounds.first();
        QCOMPARE(added.title, QStringLiteral("Sunset.final"));
        QCOMPARE(added.prompt, QStringLiteral("Imported from your computer"));
        QVERIFY(!added.moving);
        QVERIFY(added.file.endsWith(QStringLiteral(".png")));
        QCOMPARE(QImage(dir.filePath(added.file)).size(), QSize(64, 48));
        QCOMPARE(studio.selection(), std::optional(added.id));
    }

    // Files dropped together: the good ones are added in turn, each failure is named by its file.
    void importingSeveralFilesGoesOnPastAFailure()
    {
        QTemporaryDir dir;
        QTemporaryDir picked;
        Studio studio(dir.path(), noKeys);
        const QString first = picked.filePath(QStringLiteral("Dawn.png"));
        const QString broken = picked.filePath(QStringLiteral("broken.png"));
        const QString last = picked.filePath(QStringLiteral("Clip.MOV"));
        writeFile(first, encoded(solid(32, 18, Qt::red), "PNG"));
        writeFile(broken, "nope");
        writeFile(last, testClip());
        // The last entry is not a local file. It adds no item and no sentence of its own, since
        // the error below names only broken.png.
        studio.importFiles({QUrl::fromLocalFile(first), QUrl::fromLocalFile(broken), QUrl::fromLocalFile(last),
                            QUrl(QStringLiteral("https://example.com/remote.png"))});
        QTRY_VERIFY(!studio.busy() && !anyJobRunning(studio));
        QCOMPARE(studio.errorText(), QStringLiteral("broken.png: Cannot export this image as PNG."));
        QCOMPARE(studio.status(), QStringLiteral("Generation needs attention"));
        QCOMPARE(studio.catalog().backgrounds.size(), 2);
        // Each import goes to the front of the list, so the last good file comes first and is also
        // the one selected.
        QCOMPARE(studio.catalog().backgrounds.at(0).title, QStringLiteral("Clip"));
        QVERIFY(studio.catalog().backgrounds.at(0).moving);
        QCOMPARE(studio.catalog().backgrounds.at(1).title, QStringLiteral("Dawn"));
        QCOMPARE(studio.selection(), std::optional(studio.catalog().backgrounds.at(0).id));
    }

    // A single import gives the plain sentence, without the file name that importFiles puts before
    // it, and adds nothing to the library.
    void importingAnUnreadablePictureNeedsAttention()
    {
        QTemporaryDir dir;
        Studio studio(dir.path(), noKeys);
        const QString source = dir.filePath(QStringLiteral("broken.png"));
        writeFile(source, "nope");
        studio.importMedia(QUrl::fromLocalFile(source));
        QTRY_VERIFY(!studio.busy() && !anyJobRunning(studio));
        QCOMPARE(studio.errorText(), QStringLiteral("Cannot export this image as PNG."));
        QCOMPARE(studio.status(), QStringLiteral("Generation needs attention"));
        QVERIFY(studio.catalog().backgrounds.isEmpty());
    }

    // Red starts at 200 and ends at 200 × (1 − shade). 1.5 is limited to 0.8 and gives 40; a
    // negative value and NaN count as 0 and leave 200; 0.5 gives 100.
    void exportingAStillClampsTheShade_data()
    {
        QTest::addColumn<double>("shade");
        QTest::addColumn<int>("red");
        QTest::newRow("too much") << 1.5 << 40;
        QTest::newRow("negative") << -0.2 << 200;
        QTest::newRow("not a number") << qQNaN() << 200;
        QTest::newRow("half") << 0.5 << 100;
    }

    void exportingAStillClampsTheShade()
    {
        QFETCH(double, shade);
        QFETCH(int, red);
        QTemporaryDir dir;
        const Background still = item(QStringLiteral("Sunrise: Psalm 19/1"));
        writeFile(dir.filePath(still.file), encoded(solid(32, 18, QColor(200, 0, 0)), "PNG"));
        Library(dir.path()).save(Catalog{{still}, {}});
        Studio studio(dir.path(), noKeys);

        studio.exports()->setShade(shade);
        QCOMPARE(studio.exports()->begin(), QStringLiteral("Sunrise  Psalm 19 1.png"));
        const QString target = dir.filePath(QStringLiteral("out.png"));
        // Made after begin, so it counts only the export: one change to busy and one back.
        QSignalSpy busy(&studio, &Studio::busyChanged);
        studio.exports()->finish(QUrl::fromLocalFile(target));
        QTRY_COMPARE(busy.count(), 2);
        QVERIFY(!studio.busy());
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));
        QVERIFY2(exportSavedWithRatio().match(studio.status()).hasMatch(), qPrintable(studio.status()));
        QVERIFY(qAbs(qRed(QImage(target).pixel(5, 5)) - red) <= 1);
        // An export adds nothing to the library, although the target lies in its folder.
        QCOMPARE(studio.catalog().backgrounds.size(), 1);
    }

    // An export runs beside other work; a second one waits for the first.
    void exportRunsBesideOtherWork()
    {
        QTemporaryDir dir;
        const Background still = item(QStringLiteral("still"));
        writeFile(dir.filePath(still.file), encoded(solid(8, 8, Qt::blue), "PNG"));
        Library(dir.path()).save(Catalog{{still}, {}});
        Studio studio(dir.path(), noKeys);
        studio.exports()->setShade(0.25);
        QVERIFY(!studio.exports()->begin().isEmpty());
        // Started between begin and finish, so the export has to go ahead while other work is
        // already running.
        studio.run([](CancellationToken) -> QCoro::Task<void> { co_await QCoro::sleepFor(30ms); });
        const QString target = dir.filePath(QStringLiteral("out.png"));
        studio.exports()->finish(QUrl::fromLocalFile(target));
        QVERIFY(studio.exports()->running());
        studio.exports()->setShade(0.0);
        // While the first export runs, begin returns an empty name and starts nothing.
        QVERIFY(studio.exports()->begin().isEmpty());
        QTRY_VERIFY(!studio.busy());
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));
        QVERIFY(QFile::exists(target));
        studio.exports()->setShade(0.0);
        // Once the first has ended, begin offers a name again.
        QCOMPARE(studio.exports()->begin().isEmpty(), false);
    }

    // Another program's lock: the library stays closed, and a default run's log says why once.
    void refusedLockLeavesOneWarning()
    {
        QTemporaryDir dir;
        // Has to exist before the Studio, which tries for the lock as it opens. Both belong to the
        // same process, so the lock has to refuse a second holder even there.
        const LibraryLock held(dir.path());
        // Also made before the Studio, since the warning is logged while the library is being
        // opened.
        const LogCapture log(LogCapture::Rules::Default);
        Studio studio(dir.path(), noKeys);
        QCOMPARE(studio.errorText(), LibraryLock::heldElsewhere());
        QCOMPARE(log.warnings(),
                 QStringList{QStringLiteral("velumen.studio the library could not be opened: ")
                             + LibraryLock::heldElsewhere()});
    }

    // begin still succeeds, because it works from the catalog; the missing picture comes to light
    // only when finish reads it.
    void exportOfAMissingFileNeedsAttention()
    {
        QTemporaryDir dir;
        const Background still = item(QStringLiteral("gone"));
        Library(dir.path()).save(Catalog{{still}, {}});
        Studio studio(dir.path(), noKeys);
        studio.exports()->setShade(0);
        QVERIFY(!studio.exports()->begin().isEmpty());
        studio.exports()->finish(QUrl::fromLocalFile(dir.filePath(QStringLiteral("out.png"))));
        QTRY_VERIFY(!studio.busy() && !anyJobRunning(studio));
        QCOMPARE(studio.status(), QStringLiteral("Export needs attention"));
        QVERIFY(studio.error().has_value());
    }
};

// Runs the class with a QCoreApplication, so no display is needed; QImage works without one. The
// moc include after it is required because classes with Q_OBJECT are defined in a source file and
// not in a header.
QTEST_GUILESS_MAIN(StudioLibraryTest)
#include "tst_studio_library.moc"
