// File-system faults met by the library and the studio, on real small file systems: a full
// disk while adding, caching a video, saving the catalog or exporting; a read-only library;
// a catalog rewritten by someone else while the studio runs. Whatever fails, the folder and
// the catalog stay consistent and the user reads the system's reason.
#include "ClipFixtures.h"
#include "Exports.h"
#include "FakeEndpoints.h"
#include "FakeGoogle.h"
#include "FakeOpenAI.h"
#include "FakeProviderServer.h"
#include "KeyStore.h"
#include "Library.h"
#include "LogCapture.h"
#include "MemoryKeyStoreBackend.h"
#include "JobSupport.h"
#include "Studio.h"
#include "VideoJob.h"
#include "TinyFilesystem.h"
#include "Uuid.h"

#include <QRegularExpression>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

extern "C" {
#include <libavutil/frame.h>
}

#include <memory>

using namespace std::chrono_literals;

namespace {

const Studio::KeyPresence noKeys = [](const QString &) { return false; };
const QString noSpace = QStringLiteral("No space left on device");
const QString legacyJob = QStringLiteral("models/veo-3.1-generate-preview/operations/abc123");

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Every file in a folder, hidden ones (temporary files) included, but the library's lock.
QStringList filesIn(const QString &folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    files.removeAll(QStringLiteral(".lock"));
    return files;
}

Background still(const QString &title, const QString &file)
{
    return {QUuid::createUuid(), title, QStringLiteral("a prompt ") + QString(400, u'p'), file, false, 1.0,
            std::nullopt};
}

// A catalog of `count` stills whose files exist in `root`; big enough that its file takes
// many blocks.
Catalog stillsIn(const QString &root, int count)
{
    Catalog catalog;
    for (int i = 0; i < count; ++i) {
        const Background item = still(QStringLiteral("Still %1").arg(i), newUuidText() + QStringLiteral(".png"));
        writeFile(root + u'/' + item.file, "png");
        catalog.backgrounds.append(item);
    }
    return catalog;
}

#define REQUIRE_MOUNT(filesystem)                                                                                      \
    if (!(filesystem).isMounted())                                                                                     \
        QSKIP(qPrintable(QStringLiteral("needs a small file system of its own: ") + (filesystem).error()));

enum class Shortage {
    NoSpace, ///< not a byte left
    PartialSpace, ///< room for part of the file only
    NoFileLeft, ///< the media file fits, but no further file can be made for the catalog
};

} // namespace

Q_DECLARE_METATYPE(Shortage)

class DiskFaultsTest : public QObject
{
    Q_OBJECT

    FakeProviderServer m_server;
    MemoryKeyStoreBackend m_keys;
    QByteArray m_clip;

    std::unique_ptr<Studio> makeStudio(const QString &root)
    {
        auto studio = std::make_unique<Studio>(root, noKeys, &m_keys);
        studio->setEndpoints(fakeEndpoints(m_server));
        studio->videoJobs()->setPollSchedule(10ms, 180);
        return studio;
    }

    static void generateStill(Studio &studio)
    {
        studio.generate(QStringLiteral("Morning mist"), QStringLiteral("Soft clouds"), false, QStringLiteral("medium"),
                        QStringLiteral("8"), QStringLiteral("720p"), true);
        QTRY_VERIFY_WITH_TIMEOUT(!studio.busy(), 20000);
    }

    // Requests that cost money: images and video jobs.
    [[nodiscard]] int paidRequests() const
    {
        int count = 0;
        for (const RecordedRequest &request : m_server.requests())
            count += request.method == "POST";
        return count;
    }

    static void shortenSpace(TinyFilesystem &disk, Shortage shortage, int sparesForFiles = 1)
    {
        switch (shortage) {
        case Shortage::NoSpace:
            disk.fill();
            break;
        case Shortage::PartialSpace:
            disk.fill(8192);
            break;
        case Shortage::NoFileLeft:
            disk.useUpFiles(sparesForFiles);
            break;
        }
    }

