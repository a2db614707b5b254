// Soak run: many generate, export and delete cycles through the studio against the fake
// providers (in a process of their own, so that only the studio's memory is measured), with
// the resident memory and the open file descriptors noted at the start and the end.
//
//   velumen-soak [--stills N] [--videos M] [--fake-providers PATH]
//
// Runs in a home folder of its own. Exits 1 when a cycle failed, a descriptor stayed open, or
// memory kept growing over the second half of the run.

#include "Error.h"
#include "Exports.h"
#include "KeyStore.h"
#include "MemoryKeyStoreBackend.h"
#include "Studio.h"
#include "VideoJob.h"
#include "Uuid.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <malloc.h>

#include <cstdio>
#include <optional>

namespace {

struct Sample
{
    qint64 rssKiB = 0;
    int descriptors = 0;
};

// Freed memory goes back to the system first, so that the figure is what is still held.
Sample measure()
{
    malloc_trim(0);
    Sample sample;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                sample.rssKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    sample.descriptors =
        int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()) - 1;
    return sample;
}

void print(const char *label, int cycle, const Sample &sample)
{
    std::printf("%-8s cycle %5d  RSS %8lld KiB  fds %4d\n", label, cycle, static_cast<long long>(sample.rssKiB),
                sample.descriptors);
    std::fflush(stdout);
}

// Runs the event loop until the studio is idle again; false after two minutes.
bool waitIdle(Studio &studio)
{
    if (!studio.busy())
        return true;
    QEventLoop loop;
    QObject::connect(&studio, &Studio::busyChanged, &loop, [&] {
        if (!studio.busy())
            loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    return !studio.busy();
}

// The fake providers' "export NAME=value" lines as an environment.
std::optional<QProcessEnvironment> startFakeProviders(QProcess &process, const QString &program)
{
    process.setProgram(program);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    QProcessEnvironment environment;
    QElapsedTimer clock;
    clock.start();
    while (!environment.contains(QStringLiteral("VELUMEN_CA_FILE")) && clock.elapsed() < 60000) {
        if (!process.canReadLine() && !process.waitForReadyRead(1000))
            continue;
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        if (!line.startsWith(QStringLiteral("export ")))
            continue;
        const QString assignment = line.mid(7);
        environment.insert(assignment.section(u'=', 0, 0), assignment.section(u'=', 1));
    }
    if (!environment.contains(QStringLiteral("VELUMEN_CA_FILE")))
        return std::nullopt;
    return environment;
}

struct Soak
{
    Studio &studio;
    MemoryKeyStoreBackend &keys;
    QString exports;
    int failures = 0;

    // The test key store records every call; start it afresh so that only the studio is measured.
    void resetKeys()
    {
        keys = MemoryKeyStoreBackend();
        KeyStore::save(QStringLiteral("sk-soak"), KeyStore::openAIService, keys);
        KeyStore::save(QStringLiteral("AIza-soak"), KeyStore::googleService, keys);
    }

    bool check(const char *step)
    {
        if (studio.error()) {
            std::fprintf(stderr, "%s failed: %s\n", step, qPrintable(studio.errorText()));
            studio.clearError();
            ++failures;
            return false;
        }
        return true;
    }

    // Generate, export with a shade, delete.
    void cycle(bool moving)
    {
        resetKeys();
        studio.generate(QStringLiteral("Soak scene"), QStringLiteral("Soft clouds"), moving, QStringLiteral("low"),
                        QStringLiteral("4"), QStringLiteral("720p"), true);
        if (!waitIdle(studio) || !check("generate"))
            return;
        studio.exports()->setShade(0.3);
        const QString name = studio.exports()->begin();
        if (name.isEmpty()) {
            ++failures;
            return;
        }
        studio.exports()->finish(QUrl::fromLocalFile(exports + u'/' + name));
        if (!waitIdle(studio) || !check("export"))
            return;
        studio.deleteItem(studio.selectionText());
        check("delete");
    }
};

void emptyTrash()
{
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash")).removeRecursively();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A home of its own, so that the deleted items' Trash and the settings are never the user's.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        qputenv(name, QFile::encodeName(folder));
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velumen"));
    QCoreApplication::setApplicationName(QStringLiteral("Velumen soak"));
    QCommandLineParser parser;
    const QCommandLineOption stillsOption(QStringLiteral("stills"), QStringLiteral("Still cycles."),
                                          QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption videosOption(QStringLiteral("videos"), QStringLiteral("Video cycles."),
                                          QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption fakeOption(QStringLiteral("fake-providers"), QStringLiteral("The fake providers program."),
                                        QStringLiteral("path"), QStringLiteral(VELUMEN_FAKE_PROVIDERS));
    parser.addOptions({stillsOption, videosOption, fakeOption});
    parser.addHelpOption();
    parser.process(app);
    const int stills = parser.value(stillsOption).toInt();
    const int videos = parser.value(videosOption).toInt();

    QProcess fake;
    const auto environment = startFakeProviders(fake, parser.value(fakeOption));
    if (!environment) {
        std::fprintf(stderr, "velumen-soak: the fake providers did not start\n");
        return 2;
    }

    QTemporaryDir library;
    QTemporaryDir exports;
    MemoryKeyStoreBackend keys;
    int status = 0;
    {
        Studio studio(
            library.path(), [](const QString &) { return true; }, &keys);
        studio.setEndpoints(Endpoints::fromEnvironment(*environment));
        studio.videoJobs()->setPollSchedule(std::chrono::milliseconds(20), 180);
        Soak soak{studio, keys, exports.path()};

        // A few cycles first, so that one-time set-up (TLS, thread pools, codecs) is not counted.
        const int warmUp = 10;
        for (int i = 0; i < warmUp; ++i)
            soak.cycle(i % 5 == 4 && videos > 0);
        const Sample start = measure();
        print("start", 0, start);

        QElapsedTimer clock;
        clock.start();
        Sample middle = start;
        const int videoEvery = videos > 0 ? std::max(1, stills / videos) : 0;
        int videosDone = 0;
        for (int i = 1; i <= stills; ++i) {
            soak.cycle(false);
            if (videoEvery > 0 && i % videoEvery == 0 && videosDone < videos) {
                soak.cycle(true);
                ++videosDone;
            }
            if (i % 100 == 0) {
                emptyTrash();
                print("", i, measure());
            }
            if (i == stills / 2)
                middle = measure();
        }
        emptyTrash();
        const Sample end = measure();
        print("end", stills, end);
        std::printf("%d still cycles and %d video cycles in %.0f s, %d failures\n", stills, videosDone,
                    double(clock.elapsed()) / 1000.0, soak.failures);
        std::printf("RSS %+lld KiB (%+lld KiB over the second half), fds %+d\n",
                    static_cast<long long>(end.rssKiB - start.rssKiB),
                    static_cast<long long>(end.rssKiB - middle.rssKiB), end.descriptors - start.descriptors);

        // Allowance: no descriptor more. The allocator's per-thread arenas fill during the
        // first video cycles and then stay, so a leak shows as growth over the second half.
        if (soak.failures > 0 || end.descriptors > start.descriptors || end.rssKiB - middle.rssKiB > 8 * 1024)
            status = 1;
    }
    fake.terminate();
    fake.waitForFinished(5000);
    return status;
}
