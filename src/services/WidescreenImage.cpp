#include "WidescreenImage.h"

#include "Error.h"
#include "StillFormat.h"

#include <QBuffer>
#include <QColorSpace>
#include <QColorTransform>
#include <QImageReader>
#include <QPainter>

#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace {

constexpr double lanczosSupport = 3.0;
// The largest image decoded, as Qt's own reader limits it.
constexpr qint64 maximumDecodedBytes = 256ll * 1024 * 1024;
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
    const double scale = std::max(double(output.width()) / original.width(), double(output.height()) / original.height());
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

// --- JPEG through libjpeg-turbo ------------------------------------------------------------
// libjpeg reports errors by longjmp; the functions that call it keep only trivially
// destructible locals between setjmp and the library calls.

struct JpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

void jpegSilence(j_common_ptr, int) { }

void useErrorHandler(jpeg_decompress_struct *info, JpegError *error)
{
    info->err = jpeg_std_error(&error->manager);
    error->manager.error_exit = jpegErrorExit;
    error->manager.emit_message = jpegSilence;
}

void openJpeg(jpeg_decompress_struct *info, const QByteArray &data)
{
    jpeg_create_decompress(info);
    jpeg_mem_src(info, reinterpret_cast<const unsigned char *>(data.constData()), static_cast<unsigned long>(data.size()));
}

struct JpegHeader
{
    int width = 0;
    int height = 0;
    bool supported = false; // colour model that libjpeg converts to RGB itself
    JOCTET *icc = nullptr;  // malloc'd by libjpeg
    unsigned int iccLength = 0;
};

bool readJpegHeader(const QByteArray &data, JpegHeader *header)
{
    jpeg_decompress_struct info;
    JpegError error;
    useErrorHandler(&info, &error);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    openJpeg(&info, data);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    header->width = static_cast<int>(info.image_width);
    header->height = static_cast<int>(info.image_height);
    header->supported = info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_GRAYSCALE
        || info.jpeg_color_space == JCS_RGB;
    if (!jpeg_read_icc_profile(&info, &header->icc, &header->iccLength)) {
        header->icc = nullptr;
        header->iccLength = 0;
    }
    jpeg_destroy_decompress(&info);
    return true;
}

struct JpegDecode
{
    int scaleNumerator = 8; // of 8
    int firstRow = 0;       // rows [firstRow, lastRow) of the scaled image are stored
    int lastRow = 0;
    uchar *pixels = nullptr; // (lastRow - firstRow) rows of `rowBytes`
    qsizetype rowBytes = 0;
};

