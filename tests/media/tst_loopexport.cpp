/*
 * Checks loop and shade exports from end to end, along with the planning behind them. The plan and
 * orientation tests feed plain numbers to LoopPlan and Orientation. The others build a source with
 * makeClip, export it, and compare what readClip or the file system reports with frame counts and
 * pictures worked out by hand. Exports given m_workers return a future, so a test has to wait for
 * it before it looks at the result, while two tests call LoopExport::render directly on buffers.
 * Methods ending in _data supply the rows for the test of the same name, and the thread pool is
 * the only state the tests share.
 */
#include "ClipFixtures.h"
#include "Error.h"
#include "LoopExport.h"
#include "LoopPlan.h"
#include "LoopRender.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/mathematics.h>
}

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <numbers>

namespace {

// The duration counts ticks of `base`, so the number of frames is duration × base × rate: 8008
// ticks of 1/1000 s at 30000/1001 fps give 240. The display matrix is left as VideoFacts creates
// it; a row that needs a turned picture sets it afterwards.
VideoFacts facts(int64_t duration, AVRational base, AVRational rate, int width = 64, int height = 48)
{
    VideoFacts result;
    result.duration = duration;
    result.durationBase = base;
    result.frameRate = rate;
    result.width = width;
    result.height = height;
    return result;
}

// A point maps to x' = a·x + c·y and y' = b·x + d·y, with y pointing down. So (0, 1, -1, 0) gives
// x' = -y and y' = x, a quarter turn clockwise. There is no translation.
std::array<int32_t, 9> matrix(int32_t a, int32_t b, int32_t c, int32_t d)
{
    // The four arguments are stored as 16.16 fixed point, but the last entry of a display matrix
    // is 2.30, so its 1.0 is 1 << 30.
    constexpr int32_t one = 1 << 16;
    return {a * one, b * one, 0, c * one, d * one, 0, 0, 0, 1 << 30};
}

// Share of the start frame in blend number k, on a raised cosine that changes slowly at both ends.
// With a crossfade of 24, k = 0 gives 0, k = 12 gives 0.5 and k = 23 about 0.996; the full 1 would
// be k = 24, which is never blended. The crossfade must not be 0, as it is the divisor.
double weightOf(int k, int crossfade)
{
    return (1 - std::cos(std::numbers::pi * k / crossfade)) * 0.5;
}

// Looks for the encoder's settings, which it leaves as text inside a packet. That shows the rate
// it was asked for, whereas the size of a short clip would only show what it happened to spend.
bool hasBitRateSetting(const ClipInfo &clip, int kilobits)
{
    // The trailing space ends the number, so that 2000 doesn't also match "bitrate=20000".
    const QByteArray setting = "bitrate=" + QByteArray::number(kilobits) + ' ';
    for (const QByteArray &packet : clip.packets)
        if (packet.contains(setting))
            return true;
    return false;
}

// A source on a failing disk: a read that reaches byte `failAt` fails. The index (at the end of
// the file) still reads, so the failure comes mid-stream.
class FailingSource : public QBuffer
{
public:
    FailingSource(const QByteArray &data, qint64 failAt)
        : m_failAt(failAt)
    {
        // QBuffer ignores setData() while it is open, so the bytes have to go in first.
        setData(data);
        open(QIODevice::ReadOnly);
    }

protected:
    qint64 readData(char *data, qint64 size) override
    {
        // Fails the whole request when `failAt` lies in the half-open range from pos() to pos() +
        // size, even if some bytes before it could be read. Requests entirely before or after it
        // are served, and a later request that covers the byte fails again.
        if (pos() <= m_failAt && pos() + size > m_failAt) {
            setErrorString(QStringLiteral("The disk failed."));
            return -1;
        }
        return QBuffer::readData(data, size);
    }

private:
    qint64 m_failAt;
};

} // namespace

// Lets QTest columns carry the type. The macro specialises a Qt template, so it has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(VideoFacts)
using DisplayMatrix = std::array<int32_t, 9>;
// The alias is needed because the comma in std::array<int32_t, 9> would split the macro's argument
// in two.
Q_DECLARE_METATYPE(DisplayMatrix)
using Quadrants = std::array<uint8_t, 4>;
Q_DECLARE_METATYPE(Quadrants)

