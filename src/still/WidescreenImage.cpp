#include "WidescreenImage.h"

#include "Error.h"
#include "JpegFile.h"
#include "StillFormat.h"
#include "StillPicture.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QPainter>

#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr double lanczosSupport = 3.0;
// After a DCT-scaled JPEG decode the filter still reduces by at least this much, which keeps
// the result indistinguishable from a full-resolution resample.
constexpr double minimumFilterReduction = 1.5;

[[noreturn]] void throwNoMemory()
{
    throw MakerError(QStringLiteral("Could not prepare widescreen image."));
}

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

double lanczos(double x)
{
    return std::abs(x) < lanczosSupport ? sinc(x) * sinc(x / lanczosSupport) : 0.0;
}

// For each output pixel: the first source pixel it reads and the normalised weights.
struct Taps
{
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights; // `stride` per output pixel
    int stride = 0;
};

// Output pixel i is centred on source coordinate (i + 0.5 - offset) / scale.
Taps makeTaps(int outputSize, int sourceSize, double scale, double offset)
{
    const double reduction = std::min(scale, 1.0);
    const double radius = lanczosSupport / reduction;
    Taps taps;
    taps.stride = static_cast<int>(std::ceil(2 * radius)) + 2;
    taps.first.resize(outputSize);
    taps.count.resize(outputSize);
    taps.weights.assign(static_cast<size_t>(outputSize) * taps.stride, 0.0f);
    std::vector<double> weights(taps.stride);
    for (int i = 0; i < outputSize; ++i) {
        const double center = (i + 0.5 - offset) / scale;
        int first = std::max(0, static_cast<int>(std::floor(center - radius + 0.5)));
        int last = std::min(sourceSize, static_cast<int>(std::floor(center + radius + 0.5)));
        if (last <= first) { // only for a centre beyond the edge: take the nearest pixel
            first = std::clamp(static_cast<int>(center), 0, sourceSize - 1);
            last = first + 1;
        }
        last = std::min(last, first + taps.stride);
        double sum = 0;
        for (int j = first; j < last; ++j) {
            weights[j - first] = lanczos((j + 0.5 - center) * reduction);
            sum += weights[j - first];
        }
        taps.first[i] = first;
        taps.count[i] = last - first;
        float *out = &taps.weights[static_cast<size_t>(i) * taps.stride];
        for (int k = 0; k < last - first; ++k)
            out[k] = static_cast<float>(sum != 0 ? weights[k] / sum : 1.0 / (last - first));
    }
    return taps;
}

uchar toByte(float value)
{
    return static_cast<uchar>(std::clamp(static_cast<int>(std::lround(value)), 0, 255));
}

// Where the source lands on the output: the scale of each axis and the output coordinate
// of the source's top-left corner. `decoded` may be smaller than `original` (DCT scaling).
struct Placement
{
    double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
};

Placement placement(QSize original, QSize decoded, QSize output)
{
    const double scale = std::max(double(output.width()) / original.width(),
                                  double(output.height()) / original.height());
    Placement result;
    result.offsetX = (output.width() - original.width() * scale) * 0.5;
    result.offsetY = (output.height() - original.height() * scale) * 0.5;
    result.scaleX = scale * original.width() / decoded.width();
    result.scaleY = scale * original.height() / decoded.height();
    return result;
}

// Source rows [first, last) that the vertical filter reads.
std::pair<int, int> rowsNeeded(const Taps &taps)
{
    int first = INT_MAX, last = 0;
    for (size_t i = 0; i < taps.first.size(); ++i) {
        first = std::min(first, taps.first[i]);
        last = std::max(last, taps.first[i] + taps.count[i]);
    }
    return {first, last};
}

// `rows` holds source rows from `firstRow` on, RGB, `rowBytes` apart.
QImage resample(const uchar *rows, qsizetype rowBytes, int firstRow, QSize sourceSize, const Placement &where,
                QSize size)
{
    QImage output(size, QImage::Format_RGB888);
    if (output.isNull())
        throwNoMemory();

    // A whole-pixel crop at scale 1 needs no filter.
    const bool unscaled = where.scaleX == 1.0 && where.scaleY == 1.0 && where.offsetX == std::floor(where.offsetX)
        && where.offsetY == std::floor(where.offsetY);
    if (unscaled) {
        const int left = -static_cast<int>(where.offsetX);
        const int top = -static_cast<int>(where.offsetY);
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(output.scanLine(y), rows + (top + y - firstRow) * rowBytes + left * 3, size.width() * 3);
        return output;
    }

    const Taps horizontal = makeTaps(size.width(), sourceSize.width(), where.scaleX, where.offsetX);
    const Taps vertical = makeTaps(size.height(), sourceSize.height(), where.scaleY, where.offsetY);
    const int sourceValues = sourceSize.width() * 3;
    std::vector<float> column(sourceValues);

    for (int y = 0; y < size.height(); ++y) {
        // Vertical pass into one row of floats, then the horizontal pass into the output.
        float *acc = column.data();
        std::fill(column.begin(), column.end(), 0.0f);
        const float *weights = &vertical.weights[static_cast<size_t>(y) * vertical.stride];
        for (int k = 0; k < vertical.count[y]; ++k) {
            const float weight = weights[k];
            const uchar *row = rows + (vertical.first[y] + k - firstRow) * rowBytes;
            for (int x = 0; x < sourceValues; ++x)
                acc[x] += weight * static_cast<float>(row[x]);
        }
        uchar *out = output.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const float *w = &horizontal.weights[static_cast<size_t>(x) * horizontal.stride];
            const float *p = acc + horizontal.first[x] * 3;
            float r = 0, g = 0, b = 0;
            for (int k = 0; k < horizontal.count[x]; ++k, p += 3) {
                r += w[k] * p[0];
                g += w[k] * p[1];
                b += w[k] * p[2];
            }
            out[3 * x] = toByte(r);
            out[3 * x + 1] = toByte(g);
            out[3 * x + 2] = toByte(b);
        }
    }
    return output;
}

