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

template<typename Work>
double milliseconds(Work work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The middle of repeated runs, which the other programs on a shared machine disturb least.
template<typename Work>
double medianMilliseconds(int runs, Work work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(milliseconds(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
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

    // "1st": one save and one load on fresh memory, where the peaks are measured too; the
    // other times are medians of repeated runs in the same process, as a running program
    // saves. encode and decode are the codec alone, without the file.
    std::printf("%7s %8s %8s %8s %9s %10s %10s %9s %9s %11s %11s\n", "items", "file MB", "save ms", "load ms",
                "total ms", "encode ms", "decode ms", "1st save", "1st load", "load peak×", "save peak×");
    for (const int count : sizes) {
        QTemporaryDir dir;
        const Library library(dir.path());
        const Catalog catalog = makeCatalog(count);

        long before = startPhase();
        const double firstSave = milliseconds([&] { library.save(catalog); });
        const auto fileBytes = static_cast<double>(QFileInfo(library.catalogPath()).size());
        const double savePeak = peakSince(before, fileBytes);

        before = startPhase();
        qsizetype loaded = 0;
        const double firstLoad = milliseconds([&] { loaded = library.load().backgrounds.size(); });
        const double loadPeak = peakSince(before, fileBytes);
        if (loaded != count)
            return 1;

        const int runs = count > 10000 ? 3 : 7;
        const double save = medianMilliseconds(runs, [&] { library.save(catalog); });
        const double load = medianMilliseconds(runs, [&] { (void)library.load(); });
        const QByteArray bytes = encodeCatalog(catalog);
        const double encode = medianMilliseconds(runs, [&] { (void)encodeCatalog(catalog); });
        const double decode = medianMilliseconds(runs, [&] { (void)decodeCatalog(bytes); });

        std::printf("%7d %8.1f %8.1f %8.1f %9.1f %10.1f %10.1f %9.1f %9.1f %11.2f %11.2f\n", count, fileBytes / 1e6,
                    save, load, save + load, encode, decode, firstSave, firstLoad, loadPeak, savePeak);
    }
    return 0;
}
