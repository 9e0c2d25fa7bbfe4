// Windows bitmap files: 1, 4, 8, 24 and 32 bits, uncompressed (BI_RGB; a
// 32-bit BI_BITFIELDS file with the usual byte masks reads too), bottom-up or
// top-down, with colour table and resolution.
//
// Notes:
// 1. Header sizes 12 (OS/2 core header, 3-byte colour entries), 40, 52, 56,
//    108 and 124 are read; files are written with the 40-byte header and a
//    full colour table (2^bits entries), rows bottom-up padded to 4 bytes.
// 2. The fourth byte of a 32-bit pixel is kept as alpha. Most writers leave it
//    0 in a BI_RGB file; when every pixel's is 0 the image reads opaque.
// 3. BMP has no gray type: a 4 or 8-bit colour table that is the gray ramp
//    (or a 1-bit one of black and white) reads as gray.
#include "codecs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace imagefile::detail {
namespace {

// These are the compression codes from the info header; layoutOf refuses every other code.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

// BMP fields are little-endian; these helpers read and write them byte by byte, independent of
// host order.
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Each file row is padded to a multiple of 4 bytes. For example, width 10 at 24 bits gives
// (240+31)/32*4 = 32 bytes, while rowBytes() is 30.
std::size_t strideOf(int width, int bits) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
}

// What the headers of a BMP file say.
struct Layout {
    std::uint32_t dataOffset = 0, headerSize = 0, compression = kBiRgb, colorsUsed = 0;
    std::int64_t width = 0, height = 0;
    int bits = 0;
    bool topDown = false;
    std::int32_t xPpm = 0, yPpm = 0;
    // Reads every header field and checks it against the file's size. readBmp and updateBmp both
    // call it, so both accept the same files; every refusal throws through fail().
    std::size_t paletteEnd = 0;  // where the colour table begins (after the masks)
};

Layout layoutOf(const std::vector<std::uint8_t>& d, const std::string& path) {
    const auto damaged = [&](const std::string& what) { fail(path, "damaged BMP file: " + what); };
    // 14 bytes of file header plus the 12-byte core header, the smallest accepted, is the least a
    // file can hold.
    if (d.size() < 14 + 12 || d[0] != 'B' || d[1] != 'M') fail(path, "not a BMP file");
    Layout L;
    L.dataOffset = u32(&d[10]);
    L.headerSize = u32(&d[14]);
    const std::uint32_t headerSize = L.headerSize;
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
        headerSize != 108 && headerSize != 124)
        fail(path, "unsupported BMP header of " + std::to_string(headerSize) + " bytes");
    if (d.size() < 14 + static_cast<std::size_t>(headerSize)) damaged("file is truncated");
    const std::uint8_t* h = &d[14];
    // The 12-byte core header has 16-bit sides and no compression, resolution or colour count, so
    // those fields keep the Layout defaults (BI_RGB, 0, 0).
    if (headerSize == 12) {
        L.width = u16(h + 4);
        // The height is read as signed because a negative height marks a top-down file.
        L.height = static_cast<std::int16_t>(u16(h + 6));
        L.bits = u16(h + 10);
    } else {
        L.width = static_cast<std::int32_t>(u32(h + 4));
        L.height = static_cast<std::int32_t>(u32(h + 8));
        L.bits = u16(h + 14);
        L.compression = u32(h + 16);
        L.xPpm = static_cast<std::int32_t>(u32(h + 24));
        L.yPpm = static_cast<std::int32_t>(u32(h + 28));
        L.colorsUsed = u32(h + 32);
    }
    // The plane count sits at offset 8 in the core header and at offset 12 in the larger ones.
    if (u16(h + (headerSize == 12 ? 8 : 12)) != 1) damaged("plane count is not 1");
    L.topDown = L.height < 0;
    if (L.topDown) L.height = -L.height;
    const int bits = L.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        fail(path, "unsupported BMP depth of " + std::to_string(bits) + " bits");
    L.paletteEnd = 14 + static_cast<std::size_t>(headerSize);
    // Only 32-bit BI_BITFIELDS with the plain byte masks is accepted, so such pixels decode
    // exactly like BI_RGB. With a 40-byte header the masks follow it, so the colour table start
    // moves 12 bytes.
    if (L.compression == kBiBitfields && bits == 32) {
        // The masks follow a 40-byte header; larger headers hold them inside.
        std::size_t at = 14 + 40;
        if (headerSize == 40) L.paletteEnd += 12;
        if (d.size() < at + 12) damaged("file is truncated");
        if (u32(&d[at]) != 0x00FF0000u || u32(&d[at + 4]) != 0x0000FF00u || u32(&d[at + 8]) != 0x000000FFu)
            fail(path, "unsupported BMP colour masks");
    } else if (L.compression != kBiRgb) {
        // This also refuses BI_BITFIELDS at any depth other than 32.
        fail(path, "unsupported BMP compression " + std::to_string(L.compression));
    }
    // The sides are bounded before strideOf is called, so its int cast and products cannot
    // overflow.
    if (L.width <= 0 || L.height <= 0 || L.width > kMaxSide || L.height > kMaxSide)
        damaged("bad image size " + std::to_string(L.width) + " x " + std::to_string(L.height));
    const std::size_t stride = strideOf(static_cast<int>(L.width), bits);
    // Dividing instead of multiplying stride by height avoids overflow. Width and bits are both
    // positive here, so stride is never 0.
    if (L.dataOffset > d.size() || (d.size() - L.dataOffset) / stride < static_cast<std::size_t>(L.height))
        damaged("file is truncated");
    return L;
}

}  // namespace

