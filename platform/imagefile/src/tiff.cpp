// TIFF through libtiff: 1, 4 and 8 bits gray or palette, 24-bit RGB, 32-bit
// RGBA; none, PackBits, LZW, Deflate and (1 bit) CCITT G4 compression.
//
// Notes:
// 1. Bilevel and gray files keep their raw values; the photometric tag becomes
//    the palette (min-is-white: value 0 white). On writing, a 1-bit palette of
//    white and black in either order, and a gray ramp either way round, go out
//    as min-is-white or min-is-black; any other palette as a colour map.
// 2. Files outside the direct cases (YCbCr, 16 bits per sample, separate
//    planes, CMYK, mirrored orientations, ...) are read through libtiff's RGBA interface as 32-bit
//    RGBA. A compression we cannot write (JPEG-in-TIFF, CCITT G3, ZSTD, ...)
//    is reported as the nearest one we can: CCITT G4 for 1 bit, else LZW.
// 3. libtiff's messages are collected per file, never printed.
#include "codecs.h"

#include <tiffio.h>


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

namespace imagefile::detail {
namespace {

struct Messages {
    std::string error;  // libtiff's first error
    int errnum = 0;     // errno when it was raised (a failed read or write)
};

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* m = static_cast<Messages*>(user);
    const int errnum = errno;
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    if (m->error.empty()) {
        m->error = text;
        m->errnum = errnum;
        (void)module;
    }
    return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, Closer>;

// `maxAlloc`: the most libtiff may allocate at once (0: its own default).
TiffPtr open(const std::string& path, const char* mode, Messages& messages, std::uint64_t maxAlloc = 0) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &messages);
    if (maxAlloc > 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            options, static_cast<tmsize_t>(std::min<std::uint64_t>(maxAlloc, INT64_MAX)));
    TIFF* tif = TIFFOpenExt(path.c_str(), mode, options);
    TIFFOpenOptionsFree(options);
    return TiffPtr(tif);
}

// Whether the file system holding `path` has no block left for a user.
bool diskFull(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(folder, error);
    return !error && space.available == 0;
}

[[noreturn]] void damaged(const std::string& path, const Messages& m, const std::string& fallback) {
    fail(path, "damaged TIFF file: " + (m.error.empty() ? fallback : m.error));
}

Compression compressionFromTag(uint16_t tag, int bits) {
    switch (tag) {
        case COMPRESSION_NONE: return Compression::None;
        case COMPRESSION_PACKBITS: return Compression::PackBits;
        case COMPRESSION_LZW: return Compression::Lzw;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return Compression::Deflate;
        case COMPRESSION_CCITTFAX4: return Compression::CcittG4;
        default: return bits == 1 ? Compression::CcittG4 : Compression::Lzw;
    }
}

uint16_t tagFromCompression(Compression c) {
    switch (c) {
        case Compression::None: return COMPRESSION_NONE;
        case Compression::PackBits: return COMPRESSION_PACKBITS;
        case Compression::Lzw: return COMPRESSION_LZW;
        case Compression::Deflate: return COMPRESSION_ADOBE_DEFLATE;
        case Compression::CcittG4: return COMPRESSION_CCITTFAX4;
        case Compression::Jpeg: break;
    }
    return COMPRESSION_NONE;
}

void readResolution(TIFF* tif, Image& image) {
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const bool hasX = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) == 1 && x > 0;
    const bool hasY = TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) == 1 && y > 0;
    if (!hasX && !hasY) return;
    if (!hasX) x = y;
    if (!hasY) y = x;
    if (unit == RESUNIT_CENTIMETER) {
        image.xDpi = dpiFromPerCentimetre(x);
        image.yDpi = dpiFromPerCentimetre(y);
    } else if (unit == RESUNIT_INCH) {
        image.xDpi = std::round(x * 100.0) / 100.0;
        image.yDpi = std::round(y * 100.0) / 100.0;
    }
    // RESUNIT_NONE gives an aspect ratio only: no resolution.
}

