#include "LoopExport.h"

#include "LoopRender.h"
#include "MediaJob.h"
#include "WorkerThread.h"

namespace LoopExport {

namespace {

QFuture<QByteArray> renderBytes(QByteArray source, RenderRequest request, CancellationToken token, Progress progress)
{
    return runOnWorker([source = std::move(source), request = std::move(request), token = std::move(token),
                            progress = std::move(progress)] {
        return MediaJob::onBytes(source, [&](QIODevice &input, QIODevice &output) {
            render(input, output, request, token, progress);
        });
    });
}

QFuture<void> renderFiles(MediaFiles files, RenderRequest request, CancellationToken token, Progress progress)
{
    return runOnWorker([files = std::move(files), request = std::move(request), token = std::move(token),
                            progress = std::move(progress)] {
        MediaJob::onFiles(files, [&](QIODevice &input, QIODevice &output) {
            render(input, output, request, token, progress);
        });
    });
}

RenderRequest loop()
{
    RenderRequest request;
    request.looping = true;
    return request;
}

RenderRequest shaded(double shade)
{
    RenderRequest request;
    request.shade = shade;
    return request;
}

RenderRequest branded(LogoArtwork logo, double shade)
{
    RenderRequest request;
    request.shade = shade;
    request.logo = std::move(logo);
    return request;
}

} // namespace

QFuture<QByteArray> seamlessMP4(QByteArray source, CancellationToken token, Progress progress)
{
    return renderBytes(std::move(source), loop(), std::move(token), std::move(progress));
}

QFuture<QByteArray> shadedMP4(QByteArray source, double shade, CancellationToken token, Progress progress)
{
    return renderBytes(std::move(source), shaded(shade), std::move(token), std::move(progress));
}

QFuture<QByteArray> brandedMP4(QByteArray source, LogoArtwork logo, double shade, CancellationToken token,
                               Progress progress)
{
    return renderBytes(std::move(source), branded(std::move(logo), shade), std::move(token), std::move(progress));
}

QFuture<void> seamlessMP4(MediaFiles files, CancellationToken token, Progress progress)
{
    return renderFiles(std::move(files), loop(), std::move(token), std::move(progress));
}

QFuture<void> shadedMP4(MediaFiles files, double shade, CancellationToken token, Progress progress)
{
    return renderFiles(std::move(files), shaded(shade), std::move(token), std::move(progress));
}

QFuture<void> brandedMP4(MediaFiles files, LogoArtwork logo, double shade, CancellationToken token, Progress progress)
{
    return renderFiles(std::move(files), branded(std::move(logo), shade), std::move(token), std::move(progress));
}

} // namespace LoopExport