class LoopExportTest : public QObject
{
    Q_OBJECT

    QThreadPool m_workers;

private Q_SLOTS:
    // The expected values follow a few sums. The crossfade is the smaller of a quarter of the
    // frames, rounded down, and the rounded rate; a loop has that many frames fewer than its
    // source. The time scale is 1000 × rate, rounded, which makes a frame last 1000 ticks.
    void plan_data()
    {
        // QTest checks that each value in a row has exactly the type of its column, which is why
        // the rows wrap plain literals in qint64().
        QTest::addColumn<VideoFacts>("source");
        QTest::addColumn<bool>("looping");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("timeScale");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("crossfade");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qint64>("bitRate");

        // 192 / 4 = 48 is more than the rate, so the crossfade is 24 and 192 - 24 = 168 frames
        // remain. The bit rate is a fifth of a bit for each pixel of each frame: 1280 × 720 × 24 /
        // 5 = 4'423'680.
        QTest::newRow("8 s at 24 fps, 720p")
            << facts(8 * 12288, {1, 12288}, {24, 1}, 1280, 720) << true << 24 << 24000 << qint64(192) << 24
            << qint64(168) << QSize(1280, 720) << qint64(4'423'680);
        QTest::newRow("1080p") << facts(8000, {1, 1000}, {24, 1}, 1920, 1080) << true << 24 << 24000 << qint64(192)
                               << 24 << qint64(168) << QSize(1920, 1080) << qint64(9'953'280);
        // Here the quarter is the smaller: 48 / 4 = 12. At 64 × 48 a fifth of a bit per pixel
        // would be under 15'000 bit/s, so the rate stays at its floor of 2'000'000.
        QTest::newRow("2 s") << facts(2, {1, 1}, {24, 1}) << true << 24 << 24000 << qint64(48) << 12 << qint64(36)
                             << QSize(64, 48) << qint64(2'000'000);
        QTest::newRow("8 frames") << facts(8000, {1, 24000}, {24, 1}) << true << 24 << 24000 << qint64(8) << 2
                                  << qint64(6) << QSize(64, 48) << qint64(2'000'000);
        // 1000 × 30000 / 1001 = 29970.03 rounds to a time scale of 29970, while the rate used for
        // the crossfade rounds to 30. The crossfade is thus min(240 / 4, 30) = 30.
        QTest::newRow("29.97 fps") << facts(8008, {1, 1000}, {30000, 1001}) << true << 30 << 29970 << qint64(240) << 30
                                   << qint64(210) << QSize(64, 48) << qint64(2'000'000);
        // Ten frames don't divide by four: 10 / 4 is cut to 2, which leaves 8.
        QTest::newRow("23.976 fps") << facts(10010, {1, 24000}, {24000, 1001}) << true << 24 << 23976 << qint64(10) << 2
                                    << qint64(8) << QSize(64, 48) << qint64(2'000'000);
        QTest::newRow("not looping keeps every frame")
            << facts(1000, {1, 24000}, {24, 1}) << false << 24 << 24000 << qint64(1) << 0 << qint64(1) << QSize(64, 48)
            << qint64(2'000'000);
        // Sides are rounded down, and the bit rate is taken from the rounded size: 1280 × 720 × 25
        // / 5 = 4'608'000.
        QTest::newRow("odd sides are made even")
            << facts(1, {1, 1}, {25, 1}, 1281, 721) << false << 25 << 25000 << qint64(25) << 0 << qint64(25)
            << QSize(1280, 720) << qint64(4'608'000);
        // 8192 × 4608 / 5 = 7'549'747.2, whose fraction is dropped.
        QTest::newRow("largest accepted") << facts(1, {1, 1}, {1, 1}, 8192, 4608) << false << 1 << 1000 << qint64(1)
                                          << 0 << qint64(1) << QSize(8192, 4608) << qint64(7'549'747);
        QTest::newRow("120 fps") << facts(1, {1, 1}, {120, 1}) << true << 120 << 120000 << qint64(120) << 30
                                 << qint64(90) << QSize(64, 48) << qint64(2'000'000);
    }

