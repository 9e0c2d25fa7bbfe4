// Image services over blocks in memory, and image files made from blocks.
#include "session.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Gives bits per pixel for each block format, with 0 for any other code; callers take 0 as a bad
// format. The separated RGB format also counts as 24 bits, so its total size equals that of the
// three planes of width × height bytes each.
int formatBits(int format) {
    switch (format) {
    case IMAGEFORMAT_BITMAP: return 1;
    case IMAGEFORMAT_BYTEMAP: return 8;
    case IMAGEFORMAT_RGB:
    case IMAGEFORMAT_RGBSEPARATE: return 24;
    default: return 0;
    }
}

// Rows are padded to whole bytes, e.g. width 10 at 1 bit gives (10 + 7) / 8 = 2 bytes and width 10
// at 24 bits gives 30. The product is formed in size_t so that wide rows do not overflow int.
std::size_t rowBytes(int w, int bits) { return (static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) + 7) / 8; }

// Accepts only a non-null size whose sides both lie in 1 … 2^20 (1048576), which keeps the pixel
// counts later formed in size_t within range.
bool sizeOk(const Point2d* s) { return s && s->x > 0 && s->y > 0 && s->x <= 1 << 20 && s->y <= 1 << 20; }

// Pixel access for 1-, 8- and 24-bit interleaved blocks (value as 24-bit for RGB).
std::uint32_t pixel(const std::uint8_t* b, int w, int bits, int x, int y) {
    // Rows lie back to back at a rowBytes stride. One-bit pixels are packed with the most
    // significant bit first, so x = 10 reads byte 1 shifted by 7 − 2 = 5. The caller must keep x
    // and y inside the block.
    const std::uint8_t* row = b + rowBytes(w, bits) * static_cast<std::size_t>(y);
    if (bits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    if (bits == 8) return row[x];
    const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
    // The first byte of an RGB triple becomes bits 16–23 of the value, and setPixel writes the
    // bytes back in the same order.
    return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

// Writes with the layout that pixel reads. At 1 bit any nonzero v sets the bit and zero clears it,
// and at 8 bits only the low byte is kept.
void setPixel(std::uint8_t* b, int w, int bits, int x, int y, std::uint32_t v) {
    std::uint8_t* row = b + rowBytes(w, bits) * static_cast<std::size_t>(y);
    if (bits == 1) {
        std::uint8_t m = static_cast<std::uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<std::uint8_t>(v ? row[x >> 3] | m : row[x >> 3] & ~m);
    } else if (bits == 8) {
        row[x] = static_cast<std::uint8_t>(v);
    } else {
        std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
        p[0] = static_cast<std::uint8_t>(v >> 16);
        p[1] = static_cast<std::uint8_t>(v >> 8);
        p[2] = static_cast<std::uint8_t>(v);
    }
}

// Even-odd crossing test on a ray from (x, y) towards +x. The half-open comparison skips
// horizontal edges, so it never divides by zero, and it counts a vertex on the ray once. Starting
// j at n − 1 adds the closing edge, so the ring need not repeat its first point.
bool insidePolygon(const DPoint2d* pts, int n, double x, double y) {
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++)
        if ((pts[i].y > y) != (pts[j].y > y) &&
            x < (pts[j].x - pts[i].x) * (y - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x)
            inside = !inside;
    return inside;
}

// Maps a raster file code to the writer's type. For an unknown code *ok becomes false, and the
// caller must not use the returned type.
imagefile::FileType typeOf(int code, bool* ok) {
    *ok = true;
    switch (code) {
    case RASTERFILE_TIFF: return imagefile::FileType::Tiff;
    case RASTERFILE_PNG: return imagefile::FileType::Png;
    case RASTERFILE_BMP: return imagefile::FileType::Bmp;
    default: *ok = false; return imagefile::FileType::Jpeg;
    }
}

// PNG always gets Deflate and every type other than TIFF gets none. A TIFF code is taken by
// absolute value, and CCITT G4 is kept only for 1-bit images; other depths fall back to no
// compression.
imagefile::Compression compressionFor(imagefile::FileType t, int code, int bits) {
    using C = imagefile::Compression;
    if (t == imagefile::FileType::Png) return C::Deflate;
    if (t != imagefile::FileType::Tiff) return C::None;
    switch (std::abs(code)) {
    case RASTERCOMP_LZW: return C::Lzw;
    case RASTERCOMP_PACKBITS: return C::PackBits;
    case RASTERCOMP_DEFLATE: return C::Deflate;
    case RASTERCOMP_CCITT4: return bits == 1 ? C::CcittG4 : C::None;
    default: return C::None;
    }
}

// JPEG is refused before the type lookup. The type and compression are then set on img, and the
// writer's result is returned.
int createFile(WCharCP fileName, int fileType, imagefile::Image& img, int compression) {
    if (!fileName || !*fileName) return fail(MDLERR_BADARG);
    if (fileType == RASTERFILE_JPEG) return fail(MDLERR_CANNOTWRITEFORMAT);
    bool ok;
    img.type = typeOf(fileType, &ok);
    if (!ok) return fail(MDLERR_CANNOTWRITEFORMAT);
    img.compression = compressionFor(img.type, compression, img.bitsPerPixel);
    return writeImageFile(normalizePath(narrowOf(fileName)), img);
}

}  // namespace

// Returns 0 for a null size, a negative side or an unknown format. A 10 × 4 bitmap needs 2 × 4 = 8
// bytes.
std::size_t mdlImage_memorySize(const Point2d* size, int format) {
    int bits = formatBits(format);
    if (!size || size->x < 0 || size->y < 0 || bits == 0) return 0;
    return rowBytes(size->x, bits) * static_cast<std::size_t>(size->y);
}

// On success *out is a fresh calloc block of *outSize pixels and is never the input. On failure
// out and outSize are left as they were.
int mdlImage_rotate(std::uint8_t** out, Point2d* outSize, const std::uint8_t* in, const Point2d* inSize, int format,
                    double degrees) {
    return firewall([&]() -> int {
        int bits = formatBits(format);
        if (!out || !outSize || !in || !sizeOk(inSize) || bits == 0 || format == IMAGEFORMAT_RGBSEPARATE ||
            !std::isfinite(degrees))
            return fail(MDLERR_BADARG);
        int w = inSize->x, h = inSize->y;
        double q = degrees / 90.0;
        bool quarter = std::fabs(q - std::round(q)) < 1e-9;
        // Normalises whole quarter turns to 0…3, negatives included: −90 gives q = −1, fmod gives
        // −1, and (−1 % 4 + 4) % 4 = 3. 450 degrees gives 5, then 1.
        int turns = quarter ? ((static_cast<int>(std::fmod(std::round(q), 4.0)) % 4) + 4) % 4 : 0;
        double a = degrees * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
        // An odd number of quarter turns swaps width and height.
        Point2d s = turns % 2 ? Point2d{h, w} : Point2d{w, h};
        if (!quarter) {
            // Bounding box of the turned rectangle: 100 × 50 at 30 degrees gives 86.6 + 25 = 111.6
            // → 112 by 50 + 43.3 = 93.3 → 94. The 1e-9 keeps exact whole sizes from rounding up.
            double nw = std::fabs(w * c) + std::fabs(h * sn), nh = std::fabs(w * sn) + std::fabs(h * c);
            if (nw > (1 << 20) || nh > (1 << 20)) return fail(MDLERR_BADARG);
            s = Point2d{std::max(1, static_cast<int>(std::ceil(nw - 1e-9))),
                        std::max(1, static_cast<int>(std::ceil(nh - 1e-9)))};
        }
        std::size_t bytes = mdlImage_memorySize(&s, format);
        // Asks for at least one byte so the result is non-null even for a zero size, and
        // zero-fills so that pixels no source covers stay 0.
        auto* mem = static_cast<std::uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
        if (!mem) return fail(MDLERR_INSFMEMORY);
        if (quarter) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int nx = x, ny = y;
                    switch (turns) {
                    // With rows running down, source (x, y) moves to (y, w − 1 − x), so the
                    // top-right pixel (w − 1, 0) lands at the top-left (0, 0).
                    case 1: nx = y; ny = w - 1 - x; break;  // 90 degrees counter-clockwise
                    case 2: nx = w - 1 - x; ny = h - 1 - y; break;
                    case 3: nx = h - 1 - y; ny = x; break;
                    default: break;
                    }
                    setPixel(mem, s.x, bits, nx, ny, pixel(in, w, bits, x, y));
                }
        } else {
            // Turned about its centre into its bounding box, nearest pixel; uncovered corners stay 0.
            for (int y = 0; y < s.y; ++y)
                for (int x = 0; x < s.x; ++x) {
                    // Takes the output pixel centre relative to the output centre with Y pointing
                    // up. The next line rotates it back by the angle to find the source point, and
                    // the two after it return to source column and row, flipping Y back.
                    double X = x + 0.5 - s.x / 2.0, Y = s.y / 2.0 - (y + 0.5);
                    double sx = X * c + Y * sn, sy = -X * sn + Y * c;
                    int col = static_cast<int>(std::floor(sx + w / 2.0));
                    int row = static_cast<int>(std::floor(h / 2.0 - sy));
                    if (col >= 0 && col < w && row >= 0 && row < h)
                        setPixel(mem, s.x, bits, x, y, pixel(in, w, bits, col, row));
                }
        }
        *out = mem;
        *outSize = s;
        return 0;
    });
}

