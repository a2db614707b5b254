// Export sizes and shapes, repeats joined by packet copy, and the HEVC export.

#include "ClipFixtures.h"
#include "Error.h"
#include "ExportOptions.h"
#include "LogoArtwork.h"
#include "LoopExport.h"
#include "MediaExport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFuture>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <cmath>

namespace {

constexpr int SourceWidth = 320;
constexpr int SourceHeight = 180;

// Chroma that tells where a pixel came from: Cb rises with x, Cr with y, across the source.
uint8_t blueAt(double x)
{
    return uint8_t(std::lround(32 + 192 * x / (SourceWidth - 1)));
}
uint8_t redAt(double y)
{
    return uint8_t(std::lround(32 + 192 * y / (SourceHeight - 1)));
}

QByteArray positionClip(int frames)
{
    ClipSpec wanted;
    wanted.codec = ClipSpec::Codec::Lossless;
    wanted.width = SourceWidth;
    wanted.height = SourceHeight;
    wanted.frames = frames;
    wanted.paint = [](int, AVFrame *frame) {
        for (int y = 0; y < SourceHeight; ++y)
            std::memset(frame->data[0] + y * frame->linesize[0], 80, SourceWidth);
        for (int y = 0; y < SourceHeight / 2; ++y)
            for (int x = 0; x < SourceWidth / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = blueAt(2 * x + 0.5);
                frame->data[2][y * frame->linesize[2] + x] = redAt(2 * y + 0.5);
            }
    };
    return makeClip(wanted);
}

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        qFatal("cannot encode a PNG");
    return bytes;
}

LogoArtwork whiteLogo()
{
    QImage logo(100, 50, QImage::Format_ARGB32);
    logo.fill(Qt::white);
    return LogoArtwork{pngOf(logo), LogoPosition::BottomRight, 0.2};
}

// The logo's pixels on a frame of `size`, y down, shrunk by two pixels against rounding.
QRect logoPixels(QSize size)
{
    const LogoArtwork logo = whiteLogo();
    const QRectF upward = logo.placement(QRectF(0, 0, size.width(), size.height()), QSizeF(100, 50));
    return QRectF(upward.x(), size.height() - upward.y() - upward.height(), upward.width(), upward.height())
        .toAlignedRect()
        .adjusted(2, 2, -2, -2);
}

QString write(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write a fixture");
    return file.fileName();
}

QByteArray hashOf(const Picture &picture)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const auto &plane : picture.planes)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(plane.data()), qsizetype(plane.size())));
    return hash.result();
}

} // namespace

class ExportShapesTest : public QObject
{
    Q_OBJECT

    QThreadPool m_workers;
    QTemporaryDir m_folder;
    QString m_positions;
    QString m_loop;

    void exportTo(const QString &source, const QString &target, bool moving, std::optional<LogoArtwork> logo,
                  double shade, const ExportOptions &options)
    {
        MediaExport::exportFile(&m_workers, MediaFiles{source, target}, moving, std::move(logo), shade, options)
            .waitForFinished();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        m_positions = write(m_folder, QStringLiteral("positions.mov"), positionClip(6));
        // A library loop: 48 distinct frames of H.264 with B-frames, looped to 36.
        ClipSpec clip;
        clip.frames = 48;
        clip.paint = paintRamp;
        m_loop = write(m_folder, QStringLiteral("loop.mp4"),
                       LoopExport::seamlessMP4(&m_workers, makeClip(clip)).result());
    }