    void plan()
    {
        QFETCH(VideoFacts, source);
        QFETCH(bool, looping);
        const LoopPlan plan = LoopPlan::make(source, looping);
        QTEST(plan.roundedRate, "rate");
        QTEST(plan.timeScale, "timeScale");
        // The casts matter on platforms where int64_t is long and qint64 is long long: QTEST needs
        // the very type of the column, not just one of the same width.
        QTEST(qint64(plan.frameCount), "frames");
        QTEST(plan.crossfade, "crossfade");
        QTEST(qint64(plan.expectedFrames()), "expected");
        QTEST(QSize(plan.evenWidth, plan.evenHeight), "size");
        QTEST(qint64(plan.bitRate), "bitRate");
    }

    void planRefuses_data()
    {
        QTest::addColumn<VideoFacts>("source");
        QTest::addColumn<bool>("looping");
        QTest::addColumn<QString>("message");

        const QString timing = QStringLiteral("Unsupported video duration or frame rate.");
        const QString tooShort = QStringLiteral("This video is too short to make a smooth loop.");
        const QString dimensions = QStringLiteral("Unsupported video dimensions.");
        QTest::newRow("no duration") << facts(0, {1, 1}, {24, 1}) << true << timing;
        QTest::newRow("longer than an hour") << facts(3601, {1, 1}, {24, 1}) << true << timing;
        // The message tells which check refused the source. Getting the one about dimensions shows
        // that 3600 s passed the timing check, where 3601 s in the row above does not.
        QTest::newRow("an hour is allowed, but not at 8193 wide")
            << facts(3600, {1, 1}, {24, 1}, 8193, 100) << true << dimensions;
        QTest::newRow("below 1 fps") << facts(8, {1, 1}, {1, 2}) << true << timing;
        QTest::newRow("above 120 fps") << facts(8, {1, 1}, {121, 1}) << true << timing;
        QTest::newRow("no rate") << facts(8, {1, 1}, {0, 1}) << true << timing;
        // 7000 / 24000 s × 24 fps = 7 frames, one less than the shortest loop that plan_data
        // accepts.
        QTest::newRow("7 frames") << facts(7000, {1, 24000}, {24, 1}) << true << tooShort;
        // 400 / 24000 s × 24 fps = 0.4 of a frame, so not even a plain export has a picture to
        // write.
        QTest::newRow("half a frame, not looping") << facts(400, {1, 24000}, {24, 1}) << false << tooShort;
        // In pixels this is less than the accepted 8192 × 4608 (37'720'000 against 37'748'736), so
        // the row fails only if the sides themselves are limited, not the area.
        QTest::newRow("8200 × 4600") << facts(1, {1, 1}, {24, 1}, 8200, 4600) << false << dimensions;
        QTest::newRow("too tall once turned") << [] {
            VideoFacts turned = facts(1, {1, 1}, {24, 1}, 8200, 100);
            turned.displayMatrix = matrix(0, 1, -1, 0);
            return turned;
        }() << false << dimensions;
        // Rounding one pixel down to an even width would leave 0, and this case has a message of
        // its own.
        QTest::newRow("one pixel wide") << facts(1, {1, 1}, {24, 1}, 1, 100) << false
                                        << QStringLiteral("Invalid video dimensions.");
    }

    void planRefuses()
    {
        QFETCH(VideoFacts, source);
        QFETCH(bool, looping);
        try {
            (void)LoopPlan::make(source, looping);
            // QFAIL returns from the test rather than throwing, so the handler below doesn't see
            // it. An exception of another type isn't caught here either and fails the test.
            QFAIL("the plan was accepted");
        } catch (const MakerError &error) {
            QTEST(error.description(), "message");
        }
    }

