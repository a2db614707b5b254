#include "LogoSettings.h"
#include "MediaFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
}

QImage solid(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QString trashed(const QString &name)
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/") + name;
}

void store(const QVariantMap &settings)
{
    QSettings stored;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        stored.setValue(it.key(), it.value());
}

// Opened on the logo file of `dir`, as the studio opens it in its library folder.
struct OpenedLogo
{
    explicit OpenedLogo(const QTemporaryDir &dir)
        : path(dir.filePath(QStringLiteral("logo.png")))
    {
        logo.open(path);
    }

    QString path;
    LogoSettings logo;
};

} // namespace

class LogoSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
    }

    void init() { QSettings().clear(); }

    // The saved key and the label of every case; earlier versions saved the label.
    void modeKeysAndLabels_data()
    {
        QTest::addColumn<LogoMode>("mode");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("off") << LogoMode::None << QStringLiteral("none") << QStringLiteral("Off");
        QTest::newRow("overlay") << LogoMode::Overlay << QStringLiteral("overlay") << QStringLiteral("Clean overlay");
        QTest::newRow("scene") << LogoMode::Scene << QStringLiteral("scene") << QStringLiteral("AI in scene");
    }

    void modeKeysAndLabels()
    {
        QFETCH(LogoMode, mode);
        QFETCH(QString, key);
        QFETCH(QString, label);
        QCOMPARE(savedKey(mode), key);
        QCOMPARE(logoModeFromSaved(key), std::optional(mode));
        QCOMPARE(logoModeFromSaved(label), std::optional(mode));
    }

    void positionKeysAndLabels_data()
    {
        QTest::addColumn<LogoPosition>("position");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("top left") << LogoPosition::TopLeft << QStringLiteral("topLeft") << QStringLiteral("Top left");
        QTest::newRow("top right") << LogoPosition::TopRight << QStringLiteral("topRight")
                                   << QStringLiteral("Top right");
        QTest::newRow("bottom left") << LogoPosition::BottomLeft << QStringLiteral("bottomLeft")
                                     << QStringLiteral("Bottom left");
        QTest::newRow("bottom right") << LogoPosition::BottomRight << QStringLiteral("bottomRight")
                                      << QStringLiteral("Bottom right");
        QTest::newRow("centre") << LogoPosition::Center << QStringLiteral("center") << QStringLiteral("Centre");
    }

    void positionKeysAndLabels()
    {
        QFETCH(LogoPosition, position);
        QFETCH(QString, key);
        QFETCH(QString, label);
        QCOMPARE(savedKey(position), key);
        QCOMPARE(logoPositionFromSaved(key), std::optional(position));
        QCOMPARE(logoPositionFromSaved(label), std::optional(position));
    }

    void savedSettingsAreRead_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<LogoMode>("mode");
        QTest::addColumn<LogoPosition>("position");
        QTest::addColumn<double>("fraction");
        QTest::newRow("absent") << QVariantMap{} << LogoMode::None << LogoPosition::BottomRight << 0.14;
        QTest::newRow("large") << QVariantMap{{QStringLiteral("logoFraction"), 0.5}} << LogoMode::None
                               << LogoPosition::BottomRight << 0.3;
        QTest::newRow("small") << QVariantMap{{QStringLiteral("logoFraction"), 0.01}} << LogoMode::None
                               << LogoPosition::BottomRight << 0.06;
        QTest::newRow("not finite") << QVariantMap{{QStringLiteral("logoFraction"), qQNaN()}} << LogoMode::None
                                    << LogoPosition::BottomRight << 0.14;
        QTest::newRow("overlay") << QVariantMap{{QStringLiteral("logoMode"), QStringLiteral("Clean overlay")},
                                                {QStringLiteral("logoPosition"), QStringLiteral("Centre")},
                                                {QStringLiteral("logoFraction"), 0.2}}
                                 << LogoMode::Overlay << LogoPosition::Center << 0.2;
        QTest::newRow("wrong case") << QVariantMap{{QStringLiteral("logoMode"), QStringLiteral("clean overlay")},
                                                   {QStringLiteral("logoPosition"), QStringLiteral("Center")}}
                                    << LogoMode::None << LogoPosition::BottomRight << 0.14;
        QTest::newRow("scene") << QVariantMap{{QStringLiteral("logoMode"), QStringLiteral("AI in scene")},
                                              {QStringLiteral("logoPosition"), QStringLiteral("Top left")}}
                               << LogoMode::Scene << LogoPosition::TopLeft << 0.14;
        QTest::newRow("saved keys") << QVariantMap{{QStringLiteral("logoMode"), QStringLiteral("scene")},
                                                   {QStringLiteral("logoPosition"), QStringLiteral("topRight")}}
                                    << LogoMode::Scene << LogoPosition::TopRight << 0.14;
        QTest::newRow("unknown") << QVariantMap{{QStringLiteral("logoMode"), QStringLiteral("sideways")},
                                                {QStringLiteral("logoPosition"), QStringLiteral("")}}
                                 << LogoMode::None << LogoPosition::BottomRight << 0.14;
    }

    void savedSettingsAreRead()
    {
        QFETCH(QVariantMap, settings);
        QFETCH(LogoMode, mode);
        QFETCH(LogoPosition, position);
        QFETCH(double, fraction);
        store(settings);
        QTemporaryDir dir;
        const OpenedLogo opened(dir);
        QCOMPARE(opened.logo.mode(), mode);
        QCOMPARE(opened.logo.position(), position);
        QCOMPARE(opened.logo.fraction(), fraction);
    }

    // A setting saved by an earlier version is saved again under its key, and reads the same.
    void oldSettingsAreSavedUnderTheirKeys()
    {
        store({{QStringLiteral("logoMode"), QStringLiteral("AI in scene")},
               {QStringLiteral("logoPosition"), QStringLiteral("Bottom left")}});
        QTemporaryDir dir;
        {
            OpenedLogo opened(dir);
            opened.logo.save();
        }
        QCOMPARE(QSettings().value(QStringLiteral("logoMode")).toString(), QStringLiteral("scene"));
        QCOMPARE(QSettings().value(QStringLiteral("logoPosition")).toString(), QStringLiteral("bottomLeft"));
        const OpenedLogo reopened(dir);
        QCOMPARE(reopened.logo.mode(), LogoMode::Scene);
        QCOMPARE(reopened.logo.position(), LogoPosition::BottomLeft);
    }

    void logoAndInstructionAreRead()
    {
        QTemporaryDir dir;
        const QByteArray picture = encoded(solid(4, 4, Qt::darkBlue), "PNG");
        writeFile(dir.filePath(QStringLiteral("logo.png")), picture);
        QSettings().setValue(QStringLiteral("logoInstruction"), QStringLiteral("Paint it on the hill."));
        const OpenedLogo opened(dir);
        QCOMPARE(opened.logo.data(), std::optional(picture));
        QCOMPARE(opened.logo.instruction(), QStringLiteral("Paint it on the hill."));
    }

    void storedAndReadBack()
    {
        QTemporaryDir dir;
        {
            OpenedLogo opened(dir);
            QSignalSpy failed(&opened.logo, &LogoSettings::failed);
            opened.logo.setData(QByteArray("png bytes"));
            opened.logo.setMode(LogoMode::Overlay);
            opened.logo.setPosition(LogoPosition::TopLeft);
            opened.logo.setFraction(0.5);
            opened.logo.setInstruction(QStringLiteral("On the hill."));
            opened.logo.save();
            QVERIFY(failed.isEmpty());
        }
        QCOMPARE(QSettings().value(QStringLiteral("logoFraction")).toDouble(), 0.5);
        QCOMPARE(QSettings().value(QStringLiteral("logoMode")).toString(), QStringLiteral("overlay"));
        QCOMPARE(QSettings().value(QStringLiteral("logoPosition")).toString(), QStringLiteral("topLeft"));
        {
            OpenedLogo opened(dir);
            QCOMPARE(opened.logo.data(), std::optional(QByteArray("png bytes")));
            QCOMPARE(opened.logo.mode(), LogoMode::Overlay);
            QCOMPARE(opened.logo.position(), LogoPosition::TopLeft);
            QCOMPARE(opened.logo.fraction(), 0.3);
            QCOMPARE(opened.logo.instruction(), QStringLiteral("On the hill."));

            opened.logo.remove();
            QCOMPARE(opened.logo.mode(), LogoMode::None);
            opened.logo.save();
        }
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("logo.png"))));
        QVERIFY(!QFile::exists(trashed(QStringLiteral("logo.png"))));
        const OpenedLogo opened(dir);
        QVERIFY(!opened.logo.data());
    }

    void failedLogoWriteLeavesSettingsAlone()
    {
        QTemporaryDir dir;
        OpenedLogo opened(dir);
        QSignalSpy failed(&opened.logo, &LogoSettings::failed);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("logo.png")));
        opened.logo.setData(QByteArray("png"));
        opened.logo.setMode(LogoMode::Overlay);
        opened.logo.save();
        QCOMPARE(failed.size(), 1);
        QVERIFY(!failed.first().first().toString().isEmpty());
        QVERIFY(!QSettings().contains(QStringLiteral("logoMode")));
    }

    void importingALogoSwitchesOffToOverlay_data()
    {
        QTest::addColumn<LogoMode>("before");
        QTest::addColumn<LogoMode>("after");
        QTest::newRow("off") << LogoMode::None << LogoMode::Overlay;
        QTest::newRow("scene") << LogoMode::Scene << LogoMode::Scene;
    }

    void importingALogoSwitchesOffToOverlay()
    {
        QFETCH(LogoMode, before);
        QFETCH(LogoMode, after);
        QTemporaryDir dir;
        OpenedLogo opened(dir);
        QSignalSpy failed(&opened.logo, &LogoSettings::failed);
        opened.logo.setMode(before);
        const QString logo = dir.filePath(QStringLiteral("mark.jpg"));
        writeFile(logo, encoded(solid(40, 20, Qt::red), "JPEG"));
        QSignalSpy finished(&opened.logo, &LogoSettings::importFinished);
        opened.logo.importFile(QUrl::fromLocalFile(logo));
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(failed.isEmpty());
        QVERIFY(opened.logo.data()->startsWith("\x89PNG"));
        QCOMPARE(opened.logo.mode(), after);
        QCOMPARE(opened.logo.overlay().has_value(), after == LogoMode::Overlay);
        // Nothing reaches the disk before the settings are saved.
        QVERIFY(!QFile::exists(opened.path));
    }
};

QTEST_GUILESS_MAIN(LogoSettingsTest)
#include "tst_logosettings.moc"
