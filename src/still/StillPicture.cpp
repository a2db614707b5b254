/*
 * Turns PNG or JPEG bytes into an upright sRGB QImage and writes images back out as PNG. decode
 * picks the route: a CMYK JPEG goes through decodeCMYK and lcms, a JPEG whose profile Qt cannot
 * represent is read by Qt and then converted by lcms, and the rest is read by Qt and finished by
 * toSRGB. Given a cover size, storedCover works out how small the stored picture may be decoded.
 * Failed decodes give a null image, while an unusable profile only means a simpler conversion or
 * none.
 */
#include "StillPicture.h"

#include "JpegFile.h"
#include "StillFormat.h"

#include <QBuffer>
#include <QColorSpace>
#include <QColorTransform>
#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <cmath>
#include <memory>
#include <vector>

#include <lcms2.h>
#include <png.h>
#include <zlib.h>

namespace {

// Ghostscript's SWOP profile (Debian's libgs-common): SWOP is what press software assumes for
// CMYK without a profile. Without it CMYK is converted by the plain inverse formula.
const QString defaultCMYKProfile = QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc");
constexpr qint64 profileSizeLimit = 4 * 1024 * 1024;

struct ProfileCloser
{
    void operator()(void *profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter
{
    void operator()(void *transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

Profile openProfile(const QByteArray &icc)
{
    if (icc.isEmpty())
        return {};
    return Profile(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
}

Profile defaultCMYK()
{
    QFile file(defaultCMYKProfile);
    if (!file.open(QIODevice::ReadOnly) || file.size() > profileSizeLimit)
        return {};
    Profile profile = openProfile(file.readAll());
    if (profile && cmsGetColorSpace(profile.get()) != cmsSigCmykData)
        return {};
    return profile;
}

// Relative colorimetric with black point compensation, the usual conversion for the screen;
// to sRGB, the program's one colour space. A 33-point grid keeps sharp press curves within a
// level of the unoptimised transform (lcms's "high resolution" grid is 4 levels off on some).
Transform toSRGBTransform(const Profile &source, cmsUInt32Number inputFormat)
{
    // Closed again on return: an lcms transform does not need its profiles once it has been
    // created.
    const Profile srgb(cmsCreate_sRGBProfile());
    if (!source || !srgb)
        return {};
    return Transform(cmsCreateTransform(source.get(), inputFormat, srgb.get(), TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_GRIDPOINTS(33)));
}

// Qt's flags combine: Rotate180 is Mirror plus Flip, and Rotate270 adds Rotate90 to those, which
// is done here in a single turn. Otherwise mirroring must come before the quarter turn, since the
// other order would swap the mirrored axis.
void applyOrientation(QImage &image, QImageIOHandler::Transformations orientation)
{
    if (orientation == QImageIOHandler::TransformationNone)
        return;
    if (orientation == QImageIOHandler::TransformationRotate270) {
        image = image.transformed(QTransform().rotate(270));
        return;
    }
    image.mirror(orientation & QImageIOHandler::TransformationMirror,
                 orientation & QImageIOHandler::TransformationFlip);
    if (orientation & QImageIOHandler::TransformationRotate90)
        image = image.transformed(QTransform().rotate(90));
}

// The stored size a picture needs so that, upright, it still covers `cover`.
QSize storedCover(QSize stored, QSize cover, QImageIOHandler::Transformations orientation)
{
    // The cover is meant for the upright picture, but a quarter turn leaves the stored one on its
    // side. Rotate270 contains the Rotate90 bit and is caught too.
    if (orientation & QImageIOHandler::TransformationRotate90)
        cover.transpose();
    // The larger ratio makes both sides cover. Stored 3072x4096 with a quarter turn and cover
    // 1024x512 compares 512/3072 with 1024/4096, takes 0.25 and gives 768x1024, which is 1024x768
    // upright.
    const double scale = std::max(double(cover.width()) / stored.width(), double(cover.height()) / stored.height());
    if (scale >= 1)
        return stored;
    return QSize(std::max(1, int(std::ceil(stored.width() * scale))),
                 std::max(1, int(std::ceil(stored.height() * scale))));
}

// The plain inverse formula, for when no CMYK profile can be had.
QImage naiveCMYK(const std::vector<uchar> &samples, QSize size, bool inverted)
{
    QImage image(size, QImage::Format_RGB888);
    if (image.isNull())
        return image;
    for (int y = 0; y < size.height(); ++y) {
        const uchar *in = samples.data() + qsizetype(y) * size.width() * 4;
        uchar *out = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x, in += 4, out += 3) {
            // Both branches give the light an ink lets through, 255 for no ink. Adding 127 rounds
            // to nearest: a colour and black of 200 each give 40127 / 255 = 157, where truncation
            // gives 156.
            const int k = inverted ? in[3] : 255 - in[3];
            for (int c = 0; c < 3; ++c)
                out[c] = uchar(((inverted ? in[c] : 255 - in[c]) * k + 127) / 255);
        }
    }
    return image;
}

QImage decodeCMYK(const QByteArray &bytes, const JpegFile::Header &header, QSize cover,
                  QImageIOHandler::Transformations orientation)
{
    JpegFile::Rows job;
    job.cmyk = true;
    job.scaleNumerator = cover.isValid()
        ? JpegFile::scaleNumerator(header.size, storedCover(header.size, cover, orientation))
        : 8;
    // Rounded the same way as libjpeg does, so the buffer's rows match the width that decodeRows
    // writes; narrower ones would be overrun.
    const QSize size(JpegFile::scaledSize(header.size.width(), job.scaleNumerator),
                     JpegFile::scaledSize(header.size.height(), job.scaleNumerator));
    job.lastRow = size.height();
    job.rowBytes = qsizetype(size.width()) * 4;
    std::vector<uchar> samples;
    try {
        samples.resize(size_t(job.rowBytes) * size_t(size.height()));
    } catch (const std::bad_alloc &) {
        return {};
    }
    job.pixels = samples.data();
    if (!JpegFile::decodeRows(bytes, job))
        return {};

    Profile profile = openProfile(header.icc);
    // An embedded profile that fails to open or is not for CMYK gives way to the default one;
    // without that too, the transform is null and naiveCMYK takes over.
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigCmykData)
        profile = defaultCMYK();
    // The samples stay as stored; the _REV layout tells lcms that 0 is full ink.
    const Transform transform = toSRGBTransform(profile, header.adobeInverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8);
    QImage image;
    if (!transform) {
        image = naiveCMYK(samples, size, header.adobeInverted);
    } else {
        image = QImage(size, QImage::Format_RGB888);
        if (image.isNull())
            return image;
        for (int y = 0; y < size.height(); ++y)
            cmsDoTransform(transform.get(), samples.data() + y * job.rowBytes, image.scanLine(y),
                           cmsUInt32Number(size.width()));
    }
    image.setColorSpace(QColorSpace::SRgb);
    applyOrientation(image, orientation);
    return image;
}

// An RGB or grey profile that Qt's colour spaces cannot represent (table-based, grey).
QImage convertWithProfile(QImage image, const QByteArray &icc)
{
    // Only JPEGs get here, since decode fills icc for them alone, so the conversions below lose no
    // alpha. When the profile cannot be used, the image is returned without it applied.
    const Profile profile = openProfile(icc);
    if (!profile)
        return image;
    cmsUInt32Number inputFormat = 0;
    switch (cmsGetColorSpace(profile.get())) {
    case cmsSigRgbData:
        image.convertTo(QImage::Format_RGB888);
        inputFormat = TYPE_RGB_8;
        break;
    case cmsSigGrayData:
        image.convertTo(QImage::Format_Grayscale8);
        inputFormat = TYPE_GRAY_8;
        break;
    default:
        return image;
    }
    const Transform transform = toSRGBTransform(profile, inputFormat);
    QImage converted(image.size(), QImage::Format_RGB888);
    if (!transform || image.isNull() || converted.isNull())
        return image;
    // Row by row, because QImage pads rows to 4 bytes: 5 RGB pixels take 15 bytes but the rows sit
    // 16 apart.
    for (int y = 0; y < image.height(); ++y)
        cmsDoTransform(transform.get(), image.constScanLine(y), converted.scanLine(y), cmsUInt32Number(image.width()));
    converted.setColorSpace(QColorSpace::SRgb);
    return converted;
}

// --- PNG through libpng --------------------------------------------------------------------

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void pngFlush(png_structp) {}

void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Takes pointers and keeps no local that needs a destructor, because the jump from pngError would
// skip it. After a failure `out` may hold part of a PNG, which encodePNG drops.
bool writePNG(const QImage *image, int colorType, QByteArray *out)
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
                 colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Also sets the matching gamma and chromaticities for readers that ignore the sRGB chunk. It
    // belongs before png_write_info, which writes these chunks out.
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // Filtered photographic rows compress as well with run-length matching as with a full
    // LZ77 search, at a fraction of the time.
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

namespace StillPicture {

QString defaultCMYKProfilePath()
{
    return defaultCMYKProfile;
}

bool isSRGB(const QColorSpace &space)
{
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return true;
    const auto transfer = space.transferFunction();
    if (transfer != QColorSpace::TransferFunction::SRgb
        && !(transfer == QColorSpace::TransferFunction::Gamma && std::abs(space.gamma() - 2.2f) <= 0.05f))
        return false;
    // Same curve, sRGB primaries: if muted colours barely move, the primaries are sRGB's.
    // (Saturated ones of a wider gamut would clip onto the sRGB primaries and seem to stay.)
    const QColorTransform toSRGB =
        space.withTransferFunction(QColorSpace::TransferFunction::SRgb).transformationToColorSpace(QColorSpace::SRgb);
    // One probe leans towards each primary, and a difference of 1 is allowed for rounding. Display
    // P3 shares the sRGB curve but fails here, its red of 160 moving to about 172.
    for (const QRgb probe : {qRgb(160, 80, 80), qRgb(80, 160, 80), qRgb(80, 80, 160)}) {
        const QRgb mapped = toSRGB.map(probe);
        if (std::abs(qRed(mapped) - qRed(probe)) > 1 || std::abs(qGreen(mapped) - qGreen(probe)) > 1
            || std::abs(qBlue(mapped) - qBlue(probe)) > 1)
            return false;
    }
    return true;
}

QImage toSRGB(QImage image)
{
    if (image.isNull() || isSRGB(image.colorSpace()))
        return image;
    // Qt transforms 32- and 64-bit RGB in place; anything narrower (indexed, grey, 24-bit)
    // would be converted back to its own format afterwards and lose precision.
    if (image.depth() < 32)
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.convertToColorSpace(QColorSpace::SRgb);
    return image;
}

QImage decode(const QByteArray &bytes, QSize cover)
{
    const QByteArray format = StillFormat::of(bytes);
    if (format.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAllocationLimit(StillFormat::AllocationLimitMiB);
    const QSize stored = reader.size();
    // Checked before any pixels are decoded. The product is taken in 64 bits because 70000 x 70000
    // is 4.9 billion, past the range of a 32-bit int.
    if (!stored.isValid() || stored.isEmpty() || qint64(stored.width()) * stored.height() > StillFormat::PixelLimit)
        return {};
    const QImageIOHandler::Transformations orientation = reader.transformation();

    QByteArray icc;
    if (format == "jpeg") {
        const std::optional<JpegFile::Header> header = JpegFile::readHeader(bytes);
        if (!header)
            return {};
        // Qt's reader does not read these pixels, so decodeCMYK has to apply the orientation
        // itself.
        if (header->cmyk)
            return decodeCMYK(bytes, *header, cover, orientation);
        icc = header->icc;
    }
    if (cover.isValid()) {
        // Scaling happens before the turn that setAutoTransform adds, so the size is given as
        // stored, not upright.
        if (const QSize smaller = storedCover(stored, cover, orientation); smaller != stored)
            reader.setScaledSize(smaller);
    }
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // For PNGs icc is empty, so they go on to toSRGB, which relies on the colour space the reader
    // attached.
    if (!icc.isEmpty() && !QColorSpace::fromIccProfile(icc).isValid())
        return convertWithProfile(std::move(image), icc);
    return toSRGB(std::move(image));
}

QByteArray encodePNG(const QImage &image)
{
    int colorType = 0;
    // writePNG hands rows over without converting them, so only the two formats whose bytes are
    // already in PNG's order are accepted; others give an empty array.
    switch (image.format()) {
    case QImage::Format_RGB888:
        colorType = PNG_COLOR_TYPE_RGB;
        break;
    case QImage::Format_RGBA8888:
        colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    default:
        return {};
    }
    QByteArray out;
    out.reserve(qsizetype(image.width()) * image.height() * 2);
    if (!writePNG(&image, colorType, &out))
        return {};
    return out;
}

} // namespace StillPicture
