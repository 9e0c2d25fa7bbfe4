// PNG through libpng: 1, 2, 4 and 8-bit gray and palette, RGB and RGBA, with
// the pHYs resolution.
//
// Notes:
// 1. 2-bit images become 4-bit ones with the same colours (gray value g
//    becomes 5g on the 4-bit ramp; a palette keeps its indices).
// 2. 16-bit samples are cut to 8; gray with alpha and images with a tRNS
//    colour key become RGBA; a palette's tRNS gives the palette alpha.
// 3. A gray image is written as PNG gray only when its palette is the rising
//    ramp (PNG gray has 0 black); anything else goes out as a palette.
// 4. libpng reports errors by longjmp. Every object with a destructor lives
//    outside the functions that call setjmp, and those functions change no
//    local after it, so nothing is skipped or left stale by the jump.
#include "codecs.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace imagefile::detail {
namespace {

// Deflate turns 2 bits into at most 258 bytes, a ratio of 1032; interlaced
// images and chunk framing add a little.
constexpr std::uint64_t kMaxDeflateRatio = 1100;
constexpr std::uint64_t kDeflateSlack = std::uint64_t{1} << 16;

struct Context {
    char error[256] = "";
    int errnum = 0;  // errno when the error was raised (a failed write)
};

void onError(png_structp png, png_const_charp message) {
    auto* c = static_cast<Context*>(png_get_error_ptr(png));
    c->errnum = errno;
    std::snprintf(c->error, sizeof c->error, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f) std::fclose(f);
    }
};

struct Header {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_uint_32 xPpu = 0, yPpu = 0;
    int unit = -1;
    png_colorp palette = nullptr;
    int paletteSize = 0;
    png_bytep trns = nullptr;
    int trnsCount = 0;
};

// Reads the header; returns false on a libpng error.
bool readHeader(png_structp png, png_infop info, std::FILE* f, Header& h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_user_limits(png, static_cast<png_uint_32>(kMaxSide), static_cast<png_uint_32>(kMaxSide));
    png_read_info(png, info);
    png_get_IHDR(png, info, &h.width, &h.height, &h.depth, &h.colorType, &h.interlace, nullptr, nullptr);
    png_get_pHYs(png, info, &h.xPpu, &h.yPpu, &h.unit);
    png_get_PLTE(png, info, &h.palette, &h.paletteSize);
    png_color_16p trnsColor = nullptr;
    png_get_tRNS(png, info, &h.trns, &h.trnsCount, &trnsColor);
    return true;
}

// Sets up the transformations and reads the rows; returns false on a libpng error.
bool readRows(png_structp png, png_infop info, png_bytepp rows, bool toRgba, bool sixteen) {
    if (setjmp(png_jmpbuf(png))) return false;
    if (sixteen) png_set_strip_16(png);
    if (toRgba) {
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

// libpng's read or write state with its info struct, reporting to `context`.
template <bool Writing>
struct PngStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngStruct(Context& context, const std::string& name) {
        png = Writing ? png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning)
                      : png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, onError, onWarning);
        if (png) info = png_create_info_struct(png);
        if (!info) {
            destroy();
            fail(name, "out of memory");
        }
    }
    ~PngStruct() { destroy(); }
    void destroy() {
        if (Writing)
            png_destroy_write_struct(&png, &info);
        else
            png_destroy_read_struct(&png, &info, nullptr);
    }
};

struct WriteSetup {
    int depth = 8, colorType = PNG_COLOR_TYPE_GRAY;
    std::vector<png_color> palette;
    std::vector<png_byte> trns;
    long xPpm = 0, yPpm = 0;
};

bool writeAll(png_structp png, png_infop info, std::FILE* f, const Image& image, const WriteSetup& s,
              png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                 s.depth, s.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty())
        png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    if (!s.trns.empty())
        png_set_tRNS(png, info, s.trns.data(), static_cast<int>(s.trns.size()), nullptr);
    if (s.xPpm > 0)
        png_set_pHYs(png, info, static_cast<png_uint_32>(s.xPpm), static_cast<png_uint_32>(s.yPpm),
                     PNG_RESOLUTION_METER);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

