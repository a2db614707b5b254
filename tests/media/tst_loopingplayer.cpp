/*
 * Generates short clips, plays them from a temporary directory and records each picture the player
 * signals together with its time and mean grey. Since the clips are painted with known levels,
 * that grey tells which picture of the clip was on screen, and the tests can follow order,
 * repetition, pauses and jumps. Pictures arrive by signal, so a test has to let the event loop
 * run, through the QTRY macros or a wait, before it looks at the record. Further tests cover
 * turned and scaled pictures, a stream that changes size, unplayable files and the release of the
 * file.
 */
#include "ClipFixtures.h"
#include "LoopingPlayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QImage>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>

using Quadrants = std::array<uint8_t, 4>;
// Lets the data table hold the array as a column value. The macro must stand outside any
// namespace, and the alias keeps the comma of the template arguments out of it.
Q_DECLARE_METATYPE(Quadrants)

namespace {

struct Shown
{
    // Place on the player's own time line in microseconds, compared below with 1e6 / 24. It says
    // nothing about when the picture came; that is `arrival`.
    qint64 startTime = 0;
    qint64 arrival = 0; // milliseconds on the test's clock
    int meanLuma = 0;
    QSize size;
};

// Averages the grey of all pixels. Rows are read as QRgb, so the picture must be in a 32-bit
// format, and it must not be empty because its area is the divisor.
int meanLuma(const QImage &picture)
{
    qint64 sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            sum += qGray(row[x]);
    }
    return int(sum / (qint64(picture.width()) * picture.height()));
}

// Each picture flat at its own level, so that a shown picture tells its place in the clip.
constexpr int firstLevel = 20;
// The longest clip painted this way has 72 pictures, so the highest level is 20 + 3 × 71 = 233,
// still below 235, the white of limited-range luma. A longer clip would need a smaller step.
constexpr int levelStep = 3;

void paintLevel(int index, AVFrame *frame)
{
    const auto level = uint8_t(firstLevel + levelStep * index);
    paintQuadrants(frame, {level, level, level, level});
}

// The place in the clip of a picture painted by `paintLevel`, from its full-range grey.
int pictureIndex(int grey)
{
    // Undoes the stretch from limited range (16 to 235) to full range. Picture 10 has level 50 and
    // shows as grey 40; 40 × 219 / 255 + 16 is 50.35, and (50.35 − 20) / 3 rounds to 10. The step
    // of 3 leaves room for about 1.5 levels of error.
    const double level = grey * 219.0 / 255 + 16;
    return int(std::lround((level - firstLevel) / levelStep));
}

// The file name is fixed, so a second clip in the same directory replaces the first. The file is
// closed on return, which puts all its bytes in place before a player opens the path.
QString writeClip(const QTemporaryDir &dir, const ClipSpec &wanted)
{
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(makeClip(wanted)) < 0)
        qFatal("cannot write the test clip");
    return path;
}

// Records the pictures a player presents, as the preview would draw them.
class Screen
{
public:
    // Must be built before the event loop runs, or the first pictures are missed. The connection
    // captures `this`, so the recorder has to stay where it is while the player can still signal.
    explicit Screen(LoopingPlayer &player)
    {
        m_clock.start();
        QObject::connect(&player, &LoopingPlayer::pictureChanged, &player, [this, &player] {
            const QImage picture = player.picture();
            m_shown.push_back({player.pictureTime(), m_clock.elapsed(), meanLuma(picture), picture.size()});
            m_last = picture;
        });
    }

    // The record grows whenever the event loop runs. Indexes stay valid across a wait, iterators
    // and element references do not.
    [[nodiscard]] const std::vector<Shown> &shown() const { return m_shown; }
    [[nodiscard]] const QImage &last() const { return m_last; }

private:
    QElapsedTimer m_clock;
    std::vector<Shown> m_shown;
    QImage m_last;
};

} // namespace