    static void addShortages()
    {
        QTest::addColumn<Shortage>("shortage");
        QTest::newRow("no space") << Shortage::NoSpace;
        QTest::newRow("part of the file fits") << Shortage::PartialSpace;
        QTest::newRow("no file left for the catalog") << Shortage::NoFileLeft;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
        // Grainy, so that it compresses poorly: a file much bigger than the space left.
        ClipSpec wanted;
        wanted.width = 320;
        wanted.height = 192;
        wanted.frames = 24;
        wanted.paint = [](int index, AVFrame *frame) {
            quint32 state = 2654435761u * quint32(index + 1);
            for (int plane = 0; plane < 3; ++plane) {
                const int rows = plane == 0 ? frame->height : frame->height / 2;
                const int columns = plane == 0 ? frame->width : frame->width / 2;
                for (int y = 0; y < rows; ++y) {
                    for (int x = 0; x < columns; ++x) {
                        state = state * 1664525u + 1013904223u;
                        frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(16 + (state >> 24) % 220);
                    }
                }
            }
        };
        m_clip = makeClip(wanted);
        QVERIFY2(m_clip.size() > 64 * 1024, qPrintable(QString::number(m_clip.size())));
        m_server.start();
        FakeOpenAI::install(m_server);
        FakeGoogle::install(m_server, {.video = m_clip});
    }

    void init()
    {
        m_keys = MemoryKeyStoreBackend();
        KeyStore::save(QStringLiteral("sk-test"), KeyStore::openAIService, m_keys);
        KeyStore::save(QStringLiteral("AIza-test"), KeyStore::googleService, m_keys);
    }

    void saveOnAFullDiskKeepsTheOldCatalog_data()
    {
        QTest::addColumn<qint64>("spare");
        QTest::newRow("no space") << qint64(0);
        QTest::newRow("part of the catalog fits") << qint64(8192);
    }

    void saveOnAFullDiskKeepsTheOldCatalog()
    {
        QFETCH(qint64, spare);
        TinyFilesystem disk(1 << 20);
        REQUIRE_MOUNT(disk);
        const Library library(disk.folder(QStringLiteral("library")));
        const Catalog old = stillsIn(library.root(), 40);
        library.save(old);
        const QByteArray before = contentsOf(library.catalogPath());
        const QStringList filesBefore = filesIn(library.root());

        disk.fill(spare);
        Catalog grown = old;
        for (int i = 0; i < 40; ++i)
            grown.backgrounds.append(still(QStringLiteral("More %1").arg(i), newUuidText() + QStringLiteral(".png")));
        try {
            library.save(grown);
            QFAIL("the save should have failed");
        } catch (const Error &error) {
            QCOMPARE(error.description(), QStringLiteral("Could not save “library.json”: ") + noSpace + u'.');
        }
        QCOMPARE(contentsOf(library.catalogPath()), before);
        QCOMPARE(filesIn(library.root()), filesBefore);

        // Once there is room again, the same save goes through.
        disk.release();
        library.save(grown);
        QCOMPARE(library.load(), grown);
    }

    void cachingAVideoOnAFullDiskKeepsTheJobAsItWas_data() { addShortages(); }

    void cachingAVideoOnAFullDiskKeepsTheJobAsItWas()
    {
        QFETCH(Shortage, shortage);
        TinyFilesystem disk(1 << 20, 64);
        REQUIRE_MOUNT(disk);
        const Library library(disk.folder(QStringLiteral("library")));
        Catalog catalog;
        catalog.pending = {PendingVideo{legacyJob, QStringLiteral("Harbour"), QStringLiteral("p"),
                                        QStringLiteral("google"), std::nullopt}};
        library.save(catalog);
        const QByteArray before = contentsOf(library.catalogPath());

        shortenSpace(disk, shortage);
        const QByteArray video(256 * 1024, 'v');
        try {
            (void)library.cacheVideo(catalog.pending.first().id, video, catalog);
            QFAIL("caching should have failed");
        } catch (const Error &error) {
            QVERIFY2(error.description().contains(noSpace), qPrintable(error.description()));
        }
        QCOMPARE(contentsOf(library.catalogPath()), before);
        QCOMPARE(filesIn(library.root()), QStringList{QStringLiteral("library.json")});
    }

    void fullLibraryRefusesBeforePaying_data()
    {
        QTest::addColumn<Shortage>("shortage");
        QTest::addColumn<bool>("moving");
        QTest::newRow("no space, still") << Shortage::NoSpace << false;
        QTest::newRow("a little space, still") << Shortage::PartialSpace << false;
        QTest::newRow("no space, video") << Shortage::NoSpace << true;
    }