    // The mirrors apply to the output's axes, after the swap. For the clockwise turn x' = -y and
    // y' = x: the axes trade places and x' runs backwards, hence swapAxes and mirrorX.
    // Anticlockwise, x' = y and y' = -x, so it is mirrorY instead.
    void orientation_data()
    {
        QTest::addColumn<DisplayMatrix>("matrix");
        QTest::addColumn<bool>("swapAxes");
        QTest::addColumn<bool>("mirrorX");
        QTest::addColumn<bool>("mirrorY");

        QTest::newRow("upright") << matrix(1, 0, 0, 1) << false << false << false;
        QTest::newRow("quarter turn clockwise") << matrix(0, 1, -1, 0) << true << true << false;
        QTest::newRow("half turn") << matrix(-1, 0, 0, -1) << false << true << true;
        QTest::newRow("quarter turn anticlockwise") << matrix(0, -1, 1, 0) << true << false << true;
        QTest::newRow("mirrored") << matrix(-1, 0, 0, 1) << false << true << false;
        std::array<int32_t, 9> slanted{};
        av_display_rotation_set(slanted.data(), -80); // nearest quarter: clockwise
        QTest::newRow("80 degrees clockwise") << slanted << true << true << false;
    }

    void orientation()
    {
        QFETCH(DisplayMatrix, matrix);
        const Orientation orientation = Orientation::fromDisplayMatrix(matrix);
        QTEST(orientation.swapAxes, "swapAxes");
        QTEST(orientation.mirrorX, "mirrorX");
        QTEST(orientation.mirrorY, "mirrorY");
    }