// The most bytes one compressed byte can decode to under `compression`, for
// rows of `scanline` bytes; 0 when no bound is known (the pixel limit alone
// then bounds the read).
std::uint64_t maxExpansion(uint16_t compression, std::uint64_t scanline) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;  // two bytes repeat a byte 128 times
        case COMPRESSION_LZW: return 2800;     // a 12-bit code stands for at most 4096 bytes
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return 1100;  // deflate's own ceiling is 1032
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4: return mulSaturated(scanline, 8);  // a row takes a bit at least
        case COMPRESSION_OJPEG:
        case COMPRESSION_JPEG: return 2048;  // an 8 x 8 block takes a bit at least
        default: return 0;
    }
}

// Bytes a decoder may produce beyond the ratio for tiny files (headers,
// padding of a last strip or tile).
constexpr std::uint64_t kExpansionSlack = std::uint64_t{1} << 20;

// Largest tile a reader accepts: writers use tiles of 16 to 1024 pixels a
// side; a tile of more bytes than this is a damaged or hostile file.
constexpr std::uint64_t kMaxTileBytes = std::uint64_t{64} << 20;

// Refuses a file whose strips or tiles hold too few bytes for the image it
// claims: the claimed size must be reachable from the compressed bytes (the
// sum of the strip or tile byte counts, at most the file's size) at the
// codec's largest ratio.
void checkClaim(TIFF* t, const std::string& path, const Messages& m, uint16_t compression,
                uint16_t planar, uint16_t spp, uint32_t height) {
    const std::uint64_t size = fileSize(path);
    const bool tiled = TIFFIsTiled(t) != 0;
    const uint32_t n = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    std::uint64_t held = 0;
    for (uint32_t i = 0; i < n && held < size; ++i) held += std::min(TIFFGetStrileByteCount(t, i), size);
    held = std::min(held, size);
    const std::uint64_t scanline = static_cast<std::uint64_t>(TIFFScanlineSize64(t));
    std::uint64_t claimed =
        tiled ? mulSaturated(static_cast<std::uint64_t>(TIFFTileSize64(t)), n)
              : mulSaturated(mulSaturated(scanline, height),
                             planar == PLANARCONFIG_SEPARATE ? spp : 1);
    if (claimed == 0) damaged(path, m, "image without data");
    // These reasons are the file's own, whatever libtiff said before.
    const std::uint64_t ratio = maxExpansion(compression, scanline);
    if (ratio != 0 && claimed > mulSaturated(held, ratio) + kExpansionSlack)
        fail(path, "damaged TIFF file: its " + std::to_string(held) +
                       " bytes of image data cannot hold the " + std::to_string(claimed) +
                       " bytes its size claims");
    if (tiled) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
        if (static_cast<std::uint64_t>(TIFFTileSize64(t)) > kMaxTileBytes)
            fail(path, "damaged TIFF file: tiles of " + std::to_string(tw) + " x " + std::to_string(th) +
                           " pixels are larger than any writer makes");
    }
}

