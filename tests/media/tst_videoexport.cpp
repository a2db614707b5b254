#include "ClipFixtures.h"
#include "LogoArtwork.h"
#include "LoopExport.h"
#include "MediaExport.h"
#include "VideoExport.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QBuffer>
#include <QFuture>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <cmath>

namespace {

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        qFatal("cannot encode a PNG");
    return bytes;
}

// A smooth picture, as a background is: a diagonal blend of two colours.
QImage backgroundPicture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(30, 60, 160));
    gradient.setColorAt(1, QColor(200, 170, 60));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// A logo with an opaque half and a half-transparent half.
QByteArray logoPNG()
{
    QImage logo(200, 100, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.fillRect(0, 0, 100, 100, QColor(230, 40, 40));
    painter.fillRect(100, 0, 100, 100, QColor(255, 255, 255, 128));
    return pngOf(logo);
}

// 8-bit RGB ↔ BT.709 limited-range 4:2:0, the form the video path works in.
void toPlanes(const QImage &image, AVFrame *frame)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    SwsContext *sws = sws_getContext(rgb.width(), rgb.height(), AV_PIX_FMT_RGB24, frame->width, frame->height,
                                     AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    const uint8_t *source[1] = {rgb.constBits()};
    const int stride[1] = {int(rgb.bytesPerLine())};
    sws_scale(sws, source, stride, 0, rgb.height(), frame->data, frame->linesize);
    sws_freeContext(sws);
}

QImage fromPlanes(const Picture &picture)
{
    QImage rgb(picture.width, picture.height, QImage::Format_RGB888);
    SwsContext *sws = sws_getContext(picture.width, picture.height, AV_PIX_FMT_YUV420P, picture.width, picture.height,
                                     AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                     nullptr, nullptr);
    const int *bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
    const uint8_t *planes[3] = {picture.planes[0].data(), picture.planes[1].data(), picture.planes[2].data()};
    const int strides[3] = {picture.width, (picture.width + 1) / 2, (picture.width + 1) / 2};
    uint8_t *target[1] = {rgb.bits()};
    const int targetStride[1] = {int(rgb.bytesPerLine())};
    sws_scale(sws, planes, strides, 0, picture.height, target, targetStride);
    sws_freeContext(sws);
    return rgb;
}

double rgbPsnr(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double squared = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < 3 * x.width(); ++i) {
            const double d = double(x.constScanLine(row)[i]) - double(y.constScanLine(row)[i]);
            squared += d * d;
        }
    return 10 * std::log10(255.0 * 255.0 / (squared / (3.0 * x.width() * x.height())));
}

QByteArray clipOf(const QImage &picture, int frames)
{
    ClipSpec wanted;
    wanted.codec = ClipSpec::Codec::Lossless;
    wanted.width = picture.width();
    wanted.height = picture.height();
    wanted.frames = frames;
    wanted.paint = [picture](int, AVFrame *frame) { toPlanes(picture, frame); };
    return makeClip(wanted);
}

} // namespace

class VideoExportTest : public QObject
{
    Q_OBJECT

    QThreadPool m_workers;

private Q_SLOTS:
    void silentCopyKeepsSamplesAndRotation()
    {
        ClipSpec wanted;
        wanted.frames = 30;
        wanted.audio = true;
        wanted.clockwiseRotation = 90;
        const QByteArray source = makeClip(wanted);
        const ClipInfo input = readClip(source, false);
        QCOMPARE(input.otherStreams, 1);
        QVERIFY(input.displayMatrix);

        const QByteArray silent = VideoExport::silentMP4(&m_workers, source).result();
        const ClipInfo output = readClip(silent, false);
        QCOMPARE(output.videoStreams, 1);
        QCOMPARE(output.otherStreams, 0);
        QCOMPARE(output.displayMatrix, input.displayMatrix);
        QCOMPARE(output.packets.size(), input.packets.size());
        QVERIFY(output.packets == input.packets);

        // The file form streams to the same result.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("in.mov")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(source);
        file.close();
        const QString destination = dir.filePath(QStringLiteral("out.mp4"));
        VideoExport::silentMP4(&m_workers, MediaFiles{file.fileName(), destination}).waitForFinished();
        QVERIFY(readClip(readFile(destination), false).packets == input.packets);
    }