std::vector<png_bytep> rowPointers(Image& image) {
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) rows[static_cast<std::size_t>(y)] = image.row(y);
    return rows;
}

}  // namespace

Image readPng(const std::string& path) {
    File file;
    file.f = std::fopen(path.c_str(), "rb");
    if (!file.f) failErrno(path, errno);
    Context context;
    PngStruct<false> rs(context, path);

    Header h;
    if (!readHeader(rs.png, rs.info, file.f, h)) fail(path, std::string("damaged PNG file: ") + context.error);
    // The rows a PNG claims are deflated into its IDAT chunks, which lie in
    // the file: a claim past what the file can hold at deflate's largest
    // ratio is a damaged file, refused before its pixels are allocated.
    const std::uint64_t filtered =
        mulSaturated(h.height, 1 + (mulSaturated(h.width, static_cast<std::uint64_t>(h.depth) *
                                                              png_get_channels(rs.png, rs.info)) +
                                    7) / 8);
    if (filtered > mulSaturated(fileSize(path), kMaxDeflateRatio) + kDeflateSlack)
        fail(path, "damaged PNG file: its " + std::to_string(fileSize(path)) +
                       " bytes cannot hold an image of " + std::to_string(h.width) + " x " +
                       std::to_string(h.height) + " pixels");
    Budget budget(path);

    Image image;
    image.type = FileType::Png;
    image.compression = Compression::Deflate;
    image.width = static_cast<int>(h.width);
    image.height = static_cast<int>(h.height);
    if (h.unit == PNG_RESOLUTION_METER && h.xPpu > 0 && h.yPpu > 0) {
        image.xDpi = dpiFromPerMetre(h.xPpu);
        image.yDpi = dpiFromPerMetre(h.yPpu);
    }

    const bool indexed = h.colorType == PNG_COLOR_TYPE_PALETTE;
    const bool gray = h.colorType == PNG_COLOR_TYPE_GRAY && !png_get_valid(rs.png, rs.info, PNG_INFO_tRNS);
    bool toRgba = false;
    if (indexed) {
        image.bitsPerPixel = h.depth == 2 ? 4 : h.depth;
        for (int i = 0; i < h.paletteSize; ++i)
            image.palette.push_back(Color{h.palette[i].red, h.palette[i].green, h.palette[i].blue,
                                          i < h.trnsCount ? h.trns[i] : png_byte{255}});
        image.palette = fullPalette(image.palette, image.bitsPerPixel);
    } else if (gray) {
        image.gray = true;
        image.bitsPerPixel = h.depth == 2 ? 4 : h.depth == 16 ? 8 : h.depth;
        image.palette = grayRamp(image.bitsPerPixel);
    } else if (h.colorType == PNG_COLOR_TYPE_RGB && !png_get_valid(rs.png, rs.info, PNG_INFO_tRNS)) {
        image.bitsPerPixel = 24;
    } else {
        image.bitsPerPixel = 32;
        toRgba = true;
    }
    allocatePixels(image, path, budget);

    // 2-bit gray and palette rows are read into a side buffer and widened
    // below (2-bit gray with a colour key is expanded to RGBA by libpng).
    const bool widen = h.depth == 2 && !toRgba;
    Image narrow;
    Image* target = &image;
    if (widen) {
        narrow.width = image.width;
        narrow.height = image.height;
        narrow.bitsPerPixel = 2;
        budget.charge(narrow.rowBytes() * static_cast<std::uint64_t>(narrow.height), "2-bit rows");
        narrow.pixels.assign(narrow.rowBytes() * static_cast<std::size_t>(narrow.height), 0);
        target = &narrow;
    }
    std::vector<png_bytep> rows = rowPointers(*target);
    if (!readRows(rs.png, rs.info, rows.data(), toRgba, h.depth == 16))
        fail(path, std::string("damaged PNG file: ") + context.error);

    if (widen) {
        for (int y = 0; y < image.height; ++y) {
            const std::uint8_t* in = narrow.row(y);
            std::uint8_t* out = image.row(y);
            for (int x = 0; x < image.width; ++x) {
                int v = (in[x / 4] >> (6 - 2 * (x % 4))) & 3;
                if (gray) v *= 5;
                out[x / 2] = static_cast<std::uint8_t>(out[x / 2] | (v << (x % 2 ? 0 : 4)));
            }
        }
    }
    return image;
}

