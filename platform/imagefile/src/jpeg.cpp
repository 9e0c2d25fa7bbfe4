// JPEG reading through libjpeg: gray files become 8-bit gray with the ramp,
// colour files 24-bit RGB (CMYK and YCCK are converted too); the JFIF density
// gives the resolution.
//
// Notes:
// 1. libjpeg reports errors by longjmp; as in the PNG reader, objects with
//    destructors live outside the functions that call setjmp.
// 2. libjpeg only warns about a file that ends early (or a scan whose data
//    stops at a marker) and fills the rest with gray; here that stops the
//    read at once as a damaged file: a truncated file is not whole.
// 3. Before any pixel is decoded the claimed size is checked: against the
//    pixel limit, and against the file's size (under Huffman coding every
//    8 x 8 block of every component takes at least one bit). libjpeg's own
//    memory (a progressive file keeps every coefficient of the image) is
//    limited to what the read's budget has left.
#include "codecs.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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
    const int code = info->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
        e->truncated = true;
        info->err->format_message(info, e->message);
        std::longjmp(e->jump, 1);
    }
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

// Reads the markers up to the first scan: the size, the components and
// their blocks, with no pixel memory allocated yet.
bool readMarkers(Decoder& d, std::uint64_t* blocks) {
    if (setjmp(d.error.jump)) return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_stdio_src(&d.info, d.file);
    jpeg_read_header(&d.info, TRUE);
    // The components' block counts, as libjpeg sets them up for the first scan.
    const int hMax = d.info.max_h_samp_factor, vMax = d.info.max_v_samp_factor;
    *blocks = 0;
    for (int c = 0; c < d.info.num_components; ++c) {
        const jpeg_component_info& comp = d.info.comp_info[c];
        const std::uint64_t w = (static_cast<std::uint64_t>(d.info.image_width) * comp.h_samp_factor +
                                 8 * hMax - 1) / (8 * hMax);
        const std::uint64_t hgt = (static_cast<std::uint64_t>(d.info.image_height) * comp.v_samp_factor +
                                   8 * vMax - 1) / (8 * vMax);
        *blocks += w * hgt;
    }
    return true;
}

bool readHeader(Decoder& d, Header& h, long memoryLimit) {
    if (setjmp(d.error.jump)) return false;
    d.info.mem->max_memory_to_use = memoryLimit;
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

// Reads every scan line of a CMYK or YCCK file through `row` (4 bytes a
// pixel) and converts it to RGB into `image`.
bool readCmykRows(Decoder& d, std::uint8_t* row, Image& image, bool adobe) {
    if (setjmp(d.error.jump)) return false;
    while (d.info.output_scanline < d.info.output_height) {
        std::uint8_t* out = image.row(static_cast<int>(d.info.output_scanline));
        JSAMPROW in = row;
        jpeg_read_scanlines(&d.info, &in, 1);
        // Adobe writes CMYK JPEGs inverted (255 is no ink).
        for (int x = 0; x < image.width; ++x) {
            int c = row[4 * x], m = row[4 * x + 1], y = row[4 * x + 2], k = row[4 * x + 3];
            if (!adobe) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            out[3 * x] = static_cast<std::uint8_t>(c * k / 255);
            out[3 * x + 1] = static_cast<std::uint8_t>(m * k / 255);
            out[3 * x + 2] = static_cast<std::uint8_t>(y * k / 255);
        }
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

    std::uint64_t blocks = 0;
    if (!readMarkers(d, &blocks)) fail(path, std::string("damaged JPEG file: ") + d.error.message);
    const std::uint64_t width = d.info.image_width, height = d.info.image_height;
    if (width * height > maxPixels())
        throw TooLarge(path + ": image of " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels is larger than the limit of " + std::to_string(maxPixels()) + " pixels");
    const std::uint64_t size = fileSize(path);
    if (!d.info.arith_code && blocks > mulSaturated(size, 8))
        fail(path, "damaged JPEG file: its " + std::to_string(size) + " bytes cannot hold an image of " +
                       std::to_string(width) + " x " + std::to_string(height) + " pixels");
    // The pixels (at most 3 bytes each) and a CMYK row come first; libjpeg
    // may use what they leave of the budget (0 would mean no limit to it).
    Budget budget(path);
    const std::uint64_t ours = width * height * (d.info.num_components == 1 ? 1 : 3) + width * 4;
    if (ours >= budget.left()) budget.charge(ours, "pixels");
    const long memoryLimit = static_cast<long>(std::min<std::uint64_t>(budget.left() - ours, LONG_MAX));

    Header h;
    if (!readHeader(d, h, memoryLimit)) fail(path, std::string("damaged JPEG file: ") + d.error.message);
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
    allocatePixels(image, path, budget);

    if (h.components == 4) {
        budget.charge(static_cast<std::uint64_t>(h.width) * 4, "CMYK row");
        std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(h.width) * 4);
        if (!readCmykRows(d, cmyk.data(), image, h.adobe))
            fail(path, std::string("damaged JPEG file: ") + d.error.message);
    } else if (!readRows(d, image.pixels.data(), image.rowBytes())) {
        fail(path, std::string("damaged JPEG file: ") + d.error.message);
    }
    if (d.error.truncated) fail(path, "damaged JPEG file: the file is truncated");
    return image;
}

}  // namespace imagefile::detail