// Reads the raw rows (strips or tiles) of a contiguous image whose rows are
// image.rowBytes() long.
void readRaw(TIFF* tif, Image& image, const std::string& path, const Messages& m, Budget& budget) {
    const std::size_t rowBytes = image.rowBytes();
    if (!TIFFIsTiled(tif)) {
        if (static_cast<std::size_t>(TIFFScanlineSize64(tif)) != rowBytes)
            damaged(path, m, "unexpected scan line size");
        for (int y = 0; y < image.height; ++y)
            if (TIFFReadScanline(tif, image.row(y), static_cast<uint32_t>(y), 0) < 0)
                damaged(path, m, "cannot read a scan line");
        return;
    }
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tileBytes = TIFFTileSize(tif);
    const tmsize_t tileRow = TIFFTileRowSize(tif);
    // Tile widths are multiples of 16, so every tile starts on a whole byte.
    if (tw == 0 || th == 0 || tw % 16 != 0 || tileBytes <= 0 || tileRow <= 0)
        damaged(path, m, "bad tile size");
    budget.charge(static_cast<std::uint64_t>(tileBytes), "tile buffer");
    std::vector<uint8_t> tile(static_cast<std::size_t>(tileBytes));
    const int bits = image.bitsPerPixel;
    for (uint32_t ty = 0; ty < static_cast<uint32_t>(image.height); ty += th) {
        for (uint32_t tx = 0; tx < static_cast<uint32_t>(image.width); tx += tw) {
            if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0)
                damaged(path, m, "cannot read a tile");
            const std::size_t offset = static_cast<std::size_t>(tx) * bits / 8;
            const std::size_t n =
                std::min(static_cast<std::size_t>(tileRow), rowBytes - offset);
            for (uint32_t r = 0; r < th && ty + r < static_cast<uint32_t>(image.height); ++r)
                std::memcpy(image.row(static_cast<int>(ty + r)) + offset,
                            tile.data() + static_cast<std::size_t>(r) * tileRow, n);
        }
    }
}

// What a page's tags say of its size and sample layout, with libtiff's
// defaults for the tags it leaves out (a missing photometric tag reads as RGB
// for three or more samples, else min-is-white). `sized` is false without
// both size tags.
struct PageLayout {
    uint32_t width = 0, height = 0;
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG,
             compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
    bool sized = false;
};

PageLayout pageLayout(TIFF* t) {
    PageLayout L;
    L.sized = TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &L.width) && TIFFGetField(t, TIFFTAG_IMAGELENGTH, &L.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &L.bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &L.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &L.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &L.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &L.orientation);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &L.photometric))
        L.photometric = L.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    return L;
}

// The bits per pixel of an Image that holds the page's samples as the file
// stores them (rows turned over for a bottom-up file), or 0 when the page is
// read through libtiff's RGBA interface. Mirrored and transposed layouts go
// that way too, as the RGBA interface knows them all.
int directBits(uint16_t photometric, uint16_t bps, uint16_t spp, uint16_t planar, uint16_t orientation) {
    const bool rowsAsStored = orientation == ORIENTATION_TOPLEFT || orientation == ORIENTATION_BOTLEFT;
    if (!rowsAsStored || (planar != PLANARCONFIG_CONTIG && spp != 1)) return 0;
    const bool grayish = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
    if (spp == 1 && (bps == 1 || bps == 4 || bps == 8) && (grayish || photometric == PHOTOMETRIC_PALETTE))
        return bps;
    if (photometric == PHOTOMETRIC_RGB && bps == 8 && (spp == 3 || spp == 4)) return spp * 8;
    return 0;
}

// The image with its top row first, for a file whose rows run bottom up.
Image& upright(Image& image, uint16_t orientation) {
    if (orientation != ORIENTATION_BOTLEFT) return image;
    const std::size_t n = image.rowBytes();
    for (int top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(image.row(top), image.row(top) + n, image.row(bottom));
    return image;
}

}  // namespace

int tiffPageCount(const std::string& path) {
    Messages m;
    TiffPtr tif = open(path, "r", m);
    if (!tif) fail(path, "not a TIFF file or damaged" + (m.error.empty() ? "" : ": " + m.error));
    return static_cast<int>(TIFFNumberOfDirectories(tif.get()));
}

