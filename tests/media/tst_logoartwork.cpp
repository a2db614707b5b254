#include "LogoArtwork.h"
#include "MediaExport.h"
#include "MediaFixtures.h"

#include <QColorSpace>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

namespace {

LogoArtwork logoOf(const QImage &image, LogoPosition position, double fraction)
{
    return LogoArtwork{encoded(image, "png"), position, fraction};
}

QImage solid(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

} // namespace

class LogoArtworkTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<LogoPosition>("position");
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QSizeF>("logo");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QRectF>("expected"); // y-up: y is the lower edge

        const QRectF hd(0, 0, 1920, 1080);
        const QSizeF square(500, 500);
        // 268.8 pixels square, margin 67.2 both ways (3.5 % of the width).
        QTest::newRow("bottom right") << LogoPosition::BottomRight << hd << square << 0.14
                                      << QRectF(1584, 67.2, 268.8, 268.8);
        QTest::newRow("bottom left") << LogoPosition::BottomLeft << hd << square << 0.14
                                     << QRectF(67.2, 67.2, 268.8, 268.8);
        QTest::newRow("top left") << LogoPosition::TopLeft << hd << square << 0.14 << QRectF(67.2, 744, 268.8, 268.8);
        QTest::newRow("top right") << LogoPosition::TopRight << hd << square << 0.14 << QRectF(1584, 744, 268.8, 268.8);
        QTest::newRow("centre") << LogoPosition::Center << hd << square << 0.14 << QRectF(825.6, 405.6, 268.8, 268.8);

        const QRectF moved(100, -50, 1920, 1080);
        QTest::newRow("origin bottom right")
            << LogoPosition::BottomRight << moved << square << 0.14 << QRectF(1684, 17.2, 268.8, 268.8);
        QTest::newRow("origin top left") << LogoPosition::TopLeft << moved << square << 0.14
                                         << QRectF(167.2, 694, 268.8, 268.8);
        QTest::newRow("origin centre") << LogoPosition::Center << moved << square << 0.14
                                       << QRectF(925.6, 355.6, 268.8, 268.8);