void writePng(const std::string& path, const std::string& name, const Image& image) {
    const int bits = image.bitsPerPixel;
    WriteSetup s;
    if (bits <= 8) {
        const std::vector<Color> full = fullPalette(image.palette, bits);
        const bool rampGray = (bits == 1 && full[0] == Color{0, 0, 0, 255} && full[1] == Color{255, 255, 255, 255}) ||
                              (bits > 1 && image.gray && full == grayRamp(bits));
        s.depth = bits;
        if (rampGray) {
            s.colorType = PNG_COLOR_TYPE_GRAY;
        } else {
            s.colorType = PNG_COLOR_TYPE_PALETTE;
            bool alpha = false;
            for (const Color& c : full) {
                s.palette.push_back(png_color{c.red, c.green, c.blue});
                s.trns.push_back(c.alpha);
                alpha = alpha || c.alpha != 255;
            }
            if (!alpha) s.trns.clear();
        }
    } else {
        s.colorType = bits == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA;
    }
    if (image.xDpi > 0 || image.yDpi > 0) {
        s.xPpm = perMetreFromDpi(image.xDpi > 0 ? image.xDpi : image.yDpi);
        s.yPpm = perMetreFromDpi(image.yDpi > 0 ? image.yDpi : image.xDpi);
    }

    File file;
    file.f = std::fopen(path.c_str(), "wb");
    if (!file.f) failErrno(name, errno);
    Context context;
    PngStruct<true> ws(context, name);

    Image& pixels = const_cast<Image&>(image);  // libpng takes non-const rows; it only reads them
    std::vector<png_bytep> rows = rowPointers(pixels);
    errno = 0;
    if (!writeAll(ws.png, ws.info, file.f, image, s, rows.data())) {
        if (context.errnum != 0) failErrno(name, context.errnum);
        fail(name, context.error);
    }
    const bool flushed = std::fflush(file.f) == 0 && !std::ferror(file.f);
    const int errnum = errno;
    const bool closed = std::fclose(file.f) == 0;
    file.f = nullptr;
    if (!flushed || !closed) failErrno(name, errnum != 0 ? errnum : errno);
}

// ------------------------------------------------------------------ update
//
// The source's chunks are kept as they are, in their order; only the image
// data (the IDAT chunks) is encoded again, by libpng with the source's own
// header, so text, resolution, colour profile, gamma and private chunks stay.

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

struct Chunk {
    std::size_t at = 0;      // offset of its length field
    std::size_t length = 0;  // data bytes
    std::string type;
    std::size_t end() const { return at + 12 + length; }
};

std::vector<Chunk> chunksOf(const std::vector<std::uint8_t>& d, const std::string& name) {
    if (d.size() < 8 || std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) != 0) fail(name, "not a PNG file");
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at < d.size();) {
        if (d.size() - at < 12) fail(name, "damaged PNG file: truncated chunk");
        Chunk c;
        c.at = at;
        c.length = be32(&d[at]);
        c.type.assign(reinterpret_cast<const char*>(&d[at + 4]), 4);
        if (c.length > d.size() - at - 12) fail(name, "damaged PNG file: truncated " + c.type + " chunk");
        chunks.push_back(c);
        at = c.end();
        if (c.type == "IEND") break;
    }
    if (chunks.empty() || chunks.front().type != "IHDR" || chunks.front().length != 13)
        fail(name, "damaged PNG file: no header");
    return chunks;
}

