// Submits each scene named on the command line as a moving background to the library named
// first, against the providers the environment names, prints "recorded" once every job is
// recorded and waited for, and waits to be killed. With "--still" before the library, asks
// for one still instead and prints "asked" once it is on its way.
#include "KeyStore.h"
#include "MemoryKeyStoreBackend.h"
#include "Studio.h"
#include "VideoJob.h"
#include "VideoJobs.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList scenes = QCoreApplication::arguments().mid(1);
    const bool still = scenes.value(0) == QLatin1String("--still");
    if (still)
        scenes.removeFirst();
    const QString root = scenes.takeFirst();
    MemoryKeyStoreBackend keys;
    KeyStore::save(QStringLiteral("AIza-test"), KeyStore::googleService, keys);
    KeyStore::save(QStringLiteral("sk-test"), KeyStore::openAIService, keys);
    Studio studio(
        root, [](const QString &) { return true; }, &keys);
    if (still) {
        QObject::connect(&studio, &Studio::paidStillInFlightChanged, &app, [&] {
            if (studio.paidStillInFlight()) {
                std::puts("asked");
                std::fflush(stdout);
            }
        });
        studio.generate(scenes.value(0), QStringLiteral("Soft clouds"), false, QStringLiteral("medium"),
                        QStringLiteral("4"), QStringLiteral("720p"), true);
        return QCoreApplication::exec();
    }
    studio.videoJobs()->setPollSchedule(50ms, 100000);

    const auto next = [&] {
        if (studio.generating() || scenes.isEmpty())
            return;
        studio.generate(scenes.takeFirst(), QStringLiteral("Slow drift"), true, QStringLiteral("medium"),
                        QStringLiteral("4"), QStringLiteral("720p"), true);
    };
    QObject::connect(&studio, &Studio::generatingChanged, &app, next);
    QObject::connect(&studio, &Studio::errorChanged, &app, [&] {
        if (!studio.errorText().isEmpty())
            std::fprintf(stderr, "error: %s\n", qPrintable(studio.errorText()));
    });
    const int wanted = int(scenes.size());
    QTimer watch;
    watch.setInterval(20ms);
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        const QList<VideoJob *> &jobs = studio.videoJobs()->jobs();
        if (jobs.size() == wanted && studio.catalog().pending.size() == wanted
            && std::all_of(jobs.cbegin(), jobs.cend(), [](const VideoJob *job) { return job->running(); })) {
            std::puts("recorded");
            std::fflush(stdout);
            watch.stop();
        }
    });
    watch.start();
    next();
    return QCoreApplication::exec();
}