// Mirrors in place, and a middle row or column of an odd size stays put. Horizontal mirroring
// swaps pixel by pixel because 1-bit pixels share bytes. Vertical mirroring can swap whole rows,
// since every row is byte-aligned.
int mdlImage_mirror(std::uint8_t* image, const Point2d* size, int format, int direction) {
    return firewall([&]() -> int {
        int bits = formatBits(format);
        if (!image || !sizeOk(size) || bits == 0 || format == IMAGEFORMAT_RGBSEPARATE) return fail(MDLERR_BADARG);
        int w = size->x, h = size->y;
        if (direction == IMAGE_MIRROR_HORIZONTAL) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w / 2; ++x) {
                    std::uint32_t a = pixel(image, w, bits, x, y), b = pixel(image, w, bits, w - 1 - x, y);
                    setPixel(image, w, bits, x, y, b);
                    setPixel(image, w, bits, w - 1 - x, y, a);
                }
        } else if (direction == IMAGE_MIRROR_VERTICAL) {
            std::size_t rb = rowBytes(w, bits);
            std::vector<std::uint8_t> tmp(rb);
            for (int y = 0; y < h / 2; ++y) {
                std::uint8_t* a = image + rb * static_cast<std::size_t>(y);
                std::uint8_t* b = image + rb * static_cast<std::size_t>(h - 1 - y);
                std::memcpy(tmp.data(), a, rb);
                std::memcpy(a, b, rb);
                std::memcpy(b, tmp.data(), rb);
            }
        } else {
            return fail(MDLERR_BADARG);
        }
        return 0;
    });
}

