// velumen-media: the media routines from the command line, for batch work and benchmarks.

#include "AtomicFile.h"
#include "Error.h"
#include "LegibilityAnalysis.h"
#include "LogoArtwork.h"
#include "LogoOptions.h"
#include "LoopExport.h"
#include "LoopRender.h"
#include "MediaExport.h"
#include "MediaJob.h"
#include "WorkerThread.h"
#include "OpenAIClient.h"
#include "ShapedExport.h"
#include "StillFormat.h"
#include "VideoExport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include <pthread.h>

namespace {

constexpr int UsageStatus = 2;
constexpr int FailureStatus = 1;

const char Usage[] = R"(usage: velumen-media COMMAND IN OUT [OPTIONS]
       velumen-media legibility FILE... [--shade X] [--target R] [--json]

commands:
  loop IN OUT         make a seamless loop of a video (MP4)
  export IN OUT       export a still (PNG) or a video (MP4) as the library's export does:
                        --shade X          darken by X (0 to 0.8)
                        --logo PNG         lay this logo over the picture
                        --position POS     "Top left", "Top right", "Bottom left",
                                           "Bottom right" (default) or "Centre"
                        --fraction F       logo width as a share of the frame width (0.14)
                        --size WxH         fill this size, cropped about the centre: even
                                           sides, 64 to 7680 wide and 64 to 4320 high, or
                                           1080p, 4k, 720p, portrait (1080x1920)
                        --repeat N         join whole copies of a video until it plays at
                                           least N seconds (up to 3600; 0 plays it once)
                        --codec C          h264 (default) or hevc, for re-encoded videos
  silent IN OUT       copy a video's picture without its sound, without re-encoding
  widescreen IN OUT   scale and crop a picture to fill 1536 x 864, as PNG
  png IN OUT          convert a picture to PNG
  legibility FILE...  how readable white lyrics are on each still or video: the worst
                      contrast ratio under the lyrics, where it occurs, and the smallest
                      shade that reaches the target; one line (or JSON object) per file
                        --shade X          measure with this shade (default 0)
                        --target R         the ratio to reach (default 4.5)
                        --json             JSON lines instead of text

loop and export also take --preset NAME, a stock x264 speed preset (for benchmarks).
OUT is replaced only when the command succeeds.
)";

struct UsageError
{
};

/// A value the user gave that the export cannot take, with the sentence that says why.
struct ValueError
{
    QString sentence;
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
    ExportOptions options;
    // legibility
    QStringList files;
    double target = LegibilityProfile::defaultTarget;
    bool json = false;
};

double numberArgument(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw UsageError{};
    return value;
}

Arguments parseLegibility(const QStringList &words)
{
    Arguments arguments;
    arguments.command = words[0];
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &word = words[i];
        if (word == QLatin1String("--json")) {
            arguments.json = true;
        } else if (word == QLatin1String("--shade") || word == QLatin1String("--target")) {
            if (++i >= words.size())
                throw UsageError{};
            (word == QLatin1String("--shade") ? arguments.shade : arguments.target) = numberArgument(words[i]);
        } else if (word.startsWith(QLatin1String("--"))) {
            throw UsageError{};
        } else {
            arguments.files.append(word);
        }
    }
    if (arguments.files.isEmpty() || arguments.target <= 0)
        throw UsageError{};
    return arguments;
}

Arguments parse(const QStringList &words)
{
    if (!words.isEmpty() && words[0] == QLatin1String("legibility"))
        return parseLegibility(words);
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
            const auto position = logoPositionFromSaved(value);
            if (!position)
                throw UsageError{};
            arguments.position = *position;
            logoDetails = true;
        } else if (option == QLatin1String("--fraction")) {
            arguments.fraction = numberArgument(value);
            logoDetails = true;
        } else if (option == QLatin1String("--size")) {
            const std::optional<QSize> size = ExportSizes::parse(value);
            if (!size)
                throw UsageError{};
            if (const auto problem = ExportOptions::sizeProblem(size->width(), size->height()))
                throw ValueError{*problem};
            arguments.options.size = *size;
        } else if (option == QLatin1String("--repeat")) {
            bool ok = false;
            const int seconds = value.toInt(&ok);
            if (!ok)
                throw UsageError{};
            if (const auto problem = ExportOptions::repeatProblem(seconds))
                throw ValueError{*problem};
            arguments.options.repeatSeconds = seconds;
        } else if (option == QLatin1String("--codec")) {
            if (value == QLatin1String("h264"))
                arguments.options.codec = VideoCodec::H264;
            else if (value == QLatin1String("hevc"))
                arguments.options.codec = VideoCodec::HEVC;
            else
                throw UsageError{};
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
    return readWholeFile(path, MediaExport::PictureFileLimit);
}