    // Nothing is asked of a provider, and so nothing paid for, that the library could not take.
    void fullLibraryRefusesBeforePaying()
    {
        QFETCH(Shortage, shortage);
        QFETCH(bool, moving);
        TinyFilesystem disk(16 << 20, 64);
        REQUIRE_MOUNT(disk);
        const QString root = disk.folder(QStringLiteral("library"));
        const Catalog old = stillsIn(root, 2);
        Library(root).save(old);
        const QByteArray before = contentsOf(root + QStringLiteral("/library.json"));
        const QStringList filesBefore = filesIn(root);

        auto studio = makeStudio(root);
        const auto selection = studio->selection();
        shortenSpace(disk, shortage);
        m_server.clearRequests();
        studio->generate(QStringLiteral("Morning mist"), QStringLiteral("Soft clouds"), moving,
                         QStringLiteral("medium"), QStringLiteral("8"), QStringLiteral("720p"), true);
        QTRY_VERIFY_WITH_TIMEOUT(!studio->busy() && !anyJobRunning(*studio), 20000);

        QVERIFY2(studio->errorText().startsWith(QStringLiteral("Your library needs ")),
                 qPrintable(studio->errorText()));
        QVERIFY(studio->errorText().endsWith(
            QStringLiteral("Free some space, then try again; nothing was sent or paid for.")));
        QCOMPARE(paidRequests(), 0);
        QCOMPARE(studio->status(), QStringLiteral("Generation needs attention"));
        QCOMPARE(studio->catalog(), old);
        QCOMPARE(studio->selection(), selection);
        QCOMPARE(contentsOf(root + QStringLiteral("/library.json")), before);
        QCOMPARE(filesIn(root), filesBefore);

        disk.release();
        generateStill(*studio);
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        QCOMPARE(Library(root).load().backgrounds.size(), old.backgrounds.size() + 1);
    }

    // Room was checked, yet the still could not be stored once paid for (here the ledger takes
    // one of the last two free files, the picture the other, none is left for the catalog): it
    // is kept outside the library.
    void paidStillThatCannotBeStoredIsKept()
    {
        TinyFilesystem disk(16 << 20, 64);
        REQUIRE_MOUNT(disk);
        const QString root = disk.folder(QStringLiteral("library"));
        const Catalog old = stillsIn(root, 2);
        Library(root).save(old);
        const QByteArray before = contentsOf(root + QStringLiteral("/library.json"));
        const QStringList filesBefore = filesIn(root);
        QTemporaryDir recovery;

        auto studio = makeStudio(root);
        studio->setRecoveryFolder(recovery.path());
        shortenSpace(disk, Shortage::NoFileLeft, 2);
        m_server.clearRequests();
        generateStill(*studio);

        QCOMPARE(paidRequests(), 1);
        const QStringList kept = QDir(recovery.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept.first().startsWith(QStringLiteral("Morning mist ")));
        const QString keptPath = QDir(recovery.path()).filePath(kept.first());
        QCOMPARE(QImage(keptPath).size(), QSize(1536, 864));
        QVERIFY2(
            studio->errorText().startsWith(QStringLiteral("Your new background could not be stored in the library: ")),
            qPrintable(studio->errorText()));
        QVERIFY(studio->errorText().contains(noSpace));
        QVERIFY(studio->errorText().endsWith(QStringLiteral("It was saved as “%1” instead.").arg(keptPath)));
        QCOMPARE(studio->catalog(), old);
        QCOMPARE(contentsOf(root + QStringLiteral("/library.json")), before);
        // Only the ledger is new: it keeps the paid request.
        QCOMPARE(filesIn(root), QStringList(filesBefore) << QStringLiteral("spending.json"));
    }

    void videoJobOnAFullDiskStaysResumable_data()
    {
        QTest::addColumn<Shortage>("shortage");
        QTest::addColumn<int>("spareFiles");
        QTest::addColumn<bool>("downloaded");
        QTest::newRow("the download does not fit") << Shortage::PartialSpace << 0 << false;
        QTest::newRow("the job's record does not fit") << Shortage::NoFileLeft << 1 << false;
        QTest::newRow("the finished item's record does not fit") << Shortage::NoFileLeft << 2 << true;
    }

