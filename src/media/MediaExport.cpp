#include "MediaExport.h"

#include "AtomicFile.h"
#include "Error.h"
#include "LoopExport.h"
#include "PixelOps.h"
#include "StillFormat.h"
#include "VideoExport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QColorTransform>
#include <QFuture>
#include <QImageReader>
#include <QImageWriter>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include "WorkerThread.h"

#include <cmath>

namespace MediaExport {

namespace {

constexpr double MaximumShade = MediaExport::maximumShade;

constexpr auto WorkingFormat = QImage::Format_RGBA8888_Premultiplied;

// Qt's PNG quality 50 is zlib level 4: on 1536 × 864 pictures about 3 % larger than the
// default level 6 and three to four times faster to write.
constexpr int PNGQuality = 50;

QFuture<QByteArray> movingData(QByteArray bytes, MovingRoute route, std::optional<LogoArtwork> logo, double shade,
                               CancellationToken cancel)
{
    switch (route) {
    case MovingRoute::Branded:
        return LoopExport::brandedMP4(std::move(bytes), std::move(*logo), shade, std::move(cancel));
    case MovingRoute::Shaded:
        return LoopExport::shadedMP4(std::move(bytes), shade, std::move(cancel));
    case MovingRoute::Silent:
        break;
    }
    return VideoExport::silentMP4(std::move(bytes), std::move(cancel));
}

// PNG writers that have no ICC profile to hand (ImageMagick among them) mark sRGB pictures with
// the chunks the PNG format recommends as its fallback: gAMA 1/2.2 and the sRGB chromaticities.
// Qt reads those as a pure 2.2 power curve, which would shift dark values by up to 7 levels
// against what every viewer shows, so they count as sRGB.
bool isNominalSRGB(const QColorSpace &space)
{
    if (space.transferFunction() != QColorSpace::TransferFunction::Gamma || std::abs(space.gamma() - 2.2f) > 0.005f)
        return false;
    const QColorTransform toSRGB = space.withTransferFunction(QColorSpace::TransferFunction::SRgb)
                                       .transformationToColorSpace(QColorSpace::SRgb);
    // Muted colours: saturated ones of a wider gamut would clip onto the sRGB primaries.
    for (const QRgb probe : {qRgb(160, 80, 80), qRgb(80, 160, 80), qRgb(80, 80, 160)}) {
        const QRgb mapped = toSRGB.map(probe);
        if (std::abs(qRed(mapped) - qRed(probe)) > 1 || std::abs(qGreen(mapped) - qGreen(probe)) > 1
            || std::abs(qBlue(mapped) - qBlue(probe)) > 1)
            return false;
    }
    return true;
}

} // namespace

const QColorSpace &colorSpace()
{
    static const QColorSpace srgb(QColorSpace::SRgb);
    return srgb;
}

QImage toSRGB(QImage image)
{
    const QColorSpace source = image.colorSpace();
    if (!image.isNull() && source.isValid() && source != colorSpace() && !isNominalSRGB(source)) {
        // Qt transforms 32- and 64-bit RGB in place; anything narrower (indexed, grey, 24-bit)
        // would be converted back to its own format afterwards and lose precision.
        if (image.depth() < 32)
            image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.convertToColorSpace(colorSpace());
    }
    return image;
}

QImage decode(const QByteArray &bytes)
{
    const QByteArray format = StillFormat::of(bytes);
    if (format.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAllocationLimit(StillFormat::AllocationLimitMiB);
    reader.setAutoTransform(true);
    if (const QSize size = reader.size(); !size.isValid() || qint64(size.width()) * size.height() > StillFormat::PixelLimit)
        return {};
    return toSRGB(reader.read());
}

QImage toWorkingForm(QImage image)
{
    if (image.isNull())
        return image;
    image = toSRGB(std::move(image));
    image.convertTo(WorkingFormat);
    image.setColorSpace(colorSpace());
    return image;
}

QByteArray encodePNG(const QImage &image)
{
    if (image.isNull())
        return {};
    QImage straight = image.convertToFormat(QImage::Format_RGBA8888);
    straight.setColorSpace(colorSpace());
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, "png");
    writer.setQuality(PNGQuality);
    if (!writer.write(straight))
        return {};
    return png;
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
    const QByteArray result = encodePNG(decode(bytes));
    if (result.isEmpty())
        throw MakerError(QStringLiteral("Cannot export this image as PNG."));
    return result;
}

QByteArray stillPNG(const QByteArray &bytes, const std::optional<LogoArtwork> &logo, double shade)
{
    QImage picture = toWorkingForm(decode(bytes));
    if (picture.isNull())
        throw MakerError(QStringLiteral("Cannot read the background image."));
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

QFuture<QByteArray> data(QByteArray bytes, bool moving, std::optional<LogoArtwork> logo, double shade,
                         CancellationToken cancel)
{
    if (moving)
        return movingData(std::move(bytes), movingRoute(logo.has_value(), shade), std::move(logo), shade,
                          std::move(cancel));
    return QtConcurrent::run([bytes = std::move(bytes), logo = std::move(logo), shade,
                              cancel = std::move(cancel)](QPromise<QByteArray> &promise) {
        try {
            cancel.throwIfCancelled();
            promise.addResult(stillPNG(bytes, logo, shade));
        } catch (...) {
            promise.setException(std::current_exception());
        }
    });
}

QFuture<void> exportFile(MediaFiles files, bool moving, std::optional<LogoArtwork> logo, double shade,
                         CancellationToken cancel, std::function<void(qint64, qint64)> progress)
{
    if (moving) {
        switch (movingRoute(logo.has_value(), shade)) {
        case MovingRoute::Branded:
            return LoopExport::brandedMP4(std::move(files), std::move(*logo), shade, std::move(cancel),
                                          std::move(progress));
        case MovingRoute::Shaded:
            return LoopExport::shadedMP4(std::move(files), shade, std::move(cancel), std::move(progress));
        case MovingRoute::Silent:
            break;
        }
        return VideoExport::silentMP4(std::move(files), std::move(cancel));
    }
    return runOnWorker([files = std::move(files), logo = std::move(logo), shade, cancel = std::move(cancel)] {
        const QByteArray bytes = readWholeFile(files.source, PictureFileLimit);
        cancel.throwIfCancelled();
        writeFileAtomically(files.destination, stillPNG(bytes, logo, shade));
    });
}

} // namespace MediaExport
