// Peak memory of the two large downloads, the installer and a generated video, against the
// fake providers in a child process (so that the server's own copy of the body is not counted).
//
//   download_memory_bench [MiB]        (300 by default)
//
// For each download it resets the kernel's peak-RSS mark, runs the download to its file and
// prints how far the peak rose above the resident size before it. The last row reads the same
// body into memory whole, as every answer was read before streaming, for comparison. Two rows
// load the installer's download: a main thread busy with other work, and a slow disk.
#include "Endpoints.h"
#include "FakeProviderServer.h"
#include "HttpSession.h"
#include "UpdateCheck.h"
#include "UpdatePrompter.h"
#include "UpdateServer.h"
#include "VeoClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <malloc.h>
#include <thread>

namespace {

const QString installerPath = QStringLiteral("/downloads/Velumen-bench.deb");
const QString samplePath = QStringLiteral("/v1beta/files/bench:download");
const QString storagePath = QStringLiteral("/storage/bench.mp4");
const QString storageHost = QStringLiteral("127.0.0.2");

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Lowers the peak mark (VmHWM) to the current resident size (Linux 4.0 and later).
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        qFatal("cannot reset the peak resident size");
}

template<typename T>
void runToEnd(QCoro::Task<T> task)
{
    bool done = false;
    std::exception_ptr failure;
    auto wrapper = [](QCoro::Task<T> inner, bool *finished, std::exception_ptr *error) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            *error = std::current_exception();
        }
        *finished = true;
    };
    auto running = wrapper(std::move(task), &done, &failure);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (failure)
        std::rethrow_exception(failure);
}

// Says "Download" to the offer and "Later" to the rest, and counts the alerts.
class Prompter : public UpdatePrompter
{
public:
    int alerts = 0;
    QString last;
    QCoro::Task<int> ask(Alert alert) override
    {
        ++alerts;
        last = alert.message + u' ' + alert.informativeText;
        co_return alert.buttons.indexOf(QStringLiteral("Download")) == 0 ? 0 : int(alert.buttons.size()) - 1;
    }
    void open(const QUrl &) override {}
    void reveal(const QString &) override {}
};

struct Measure
{
    qint64 baseline;
    QElapsedTimer clock;

    Measure()
    {
        malloc_trim(0);
        resetPeak();
        baseline = statusKiB("VmRSS:");
        clock.start();
    }

    void print(const char *what, qint64 bytes) const
    {
        const qint64 growth = statusKiB("VmHWM:") - baseline;
        std::printf("| %s | %.0f | %.1f | %.1f |\n", what, double(bytes) / (1024 * 1024), double(growth) / 1024,
                    double(clock.elapsed()) / 1000);
        std::fflush(stdout);
    }
};

int serve(qint64 size)
{
    FakeProviderServer server;
    server.start();
    const QByteArray body(size, 'v');
    server.route("GET", installerPath, FakeResponse::text(body, 200, "application/octet-stream"));
    server.route("GET", samplePath, FakeResponse::redirect(server.url(storagePath, storageHost)));
    server.route("GET", storagePath, FakeResponse::text(body, 200, "video/mp4"), storageHost);
    QTextStream(stdout) << server.port() << ' ' << server.caFile() << Qt::endl;
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("--serve"))
        return serve(arguments.value(2).toLongLong());
    const qint64 size = (arguments.size() > 1 ? arguments.value(1).toLongLong() : 300) * 1024 * 1024;

    QProcess child;
    child.start(app.applicationFilePath(), {QStringLiteral("--serve"), QString::number(size)});
    if (!child.waitForReadyRead(60000))
        qFatal("the fake providers did not start");
    const QStringList started = QString::fromUtf8(child.readLine()).trimmed().split(u' ');
    QUrl origin;
    origin.setScheme(QStringLiteral("https"));
    origin.setHost(QStringLiteral("127.0.0.1"));
    origin.setPort(started.value(0).toInt());
    QFile ca(started.value(1));
    if (!ca.open(QIODevice::ReadOnly))
        qFatal("no certificate from the fake providers");
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(ca.readAll(), QSsl::Pem);
    QTemporaryDir folder;

    std::printf("| download | MiB | peak growth MiB | seconds |\n|---|---:|---:|---:|\n");
    const auto installer = [&](const char *what, const QString &downloads) {
        Prompter prompter;
        UpdateCheck updates(QStringLiteral("1.0"), UpdateServer(origin, authorities), &prompter);
        updates.setDownloadFolder(folder.filePath(downloads));
        QUrl url = origin;
        url.setPath(installerPath);
        const UpdateCheck::Latest latest{QStringLiteral("9.9"), origin,
                                         UpdateCheck::Installer{url, QFileInfo(installerPath).fileName()}};
        const Measure measure;
        runToEnd(updates.offer(latest));
        while (prompter.alerts < 2)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        measure.print(what, QFileInfo(folder.filePath(downloads + QStringLiteral("/Velumen-bench.deb"))).size());
        if (!prompter.last.contains(QLatin1String("is ready")))
            qFatal("installer download failed: %s", qPrintable(prompter.last));
    };
    installer("installer (UpdateCheck)", QStringLiteral("Downloads"));
    {
        Endpoints endpoints = Endpoints::publicDefaults();
        endpoints.gemini = origin;
        endpoints.geminiStorageHost = storageHost;
        endpoints.loopbackAuthorities = authorities;
        const VeoClient client(QStringLiteral("AIza-bench"), endpoints);
        QUrl url = origin;
        url.setPath(samplePath);
        const QString file = folder.filePath(QStringLiteral("video.mp4"));
        const Measure measure;
        runToEnd(client.download(url.toString(), file));
        measure.print("video (VeoClient)", QFileInfo(file).size());
    }
    {
        // A busy window on a loaded machine: the main thread has 2 ms of every 10 for the download.
        QTimer busy;
        QObject::connect(&busy, &QTimer::timeout, [] {
            QElapsedTimer spin;
            spin.start();
            while (spin.elapsed() < 8) {}
        });
        busy.start(10);
        installer("installer, main thread busy 80 %", QStringLiteral("Downloads-busy"));
    }
    {
        // A disk slower than the network: about 40 MB/s.
        const HttpSession session(authorities);
        HttpRequest request;
        request.url = origin;
        request.url.setPath(installerPath);
        request.largestBody = size;
        request.bodyFile = folder.filePath(QStringLiteral("slow-disk.deb"));
        request.downloadProbe.beforeWrite = [](qint64 bytes) {
            std::this_thread::sleep_for(std::chrono::microseconds(bytes / 40));
        };
        const Measure measure;
        runToEnd(session.send(request, {}));
        measure.print("installer, disk writing 40 MB/s (HttpSession)", QFileInfo(request.bodyFile).size());
    }
    {
        const HttpSession session(authorities);
        HttpRequest request;
        request.url = origin;
        request.url.setPath(installerPath);
        request.largestBody = size;
        const Measure measure;
        qint64 bytes = 0;
        auto whole = [](HttpSession s, HttpRequest r, qint64 *received) -> QCoro::Task<void> {
            const HttpResponse response = co_await s.send(std::move(r), {});
            *received = response.body.size();
        };
        runToEnd(whole(session, request, &bytes));
        measure.print("whole in memory (for comparison)", bytes);
    }
    child.kill();
    child.waitForFinished();
    return 0;
}
