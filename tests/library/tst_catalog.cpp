#include "Error.h"
#include "Library.h"
#include "Uuid.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

class CatalogTest : public QObject
{
    Q_OBJECT

private:
    // Puts `json` in place as the catalog, replacing one already there. The library is made first
    // because it supplies the path and creates the folder. The caller's `dir` must outlive the
    // result, since its destructor removes the files.
    static Library libraryWith(const QTemporaryDir &dir, const QByteArray &json)
    {
        Library library(dir.path());
        QFile file(library.catalogPath());
        // A helper that returns a value cannot use QVERIFY, which returns without one, so a failed
        // write aborts the run.
        if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
            qFatal("cannot write fixture");
        return library;
    }

    // One valid catalog entry as text, which tests break by replacing a piece of it. `file` is a
    // complete JSON value including its quotes, and `extra` must begin with a comma because it
    // follows the last member.
    static QByteArray item(const QByteArray &extra = {}, const QByteArray &file = "\"A.png\"")
    {
        return R"({"id":"3f2504e0-4f89-41d3-9d3a-0c04fc0d5a77","title":"T","prompt":"P","file":)" + file
            + R"(,"moving":true,"created":788918400)" + extra + "}";
    }

private Q_SLOTS:
    void roundTripKeepsFormatRules()
    {
        QTemporaryDir dir;
        const Library library = libraryWith(dir,
                                            R"({"backgrounds":[)" + item(R"(,"looped":false,"extra":1)") + ","
                                                + item({}, "\"B.mp4\"") + R"(],"pending":null,"other":"x"})");

        const Catalog catalog = library.load();
        QCOMPARE(catalog.backgrounds.size(), 2);
        const Background &first = catalog.backgrounds.first();
        QCOMPARE(uuidText(first.id), QStringLiteral("3F2504E0-4F89-41D3-9D3A-0C04FC0D5A77"));
        QCOMPARE(first.looped, std::optional<bool>(false));
        QCOMPARE(catalog.backgrounds.at(1).looped, std::nullopt);
        QCOMPARE(first.createdDateTime(), QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
        QVERIFY(catalog.pending.isEmpty());

        library.save(catalog);
        QFile file(library.catalogPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY(!written.contains('\n'));
        QVERIFY(!written.contains(' '));
        QVERIFY(written.contains("\"3F2504E0-4F89-41D3-9D3A-0C04FC0D5A77\""));
        QVERIFY(!written.contains("pending"));
        QVERIFY(!written.contains("extra"));
        QVERIFY(!written.contains("other"));
        QCOMPARE(written.count("looped"), 1);
        QVERIFY(written.contains("\"looped\":false"));
        QCOMPARE(library.load(), catalog);
    }

    void roundTripKeepsTextAndPreciseTimes()
    {
        QTemporaryDir dir;
        const Library library(dir.path());
        Catalog catalog;
        Background still{QUuid::createUuid(),
                         QStringLiteral("Psalm 19/1 — “Ünïcode” \\ 🌅"),
                         QStringLiteral("line\nbreak"),
                         newUuidText() + QStringLiteral(".png"),
                         false,
                         819000123.456789,
                         std::nullopt};
        catalog.backgrounds.append(still);
        catalog.pending = {PendingVideo{QStringLiteral("interactions/abc"), QStringLiteral("T"), QStringLiteral("P"),
                                        QStringLiteral("google"), newUuidText() + QStringLiteral(".mp4")},
                           PendingVideo{QStringLiteral("interactions/def"), QStringLiteral("U"), QStringLiteral("Q"),
                                        QStringLiteral("google"), std::nullopt, 819000000.25}};
        library.save(catalog);
        QCOMPARE(library.load(), catalog);

        // An escaped slash, as other writers produce it, reads as a plain slash.
        const Library escaped = libraryWith(dir, R"({"backgrounds":[)" + item().replace("\"T\"", R"("a\/b")") + "]}");
        QCOMPARE(escaped.load().backgrounds.first().title, QStringLiteral("a/b"));
    }

    // The nil UUID is a UUID in the form; only text that does not parse fails.
    void nilIdLoadsAndSavesBack()
    {
        QTemporaryDir dir;
        const Library library = libraryWith(
            dir,
            R"({"backgrounds":[)"
                + item().replace("3f2504e0-4f89-41d3-9d3a-0c04fc0d5a77", "00000000-0000-0000-0000-000000000000")
                + "]}");
        const Catalog catalog = library.load();
        QCOMPARE(catalog.backgrounds.size(), 1);
        // QUuid also returns the nil value for text it cannot parse, so the loader cannot take a
        // null id alone as proof of an error.
        QVERIFY(catalog.backgrounds.first().id.isNull());
        library.save(catalog);
        QCOMPARE(library.load().backgrounds, catalog.backgrounds);
    }

    void missingFileIsEmptyUntilFirstSave()
    {
        QTemporaryDir dir;
        // Several missing folder levels: the constructor creates them all, but no catalog file.
        // Loading must not create one either.
        const Library library(dir.filePath(QStringLiteral("a/b/Velumen")));
        QVERIFY(QFileInfo(library.root()).isDir());
        QCOMPARE(library.load(), Catalog{});
        QVERIFY(!QFile::exists(library.catalogPath()));
        library.save({});
        QFile file(library.catalogPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared byte for byte: an empty catalog still writes its "backgrounds" list, without
        // which it could not be loaded again.
        QCOMPARE(file.readAll(), QByteArray(R"({"backgrounds":[]})"));
    }

    void occupiedLocationFails()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("occupied"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A regular file stands where the folder should be, so the constructor itself must throw
        // instead of leaving the failure to the first save.
        QVERIFY_THROWS_EXCEPTION(Error, Library{path});
    }

    // Each row is a broken catalog and a part of the error text it must give. Items are counted
    // from 1 in the messages.
    void damagedCatalogFails_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("not json") << QByteArray("{\"backgrounds\":[") << QStringLiteral("not valid JSON");
        QTest::newRow("no backgrounds") << QByteArray("{}") << QStringLiteral("the catalog has no “backgrounds”");
        QTest::newRow("moving as string") << "{\"backgrounds\":[" + item().replace("true", "\"true\"") + "]}"
                                          << QStringLiteral("item 1 has a “moving” that is not true or false");
        // The first entry is intact and the second lacks its title, which shows that the message
        // names the entry at fault.
        QTest::newRow("no title") << "{\"backgrounds\":[" + item() + "," + item().replace("\"title\":\"T\",", "") + "]}"
                                  << QStringLiteral("item 2 has no “title”");
        QTest::newRow("bad id") << "{\"backgrounds\":[" + item().replace("3f2504e0", "nope") + "]}"
                                << QStringLiteral("item 1 has an “id” that is not a UUID");
        // Right length and dashes, but the last character is no hex digit. It would parse to the
        // same null value as a genuine nil id, yet must be refused.
        QTest::newRow("nil id not in form") << "{\"backgrounds\":["
                + item().replace("3f2504e0-4f89-41d3-9d3a-0c04fc0d5a77", "00000000-0000-0000-0000-00000000000g")
                + "]}" << QStringLiteral("item 1 has an “id” that is not a UUID");
        QTest::newRow("created as text") << "{\"backgrounds\":[" + item().replace("788918400", "\"1\"") + "]}"
                                         << QStringLiteral("item 1 has a “created” that is not a number");
        QTest::newRow("pending without id") << QByteArray(R"({"backgrounds":[],"pending":{"title":"t","prompt":"p"}})")
                                            << QStringLiteral("the pending video job has no “id”");
        // Names that are empty, stand for a folder or contain a separator could point outside the
        // library. They are JSON text with quotes, so the backslash is escaped once for C++ and
        // once for JSON.
        for (const char *name : {"\"\"", "\".\"", "\"..\"", "\"a/b.png\"", "\"a\\\\b.png\"", "\"/etc/passwd\""}) {
            QTest::addRow("file %s", name)
                << "{\"backgrounds\":[" + item({}, name) + "]}" << QStringLiteral("Invalid library filename.");
        }
        // The pending job's file obeys the same rule as the entries' files.
        QTest::newRow("downloaded file path") << QByteArray(
            R"({"backgrounds":[],"pending":{"id":"j","title":"t","prompt":"p","downloadedFile":"../x.mp4"}})")
                                              << QStringLiteral("Invalid library filename.");
    }

    void damagedCatalogFails()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const Library library = libraryWith(dir, json);
        try {
            (void)library.load();
            // Reached only when loading returns normally, which for these rows is the failure.
            QFAIL("load accepted a damaged catalog");
        } catch (const Error &error) {
            QVERIFY2(error.description().contains(message), qPrintable(error.description()));
        }
    }

    // Besides path-like names, the rule refuses two reserved names, "library.json" and "logo.png",
    // and names with a leading dot, which covers temporary files.
    void filenameRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("uuid") << QStringLiteral("3F2504E0-4F89-41D3-9D3A-0C04FC0D5A77.png") << true;
        QTest::newRow("plain") << QStringLiteral("Sunrise.mp4") << true;
        QTest::newRow("catalog") << QStringLiteral("library.json") << false;
        QTest::newRow("logo") << QStringLiteral("logo.png") << false;
        QTest::newRow("temporary") << QStringLiteral(".A.png.3F2504E0-4F89-41D3-9D3A-0C04FC0D5A77.tmp") << false;
        QTest::newRow("hidden") << QStringLiteral(".hidden") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dotdot") << QStringLiteral("..") << false;
        QTest::newRow("slash") << QStringLiteral("a/b") << false;
        QTest::newRow("trailing slash") << QStringLiteral("a/") << false;
        QTest::newRow("backslash") << QStringLiteral("a\\b") << false;
    }

    void filenameRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        // Stays true unless the check throws, so one comparison at the end serves valid and
        // invalid rows alike.
        bool accepted = true;
        try {
            Library::validateFilename(name);
        } catch (const MakerError &error) {
            QCOMPARE(error.description(), QStringLiteral("Invalid library filename."));
            accepted = false;
        }
        QCOMPARE(accepted, valid);
    }

    void damagedCatalogIsLeftUntouched()
    {
        QTemporaryDir dir;
        // Valid JSON, but the id is a number. The spaces matter: a catalog rewritten by the
        // compact writer would differ from these bytes.
        const QByteArray damaged = "{\"backgrounds\": [ {\"id\": 1} ] }";
        const Library library = libraryWith(dir, damaged);
        // A failed load must leave the file as it was, so that its contents can still be
        // recovered.
        QVERIFY_THROWS_EXCEPTION(Error, (void)library.load());
        QFile file(library.catalogPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), damaged);
    }
};

QTEST_GUILESS_MAIN(CatalogTest)
#include "tst_catalog.moc"