Image readTiff(const std::string& path, int page) {
    Messages m;
    Budget budget(path);
    TiffPtr tif = open(path, "r", m, budget.left());
    if (!tif) fail(path, "not a TIFF file or damaged" + (m.error.empty() ? "" : ": " + m.error));
    TIFF* t = tif.get();
    if (page != 0 && (page < 0 || !TIFFSetDirectory(t, static_cast<tdir_t>(page))))
        fail(path, "has no page " + std::to_string(page + 1));

    const PageLayout layout = pageLayout(t);
    if (!layout.sized) damaged(path, m, "no image size");
    const uint32_t width = layout.width, height = layout.height;
    const uint16_t bps = layout.bps, spp = layout.spp, photometric = layout.photometric, planar = layout.planar,
                   compression = layout.compression;
    if (width == 0 || height == 0 || width > static_cast<uint32_t>(kMaxSide) ||
        height > static_cast<uint32_t>(kMaxSide))
        fail(path, "unsupported image size " + std::to_string(width) + " x " + std::to_string(height));
    checkClaim(t, path, m, compression, planar, spp, height);

    Image image;
    image.type = FileType::Tiff;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    readResolution(t, image);

    const uint16_t orientation = layout.orientation;
    const int direct = directBits(photometric, bps, spp, planar, orientation);
    if (direct >= 1 && direct <= 8) {
        image.bitsPerPixel = bps;
        if (photometric == PHOTOMETRIC_PALETTE) {
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) damaged(path, m, "palette image without colour map");
            const int n = 1 << bps;
            // Some writers store 8-bit values in the 16-bit colour map.
            bool eightBit = true;
            for (int i = 0; i < n; ++i)
                if (r[i] > 255 || g[i] > 255 || b[i] > 255) eightBit = false;
            const int shift = eightBit ? 0 : 8;
            for (int i = 0; i < n; ++i)
                image.palette.push_back(Color{static_cast<uint8_t>(r[i] >> shift),
                                              static_cast<uint8_t>(g[i] >> shift),
                                              static_cast<uint8_t>(b[i] >> shift), 255});
        } else {
            image.gray = true;
            image.palette = photometric == PHOTOMETRIC_MINISWHITE ? invertedGrayRamp(bps) : grayRamp(bps);
        }
        image.compression = compressionFromTag(compression, bps);
        allocatePixels(image, path, budget);
        readRaw(t, image, path, m, budget);
        upright(image, orientation);
        return image;  // moved, not copied
    }
    if (direct == 24 || direct == 32) {
        image.bitsPerPixel = spp == 3 ? 24 : 32;
        image.compression = compressionFromTag(compression, image.bitsPerPixel);
        allocatePixels(image, path, budget);
        readRaw(t, image, path, m, budget);
        upright(image, orientation);
        return image;  // moved, not copied
    }

    // Everything else through the RGBA interface.
    char why[1024] = "";
    if (!TIFFRGBAImageOK(t, why)) fail(path, std::string("unsupported TIFF image: ") + why);
    image.bitsPerPixel = 32;
    image.compression = compressionFromTag(compression, 32);
    allocatePixels(image, path, budget);
    // libtiff decodes a whole strip or tile at a time.
    budget.charge(static_cast<std::uint64_t>(TIFFIsTiled(t) ? TIFFTileSize64(t) : TIFFStripSize64(t)),
                  TIFFIsTiled(t) ? "tile buffer" : "strip buffer");
    // The packed pixels are decoded straight into the image's buffer (4 bytes
    // a pixel either way) and unpacked in place: one copy of the image.
    auto* packed = reinterpret_cast<uint32_t*>(image.pixels.data());
    if (!TIFFReadRGBAImageOriented(t, width, height, packed, ORIENTATION_TOPLEFT, 0))
        damaged(path, m, "cannot decode image");
    const std::size_t count = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t v;
        uint8_t* p = image.pixels.data() + 4 * i;
        std::memcpy(&v, p, 4);
        p[0] = static_cast<uint8_t>(TIFFGetR(v));
        p[1] = static_cast<uint8_t>(TIFFGetG(v));
        p[2] = static_cast<uint8_t>(TIFFGetB(v));
        p[3] = static_cast<uint8_t>(TIFFGetA(v));
    }
    return image;
}

