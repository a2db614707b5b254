#include "AtomicFile.h"
#include "Error.h"
#include "Library.h"
#include "LibraryLock.h"
#include "Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>
#include <QTest>

namespace {

Background makeItem(const QString &title, bool moving = false)
{
    return Background{QUuid::createUuid(),
                      title,
                      QStringLiteral("prompt"),
                      newUuidText() + (moving ? QStringLiteral(".mp4") : QStringLiteral(".png")),
                      moving,
                      referenceSecondsNow(),
                      std::nullopt};
}

void touch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("media") != 5)
        qFatal("cannot write fixture");
}

} // namespace

class LibraryFolderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cacheVideoNeedsAJob()
    {
        QTemporaryDir dir;
        const Library library(dir.path());
        try {
            (void)library.cacheVideo(QStringLiteral("interactions/1"), "video", Catalog{});
            QFAIL("cached without a job");
        } catch (const MakerError &error) {
            QCOMPARE(error.description(), QStringLiteral("No video job to cache."));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    void cacheVideoRecordsTheFile()
    {
        QTemporaryDir dir;
        const Library library(dir.path());
        Catalog catalog;
        const PendingVideo other{QStringLiteral("interactions/0"), QStringLiteral("S"), QStringLiteral("O"),
                                 QStringLiteral("google"), std::nullopt};
        catalog.pending = {other,
                           PendingVideo{QStringLiteral("interactions/1"), QStringLiteral("T"), QStringLiteral("P"),
                                        QStringLiteral("google"), std::nullopt}};
        const Catalog cached = library.cacheVideo(QStringLiteral("interactions/1"), "video bytes", catalog);
        // Only the job named is changed.
        QCOMPARE(cached.pending.first(), other);
        const QString name = cached.pending.last().downloadedFile.value();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.mp4$"))
                    .match(name)
                    .hasMatch());
        QCOMPARE(library.load(), cached);
        QFile file(library.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("video bytes"));
    }

    void cacheVideoRemovesFileWhenSaveFails()
    {
        QTemporaryDir dir;
        const Library library(dir.path());
        // A folder where the catalog should be makes the save fail.
        QVERIFY(QDir().mkpath(library.catalogPath()));
        Catalog catalog;
        catalog.pending = {PendingVideo{QStringLiteral("j"), QStringLiteral("T"), QStringLiteral("P"), {}, {}}};
        QVERIFY_THROWS_EXCEPTION(Error, (void)library.cacheVideo(QStringLiteral("j"), "video", catalog));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    void removeCases()
    {
        QTemporaryDir dir;
        const Library library(dir.path());
        const Background kept = makeItem(QStringLiteral("kept"));
        const Background gone = makeItem(QStringLiteral("file already gone"));
        const Background present = makeItem(QStringLiteral("present"), true);
        touch(library.filePath(kept.file));
        touch(library.filePath(present.file));
        const Catalog catalog{{kept, gone, present}, {}};
        library.save(catalog);

        int moves = 0;
        const Library::MoveToTrash counting = [&](const QString &path) {
            ++moves;
            [&] { QVERIFY(QFile::remove(path)); }();
            return QString();
        };

        // Not listed: nothing happens.
        QCOMPARE(library.remove(makeItem(QStringLiteral("stranger")), catalog, counting), catalog);
        QCOMPARE(moves, 0);

        // File already missing: the entry goes, no move.
        Catalog after = library.remove(gone, catalog, counting);
        QCOMPARE(after.backgrounds, (QList<Background>{kept, present}));
        QCOMPARE(moves, 0);
        QCOMPARE(library.load(), after);

        after = library.remove(present, after, counting);
        QCOMPARE(moves, 1);
        QCOMPARE(library.load().backgrounds, QList<Background>{kept});
    }

    void removeRestoresCatalogWhenMoveFails()
    {
        QTemporaryDir dir;
        const Library library(dir.path());
        const Background item = makeItem(QStringLiteral("stays"));
        touch(library.filePath(item.file));
        const Catalog catalog{{item}, {}};
        library.save(catalog);

        try {
            (void)library.remove(item, catalog,
                                 [](const QString &) -> QString { throw Error(QStringLiteral("Trash is full.")); });
            QFAIL("remove succeeded");
        } catch (const Error &error) {
            QCOMPARE(error.description(), QStringLiteral("Trash is full."));
        }
        QCOMPARE(library.load(), catalog);
        QVERIFY(QFile::exists(library.filePath(item.file)));
    }

    void removeRefusesPathNames()
    {
        QTemporaryDir dir;
        const Library library(dir.path());
        Background item = makeItem(QStringLiteral("bad"));
        item.file = QStringLiteral("../outside.png");
        const Catalog catalog{{item}, {}};
        QVERIFY_THROWS_EXCEPTION(MakerError,
                                 (void)library.remove(item, catalog, [](const QString &) { return QString(); }));
        QVERIFY(!QFile::exists(library.catalogPath()));
    }

    void removeUsesTheFreedesktopTrash()
    {
        QTemporaryDir dir;
        const Library library(dir.path());
        const Background item = makeItem(QStringLiteral("trashed"));
        touch(library.filePath(item.file));
        const Catalog after = library.remove(item, Catalog{{item}, {}});
        QVERIFY(after.backgrounds.isEmpty());
        QVERIFY(!QFile::exists(library.filePath(item.file)));
        // The test runner points XDG_DATA_HOME at a scratch folder, so this is a private Trash.
        const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/") + item.file;
        QVERIFY2(QFile::exists(trash), qPrintable(trash));
    }

    void exportFilename_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("moving");
        QTest::addColumn<QString>("expected");
        QTest::newRow("colon and slash") << QStringLiteral("Sunrise: Psalm 19/1") << false
                                         << QStringLiteral("Sunrise  Psalm 19 1.png");
        QTest::newRow("only dots") << QStringLiteral(". . .. ") << true << QStringLiteral("Worship background.mp4");
        QTest::newRow("empty") << QString() << false << QStringLiteral("Worship background.png");
        QTest::newRow("control and backslash")
            << QStringLiteral(" a\tb\\c\u200Bd. ") << false << QStringLiteral("a b c d.png");
        QTest::newRow("70 letters") << QString(70, u'x') << false << QString(55, u'x') + QStringLiteral(".png");
        QTest::newRow("space at 55") << QString(54, u'x') + QStringLiteral(" yyyyyyy") << true
                                     << QString(54, u'x') + QStringLiteral(" .mp4");
        const QString flag = QStringLiteral("🇸🇪");
        QTest::newRow("graphemes") << QString(54, u'a') + flag + flag << false
                                   << QString(54, u'a') + flag + QStringLiteral(".png");
        // Joiners are format characters, so a joined family falls apart into spaced people.
        QTest::newRow("joiner") << QStringLiteral("👨‍👩") << false << QStringLiteral("👨 👩.png");
        QTest::newRow("accents") << QString(60, u'e') + QStringLiteral("\u0301") << false
                                 << QString(55, u'e') + QStringLiteral(".png");
    }

    void exportFilename()
    {
        QFETCH(QString, title);
        QFETCH(bool, moving);
        QFETCH(QString, expected);
        QCOMPARE(makeItem(title, moving).exportFilename(), expected);
    }

    void killedWriterNeverLeavesAnUnreadableCatalog()
    {
        QTemporaryDir dir;
        const Library library(dir.path());
        auto *random = QRandomGenerator::global();
        for (int round = 0; round < 20; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(CATALOG_WRITER), {dir.path()});
            QVERIFY(writer.waitForStarted());
            // Kill it at a random moment once it is saving (the first save may be slow under sanitizers).
            if (round == 0)
                QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(library.catalogPath()), 20000);
            QTest::qWait(5 + random->bounded(60));
            writer.kill();
            QVERIFY(writer.waitForFinished());
            try {
                (void)library.load();
            } catch (const Error &error) {
                QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(round).arg(error.description())));
            }
        }
        QVERIFY(!library.load().backgrounds.isEmpty());
    }

    // Another account's program locks the same file, read-only, and is refused while this one
    // holds it; it touches nothing of this program's.
    void lockRefusesAnotherAccount()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("Needs root and setpriv to run a probe as another account.");
        // Beside the isolated folders, which only this account may enter.
        QTemporaryDir dir(QStringLiteral("/tmp/velumen-lock-XXXXXX"));
        QVERIFY(QFile::setPermissions(dir.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                          | QFileDevice::ExeGroup));
        const auto probe = [&] {
            QProcess other;
            // The other account may not read this one's leak suppressions.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QStringLiteral("LSAN_OPTIONS"));
            environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
            other.setProcessEnvironment(environment);
            other.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                         QStringLiteral("--clear-groups"), QStringLiteral(LOCK_PROBE), dir.path()});
            if (!other.waitForFinished(20000))
                return QByteArray("no answer");
            return other.readAllStandardOutput().trimmed();
        };
        const LibraryLock held(dir.path());
        QCOMPARE(probe(), QByteArray("refused"));
    }

    void lockAdmitsOneHolderAtATime()
    {
        QTemporaryDir dir;
        const auto refused = [&] {
            try {
                const LibraryLock other(dir.path());
                return QString();
            } catch (const MakerError &error) {
                return error.description();
            }
        };
        {
            const LibraryLock held(dir.path());
            QCOMPARE(refused(), QStringLiteral("This library is open in another Velumen window."));
        }
        QCOMPARE(refused(), QString());

        // Another process, as another session's program would; its lock ends with it.
        QProcess holder;
        holder.start(QStringLiteral("flock"),
                     {QStringLiteral("--nonblock"), QStringLiteral("--no-fork"), dir.filePath(LibraryLock::fileName),
                      QStringLiteral("sleep"), QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY(!refused().isEmpty());
        holder.kill();
        QVERIFY(holder.waitForFinished());
        QCOMPARE(refused(), QString());
    }

    void orphansComeHomeAsItems()
    {
        QTemporaryDir dir;
        const Library library(dir.path());
        const Background kept = makeItem(QStringLiteral("Kept"));
        touch(library.filePath(kept.file));
        const QString download = newUuidText() + QStringLiteral(".mp4");
        touch(library.filePath(download));
        const QString orphanStill = newUuidText() + QStringLiteral(".png");
        const QString orphanMovie = newUuidText() + QStringLiteral(".mp4");
        touch(library.filePath(orphanStill));
        touch(library.filePath(orphanMovie));
        // Nothing that an item's name could not be: other names, links, folders, temporaries.
        touch(library.filePath(QStringLiteral("notes.png")));
        touch(library.filePath(newUuidText().toLower() + QStringLiteral(".png")));
        touch(library.filePath(QStringLiteral(".") + newUuidText() + QStringLiteral(".png")));
        QVERIFY(QFile::link(library.filePath(orphanStill), library.filePath(newUuidText() + QStringLiteral(".png"))));
        QVERIFY(QDir(dir.path()).mkdir(newUuidText() + QStringLiteral(".mp4")));
        // A second name for a file that is someone else's, and a file the check turns down.
        QTemporaryDir elsewhere(dir.path() + QStringLiteral("/../elsewhere-XXXXXX"));
        touch(elsewhere.filePath(QStringLiteral("letter.png")));
        QCOMPARE(::link(QFile::encodeName(elsewhere.filePath(QStringLiteral("letter.png"))).constData(),
                        QFile::encodeName(library.filePath(newUuidText() + QStringLiteral(".png"))).constData()),
                 0);
        const QString refusedStill = newUuidText() + QStringLiteral(".png");
        touch(library.filePath(refusedStill));
        const Library::MediaCheck check = [&](const QString &path, bool) { return !path.endsWith(refusedStill); };

        Catalog catalog{{kept},
                        {PendingVideo{QStringLiteral("interactions/1"), QStringLiteral("Job"), QStringLiteral("p"),
                                      QStringLiteral("google"), download}}};
        const Catalog recovered = library.withOrphans(catalog, QStringLiteral("Recovered background"),
                                                      QStringLiteral("why"), check);
        QCOMPARE(recovered.backgrounds.size(), 3);
        QCOMPARE(recovered.backgrounds.last(), kept);
        QCOMPARE(recovered.pending, catalog.pending);
        QSet<QString> files;
        for (const Background &item : recovered.backgrounds.first(2)) {
            files.insert(item.file);
            QCOMPARE(item.title, QStringLiteral("Recovered background"));
            QCOMPARE(item.prompt, QStringLiteral("why"));
            QCOMPARE(item.moving, item.file.endsWith(QStringLiteral(".mp4")));
            QVERIFY(qAbs(item.created - referenceSeconds(QFileInfo(library.filePath(item.file)).lastModified())) < 2);
        }
        QCOMPARE(files, (QSet<QString>{orphanStill, orphanMovie}));
        QCOMPARE(library.withOrphans(recovered, QStringLiteral("Again"), {}, check), recovered);
    }

    void clearingWorkRemovesOnlyTheTemporariesOfARecordedExport()
    {
        QTemporaryDir dir;
        QTemporaryDir exports;
        const Library library(dir.path());
        const QString target = exports.filePath(QStringLiteral("Sunrise.mp4"));
        const QString left = temporarySibling(target);
        const QString otherExport = temporarySibling(exports.filePath(QStringLiteral("Other.mp4")));
        for (const QString &path : {target, left, otherExport})
            touch(path);

        library.noteExport(target);
        library.clearWork();
        QVERIFY(!QFile::exists(left));
        QVERIFY(QFile::exists(target));
        QVERIFY(QFile::exists(otherExport));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});

        // An export that ended forgets its record.
        library.noteExport(target);
        library.exportEnded();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    }

    void unreadableCatalogIsNamedWithItsFolder()
    {
        QTemporaryDir dir;
        const Library library(dir.path());
        QVERIFY(QDir().mkpath(library.catalogPath()));
        try {
            (void)library.load();
            QFAIL("loaded a folder");
        } catch (const Error &error) {
            QVERIFY2(error.description().contains(QStringLiteral("“") + library.catalogPath() + QStringLiteral("”")),
                     qPrintable(error.description()));
        }
    }
};

QTEST_GUILESS_MAIN(LibraryFolderTest)
#include "tst_libraryfolder.moc"
