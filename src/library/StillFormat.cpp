#include "StillFormat.h"

namespace StillFormat {

QByteArray of(QByteArrayView bytes)
{
    static constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";
    if (bytes.startsWith(QByteArrayView(pngSignature, 8)))
        return QByteArrayLiteral("png");
    if (bytes.size() > 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 && uchar(bytes[2]) == 0xFF)
        return QByteArrayLiteral("jpeg");
    return {};
}

} // namespace StillFormat