void writeTiff(const std::string& path, const std::string& name, const Image& image) {
    Messages m;
    TiffPtr tif = open(path, "w", m);
    // libtiff writes the header as it opens: a full disk shows here first.
    if (!tif && m.errnum == 0 && diskFull(path)) failErrno(name, ENOSPC);
    if (!tif && m.errnum != 0) failErrno(name, m.errnum);
    if (!tif) fail(name, m.error.empty() ? "cannot create TIFF file" : m.error);
    TIFF* t = tif.get();
    const int bits = image.bitsPerPixel;
    // A failed write of the file itself says why in the system's words
    // ("No space left on device"); anything else in libtiff's.
    const auto failed = [&](const char* what) {
        if (m.errnum != 0) failErrno(name, m.errnum);
        // A short write leaves no errno: a full disk is then named as such.
        if (diskFull(path)) failErrno(name, ENOSPC);
        fail(name, m.error.empty() ? std::string(what) : m.error);
    };
    errno = 0;

    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bits <= 8 ? bits : 8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(bits <= 8 ? 1 : bits / 8));
    TIFFSetField(t, TIFFTAG_COMPRESSION, tagFromCompression(image.compression));

    std::vector<uint16_t> map[3];
    if (bits <= 8) {
        const std::vector<Color> full = fullPalette(image.palette, bits);
        const Color white{255, 255, 255, 255}, black{0, 0, 0, 255};
        const bool bilevelWhite = bits == 1 && full[0] == white && full[1] == black;
        const bool bilevelBlack = bits == 1 && full[0] == black && full[1] == white;
        if (bilevelWhite || (bits > 1 && image.gray && full == invertedGrayRamp(bits))) {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        } else if (bilevelBlack || (bits > 1 && image.gray && full == grayRamp(bits))) {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        } else {
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            for (const Color& c : full) {
                map[0].push_back(static_cast<uint16_t>(c.red * 257));
                map[1].push_back(static_cast<uint16_t>(c.green * 257));
                map[2].push_back(static_cast<uint16_t>(c.blue * 257));
            }
            TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
        }
    } else {
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        if (bits == 32) {
            const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
    }
    if (image.xDpi > 0 || image.yDpi > 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(image.xDpi > 0 ? image.xDpi : image.yDpi));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(image.yDpi > 0 ? image.yDpi : image.xDpi));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // A G4 page is one strip, as fax readers expect; others get strips of
    // about 8 KB.
    const uint32_t rowsPerStrip = image.compression == Compression::CcittG4
                                      ? static_cast<uint32_t>(image.height)
                                      : TIFFDefaultStripSize(t, 0);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

    // libtiff may change the buffer it is given (bit reversal, predictor).
    std::vector<uint8_t> row(image.rowBytes());
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(row.data(), image.row(y), row.size());
        if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0) failed("cannot write a scan line");
    }
    if (!TIFFWriteDirectory(t)) failed("cannot write the TIFF directory");
    if (!TIFFFlush(t)) failed("cannot write the TIFF file");
    tif.reset();
    if (!m.error.empty()) failed("cannot close the TIFF file");
}

// ------------------------------------------------------------------ update
//
// The copy of the source is opened for update, as GDAL and tiffset do: every
// strip or tile whose decoded bytes differ from the new pixels is encoded
// again with the page's own codec and options (libtiff writes it over the old
// data when it fits and at the end of the file otherwise), and the edited
// page's directory is written again with all its tags, the ones libtiff does
// not know included. Other pages and unchanged strips keep their bytes.

namespace {

// The rows of `image` in file order: file row r is image row r, or counted
// from the bottom for a bottom-up page.
const uint8_t* fileRow(const Image& image, uint32_t r, bool bottomUp) {
    return image.row(bottomUp ? image.height - 1 - static_cast<int>(r) : static_cast<int>(r));
}

// Puts the new bytes of one strip or tile into `fresh` (laid out as libtiff
// decodes it: `rows` rows of `rowBytes` bytes each, the part of `columns`
// bytes from byte `x0` of the image rows taken from the image) and writes
// it when it differs from `old`. Returns false when libtiff fails.
template <class Write>
bool replaceChunk(const Image& image, bool bottomUp, uint32_t y0, uint32_t rows, std::size_t x0, std::size_t columns,
                  std::size_t rowBytes, std::vector<uint8_t>& old, std::vector<uint8_t>& fresh, Write write) {
    fresh = old;
    for (uint32_t r = 0; r < rows && y0 + r < static_cast<uint32_t>(image.height); ++r)
        std::memcpy(fresh.data() + r * rowBytes, fileRow(image, y0 + r, bottomUp) + x0, columns);
    if (fresh == old) return true;
    return write(fresh);
}

}  // namespace

