/*
 * Runs velumen-media as a separate process and judges it from outside, by exit status, standard
 * error and the files it leaves. initTestCase() writes four inputs to a shared directory; the
 * command and failure tests delete their outputs and then count four files, so a file left there
 * by any test breaks later counts. The FIFO and signal tests work in directories of their own. The
 * expected statuses are 0 for success, 1 for a failed job, 2 for wrong arguments and 128 plus the
 * signal number after a signal.
 */
#include "ClipFixtures.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/stat.h>

namespace {

struct Run
{
    // Also the value for a run that crashed, so it matches none of the statuses the tests expect.
    int status = -1;
    QString errors;
};

// The tool inherits the current directory of the test, so callers set that first and can then pass
// plain file names.
Run runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(VELUMEN_MEDIA), arguments);
    // Also reached when the tool cannot be started. qFatal() ends the whole test program, since
    // QVERIFY's bare return does not fit a function that returns a value.
    if (!tool.waitForFinished(120000))
        qFatal("velumen-media did not finish");
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardError())};
}

// Replaces any earlier content. The file is closed on return, so a tool started next can read all
// of it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Only the size matters to the tests: commands() expects a 48 × 27 photo to keep it on export.
QByteArray jpeg(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

} // namespace

class VelumenMediaTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once, before the other tests. The four files written here are the four
    // counted later, so another input means changing those counts.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ClipSpec wanted;
        // commands_data() depends on this number: 8 frames come back from the silent copy and the
        // export, 6 from the loop.
        wanted.frames = 8;
        wanted.audio = true;
        writeFile(path("clip.mp4"), makeClip(wanted));
        writeFile(path("sound.mp4"), makeAudioOnly());
        writeFile(path("photo.jpg"), jpeg({48, 27}));
        QImage logo(20, 20, QImage::Format_ARGB32);
        logo.fill(QColor(255, 255, 255, 200));
        QVERIFY(logo.save(path("logo.png")));
    }

    // The rows that name inputs use ones that exist, so status 2 cannot come from a missing file.
    void wrongArgumentsPrintUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("no output") << QStringList{"loop", "clip.mp4"};
        QTest::newRow("unknown command") << QStringList{"blend", "clip.mp4", "out.mp4"};
        QTest::newRow("option of another command") << QStringList{"loop", "clip.mp4", "out.mp4", "--shade", "0.2"};
        QTest::newRow("option without value") << QStringList{"export", "clip.mp4", "out.mp4", "--shade"};
        QTest::newRow("shade not a number") << QStringList{"export", "clip.mp4", "out.mp4", "--shade", "dark"};
        QTest::newRow("unknown position")
            << QStringList{"export", "clip.mp4", "out.mp4", "--logo", "logo.png", "--position", "Top middle"};
        QTest::newRow("position without logo") << QStringList{"export", "clip.mp4", "out.mp4", "--position", "Centre"};
    }

    void wrongArgumentsPrintUsage()
    {
        QFETCH(QStringList, arguments);
        // Makes the relative names in the row point at the shared inputs, and at the out.mp4
        // checked below.
        QDir::setCurrent(m_dir.path());
        const Run run = runTool(arguments);
        QCOMPARE(run.status, 2);
        QVERIFY(run.errors.startsWith(QStringLiteral("usage: velumen-media")));
        QVERIFY(!QFile::exists(path("out.mp4")));
    }

    // Each row lists command, input and output in that order, because commands() takes the output
    // name from position 2. The same export command writes an MP4 from the clip and a PNG from the
    // photo.
    void commands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("frames"); // of the MP4 written; 0 for a picture
        QTest::newRow("loop") << QStringList{"loop", "clip.mp4", "out.mp4"} << 6;
        QTest::newRow("silent") << QStringList{"silent", "clip.mp4", "out.mp4"} << 8;
        QTest::newRow("video export with a logo")
            << QStringList{"export",   "clip.mp4",   "out.mp4",  "--shade",    "0.4", "--logo",
                           "logo.png", "--position", "Top left", "--fraction", "0.2"}
            << 8;
        QTest::newRow("still export") << QStringList{"export", "photo.jpg", "out.png", "--shade", "0.5"} << 0;
        QTest::newRow("png") << QStringList{"png", "photo.jpg", "out.png"} << 0;
        QTest::newRow("widescreen") << QStringList{"widescreen", "photo.jpg", "out.png"} << 0;
    }

    void commands()
    {
        QFETCH(QStringList, arguments);
        QDir::setCurrent(m_dir.path());
        const Run run = runTool(arguments);
        QCOMPARE(run.status, 0);
        const QString output = path(arguments[2]);
        QFETCH(int, frames);
        if (frames > 0) {
            // The clip was made with audio, so having no other streams shows that the sound was
            // dropped.
            const ClipInfo clip = readClip(readFile(output));
            QCOMPARE(int(clip.pictures.size()), frames);
            QCOMPARE(clip.otherStreams, 0);
            // Both numbers come from the one argument, so the loop must end with "frame 6 of 6".
            // The silent command is not held to this.
            if (arguments[0] != QLatin1String("silent"))
                QVERIFY(run.errors.endsWith(QStringLiteral("frame %1 of %1\n").arg(frames)));
        } else {
            // Naming the format rules out other decoders: a file that is not PNG gives a null
            // image, whose size fails the next check.
            const QImage picture(output, "PNG");
            QCOMPARE(picture.size(), arguments[0] == QLatin1String("widescreen") ? QSize(1536, 864) : QSize(48, 27));
        }
        // Also keeps the next row from passing on an output left by this one.
        QFile::remove(output);
        // Only the inputs are left: no temporary file beside the output.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
    }

    // An output may be replaced only once the work has succeeded. The first run opens its input
    // but finds no video, the second finds no input at all.
    void failuresKeepTheOldOutput()
    {
        QDir::setCurrent(m_dir.path());
        writeFile(path("kept.mp4"), "previous export");
        const Run run = runTool({"loop", "sound.mp4", "kept.mp4"});
        QCOMPARE(run.status, 1);
        QVERIFY(run.errors.endsWith(QStringLiteral("This file has no video to loop.\n")));
        QCOMPARE(readFile(path("kept.mp4")), QByteArray("previous export"));

        const Run missing = runTool({"silent", "absent.mp4", "kept.mp4"});
        QCOMPARE(missing.status, 1);
        QVERIFY(missing.errors.startsWith(QStringLiteral("Could not open “absent.mp4”")));
        // Brings the directory back to the four inputs before they are counted.
        QFile::remove(path("kept.mp4"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
    }

    // `name` is the last part of the path, as the message quotes it: "zero" for /dev/zero.
    void inputMustBeARegularFile_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("name");
        QTest::newRow("png from an endless device") << QStringList{"png", "/dev/zero", "out.png"} << "zero";
        QTest::newRow("png from a FIFO") << QStringList{"png", "fifo", "out.png"} << "fifo";
        QTest::newRow("loop from a FIFO") << QStringList{"loop", "fifo", "out.mp4"} << "fifo";
        QTest::newRow("export from a FIFO") << QStringList{"export", "fifo", "out.mp4"} << "fifo";
    }

    // Opening a FIFO that has no writer normally blocks, and /dev/zero never ends, so the tool has
    // to look at the file type before it reads. A tool that hung would run into the time limit of
    // runTool().
    void inputMustBeARegularFile()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, name);
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());
        // Created by relative name, so the current directory must be set first. Mode 0600 lets the
        // owner read it, so the refusal is not about permissions.
        QCOMPARE(::mkfifo("fifo", 0600), 0);
        const Run run = runTool(arguments);
        QCOMPARE(run.status, 1);
        QVERIFY2(run.errors.endsWith(QStringLiteral("Could not open “%1”: it is not a regular file.\n").arg(name)),
                 qPrintable(run.errors));
        // QDir::System is what makes a FIFO show up in the list. The one entry is the FIFO itself,
        // so no output was left.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
    }

    void stoppingBySignalLeavesNoTemporaryOutput_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void stoppingBySignalLeavesNoTemporaryOutput()
    {
        QFETCH(int, signal);
        QTemporaryDir dir;
        ClipSpec wanted;
        // The clip must keep the tool busy from its first progress line until the signal arrives;
        // a shorter one could finish first and exit with 0.
        wanted.width = 1280;
        wanted.height = 720;
        wanted.frames = 240;
        wanted.rate = AVRational{60, 1};
        wanted.preset = "ultrafast";
        writeFile(dir.filePath(QStringLiteral("long.mp4")), makeClip(wanted));

        QProcess tool;
        // Set for the child alone, by absolute path: the current directory of this process may be
        // one an earlier test has already removed.
        tool.setWorkingDirectory(dir.path());
        // waitForReadyRead() watches only the current channel, and progress is written to standard
        // error.
        tool.setReadChannel(QProcess::StandardError);
        tool.start(QStringLiteral(VELUMEN_MEDIA), {"loop", "long.mp4", "out.mp4"});
        QVERIFY(tool.waitForStarted());
        QByteArray progress;
        // Output is collected because "frame " may arrive split over two reads. The loop also ends
        // after 20 seconds of silence or when the tool exits, which the next check then reports.
        while (!progress.contains("frame ") && tool.waitForReadyRead(20000))
            progress += tool.readAllStandardError();
        QVERIFY(progress.contains("frame "));
        QCOMPARE(::kill(pid_t(tool.processId()), signal), 0);
        QVERIFY(tool.waitForFinished(20000));
        // A normal exit means the tool caught the signal and ended by itself: SIGTERM (15) gives
        // 143 and SIGINT (2) gives 130.
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 128 + signal);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"long.mp4"});
    }

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(VelumenMediaTest)
#include "tst_velumenmedia.moc"
