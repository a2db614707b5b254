// velumen-media: the media routines from the command line, for batch work and benchmarks.

#include "AtomicFile.h"
#include "Error.h"
#include "LogoArtwork.h"
#include "LogoOptions.h"
#include "LoopExport.h"
#include "LoopRender.h"
#include "MediaExport.h"
#include "MediaJob.h"
#include "WorkerThread.h"
#include "OpenAIClient.h"
#include "VideoExport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QImageReader>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <optional>

namespace {

constexpr int UsageStatus = 2;
constexpr int FailureStatus = 1;

const char Usage[] = R"(usage: velumen-media COMMAND IN OUT [OPTIONS]

commands:
  loop IN OUT         make a seamless loop of a video (MP4)
  export IN OUT       export a still (PNG) or a video (MP4) as the library's export does:
                        --shade X          darken by X (0 to 0.8)
                        --logo PNG         lay this logo over the picture
                        --position POS     "Top left", "Top right", "Bottom left",
                                           "Bottom right" (default) or "Centre"
                        --fraction F       logo width as a share of the frame width (0.14)
  silent IN OUT       copy a video's picture without its sound, without re-encoding
  widescreen IN OUT   scale and crop a picture to fill 1536 x 864, as PNG
  png IN OUT          convert a picture to PNG

loop and export also take --preset NAME, a stock x264 speed preset (for benchmarks).
OUT is replaced only when the command succeeds.
)";

struct UsageError
{
};

struct Arguments
{
    QString command;
    QString input;
    QString output;
    double shade = 0;
    std::optional<QString> logo;
    LogoPosition position = LogoPosition::BottomRight;
    double fraction = 0.14;
    QByteArray preset;
};

double numberArgument(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw UsageError{};
    return value;
}

Arguments parse(const QStringList &words)
{
    if (words.size() < 3)
        throw UsageError{};
    Arguments arguments{words[0], words[1], words[2]};
    static const QStringList commands{QStringLiteral("loop"), QStringLiteral("export"), QStringLiteral("silent"),
                                      QStringLiteral("widescreen"), QStringLiteral("png")};
    if (!commands.contains(arguments.command))
        throw UsageError{};
    bool logoDetails = false;
    for (qsizetype i = 3; i < words.size(); i += 2) {
        if (i + 1 >= words.size())
            throw UsageError{};
        const QString &option = words[i];
        const QString &value = words[i + 1];
        const bool exporting = arguments.command == QLatin1String("export");
        if (option == QLatin1String("--preset") && (exporting || arguments.command == QLatin1String("loop"))) {
            arguments.preset = value.toUtf8();
        } else if (!exporting) {
            throw UsageError{};
        } else if (option == QLatin1String("--shade")) {
            arguments.shade = numberArgument(value);
        } else if (option == QLatin1String("--logo")) {
            arguments.logo = value;
        } else if (option == QLatin1String("--position")) {
            const auto position = logoPositionFromRawText(value);
            if (!position)
                throw UsageError{};
            arguments.position = *position;
            logoDetails = true;
        } else if (option == QLatin1String("--fraction")) {
            arguments.fraction = numberArgument(value);
            logoDetails = true;
        } else {
            throw UsageError{};
        }
    }
    if (logoDetails && !arguments.logo)
        throw UsageError{};
    return arguments;
}

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Could not open “%1”: %2.").arg(QFileInfo(path).fileName(), file.errorString()));
    return file.readAll();
}

/// Writes "frame N of M" over itself on standard error.
void showProgress(qint64 done, qint64 expected)
{
    std::fprintf(stderr, "\rframe %lld of %lld", static_cast<long long>(done), static_cast<long long>(expected));
    std::fflush(stderr);
}

void finishProgress()
{
    std::fputc('\n', stderr);
}

void renderVideo(const Arguments &arguments, LoopExport::RenderRequest request)
{
    request.preset = arguments.preset;
    const MediaFiles files{arguments.input, arguments.output};
    const CancellationToken token;
    QFuture<void> work = runOnWorker([&] {
        MediaJob::onFiles(files, [&](QIODevice &input, QIODevice &output) {
            LoopExport::render(input, output, request, token, showProgress);
        });
    });
    try {
        work.waitForFinished();
    } catch (...) {
        finishProgress();
        throw;
    }
    finishProgress();
}

void exportVideo(const Arguments &arguments, const std::optional<LogoArtwork> &logo)
{
    switch (MediaExport::movingRoute(logo.has_value(), arguments.shade)) {
    case MediaExport::MovingRoute::Silent:
        VideoExport::silentMP4(MediaFiles{arguments.input, arguments.output}).waitForFinished();
        return;
    case MediaExport::MovingRoute::Shaded:
    case MediaExport::MovingRoute::Branded:
        break;
    }
    LoopExport::RenderRequest request;
    request.shade = arguments.shade;
    request.logo = logo;
    renderVideo(arguments, std::move(request));
}

void run(const Arguments &arguments)
{
    if (arguments.command == QLatin1String("loop")) {
        LoopExport::RenderRequest request;
        request.looping = true;
        renderVideo(arguments, std::move(request));
    } else if (arguments.command == QLatin1String("silent")) {
        VideoExport::silentMP4(MediaFiles{arguments.input, arguments.output}).waitForFinished();
    } else if (arguments.command == QLatin1String("widescreen")) {
        writeFileAtomically(arguments.output, OpenAIClient::widescreenPNG(readWhole(arguments.input)));
    } else if (arguments.command == QLatin1String("png")) {
        writeFileAtomically(arguments.output, MediaExport::png(readWhole(arguments.input)));
    } else {
        std::optional<LogoArtwork> logo;
        if (arguments.logo)
            logo = LogoArtwork{LogoArtwork::normalizedPNG(readWhole(*arguments.logo)), arguments.position,
                               arguments.fraction};
        QImageReader probe(arguments.input);
        if (probe.canRead()) {
            const QByteArray still = MediaExport::data(readWhole(arguments.input), false, logo, arguments.shade).result();
            writeFileAtomically(arguments.output, still);
        } else {
            exportVideo(arguments, logo);
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    const QCoreApplication application(argc, argv);
    Arguments arguments;
    try {
        arguments = parse(application.arguments().mid(1));
    } catch (const UsageError &) {
        std::fputs(Usage, stderr);
        return UsageStatus;
    }
    try {
        run(arguments);
    } catch (...) {
        std::fprintf(stderr, "%s\n", describeCurrentException().toUtf8().constData());
        return FailureStatus;
    }
    return 0;
}