void updateTiff(const std::string& path, const std::string& name, const std::vector<PageEdit>& edits,
                const std::vector<RowRanges>& changedRows) {
    Messages m;
    TiffPtr tif = open(path, "r+", m);
    // The old strips are decoded through a second, read-only handle: libtiff
    // opened for update does not undo the bit order of fill order 2 when it
    // reads (it does when it writes). Not mapped, so that it sees what the
    // update appends.
    TiffPtr reader = open(path, "rm", m);
    if (!tif || !reader) fail(name, "not a TIFF file or damaged" + (m.error.empty() ? "" : ": " + m.error));
    TIFF* t = tif.get();
    TIFF* in = reader.get();
    const auto failed = [&](const std::string& what) {
        if (m.errnum != 0) failErrno(name, m.errnum);
        fail(name, m.error.empty() ? what : m.error);
    };
    for (std::size_t e = 0; e < edits.size(); ++e) {
        const PageEdit& edit = edits[e];
        const Image& image = *edit.image;
        static const RowRanges anyRow;
        const RowRanges& rowsChanged = e < changedRows.size() ? changedRows[e] : anyRow;
        const std::string page = "page " + std::to_string(edit.page + 1);
        if (!TIFFSetDirectory(t, static_cast<tdir_t>(edit.page)) || !TIFFSetDirectory(in, static_cast<tdir_t>(edit.page)))
            fail(name, "has no " + page);
        const PageLayout layout = pageLayout(t);
        const uint32_t width = layout.width, height = layout.height;
        const uint16_t compression = layout.compression, orientation = layout.orientation;
        const int bits = directBits(layout.photometric, layout.bps, layout.spp, layout.planar, orientation);
        if (bits == 0)
            throw UnsupportedEdit(name + ": " + page + " is stored in a layout that cannot be written back");
        if (!TIFFIsCODECConfigured(compression) || compression == COMPRESSION_JPEG ||
            compression == COMPRESSION_OJPEG)
            throw UnsupportedEdit(name + ": " + page + " has a compression that cannot be written back");
        if (image.width != static_cast<int>(width) || image.height != static_cast<int>(height) ||
            image.bitsPerPixel != bits || image.pixels.size() != image.rowBytes() * height)
            fail(name, "the new pixels of " + page + " do not match its size or depth");

        const bool bottomUp = orientation == ORIENTATION_BOTLEFT;
        const std::size_t rowBytes = image.rowBytes();
        std::vector<uint8_t> old, fresh;
        bool changed = false;
        if (!TIFFIsTiled(t)) {
            uint32_t rowsPerStrip = height;
            TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
            rowsPerStrip = std::min(std::max<uint32_t>(rowsPerStrip, 1), height);
            const uint32_t strips = TIFFNumberOfStrips(t);
            // With the changed rows known, a strip they miss stays and one
            // they reach is encoded from the image's rows, in place when
            // they lie in file order and the codec only reads them.
            // (Only the codecs with a predictor know its tag: asking the
            // others is an error.)
            bool readOnly = compression == COMPRESSION_NONE || compression == COMPRESSION_PACKBITS ||
                            compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTFAX3 ||
                            compression == COMPRESSION_CCITTFAX4;
            if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
                compression == COMPRESSION_DEFLATE) {
                uint16_t predictor = PREDICTOR_NONE;
                TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &predictor);
                readOnly = predictor == PREDICTOR_NONE;
            }
            const bool known = !rowsChanged.empty() && layout.planar == PLANARCONFIG_CONTIG;
            std::size_t next = 0;  // the first range that may reach this strip or a later one
            for (uint32_t s = 0; s < strips; ++s) {
                const uint32_t y0 = s * rowsPerStrip;
                const uint32_t rows = std::min(rowsPerStrip, height - y0);
                if (known) {
                    // File rows [y0, y0 + rows) are image rows [top, top + rows).
                    const int top = bottomUp ? static_cast<int>(height - y0 - rows) : static_cast<int>(y0);
                    const int end = top + static_cast<int>(rows);
                    bool reached = false;
                    for (std::size_t k = bottomUp ? 0 : next; k < rowsChanged.size(); ++k) {
                        if (rowsChanged[k].first >= end) break;
                        if (rowsChanged[k].second > top) {
                            reached = true;
                            break;
                        }
                        if (!bottomUp) next = k + 1;
                    }
                    if (!reached) continue;
                    changed = true;
                    bool ok;
                    if (!bottomUp && readOnly) {
                        ok = TIFFWriteEncodedStrip(t, s, const_cast<uint8_t*>(image.row(top)),
                                                   static_cast<tmsize_t>(rowBytes * rows)) >= 0;
                    } else {
                        fresh.resize(rowBytes * rows);
                        for (uint32_t r = 0; r < rows; ++r)
                            std::memcpy(fresh.data() + r * rowBytes, fileRow(image, y0 + r, bottomUp), rowBytes);
                        ok = TIFFWriteEncodedStrip(t, s, fresh.data(), static_cast<tmsize_t>(fresh.size())) >= 0;
                    }
                    if (!ok) failed("cannot write strip " + std::to_string(s));
                    continue;
                }
                old.assign(rowBytes * rows, 0);
                if (TIFFReadEncodedStrip(in, s, old.data(), static_cast<tmsize_t>(old.size())) < 0)
                    failed("cannot read strip " + std::to_string(s));
                const bool ok = replaceChunk(image, bottomUp, y0, rows, 0, rowBytes, rowBytes, old, fresh,
                                             [&](std::vector<uint8_t>& data) {
                                                 changed = true;
                                                 return TIFFWriteEncodedStrip(t, s, data.data(),
                                                                              static_cast<tmsize_t>(data.size())) >= 0;
                                             });
                if (!ok) failed("cannot write strip " + std::to_string(s));
            }
        } else {
            uint32_t tw = 0, th = 0;
            TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
            TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
            const tmsize_t tileRow = TIFFTileRowSize(t);
            if (tw == 0 || th == 0 || tw % 16 != 0 || tileRow <= 0) fail(name, "damaged TIFF file: bad tile size");
            for (uint32_t ty = 0; ty < height; ty += th) {
                for (uint32_t tx = 0; tx < width; tx += tw) {
                    const ttile_t tile = TIFFComputeTile(t, tx, ty, 0, 0);
                    old.assign(static_cast<std::size_t>(tileRow) * th, 0);
                    if (TIFFReadEncodedTile(in, tile, old.data(), static_cast<tmsize_t>(old.size())) < 0)
                        failed("cannot read tile " + std::to_string(tile));
                    const std::size_t x0 = static_cast<std::size_t>(tx) * static_cast<std::size_t>(bits) / 8;
                    const std::size_t columns = std::min(static_cast<std::size_t>(tileRow), rowBytes - x0);
                    const bool ok = replaceChunk(image, bottomUp, ty, th, x0, columns, static_cast<std::size_t>(tileRow),
                                                 old, fresh, [&](std::vector<uint8_t>& data) {
                                                     changed = true;
                                                     return TIFFWriteEncodedTile(t, tile, data.data(),
                                                                                 static_cast<tmsize_t>(data.size())) >= 0;
                                                 });
                    if (!ok) failed("cannot write tile " + std::to_string(tile));
                }
            }
        }
        if (changed && !TIFFRewriteDirectory(t)) failed("cannot write the TIFF directory");
    }
    if (!TIFFFlush(t)) failed("cannot write the TIFF file");
    reader.reset();
    tif.reset();
    if (!m.error.empty()) failed("cannot close the TIFF file");
}

}  // namespace imagefile::detail
