#include "MediaExport.h"

#include "AtomicFile.h"
#include "CropScaler.h"
#include "Error.h"
#include "LoopExport.h"
#include "PixelOps.h"
#include "ShapedExport.h"
#include "StillPicture.h"
#include "VideoExport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "WorkerThread.h"

#include <cmath>

namespace MediaExport {

namespace {

constexpr double MaximumShade = MediaExport::maximumShade;

constexpr auto WorkingFormat = QImage::Format_RGBA8888_Premultiplied;

QFuture<QByteArray> movingData(QThreadPool *pool, QByteArray bytes, MovingRoute route, std::optional<LogoArtwork> logo,
                               double shade, CancellationToken cancel)
{
    switch (route) {
    case MovingRoute::Branded:
        return LoopExport::brandedMP4(pool, std::move(bytes), std::move(*logo), shade, std::move(cancel));
    case MovingRoute::Shaded:
        return LoopExport::shadedMP4(pool, std::move(bytes), shade, std::move(cancel));
    case MovingRoute::Silent:
        break;
    }
    return VideoExport::silentMP4(pool, std::move(bytes), std::move(cancel));
}

} // namespace

const QColorSpace &colorSpace()
{
    static const QColorSpace srgb(QColorSpace::SRgb);
    return srgb;
}

QImage toWorkingForm(QImage image)
{
    if (image.isNull())
        return image;
    image = StillPicture::toSRGB(std::move(image));
    image.convertTo(WorkingFormat);
    image.setColorSpace(colorSpace());
    return image;
}

QByteArray encodePNG(const QImage &image)
{
    if (image.isNull())
        return {};
    return StillPicture::encodePNG(StillPicture::toSRGB(image).convertToFormat(QImage::Format_RGBA8888));
}

double shadeOpacity(double amount)
{
    if (!std::isfinite(amount))
        return 0;
    return std::min(std::max(amount, 0.0), MaximumShade);
}

QImage shaded(QImage image, double amount)
{
    const int weight = PixelOps::weight(shadeOpacity(amount));
    if (weight == 0 || image.isNull())
        return image;
    image = toWorkingForm(std::move(image));
    // A black layer over premultiplied pixels: colour toward 0, coverage toward full.
    static constexpr std::uint8_t black[4] = {0, 0, 0, 255};
    const auto width = static_cast<std::size_t>(image.width());
    if (image.bytesPerLine() == qsizetype(4 * width)) {
        PixelOps::lerpToward4(image.bits(), width * std::size_t(image.height()), black, weight);
    } else {
        for (int y = 0; y < image.height(); ++y)
            PixelOps::lerpToward4(image.scanLine(y), width, black, weight);
    }
    return image;
}

QByteArray png(const QByteArray &bytes)
{
    const QByteArray result = encodePNG(StillPicture::decode(bytes));
    if (result.isEmpty())
        throw MakerError(QStringLiteral("Cannot export this image as PNG."));
    return result;
}

QByteArray stillPNG(const QByteArray &bytes, const std::optional<LogoArtwork> &logo, double shade)
{
    return stillPNG(bytes, logo, shade, QSize());
}

QByteArray stillPNG(const QByteArray &bytes, const std::optional<LogoArtwork> &logo, double shade, QSize size)
{
    QImage picture = toWorkingForm(StillPicture::decode(bytes));
    if (picture.isNull())
        throw MakerError(QStringLiteral("Cannot read the background image."));
    if (size.isValid())
        picture = CropScaler::scaled(picture, size);
    const QSize extent = picture.size();
    picture = shaded(std::move(picture), shade);
    // The logo goes over the shade, so the shade never darkens it; drawing clips to the picture.
    if (logo)
        logo->image(extent).drawOver(picture);
    QByteArray result = encodePNG(picture);
    if (result.isEmpty())
        throw MakerError(QStringLiteral("Cannot encode the background image."));
    return result;
}

MovingRoute movingRoute(bool hasLogo, double shade)
{
    if (hasLogo)
        return MovingRoute::Branded;
    return shade > 0 ? MovingRoute::Shaded : MovingRoute::Silent;
}

QFuture<QByteArray> data(QThreadPool *pool, QByteArray bytes, bool moving, std::optional<LogoArtwork> logo,
                         double shade, CancellationToken cancel)
{
    if (moving)
        return movingData(pool, std::move(bytes), movingRoute(logo.has_value(), shade), std::move(logo), shade,
                          std::move(cancel));
    return QtConcurrent::run(pool,
                             [bytes = std::move(bytes), logo = std::move(logo), shade,
                              cancel = std::move(cancel)](QPromise<QByteArray> &promise) {
                                 try {
                                     cancel.throwIfCancelled();
                                     promise.addResult(stillPNG(bytes, logo, shade));
                                 } catch (...) {
                                     promise.setException(std::current_exception());
                                 }
                             });
}

QFuture<void> exportFile(QThreadPool *pool, MediaFiles files, bool moving, std::optional<LogoArtwork> logo,
                         double shade, CancellationToken cancel, std::function<void(qint64, qint64)> progress)
{
    return exportFile(pool, std::move(files), moving, std::move(logo), shade, ExportOptions{}, std::move(cancel),
                      std::move(progress));
}

QFuture<void> exportFile(QThreadPool *pool, MediaFiles files, bool moving, std::optional<LogoArtwork> logo,
                         double shade, ExportOptions options, CancellationToken cancel,
                         std::function<void(qint64, qint64)> progress)
{
    if (moving && !options.isDefault())
        return runOnWorker(
            pool,
            [files = std::move(files), logo = std::move(logo), shade, options, cancel = std::move(cancel),
             progress = std::move(progress)] { ShapedExport::movie(files, logo, shade, options, cancel, progress); });
    if (moving) {
        switch (movingRoute(logo.has_value(), shade)) {
        case MovingRoute::Branded:
            return LoopExport::brandedMP4(pool, std::move(files), std::move(*logo), shade, std::move(cancel),
                                          std::move(progress));
        case MovingRoute::Shaded:
            return LoopExport::shadedMP4(pool, std::move(files), shade, std::move(cancel), std::move(progress));
        case MovingRoute::Silent:
            break;
        }
        return VideoExport::silentMP4(pool, std::move(files), std::move(cancel), std::move(progress));
    }
    return runOnWorker(pool,
                       [files = std::move(files), logo = std::move(logo), shade, options, cancel = std::move(cancel),
                        progress = std::move(progress)] {
                           // Reading, rendering and writing take about as long as each other.
                           const auto step = [&](qint64 done) {
                               if (progress)
                                   progress(done, 3);
                           };
                           step(0);
                           options.check();
                           const QByteArray bytes = readWholeFile(files.source, PictureFileLimit);
                           cancel.throwIfCancelled();
                           step(1);
                           const QByteArray exported = stillPNG(bytes, logo, shade, options.size);
                           cancel.throwIfCancelled();
                           step(2);
                           removeTemporarySiblings(QFileInfo(files.destination).absolutePath(), files.destination);
                           writeFileAtomically(files.destination, exported);
                           step(3);
                       });
}

} // namespace MediaExport
