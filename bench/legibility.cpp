// Legibility analysis of a movie: wall and CPU time at the program's analysis width and at
// full size, how far the two results are apart, and what a shade change costs afterwards.
//
//   legibility_bench FILE [ROUNDS]

#include "LegibilityAnalysis.h"
#include "LegibilityProfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Timed
{
    LegibilityProfile profile;
    double wall = 0;
    double cpu = 0;
};

Timed analyse(const QString &path, int width, int rounds)
{
    std::vector<double> walls, cpus;
    Timed result;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        const double cpuBefore = cpuSeconds();
        clock.start();
        result.profile = LegibilityAnalysis::ofMovie(path, {}, width);
        walls.push_back(double(clock.nsecsElapsed()) / 1e9);
        cpus.push_back(cpuSeconds() - cpuBefore);
    }
    result.wall = median(walls);
    result.cpu = median(cpus);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        std::fputs("usage: legibility_bench FILE [ROUNDS]\n", stderr);
        return 2;
    }
    const QString path = arguments[1];
    const int rounds = arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 5;

    const Timed reduced = analyse(path, LegibilityAnalysis::analysisWidth, rounds);
    const Timed full = analyse(path, 0, std::max(1, rounds / 2));
    std::printf("%zu frames, median of %d rounds (wall s / CPU s)\n", reduced.profile.frames.size(), rounds);
    std::printf("  %d wide:  %.3f / %.3f\n", LegibilityAnalysis::analysisWidth, reduced.wall, reduced.cpu);
    std::printf("  full size: %.3f / %.3f\n", full.wall, full.cpu);

    // How far the reduced analysis is from the full one, frame by frame and where it matters.
    double largest = 0;
    for (size_t i = 0; i < std::min(reduced.profile.frames.size(), full.profile.frames.size()); ++i) {
        const double a = LegibilityMeasure::contrastWithWhite(reduced.profile.frames[i].luminance);
        const double b = LegibilityMeasure::contrastWithWhite(full.profile.frames[i].luminance);
        largest = std::max(largest, std::abs(a - b) / b);
    }
    for (const double shade : {0.0, 0.25, 0.5}) {
        const auto r = reduced.profile.worst(shade);
        const auto f = full.profile.worst(shade);
        std::printf("  shade %.2f: worst %.3f : 1 at frame %d (full size %.3f : 1 at frame %d)\n", shade, r.ratio,
                    r.frame, f.ratio, f.frame);
    }
    const auto reducedShade = reduced.profile.shadeFor(LegibilityProfile::defaultTarget);
    const auto fullShade = full.profile.shadeFor(LegibilityProfile::defaultTarget);
    std::printf("  shade for 4.5 : 1: %.2f (full size %.2f)\n", reducedShade.value_or(-1), fullShade.value_or(-1));
    std::printf("  largest difference of a frame's ratio: %.2f %%\n", 100 * largest);

    // A shade change in the window: the worst frame and its text, from the profile.
    QElapsedTimer clock;
    clock.start();
    constexpr int changes = 10000;
    qsizetype sink = 0;
    for (int i = 0; i < changes; ++i) {
        const auto worst = reduced.profile.worst(0.8 * i / changes);
        sink += LegibilityMeasure::ratioText(worst.ratio).size() + LegibilityMeasure::timeText(worst.seconds).size();
    }
    std::printf("  a shade change: %.1f µs (%lld)\n", double(clock.nsecsElapsed()) / 1e3 / changes,
                static_cast<long long>(sink % 10));
    return 0;
}
