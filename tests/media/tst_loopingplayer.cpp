#include "ClipFixtures.h"
#include "LoopingPlayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include <filesystem>
#include <memory>

namespace {

struct Shown
{
    qint64 startTime = 0;
    qint64 arrival = 0; // milliseconds on the test's clock
    int meanLuma = 0;
    QSize size;
};

int meanLuma(QVideoFrame frame)
{
    if (!frame.map(QVideoFrame::ReadOnly))
        return -1;
    qint64 sum = 0;
    const int width = frame.width();
    const int height = frame.height();
    for (int y = 0; y < height; ++y) {
        const uchar *row = frame.bits(0) + ptrdiff_t(y) * frame.bytesPerLine(0);
        for (int x = 0; x < width; ++x)
            sum += row[x];
    }
    frame.unmap();
    return int(sum / (qint64(width) * height));
}

QString writeClip(const QTemporaryDir &dir, const ClipSpec &wanted)
{
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(makeClip(wanted)) < 0)
        qFatal("cannot write the test clip");
    return path;
}

// Records what reaches a sink, as the preview's video output would show it.
class Screen
{
public:
    explicit Screen(LoopingPlayer &player)
    {
        m_clock.start();
        player.setVideoSink(&m_sink);
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_sink, [this](const QVideoFrame &frame) {
            m_shown.push_back({frame.startTime(), m_clock.elapsed(), meanLuma(frame), frame.size()});
        });
    }

    [[nodiscard]] const std::vector<Shown> &shown() const { return m_shown; }

private:
    QVideoSink m_sink;
    QElapsedTimer m_clock;
    std::vector<Shown> m_shown;
};

} // namespace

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
        QTRY_VERIFY_WITH_TIMEOUT(screen.shown().size() >= size_t(passes * wanted.frames), 10000);

        const auto &shown = screen.shown();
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
        QVERIFY(shown[1].meanLuma != shown[0].meanLuma);
        // Paced in real time, never faster.
        const qint64 span = shown[size_t(passes * wanted.frames - 1)].arrival - shown[0].arrival;
        QVERIFY2(span >= qint64((passes * wanted.frames - 1) * interval / 1000 * 0.9), qPrintable(QString::number(span)));

        QCOMPARE(measured.size(), 1);
        QCOMPARE(measured.first().first().toSize(), QSize(64, 48));
    }

    void showsARotatedVideoUpright()
    {
        QTemporaryDir dir;
        ClipSpec wanted;
        wanted.frames = 6;
        wanted.clockwiseRotation = 90;
        const QString path = writeClip(dir, wanted);

        LoopingPlayer player(path);
        QSignalSpy measured(&player, &LoopingPlayer::measured);
        Screen screen(player);
        QTRY_VERIFY(!screen.shown().empty());
        QCOMPARE(measured.first().first().toSize(), QSize(48, 64));
        QCOMPARE(screen.shown().front().size, QSize(48, 64));
    }

    void showsASizeChangingStreamAtItsFirstSize()
    {
        QTemporaryDir dir;
        ClipSpec wanted = sizeChangingClip(16);
        const QString path = writeClip(dir, wanted);

        LoopingPlayer player(path);
        QSignalSpy failed(&player, &LoopingPlayer::failed);
        Screen screen(player);
        QTRY_VERIFY_WITH_TIMEOUT(screen.shown().size() >= size_t(wanted.frames + 2), 10000);
        for (const Shown &shown : screen.shown())
            QCOMPARE(shown.size, QSize(1280, 720));
        QCOMPARE(failed.size(), 0);
    }

    void reportsAFileThatCannotBePlayed_data()
    {
        QTest::addColumn<QByteArray>("contents");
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
        QVERIFY(failed.wait(5000));
    }

    void droppingThePlayerClosesTheFile()
    {
        QTemporaryDir dir;
        ClipSpec wanted;
        wanted.frames = 24;
        const QString path = writeClip(dir, wanted);
        auto player = std::make_unique<LoopingPlayer>(path);
        Screen screen(*player);
        QTRY_VERIFY(!screen.shown().empty());

        const std::filesystem::path file = std::filesystem::canonical(path.toStdString());
        const auto opened = [&] {
            for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
                std::error_code error;
                if (std::filesystem::read_symlink(entry.path(), error) == file)
                    return true;
            }
            return false;
        };
        QVERIFY(opened());
        player.reset();
        QVERIFY(!opened());
    }
};

QTEST_GUILESS_MAIN(LoopingPlayerTest)
#include "tst_loopingplayer.moc"