// Reads the whole file into memory. This allocatePixels call is the two-argument form, so it
// checks only the size limits of codecs.h.
Image readBmp(const std::string& path) {
    const std::vector<std::uint8_t> d = readAll(path);
    const auto damaged = [&](const std::string& what) { fail(path, "damaged BMP file: " + what); };
    const Layout L = layoutOf(d, path);
    const int bits = L.bits;
    const std::uint32_t headerSize = L.headerSize, colorsUsed = L.colorsUsed, dataOffset = L.dataOffset;
    const std::size_t paletteEnd = L.paletteEnd;
    const std::int32_t xPpm = L.xPpm, yPpm = L.yPpm;
    const bool topDown = L.topDown;

    Image image;
    image.type = FileType::Bmp;
    image.compression = Compression::None;
    image.width = static_cast<int>(L.width);
    image.height = static_cast<int>(L.height);
    image.bitsPerPixel = bits;
    // Resolution is kept only when both counts are positive; otherwise xDpi and yDpi stay 0,
    // meaning no resolution.
    if (xPpm > 0 && yPpm > 0) {
        image.xDpi = dpiFromPerMetre(xPpm);
        image.yDpi = dpiFromPerMetre(yPpm);
    }

    // A colour count of 0 means the full 2^bits entries, and a larger count is treated as damage.
    // Core headers use 3-byte BGR entries and the rest 4-byte entries whose fourth byte is
    // ignored. fullPalette pads a short table with opaque black.
    if (bits <= 8) {
        const std::size_t max = std::size_t{1} << bits;
        std::size_t count = colorsUsed == 0 ? max : colorsUsed;
        if (count > max) damaged("colour table of " + std::to_string(colorsUsed) + " entries");
        const std::size_t entry = headerSize == 12 ? 3 : 4;
        if (d.size() < paletteEnd + count * entry) damaged("file is truncated");
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = &d[paletteEnd + i * entry];
            image.palette.push_back(Color{p[2], p[1], p[0], 255});
        }
        image.palette = fullPalette(image.palette, bits);
        const Color white{255, 255, 255, 255}, black{0, 0, 0, 255};
        // A 1-bit image is gray if it is black and white in either order. 4 and 8 bits must match
        // the gray ramp in either direction.
        image.gray = bits == 1 ? ((image.palette[0] == white && image.palette[1] == black) ||
                                  (image.palette[0] == black && image.palette[1] == white))
                               : (image.palette == grayRamp(bits) || image.palette == invertedGrayRamp(bits));
    }

    const std::size_t stride = strideOf(image.width, bits);
    allocatePixels(image, path);
    const std::size_t rowBytes = image.rowBytes();
    bool anyAlpha = false;
    for (int y = 0; y < image.height; ++y) {
        // Without the top-down flag the file stores the bottom row first. For height 3, image row
        // 0 comes from file row 2.
        const int fileRow = topDown ? y : image.height - 1 - y;
        const std::uint8_t* in = &d[dataOffset + stride * static_cast<std::size_t>(fileRow)];
        std::uint8_t* out = image.row(y);
        if (bits <= 8) {
            // Packed rows of 8 bits or fewer share the file's bit order, so they are copied as is
            // and the row padding is dropped.
            std::memcpy(out, in, rowBytes);
        } else {
            // The file stores B, G, R(, A); the image wants R, G, B(, A).
            const int n = bits / 8;
            for (int x = 0; x < image.width; ++x, in += n, out += n) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                if (n == 4) {
                    out[3] = in[3];
                    anyAlpha = anyAlpha || in[3] != 0;
                }
            }
        }
    }
    // When every fourth byte is 0, the image reads as fully opaque, as the header of this file
    // describes.
    if (bits == 32 && !anyAlpha)
        for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