/// @brief Turns SIGINT and SIGTERM into a cancellation of the work, so that its temporary
/// output is removed as on any other failure.
///
/// Made before any other thread, so that every thread inherits the blocked signals and only
/// this one receives them.
class SignalStop
{
public:
    explicit SignalStop(CancellationToken token)
    {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGINT);
        sigaddset(&m_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
        m_thread = std::thread([this, token = std::move(token)] {
            int received = 0;
            if (sigwait(&m_signals, &received) != 0 || m_finishing)
                return;
            m_received = received;
            token.cancel();
        });
    }

    ~SignalStop()
    {
        m_finishing = true;
        if (!m_received)
            pthread_kill(m_thread.native_handle(), SIGTERM);
        m_thread.join();
    }

    SignalStop(const SignalStop &) = delete;
    SignalStop &operator=(const SignalStop &) = delete;

    /// The signal that stopped the work, or 0.
    [[nodiscard]] int received() const { return m_received; }

private:
    sigset_t m_signals{};
    std::atomic<bool> m_finishing{false};
    std::atomic<int> m_received{0};
    std::thread m_thread;
};

/// Writes "frame N of M" over itself on standard error.
void showProgress(qint64 done, qint64 expected)
{
    std::fprintf(stderr, "\rframe %lld of %lld", static_cast<long long>(done), static_cast<long long>(expected));
    std::fflush(stderr);
}

/// Writes "N %" over itself: a shaped export counts frames and then stream time.
void showShare(qint64 done, qint64 total)
{
    std::fprintf(stderr, "\r%3lld %%", static_cast<long long>(total > 0 ? done * 100 / total : 0));
    std::fflush(stderr);
}

void finishProgress()
{
    std::fputc('\n', stderr);
}

/// Runs `work` on a worker and waits for it, ending the progress line whatever happens.
void waitShowingProgress(QThreadPool *workers, const std::function<void()> &work)
{
    QFuture<void> running = runOnWorker(workers, work);
    try {
        running.waitForFinished();
    } catch (...) {
        finishProgress();
        throw;
    }
    finishProgress();
}

void renderVideo(QThreadPool *workers, const Arguments &arguments, LoopExport::RenderRequest request,
                 const CancellationToken &token)
{
    request.preset = arguments.preset;
    const MediaFiles files{arguments.input, arguments.output};
    waitShowingProgress(workers, [&] {
        MediaJob::onFiles(files, [&](QIODevice &input, QIODevice &output) {
            LoopExport::render(input, output, request, token, showProgress);
        });
    });
}

void exportVideo(QThreadPool *workers, const Arguments &arguments, const std::optional<LogoArtwork> &logo,
                 const CancellationToken &token)
{
    if (!arguments.options.isDefault()) {
        const MediaFiles files{arguments.input, arguments.output};
        waitShowingProgress(workers, [&] {
            ShapedExport::movie(files, logo, arguments.shade, arguments.options, token, showShare, arguments.preset);
        });
        return;
    }
    switch (MediaExport::movingRoute(logo.has_value(), arguments.shade)) {
    case MediaExport::MovingRoute::Silent:
        VideoExport::silentMP4(workers, MediaFiles{arguments.input, arguments.output}, token).waitForFinished();
        return;
    case MediaExport::MovingRoute::Shaded:
    case MediaExport::MovingRoute::Branded:
        break;
    }
    LoopExport::RenderRequest request;
    request.shade = arguments.shade;
    request.logo = logo;
    renderVideo(workers, arguments, std::move(request), token);
}

bool isStill(const QString &path)
{
    QFile file;
    openRegularFile(file, path);
    return !StillFormat::of(file.peek(8)).isEmpty();
}

QString shadeText(double shade)
{
    return QString::number(MediaExport::shadeOpacity(shade), 'f', 2);
}