// Splits interleaved triples into three planes of n = width × height bytes, red first: the green
// byte of pixel 5 goes to out[n + 5].
int mdlImage_RGBToRGBSeparate(std::uint8_t* out, const std::uint8_t* in, const Point2d* size, int colorMode) {
    if (!out || !in || !sizeOk(size) || (colorMode != RASTERCOLOR_RGB && colorMode != RASTERCOLOR_RGBA))
        return fail(MDLERR_BADARG);
    std::size_t n = static_cast<std::size_t>(size->x) * static_cast<std::size_t>(size->y);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < 3; ++k) out[k * n + i] = in[3 * i + k];
    return 0;
}

// The inverse of the split: byte k of pixel i comes from plane k at offset k × n + i.
int mdlImage_RGBSeparateToRGB(std::uint8_t* out, const std::uint8_t* in, const Point2d* size, int colorMode) {
    if (!out || !in || !sizeOk(size) || (colorMode != RASTERCOLOR_RGB && colorMode != RASTERCOLOR_RGBA))
        return fail(MDLERR_BADARG);
    std::size_t n = static_cast<std::size_t>(size->x) * static_cast<std::size_t>(size->y);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < 3; ++k) out[3 * i + k] = in[k * n + i];
    return 0;
}

// Tests each pixel centre (x + 0.5, y + 0.5) in pixel coordinates, and outside chooses which side
// gets the value. Only 1- and 8-bit blocks are accepted; at 1 bit any nonzero value sets the bit,
// and at 8 bits only the low byte is written.
int mdlImage_setMapPolygon(std::uint8_t* image, const Point2d* size, int format, const DPoint2d* points, int count,
                           bool outside, int value) {
    int bits = formatBits(format);
    if (!image || !sizeOk(size) || !points || count < 3 || (bits != 1 && bits != 8)) return fail(MDLERR_BADARG);
    for (int y = 0; y < size->y; ++y)
        for (int x = 0; x < size->x; ++x)
            if (insidePolygon(points, count, x + 0.5, y + 0.5) != outside)
                setPixel(image, size->x, bits, x, y, bits == 1 ? (value ? 1u : 0u) : static_cast<std::uint32_t>(value & 0xff));
    return 0;
}