void writeBmp(const std::string& path, const std::string& name, const Image& image) {
    const int bits = image.bitsPerPixel;
    const std::size_t stride = strideOf(image.width, bits);
    // The colour table is always written in full: 4 bytes for each of 2^bits entries. For example,
    // 8 bits gives 1024 bytes and a pixel offset of 1078.
    const std::size_t paletteBytes = bits <= 8 ? (std::size_t{4} << bits) : 0;
    const std::size_t offset = 14 + 40 + paletteBytes;
    const std::uint64_t total = offset + static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(image.height);
    // The file size field is 32 bits, so a larger total cannot be written.
    if (total > 0xFFFFFFFFu) fail(name, "image is too large for a BMP file");

    std::vector<std::uint8_t> head(offset, 0);
    head[0] = 'B';
    head[1] = 'M';
    put32(&head[2], static_cast<std::uint32_t>(total));
    put32(&head[10], static_cast<std::uint32_t>(offset));
    std::uint8_t* h = &head[14];
    put32(h, 40);
    put32(h + 4, static_cast<std::uint32_t>(image.width));
    put32(h + 8, static_cast<std::uint32_t>(image.height));  // positive: bottom-up
    put16(h + 12, 1);
    put16(h + 14, static_cast<std::uint16_t>(bits));
    put32(h + 16, kBiRgb);
    put32(h + 20, static_cast<std::uint32_t>(stride * static_cast<std::size_t>(image.height)));
    // When only one resolution is given, it is written for both axes.
    if (image.xDpi > 0 || image.yDpi > 0) {
        put32(h + 24, static_cast<std::uint32_t>(perMetreFromDpi(image.xDpi > 0 ? image.xDpi : image.yDpi)));
        put32(h + 28, static_cast<std::uint32_t>(perMetreFromDpi(image.yDpi > 0 ? image.yDpi : image.xDpi)));
    }
    if (bits <= 8) {
        put32(h + 32, 1u << bits);
        const std::vector<Color> full = fullPalette(image.palette, bits);
        for (std::size_t i = 0; i < full.size(); ++i) {
            std::uint8_t* p = &head[14 + 40 + 4 * i];
            // The fourth byte of each entry stays 0 from head's initialisation.
            p[0] = full[i].blue;
            p[1] = full[i].green;
            p[2] = full[i].red;
        }
    }

    // The file is written at path, the temporary file, while errors name name, the target.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) failErrno(name, errno);
    // errno is cleared so that a failing write or flush reports its own errno; the fclose errno is
    // used only when none was set.
    errno = 0;
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    // The row buffer is zeroed once. Each row overwrites only its pixel bytes, so the padding
    // stays 0.
    std::vector<std::uint8_t> row(stride, 0);
    const std::size_t rowBytes = image.rowBytes();
    // Rows are written from the bottom up, matching the positive height. Writing stops at the
    // first short write.
    for (int y = image.height - 1; ok && y >= 0; --y) {
        const std::uint8_t* in = image.row(y);
        if (bits <= 8) {
            std::memcpy(row.data(), in, rowBytes);
        } else {
            const int n = bits / 8;
            std::uint8_t* out = row.data();
            for (int x = 0; x < image.width; ++x, in += n, out += n) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                if (n == 4) out[3] = in[3];
            }
        }
        ok = std::fwrite(row.data(), 1, stride, f) == stride;
    }
    // Flushing is checked so that errors from buffered data surface before the close.
    ok = ok && std::fflush(f) == 0;
    const int errnum = errno;
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) failErrno(name, errnum != 0 ? errnum : errno);
}

std::vector<std::uint8_t> updateBmp(const std::vector<std::uint8_t>& source, const std::string& name,
                                    const Image& image) {
    // Only the pixel rows are replaced. The image must match the file's width, height, depth and
    // buffer size exactly, and its palette is not written.
    const Layout L = layoutOf(source, name);
    if (image.width != L.width || image.height != L.height || image.bitsPerPixel != L.bits ||
        image.pixels.size() != image.rowBytes() * static_cast<std::size_t>(image.height))
        fail(name, "the new pixels do not match the file's size or depth");
    // The rows are stored in place; headers, colour table and the bytes
    // between and after them stay as they are.
    std::vector<std::uint8_t> out = source;
    const std::size_t stride = strideOf(image.width, L.bits);
    const std::size_t rowBytes = image.rowBytes();
    // A file whose pixels all have a 0 fourth byte reads as opaque: opaque
    // pixels keep that 0.
    bool anyAlpha = false;
    // Scans the source's fourth bytes and stops at the first nonzero one; row order does not
    // matter for this test.
    if (L.bits == 32)
        for (int y = 0; y < image.height && !anyAlpha; ++y) {
            const std::uint8_t* in = &source[L.dataOffset + stride * static_cast<std::size_t>(y)];
            for (int x = 0; x < image.width; ++x) anyAlpha = anyAlpha || in[4 * x + 3] != 0;
        }
    for (int y = 0; y < image.height; ++y) {
        const int fileRow = L.topDown ? y : image.height - 1 - y;
        std::uint8_t* o = &out[L.dataOffset + stride * static_cast<std::size_t>(fileRow)];
        const std::uint8_t* in = image.row(y);
        // Packed rows overwrite only rowBytes bytes, so the file's own padding bytes survive.
        if (L.bits <= 8) {
            std::memcpy(o, in, rowBytes);
            continue;
        }
        const int n = L.bits / 8;
        for (int x = 0; x < image.width; ++x, in += n, o += n) {
            o[0] = in[2];
            o[1] = in[1];
            o[2] = in[0];
            // When the source read as opaque through all-zero fourth bytes, an opaque pixel is
            // stored back as 0, so the file keeps that form. Every other alpha is stored as given.
            if (n == 4) o[3] = !anyAlpha && in[3] == 255 ? 0 : in[3];
        }
    }
    return out;
}

}  // namespace imagefile::detail