    void loopDissolvesTheEndIntoTheStart()
    {
        ClipSpec wanted;
        wanted.frames = 192; // 8 s at 24 fps
        const QByteArray source = makeClip(wanted);
        const ClipInfo input = readClip(source);
        QCOMPARE(input.pictures.size(), size_t(192));

        int64_t lastDone = 0, lastExpected = 0;
        // The callback writes to locals by reference. result() blocks until the export has
        // finished, so they outlive it and hold the values of the last report when they are
        // checked.
        const QByteArray loop = LoopExport::seamlessMP4(&m_workers, source, {}, [&](qint64 done, qint64 expected) {
                                    lastDone = done;
                                    lastExpected = expected;
                                }).result();
        const ClipInfo output = readClip(loop);
        QCOMPARE(lastDone, int64_t(168));
        QCOMPARE(lastExpected, int64_t(168));
        QCOMPARE(output.videoStreams, 1);
        QCOMPARE(output.otherStreams, 0);
        QCOMPARE(output.codec, AV_CODEC_ID_H264);
        QCOMPARE(output.matrix, AVCOL_SPC_BT709);
        // 2000 kbit/s is the floor of 2'000'000 bit/s from the plan.
        QVERIFY(hasBitRateSetting(output, 2000));
        QCOMPARE(output.timeBase.num, 1);
        QCOMPARE(output.timeBase.den, 24000);
        QCOMPARE(output.pictures.size(), size_t(168));
        QCOMPARE(output.end, int64_t(168'000)); // 7 s
        QCOMPARE(presentedSeconds(loop), 7.0);

        for (int j = 0; j < 168; ++j) {
            const Picture &picture = output.pictures[size_t(j)];
            QCOMPARE(picture.pts, int64_t(j) * 1000);
            // The first 144 output frames are source frames 24 to 167, unchanged. From j = 144 on,
            // tail frame 168 + k is blended with start frame k. At j = 167 the picture is almost
            // wholly frame 23, so going back to j = 0, which shows frame 24, continues the motion
            // without a jump.
            const int k = j - 144;
            const Picture expected = k < 0
                ? input.pictures[size_t(24 + j)]
                : mixed(input.pictures[size_t(168 + k)], input.pictures[size_t(k)], weightOf(k, 24));
            const double match = psnr(picture, expected);
            // Both the source and the loop went through a lossy encoder, so the pictures can only
            // be close, not equal.
            if (match < 40)
                QFAIL(qPrintable(QStringLiteral("frame %1 is %2 dB from what it should show").arg(j).arg(match)));
            // A start frame is only ever seen blended into a tail frame.
            if (k >= 1 && k <= 12)
                QVERIFY2(psnr(picture, input.pictures[size_t(k)]) < match - 3, qPrintable(QString::number(j)));
        }
    }

    // Past its memory budget the start is not held but decoded again from the source's packets
    // for the dissolve (B-frames and all): the loop is the same, picture for picture.
    void startDecodedAgainPastItsBudget()
    {
        ClipSpec wanted;
        wanted.frames = 96;
        wanted.paint = paintRamp;
        const QByteArray source = makeClip(wanted);
        const auto loop = [&](qint64 budget) {
            QBuffer input;
            input.setData(source);
            input.open(QIODevice::ReadOnly);
            QByteArray bytes;
            QBuffer output(&bytes);
            output.open(QIODevice::WriteOnly);
            LoopExport::RenderRequest request;
            request.looping = true;
            request.startMemoryBudget = budget;
            LoopExport::render(input, output, request, {}, {});
            output.close();
            return readClip(bytes);
        };
        const ClipInfo held = loop(LoopExport::DefaultStartMemoryBudget);
        const ClipInfo decodedAgain = loop(0);
        // min(96 / 4, 24) = 24 frames are lost to the dissolve. The counts are compared before the
        // loop, which indexes both lists with the same j.
        QCOMPARE(held.pictures.size(), size_t(96 - 24));
        QCOMPARE(decodedAgain.pictures.size(), held.pictures.size());
        for (size_t j = 0; j < held.pictures.size(); ++j) {
            // Compares the decoded planes byte for byte, with no tolerance: both runs must hand
            // the encoder identical pictures, and it must encode them the same way.
            for (int plane = 0; plane < 3; ++plane)
                QVERIFY2(decodedAgain.pictures[j].planes[plane] == held.pictures[j].planes[plane],
                         qPrintable(QString::number(j)));
        }
    }

    // Pictures are decoded ahead on a thread of their own: what fails there fails the render, in
    // the loop and in a plain re-encode, without hanging or writing a finished file.
    void readFailuresMidStreamFailTheRender_data()
    {
        QTest::addColumn<bool>("looping");
        QTest::newRow("loop") << true;
        QTest::newRow("shade") << false;
    }

    void readFailuresMidStreamFailTheRender()
    {
        QFETCH(bool, looping);
        ClipSpec wanted;
        wanted.width = 320;
        wanted.height = 180;
        wanted.frames = 96;
        wanted.paint = paintRamp;
        const QByteArray source = makeClip(wanted);
        // Three quarters of the way in, the failure comes after pictures have already been written
        // but well before the last one.
        FailingSource input(source, source.size() * 3 / 4);
        QByteArray bytes;
        QBuffer output(&bytes);
        output.open(QIODevice::WriteOnly);
        LoopExport::RenderRequest request;
        request.looping = looping;
        request.shade = 0.3;
        qint64 written = 0;
        QString failure;
        try {
            LoopExport::render(input, output, request, {}, [&](qint64 done, qint64) { written = done; });
        } catch (...) {
            failure = describeCurrentException();
        }
        QCOMPARE(failure, QStringLiteral("The disk failed."));
        // Something must have been written, or the failure came on opening and not in mid-stream.
        // A complete loop would be 96 - 24 = 72 frames, and a complete re-encode 96, so fewer than
        // 72 means that neither got to its end.
        QVERIFY(written > 0);
        QVERIFY(written < 72);
    }

    void shortClips_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("message");
        QTest::newRow("8 frames") << 8 << 6 << QString();
        QTest::newRow("7 frames") << 7 << 0 << QStringLiteral("This video is too short to make a smooth loop.");
    }

    void shortClips()
    {
        QFETCH(int, frames);
        ClipSpec wanted;
        wanted.frames = frames;
        const QByteArray source = makeClip(wanted);
        QFuture<QByteArray> loop = LoopExport::seamlessMP4(&m_workers, source);
        const QString failure = failureOf(loop);
        QFETCH(QString, message);
        // result() would throw again for a failed export, so the row that expects a message ends
        // here and its `written` value goes unused.
        if (!message.isEmpty()) {
            QCOMPARE(failure, message);
            return;
        }
        const ClipInfo output = readClip(loop.result());
        QTEST(int(output.pictures.size()), "written");
        // Only the row with 8 frames gets this far: 8 - 2 = 6 frames of 1000 ticks each.
        QCOMPARE(output.end, int64_t(6000));
    }

    void ntscRateUsesItsOwnTimeScale()
    {
        ClipSpec wanted;
        wanted.rate = {30000, 1001};
        wanted.timeScale = 30000;
        wanted.frames = 150;
        const ClipInfo output = readClip(LoopExport::seamlessMP4(&m_workers, makeClip(wanted)).result());
        QCOMPARE(output.timeBase.num, 1);
        // 1000 × 30000 / 1001, rounded. The source counts in 1/30000 s with 1001 ticks a frame;
        // the loop gets a whole 1000 ticks a frame instead.
        QCOMPARE(output.timeBase.den, 29970);
        QCOMPARE(output.pictures.size(), size_t(150 - 30)); // C = min(150 / 4, R = 30)
        for (size_t j = 0; j < output.pictures.size(); ++j)
            QCOMPARE(output.pictures[j].pts, int64_t(j) * 1000);
    }

    // Quadrants are listed top left, top right, bottom left, bottom right. A clockwise turn brings
    // the bottom left corner (140) to the top left and the top left (40) to the top right, giving
    // 140, 40, 190, 90.
    void turnedClipsComeOutUpright_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Quadrants>("quadrants");
        // The source's quadrants: top left 40, top right 90, bottom left 140, bottom right 190.
        QTest::newRow("upright") << 0 << QSize(96, 64) << Quadrants{40, 90, 140, 190};
        QTest::newRow("clockwise") << 90 << QSize(64, 96) << Quadrants{140, 40, 190, 90};
        QTest::newRow("half turn") << 180 << QSize(96, 64) << Quadrants{190, 140, 90, 40};
        QTest::newRow("anticlockwise") << 270 << QSize(64, 96) << Quadrants{90, 190, 40, 140};
    }