bool decodeJpegRows(const QByteArray &data, const JpegDecode *job)
{
    jpeg_decompress_struct info;
    JpegError error;
    useErrorHandler(&info, &error);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    openJpeg(&info, data);
    jpeg_read_header(&info, TRUE);
    info.scale_num = static_cast<unsigned int>(job->scaleNumerator);
    info.scale_denom = 8;
    info.out_color_space = JCS_EXT_RGB;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&info);
    if (job->firstRow > 0)
        jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(job->firstRow));
    while (static_cast<int>(info.output_scanline) < job->lastRow) {
        JSAMPROW row = job->pixels + (static_cast<int>(info.output_scanline) - job->firstRow) * job->rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // The rows below the crop are never decoded.
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool isJpeg(const QByteArray &data)
{
    return StillFormat::of(data) == "jpeg";
}

int scaledSize(int size, int numerator)
{
    return (size * numerator + 7) / 8; // libjpeg rounds up
}

QColorSpace iccColorSpace(const JpegHeader &header)
{
    if (!header.icc)
        return {};
    return QColorSpace::fromIccProfile(QByteArray(reinterpret_cast<const char *>(header.icc), header.iccLength));
}

// Many writers tag plain sRGB as gamma 2.2 with (rounded) sRGB primaries, as PNG gAMA and
// cHRM chunks; such values are sRGB for every practical purpose and are kept as they are.
bool needsConversion(const QColorSpace &space)
{
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return false;
    const auto transfer = space.transferFunction();
    const bool srgbLikeCurve = transfer == QColorSpace::TransferFunction::SRgb
        || (transfer == QColorSpace::TransferFunction::Gamma && std::abs(space.gamma() - 2.2f) < 0.05f);
    if (!srgbLikeCurve)
        return true;
    // Same curve, sRGB primaries: if the colours barely move, the primaries are sRGB's.
    const QColorSpace srgbPrimaries(QColorSpace::Primaries::SRgb, transfer, space.gamma());
    const QColorTransform transform = space.transformationToColorSpace(srgbPrimaries);
    for (const QRgb probe : {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255),
                             qRgb(200, 120, 40)}) {
        const QRgb mapped = transform.map(probe);
        if (std::abs(qRed(mapped) - qRed(probe)) > 1 || std::abs(qGreen(mapped) - qGreen(probe)) > 1
            || std::abs(qBlue(mapped) - qBlue(probe)) > 1)
            return true;
    }
    return false;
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
    JpegHeader header;
    if (!readJpegHeader(data, &header))
        return QImage();
    const QColorSpace colorSpace = iccColorSpace(header);
    std::free(header.icc);
    if (!header.supported || header.width <= 0 || header.height <= 0 || needsConversion(colorSpace))
        return std::nullopt;

    const QSize original(header.width, header.height);
    const double scale = std::max(double(size.width()) / header.width, double(size.height()) / header.height);
    const int numerator = std::clamp(static_cast<int>(std::ceil(8 * scale * minimumFilterReduction)), 1, 8);
    const QSize decoded(scaledSize(header.width, numerator), scaledSize(header.height, numerator));
    const Placement where = placement(original, decoded, size);

    JpegDecode job;
    job.scaleNumerator = numerator;
    std::tie(job.firstRow, job.lastRow) = rowsNeeded(makeTaps(size.height(), decoded.height(), where.scaleY, where.offsetY));
    job.rowBytes = qsizetype(decoded.width()) * 3;
    if (job.rowBytes * (job.lastRow - job.firstRow) > maximumDecodedBytes)
        return QImage();
    std::vector<uchar> pixels;
    try {
        pixels.resize(static_cast<size_t>(job.rowBytes * (job.lastRow - job.firstRow)));
    } catch (const std::bad_alloc &) {
        throwNoMemory();
    }
    job.pixels = pixels.data();
    if (!decodeJpegRows(data, &job))
        return QImage();
    return resample(job.pixels, job.rowBytes, job.firstRow, decoded, where, size);
}

// A PNG or JPEG: orientation applied, converted to sRGB, transparency over black.
QImage decodeGeneral(const QByteArray &data)
{
    const QByteArray format = StillFormat::of(data);
    if (format.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAllocationLimit(StillFormat::AllocationLimitMiB);
    reader.setAutoTransform(true);
    if (const QSize size = reader.size(); !size.isValid() || qint64(size.width()) * size.height() > StillFormat::PixelLimit)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return image;
    if (needsConversion(image.colorSpace())) {
        // Qt converts 32-bit RGB in place; a narrower format would be converted back to
        // itself afterwards and lose precision.
        if (image.depth() < 32)
            image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        image.convertToColorSpace(QColorSpace::SRgb);
    }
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

// --- PNG through libpng --------------------------------------------------------------------

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void pngFlush(png_structp) { }

void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) { }

bool writePng(const QImage *image, QByteArray *out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, pngWrite, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image->width()), static_cast<png_uint_32>(image->height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Photographic rows, once filtered, compress as well with run-length matching as with a
    // full LZ77 search, at a fraction of the time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_buffer_size(png, 1 << 20);
    png_write_info(png, info);
    for (int y = 0; y < image->height(); ++y)
        png_write_row(png, image->constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

namespace WidescreenImage {

QImage fillDecoded(const QImage &source, QSize size)
{
    const QImage rgb = source.format() == QImage::Format_RGB888 ? source : source.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        throwNoMemory();
    return resample(rgb.constBits(), rgb.bytesPerLine(), 0, rgb.size(), placement(rgb.size(), rgb.size(), size), size);
}

QImage fill(const QByteArray &encoded, QSize size)
{
    if (isJpeg(encoded)) {
        if (auto filled = fillJpeg(encoded, size))
            return *filled;
    }
    const QImage source = decodeGeneral(encoded);
    if (source.isNull())
        return source;
    return fillDecoded(source, size);
}

QByteArray encodePng(const QImage &image)
{
    Q_ASSERT(image.format() == QImage::Format_RGB888);
    QByteArray out;
    out.reserve(qsizetype(image.width()) * image.height() * 2);
    if (!writePng(&image, &out))
        return {};
    return out;
}

} // namespace WidescreenImage
