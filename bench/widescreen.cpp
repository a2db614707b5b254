// Times OpenAIClient::widescreenPNG against libvips and ImageMagick on the same inputs and
// compares the results: the time of each whole command (process start, read, convert,
// write), the in-process time of the conversion alone, the output sizes and the PSNR of
// our picture against ImageMagick's.
//
//   widescreen_bench [--rounds N] INPUT...
//   widescreen_bench --convert INPUT OUTPUT      (one conversion, used for the timing)

#include "OpenAIClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Wall time of one command in seconds; stops the bench if it fails.
double timeCommand(const QString &program, const QStringList &arguments)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
    return clock.nsecsElapsed() / 1e9;
}

double psnr(const QString &a, const QString &b)
{
    const QImage x = QImage(a).convertToFormat(QImage::Format_RGB888);
    const QImage y = QImage(b).convertToFormat(QImage::Format_RGB888);
    if (x.size() != y.size())
        return 0;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row);
        const uchar *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            sum += double(p[i] - q[i]) * (p[i] - q[i]);
    }
    const double mse = sum / (double(x.width()) * x.height() * 3);
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

int convertOne(const QString &input, const QString &output)
{
    writeFile(output, OpenAIClient::widescreenPNG(readFile(input)));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.size() == 3 && arguments[0] == QLatin1String("--convert"))
        return convertOne(arguments[1], arguments[2]);
    int rounds = 5;
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("--rounds")) {
        rounds = std::max(1, arguments[1].toInt());
        arguments = arguments.mid(2);
    }
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: widescreen_bench [--rounds N] INPUT...\n");
        return 2;
    }

    QTemporaryDir scratch;
    const QString self = QCoreApplication::applicationFilePath();
    bool allMet = true;
    for (const QString &input : arguments) {
        const QString ours = scratch.filePath(QStringLiteral("ours.png"));
        const QString vips = scratch.filePath(QStringLiteral("vips.png"));
        const QString magick = scratch.filePath(QStringLiteral("magick.png"));
        std::vector<double> oursTimes, vipsTimes, magickTimes, inProcess;
        const QByteArray bytes = readFile(input);
        for (int round = 0; round < rounds; ++round) {
            // Interleaved, so that a busy moment of the machine hits all three alike.
            oursTimes.push_back(timeCommand(self, {QStringLiteral("--convert"), input, ours}));
            vipsTimes.push_back(timeCommand(QStringLiteral("vips"),
                                            {QStringLiteral("thumbnail"), input, vips, QStringLiteral("1536"),
                                             QStringLiteral("--height"), QStringLiteral("864"),
                                             QStringLiteral("--crop"), QStringLiteral("centre")}));
            magickTimes.push_back(
                timeCommand(QStringLiteral("convert"),
                            {input, QStringLiteral("-resize"), QStringLiteral("1536x864^"), QStringLiteral("-gravity"),
                             QStringLiteral("center"), QStringLiteral("-extent"), QStringLiteral("1536x864"), magick}));
            QElapsedTimer clock;
            clock.start();
            const QByteArray png = OpenAIClient::widescreenPNG(bytes);
            inProcess.push_back(clock.nsecsElapsed() / 1e9);
        }
        const double oursTime = median(oursTimes), vipsTime = median(vipsTimes), magickTime = median(magickTimes);
        const qint64 oursSize = QFileInfo(ours).size(), vipsSize = QFileInfo(vips).size();
        const qint64 magickSize = QFileInfo(magick).size();
        const double quality = psnr(ours, magick);
        const QImage source(input);
        std::printf("%s (%dx%d)\n", qPrintable(QFileInfo(input).fileName()), source.width(), source.height());
        std::printf("  widescreenPNG  %.3f s  (in process %.3f s)  %9lld bytes\n", oursTime, median(inProcess),
                    static_cast<long long>(oursSize));
        std::printf("  vips           %.3f s                        %9lld bytes\n", vipsTime,
                    static_cast<long long>(vipsSize));
        std::printf("  ImageMagick    %.3f s                        %9lld bytes\n", magickTime,
                    static_cast<long long>(magickSize));
        const bool timeMet = oursTime <= vipsTime;
        const bool sizeMet = oursSize <= magickSize * 1.1;
        const bool psnrMet = quality >= 45;
        std::printf("  time %.2fx vips [%s]  size %.2fx ImageMagick [%s]  PSNR %.2f dB vs ImageMagick [%s]\n\n",
                    oursTime / vipsTime, timeMet ? "met" : "MISSED", double(oursSize) / magickSize,
                    sizeMet ? "met" : "MISSED", quality, psnrMet ? "met" : "MISSED");
        allMet = allMet && timeMet && sizeMet && psnrMet;
    }
    return allMet ? 0 : 1;
}