    void turnedClipsComeOutUpright()
    {
        QFETCH(int, rotation);
        ClipSpec wanted;
        wanted.codec = ClipSpec::Codec::Lossless;
        wanted.width = 97; // the odd side loses a pixel
        wanted.height = 64;
        wanted.frames = 8;
        wanted.clockwiseRotation = rotation;
        wanted.paint = [](int, AVFrame *frame) { paintQuadrants(frame, {40, 90, 140, 190}); };
        const ClipInfo output = readClip(LoopExport::shadedMP4(&m_workers, makeClip(wanted), 0).result());
        // The pixels themselves are turned, so a matrix left in the output would make players turn
        // them a second time.
        QVERIFY(!output.displayMatrix);
        QCOMPARE(output.pictures.size(), size_t(8));
        const Picture &picture = output.pictures.front();
        QTEST(QSize(picture.width, picture.height), "size");
        QFETCH(Quadrants, quadrants);
        const int w = picture.width, h = picture.height;
        // Samples the middle of each quadrant, away from the edges between them, where scaling or
        // the lost pixel column could mix two values.
        const QPoint centres[4] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
        for (int q = 0; q < 4; ++q)
            QVERIFY2(
                std::abs(picture.luma(centres[q].x(), centres[q].y()) - quadrants[size_t(q)]) <= 3,
                qPrintable(
                    QStringLiteral("quadrant %1 shows %2").arg(q).arg(picture.luma(centres[q].x(), centres[q].y()))));
    }

    void sizeChangingStreamsKeepThePlannedSize_data()
    {
        QTest::addColumn<bool>("looping");
        QTest::newRow("loop") << true;
        QTest::newRow("shaded export") << false;
    }

