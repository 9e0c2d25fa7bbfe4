// JPEG reading through libjpeg: gray files become 8-bit gray with the ramp,
// colour files 24-bit RGB (CMYK and YCCK are converted too); the JFIF density
// gives the resolution.
//
// Notes:
// 1. libjpeg reports errors by longjmp; as in the PNG reader, objects with
//    destructors live outside the functions that call setjmp.
// 2. libjpeg only warns about a file that ends early and fills the rest with
//    gray; that is reported here as an error, a truncated file is not whole.
#include "codecs.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <cerrno>
#include <csetjmp>

namespace imagefile::detail {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
    bool truncated = false;
};

void onError(j_common_ptr info) {
    auto* e = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, e->message);
    std::longjmp(e->jump, 1);
}

void onMessage(j_common_ptr info, int level) {
    auto* e = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) e->truncated = true;
}

struct Decoder {
    jpeg_decompress_struct info{};
    ErrorManager error{};
    std::FILE* file = nullptr;
    bool created = false;
    ~Decoder() {
        if (created) jpeg_destroy_decompress(&info);
        if (file) std::fclose(file);
    }
};

struct Header {
    int width = 0, height = 0, components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    int densityUnit = 0, xDensity = 0, yDensity = 0;
    bool adobe = false;
};

bool readHeader(Decoder& d, Header& h) {
    if (setjmp(d.error.jump)) return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_stdio_src(&d.info, d.file);
    jpeg_read_header(&d.info, TRUE);
    if (d.info.jpeg_color_space == JCS_GRAYSCALE) {
        d.info.out_color_space = JCS_GRAYSCALE;
    } else if (d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK) {
        d.info.out_color_space = JCS_CMYK;
    } else {
        d.info.out_color_space = JCS_RGB;
    }
    jpeg_start_decompress(&d.info);
    h.width = static_cast<int>(d.info.output_width);
    h.height = static_cast<int>(d.info.output_height);
    h.components = d.info.output_components;
    h.space = d.info.out_color_space;
    h.densityUnit = d.info.density_unit;
    h.xDensity = d.info.X_density;
    h.yDensity = d.info.Y_density;
    h.adobe = d.info.saw_Adobe_marker != 0;
    return true;
}

// Reads every scan line into `rows` (components bytes a pixel).
bool readRows(Decoder& d, std::uint8_t* rows, std::size_t stride) {
    if (setjmp(d.error.jump)) return false;
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = rows + stride * d.info.output_scanline;
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

}  // namespace

Image readJpeg(const std::string& path) {
    Decoder d;
    d.file = std::fopen(path.c_str(), "rb");
    if (!d.file) failErrno(path, errno);
    d.info.err = jpeg_std_error(&d.error.base);
    d.error.base.error_exit = onError;
    d.error.base.emit_message = onMessage;

    Header h;
    if (!readHeader(d, h)) fail(path, std::string("damaged JPEG file: ") + d.error.message);
    if (h.components != 1 && h.components != 3 && h.components != 4)
        fail(path, "unsupported JPEG colour space");

    Image image;
    image.type = FileType::Jpeg;
    image.compression = Compression::Jpeg;
    image.width = h.width;
    image.height = h.height;
    image.bitsPerPixel = h.components == 1 ? 8 : 24;
    if (h.components == 1) {
        image.gray = true;
        image.palette = grayRamp(8);
    }
    if (h.xDensity > 0 && h.yDensity > 0) {
        if (h.densityUnit == 1) {
            image.xDpi = h.xDensity;
            image.yDpi = h.yDensity;
        } else if (h.densityUnit == 2) {
            image.xDpi = dpiFromPerCentimetre(h.xDensity);
            image.yDpi = dpiFromPerCentimetre(h.yDensity);
        }
    }
    allocatePixels(image, path);

    if (h.components == 4) {
        std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(h.width) * 4 * static_cast<std::size_t>(h.height));
        if (!readRows(d, cmyk.data(), static_cast<std::size_t>(h.width) * 4))
            fail(path, std::string("damaged JPEG file: ") + d.error.message);
        // Adobe writes CMYK JPEGs inverted (255 is no ink).
        for (std::size_t i = 0, o = 0; i < cmyk.size(); i += 4, o += 3) {
            int c = cmyk[i], m = cmyk[i + 1], y = cmyk[i + 2], k = cmyk[i + 3];
            if (!h.adobe) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            image.pixels[o] = static_cast<std::uint8_t>(c * k / 255);
            image.pixels[o + 1] = static_cast<std::uint8_t>(m * k / 255);
            image.pixels[o + 2] = static_cast<std::uint8_t>(y * k / 255);
        }
    } else if (!readRows(d, image.pixels.data(), image.rowBytes())) {
        fail(path, std::string("damaged JPEG file: ") + d.error.message);
    }
    if (d.error.truncated) fail(path, "damaged JPEG file: the file is truncated");
    return image;
}

}  // namespace imagefile::detail