    // The paid job survives: before the video is stored the job stays as submitted; after,
    // it stays downloaded, and a resume finishes it from the file without the network.
    void videoJobOnAFullDiskStaysResumable()
    {
        QFETCH(Shortage, shortage);
        QFETCH(int, spareFiles);
        QFETCH(bool, downloaded);
        TinyFilesystem disk(2 << 20, 64);
        REQUIRE_MOUNT(disk);
        const QString root = disk.folder(QStringLiteral("library"));
        Catalog catalog;
        catalog.pending = {PendingVideo{legacyJob, QStringLiteral("Harbour lights"), QStringLiteral("p"),
                                        QStringLiteral("google"), std::nullopt}};
        Library(root).save(catalog);

        auto studio = makeStudio(root);
        shortenSpace(disk, shortage, spareFiles);
        resumeOnlyJob(*studio);
        QTRY_VERIFY_WITH_TIMEOUT(!studio->busy() && !anyJobRunning(*studio), 20000);

        QVERIFY2(studio->errorText().contains(noSpace), qPrintable(studio->errorText() + u'|' + studio->status()));
        QCOMPARE(studio->status(), QStringLiteral("Generation needs attention"));
        const Catalog onDisk = Library(root).load();
        QCOMPARE(studio->catalog(), onDisk);
        QVERIFY(!onDisk.pending.isEmpty());
        QCOMPARE(onDisk.pending.first().id, legacyJob);
        QVERIFY(onDisk.backgrounds.isEmpty());
        QCOMPARE(onDisk.pending.first().downloadedFile.has_value(), downloaded);
        QStringList expected{QStringLiteral("library.json")};
        if (downloaded)
            expected.prepend(*onDisk.pending.first().downloadedFile);
        QCOMPARE(filesIn(root), expected);

        disk.release();
        const qsizetype requests = m_server.requests().size();
        resumeOnlyJob(*studio);
        QTRY_VERIFY_WITH_TIMEOUT(!studio->busy() && !anyJobRunning(*studio), 20000);
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        QVERIFY(Library(root).load().pending.isEmpty());
        QCOMPARE(Library(root).load().backgrounds.size(), 1);
        if (downloaded)
            QCOMPARE(m_server.requests().size(), requests);
    }

