// Still export benchmark helper.
//
//   still_export_bench export IN.png LOGO.png OUT.png SHADE FRACTION POSITION [REPEATS]
//       Runs the still export REPEATS times in this process, writes the last result to OUT.png
//       and prints the median time of one export in milliseconds.
//   still_export_bench compare A.png B.png
//       Prints the largest difference of any 8-bit RGBA channel and how many pixels differ.
#include "LogoArtwork.h"
#include "LogoOptions.h"
#include "MediaExport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

QByteArray readAll(const char *path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    return file.readAll();
}

QImage rawPixels(const char *path)
{
    // No colour conversion: the stored values are what the tools wrote.
    QImageReader reader(QString::fromLocal8Bit(path));
    QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "cannot decode %s\n", path);
        std::exit(2);
    }
    return image.convertToFormat(QImage::Format_RGBA8888);
}

int exportStill(int argc, char **argv)
{
    if (argc < 8)
        return 1;
    const QByteArray source = readAll(argv[2]);
    const auto position = logoPositionFromSaved(QString::fromUtf8(argv[7]));
    if (!position)
        return 1;
    const LogoArtwork logo{readAll(argv[3]), *position, std::atof(argv[6])};
    const double shade = std::atof(argv[5]);
    const int repeats = argc > 8 ? std::max(1, std::atoi(argv[8])) : 1;

    std::vector<double> times;
    QByteArray png;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        png = MediaExport::stillPNG(source, logo, shade);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    QFile out(QString::fromLocal8Bit(argv[4]));
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size())
        return 2;
    std::sort(times.begin(), times.end());
    std::printf("%.2f\n", times[times.size() / 2]);
    return 0;
}

int compare(char **argv)
{
    const QImage a = rawPixels(argv[2]);
    const QImage b = rawPixels(argv[3]);
    if (a.size() != b.size()) {
        std::printf("sizes differ\n");
        return 3;
    }
    int largest = 0;
    long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y);
        const uchar *q = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            int pixel = 0;
            for (int c = 0; c < 4; ++c)
                pixel = std::max(pixel, std::abs(int(p[4 * x + c]) - int(q[4 * x + c])));
            largest = std::max(largest, pixel);
            differing += pixel > 0;
        }
    }
    std::printf("%d %ld\n", largest, differing);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Image plugins are found through the application object.
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? argv[1] : "";
    if (mode == "export")
        return exportStill(argc, argv);
    if (mode == "compare" && argc == 4)
        return compare(argv);
    std::fprintf(stderr, "usage: %s export IN LOGO OUT SHADE FRACTION POSITION [REPEATS] | compare A B\n", argv[0]);
    return 1;
}
