/*
 * Exports still images and clips and checks what comes out: decoded pixels, size and colour space
 * for images, and the files left on disk for exports to a path. Small images made in memory go
 * straight through the PNG routines, while the file and coroutine tests run their work on the
 * thread pool that the test class owns. Expected colours are worked out by hand or by Qt's own
 * colour conversion, with a tolerance where JPEG or rounding may shift them. Failures are checked
 * by their exact message, and cancelling by its exception and by the untouched destination.
 */
#include "AwaitTask.h"
#include "ClipFixtures.h"
#include "MediaExport.h"
#include "MediaFixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QColorTransform>
#include <QCoroFuture>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <cmath>
#include <mutex>

namespace {

// The format has an alpha channel, so the transparent colours of the shade table survive encoding.
QByteArray solidPNG(QColor color, QSize size = {4, 4})
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return encoded(image, "png");
}

// Aborts on a short write as well, so a test does not go on with half a fixture.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
}

// The tolerance is for the colour channels only; alpha has to match exactly.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && a.alpha() == b.alpha();
}

} // namespace

// The pool is a member and so outlives the local variables of each test. Tests that hand it
// references to locals must wait for the export before they return.
class MediaExportTest : public QObject
{
    Q_OBJECT

    QThreadPool m_workers;

private Q_SLOTS:
    void shade_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QColor>("input");
        QTest::addColumn<QColor>("expected");
        const QColor color(200, 100, 50);
        QTest::newRow("half") << 0.5 << color << QColor(100, 50, 25);
        QTest::newRow("half of white rounds up") << 0.5 << QColor(Qt::white) << QColor(128, 128, 128);
        // 50 × 0.75 is 37.5 and rounds up to 38, as 127.5 does for white.
        QTest::newRow("quarter") << 0.25 << color << QColor(150, 75, 38);
        // The amount is capped: 0.95 gives the same as 0.8, and 200 × 0.2 is 40.
        QTest::newRow("at most 0.8") << 0.95 << color << QColor(40, 20, 10);
        QTest::newRow("0.8") << 0.8 << color << QColor(40, 20, 10);
        QTest::newRow("zero") << 0.0 << color << color;
        QTest::newRow("negative") << -1.0 << color << color;
        QTest::newRow("not a number") << std::nan("") << color << color;
        // Infinity counts as no shade, like not-a-number, and is not capped to 0.8.
        QTest::newRow("infinite") << HUGE_VAL << color << color;
        // Transparent areas become black at the shade's opacity.
        QTest::newRow("transparent") << 0.5 << QColor(0, 0, 0, 0) << QColor(0, 0, 0, 128);
        // Worked in premultiplied form: 200 at alpha 128 is 100, the shade halves it to 50, and
        // alpha rises to 192. Dividing the alpha out again, 50 × 255 / 192 gives 66.
        QTest::newRow("half transparent") << 0.5 << QColor(200, 100, 50, 128) << QColor(66, 33, 17, 192);
    }

    void shade()
    {
        QFETCH(double, amount);
        QFETCH(QColor, input);
        QFETCH(QColor, expected);
        const QImage result = decodedForCheck(MediaExport::stillPNG(solidPNG(input), std::nullopt, amount));
        QCOMPARE(result.pixelColor(2, 2), expected);
    }

    void stillIsReencodedAsSRGBPNG()
    {
        QImage image(32, 16, QImage::Format_RGB32);
        image.fill(QColor(30, 60, 90));
        for (const QByteArray &source : {encoded(image, "jpg", 90), encoded(image, "png")}) {
            // Both entry points have to give the same kind of file, 8-bit RGBA tagged as sRGB,
            // even from a JPEG, which has no alpha.
            for (const QByteArray &png : {MediaExport::stillPNG(source, std::nullopt, 0), MediaExport::png(source)}) {
                QVERIFY(isRGBA8PNG(png));
                const QImage result = QImage::fromData(png);
                QCOMPARE(result.colorSpace(), QColorSpace(QColorSpace::SRgb));
                QCOMPARE(result.size(), QSize(32, 16));
            }
        }
    }

    void exifRotatedStillIsUprightUnderItsLogo()
    {
        // Stored 300 × 150, red on the left; orientation 6 shows it 150 × 300 with red on top.
        QImage stored(300, 150, QImage::Format_RGB32);
        stored.fill(Qt::blue);
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 150; ++x)
                stored.setPixelColor(x, y, Qt::red);
        // The pixels stay as stored; only the orientation tag asks for the turn. A reader that
        // ignores the tag would return 300 × 150.
        const QByteArray jpeg = jpegWithOrientation(stored, 6);

        QCOMPARE(decodedForCheck(MediaExport::png(jpeg)).size(), QSize(150, 300));

        // 0.3 of 150 is 45 wide; the margin is 5.25 on the upright width.
        QImage green(100, 100, QImage::Format_RGB32);
        green.fill(Qt::green);
        const LogoArtwork logo{encoded(green, "png"), LogoPosition::TopLeft, 0.3};
        const QImage result = decodedForCheck(MediaExport::stillPNG(jpeg, logo, 0.5));
        QCOMPARE(result.size(), QSize(150, 300));
        // The logo covers about 5 to 50 in both directions, so this is near its middle. The
        // comparison is exact because the logo comes from a PNG and lies above the shade.
        QCOMPARE(result.pixelColor(27, 27), QColor(Qt::green)); // over the shade, not darkened
        // Half shade takes 255 to 128, and the tolerance allows for JPEG loss. The point also
        // catches a logo laid on before the turn: it would be 90 wide, taken from the stored width
        // of 300, and after turning would cover this spot.
        QVERIFY(near(result.pixelColor(100, 60), QColor(128, 0, 0), 12));
        QVERIFY(near(result.pixelColor(100, 250), QColor(0, 0, 128), 12));
        QVERIFY(near(result.pixelColor(27, 250), QColor(0, 0, 128), 12)); // nothing bottom left
    }

    void logoIsClippedToThePicture()
    {
        // So wide a frame puts the margin below the picture's bottom edge.
        const LogoArtwork logo{solidPNG(Qt::white, {10, 10}), LogoPosition::TopLeft, 0.3};
        // A margin of 5.25 for a width of 150 makes 35 for 1000, past all 20 rows. The export must
        // still succeed, keep the picture's size and leave its pixels alone.
        const QImage result = decodedForCheck(MediaExport::stillPNG(solidPNG(Qt::black, {1000, 20}), logo, 0));
        QCOMPARE(result.size(), QSize(1000, 20));
        QCOMPARE(result.pixelColor(500, 10), QColor(Qt::black));
    }

    void profilesAreConvertedToSRGB_data()
    {
        QTest::addColumn<QColorSpace>("space");
        QTest::newRow("Display P3") << QColorSpace(QColorSpace::DisplayP3);
        QTest::newRow("Adobe RGB") << QColorSpace(QColorSpace::AdobeRgb);
        QTest::newRow("sRGB") << QColorSpace(QColorSpace::SRgb);
        // An invalid colour space stands for a PNG without a profile, whose numbers are taken as
        // sRGB already.
        QTest::newRow("untagged") << QColorSpace();
    }

    void profilesAreConvertedToSRGB()
    {
        QFETCH(QColorSpace, space);
        const QColor source(100, 150, 200);
        // Qt's own transformation gives the reference, so the test needs no table of converted
        // colours.
        const QColor expected = space.isValid() ? space.transformationToColorSpace(QColorSpace::SRgb).map(source)
                                                : source;
        // Guards the test itself: if the conversion barely changed this colour, an export that
        // ignores the profile would pass too.
        if (space.isValid() && space != QColorSpace(QColorSpace::SRgb))
            QVERIFY(!near(expected, source, 5)); // the fixture's colour really moves
        const QByteArray png = taggedPNG({8, 8}, source, space);
        for (const QByteArray &result : {MediaExport::stillPNG(png, std::nullopt, 0), MediaExport::png(png)}) {
            // Decoded directly so that the colour space written in the file can be checked along
            // with the pixel.
            const QImage image = QImage::fromData(result);
            QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
            const QColor got = image.pixelColor(3, 3);
            QVERIFY2(near(got, expected, 1), qPrintable(got.name()));
        }
    }

    void gammaChunks_data()
    {
        QTest::addColumn<quint32>("gamma");
        QTest::addColumn<bool>("converted");
        // PNG stores gamma times 100000, so 45455 is 1/2.2. That is close enough to the sRGB curve
        // that the values must stay as they are.
        QTest::newRow("1/2.2 stands for sRGB") << 45455u << false;
        // A gamma of 1 means linear light, and its samples must change on the way to sRGB.
        QTest::newRow("linear") << 100000u << true;
    }

    void gammaChunks()
    {
        QFETCH(quint32, gamma);
        QFETCH(bool, converted);
        const QColor source(40, 80, 120);
        const QImage result = decodedForCheck(MediaExport::png(gammaPNG({8, 8}, source, gamma)));
        // Only asks whether the pixel changed, not what it became.
        QCOMPARE(result.pixelColor(3, 3) != source, converted);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("routine");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // 60 bytes hold the 8-byte signature and the 25-byte header chunk, so the data still looks
        // like a PNG and fails only when its pixels are read.
        const QByteArray truncated = solidPNG(Qt::red, {64, 64}).left(60);
        const QString background = QStringLiteral("Cannot read the background image.");
        const QString importing = QStringLiteral("Cannot export this image as PNG.");
        QTest::newRow("export, empty") << "still" << QByteArray() << background;
        QTest::newRow("export, truncated PNG") << "still" << truncated << background;
        // The background is valid here, so the error can only come from the logo.
        QTest::newRow("export, bad logo") << "still logo" << solidPNG(Qt::red) << "Cannot read the logo image.";
        QTest::newRow("import, empty") << "png" << QByteArray() << importing;
        QTest::newRow("import, text") << "png" << QByteArray("hello") << importing;
        QTest::newRow("import, truncated PNG") << "png" << truncated << importing;
        // Chosen by content, among PNG and JPEG only: an SVG named .png would read local files.
        const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)"
                               R"(<image href="/usr/share/pixmaps/debian-logo.png" width="8" height="8"/></svg>)";
        QTest::newRow("import, SVG") << "png" << svg << importing;
        QTest::newRow("export, SVG") << "still" << svg << background;
        // Qt can read a BMP, so a refusal shows that the format is checked and not merely whether
        // decoding works.
        QTest::newRow("import, BMP") << "png" << encoded(QImage(4, 4, QImage::Format_RGB32), "bmp") << importing;
    }

    void failures()
    {
        QFETCH(QString, routine);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // Begins like a PNG signature but has no image behind it.
        const LogoArtwork brokenLogo{"\x89PNG broken", LogoPosition::Center, 0.14};
        QCOMPARE(makerErrorOf([&] {
                     if (routine == QLatin1String("png"))
                         (void)MediaExport::png(bytes);
                     else
                         (void)MediaExport::stillPNG(bytes,
                                                     routine == QLatin1String("still logo")
                                                         ? std::optional<LogoArtwork>(brokenLogo)
                                                         : std::nullopt,
                                                     0.3);
                 }),
                 message);
    }

    // A 48-megapixel phone photo is above Qt's default allocation limit, not above ours.
    void largePhotosAreRead()
    {
        QImage photo(8064, 6048, QImage::Format_RGB32);
        photo.fill(QColor(40, 90, 160));
        const QByteArray jpeg = encoded(photo, "jpg", 80);
        // Frees the roughly 195 MB of pixels (8064 × 6048 × 4 bytes) before the exports allocate
        // their own.
        photo = QImage();
        for (const QByteArray &png : {MediaExport::png(jpeg), MediaExport::stillPNG(jpeg, std::nullopt, 0.5)}) {
            QBuffer buffer;
            buffer.setData(png);
            // `size` takes the dimensions from the header without decoding the pixels, so the
            // check does not have to hold the whole picture in memory again.
            QImageReader reader(&buffer);
            QCOMPARE(reader.size(), QSize(8064, 6048));
        }
    }

    // An export killed before its end leaves its hidden temporary beside the destination; the
    // next export to that name takes it away, and nothing else.
    void exportRemovesItsKilledPredecessorsTemporary()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("source.png"));
        const QString destination = dir.filePath(QStringLiteral("Sunrise.png"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(solidPNG(Qt::red)) > 0);
        file.close();
        const QString uuid = QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000F");
        // The name of a leftover: a dot, the destination's name, a UUID and `.tmp`.
        const QStringList strays = {QStringLiteral(".Sunrise.png.%1.tmp").arg(uuid)};
        // Near misses that must survive: one for another destination, one without a UUID and one
        // without the leading dot.
        const QStringList others = {QStringLiteral(".Sunset.png.%1.tmp").arg(uuid),
                                    QStringLiteral(".Sunrise.png.notes.tmp"),
                                    QStringLiteral("Sunrise.png.%1.tmp").arg(uuid)};
        for (const QString &name : strays + others) {
            QFile stray(dir.filePath(name));
            QVERIFY(stray.open(QIODevice::WriteOnly));
        }
        // Blocks until the export is done, so both the new file and the clean-up can be checked
        // right after.
        MediaExport::exportFile(&m_workers, MediaFiles{source, destination}, false, std::nullopt, 0).waitForFinished();
        QVERIFY(QFileInfo::exists(destination));
        for (const QString &name : strays)
            QVERIFY2(!QFileInfo::exists(dir.filePath(name)), qPrintable(name));
        for (const QString &name : others)
            QVERIFY2(QFileInfo::exists(dir.filePath(name)), qPrintable(name));
    }

    // Studio awaits the export with QCoro: the result and the failure must both come through.
    void stillExportIsAwaitable()
    {
        const QByteArray source = solidPNG(QColor(200, 100, 50), {64, 32});
        // The coroutine takes its inputs as parameters, which are copied into its frame. Captures
        // would live in the temporary lambda instead and could be gone when the coroutine resumes.
        const QByteArray exported = awaitTask([](QThreadPool *workers, QByteArray bytes) -> QCoro::Task<QByteArray> {
            co_return co_await MediaExport::data(workers, bytes, false, std::nullopt, 0.5);
        }(&m_workers, source));
        QCOMPARE(exported, MediaExport::stillPNG(source, std::nullopt, 0.5));

        QCOMPARE(makerErrorOf([this] {
                     (void)awaitTask([](QThreadPool *workers) -> QCoro::Task<QByteArray> {
                         // The bytes cannot be decoded, so the exception has to travel from the
                         // worker through `co_await` to the caller of `awaitTask`.
                         co_return co_await MediaExport::data(workers, "junk", false, std::nullopt, 0.5);
                     }(&m_workers));
                 }),
                 QStringLiteral("Cannot read the background image."));
    }

    // Every route tells how far it is, from the start to a full bar, and never goes back.
    void everyRouteReportsItsProgress_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::addColumn<double>("shade");
        // One row for each way of exporting: a PNG, a clip without shade and a clip with shade.
        QTest::newRow("still") << false << 0.3;
        QTest::newRow("silent copy") << true << 0.0;
        QTest::newRow("shaded video") << true << 0.3;
    }

    void everyRouteReportsItsProgress()
    {
        QFETCH(bool, moving);
        QFETCH(double, shade);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source"));
        const QString destination = dir.filePath(QStringLiteral("exported"));
        ClipSpec clip;
        clip.frames = 12;
        writeBytes(source, moving ? makeClip(clip) : solidPNG(Qt::red, {32, 18}));

        // The callback may run on a worker thread while the list grows, hence the lock. After
        // `waitForFinished` the list is read without it.
        std::mutex lock;
        QList<std::pair<qint64, qint64>> heard;
        MediaExport::exportFile(&m_workers, MediaFiles{source, destination}, moving, std::nullopt, shade, {},
                                [&](qint64 done, qint64 total) {
                                    const std::lock_guard guard(lock);
                                    heard.append({done, total});
                                })
            .waitForFinished();
        QVERIFY(QFileInfo::exists(destination));
        QVERIFY(!heard.isEmpty());
        // Taken from the last report and compared with each earlier one, so a total that changes
        // on the way fails the test.
        const qint64 total = heard.last().second;
        QVERIFY(total > 0);
        QCOMPARE(heard.last().first, total);
        for (qsizetype i = 1; i < heard.size(); ++i) {
            QCOMPARE(heard.at(i).second, total);
            QVERIFY(heard.at(i).first >= heard.at(i - 1).first);
        }
    }

    // A cancelled export leaves the chosen file as it was and nothing beside it.
    void cancelledExportLeavesTheDestination_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::addColumn<double>("shade");
        QTest::newRow("still") << false << 0.0;
        QTest::newRow("silent copy") << true << 0.0;
        QTest::newRow("shaded video") << true << 0.5;
    }

    void cancelledExportLeavesTheDestination()
    {
        QFETCH(bool, moving);
        QFETCH(double, shade);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source"));
        const QString destination = dir.filePath(QStringLiteral("Hymn.out"));
        writeBytes(source, moving ? makeClip(ClipSpec{}) : solidPNG(Qt::red));
        writeBytes(destination, "an older export");
        CancellationToken cancel;
        // Cancelled before the export starts, so the result does not depend on how fast the
        // workers are.
        cancel.cancel();
        auto exporting = MediaExport::exportFile(&m_workers, MediaFiles{source, destination}, moving, std::nullopt,
                                                 shade, cancel);
        // `waitForFinished` rethrows the exception that ended the work.
        QVERIFY_THROWS_EXCEPTION(CancelledError, exporting.waitForFinished());
        QFile kept(destination);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("an older export"));
        // The source and the old export. Hidden files are listed as well because a temporary's
        // name starts with a dot and would be overlooked otherwise.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void movingRoutes_data()
    {
        QTest::addColumn<bool>("logo");
        QTest::addColumn<double>("shade");
        QTest::addColumn<MediaExport::MovingRoute>("route");
        using enum MediaExport::MovingRoute;
        QTest::newRow("shade") << false << 0.3 << Shaded;
        QTest::newRow("no shade") << false << 0.0 << Silent;
        QTest::newRow("negative shade") << false << -1.0 << Silent;
        // A shade that is negative or not a number counts as none and must not lead to the shaded
        // route.
        QTest::newRow("shade not a number") << false << std::nan("") << Silent;
        QTest::newRow("logo without shade") << true << 0.0 << Branded;
        // The logo decides first: with one, the route is the same whether or not there is a shade.
        QTest::newRow("logo with shade") << true << 0.3 << Branded;
    }

    void movingRoutes()
    {
        QFETCH(bool, logo);
        QFETCH(double, shade);
        QFETCH(MediaExport::MovingRoute, route);
        QCOMPARE(MediaExport::movingRoute(logo, shade), route);
    }
};

QTEST_MAIN(MediaExportTest)
#include "tst_mediaexport.moc"