    // A stream whose parameter sets switch to a smaller picture after 8 frames: every later
    // picture is scaled to the size planned from the first.
    void sizeChangingStreamsKeepThePlannedSize()
    {
        QFETCH(bool, looping);
        ClipSpec wanted = sizeChangingClip(36);
        wanted.paint = [](int, AVFrame *frame) { paintQuadrants(frame, {40, 90, 140, 190}); };
        const QByteArray source = makeClip(wanted);
        // Makes sure that the source really changes size; otherwise the checks below would pass
        // without testing anything.
        QCOMPARE(readClip(source).pictures.back().width, 640);

        const ClipInfo output = readClip(looping ? LoopExport::seamlessMP4(&m_workers, source).result()
                                                 : LoopExport::shadedMP4(&m_workers, source, 0).result());
        // The loop's crossfade is 36 / 4 = 9 frames; the shaded export keeps its 36.
        QCOMPARE(output.pictures.size(), size_t(looping ? 36 - 9 : 36));
        for (const Picture &picture : output.pictures) {
            QCOMPARE(QSize(picture.width, picture.height), QSize(1280, 720));
            const QPoint centres[4] = {{320, 180}, {960, 180}, {320, 540}, {960, 540}};
            const uint8_t lumas[4] = {40, 90, 140, 190};
            for (int q = 0; q < 4; ++q)
                QVERIFY(std::abs(picture.luma(centres[q].x(), centres[q].y()) - lumas[q]) <= 3);
        }
    }

    void soundIsDropped()
    {
        ClipSpec wanted;
        wanted.frames = 24;
        wanted.audio = true;
        // The source has to contain a sound stream for its absence from the output to mean
        // anything.
        QCOMPARE(readClip(makeClip(wanted), false).otherStreams, 1);
        const ClipInfo output = readClip(LoopExport::seamlessMP4(&m_workers, makeClip(wanted)).result(), false);
        QCOMPARE(output.videoStreams, 1);
        QCOMPARE(output.otherStreams, 0);
    }

    void shadingKeepsVariableTiming()
    {
        ClipSpec wanted;
        wanted.frames = 20;
        wanted.durations = {1000, 2000, 1500, 500, 3000};
        const QByteArray source = makeClip(wanted);
        const ClipInfo input = readClip(source);
        const QByteArray shaded = LoopExport::shadedMP4(&m_workers, source, 0.25).result();
        const ClipInfo output = readClip(shaded);
        QCOMPARE(output.timeBase.num, 1);
        QCOMPARE(output.timeBase.den,
                 int(av_rescale_rnd(1000, input.frameRate.num, input.frameRate.den, AV_ROUND_NEAR_INF)));
        QCOMPARE(output.pictures.size(), input.pictures.size());
        // The same times, to the output's time scale.
        const auto seconds = [](int64_t time, AVRational base) { return double(time) * av_q2d(base); };
        const double tick = av_q2d(output.timeBase);
        // Source and output count in different time bases, so times are compared in seconds.
        // Rounding to the output's scale may move a picture by up to one tick.
        for (size_t j = 0; j < input.pictures.size(); ++j) {
            QVERIFY(std::abs(seconds(output.pictures[j].pts, output.timeBase)
                             - seconds(input.pictures[j].pts, input.timeBase))
                    <= tick);
            // Black is 16 in limited-range luma, so shading scales the distance from 16 and not
            // the value itself. With a shade of 0.25, a mean of 116 becomes 16 + 0.75 × 100 = 91.
            const double darkened = 16 + 0.75 * (input.pictures[j].meanLuma() - 16);
            QVERIFY(std::abs(output.pictures[j].meanLuma() - darkened) < 1.5);
        }
        // Players end the track where its edit list says (whole milliseconds in MP4's movie scale).
        QVERIFY(std::abs(presentedSeconds(shaded) - presentedSeconds(source)) <= 0.001);
    }

