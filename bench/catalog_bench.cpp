// Loads and saves catalogs of growing size and prints time and peak memory.
// Usage: catalog_bench [items...]   (default 1000 10000 100000)
#include "CatalogCodec.h"
#include "Library.h"
#include "Uuid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>
#include <time.h>
#include <vector>

namespace {

long statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return 0;
}

// Hands freed heap back to the system and resets the peak resident size, so that a phase
// starts on fresh memory as in a new process, and cannot hide in memory an earlier phase freed.
long startPhase()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKiB("VmRSS");
}

double peakSince(long beforeKiB, double fileBytes)
{
    return static_cast<double>(statusKiB("VmHWM") - beforeKiB) * 1024.0 / fileBytes;
}

// Milliseconds of wall-clock and of CPU time. On a shared machine the CPU time shows the
// work itself, the wall-clock time what waiting for the processor and the disk added.
struct Time
{
    double wall = 0;
    double cpu = 0;
};

double cpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

template<typename Work>
Time measure(Work work)
{
    QElapsedTimer timer;
    const double cpu = cpuMilliseconds();
    timer.start();
    work();
    return {static_cast<double>(timer.nsecsElapsed()) / 1e6, cpuMilliseconds() - cpu};
}

// The middle of repeated runs, which the other programs on a shared machine disturb least.
template<typename Work>
Time median(int runs, Work work)
{
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int i = 0; i < runs; ++i) {
        const Time time = measure(work);
        walls.push_back(time.wall);
        cpus.push_back(time.cpu);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

std::string cell(Time time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f/%.1f", time.wall, time.cpu);
    return text;
}

Catalog makeCatalog(int count)
{
    Catalog catalog;
    catalog.backgrounds.reserve(count);
    const QString prompt = QStringLiteral(
        "Create a cinematic widescreen background for worship lyrics: a quiet lake at dawn with mist, soft "
        "golden light, gentle reflections and wide calm space in the centre for text. Style: painterly, "
        "muted colours, no people, no text, no logos. ");
    for (int i = 0; i < count; ++i) {
        catalog.backgrounds.append(Background{QUuid::createUuid(), QStringLiteral("Morning lake %1 / dawn").arg(i),
                                              prompt.repeated(2), newUuidText() + QStringLiteral(".png"), i % 3 == 0,
                                              788918400.0 + i * 61.25,
                                              i % 3 == 0 ? std::optional(true) : std::nullopt});
    }
    return catalog;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (const QString &argument : QCoreApplication::arguments().mid(1))
        sizes.append(argument.toInt());
    if (sizes.isEmpty())
        sizes = {1000, 10000, 100000};

    // Times in milliseconds, wall-clock/CPU. "1st": one save and one load on fresh memory,
    // as a newly started program loads, where the peaks are measured too; the other times are
    // medians of repeated runs in the same process, as a running program saves. encode and
    // decode are the codec alone, on bytes in memory.
    std::printf("%7s %7s %13s %13s %13s %13s %13s %13s %13s %10s %10s\n", "items", "file MB", "save", "load",
                "save+load", "encode", "decode", "1st save", "1st load", "load peak×", "save peak×");
    for (const int count : sizes) {
        QTemporaryDir dir;
        const Library library(dir.path());
        const Catalog catalog = makeCatalog(count);

        long before = startPhase();
        const Time firstSave = measure([&] { library.save(catalog); });
        const auto fileBytes = static_cast<double>(QFileInfo(library.catalogPath()).size());
        const double savePeak = peakSince(before, fileBytes);

        before = startPhase();
        qsizetype loaded = 0;
        const Time firstLoad = measure([&] { loaded = library.load().backgrounds.size(); });
        const double loadPeak = peakSince(before, fileBytes);
        if (loaded != count)
            return 1;

        const int runs = count > 10000 ? 3 : 7;
        const Time save = median(runs, [&] { library.save(catalog); });
        const Time load = median(runs, [&] { (void)library.load(); });
        const QByteArray bytes = encodeCatalog(catalog);
        const Time encode = median(runs, [&] { (void)encodeCatalog(catalog); });
        const Time decode = median(runs, [&] { (void)decodeCatalog(bytes); });

        std::printf("%7d %7.1f %13s %13s %13s %13s %13s %13s %13s %10.2f %10.2f\n", count, fileBytes / 1e6,
                    cell(save).c_str(), cell(load).c_str(), cell({save.wall + load.wall, save.cpu + load.cpu}).c_str(),
                    cell(encode).c_str(), cell(decode).c_str(), cell(firstSave).c_str(), cell(firstLoad).c_str(),
                    loadPeak, savePeak);
    }
    return 0;
}