// The tests share no state. Each declares its temporary directory before its player, so the
// directory is removed only after the player is gone.
class LoopingPlayerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void repeatsWithoutAGapAtTheRegularInterval()
    {
        QTemporaryDir dir;
        ClipSpec wanted;
        wanted.frames = 12; // half a second at 24 frames per second
        wanted.paint = paintRamp;
        const QString path = writeClip(dir, wanted);

        LoopingPlayer player(path);
        QSignalSpy measured(&player, &LoopingPlayer::measured);
        Screen screen(player);
        const int passes = 3;
        // Three passes are 36 pictures or 1.5 seconds of play; the long timeout only allows for a
        // slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(screen.shown().size() >= size_t(passes * wanted.frames), 10000);

        const auto &shown = screen.shown();
        // 41666.67 µs. Start times are whole microseconds, hence the tolerance of 1. The loop also
        // crosses both wraps, from picture 11 to 12 and from 23 to 24, where a gap would show.
        const double interval = 1e6 / 24;
        for (size_t i = 1; i < size_t(passes * wanted.frames); ++i)
            QVERIFY2(qAbs(double(shown[i].startTime - shown[i - 1].startTime) - interval) <= 1.0,
                     qPrintable(QStringLiteral("frame %1 follows after %2 µs")
                                    .arg(i)
                                    .arg(shown[i].startTime - shown[i - 1].startTime)));
        // Each pass shows the same pictures: the one after the last is the first again.
        for (int i = 0; i < wanted.frames; ++i) {
            QCOMPARE(shown[size_t(i + wanted.frames)].meanLuma, shown[size_t(i)].meanLuma);
            QCOMPARE(shown[size_t(i + 2 * wanted.frames)].meanLuma, shown[size_t(i)].meanLuma);
        }
        // Without this, a player stuck on one picture would pass the comparisons above.
        QVERIFY(shown[1].meanLuma != shown[0].meanLuma);
        // Paced in real time, never faster.
        const qint64 span = shown[size_t(passes * wanted.frames - 1)].arrival - shown[0].arrival;
        // 35 intervals take 1458 ms, and nine tenths of that is 1312 ms. There is no upper bound,
        // so a busy machine does not fail the test.
        QVERIFY2(span >= qint64((passes * wanted.frames - 1) * interval / 1000 * 0.9),
                 qPrintable(QString::number(span)));

        // One report for three passes: starting over must not measure the clip again.
        QCOMPARE(measured.size(), 1);
        QCOMPARE(measured.first().first().toSize(), QSize(64, 48));
    }

    void pauseHoldsThePictureAndTheTimeLine()
    {
        QTemporaryDir dir;
        ClipSpec wanted;
        wanted.frames = 48;
        wanted.paint = paintLevel;
        const QString path = writeClip(dir, wanted);

        LoopingPlayer player(path);
        QSignalSpy playing(&player, &LoopingPlayer::playingChanged);
        Screen screen(player);
        QTRY_VERIFY(screen.shown().size() >= 6);
        player.pause();
        QVERIFY(!player.playing());
        // No event loop runs between the call and this check, so the change has to be signalled
        // before `pause` returns.
        QCOMPARE(playing.size(), 1);
        // A picture already on its way may still arrive; none after it.
        QTest::qWait(100);
        const size_t held = screen.shown().size();
        // Nearly ten picture intervals, long enough for a player that had not stopped to give
        // itself away.
        QTest::qWait(400);
        QCOMPARE(screen.shown().size(), held);

        player.play();
        QVERIFY(player.playing());
        QCOMPARE(playing.size(), 2);
        QTRY_VERIFY(screen.shown().size() >= held + 6);
        // Playing goes on with the next picture and no gap on the time line.
        const auto &shown = screen.shown();
        const double interval = 1e6 / 24;
        // Starts at the very first picture, so the pair on either side of the pause is checked
        // too. The modulo covers a wrap from picture 47 to 0.
        for (size_t i = 1; i < shown.size(); ++i) {
            QCOMPARE(pictureIndex(shown[i].meanLuma), (pictureIndex(shown[i - 1].meanLuma) + 1) % wanted.frames);
            QVERIFY(qAbs(double(shown[i].startTime - shown[i - 1].startTime) - interval) <= 1.0);
        }
    }

    void playsTheSeamThenHolds()
    {
        QTemporaryDir dir;
        ClipSpec wanted;
        wanted.frames = 72; // three seconds at 24 frames per second
        wanted.paint = paintLevel;
        const QString path = writeClip(dir, wanted);
        // The seam's length on one side, in whole pictures: milliseconds times 24 per second.
        const int span = int(LoopingPlayer::seamSpan.count() * 24 / 1000);

        LoopingPlayer player(path);
        Screen screen(player);
        QTRY_VERIFY(screen.shown().size() >= 4);
        player.pause();
        QTest::qWait(100);
        const size_t before = screen.shown().size();
        // Asked while held: the seam plays all the same.
        player.playSeam();
        QVERIFY(player.playing());
        // The player has to stop by itself at the end of the seam; nothing here pauses it. The
        // wait that follows would reveal a picture too many.
        QTRY_VERIFY_WITH_TIMEOUT(!player.playing(), 15000);
        QTest::qWait(300);

        std::vector<int> seen;
        for (size_t i = before; i < screen.shown().size(); ++i)
            seen.push_back(pictureIndex(screen.shown()[i].meanLuma));
        std::vector<int> expected;
        // The last `span` pictures, then the first `span`. With a span of 24 that would be 48 to
        // 71 followed by 0 to 23.
        for (int i = wanted.frames - span; i < wanted.frames; ++i)
            expected.push_back(i);
        for (int i = 0; i < span; ++i)
            expected.push_back(i);
        QCOMPARE(seen, expected);
        // The time line keeps rising at the regular interval through the jump and the wrap.
        for (size_t i = before; i < screen.shown().size(); ++i)
            QVERIFY(qAbs(double(screen.shown()[i].startTime - screen.shown()[i - 1].startTime) - 1e6 / 24) <= 1.0);

        // The seam ended on picture `span` − 1, so playing on must begin with `span` and not
        // return to where the first pause was.
        player.play();
        QTRY_VERIFY(screen.shown().size() >= before + expected.size() + 3);
        QCOMPARE(pictureIndex(screen.shown()[before + expected.size()].meanLuma), span);
    }

    void showsTurnedVideosUprightWithinTheirBox_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Quadrants>("quadrants");
        // The source is 96 x 64: top left 40, top right 90, bottom left 140, bottom right 190.
        QTest::newRow("upright") << 0 << QSize() << QSize(96, 64) << Quadrants{40, 90, 140, 190};
        // A quarter turn clockwise brings the bottom left corner to the top left, so 140 comes
        // first and 40 moves to the top right. A default QSize as the box sets no limit.
        QTest::newRow("clockwise") << 90 << QSize() << QSize(64, 96) << Quadrants{140, 40, 190, 90};
        QTest::newRow("half turn") << 180 << QSize() << QSize(96, 64) << Quadrants{190, 140, 90, 40};
        QTest::newRow("anticlockwise") << 270 << QSize() << QSize(64, 96) << Quadrants{90, 190, 40, 140};
        QTest::newRow("scaled down") << 0 << QSize(48, 48) << QSize(48, 32) << Quadrants{40, 90, 140, 190};
        // The box applies to the turned picture: 64 x 96 fitted into 48 x 48 gives 32 x 48.
        QTest::newRow("turned and scaled") << 90 << QSize(48, 48) << QSize(32, 48) << Quadrants{140, 40, 190, 90};
        QTest::newRow("never scaled up") << 0 << QSize(960, 640) << QSize(96, 64) << Quadrants{40, 90, 140, 190};
    }

    void showsTurnedVideosUprightWithinTheirBox()
    {
        QFETCH(int, rotation);
        QFETCH(QSize, box);
        QTemporaryDir dir;
        ClipSpec wanted;
        wanted.width = 96;
        wanted.height = 64;
        wanted.frames = 6;
        wanted.clockwiseRotation = rotation;
        // Ignores the index: all pictures are alike, so it does not matter which one is checked.
        wanted.paint = [](int, AVFrame *frame) { paintQuadrants(frame, {40, 90, 140, 190}); };
        const QString path = writeClip(dir, wanted);

        LoopingPlayer player(path);
        player.setDisplaySize(box);
        QSignalSpy measured(&player, &LoopingPlayer::measured);
        Screen screen(player);
        QTRY_VERIFY(!screen.shown().empty());
        // The measured size is upright but not fitted to the box, so the scaled rows expect the
        // full size here as well.
        QCOMPARE(measured.first().first().toSize(), rotation % 180 ? QSize(64, 96) : QSize(96, 64));
        const QImage &picture = screen.last();
        QTEST(picture.size(), "size");
        QFETCH(Quadrants, quadrants);
        const int w = picture.width(), h = picture.height();
        // Points in the middle of each quadrant keep clear of the borders, where scaling mixes
        // neighbours. For 32 x 48 they are (8, 12), (24, 12), (8, 36) and (24, 36).
        const QPoint centres[4] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
        // Level 40 becomes 24 × 255 / 219, rounded to 28, and 190 becomes 203.
        for (int q = 0; q < 4; ++q) {
            // Limited-range luma shown as full-range grey.
            const int expected = int(std::lround((quadrants[size_t(q)] - 16) * 255.0 / 219));
            const int shown = qGray(picture.pixel(centres[q]));
            QVERIFY2(std::abs(shown - expected) <= 3,
                     qPrintable(QStringLiteral("quadrant %1 shows %2").arg(q).arg(shown)));
        }
    }

    void showsASizeChangingStreamAtItsFirstSize()
    {
        QTemporaryDir dir;
        ClipSpec wanted = sizeChangingClip(16);
        const QString path = writeClip(dir, wanted);

        LoopingPlayer player(path);
        QSignalSpy failed(&player, &LoopingPlayer::failed);
        Screen screen(player);
        // Two pictures more than the clip has, so the return from the last size to the first is
        // included.
        QTRY_VERIFY_WITH_TIMEOUT(screen.shown().size() >= size_t(wanted.frames + 2), 10000);
        for (const Shown &shown : screen.shown())
            QCOMPARE(shown.size, QSize(1280, 720));
        QCOMPARE(failed.size(), 0);
    }

    void reportsAFileThatCannotBePlayed_data()
    {
        QTest::addColumn<QByteArray>("contents");
        // Empty contents mean that the test writes no file at all.
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not a movie") << QByteArray("This is not a movie at all.");
        QTest::newRow("sound only") << makeAudioOnly();
    }

    void reportsAFileThatCannotBePlayed()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.mp4"));
        if (!contents.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        LoopingPlayer player(path);
        QSignalSpy failed(&player, &LoopingPlayer::failed);
        // `wait` only notices signals emitted while it runs, so the failure has to be reported
        // from the event loop and not from within the constructor.
        QVERIFY(failed.wait(5000));
    }

    void droppingThePlayerClosesTheFile()
    {
        QTemporaryDir dir;
        ClipSpec wanted;
        wanted.frames = 24;
        const QString path = writeClip(dir, wanted);
        // Held by pointer so that the test can destroy the player while the recorder and the
        // directory still exist.
        auto player = std::make_unique<LoopingPlayer>(path);
        Screen screen(*player);
        QTRY_VERIFY(!screen.shown().empty());

        // The links under /proc/self/fd name resolved paths, so a temporary directory reached
        // through a symlink would not match otherwise.
        const std::filesystem::path file = std::filesystem::canonical(path.toStdString());
        const auto opened = [&] {
            for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
                // A descriptor may be gone by the time its link is read. This overload then
                // returns an empty path, which matches nothing, instead of throwing.
                std::error_code error;
                if (std::filesystem::read_symlink(entry.path(), error) == file)
                    return true;
            }
            return false;
        };
        // Proves that the search finds an open file, without which the check after `reset` would
        // mean nothing.
        QVERIFY(opened());
        player.reset();
        // There is no wait in between: the file must be closed by the time the destructor returns.
        QVERIFY(!opened());
    }
};

QTEST_GUILESS_MAIN(LoopingPlayerTest)
#include "tst_loopingplayer.moc"