// Fills matching pixels in all three separated planes, writing rgb[k] into plane k at offset k × n
// + i.
int mdlImage_setRGBPolygon(std::uint8_t* planes, const Point2d* size, const DPoint2d* points, int count, bool outside,
                           const std::uint8_t rgb[3]) {
    if (!planes || !sizeOk(size) || !points || count < 3 || !rgb) return fail(MDLERR_BADARG);
    std::size_t n = static_cast<std::size_t>(size->x) * static_cast<std::size_t>(size->y);
    for (int y = 0; y < size->y; ++y)
        for (int x = 0; x < size->x; ++x)
            if (insidePolygon(points, count, x + 0.5, y + 0.5) != outside) {
                std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(size->x) + static_cast<std::size_t>(x);
                for (std::size_t k = 0; k < 3; ++k) planes[k * n + i] = rgb[k];
            }
    return 0;
}

// Builds a 1-bit image from the caller's packed rows with no compression, and ignores the trailing
// flag and pointers. Outside TIFF the palette maps bit 0 to white and bit 1 to black.
int mdlImage_createFileFromBitMap(WCharCP fileName, int fileType, const Point2d* size, const std::uint8_t* bitmap, bool,
                                  const void*, const void*) {
    return firewall([&]() -> int {
        if (!sizeOk(size) || !bitmap) return fail(MDLERR_BADARG);
        imagefile::Image img = imagefile::blank(size->x, size->y, 1);
        std::memcpy(img.pixels.data(), bitmap, img.pixels.size());
        // The host's TIFF writer stores 1-bit images "min is black": a set bit is white.
        if (fileType == RASTERFILE_TIFF)
            img.palette = {imagefile::Color{0, 0, 0, 255}, imagefile::Color{255, 255, 255, 255}};
        else
            img.palette = {imagefile::Color{255, 255, 255, 255}, imagefile::Color{0, 0, 0, 255}};
        return createFile(fileName, fileType, img, RASTERCOMP_NONE);
    });
}

// With all three colour arrays and a mode other than gray, the palette gets paletteSize entries
// and is padded to 256 with opaque black, so paletteSize 0 gives an all-black palette. Otherwise
// the image is marked gray and the palette is left as blank made it.
int mdlImage_extCreateFileFromMap(WCharCP fileName, int fileType, int colorMode, const Point2d* size,
                                  const std::uint8_t* map, const std::uint8_t* red, const std::uint8_t* green,
                                  const std::uint8_t* blue, int paletteSize, int compression, int, const void*) {
    return firewall([&]() -> int {
        if (!sizeOk(size) || !map || paletteSize < 0 || paletteSize > 256) return fail(MDLERR_BADARG);
        imagefile::Image img = imagefile::blank(size->x, size->y, 8);
        std::memcpy(img.pixels.data(), map, img.pixels.size());
        if (red && green && blue && colorMode != RASTERCOLOR_GRAY) {
            img.gray = false;
            img.palette.assign(256, imagefile::Color{0, 0, 0, 255});
            for (int i = 0; i < paletteSize; ++i)
                img.palette[static_cast<std::size_t>(i)] = imagefile::Color{red[i], green[i], blue[i], 255};
        } else {
            img.gray = true;
        }
        return createFile(fileName, fileType, img, compression);
    });
}

// colorMode is ignored, and the planes are always interleaved as plain RGB into the new 24-bit
// image. If that conversion fails, mdlErrno is returned as the conversion left it.
int mdlImage_extCreateFileFromRGB(WCharCP fileName, int fileType, int colorMode, const Point2d* size,
                                  const std::uint8_t* planes, int compression, int, const void*) {
    return firewall([&]() -> int {
        if (!sizeOk(size) || !planes) return fail(MDLERR_BADARG);
        (void)colorMode;
        imagefile::Image img = imagefile::blank(size->x, size->y, 24);
        if (mdlImage_RGBSeparateToRGB(img.pixels.data(), planes, size, RASTERCOLOR_RGB) != 0) return mdlErrno;
        return createFile(fileName, fileType, img, compression);
    });
}
