#include "LoopExport.h"

#include "LoopRender.h"
#include "MediaJob.h"
#include "WorkerThread.h"

namespace LoopExport {

namespace {

QFuture<QByteArray> renderBytes(QThreadPool *pool, QByteArray source, RenderRequest request, CancellationToken token,
                                Progress progress)
{
    return runOnWorker(pool,
                       [source = std::move(source), request = std::move(request), token = std::move(token),
                        progress = std::move(progress)] {
                           return MediaJob::onBytes(source, [&](QIODevice &input, QIODevice &output) {
                               render(input, output, request, token, progress);
                           });
                       });
}

QFuture<void> renderFiles(QThreadPool *pool, MediaFiles files, RenderRequest request, CancellationToken token,
                          Progress progress)
{
    return runOnWorker(pool,
                       [files = std::move(files), request = std::move(request), token = std::move(token),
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

QFuture<QByteArray> seamlessMP4(QThreadPool *pool, QByteArray source, CancellationToken token, Progress progress)
{
    return renderBytes(pool, std::move(source), loop(), std::move(token), std::move(progress));
}

QFuture<QByteArray> shadedMP4(QThreadPool *pool, QByteArray source, double shade, CancellationToken token,
                              Progress progress)
{
    return renderBytes(pool, std::move(source), shaded(shade), std::move(token), std::move(progress));
}

QFuture<QByteArray> brandedMP4(QThreadPool *pool, QByteArray source, LogoArtwork logo, double shade,
                               CancellationToken token, Progress progress)
{
    return renderBytes(pool, std::move(source), branded(std::move(logo), shade), std::move(token), std::move(progress));
}

QFuture<void> seamlessMP4(QThreadPool *pool, MediaFiles files, CancellationToken token, Progress progress)
{
    return renderFiles(pool, std::move(files), loop(), std::move(token), std::move(progress));
}

QFuture<void> shadedMP4(QThreadPool *pool, MediaFiles files, double shade, CancellationToken token, Progress progress)
{
    return renderFiles(pool, std::move(files), shaded(shade), std::move(token), std::move(progress));
}

QFuture<void> brandedMP4(QThreadPool *pool, MediaFiles files, LogoArtwork logo, double shade, CancellationToken token,
                         Progress progress)
{
    return renderFiles(pool, std::move(files), branded(std::move(logo), shade), std::move(token), std::move(progress));
}

} // namespace LoopExport