void toSink(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void flushSink(png_structp) {}

// Encodes `rows` as a PNG stream with the given header fields and palette.
bool encode(png_structp png, png_infop info, std::vector<std::uint8_t>* out, png_uint_32 width,
            png_uint_32 height, int depth, int colorType, int interlace, const std::vector<png_color>& palette,
            png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, toSink, flushSink);
    png_set_IHDR(png, info, width, height, depth, colorType, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    png_set_interlace_handling(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> updatePng(const std::vector<std::uint8_t>& source, const std::string& name,
                                    const Image& image) {
    const std::vector<Chunk> chunks = chunksOf(source, name);
    const std::uint8_t* ihdr = &source[chunks.front().at + 8];
    const png_uint_32 width = be32(ihdr), height = be32(ihdr + 4);
    const int depth = ihdr[8], colorType = ihdr[9], interlace = ihdr[12];
    bool trns = false;
    std::vector<png_color> palette;
    for (const Chunk& c : chunks) {
        trns = trns || c.type == "tRNS";
        if (c.type == "PLTE")
            for (std::size_t i = 0; i + 3 <= c.length; i += 3) {
                const std::uint8_t* p = &source[c.at + 8 + i];
                palette.push_back(png_color{p[0], p[1], p[2]});
            }
    }
    // The layouts readPng() delivers as stored (2-bit samples widened to 4).
    int bits = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && !trns && depth <= 8))
        bits = depth == 2 ? 4 : depth;
    else if (colorType == PNG_COLOR_TYPE_RGB && !trns && depth == 8)
        bits = 24;
    else if (colorType == PNG_COLOR_TYPE_RGB_ALPHA && depth == 8)
        bits = 32;
    if (bits == 0) throw UnsupportedEdit(name + ": its PNG colour type cannot be written back");
    if (image.width != static_cast<int>(width) || image.height != static_cast<int>(height) ||
        image.bitsPerPixel != bits || image.pixels.size() != image.rowBytes() * height)
        fail(name, "the new pixels do not match the file's size or depth");

    Image stored = image;
    if (depth == 2) {
        // Back to 2 bits: a gray value g was widened to 5g, an index kept.
        const int step = colorType == PNG_COLOR_TYPE_GRAY ? 5 : 1;
        stored.bitsPerPixel = 2;
        stored.pixels.assign(stored.rowBytes() * height, 0);
        for (int y = 0; y < image.height; ++y) {
            const std::uint8_t* in = image.row(y);
            std::uint8_t* out = stored.row(y);
            for (int x = 0; x < image.width; ++x) {
                const int v = (in[x / 2] >> (x % 2 ? 0 : 4)) & 15;
                if (v % step != 0 || v / step > 3)
                    throw UnsupportedEdit(name + ": a value that its 2-bit samples cannot hold");
                out[x / 4] = static_cast<std::uint8_t>(out[x / 4] | ((v / step) << (6 - 2 * (x % 4))));
            }
        }
    }

    std::vector<std::uint8_t> encoded;
    {
        Context context;
        PngStruct<true> ws(context, name);
        std::vector<png_bytep> rows = rowPointers(stored);
        if (!encode(ws.png, ws.info, &encoded, width, height, depth, colorType, interlace, palette, rows.data()))
            fail(name, context.error);
    }
    const std::vector<Chunk> fresh = chunksOf(encoded, name);

    std::vector<std::uint8_t> out(source.begin(), source.begin() + 8);
    bool dataWritten = false;
    for (const Chunk& c : chunks) {
        if (c.type != "IDAT") {
            out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(c.at),
                       source.begin() + static_cast<std::ptrdiff_t>(c.end()));
            continue;
        }
        if (dataWritten) continue;
        for (const Chunk& f : fresh)
            if (f.type == "IDAT")
                out.insert(out.end(), encoded.begin() + static_cast<std::ptrdiff_t>(f.at),
                           encoded.begin() + static_cast<std::ptrdiff_t>(f.end()));
        dataWritten = true;
    }
    if (!dataWritten) fail(name, "damaged PNG file: no image data");
    return out;
}

}  // namespace imagefile::detail