    void missingVideo_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        const QString noVideoToLoop = QStringLiteral("This file has no video to loop.");
        QTest::newRow("silent") << "silent" << QStringLiteral("The provider returned a file without a video track.");
        QTest::newRow("loop") << "loop" << noVideoToLoop;
        QTest::newRow("shaded") << "shaded" << noVideoToLoop;
        QTest::newRow("branded") << "branded" << noVideoToLoop;
    }

    void missingVideo()
    {
        QFETCH(QString, path);
        const QByteArray audio = makeAudioOnly();
        QFuture<QByteArray> result;
        if (path == QLatin1String("silent"))
            result = VideoExport::silentMP4(&m_workers, audio);
        else if (path == QLatin1String("loop"))
            result = LoopExport::seamlessMP4(&m_workers, audio);
        else if (path == QLatin1String("shaded"))
            result = LoopExport::shadedMP4(&m_workers, audio, 0.3);
        else
            result = LoopExport::brandedMP4(&m_workers, audio, LogoArtwork{logoPNG(), LogoPosition::Center, 0.2}, 0);
        QTEST(failureOf(result), "message");
    }

    void unreadableLogoEndsTheBrandedExport()
    {
        ClipSpec wanted;
        wanted.frames = 4;
        const LogoArtwork broken{QByteArray("not a picture"), LogoPosition::TopLeft, 0.14};
        QCOMPARE(failureOf(LoopExport::brandedMP4(&m_workers, makeClip(wanted), broken, 0.2)),
                 QStringLiteral("Cannot read the logo image."));
    }

    void unreadableBytesPassFFmpegsText()
    {
        const QString failure = failureOf(VideoExport::silentMP4(&m_workers, QByteArray("not a movie at all")));
        QCOMPARE(failure, QStringLiteral("Invalid data found when processing input"));
    }

    void movingExportsTakeTheirRoute_data()
    {
        QTest::addColumn<bool>("withLogo");
        QTest::addColumn<double>("shade");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<double>("lumaRatio"); // of the picture's mean luma above black
        QTest::newRow("plain: silent copy") << false << 0.0 << true << 1.0;
        QTest::newRow("negative shade: silent copy") << false << -1.0 << true << 1.0;
        QTest::newRow("shade: re-encoded darker") << false << 0.3 << false << 0.7;
        QTest::newRow("logo without shade: branded") << true << 0.0 << false << -1.0;
    }

    void movingExportsTakeTheirRoute()
    {
        QFETCH(bool, withLogo);
        QFETCH(double, shade);
        ClipSpec wanted;
        wanted.frames = 12;
        wanted.audio = true;
        const QByteArray source = makeClip(wanted);
        std::optional<LogoArtwork> logo;
        if (withLogo)
            logo = LogoArtwork{logoPNG(), LogoPosition::Center, 0.3};
        const QByteArray exported = MediaExport::data(&m_workers, source, true, logo, shade).result();

        const ClipInfo input = readClip(source);
        const ClipInfo output = readClip(exported);
        QCOMPARE(output.otherStreams, 0);
        QCOMPARE(output.pictures.size(), input.pictures.size());
        QFETCH(bool, copied);
        QCOMPARE(output.packets == input.packets, copied);
        QFETCH(double, lumaRatio);
        const double before = input.pictures[5].meanLuma() - 16;
        const double after = output.pictures[5].meanLuma() - 16;
        if (lumaRatio > 0)
            QVERIFY2(std::abs(after - lumaRatio * before) < 1.5, qPrintable(QString::number(after / before)));
        else // the opaque red half of the logo sits left of the centre: strongly red there
            QVERIFY(output.pictures[5].planes[2][12 * 32 + 14] > 200);
    }

    void stillAndVideoExportsAgree()
    {
        const QImage picture = backgroundPicture({320, 180});
        const LogoArtwork logo{logoPNG(), LogoPosition::Center, 0.3};
        const double shade = 0.3;

        const QImage still = QImage::fromData(
                                 MediaExport::data(&m_workers, pngOf(picture), false, logo, shade).result())
                                 .convertToFormat(QImage::Format_RGB888);
        const ClipInfo video = readClip(MediaExport::data(&m_workers, clipOf(picture, 8), true, logo, shade).result());
        QCOMPARE(video.pictures.size(), size_t(8));
        const QImage frame = fromPlanes(video.pictures[3]);
        QCOMPARE(frame.size(), still.size());

        const double match = rgbPsnr(frame, still);
        QVERIFY2(match > 34, qPrintable(QString::number(match)));
        // Inside the opaque half of the logo and in the shaded picture, colour for colour.
        for (const QPoint point : {QPoint(140, 90), QPoint(20, 20), QPoint(300, 160)}) {
            const QColor a = frame.pixelColor(point), b = still.pixelColor(point);
            QVERIFY2(std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4
                         && std::abs(a.blue() - b.blue()) <= 4,
                     qPrintable(
                         QStringLiteral("%1,%2: %3 against %4").arg(point.x()).arg(point.y()).arg(a.name(), b.name())));
        }
    }
};

QTEST_GUILESS_MAIN(VideoExportTest)
#include "tst_videoexport.moc"
