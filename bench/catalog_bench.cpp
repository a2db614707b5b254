// Loads and saves catalogs of growing size and prints time and peak memory.
// Usage: catalog_bench [items...]   (default 1000 10000 100000)
#include "Library.h"
#include "Uuid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>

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

// Resets the peak resident size so that each phase is measured on its own.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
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

    std::printf("%8s %10s %9s %9s %9s %12s %12s\n", "items", "file MB", "save ms", "load ms", "total ms",
                "load peak×", "save peak×");
    for (const int count : sizes) {
        QTemporaryDir dir;
        const Library library(dir.path());
        qint64 saveMs = 0;
        double fileBytes = 0;
        double savePeak = 0;
        {
            const Catalog catalog = makeCatalog(count);
            const long before = statusKiB("VmRSS");
            resetPeak();
            QElapsedTimer timer;
            timer.start();
            library.save(catalog);
            saveMs = timer.elapsed();
            fileBytes = static_cast<double>(QFileInfo(library.catalogPath()).size());
            savePeak = (statusKiB("VmHWM") - before) * 1024.0 / fileBytes;
        }
        const long before = statusKiB("VmRSS");
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        const Catalog loaded = library.load();
        const qint64 loadMs = timer.elapsed();
        const double loadPeak = (statusKiB("VmHWM") - before) * 1024.0 / fileBytes;
        if (loaded.backgrounds.size() != count)
            return 1;
        std::printf("%8d %10.1f %9lld %9lld %9lld %12.2f %12.2f\n", count, fileBytes / 1e6,
                    static_cast<long long>(saveMs), static_cast<long long>(loadMs),
                    static_cast<long long>(saveMs + loadMs), loadPeak, savePeak);
    }
    return 0;
}
