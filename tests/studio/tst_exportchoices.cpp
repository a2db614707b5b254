// The export's size, repeat and codec as the window chooses them, and the export they shape.

#include "ClipFixtures.h"
#include "Exports.h"
#include "ExportChoices.h"
#include "JobSupport.h"
#include "Library.h"
#include "Studio.h"
#include "Uuid.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

const Studio::KeyPresence noKeys = [](const QString &) { return false; };

const QString outOfBounds = QStringLiteral(
    "A custom size needs an even width from 64 to 7680 and an even height from 64 to 4320 pixels.");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
}

} // namespace

class ExportChoicesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
        QCoreApplication::setApplicationName(QStringLiteral("Velumen"));
    }

    void init() { QSettings().clear(); }

    void choices_data()
    {
        QTest::addColumn<int>("sizeIndex");
        QTest::addColumn<QSize>("custom");
        QTest::addColumn<QSize>("shape"); // invalid: none
        QTest::addColumn<QString>("problem");
        const int custom = ExportChoices::customIndex();
        QTest::newRow("own size") << 0 << QSize() << QSize() << QString();
        QTest::newRow("1920 × 1080") << 1 << QSize() << QSize(1920, 1080) << QString();
        QTest::newRow("3840 × 2160") << 2 << QSize() << QSize(3840, 2160) << QString();
        QTest::newRow("1280 × 720") << 3 << QSize() << QSize(1280, 720) << QString();
        QTest::newRow("portrait") << 4 << QSize() << QSize(1080, 1920) << QString();
        QTest::newRow("LED wall") << custom << QSize(5760, 1080) << QSize(5760, 1080) << QString();
        QTest::newRow("custom too wide") << custom << QSize(7682, 1080) << QSize() << outOfBounds;
        QTest::newRow("custom odd") << custom << QSize(1920, 1079) << QSize() << outOfBounds;
        QTest::newRow("custom too small") << custom << QSize(32, 32) << QSize() << outOfBounds;
    }

    void choices()
    {
        QFETCH(int, sizeIndex);
        QFETCH(QSize, custom);
        QFETCH(QSize, shape);
        QFETCH(QString, problem);
        ExportChoices choices;
        QCOMPARE(choices.sizeLabels().size(), ExportChoices::customIndex() + 1);
        choices.setSizeIndex(sizeIndex);
        if (custom.isValid()) {
            choices.setCustomWidth(custom.width());
            choices.setCustomHeight(custom.height());
        }
        QCOMPARE(choices.problem(), problem);
        QCOMPARE(choices.options().has_value(), problem.isEmpty());
        if (choices.options())
            QCOMPARE(choices.options()->size, shape);
    }

    void repeatAndCodec()
    {
        ExportChoices choices;
        QCOMPARE(choices.options()->repeatSeconds, 0);
        choices.setRepeating(true);
        QCOMPARE(choices.options()->repeatSeconds, 30);
        choices.setRepeatSeconds(45);
        QCOMPARE(choices.options()->repeatSeconds, 45);
        choices.setRepeatSeconds(3601);
        QVERIFY(!choices.options());
        QCOMPARE(choices.problem(), QStringLiteral("A video can be repeated to at most 3600 seconds."));
        choices.setRepeating(false);
        QCOMPARE(choices.options()->repeatSeconds, 0);
        choices.setCodecIndex(int(VideoCodec::HEVC));
        QCOMPARE(choices.options()->codec, VideoCodec::HEVC);
    }

    // The next start exports as the last did; what is no longer offered falls back to the first.
    void theChoicesAreKeptForTheNextStart()
    {
        {
            ExportChoices choices;
            choices.setSizeIndex(ExportChoices::customIndex());
            choices.setCustomWidth(3840);
            choices.setCustomHeight(1080);
            choices.setRepeating(true);
            choices.setRepeatSeconds(45);
            choices.setCodecIndex(int(VideoCodec::HEVC));
        }
        const ExportChoices again;
        QCOMPARE(again.sizeIndex(), ExportChoices::customIndex());
        QCOMPARE(again.shape(), QSize(3840, 1080));
        QVERIFY(again.repeating());
        QCOMPARE(again.options()->repeatSeconds, 45);
        QCOMPARE(again.options()->codec, VideoCodec::HEVC);

        QSettings settings;
        settings.setValue(QStringLiteral("export.size"), QStringLiteral("A size from another version"));
        settings.setValue(QStringLiteral("export.codec"), QStringLiteral("AV1"));
        settings.setValue(QStringLiteral("export.repeatSeconds"), QStringLiteral("many"));
        settings.sync();
        const ExportChoices fallen;
        QCOMPARE(fallen.sizeIndex(), 0);
        QCOMPARE(fallen.codecIndex(), int(VideoCodec::H264));
        QCOMPARE(fallen.repeatSeconds(), 30);
    }

    // The preview's frame: the kept part of a 16:9 picture fitted into a 16:9 view.
    void keptRect()
    {
        const ExportChoices choices;
        const QSizeF view(320, 180);
        QCOMPARE(choices.keptRect(view, QSizeF(1920, 1080), QSizeF()), QRectF(0, 0, 320, 180));
        // Portrait: the middle 606 of 1920 columns.
        QCOMPARE(choices.keptRect(view, QSizeF(1920, 1080), QSizeF(1080, 1920)), QRectF(656 / 6.0, 0, 606 / 6.0, 180));
        // A 4:3 picture is fitted with bars; the frame lies on the picture.
        QCOMPARE(choices.keptRect(view, QSizeF(640, 480), QSizeF(1920, 1080)), QRectF(40, 180 * 60 / 480.0, 240, 135));
    }

    void studioExportsWithTheChoices()
    {
        QTemporaryDir dir;
        const Background video{QUuid::createUuid(),
                               QStringLiteral("Hymn"),
                               QStringLiteral("p"),
                               newUuidText() + QStringLiteral(".mp4"),
                               true,
                               1.0,
                               std::nullopt};
        ClipSpec clip;
        clip.frames = 24;
        clip.paint = paintRamp;
        writeFile(dir.filePath(video.file), makeClip(clip));
        Library(dir.path()).save(Catalog{{video}, {}});
        Studio studio(dir.path(), noKeys);

        // Out of bounds: the sentence, and no panel.
        ExportChoices *choices = studio.exportChoices();
        choices->setSizeIndex(ExportChoices::customIndex());
        choices->setCustomWidth(8000);
        studio.exports()->setShade(0);
        QCOMPARE(studio.exports()->begin(), QString());
        QCOMPARE(studio.errorText(), outOfBounds);
        studio.clearError();

        // An LED wall, repeated to 5 seconds: whole one-second copies.
        choices->setCustomWidth(1280);
        choices->setCustomHeight(240);
        choices->setRepeating(true);
        choices->setRepeatSeconds(5);
        studio.exports()->setShade(0.2);
        QVERIFY(!studio.exports()->begin().isEmpty());
        // What the panel noted is what is exported, whatever changes while it is open.
        choices->setSizeIndex(0);
        const QString target = dir.filePath(QStringLiteral("wall.mp4"));
        studio.exports()->finish(QUrl::fromLocalFile(target));
        QTRY_VERIFY_WITH_TIMEOUT(!studio.busy() && !anyJobRunning(studio), 60000);
        QVERIFY2(!studio.error(), qPrintable(studio.errorText()));
        QVERIFY2(studio.status().startsWith(QStringLiteral("Export saved")), qPrintable(studio.status()));
        const ClipInfo exported = readClip(readFile(target));
        QCOMPARE(QSize(exported.pictures.front().width, exported.pictures.front().height), QSize(1280, 240));
        QCOMPARE(exported.pictures.size(), size_t(5 * 24));
    }
};

QTEST_GUILESS_MAIN(ExportChoicesTest)
#include "tst_exportchoices.moc"
