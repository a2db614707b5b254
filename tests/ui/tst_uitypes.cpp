#include "ComposerSettings.h"
#include "PreviewLogo.h"
#include "Thumbnail.h"

#include <QGuiApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

class UiTypesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
    }

    void init() { QSettings().clear(); }

    void composerDefaults()
    {
        const ComposerSettings settings;
        QCOMPARE(settings.scene(), QStringLiteral("Soft golden light over distant mountains, with a deep blue sky"));
        QCOMPARE(settings.style(), QStringLiteral("Cinematic nature"));
        QCOMPARE(settings.worship(), true);
        QCOMPARE(settings.moving(), false);
        QCOMPARE(settings.seconds(), QStringLiteral("8"));
        QCOMPARE(settings.resolution(), QStringLiteral("720p"));
        QCOMPARE(settings.shade(), 0.25);
    }

    void composerChangesPersistUnderTheirKeys()
    {
        {
            ComposerSettings settings;
            settings.setScene(QStringLiteral("  Snow  "));
            settings.setStyle(QStringLiteral("Watercolour"));
            settings.setWorship(false);
            settings.setMoving(true);
            settings.setSeconds(QStringLiteral("4"));
            settings.setResolution(QStringLiteral("1080p"));
            settings.setShade(1.5);
        }
        const QSettings stored;
        QCOMPARE(stored.value(QStringLiteral("composition.scene")).toString(), QStringLiteral("  Snow  "));
        QCOMPARE(stored.value(QStringLiteral("composition.style")).toString(), QStringLiteral("Watercolour"));
        QCOMPARE(stored.value(QStringLiteral("composition.seconds")).toString(), QStringLiteral("4"));
        QCOMPARE(stored.value(QStringLiteral("composition.resolution")).toString(), QStringLiteral("1080p"));
        QCOMPARE(stored.value(QStringLiteral("composition.shade")).toDouble(), 0.8);

        const ComposerSettings again;
        QCOMPARE(again.scene(), QStringLiteral("  Snow  "));
        QCOMPARE(again.worship(), false);
        QCOMPARE(again.moving(), true);
        QCOMPARE(again.shade(), 0.8);
    }

    void composerReadsOddStoredValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("unknown style kept") << "composition.style" << QVariant("Neon") << QVariant("Neon");
        QTest::newRow("unknown duration kept") << "composition.seconds" << QVariant("5") << QVariant("5");
        QTest::newRow("unreadable boolean") << "composition.worship" << QVariant("maybe") << QVariant(true);
        QTest::newRow("boolean as text") << "composition.moving" << QVariant("true") << QVariant(true);
        QTest::newRow("shade above range") << "composition.shade" << QVariant(2.0) << QVariant(0.8);
        QTest::newRow("shade below range") << "composition.shade" << QVariant(-1.0) << QVariant(0.0);
        QTest::newRow("shade not a number") << "composition.shade" << QVariant("dark") << QVariant(0.25);
    }

    void composerReadsOddStoredValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);

        QSettings().setValue(key, stored);
        const ComposerSettings settings;
        const QString name = key.section(u'.', 1);
        const QVariant read
            = name == QLatin1String("shade") ? QVariant(settings.shade()) : settings.property(name.toLatin1());
        QCOMPARE(read, expected);
    }

    void sceneOfOnlyWhiteSpaceIsNoScene()
    {
        ComposerSettings settings;
        settings.setScene(QStringLiteral(" \n\t "));
        QVERIFY(!settings.hasScene());
        settings.setScene(QStringLiteral("\n Dawn \n"));
        QVERIFY(settings.hasScene());
    }

    void logoRectangleFitsTheMedia_data()
    {
        QTest::addColumn<QSizeF>("media");
        QTest::addColumn<QSizeF>("view");
        QTest::addColumn<QRectF>("expected");

        const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
        QTest::newRow("same aspect") << QSizeF(1920, 1080) << QSizeF(640, 360) << QRectF(0, 0, 640, 360);
        QTest::newRow("portrait in landscape")
            << QSizeF(1080, 1920) << QSizeF(640, 360) << QRectF(218.75, 0, 202.5, 360);
        QTest::newRow("wide in landscape") << QSizeF(400, 100) << QSizeF(640, 360) << QRectF(0, 100, 640, 160);
        QTest::newRow("zero width") << QSizeF(0, 100) << QSizeF(640, 360) << QRectF(0, 0, 640, 360);
        QTest::newRow("negative height") << QSizeF(100, -5) << QSizeF(640, 360) << QRectF(0, 0, 640, 360);
        QTest::newRow("not a number") << QSizeF(nan, 9) << QSizeF(640, 360) << QRectF(0, 0, 640, 360);
        QTest::newRow("empty view") << QSizeF(16, 9) << QSizeF(0, 360) << QRectF(0, 0, 0, 360);
    }

    void logoRectangleFitsTheMedia()
    {
        QFETCH(QSizeF, media);
        QFETCH(QSizeF, view);
        QFETCH(QRectF, expected);
        QCOMPARE(PreviewLogo::fittedRect(media, view), expected);
    }

    void thumbnailFollowsItsFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("still.png"));
        QImage red(400, 200, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(path));

        Thumbnail first;
        first.setSource(QUrl::fromLocalFile(path));
        QTRY_VERIFY(first.ready());
        QCOMPARE(first.image().pixelColor(10, 10), QColor(Qt::red));
        // Decoded no larger than a tile needs, aspect kept.
        QVERIFY(first.image().width() <= 400);
        QCOMPARE(first.image().width(), first.image().height() * 2);

        // A second tile for the same file shows the kept picture at once.
        Thumbnail second;
        second.setSource(QUrl::fromLocalFile(path));
        QVERIFY(second.ready());

        QImage blue(300, 300, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QVERIFY(blue.save(path));
        Thumbnail third;
        third.setSource(QUrl::fromLocalFile(path));
        QTRY_COMPARE(third.image().pixelColor(10, 10), QColor(Qt::blue));
        QCOMPARE(third.image().width(), third.image().height());

        // A file that no longer decodes leaves the tile without a picture.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a picture");
        file.close();
        Thumbnail fourth;
        fourth.setSource(QUrl::fromLocalFile(path));
        QTRY_VERIFY(!fourth.ready());
    }
};

QTEST_MAIN(UiTypesTest)
#include "tst_uitypes.moc"