        // Height-limited: 35 % of 1080 = 378 high whatever the fraction.
        QTest::newRow("tall") << LogoPosition::BottomRight << hd << QSizeF(1000, 2000) << 0.14
                              << QRectF(1920 - 67.2 - 189, 67.2, 189, 378);
        QTest::newRow("tall at top") << LogoPosition::TopLeft << hd << QSizeF(1000, 2000) << 0.3
                                     << QRectF(67.2, 1080 - 67.2 - 378, 189, 378);
        // A wide logo, so that only the fraction decides.
        const QSizeF wide(1000, 200);
        QTest::newRow("fraction above range")
            << LogoPosition::BottomLeft << hd << wide << 0.5 << QRectF(67.2, 67.2, 576, 115.2);
        QTest::newRow("fraction below range")
            << LogoPosition::BottomLeft << hd << wide << 0.01 << QRectF(67.2, 67.2, 115.2, 23.04);
        QTest::newRow("fraction not a number")
            << LogoPosition::BottomLeft << hd << wide << std::nan("") << QRectF(67.2, 67.2, 268.8, 53.76);
        QTest::newRow("fraction infinite")
            << LogoPosition::BottomLeft << hd << wide << -HUGE_VAL << QRectF(67.2, 67.2, 268.8, 53.76);
    }

    void placement()
    {
        QFETCH(LogoPosition, position);
        QFETCH(QRectF, frame);
        QFETCH(QSizeF, logo);
        QFETCH(double, fraction);
        QFETCH(QRectF, expected);
        const QRectF rect = LogoArtwork{{}, position, fraction}.placement(frame, logo);
        QVERIFY2(std::abs(rect.x() - expected.x()) < 1e-9 && std::abs(rect.y() - expected.y()) < 1e-9
                     && std::abs(rect.width() - expected.width()) < 1e-9
                     && std::abs(rect.height() - expected.height()) < 1e-9,
                 qPrintable(QStringLiteral("got %1, %2, %3 × %4")
                                .arg(rect.x())
                                .arg(rect.y())
                                .arg(rect.width())
                                .arg(rect.height())));
    }

    // The overlay is what both exports draw: its pixels must land where the y-up geometry says,
    // with "top" at the top of the picture as shown.
    void overlayLandsOnThePlacement_data()
    {
        QTest::addColumn<LogoPosition>("position");
        QTest::addColumn<QPointF>("frameOrigin");
        for (const LogoPosition position : {LogoPosition::TopLeft, LogoPosition::TopRight, LogoPosition::BottomLeft,
                                            LogoPosition::BottomRight, LogoPosition::Center}) {
            QTest::addRow("%s", qPrintable(savedKey(position))) << position << QPointF(0, 0);
            QTest::addRow("%s, moved frame", qPrintable(savedKey(position))) << position << QPointF(33.3, -12.5);
        }
    }

    void overlayLandsOnThePlacement()
    {
        QFETCH(LogoPosition, position);
        QFETCH(QPointF, frameOrigin);
        const LogoArtwork logo = logoOf(solid({500, 500}, Qt::white), position, 0.14);
        const LogoOverlay overlay = logo.image(QRectF(frameOrigin, QSizeF(1920, 1080)));
        const QRectF area = overlay.area.translated(-frameOrigin);
        const QRectF down(area.x(), 1080 - area.y() - area.height(), area.width(), area.height());
        QVERIFY(QRectF(overlay.pixelRect()).contains(down));
        QVERIFY(overlay.pixelRect().width() <= std::ceil(down.width()) + 1);

        QImage picture(1920, 1080, QImage::Format_RGBA8888_Premultiplied);
        picture.fill(Qt::black);
        overlay.drawOver(picture);
        QCOMPARE(picture.pixelColor(down.center().toPoint()), QColor(Qt::white));
        for (const QPointF outside : {down.topLeft() - QPointF(2, 2), down.bottomRight() + QPointF(2, 2)})
            QCOMPARE(picture.pixelColor(outside.toPoint()), QColor(Qt::black));
    }

    void unscaledWholePixelLogoIsCopied()
    {
        // 0.125 × 1536 = 192: the logo keeps its size; centred it sits on whole pixels.
        QImage image(192, 96, QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, QColor(x, y, (x * y) % 256, 50 + x % 200));
        const LogoOverlay overlay = logoOf(image, LogoPosition::Center, 0.125).image(QSize(1536, 864));
        QCOMPARE(overlay.pixelRect(), QRect(672, 384, 192, 96));
        QImage expected = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        expected.setColorSpace(MediaExport::colorSpace());
        QCOMPARE(overlay.pixels, expected);
    }

    void logoThatCannotBeReadFailsPlacing()
    {
        for (const QByteArray &data :
             {QByteArray(), QByteArray("not an image"), encoded(solid({8, 8}, Qt::red), "png").left(40)})
            QCOMPARE(makerErrorOf([&] {
                         (void)LogoArtwork{data, LogoPosition::Center, 0.14}.image(QSize(100, 100));
                     }),
                     QStringLiteral("Cannot read the logo image."));
    }

    void normalizedLogoIsUprightRGBA8PNG()
    {
        // Stored landscape with red on the left; orientation 6 turns it clockwise, red on top.
        QImage stored(60, 30, QImage::Format_RGB32);
        stored.fill(Qt::blue);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
                stored.setPixelColor(x, y, Qt::red);
        const QByteArray png = LogoArtwork::normalizedPNG(jpegWithOrientation(stored, 6));
        QVERIFY(isRGBA8PNG(png));
        const QImage upright = decodedForCheck(png);
        QCOMPARE(upright.size(), QSize(30, 60));
        QVERIFY(upright.pixelColor(15, 10).red() > 200 && upright.pixelColor(15, 10).blue() < 60);
        QVERIFY(upright.pixelColor(15, 50).blue() > 200 && upright.pixelColor(15, 50).red() < 60);

        // Placement uses the upright size: 30 × 60 at 0.3 of 200 wide is 60 × 120.
        const LogoOverlay overlay = LogoArtwork{png, LogoPosition::TopLeft, 0.3}.image(QSize(200, 400));
        QCOMPARE(overlay.area.size(), QSizeF(60, 120));
    }

    void normalizedLogoKeepsTransparency()
    {
        QImage image = solid({20, 20}, Qt::transparent);
        image.setPixelColor(5, 5, QColor(10, 200, 30, 128));
        const QImage result = decodedForCheck(LogoArtwork::normalizedPNG(encoded(image, "png")));
        QCOMPARE(result.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(result.pixelColor(5, 5), QColor(10, 200, 30, 128));
    }

    void normalizingFailures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QString unreadable = QStringLiteral("Choose a readable PNG or JPEG logo.");
        QTest::newRow("empty") << QByteArray() << unreadable;
        QTest::newRow("text") << QByteArray("GIF89a but not really") << unreadable;
        QTest::newRow("truncated jpeg") << encoded(solid({64, 64}, Qt::green), "jpg").left(20) << unreadable;

        // Noise does not compress: 2800² RGBA pixels make a PNG well over 20 000 000 bytes.
        QImage noise(2800, 2800, QImage::Format_RGB32);
        QRandomGenerator random(7);
        random.fillRange(reinterpret_cast<quint32 *>(noise.bits()), noise.sizeInBytes() / 4);
        QTest::newRow("SVG") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>")
                             << unreadable;
        QTest::newRow("too large") << encoded(noise, "png") << QStringLiteral("Choose a logo smaller than 20 MB.");
    }

    void normalizingFailures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QCOMPARE(makerErrorOf([&] { (void)LogoArtwork::normalizedPNG(bytes); }), message);
    }
};

QTEST_MAIN(LogoArtworkTest)
#include "tst_logoartwork.moc"
