/*
 * Sends one encoded picture through the PNG, still-export and widescreen routes and compares the
 * decoded results with an expected colour, so that a route which treats colour differently from
 * the others fails under its own label. The inputs are CMYK JPEGs made by ImageMagick, a large
 * Display P3 JPEG, and small PNGs with a gamma tag. Each data function supplies the rows fetched
 * by the test it is named after. The CMYK rows reuse the same file names in one temporary
 * directory, each row overwriting the files of the one before.
 */
#include "MediaExport.h"
#include "MediaFixtures.h"
#include "StillPicture.h"
#include "WidescreenImage.h"

#include <QColorSpace>
#include <QColorTransform>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// Every still path (import, still export, widescreen) reads pictures through one pipeline:
// checked here against colour-managed references made by ImageMagick with Little CMS.
namespace {

// File names are appended directly, so the trailing slash is needed.
const QString ghostscriptProfiles = QStringLiteral("/usr/share/color/icc/ghostscript/");
const QSize widescreen(1536, 864);

// A 2 × 2 grid of 32 × 18 patches: 16:9, so that a widescreen fill maps patch centres exactly.
const QList<QColor> patchColours = {QColor(128, 128, 128), QColor(200, 50, 20), QColor(30, 60, 90),
                                    QColor(240, 220, 100)};

// The colour index is row * 2 + column, the numbering patchCentre() uses too. Pixel (40, 20) gives
// (20 / 18) * 2 + 40 / 32 = 3, the last colour.
QImage patches()
{
    QImage image(64, 36, QImage::Format_RGB32);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixelColor(x, y, patchColours[(y / 18) * 2 + x / 32]);
    return image;
}

// Works in quarters of the size, so the same patch is found at any scale. Index 1 is at (48, 9) in
// the 64 × 36 original and at (1152, 216) in a 1536 × 864 picture.
QPoint patchCentre(int index, QSize size)
{
    return QPoint((index % 2 * 2 + 1) * size.width() / 4, (index / 2 * 2 + 1) * size.height() / 4);
}

// Each channel has the tolerance to itself, so a colour off by `levels` in all three still passes.
// Alpha is not compared.
bool within(QColor a, QColor b, int levels)
{
    return std::abs(a.red() - b.red()) <= levels && std::abs(a.green() - b.green()) <= levels
        && std::abs(a.blue() - b.blue()) <= levels;
}

QString describe(QColor a, QColor b)
{
    return QStringLiteral("%1,%2,%3 against %4,%5,%6")
        .arg(a.red())
        .arg(a.green())
        .arg(a.blue())
        .arg(b.red())
        .arg(b.green())
        .arg(b.blue());
}

void convert(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("convert"), arguments);
    QVERIFY2(process.waitForFinished(120'000), "ImageMagick's convert did not finish");
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             process.readAllStandardError().constData());
}

// A file that cannot be opened gives empty bytes instead of failing here.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The results of the three still paths, upright, as 8-bit RGB.
QList<QPair<const char *, QImage>> throughEveryPath(const QByteArray &picture)
{
    // Each result is encoded and decoded again, so the checks see what a written file would show.
    // The labels go into failure messages, and largePhotoIsColourManaged() looks for "widescreen"
    // to expect another size.
    return {
        {"png", decodedForCheck(MediaExport::png(picture))},
        {"still export", decodedForCheck(MediaExport::stillPNG(picture, std::nullopt, 0))},
        {"widescreen", decodedForCheck(WidescreenImage::encodePng(WidescreenImage::fill(picture, widescreen)))},
    };
}

} // namespace

class StillPictureTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // An empty `embedded` means the JPEG is stripped of its profile; an empty `assumed` means the
    // reference relies on the embedded one. Each row fills in just one of the two.
    void cmykPhotosAreColourManaged_data()
    {
        QTest::addColumn<QString>("embedded");
        QTest::addColumn<QString>("assumed");
        // Not the profile assumed without one: the embedded profile must be the one used.
        QTest::newRow("embedded profile") << QStringLiteral("ps_cmyk.icc") << QString();
        QTest::newRow("no profile: SWOP") << QString() << StillPicture::defaultCMYKProfilePath();
    }

    void cmykPhotosAreColourManaged()
    {
        QFETCH(QString, embedded);
        QFETCH(QString, assumed);
        // The second row hands this file to ImageMagick as the source profile, so its absence is
        // reported here first.
        QVERIFY(QFile::exists(StillPicture::defaultCMYKProfilePath()));
        const QString srgb = ghostscriptProfiles + QStringLiteral("srgb.icc");
        QVERIFY(patches().save(path("patches.png")));
        // The PNG carries no profile, so the first -profile only declares it to be sRGB and the
        // second converts it to CMYK.
        QStringList separate = {path("patches.png"), "-profile", srgb, "-profile",
                                ghostscriptProfiles
                                    + (embedded.isEmpty() ? QStringLiteral("default_cmyk.icc") : embedded)};
        // Removed after the conversion: the pixels stay CMYK, but nothing in the file says which
        // CMYK.
        if (embedded.isEmpty())
            separate << "+profile"
                     << "icc";
        convert(separate << "-quality"
                         << "95" << path("cmyk.jpg"));
        // These settings affect only the profile conversions that come after them, so they must
        // stay in front.
        QStringList reference = {"-intent", "Relative", "-black-point-compensation", path("cmyk.jpg")};
        // Without an embedded profile this one is assigned and the sRGB profile below converts
        // from it. With an embedded one, that single -profile already converts.
        if (!assumed.isEmpty())
            reference << "-profile" << assumed;
        convert(reference << "-profile" << srgb << path("reference.png"));

        const QImage expected = QImage(path("reference.png")).convertToFormat(QImage::Format_RGB32);
        // The routes read the very file the reference was converted from, so JPEG loss is on both
        // sides and the tolerance of 2 only has to cover differences in conversion and rounding.
        const QByteArray cmyk = readAll(path("cmyk.jpg"));
        for (const auto &[route, result] : throughEveryPath(cmyk)) {
            for (int patch = 0; patch < 4; ++patch) {
                const QColor got = result.pixelColor(patchCentre(patch, result.size()));
                const QColor want = expected.pixelColor(patchCentre(patch, expected.size()));
                QVERIFY2(within(got, want, 2), qPrintable(QStringLiteral("%1: ").arg(route) + describe(got, want)));
            }
        }
    }

    // A 48-megapixel phone photo in Display P3: read whole where it is exported, down-scaled on
    // load for the widescreen fill, and converted to sRGB on every path.
    void largePhotoIsColourManaged()
    {
        QImage photo(8064, 6048, QImage::Format_RGB32);
        const QColor colour(40, 160, 90);
        photo.fill(colour);
        // Only tags the picture: the pixels keep the numbers 40, 160, 90, which now mean a P3
        // colour.
        photo.setColorSpace(QColorSpace::DisplayP3);
        const QByteArray jpeg = encoded(photo, "jpg", 90);
        // Frees 8064 × 6048 × 4 bytes, about 195 MB, before the routes decode copies of their own.
        photo = QImage();
        const QColor expected =
            QColorSpace(QColorSpace::DisplayP3).transformationToColorSpace(QColorSpace::SRgb).map(colour);
        QVERIFY(!within(expected, colour, 5)); // the fixture's colour really moves
        for (const auto &[route, result] : throughEveryPath(jpeg)) {
            // The route is a plain C string, so qstrcmp() compares its text where == would compare
            // pointers.
            QCOMPARE(result.size(), qstrcmp(route, "widescreen") == 0 ? widescreen : QSize(8064, 6048));
            const QColor got = result.pixelColor(result.width() / 2, result.height() / 2);
            QVERIFY2(within(got, expected, 2), qPrintable(QStringLiteral("%1: ").arg(route) + describe(got, expected)));
        }
    }

    // One "is this sRGB" rule: a PNG writer's gamma stand-in for sRGB is kept as it is on every
    // path, a real gamma of 1.8 converted alike on every path.
    void gammaTagsAreReadAlike_data()
    {
        // PNG stores the exponent times 100,000: 1/2.2 becomes 45455 and 1/1.8 becomes 55556.
        QTest::addColumn<quint32>("gamma");
        QTest::addColumn<bool>("converted");
        QTest::newRow("0.45 (2.222)") << 45000u << false;
        QTest::newRow("1/2.2") << 45455u << false;
        QTest::newRow("1/1.8") << 55556u << true;
    }

    void gammaTagsAreReadAlike()
    {
        QFETCH(quint32, gamma);
        QFETCH(bool, converted);
        // Dark enough to move clearly: read with a gamma of 1.8, 40 becomes about 53 in sRGB.
        const QColor grey(40, 40, 40);
        const QByteArray picture = gammaPNG(QSize(64, 36), grey, gamma);
        // Starts invalid, so the first route sets it and the others must then match it exactly,
        // with no tolerance.
        QColor first;
        for (const auto &[route, result] : throughEveryPath(picture)) {
            const QColor got = result.pixelColor(result.width() / 2, result.height() / 2);
            QVERIFY2((got != grey) == converted, qPrintable(QStringLiteral("%1: %2").arg(route).arg(got.red())));
            if (!first.isValid())
                first = got;
            QVERIFY2(within(got, first, 0), qPrintable(QStringLiteral("%1: ").arg(route) + describe(got, first)));
        }
    }
};

QTEST_MAIN(StillPictureTest)
#include "tst_stillpicture.moc"
