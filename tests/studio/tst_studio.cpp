#include "LogoSettings.h"
#include "ApiKeys.h"
#include "BackgroundListModel.h"
#include "Error.h"
#include "KeyStore.h"
#include "KeyringError.h"
#include "Library.h"
#include "MemoryKeyStoreBackend.h"
#include "JobSupport.h"
#include "Studio.h"
#include "StudioTexts.h"
#include "Uuid.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTimer>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

const Studio::KeyPresence noKeys = [](const QString &) { return false; };

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Background stillItem(const QString &title)
{
    return {QUuid::createUuid(), title, QStringLiteral("prompt"), newUuidText() + QStringLiteral(".png"), false, 1.0,
            std::nullopt};
}

QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class StudioTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
    }

    void init() { QSettings().clear(); }

    void firstStartCreatesTheLibrary()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("new/Velumen"));
        QStringList asked;
        Studio studio(root, [&](const QString &service) {
            asked.append(service);
            return service.endsWith(QStringLiteral(".google"));
        });
        QVERIFY(QFileInfo(root).isDir());
        QVERIFY(studio.catalog().backgrounds.isEmpty());
        QCOMPARE(studio.status(), QStringLiteral("Ready to create"));
        QVERIFY(!studio.selection());
        QVERIFY(!studio.error());
        QCOMPARE(studio.keys()->hasKey(), false);
        QCOMPARE(studio.keys()->hasVideoKey(), true);
        QCOMPARE(asked.size(), 2);
        QVERIFY(!QFile::exists(root + QStringLiteral("/library.json")));
        QCOMPARE(studio.logo()->mode(), LogoMode::None);
        QCOMPARE(studio.logo()->position(), LogoPosition::BottomRight);
        QCOMPARE(studio.logo()->fraction(), 0.14);
        QCOMPARE(studio.logo()->instruction(), StudioTexts::defaultLogoInstruction());
    }

    void damagedCatalogKeepsRunningWithoutLibrary()
    {
        QTemporaryDir dir;
        const QByteArray damaged = "{\"backgrounds\": [";
        writeFile(dir.filePath(QStringLiteral("library.json")), damaged);
        Studio studio(dir.path(), [](const QString &) { return true; });

        QVERIFY(studio.error().has_value());
        QVERIFY2(studio.error()->contains(QStringLiteral("not valid JSON")), qPrintable(*studio.error()));
        // The user is told where the file to repair is, and the keys are still shown as stored.
        QVERIFY2(studio.error()->contains(dir.filePath(QStringLiteral("library.json"))), qPrintable(*studio.error()));
        QVERIFY(studio.catalog().backgrounds.isEmpty());
        QVERIFY(studio.keys()->hasKey());
        QVERIFY(studio.keys()->hasVideoKey());

        bool started = false;
        studio.run([&](CancellationToken) -> QCoro::Task<void> {
            started = true;
            co_return;
        });
        QVERIFY(!started);
        QVERIFY(!studio.busy());
        QVERIFY(!studio.store()->isOpen());
        QCOMPARE(readFile(dir.filePath(QStringLiteral("library.json"))), damaged);
    }

    void legacyJobIsDiscarded_data()
    {
        QTest::addColumn<QByteArray>("provider");
        QTest::addColumn<bool>("kept");
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("sora") << QByteArray(R"(,"provider":"openai")") << false;
        QTest::newRow("Google") << QByteArray(R"(,"provider":"Google")") << false;
        QTest::newRow("google") << QByteArray(R"(,"provider":"google")") << true;
    }

    void legacyJobIsDiscarded()
    {
        QFETCH(QByteArray, provider);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString catalogPath = dir.filePath(QStringLiteral("library.json"));
        writeFile(catalogPath,
                  R"({"backgrounds":[],"pending":{"id":"jobs/1","title":"t","prompt":"p")" + provider + "}}");
        Studio studio(dir.path(), noKeys);

        QCOMPARE(!studio.catalog().pending.isEmpty(), kept);
        QCOMPARE(readFile(catalogPath).contains("pending"), kept);
        QCOMPARE(studio.status(), kept ? StudioTexts::readyToCreate() : StudioTexts::legacyJobDropped());
        QVERIFY(!studio.error());
    }

    // Only regular files are read: a logo linked to an endless device and items whose files
    // are FIFOs neither hold up the start nor the selection nor the end.
    void onlyRegularFilesAreRead()
    {
        QTemporaryDir dir;
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("logo.png"))));
        Background still = stillItem(QStringLiteral("still"));
        Background moving = stillItem(QStringLiteral("moving"));
        moving.moving = true;
        moving.file = newUuidText() + QStringLiteral(".mp4");
        {
            const Library library(dir.path());
            library.save(Catalog{{moving, still}, {}});
            for (const QString &name : {still.file, moving.file})
                QCOMPARE(::mkfifo(QFile::encodeName(library.filePath(name)).constData(), 0600), 0);
        }
        {
            Studio studio(dir.path(), noKeys);
            QVERIFY(!studio.logo()->data());
            QCOMPARE(studio.selection(), std::optional(moving.id));
            studio.select(moving);
            QTRY_COMPARE_WITH_TIMEOUT(studio.error().value_or(QString()), StudioTexts::videoCannotPlay(), 10000);
            studio.select(still);
            QCOMPARE(studio.previewSize(), QSizeF(16, 9));
        }
    }

    // A second program on a library in use writes nothing and cleans nothing up: what looks
    // left over may be the first one's work in progress.
    void lockedLibraryIsLeftAlone()
    {
        QTemporaryDir dir;
        const Studio first(dir.path(), noKeys);
        const QString catalogPath = dir.filePath(QStringLiteral("library.json"));
        Library(dir.path()).save(Catalog{{stillItem(QStringLiteral("Kept"))}, {}});
        const QByteArray catalog = readFile(catalogPath);
        const QString inProgress = dir.filePath(QStringLiteral(".work/") + newUuidText() + QStringLiteral(".mp4"));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral(".work")));
        writeFile(inProgress, "loop being blended");
        const QString orphan = dir.filePath(newUuidText() + QStringLiteral(".png"));
        writeFile(orphan, "still being added");

        Studio second(dir.path(), [](const QString &) { return true; });
        QCOMPARE(second.errorText(), QStringLiteral("This library is open in another Velumen window."));
        QVERIFY(!second.library());
        QVERIFY(second.catalog().backgrounds.isEmpty());
        QVERIFY(second.keys()->hasKey());
        QVERIFY(second.keys()->hasVideoKey());
        QVERIFY(!second.store()->isOpen());
        QVERIFY(QFileInfo::exists(inProgress));
        QCOMPARE(readFile(catalogPath), catalog);
        QCOMPARE(readFile(orphan), QByteArray("still being added"));
    }

    // Without a keyring the refused library's sentence still shows, beside the keyring's.
    void refusedLibraryIsToldBesideAKeyringFailure()
    {
        QTemporaryDir dir;
        const Studio first(dir.path(), noKeys);
        const Studio second(dir.path(), [](const QString &) -> bool {
            throw Error(QStringLiteral("Could not check saved API key: the Secret Service is not running."));
        });
        QVERIFY2(second.errorText().startsWith(QStringLiteral("This library is open in another Velumen window.")),
                 qPrintable(second.errorText()));
        QVERIFY2(second.errorText().endsWith(QStringLiteral("the Secret Service is not running.")),
                 qPrintable(second.errorText()));
    }

    // A kill between storing a new item's file and saving the catalog leaves a file that no item
    // names; the next start shows it again as an item.
    void resultOfAKilledAddComesHome()
    {
        QTemporaryDir dir;
        Library(dir.path()).save(Catalog{{stillItem(QStringLiteral("Earlier"))}, {}});
        QProcess adder;
        adder.start(QStringLiteral(KILLED_ADDER), {dir.path()});
        QVERIFY(adder.waitForFinished(30000));
        QCOMPARE(adder.exitStatus(), QProcess::CrashExit);
        QCOMPARE(Library(dir.path()).load().backgrounds.size(), 1);

        const Studio studio(dir.path(), noKeys);
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));
        QCOMPARE(studio.catalog().backgrounds.size(), 2);
        const Background recovered = studio.catalog().backgrounds.first();
        QCOMPARE(recovered.title, Studio::recoveredTitle());
        QVERIFY(!recovered.moving);
        QCOMPARE(QImage(dir.filePath(recovered.file)).size(), QSize(64, 36));
        QCOMPARE(Library(dir.path()).load(), studio.catalog());
        QCOMPARE(studio.selection(), std::optional(recovered.id));
    }

    // Only what decodes as a background, within an import's bounds, comes home; the rest stays
    // untouched.
    void onlyRealMediaComeHome()
    {
        QTemporaryDir dir;
        // Noise, so that the file is long enough to be cut short.
        QImage picture(96, 54, QImage::Format_RGB32);
        quint32 noise = 7;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                noise = noise * 1664525u + 1013904223u;
                picture.setPixel(x, y, noise >> 8);
            }
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG", 0);
        QVERIFY(png.size() > 3000);
        const QString real = newUuidText() + QStringLiteral(".png");
        writeFile(dir.filePath(real), png);
        const QStringList strangers{newUuidText() + QStringLiteral(".png"), newUuidText() + QStringLiteral(".png"),
                                    newUuidText() + QStringLiteral(".mp4"), newUuidText() + QStringLiteral(".mp4")};
        writeFile(dir.filePath(strangers[0]), "a letter, not a picture");
        writeFile(dir.filePath(strangers[1]), png.left(3000));
        writeFile(dir.filePath(strangers[2]), QByteArray(4096, '\0'));
        {
            // Sparse: no room is taken, yet it is larger than any download may be.
            QFile huge(dir.filePath(strangers[3]));
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.resize(qint64(5) * 1024 * 1024 * 1024));
        }
        const Studio studio(dir.path(), noKeys);
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));
        QCOMPARE(studio.catalog().backgrounds.size(), 1);
        QCOMPARE(studio.catalog().backgrounds.first().file, real);
        for (const QString &name : strangers)
            QVERIFY2(QFileInfo::exists(dir.filePath(name)), qPrintable(name));
    }

    // What a killed blend, import, original or atomic write left behind is gone after the next
    // start; other files in the folder are not the program's and stay.
    void startClearsWorkLeftByAKill()
    {
        QTemporaryDir dir;
        const QString temporary = QStringLiteral(".library.json.%1.tmp").arg(newUuidText());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral(".work")));
        writeFile(dir.filePath(QStringLiteral(".work/") + newUuidText() + QStringLiteral(".mp4")), "partial loop");
        writeFile(dir.filePath(temporary), "partial catalog");
        writeFile(dir.filePath(QStringLiteral(".keep.tmp")), "someone else's");
        writeFile(dir.filePath(QStringLiteral("notes.txt")), "someone else's");
        const Studio studio(dir.path(), noKeys);
        QVERIFY(!studio.error());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral(".work"))));
        QVERIFY(!QFileInfo::exists(dir.filePath(temporary)));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral(".keep.tmp"))));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("notes.txt"))));
    }

    void keyPresenceFailureIsReported()
    {
        QTemporaryDir dir;
        const Studio studio(dir.path(), [](const QString &service) -> bool {
            if (service.endsWith(QStringLiteral(".openai")))
                throw MakerError(QStringLiteral("first"));
            throw MakerError(QStringLiteral("second"));
        });
        QCOMPARE(studio.error(), std::optional(QStringLiteral("second")));
        QVERIFY(!studio.keys()->hasKey());
        QVERIFY(!studio.keys()->hasVideoKey());
    }

    void selectionStartsOnFirstItemAndReadsStillSize()
    {
        QTemporaryDir dir;
        const Background first = stillItem(QStringLiteral("first"));
        const Background second = stillItem(QStringLiteral("second"));
        {
            const Library library(dir.path());
            library.save(Catalog{{first, second}, {}});
            writeFile(library.filePath(second.file), png(300, 500));
        }
        Studio studio(dir.path(), noKeys);
        QCOMPARE(studio.selection(), std::optional(first.id));
        QCOMPARE(studio.selected(), std::optional(first));
        QCOMPARE(studio.previewSize(), QSizeF(16, 9));

        studio.select(second);
        QCOMPARE(studio.previewSize(), QSizeF(300, 500));
        // The file of the first item is missing: the size falls back, nothing is reported.
        studio.select(first);
        QCOMPARE(studio.previewSize(), QSizeF(16, 9));
        QVERIFY(!studio.error());
        // Selecting a still again re-reads its size.
        writeFile(dir.filePath(second.file), png(200, 100));
        studio.select(second);
        studio.select(second);
        QCOMPARE(studio.previewSize(), QSizeF(200, 100));
    }

    void runnerReportsOutcomes_data()
    {
        QTest::addColumn<int>("outcome"); // 0 success, 1 failure, 2 cancelled
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("success") << 0 << StudioTexts::savedToLibrary() << QString();
        QTest::newRow("failure") << 1 << StudioTexts::needsAttention() << QStringLiteral("It broke.");
        QTest::newRow("cancelled") << 2 << StudioTexts::stoppedWaiting() << QString();
    }

    void runnerReportsOutcomes()
    {
        QFETCH(int, outcome);
        QFETCH(QString, status);
        QFETCH(QString, error);
        QTemporaryDir dir;
        Studio studio(dir.path(), noKeys);
        QSignalSpy busy(&studio, &Studio::busyChanged);

        std::optional<CancellationToken> seen;
        studio.run([&](CancellationToken token) -> QCoro::Task<void> {
            seen = token;
            co_await QCoro::sleepFor(20ms);
            if (outcome == 1)
                throw MakerError(QStringLiteral("It broke."));
            if (outcome == 2) {
                token.throwIfCancelled();
                throw Error(QStringLiteral("The operation was not cancelled."));
            }
        });
        QVERIFY(studio.busy());
        QVERIFY(studio.hasTask());
        if (outcome == 2)
            seen->cancel();
        QTRY_VERIFY(!studio.busy() && !anyJobRunning(studio));
        QCOMPARE(busy.count(), 2);
        QCOMPARE(studio.status(), status);
        QCOMPARE(studio.errorText(), error);
        QVERIFY(!studio.hasTask());
    }

    // Operations run side by side; the studio is busy until the last one ends.
    void runnerRunsOperationsSideBySide()
    {
        QTemporaryDir dir;
        Studio studio(dir.path(), noKeys);
        int first = 0;
        int second = 0;
        studio.run([&](CancellationToken) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(30ms);
            ++first;
        });
        studio.run([&](CancellationToken) -> QCoro::Task<void> {
            ++second;
            co_return;
        });
        QTRY_COMPARE(second, 1);
        QVERIFY(studio.busy());
        QTRY_VERIFY(!studio.busy());
        QCOMPARE(first, 1);
        QVERIFY(!studio.error());
        QCOMPARE(studio.status(), StudioTexts::savedToLibrary());
    }

    void addPutsNewItemFirstAndSelectsIt()
    {
        QTemporaryDir dir;
        const Background older = stillItem(QStringLiteral("older"));
        Library(dir.path()).save(Catalog{{older}, {}});
        Studio studio(dir.path(), noKeys);
        QSignalSpy inserted(studio.backgrounds(), &QAbstractItemModel::rowsInserted);

        studio.add(png(1536, 864), QStringLiteral("Dawn"), QStringLiteral("A dawn"), false, false);
        const Background item = studio.catalog().backgrounds.first();
        QCOMPARE(item.title, QStringLiteral("Dawn"));
        QVERIFY(item.file.endsWith(QStringLiteral(".png")));
        QVERIFY(!item.looped);
        QCOMPARE(studio.selection(), std::optional(item.id));
        QCOMPARE(studio.previewSize(), QSizeF(1536, 864));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(studio.backgrounds()->rowCount(), 2);
        QCOMPARE(Library(dir.path()).load(), studio.catalog());
        QVERIFY(!readFile(dir.filePath(QStringLiteral("library.json"))).contains("looped"));
        QCOMPARE(readFile(dir.filePath(item.file)), png(1536, 864));
    }

    void addFailingSaveRemovesWrittenFile()
    {
        QTemporaryDir dir;
        Studio studio(dir.path(), noKeys);
        // A folder in the catalog's place lets the media file be written but not the catalog.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("library.json")));
        QVERIFY_THROWS_EXCEPTION(Error, studio.add("bytes", {}, {}, false, false));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral(".lock")});
        QVERIFY(studio.catalog().backgrounds.isEmpty());
        QVERIFY(!studio.selection());
    }

    void addCompletingJobDeletesDownload()
    {
        QTemporaryDir dir;
        const QString download = newUuidText() + QStringLiteral(".mp4");
        writeFile(dir.filePath(download), "raw");
        Library(dir.path())
            .save(Catalog{{},
                          {PendingVideo{QStringLiteral("jobs/1"), QStringLiteral("Job"), QStringLiteral("p"),
                                        QStringLiteral("google"), download},
                           PendingVideo{QStringLiteral("jobs/2"), QStringLiteral("Other"), QStringLiteral("q"),
                                        QStringLiteral("google"), std::nullopt}}});
        Studio studio(dir.path(), noKeys);
        (void)studio.store()->addItem([](const QString &path) { writeFile(path, "loop"); }, QStringLiteral("Job"),
                                      QStringLiteral("p"), true, true, QStringLiteral("jobs/1"));

        // Only the job the item finishes ends.
        QCOMPARE(studio.catalog().pending.size(), 1);
        QCOMPARE(studio.catalog().pending.first().id, QStringLiteral("jobs/2"));

        QVERIFY(!QFile::exists(dir.filePath(download)));
        QVERIFY(!QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files")).exists(download));
        QCOMPARE(studio.catalog().backgrounds.first().looped, std::optional(true));
        QVERIFY(!readFile(dir.filePath(QStringLiteral("library.json"))).contains("jobs/1"));
    }

    void saveKeyStoresAndRemoves()
    {
        QTemporaryDir dir;
        MemoryKeyStoreBackend keys;
        Studio studio(dir.path(), noKeys, &keys);

        QSignalSpy finished(studio.keys(), &ApiKeys::saveFinished);
        studio.keys()->save(QStringLiteral("  sk-video\n"), true);
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0), (QVariantList{true, true}));
        QVERIFY(studio.keys()->hasVideoKey());
        QVERIFY(!studio.keys()->hasKey());
        QCOMPARE(KeyStore::load(KeyStore::googleService, keys), std::optional(QStringLiteral("sk-video")));
        QVERIFY(!KeyStore::load(KeyStore::openAIService, keys));

        studio.keys()->save(QStringLiteral("  "), true);
        QTRY_COMPARE(finished.count(), 2);
        QVERIFY(!studio.keys()->hasVideoKey());
        QVERIFY(!KeyStore::load(KeyStore::googleService, keys));
        QVERIFY(!studio.error());
    }

    void saveKeyFailureKeepsTheFlag()
    {
        QTemporaryDir dir;
        MemoryKeyStoreBackend keys;
        Studio studio(dir.path(), noKeys, &keys);
        QSignalSpy finished(studio.keys(), &ApiKeys::saveFinished);
        studio.keys()->save(QStringLiteral("sk-still"), false);
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(studio.keys()->hasKey());
        keys.failWith(MemoryKeyStoreBackend::Operation::Remove, KeyringError::Kind::Refused);
        studio.keys()->save(QString(), false);
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.at(1), (QVariantList{false, false}));
        QCOMPARE(studio.errorText(), QStringLiteral("Could not remove key: the keyring refused the request."));
        QVERIFY(studio.keys()->hasKey());
        // The next attempt starts with a clean error.
        studio.keys()->save(QStringLiteral("sk-other"), false);
        QVERIFY(!studio.error());
        QTRY_COMPARE(finished.count(), 3);
        QVERIFY(!studio.error());
    }
};

QTEST_GUILESS_MAIN(StudioTest)
#include "tst_studio.moc"
