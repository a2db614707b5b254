#include "Studio.h"
#include "Uuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTimer>

using namespace std::chrono_literals;

namespace {

const Studio::KeyPresence noKeys = [](const QString &) { return false; };

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
}

Background item(const QString &title, const QString &file = newUuidText() + QStringLiteral(".png"))
{
    return {QUuid::createUuid(), title, QStringLiteral("p"), file, false, 1.0, std::nullopt};
}

QString trashed(const QString &name)
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/") + name;
}

} // namespace

class StudioLibraryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
    }

    void init() { QSettings().clear(); }

    void deletingTheSelectedItemSelectsTheNextFirst()
    {
        QTemporaryDir dir;
        const Background a = item(QStringLiteral("a"));
        const Background b = item(QStringLiteral("b"));
        writeFile(dir.filePath(a.file), "a");
        Library(dir.path()).save(Catalog{{a, b}, std::nullopt});
        Studio studio(dir.path(), noKeys);
        QCOMPARE(studio.selection(), std::optional(a.id));

        studio.deleteItem(uuidText(a.id));
        QCOMPARE(studio.catalog().backgrounds, QList<Background>{b});
        QCOMPARE(studio.selection(), std::optional(b.id));
        QVERIFY(QFile::exists(trashed(a.file)));
        QCOMPARE(studio.status(), QStringLiteral("Background removed from library and moved to Trash"));
        QCOMPARE(Library(dir.path()).load().backgrounds, QList<Background>{b});

        studio.deleteItem(uuidText(b.id));
        QVERIFY(studio.catalog().backgrounds.isEmpty());
        QVERIFY(!studio.selection());
    }

    void deletingAnotherItemKeepsTheSelection()
    {
        QTemporaryDir dir;
        const Background a = item(QStringLiteral("a"));
        const Background b = item(QStringLiteral("b"));
        Library(dir.path()).save(Catalog{{a, b}, std::nullopt});
        Studio studio(dir.path(), noKeys);
        studio.remove(b);
        QCOMPARE(studio.selection(), std::optional(a.id));
        QCOMPARE(studio.catalog().backgrounds, QList<Background>{a});
    }

    void failedDeleteReportsAndKeepsTheItem()
    {
        QTemporaryDir dir;
        const Background good = item(QStringLiteral("good"));
        Library(dir.path()).save(Catalog{{good}, std::nullopt});
        Studio studio(dir.path(), noKeys);
        // A name that would leave the folder is refused before anything changes.
        Background bad = good;
        bad.file = QStringLiteral("../escape.png");
        const Catalog before = studio.catalog();
        studio.remove(bad);
        QCOMPARE(studio.errorText(), QStringLiteral("Invalid library filename."));
        QCOMPARE(studio.catalog(), before);
        QCOMPARE(studio.selection(), std::optional(good.id));
    }

    void deleteIsIgnoredWhileBusy()
    {
        QTemporaryDir dir;
        const Background a = item(QStringLiteral("a"));
        Library(dir.path()).save(Catalog{{a}, std::nullopt});
        Studio studio(dir.path(), noKeys);
        studio.run([](CancellationToken) -> QCoro::Task<void> { co_await QCoro::sleepFor(30ms); });
        studio.remove(a);
        QCOMPARE(studio.catalog().backgrounds.size(), 1);
        QTRY_VERIFY(!studio.busy());
    }

    void logoSettingsAreStoredAndReadBack()
    {
        QTemporaryDir dir;
        {
            Studio studio(dir.path(), noKeys);
            studio.setLogoData(QByteArray("png bytes"));
            studio.setLogoMode(LogoMode::Overlay);
            studio.setLogoPosition(LogoPosition::TopLeft);
            studio.setLogoFraction(0.5);
            studio.setLogoInstruction(QStringLiteral("On the hill."));
            studio.saveLogoSettings();
            QVERIFY(!studio.error());
        }
        QCOMPARE(QSettings().value(QStringLiteral("logoFraction")).toDouble(), 0.5);
        QCOMPARE(QSettings().value(QStringLiteral("logoMode")).toString(), QStringLiteral("Clean overlay"));
        {
            Studio studio(dir.path(), noKeys);
            QCOMPARE(studio.logoData(), std::optional(QByteArray("png bytes")));
            QCOMPARE(studio.logoMode(), LogoMode::Overlay);
            QCOMPARE(studio.logoPosition(), LogoPosition::TopLeft);
            QCOMPARE(studio.logoFraction(), 0.3);
            QCOMPARE(studio.logoInstruction(), QStringLiteral("On the hill."));

            studio.removeLogo();
            QCOMPARE(studio.logoMode(), LogoMode::None);
            studio.saveLogoSettings();
        }
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("logo.png"))));
        QVERIFY(!QFile::exists(trashed(QStringLiteral("logo.png"))));
        const Studio studio(dir.path(), noKeys);
        QVERIFY(!studio.logoData());
    }

    void failedLogoWriteLeavesSettingsAlone()
    {
        QTemporaryDir dir;
        Studio studio(dir.path(), noKeys);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("logo.png")));
        studio.setLogoData(QByteArray("png"));
        studio.setLogoMode(LogoMode::Overlay);
        studio.saveLogoSettings();
        QVERIFY(studio.error().has_value());
        QVERIFY(!QSettings().contains(QStringLiteral("logoMode")));
    }
};

QTEST_GUILESS_MAIN(StudioLibraryTest)
#include "tst_studio_library.moc"