// One line for a file: the worst frame at the shade asked for, then what reaches the target.
QByteArray legibilityLine(const QString &path, const LegibilityProfile &profile, const Arguments &arguments)
{
    const LegibilityProfile::Worst worst = profile.worst(arguments.shade);
    const std::optional<double> needed = profile.shadeFor(arguments.target);
    if (arguments.json) {
        QJsonObject line{
            {QStringLiteral("file"), path},
            {QStringLiteral("moving"), profile.moving},
            {QStringLiteral("frames"), qint64(profile.frames.size())},
            {QStringLiteral("shade"), MediaExport::shadeOpacity(arguments.shade)},
            {QStringLiteral("ratio"), worst.ratio},
            {QStringLiteral("worstFrame"), worst.frame},
            {QStringLiteral("worstSeconds"), worst.seconds},
            {QStringLiteral("target"), arguments.target},
            {QStringLiteral("readable"), worst.ratio >= arguments.target},
            {QStringLiteral("shadeForTarget"), needed ? QJsonValue(*needed) : QJsonValue()},
        };
        return QJsonDocument(line).toJson(QJsonDocument::Compact);
    }
    QString text = path + QStringLiteral(": ") + LegibilityMeasure::ratioText(worst.ratio);
    if (profile.moving)
        text += QStringLiteral(" at %1 (frame %2 of %3)")
                    .arg(LegibilityMeasure::timeText(worst.seconds))
                    .arg(worst.frame + 1)
                    .arg(profile.frames.size());
    text += QStringLiteral(" with shade %1; ").arg(shadeText(arguments.shade));
    const QString target = LegibilityMeasure::ratioText(arguments.target);
    if (needed) {
        text += QStringLiteral("shade %1 reaches %2").arg(shadeText(*needed), target);
    } else {
        text += QStringLiteral("no shade reaches %1 (%2 gives %3)")
                    .arg(target, shadeText(MediaExport::maximumShade),
                         LegibilityMeasure::ratioText(profile.worst(MediaExport::maximumShade).ratio));
    }
    return text.toUtf8();
}

// Every file is measured even when one fails; the status says whether any did.
bool measureLegibility(const Arguments &arguments, const CancellationToken &token)
{
    bool allMeasured = true;
    for (const QString &path : arguments.files) {
        try {
            const LegibilityProfile profile = isStill(path) ? LegibilityAnalysis::ofStill(path)
                                                            : LegibilityAnalysis::ofMovie(path, token);
            std::printf("%s\n", legibilityLine(path, profile, arguments).constData());
            std::fflush(stdout);
        } catch (const CancelledError &) {
            throw;
        } catch (...) {
            std::fprintf(stderr, "%s: %s\n", path.toUtf8().constData(),
                         describeCurrentException().toUtf8().constData());
            allMeasured = false;
        }
    }
    return allMeasured;
}

void run(QThreadPool *workers, const Arguments &arguments, const CancellationToken &token)
{
    if (arguments.command == QLatin1String("loop")) {
        LoopExport::RenderRequest request;
        request.looping = true;
        renderVideo(workers, arguments, std::move(request), token);
    } else if (arguments.command == QLatin1String("silent")) {
        VideoExport::silentMP4(workers, MediaFiles{arguments.input, arguments.output}, token).waitForFinished();
    } else if (arguments.command == QLatin1String("widescreen")) {
        writeFileAtomically(arguments.output, OpenAIClient::widescreenPNG(readWhole(arguments.input)));
    } else if (arguments.command == QLatin1String("png")) {
        writeFileAtomically(arguments.output, MediaExport::png(readWhole(arguments.input)));
    } else {
        std::optional<LogoArtwork> logo;
        if (arguments.logo)
            logo = LogoArtwork{LogoArtwork::normalizedPNG(readWhole(*arguments.logo)), arguments.position,
                               arguments.fraction};
        QFile input;
        openRegularFile(input, arguments.input);
        // A still by its content, as the library tells them.
        if (!StillFormat::of(input.peek(8)).isEmpty()) {
            input.close();
            const QByteArray bytes = readWhole(arguments.input);
            const QSize size = arguments.options.size;
            const QByteArray still = runOnWorker(workers, [&] {
                                         return MediaExport::stillPNG(bytes, logo, arguments.shade, size);
                                     }).result();
            writeFileAtomically(arguments.output, still);
        } else {
            exportVideo(workers, arguments, logo, token);
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    const CancellationToken token;
    const SignalStop stop(token);
    const QCoreApplication application(argc, argv);
    // Made after the application, so that its threads have ended before the application goes.
    QThreadPool workers;
    Arguments arguments;
    try {
        arguments = parse(application.arguments().mid(1));
    } catch (const UsageError &) {
        std::fputs(Usage, stderr);
        return UsageStatus;
    } catch (const ValueError &error) {
        std::fprintf(stderr, "%s\n", error.sentence.toUtf8().constData());
        return UsageStatus;
    }
    try {
        if (arguments.command == QLatin1String("legibility"))
            return measureLegibility(arguments, token) ? 0 : FailureStatus;
        run(&workers, arguments, token);
    } catch (...) {
        std::fprintf(stderr, "%s\n", describeCurrentException().toUtf8().constData());
        // Stopped by a signal: the shell's convention for the status.
        return stop.received() ? 128 + stop.received() : FailureStatus;
    }
    return 0;
}