    void exportToAFullDiskLeavesTheTargetAlone_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::addColumn<double>("shade");
        QTest::newRow("still") << false << 0.3;
        QTest::newRow("video, re-encoded") << true << 0.3;
        QTest::newRow("video, silent copy") << true << 0.0;
    }

    void exportToAFullDiskLeavesTheTargetAlone()
    {
        QFETCH(bool, moving);
        QFETCH(double, shade);
        QTemporaryDir library;
        Catalog catalog;
        Background item = still(QStringLiteral("Evening"),
                                newUuidText() + (moving ? QStringLiteral(".mp4") : QStringLiteral(".png")));
        item.moving = moving;
        writeFile(library.filePath(item.file), moving ? m_clip : FakeOpenAI::picture(QSize(1536, 864)));
        catalog.backgrounds.append(item);
        Library(library.path()).save(catalog);

        TinyFilesystem disk(1 << 20);
        REQUIRE_MOUNT(disk);
        const QString targets = disk.folder(QStringLiteral("exports"));
        const QString target = targets + (moving ? QStringLiteral("/Evening.mp4") : QStringLiteral("/Evening.png"));
        writeFile(target, "an earlier export");
        disk.fill(4096);

        const LogCapture log(LogCapture::Rules::Default);
        auto studio = makeStudio(library.path());
        studio->exports()->setShade(shade);
        QVERIFY(!studio->exports()->begin().isEmpty());
        studio->exports()->finish(QUrl::fromLocalFile(target));
        QTRY_VERIFY_WITH_TIMEOUT(!studio->exports()->running(), 20000);

        QVERIFY2(studio->errorText().contains(noSpace), qPrintable(studio->errorText() + u'|' + studio->status()));
        QVERIFY(studio->errorText().endsWith(u'.'));
        QCOMPARE(studio->status(), QStringLiteral("Export needs attention"));
        QCOMPARE(contentsOf(target), QByteArray("an earlier export"));
        QCOMPARE(filesIn(targets), QStringList{QFileInfo(target).fileName()});
        // A default run's log holds one line of ours for it, beside whatever FFmpeg said.
        const QStringList ours = log.warnings().filter(
            QRegularExpression(QStringLiteral("^velumen\\.(?!media ffmpeg:)")));
        QCOMPARE(ours.size(), 1);
        QVERIFY2(ours.first().startsWith(QStringLiteral("velumen.studio the export of %1 failed: ").arg(item.file))
                     && ours.first().contains(noSpace),
                 qPrintable(ours.first()));
    }

    // Root ignores permission bits, so the folder is made read-only by its mount.
    void readOnlyLibraryIsReadButNeverChanged()
    {
        TinyFilesystem disk(1 << 20);
        REQUIRE_MOUNT(disk);
        const QString root = disk.folder(QStringLiteral("library"));
        Catalog old = stillsIn(root, 2);
        old.pending = {PendingVideo{legacyJob, QStringLiteral("Harbour"), QStringLiteral("p"), QStringLiteral("google"),
                                    std::nullopt}};
        Library(root).save(old);
        const QByteArray before = contentsOf(root + QStringLiteral("/library.json"));
        disk.setReadOnly(true);

        auto studio = makeStudio(root);
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        QCOMPARE(studio->catalog(), old);
        QCOMPARE(studio->selection(), std::optional(old.backgrounds.first().id));

        const QString readOnly = QStringLiteral("Read-only file system.");
        m_server.clearRequests();
        generateStill(*studio);
        QCOMPARE(studio->errorText(),
                 QStringLiteral("Your library folder “%1” cannot be written: Read-only file "
                                "system. Nothing was sent or paid for.")
                     .arg(root));
        QCOMPARE(paidRequests(), 0);
        QCOMPARE(studio->status(), QStringLiteral("Generation needs attention"));

        studio->clearError();
        studio->deleteItem(uuidText(old.backgrounds.last().id));
        QVERIFY2(studio->errorText().endsWith(readOnly), qPrintable(studio->errorText()));

        studio->clearError();
        studio->videoJobs()->forget(onlyJobId(*studio));
        QVERIFY2(studio->errorText().endsWith(readOnly), qPrintable(studio->errorText()));

        QCOMPARE(studio->catalog(), old);
        QCOMPARE(contentsOf(root + QStringLiteral("/library.json")), before);
        QCOMPARE(filesIn(root).size(), 3);
    }

    void libraryThatCannotBeCreatedSaysWhy()
    {
        TinyFilesystem disk(1 << 20);
        REQUIRE_MOUNT(disk);
        disk.setReadOnly(true);
        const QString root = disk.path() + QStringLiteral("/Velumen");

        auto studio = makeStudio(root);
        QCOMPARE(studio->errorText(),
                 QStringLiteral("Could not create the library folder “%1”: Read-only file system.").arg(root));
        QVERIFY(!studio->library());
        studio->clearError();
        generateStill(*studio);
        QVERIFY(!studio->busy());
        QVERIFY(!studio->error());
        QVERIFY(!QFileInfo::exists(root));
    }

    void catalogReplacedUnderneath_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::newRow("another catalog") << "catalog";
        QTest::newRow("damaged") << "damaged";
        QTest::newRow("deleted") << "deleted";
        QTest::newRow("a folder in its place") << "folder";
    }

    // The studio is the library's only writer: its next save stores the catalog it holds,
    // whole and atomically, over whatever another program left there.
    void catalogReplacedUnderneath()
    {
        QFETCH(QString, replacement);
        QTemporaryDir dir;
        const Catalog ours = stillsIn(dir.path(), 1);
        Library(dir.path()).save(ours);
        auto studio = makeStudio(dir.path());
        const QString catalogPath = dir.filePath(QStringLiteral("library.json"));

        const Catalog theirs = stillsIn(dir.path(), 2);
        if (replacement == u"catalog")
            Library(dir.path()).save(theirs);
        else if (replacement == u"damaged")
            writeFile(catalogPath, contentsOf(catalogPath).left(50));
        else
            QFile::remove(catalogPath);
        if (replacement == u"folder")
            QDir().mkdir(catalogPath);

        QTemporaryDir recovery;
        studio->setRecoveryFolder(recovery.path());
        generateStill(*studio);
        if (replacement == u"folder") {
            // Nothing can replace a folder; the user is told, nothing half-done stays, and the
            // paid still waits outside the library.
            QVERIFY2(studio->errorText().contains(QStringLiteral("Is a directory.")), qPrintable(studio->errorText()));
            QCOMPARE(QDir(recovery.path()).entryList(QDir::Files).size(), 1);
            QCOMPARE(studio->catalog(), ours);
            // Its two stills, the folder, and the ledger that keeps the paid request.
            QCOMPARE(filesIn(dir.path()).size(), 4);
            QVERIFY(filesIn(dir.path()).contains(QStringLiteral("spending.json")));
            return;
        }
        QVERIFY2(!studio->error(), qPrintable(studio->errorText()));
        const Catalog saved = Library(dir.path()).load();
        QCOMPARE(saved, studio->catalog());
        QCOMPARE(saved.backgrounds.size(), 2);
        QCOMPARE(saved.backgrounds.last(), ours.backgrounds.first());
        // The other program's items are not adopted; their files stay, unlisted.
        for (const Background &item : theirs.backgrounds)
            QVERIFY(QFileInfo::exists(dir.filePath(item.file)));
        QVERIFY(filesIn(dir.path()).filter(QStringLiteral(".tmp")).isEmpty());
    }
};

int main(int argc, char **argv)
{
    // Before Qt starts any thread: the namespace is per thread, and new threads inherit it.
    PrivateMounts::enter();
    QCoreApplication app(argc, argv);
    DiskFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_disk_faults.moc"
