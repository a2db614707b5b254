#include "MediaFixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QtEndian>

QByteArray encoded(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        qFatal("cannot encode fixture as %s", format);
    return bytes;
}

QByteArray jpegWithOrientation(const QImage &image, quint16 orientation)
{
    const QByteArray jpeg = encoded(image, "jpg", 95);
    // A big-endian TIFF header with one IFD entry: tag 0x0112 (Orientation), SHORT, count 1.
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("MM\0\x2a\0\0\0\x08", 8);
    exif += QByteArray("\0\x01", 2);
    exif += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);
    exif += char(orientation >> 8);
    exif += char(orientation & 0xff);
    exif += QByteArray(6, '\0'); // padding of the value field, then no next IFD
    QByteArray segment("\xff\xe1", 2);
    segment += char((exif.size() + 2) >> 8);
    segment += char((exif.size() + 2) & 0xff);
    segment += exif;
    // After SOI and the JFIF APP0 segment.
    int at = 2;
    if (quint8(jpeg[2]) == 0xff && quint8(jpeg[3]) == 0xe0)
        at = 4 + qFromBigEndian<quint16>(jpeg.constData() + 4);
    return jpeg.left(at) + segment + jpeg.mid(at);
}

QByteArray taggedPNG(QSize size, QColor color, const QColorSpace &space)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    image.setColorSpace(space);
    return encoded(image, "png");
}

namespace {

quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray chunk(const char *type, const QByteArray &body)
{
    const QByteArray typed = QByteArray(type) + body;
    return bigEndian(quint32(body.size())) + typed + bigEndian(crc32(typed));
}

} // namespace

QByteArray gammaPNG(QSize size, QColor color, quint32 gamma)
{
    const QByteArray plain = taggedPNG(size, color, QColorSpace());
    QByteArray chromaticities;
    // White point, red, green, blue of sRGB, × 100 000.
    for (const quint32 value : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
        chromaticities += bigEndian(value);
    // After the signature (8) and the IHDR chunk (25).
    return plain.left(33) + chunk("gAMA", bigEndian(gamma)) + chunk("cHRM", chromaticities) + plain.mid(33);
}

QImage decodedForCheck(const QByteArray &bytes)
{
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        qFatal("exported bytes are no image");
    return image.convertToFormat(QImage::Format_RGBA8888);
}

bool isRGBA8PNG(const QByteArray &bytes)
{
    // Signature (8), IHDR length and type (8), width, height (8), then bit depth and colour type.
    return bytes.startsWith("\x89PNG\r\n\x1a\n") && bytes.size() > 26 && bytes.mid(12, 4) == "IHDR"
        && quint8(bytes[24]) == 8 && quint8(bytes[25]) == 6;
}
