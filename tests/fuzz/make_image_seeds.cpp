// Writes the image readers' seed corpora: small real files of each type in
// the depths and compressions the readers take (through imagefile::write,
// and libjpeg for JPEG), beside the hostile files of tests/imagefile/hostile.
// Build and run from this folder against a Linux build:
//   c++ -std=c++17 -I../../platform/imagefile/include make_image_seeds.cpp \
//       ../../build/linux/platform/imagefile/libimagefile.a -ltiff -lpng -ljpeg -o /tmp/seeds
//   /tmp/seeds
#include "imagefile/imagefile.h"

#include <cstdio>
#include <jpeglib.h>

#include <string>

using namespace imagefile;

namespace {

// Fills every byte of each row, padding bits included, with (i * 37 + y * 11) % 251, masked to its
// low four bits on rows where y % 3 is 0, so the seeds mix busy rows with rows of small values;
// for example y = 0, i = 1 gives 37 & 0x0F = 5, and y = 1, i = 0 gives 11.
Image pattern(int w, int h, int bits) {
    Image image = blank(w, h, bits);
    for (int y = 0; y < h; ++y)
        for (std::size_t i = 0; i < image.rowBytes(); ++i)
            image.row(y)[i] = static_cast<std::uint8_t>((i * 37 + static_cast<std::size_t>(y) * 11) % 251 & (y % 3 ? 0xFF : 0x0F));
    // The 4- and 8-bit images are marked not gray, which is what the seeds named palette carry;
    // the gray PNG seed in main sets gray back to true on its own copy.
    if (bits == 4 || bits == 8) image.gray = false;
    return image;
}

// Takes the image by value, so setting the type, compression and resolution here leaves the
// caller's image as it was, and the same pattern can be saved again in another type.
void save(const std::string& name, Image image, FileType type, Compression c) {
    image.type = type;
    image.compression = c;
    image.xDpi = image.yDpi = 200;
    write(name, image);
}

// Writes JPEG through libjpeg directly: 1 component is grayscale, 3 is RGB and any other count is
// taken as CMYK. jpeg_set_defaults needs in_color_space set first, and the progressive scan script
// must come after it, since the defaults replace the scan settings.
void jpeg(const std::string& name, int w, int h, int components, bool progressive) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    std::FILE* f = std::fopen(name.c_str(), "wb");
    jpeg_stdio_dest(&info, f);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 50, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // One row of w * components bytes, refilled for each scanline with (i * 7 + scanline * 5) %
    // 256; on scanline 2, byte 3 gets 31.
    std::string row(static_cast<std::size_t>(w * components), '\0');
    // jpeg_write_scanlines moves next_scanline on by the rows it takes, so this runs once per
    // image row.
    while (info.next_scanline < info.image_height) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<char>((i * 7 + info.next_scanline * 5) % 256);
        JSAMPROW p = reinterpret_cast<JSAMPROW>(&row[0]);
        jpeg_write_scanlines(&info, &p, 1);
    }
    // Finishing before destroying the compressor and before closing the file writes out the end of
    // the stream.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
}

}  // namespace

// The paths are relative, so it runs from the folder holding the seeds/tiff, seeds/png, seeds/bmp
// and seeds/jpeg folders; each name gives the depth, the size and, for TIFF, the compression.
int main() {
    save("seeds/tiff/bilevel-37x21-g4.tif", pattern(37, 21, 1), FileType::Tiff, Compression::CcittG4);
    save("seeds/tiff/bilevel-37x21-packbits.tif", pattern(37, 21, 1), FileType::Tiff, Compression::PackBits);
    save("seeds/tiff/palette4-19x9-none.tif", pattern(19, 9, 4), FileType::Tiff, Compression::None);
    save("seeds/tiff/palette8-16x12-lzw.tif", pattern(16, 12, 8), FileType::Tiff, Compression::Lzw);
    save("seeds/tiff/rgb-12x10-deflate.tif", pattern(12, 10, 24), FileType::Tiff, Compression::Deflate);
    save("seeds/tiff/rgba-9x7-lzw.tif", pattern(9, 7, 32), FileType::Tiff, Compression::Lzw);
    save("seeds/png/bilevel-37x21.png", pattern(37, 21, 1), FileType::Png, Compression::Deflate);
    save("seeds/png/palette4-19x9.png", pattern(19, 9, 4), FileType::Png, Compression::Deflate);
    save("seeds/png/palette8-16x12.png", pattern(16, 12, 8), FileType::Png, Compression::Deflate);
    Image gray = pattern(16, 12, 8);
    gray.gray = true;
    save("seeds/png/gray8-16x12.png", gray, FileType::Png, Compression::Deflate);
    save("seeds/png/rgb-12x10.png", pattern(12, 10, 24), FileType::Png, Compression::Deflate);
    save("seeds/png/rgba-9x7.png", pattern(9, 7, 32), FileType::Png, Compression::Deflate);
    save("seeds/bmp/bilevel-37x21.bmp", pattern(37, 21, 1), FileType::Bmp, Compression::None);
    save("seeds/bmp/palette4-19x9.bmp", pattern(19, 9, 4), FileType::Bmp, Compression::None);
    save("seeds/bmp/palette8-16x12.bmp", pattern(16, 12, 8), FileType::Bmp, Compression::None);
    save("seeds/bmp/rgb-12x10.bmp", pattern(12, 10, 24), FileType::Bmp, Compression::None);
    save("seeds/bmp/rgba-9x7.bmp", pattern(9, 7, 32), FileType::Bmp, Compression::None);
    jpeg("seeds/jpeg/gray-16x16.jpg", 16, 16, 1, false);
    jpeg("seeds/jpeg/rgb-24x16.jpg", 24, 16, 3, false);
    jpeg("seeds/jpeg/rgb-24x16-progressive.jpg", 24, 16, 3, true);
    jpeg("seeds/jpeg/cmyk-16x8.jpg", 16, 8, 4, false);
    return 0;
}