    void sizeLimits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("message");
        QTest::newRow("8200 × 4600") << QSize(8200, 4600) << QStringLiteral("Unsupported video dimensions.");
        QTest::newRow("8192 × 4608") << QSize(8192, 4608) << QString();
    }

    void sizeLimits()
    {
        QFETCH(QSize, size);
        ClipSpec wanted;
        wanted.preset = "ultrafast";
        wanted.width = size.width();
        wanted.height = size.height();
        wanted.frames = 1;
        wanted.paint = [](int, AVFrame *frame) { paintQuadrants(frame, {60, 60, 60, 60}); };
        QFuture<QByteArray> export_ = LoopExport::shadedMP4(&m_workers, makeClip(wanted), 0.5);
        QFETCH(QString, message);
        if (!message.isEmpty()) {
            QCOMPARE(failureOf(export_), message);
            return;
        }
        const ClipInfo output = readClip(export_.result());
        QCOMPARE(output.pictures.size(), size_t(1));
        QCOMPARE(QSize(output.pictures[0].width, output.pictures[0].height), size);
    }

    void cancellingStopsWithinAFrame()
    {
        ClipSpec wanted;
        wanted.width = 320;
        wanted.height = 180;
        wanted.frames = 96;
        const QByteArray source = makeClip(wanted);
        QTemporaryDir dir;
        const QString sourcePath = dir.filePath(QStringLiteral("source.mp4"));
        QFile file(sourcePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(source);
        file.close();
        const QString destination = dir.filePath(QStringLiteral("loop.mp4"));

        const CancellationToken token;
        // Counted in the progress callback and read by the test, which may be on different
        // threads.
        std::atomic<int> afterCancel = 0;
        QFuture<void> loop = LoopExport::seamlessMP4(
            &m_workers, MediaFiles{sourcePath, destination}, token, [&](qint64 done, qint64) {
                // Frame 10 asks for the cancellation through the application's event loop, so it
                // comes from outside the callback while the export is running. The posted lambda
                // holds a copy of the token, which must share its state with the one the export
                // was given.
                if (token.isCancelled())
                    ++afterCancel;
                else if (done == 10)
                    QMetaObject::invokeMethod(QCoreApplication::instance(), [token] { token.cancel(); });
            });
        // This wait keeps processing events, which is what lets the posted cancel() run. Blocking
        // in waitForFinished() would hold it back until the export had completed.
        QTRY_VERIFY_WITH_TIMEOUT(loop.isFinished(), 60000);
        QCOMPARE(failureOf(loop), CancelledError().description());
        // One report may still arrive for the frame that was in progress when the token was
        // cancelled.
        QVERIFY(afterCancel <= 1);
        // Hidden files are listed too, so a partial output under a dot name would show up beside
        // the source.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("source.mp4")});

        // In memory nothing is written to disk at all.
        const CancellationToken early;
        early.cancel();
        QCOMPARE(failureOf(LoopExport::seamlessMP4(&m_workers, source, early)), CancelledError().description());
        // `dir` is itself in the temporary directory and must be its only entry. This needs a
        // temporary path that nothing else writes to during the run.
        QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(dir.path()).fileName()});
    }

    void filesAreReplacedOnlyOnSuccess()
    {
        ClipSpec wanted;
        wanted.frames = 8;
        QTemporaryDir dir;
        const QString sourcePath = dir.filePath(QStringLiteral("source.mp4"));
        QFile file(sourcePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(makeClip(wanted));
        // close() flushes what QFile has buffered; the export opens the file by its path and would
        // otherwise find it incomplete.
        file.close();
        const QString destination = dir.filePath(QStringLiteral("out.mp4"));
        LoopExport::seamlessMP4(&m_workers, MediaFiles{sourcePath, destination}).waitForFinished();
        QCOMPARE(readClip(readFile(destination)).pictures.size(), size_t(6));

        wanted.frames = 7;
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(makeClip(wanted));
        file.close();
        QCOMPARE(failureOf(LoopExport::seamlessMP4(&m_workers, MediaFiles{sourcePath, destination})),
                 QStringLiteral("This video is too short to make a smooth loop."));
        // Six frames are still those of the first export: the failed one neither truncated nor
        // removed the destination. With the source that makes two files, so no temporary one is
        // left behind.
        QCOMPARE(readClip(readFile(destination)).pictures.size(), size_t(6));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
};

// Creates a QCoreApplication without any GUI; the cancellation test depends on it for posting its
// call.
QTEST_GUILESS_MAIN(LoopExportTest)
#include "tst_loopexport.moc"
