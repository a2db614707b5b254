/*
 * Turns libjpeg's fatal errors into return values: readHeader parses just the markers, and
 * decodeRows unpacks a band of rows at n/8 scale into a buffer the caller owns. Both set their
 * jump point before calling open, so an error in the library lands back in them, releases the
 * decompressor and gives an empty result or false. The two scale helpers let callers size that
 * buffer beforehand.
 */
#include "JpegFile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

// libjpeg reports errors by longjmp; the functions that call it keep only trivially
// destructible locals between setjmp and the library calls.
struct JpegError
{
    // Must stay the first member: jpegErrorExit gets a pointer to it and casts that to the whole
    // JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

void jpegSilence(j_common_ptr, int) {}

void open(jpeg_decompress_struct *info, JpegError *error, const QByteArray &data)
{
    info->err = jpeg_std_error(&error->manager);
    error->manager.error_exit = jpegErrorExit;
    error->manager.emit_message = jpegSilence;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, reinterpret_cast<const unsigned char *>(data.constData()),
                 static_cast<unsigned long>(data.size()));
}

} // namespace

namespace JpegFile {

std::optional<Header> readHeader(const QByteArray &data)
{
    jpeg_decompress_struct info;
    JpegError error;
    JOCTET *icc = nullptr;
    if (setjmp(error.jump)) {
        std::free(icc);
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    open(&info, &error, data);
    // Has to come before jpeg_read_header, which discards the contents of markers it was not asked
    // to save. ICC profiles are stored in APP2.
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    unsigned int iccLength = 0;
    if (!jpeg_read_icc_profile(&info, &icc, &iccLength))
        icc = nullptr;
    Header header;
    header.size = QSize(static_cast<int>(info.image_width), static_cast<int>(info.image_height));
    header.cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    header.adobeInverted = info.saw_Adobe_marker;
    if (icc)
        header.icc = QByteArray(reinterpret_cast<const char *>(icc), qsizetype(iccLength));
    std::free(icc);
    jpeg_destroy_decompress(&info);
    return header;
}

int scaledSize(int size, int numerator)
{
    // A side of 1001 at 3/8 gives (3003 + 7) / 8 = 376, where plain division would give 375.
    return (size * numerator + 7) / 8; // libjpeg rounds up
}

int scaleNumerator(QSize stored, QSize atLeast)
{
    // Tried in ascending order, so the first fit is the smallest: 4000x3000 for 1536x864 fails at
    // 3 (1500 wide) and returns 4.
    for (int numerator = 1; numerator < 8; ++numerator) {
        if (scaledSize(stored.width(), numerator) >= atLeast.width()
            && scaledSize(stored.height(), numerator) >= atLeast.height())
            return numerator;
    }
    return 8;
}

bool decodeRows(const QByteArray &data, const Rows &job)
{
    jpeg_decompress_struct info;
    JpegError error;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    open(&info, &error, data);
    jpeg_read_header(&info, TRUE);
    info.scale_num = static_cast<unsigned int>(job.scaleNumerator);
    info.scale_denom = 8;
    info.out_color_space = job.cmyk ? JCS_CMYK : JCS_EXT_RGB;
    info.dct_method = JDCT_ISLOW;
    info.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&info);
    if (job.firstRow > 0)
        jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(job.firstRow));
    while (static_cast<int>(info.output_scanline) < job.lastRow) {
        // output_scanline counts skipped rows too: with firstRow 100 the first row read is number
        // 100 and goes to the start of pixels.
        JSAMPROW row = job.pixels + (static_cast<int>(info.output_scanline) - job.firstRow) * job.rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // The rows below are never decoded.
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace JpegFile