    void keptArea_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QRect>("kept");
        QTest::newRow("same shape") << QSize(1920, 1080) << QSize(3840, 2160) << QRect(0, 0, 1920, 1080);
        QTest::newRow("portrait from wide") << QSize(1920, 1080) << QSize(1080, 1920) << QRect(656, 0, 606, 1080);
        QTest::newRow("LED wall from wide") << QSize(1920, 1080) << QSize(5760, 1080) << QRect(0, 360, 1920, 360);
        QTest::newRow("odd source side") << QSize(1281, 721) << QSize(1280, 720) << QRect(0, 0, 1280, 720);
        QTest::newRow("wide from 4:3") << QSize(640, 480) << QSize(1920, 1080) << QRect(0, 60, 640, 360);
    }

    void keptArea()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        QFETCH(QRect, kept);
        QCOMPARE(ExportOptions::keptArea(source, target), kept);
    }

    // Every offered size and an LED wall: the right dimensions, the picture's centre kept (read
    // back from where each output pixel's colour came from in the source), the logo placed on
    // the output and the shade laid over the picture but not the logo.
    void videoShapes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("own size") << QSize();
        for (const NamedSize &named : ExportSizes::named())
            QTest::newRow(qPrintable(named.key)) << named.size;
        QTest::newRow("LED wall 5760x1080") << QSize(5760, 1080);
        QTest::newRow("strip 1920x360") << QSize(1920, 360);
    }

    void videoShapes()
    {
        QFETCH(QSize, size);
        const QString target = m_folder.filePath(QStringLiteral("shape.mp4"));
        ExportOptions options;
        options.size = size;
        exportTo(m_positions, target, true, whiteLogo(), 0.5, options);
        const ClipInfo info = readClip(readFile(target));
        const QSize out = size.isValid() ? size : QSize(SourceWidth, SourceHeight);
        QCOMPARE(int(info.pictures.size()), 6);
        const Picture &picture = info.pictures.back();
        QCOMPARE(QSize(picture.width, picture.height), out);

        // Where the output's inner corners came from: Cb and Cr name the source position.
        const QRect kept = ExportOptions::keptArea(QSize(SourceWidth, SourceHeight), out);
        const auto chroma = [&](int plane, int x, int y) {
            return int(picture.planes[plane][size_t(y / 2) * size_t((picture.width + 1) / 2) + size_t(x / 2)]);
        };
        // Along the top row and down the left column, away from the logo in the bottom right.
        for (const double share : {0.1, 0.9}) {
            const int x = int(out.width() * share);
            const int y = int(out.height() * share);
            const int edgeX = int(out.width() * 0.1);
            const int edgeY = int(out.height() * 0.1);
            const double sourceX = kept.x() + (x + 1.0) * kept.width() / out.width() - 1.0;
            const double sourceY = kept.y() + (y + 1.0) * kept.height() / out.height() - 1.0;
            // The shade halves the chroma's distance from grey as it halves the luma.
            QVERIFY2(std::abs(chroma(1, x, edgeY) - (128 + (blueAt(sourceX) - 128) / 2)) <= 4,
                     qPrintable(QStringLiteral("Cb %1 at x %2").arg(chroma(1, x, edgeY)).arg(x)));
            QVERIFY2(std::abs(chroma(2, edgeX, y) - (128 + (redAt(sourceY) - 128) / 2)) <= 4,
                     qPrintable(QStringLiteral("Cr %1 at y %2").arg(chroma(2, edgeX, y)).arg(y)));
        }
        // Shaded grey outside the logo, white inside it.
        const QRect logo = logoPixels(out);
        QVERIFY(picture.luma(logo.center().x(), logo.center().y()) >= 230);
        QVERIFY(std::abs(int(picture.luma(out.width() / 4, out.height() / 4)) - (16 + (80 - 16) / 2)) <= 3);
    }

    // Asked for the size it has, a video is copied, not encoded again.
    void ownSizeAskedForIsCopied()
    {
        ClipSpec clip;
        clip.width = 128;
        clip.height = 72;
        clip.frames = 12;
        const QString source = write(m_folder, QStringLiteral("small.mp4"), makeClip(clip));
        const QString target = m_folder.filePath(QStringLiteral("same.mp4"));
        ExportOptions options;
        options.size = QSize(128, 72);
        exportTo(source, target, true, std::nullopt, 0, options);
        QCOMPARE(readClip(readFile(target), false).packets, readClip(readFile(source), false).packets);
    }

    void stillShape()
    {
        // A horizontal ramp: the portrait export keeps its middle.
        QImage still(SourceWidth, SourceHeight, QImage::Format_RGB32);
        for (int y = 0; y < SourceHeight; ++y)
            for (int x = 0; x < SourceWidth; ++x)
                still.setPixel(x, y, qRgb(x * 255 / (SourceWidth - 1), 60, 60));
        const QString source = write(m_folder, QStringLiteral("ramp.png"), pngOf(still));
        const QString target = m_folder.filePath(QStringLiteral("portrait.png"));
        ExportOptions options;
        options.size = QSize(1080, 1920);
        exportTo(source, target, false, whiteLogo(), 0, options);
        const QImage exported(target);
        QCOMPARE(exported.size(), QSize(1080, 1920));
        const QRect kept = ExportOptions::keptArea(still.size(), options.size);
        for (const int x : {100, 980}) {
            const double sourceX = kept.x() + (x + 0.5) * kept.width() / 1080.0 - 0.5;
            QVERIFY(std::abs(qRed(exported.pixel(x, 400)) - sourceX * 255 / (SourceWidth - 1)) <= 3);
        }
        const QRect logo = logoPixels(options.size);
        QCOMPARE(exported.pixel(logo.center()), qRgb(255, 255, 255));
        QVERIFY(exported.pixel(logo.left() - 10, logo.center().y()) != qRgb(255, 255, 255));
    }

    void sizeOutOfBounds_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("smallest") << 64 << 64 << true;
        QTest::newRow("largest") << 7680 << 4320 << true;
        QTest::newRow("LED wall") << 5760 << 1080 << true;
        QTest::newRow("too narrow") << 62 << 1080 << false;
        QTest::newRow("too wide") << 7682 << 1080 << false;
        QTest::newRow("too low") << 1920 << 62 << false;
        QTest::newRow("too high") << 1920 << 4322 << false;
        QTest::newRow("odd width") << 1921 << 1080 << false;
        QTest::newRow("odd height") << 1920 << 1081 << false;
        QTest::newRow("zero") << 0 << 0 << false;
    }

    // Refused with the sentence, by the check and by the export, which leaves the target as it was.
    void sizeOutOfBounds()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, accepted);
        const QString sentence = QStringLiteral(
            "A custom size needs an even width from 64 to 7680 and an even height from 64 to 4320 pixels.");
        QCOMPARE(ExportOptions::sizeProblem(width, height), accepted ? std::nullopt : std::optional(sentence));
        if (accepted)
            return;
        const QString target = write(m_folder, QStringLiteral("kept.mp4"), "earlier");
        ExportOptions options;
        options.size = QSize(width, height);
        for (const bool moving : {true, false}) {
            const QString source = moving
                ? m_positions
                : write(m_folder, QStringLiteral("s.png"), pngOf(QImage(8, 8, QImage::Format_RGB32)));
            QCOMPARE(failureOf(MediaExport::exportFile(&m_workers, MediaFiles{source, target}, moving, std::nullopt, 0,
                                                       options)),
                     sentence);
            QCOMPARE(readFile(target), QByteArray("earlier"));
        }
    }

    void commandLineSizes()
    {
        QProcess tool;
        tool.start(QStringLiteral(VELUMEN_MEDIA),
                   {QStringLiteral("export"), m_positions, m_folder.filePath(QStringLiteral("cli.mp4")),
                    QStringLiteral("--size"), QStringLiteral("7700x1080")});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 2);
        QVERIFY(tool.readAllStandardError().contains("an even width from 64 to 7680"));

        tool.start(QStringLiteral(VELUMEN_MEDIA),
                   {QStringLiteral("export"), m_positions, m_folder.filePath(QStringLiteral("cli.mp4")),
                    QStringLiteral("--size"), QStringLiteral("portrait"), QStringLiteral("--repeat"),
                    QStringLiteral("1")});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 0);
        const ClipInfo info = readClip(readFile(m_folder.filePath(QStringLiteral("cli.mp4"))));
        QCOMPARE(QSize(info.pictures.front().width, info.pictures.front().height), QSize(1080, 1920));
        QCOMPARE(int(info.pictures.size()), 24); // four copies of six frames reach a second
    }

    // A 60-second repeat plays every frame of the loop once per copy, in order, with timestamps
    // that run on evenly across every join. A loop that joins as it is is copied packet for
    // packet; one that does not (FFV1), or one that is re-encoded anyway, is encoded once and
    // that one copy joined.
    void repeatIsSeamless_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("codec");
        QTest::addColumn<bool>("packetCopy");
        QTest::newRow("library loop, copied") << QStringLiteral("loop") << QSize() << int(VideoCodec::H264) << true;
        QTest::newRow("library loop, shaped")
            << QStringLiteral("loop") << QSize(96, 96) << int(VideoCodec::H264) << false;
        QTest::newRow("library loop, HEVC") << QStringLiteral("loop") << QSize() << int(VideoCodec::HEVC) << false;
        QTest::newRow("FFV1, re-encoded") << QStringLiteral("positions") << QSize() << int(VideoCodec::H264) << false;
    }

    void repeatIsSeamless()
    {
        QFETCH(QString, which);
        QFETCH(QSize, size);
        QFETCH(int, codec);
        QFETCH(bool, packetCopy);
        const QString source = which == QLatin1String("loop") ? m_loop : m_positions;
        const QString target = m_folder.filePath(QStringLiteral("repeat.mp4"));
        ExportOptions options;
        options.size = size;
        options.codec = VideoCodec(codec);
        options.repeatSeconds = 60;
        exportTo(source, target, true, std::nullopt, 0, options);
        const QByteArray bytes = readFile(target);
        const ClipInfo repeated = readClip(bytes);
        QCOMPARE(repeated.codec, codec == int(VideoCodec::HEVC) ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);

        // One copy: the source itself when copied, else the first copy of the output.
        const ClipInfo original = readClip(readFile(source));
        const int perLoop = int(original.pictures.size());
        const int copies = int(repeated.pictures.size()) / perLoop;
        QCOMPARE(int(repeated.pictures.size()), copies * perLoop);
        const double loopSeconds = double(perLoop) / 24.0;
        QCOMPARE(copies, int(std::ceil(60.0 / loopSeconds)));
        QVERIFY(presentedSeconds(bytes) >= 60.0);
        QVERIFY(presentedSeconds(bytes) < 60.0 + loopSeconds);

        const int64_t step = repeated.pictures[1].pts - repeated.pictures[0].pts;
        QVERIFY(step > 0);
        QCOMPARE(repeated.pictures[0].pts, int64_t(0));
        for (size_t i = 0; i < repeated.pictures.size(); ++i) {
            const Picture &picture = repeated.pictures[i];
            QCOMPARE(picture.pts, int64_t(i) * step);
            const size_t inLoop = i % size_t(perLoop);
            // Every copy shows the first copy's frames; neighbouring frames differ, so a frame
            // doubled or dropped at a join shows.
            QCOMPARE(hashOf(picture), hashOf(repeated.pictures[inLoop]));
            if (packetCopy)
                QCOMPARE(hashOf(picture), hashOf(original.pictures[inLoop]));
            if (inLoop > 0)
                QVERIFY(hashOf(picture) != hashOf(repeated.pictures[i - 1]));
        }
        if (packetCopy) {
            const ClipInfo packets = readClip(bytes, false);
            for (size_t i = 0; i < packets.packets.size(); ++i)
                QCOMPARE(packets.packets[i], original.packets[i % original.packets.size()]);
        }
    }

    // HEVC decodes, frame for frame, close to the source, and is tagged as players want it.
    void hevcDecodes()
    {
        const QString target = m_folder.filePath(QStringLiteral("hevc.mp4"));
        ExportOptions options;
        options.codec = VideoCodec::HEVC;
        exportTo(m_loop, target, true, std::nullopt, 0, options);
        const QByteArray bytes = readFile(target);
        const ClipInfo hevc = readClip(bytes);
        const ClipInfo source = readClip(readFile(m_loop));
        QCOMPARE(hevc.codec, AV_CODEC_ID_HEVC);
        QVERIFY(bytes.contains("hvc1"));
        QCOMPARE(hevc.pictures.size(), source.pictures.size());
        for (size_t i = 0; i < hevc.pictures.size(); ++i)
            QVERIFY2(psnr(hevc.pictures[i], source.pictures[i]) > 30,
                     qPrintable(QString::number(psnr(hevc.pictures[i], source.pictures[i]))));
    }
};

QTEST_GUILESS_MAIN(ExportShapesTest)
#include "tst_exportshapes.moc"
