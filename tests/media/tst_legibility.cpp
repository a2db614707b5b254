#include "ClipFixtures.h"
#include "LegibilityAnalysis.h"
#include "LegibilityProfile.h"
#include "MediaExport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

// WCAG 2 by hand: sRGB decoding, then 1.05 / (L + 0.05) for white text.
double byHand(double encodedGrey, double shade)
{
    const double v = encodedGrey * (1 - shade);
    const double l = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    return 1.05 / (l + 0.05);
}

void paintGrey(AVFrame *frame, uint8_t luma)
{
    for (int y = 0; y < frame->height; ++y)
        std::memset(frame->data[0] + y * frame->linesize[0], luma, size_t(frame->width));
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < (frame->height + 1) / 2; ++y)
            std::memset(frame->data[plane] + y * frame->linesize[plane], 128, size_t((frame->width + 1) / 2));
}

// Limited-range luma of an sRGB grey, as a BT.709 encoder writes it.
uint8_t lumaOf(int grey)
{
    return uint8_t(std::lround(16 + grey * 219.0 / 255));
}

} // namespace

class LegibilityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    void uniformGreyGivesTheRatioByHand_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::addColumn<int>("grey");
        QTest::addColumn<double>("shade");
        for (const bool moving : {false, true}) {
            const char *kind = moving ? "video" : "still";
            QTest::addRow("%s black", kind) << moving << 0 << 0.0;
            QTest::addRow("%s mid grey", kind) << moving << 128 << 0.0;
            QTest::addRow("%s mid grey, half shade", kind) << moving << 128 << 0.5;
            QTest::addRow("%s white", kind) << moving << 255 << 0.0;
            QTest::addRow("%s white, strongest shade", kind) << moving << 255 << 0.8;
            QTest::addRow("%s white, shade past the strongest", kind) << moving << 255 << 0.95;
        }
    }

    void uniformGreyGivesTheRatioByHand()
    {
        QFETCH(bool, moving);
        QFETCH(int, grey);
        QFETCH(double, shade);
        LegibilityProfile profile;
        if (moving) {
            ClipSpec wanted;
            wanted.codec = ClipSpec::Codec::Lossless;
            wanted.frames = 4;
            wanted.paint = [grey](int, AVFrame *frame) { paintGrey(frame, lumaOf(grey)); };
            profile = LegibilityAnalysis::ofMovie(write("grey.mov", makeClip(wanted)), {});
            QCOMPARE(profile.frames.size(), size_t(4));
        } else {
            QImage picture(160, 90, QImage::Format_RGB32);
            picture.fill(QColor(grey, grey, grey));
            QVERIFY(picture.save(path("grey.png")));
            profile = LegibilityAnalysis::ofStill(path("grey.png"));
        }
        QCOMPARE(profile.moving, moving);
        const double expected = byHand(grey / 255.0, std::min(shade, MediaExport::maximumShade));
        // One step of the measure's 4096 luminance levels, and a video's Y′CbCr rounding.
        const double measured = profile.worst(shade).ratio;
        QVERIFY2(std::abs(measured - expected) <= 0.012 * expected,
                 qPrintable(QStringLiteral("%1 for %2").arg(measured).arg(expected)));
        QVERIFY(measured <= expected + 1e-9 || moving); // never kinder than the truth for a still
    }

    // Only the area under the lyrics counts: a bright border the lyrics never cover does not,
    // and a picture of another shape is measured where the preview fits it.
    void onlyTheAreaUnderTheLyricsCounts_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("bright");
        QTest::addColumn<bool>("counts");
        QTest::newRow("16:9, bright edge") << QSize(912, 513) << QRect(0, 0, 912, 30) << false;
        QTest::newRow("16:9, bright middle") << QSize(912, 513) << QRect(300, 100, 300, 300) << true;
        QTest::newRow("16:9 at another size, bright edge") << QSize(1920, 1080) << QRect(0, 1020, 1920, 60) << false;
        // 4:3 fitted into the 16:9 frame fills its height: top and bottom edges fall outside
        // the lyrics' inset, the left and right ones inside.
        QTest::newRow("4:3, bright top edge") << QSize(400, 300) << QRect(0, 0, 400, 18) << false;
        QTest::newRow("4:3, bright left edge") << QSize(400, 300) << QRect(0, 0, 30, 300) << true;
    }

    void onlyTheAreaUnderTheLyricsCounts()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, bright);
        QFETCH(bool, counts);
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter(&picture).fillRect(bright, Qt::white);
        const QRect area = LegibilityMeasure::lyricsArea(size);
        QVERIFY(QRect(QPoint(0, 0), size).contains(area));
        QCOMPARE(area.intersects(bright), counts);
        // A bright band over 5 % of the area moves the percentile; none at all leaves black.
        const float luminance = LegibilityMeasure::percentileLuminance(picture);
        QCOMPARE(luminance > 0.5f,
                 counts
                     && bright.intersected(area).width() * bright.intersected(area).height()
                         > 0.05 * area.width() * area.height());
        if (!counts)
            QVERIFY(luminance < 0.001f);
    }

    void theBrightFrameIsReportedWithItsTime()
    {
        // Eight pictures a second; picture 26 (3.25 s in) is near white, the rest dark.
        ClipSpec wanted;
        wanted.codec = ClipSpec::Codec::Lossless;
        wanted.rate = {8, 1};
        wanted.timeScale = 8;
        wanted.frames = 40;
        wanted.paint = [](int index, AVFrame *frame) { paintGrey(frame, lumaOf(index == 26 ? 240 : 50)); };
        const LegibilityProfile profile = LegibilityAnalysis::ofMovie(write("flash.mov", makeClip(wanted)), {});
        QCOMPARE(profile.frames.size(), size_t(40));
        const LegibilityProfile::Worst worst = profile.worst(0);
        QCOMPARE(worst.frame, 26);
        QCOMPARE(worst.seconds, 3.25);
        QCOMPARE(LegibilityMeasure::timeText(worst.seconds), QStringLiteral("0:03"));
        QVERIFY(std::abs(worst.ratio - byHand(240 / 255.0, 0)) < 0.02 * worst.ratio);
        // The dark frames alone would be readable.
        QVERIFY(LegibilityMeasure::contrastWithWhite(profile.frames[0].luminance) > 4.5);

        // The suggested shade reaches the target; one step less does not.
        const std::optional<double> shade = profile.shadeFor(LegibilityProfile::defaultTarget);
        QVERIFY(shade);
        QVERIFY(*shade > 0 && *shade < MediaExport::maximumShade);
        QVERIFY(profile.worst(*shade).ratio >= LegibilityProfile::defaultTarget);
        QVERIFY(profile.worst(*shade - LegibilityProfile::shadeStep).ratio < LegibilityProfile::defaultTarget);
    }

    void aTargetNoShadeReachesIsSaid()
    {
        LegibilityProfile profile;
        profile.frames.push_back({1.0f, 0});
        // White under the strongest shade gives 12.6 : 1.
        QVERIFY(profile.shadeFor(12.0));
        QVERIFY(!profile.shadeFor(13.0));
        QCOMPARE(profile.shadeFor(1.0), 0.0);
    }

    void texts_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 7.2 << QStringLiteral("7.2 : 1");
        QTest::newRow("rounded down") << 4.49 << QStringLiteral("4.4 : 1");
        QTest::newRow("exact") << 4.5 << QStringLiteral("4.5 : 1");
        QTest::newRow("largest") << 21.0 << QStringLiteral("21.0 : 1");
    }

    void texts()
    {
        QFETCH(double, ratio);
        QFETCH(QString, text);
        QCOMPARE(LegibilityMeasure::ratioText(ratio), text);
        QCOMPARE(LegibilityMeasure::timeText(63.9), QStringLiteral("1:03"));
    }

    void cacheKeepsTheProfileBesideThePosters()
    {
        QImage picture(160, 90, QImage::Format_RGB32);
        picture.fill(QColor(200, 120, 40));
        QVERIFY(picture.save(path("cached.png")));
        const QString kept = LegibilityAnalysis::cachePath(path("cached.png"));
        QVERIFY(kept.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
        QVERIFY(!kept.startsWith(m_dir.path()));
        QFile::remove(kept);

        const LegibilityProfile first = LegibilityAnalysis::measured(path("cached.png"), false, {});
        QVERIFY(QFile::exists(kept));
        // What is read back is what was measured; a damaged entry is measured again.
        const LegibilityProfile again = LegibilityAnalysis::measured(path("cached.png"), false, {});
        QCOMPARE(again.frames.size(), size_t(1));
        QCOMPARE(again.frames[0].luminance, first.frames[0].luminance);
        {
            QFile damaged(kept);
            QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
            damaged.write("VLEG but not really");
        }
        QCOMPARE(LegibilityAnalysis::measured(path("cached.png"), false, {}).frames[0].luminance,
                 first.frames[0].luminance);
        QVERIFY(LegibilityProfile::fromSerialized(QByteArray("VLEG but not really")) == std::nullopt);
        QVERIFY(LegibilityProfile::fromSerialized(QByteArray()) == std::nullopt);
    }

    // A white still replaced in place by a black one of the same size and time is another file.
    void aReplacedFileIsMeasuredAgain()
    {
        const QString file = path("replaced.png");
        const auto pngOf = [](Qt::GlobalColor colour) {
            QImage picture(160, 90, QImage::Format_RGB32);
            picture.fill(colour);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            return png;
        };
        QByteArray white = pngOf(Qt::white);
        QByteArray black = pngOf(Qt::black);
        // Decoders ignore what follows the end of a PNG: both files get one size.
        const qsizetype size = std::max(white.size(), black.size());
        white.append(size - white.size(), '\0');
        black.append(size - black.size(), '\0');
        QFile writing(file);
        QVERIFY(writing.open(QIODevice::WriteOnly) && writing.write(white) == size);
        writing.close();
        const QDateTime time = QFileInfo(file).lastModified();
        const double bright = LegibilityAnalysis::measured(file, false, {}).frames[0].luminance;

        QVERIFY(writing.open(QIODevice::ReadWrite) && writing.write(black) == size);
        QVERIFY(writing.flush() && writing.setFileTime(time, QFileDevice::FileModificationTime));
        writing.close();
        QCOMPARE(QFileInfo(file).size(), size);
        QCOMPARE(QFileInfo(file).lastModified(), time);
        const double dark = LegibilityAnalysis::measured(file, false, {}).frames[0].luminance;
        QVERIFY2(dark < bright, qPrintable(QStringLiteral("%1 then %2").arg(bright).arg(dark)));
    }

    // The cache keeps the most recently measured profiles only.
    void theCacheIsBounded()
    {
        for (int index = 0; index < 4; ++index) {
            QImage picture(32, 18, QImage::Format_RGB32);
            picture.fill(QColor(index * 60, 0, 0));
            const QString file = path(QStringLiteral("bounded-%1.png").arg(index));
            QVERIFY(picture.save(file));
            (void)LegibilityAnalysis::measured(file, false, {});
        }
        const QString newest = LegibilityAnalysis::cachePath(path("bounded-3.png"));
        LegibilityAnalysis::trimCache(2);
        const QStringList left = QDir(LegibilityAnalysis::cacheFolder()).entryList({QStringLiteral("*.legibility")});
        QCOMPARE(left.size(), 2);
        QVERIFY(QFile::exists(newest));
    }

    void cancellingStopsAMovie()
    {
        ClipSpec wanted;
        wanted.frames = 8;
        const QString clip = write("cancelled.mp4", makeClip(wanted));
        CancellationToken cancel;
        cancel.cancel();
        QVERIFY_THROWS_EXCEPTION(CancelledError, (void)LegibilityAnalysis::ofMovie(clip, cancel));
    }

    // What the window measures (through the cache) and what the command prints agree.
    void theCommandAgreesWithTheWindow_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("moving");
        QTest::newRow("still") << QStringLiteral("agree.png") << false;
        QTest::newRow("looped video") << QStringLiteral("agree-loop.mp4") << true;
    }

    void theCommandAgreesWithTheWindow()
    {
        QFETCH(QString, file);
        QFETCH(bool, moving);
        if (moving) {
            ClipSpec wanted;
            wanted.width = 160;
            wanted.height = 90;
            wanted.frames = 24;
            wanted.paint = paintRamp;
            write("agree.mp4", makeClip(wanted));
            QCOMPARE(runTool({"loop", path("agree.mp4"), path(file)}).status, 0);
        } else {
            QImage picture(320, 180, QImage::Format_RGB32);
            picture.fill(QColor(90, 140, 200));
            QPainter(&picture).fillRect(100, 50, 120, 80, QColor(250, 240, 200));
            QVERIFY(picture.save(path(file)));
        }
        const double shade = 0.25;
        const LegibilityProfile profile = LegibilityAnalysis::measured(path(file), moving, {});
        const Run run = runTool({"legibility", path(file), "--shade", "0.25", "--json"});
        QCOMPARE(run.status, 0);
        const QJsonObject printed = QJsonDocument::fromJson(run.output).object();
        QCOMPARE(printed.value("moving").toBool(), moving);
        QCOMPARE(printed.value("frames").toInt(), int(profile.frames.size()));
        const LegibilityProfile::Worst worst = profile.worst(shade);
        QCOMPARE(printed.value("ratio").toDouble(), worst.ratio);
        QCOMPARE(printed.value("worstFrame").toInt(), worst.frame);
        QCOMPARE(printed.value("worstSeconds").toDouble(), worst.seconds);
        QCOMPARE(printed.value("shadeForTarget").toDouble(), profile.shadeFor(4.5).value());
        QCOMPARE(printed.value("readable").toBool(), worst.ratio >= 4.5);
    }

    void theCommandReportsEachFile()
    {
        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(path("white.png")));
        QFile::remove(path("missing.png"));
        const Run run = runTool({"legibility", path("white.png"), path("missing.png"), "--target", "13"});
        QCOMPARE(run.status, 1);
        QCOMPARE(QString::fromUtf8(run.output),
                 path("white.png")
                     + QStringLiteral(": 1.0 : 1 with shade 0.00; no shade reaches 13.0 : 1 (0.80 gives 12.6 : 1)\n"));
        QVERIFY(run.errors.startsWith(path("missing.png") + QStringLiteral(": ")));
        QCOMPARE(runTool({"legibility"}).status, 2);
        QCOMPARE(runTool({"legibility", path("white.png"), "--target", "none"}).status, 2);
    }

private:
    struct Run
    {
        int status = -1;
        QByteArray output;
        QString errors;
    };

    static Run runTool(const QStringList &arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral(VELUMEN_MEDIA), arguments);
        if (!tool.waitForFinished(120000))
            qFatal("velumen-media did not finish");
        return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput(),
                QString::fromUtf8(tool.readAllStandardError())};
    }

    [[nodiscard]] QString path(const QString &name) const { return m_dir.filePath(name); }

    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(name));
        return path(name);
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(LegibilityTest)
#include "tst_legibility.moc"