std::optional<QImage> fillJpeg(const QByteArray &data, QSize size)
{
    {
        // Orientation comes from the EXIF data that Qt's reader parses; turned pictures take
        // the general path, which applies it.
        QBuffer buffer;
        buffer.setData(data);
        QImageReader reader(&buffer, "jpeg");
        if (reader.transformation() != QImageIOHandler::TransformationNone)
            return std::nullopt;
    }
    const std::optional<JpegFile::Header> header = JpegFile::readHeader(data);
    if (!header)
        return QImage();
    const QSize original = header->size;
    if (original.isEmpty() || qint64(original.width()) * original.height() > StillFormat::PixelLimit)
        return QImage();
    // CMYK and pictures with a profile other than sRGB's take the general path, which converts.
    if (header->cmyk)
        return std::nullopt;
    if (!header->icc.isEmpty()) {
        const QColorSpace space = QColorSpace::fromIccProfile(header->icc);
        if (!space.isValid() || !StillPicture::isSRGB(space))
            return std::nullopt;
    }

    const double scale = std::max(double(size.width()) / original.width(), double(size.height()) / original.height());
    const int numerator = std::clamp(static_cast<int>(std::ceil(8 * scale * minimumFilterReduction)), 1, 8);
    const QSize decoded(JpegFile::scaledSize(original.width(), numerator),
                        JpegFile::scaledSize(original.height(), numerator));
    const Placement where = placement(original, decoded, size);

    JpegFile::Rows job;
    job.scaleNumerator = numerator;
    std::tie(job.firstRow,
             job.lastRow) = rowsNeeded(makeTaps(size.height(), decoded.height(), where.scaleY, where.offsetY));
    job.rowBytes = qsizetype(decoded.width()) * 3;
    std::vector<uchar> pixels;
    try {
        pixels.resize(static_cast<size_t>(job.rowBytes * (job.lastRow - job.firstRow)));
    } catch (const std::bad_alloc &) {
        throwNoMemory();
    }
    job.pixels = pixels.data();
    if (!JpegFile::decodeRows(data, job))
        return QImage();
    return resample(job.pixels, job.rowBytes, job.firstRow, decoded, where, size);
}

// A PNG or JPEG: upright, in sRGB, transparency over black, decoded no smaller than the
// filter wants for filling `size`.
QImage decodeGeneral(const QByteArray &data, QSize size)
{
    QImage image = StillPicture::decode(data, size * minimumFilterReduction);
    if (image.isNull())
        return image;
    if (image.hasAlphaChannel()) {
        QImage opaque(image.size(), QImage::Format_RGB888);
        if (opaque.isNull())
            throwNoMemory();
        opaque.fill(Qt::black);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
        painter.end();
        return opaque;
    }
    image.convertTo(QImage::Format_RGB888);
    if (image.isNull())
        throwNoMemory();
    return image;
}

} // namespace

namespace WidescreenImage {

QImage fillDecoded(const QImage &source, QSize size)
{
    const QImage rgb = source.format() == QImage::Format_RGB888 ? source
                                                                : source.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        throwNoMemory();
    return resample(rgb.constBits(), rgb.bytesPerLine(), 0, rgb.size(), placement(rgb.size(), rgb.size(), size), size);
}

QImage fill(const QByteArray &encoded, QSize size)
{
    if (StillFormat::of(encoded) == "jpeg") {
        if (auto filled = fillJpeg(encoded, size))
            return *filled;
    }
    const QImage source = decodeGeneral(encoded, size);
    if (source.isNull())
        return source;
    return fillDecoded(source, size);
}

QByteArray encodePng(const QImage &image)
{
    Q_ASSERT(image.format() == QImage::Format_RGB888);
    return StillPicture::encodePNG(image);
}

} // namespace WidescreenImage
