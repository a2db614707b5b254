#include "ShapedExport.h"

#include "AtomicFile.h"
#include "Error.h"
#include "LoopRender.h"
#include "MediaJob.h"
#include "VideoReader.h"
#include "VideoExport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QUuid>

namespace ShapedExport {

namespace {

// Of a render followed by the joins, the render takes nearly all the time.
constexpr qint64 RenderShare = 95;

// Whether `size` is the movie's own: upright as stored and of exactly that size, so that the
// shape changes nothing and the video may be copied.
bool isOwnSize(const QString &path, QSize size)
{
    QFile file;
    openRegularFile(file, path, QIODevice::ReadOnly | QIODevice::Unbuffered);
    const VideoReader reader(file);
    if (!reader.stream())
        return false;
    const VideoFacts facts = reader.facts();
    const bool upright = !facts.displayMatrix || Orientation::fromDisplayMatrix(*facts.displayMatrix).isIdentity();
    return upright && QSize(facts.width, facts.height) == size;
}

bool sourceJoinsCleanly(const QString &path)
{
    QFile file;
    openRegularFile(file, path, QIODevice::ReadOnly | QIODevice::Unbuffered);
    return VideoExport::joinsCleanly(file);
}

} // namespace

bool reencodes(bool hasLogo, double shade, const ExportOptions &options)
{
    return hasLogo || shade > 0 || !options.ownSize() || options.codec != VideoCodec::H264;
}

void movie(const MediaFiles &files, const std::optional<LogoArtwork> &logo, double shade, const ExportOptions &asked,
           const CancellationToken &token, const Progress &progress, const QByteArray &preset)
{
    asked.check();
    token.throwIfCancelled();
    ExportOptions options = asked;
    if (!options.ownSize() && isOwnSize(files.source, options.size))
        options.size = QSize();
    const bool repeating = options.repeatSeconds > 0;
    const bool render = reencodes(logo.has_value(), shade, options) || (repeating && !sourceJoinsCleanly(files.source));

    LoopExport::RenderRequest request;
    request.logo = logo;
    request.shade = shade;
    request.size = options.size;
    request.codec = options.codec;
    request.preset = preset;
    const auto renderInto = [&](const MediaFiles &into, const Progress &told) {
        MediaJob::onFiles(into, [&](QIODevice &input, QIODevice &output) {
            LoopExport::render(input, output, request, token, told);
        });
    };
    const auto repeatInto = [&](const MediaFiles &into, const Progress &told, bool ownRender) {
        MediaJob::onFiles(into, [&](QIODevice &input, QIODevice &output) {
            VideoExport::repeat(input, output, options.repeatSeconds, token, told, ownRender);
        });
    };

    if (!repeating) {
        if (render)
            renderInto(files, progress);
        else
            MediaJob::onFiles(files, [&](QIODevice &input, QIODevice &output) {
                VideoExport::repeat(input, output, 0, token, progress);
            });
        return;
    }
    if (!render) {
        repeatInto(files, progress, false);
        return;
    }
    // One loop rendered into a temporary file, then joined into the destination.
    const QString loop =
        QDir(QDir::tempPath()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp4"));
    const auto removeLoop = qScopeGuard([&] { removeQuietly(loop); });
    const auto share = [&](qint64 from, qint64 width) -> Progress {
        if (!progress)
            return {};
        return [&progress, from, width](qint64 done, qint64 total) {
            if (total > 0)
                progress(from + std::clamp(done, qint64(0), total) * width / total, 100);
        };
    };
    renderInto(MediaFiles{files.source, loop}, share(0, RenderShare));
    repeatInto(MediaFiles{loop, files.destination}, share(RenderShare, 100 - RenderShare), true);
}

} // namespace ShapedExport
