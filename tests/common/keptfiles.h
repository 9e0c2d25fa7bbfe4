// Files as scanners, GIS tools and other programs write them, with what an
// edit must keep: several pages, private and GeoTIFF tags, CCITT G3 with its
// options and fill order, tiles with a predictor, PNG text and private chunks.
// Also a reader of TIFF directories and PNG chunks written without libtiff or
// libpng, so that what the tests compare does not come from the code tested.
#pragma once

#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kept {

// A 1-bit page: ink (1) in a frame and a few one-pixel specks.
inline std::vector<std::uint8_t> bilevelPage(int w, int h, int seed) {
    const int rowBytes = (w + 7) / 8;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(rowBytes * h), 0);
    auto set = [&](int x, int y) { px[static_cast<std::size_t>(y * rowBytes + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); };
    for (int x = 2; x < w - 2; ++x) set(x, 2), set(x, h - 3);
    for (int y = 2; y < h - 2; ++y) set(2, y), set(w - 3, y);
    for (int k = 0; k < 6; ++k) set(8 + (k * 7 + seed) % (w - 16), 8 + (k * 5 + seed) % (h - 16));
    return px;
}

// Registers the GeoTIFF tags (unknown to libtiff) on `tif`.
inline void registerGeoTags(TIFF* tif) {
    static const TIFFFieldInfo info[] = {
        {33550, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelPixelScaleTag")},
        {33922, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTiepointTag")},
        {34735, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectoryTag")},
    };
    TIFFMergeFieldInfo(tif, info, 3);
}

inline void textTags(TIFF* t, const char* what) {
    TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, what);
    TIFFSetField(t, TIFFTAG_SOFTWARE, "ScanStation 4.2");
    TIFFSetField(t, TIFFTAG_ARTIST, "Drafting office");
}

// plan-g4-2pages.tif: two min-is-white G4 pages, the first with GeoTIFF tags.
inline void writeG4TwoPages(const std::string& path, int w = 96, int h = 64) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    registerGeoTags(t);
    for (int page = 0; page < 2; ++page) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, page, 2);
        textTags(t, page == 0 ? "Sheet 1 of 2" : "Sheet 2 of 2");
        if (page == 0) {
            const double scale[3] = {0.25, 0.25, 0.0};
            const double tie[6] = {0, 0, 0, 512000.0, 4310000.0, 0};
            const std::uint16_t keys[8] = {1, 1, 0, 1, 3072, 0, 1, 32633};
            TIFFSetField(t, 33550, 3, scale);
            TIFFSetField(t, 33922, 6, tie);
            TIFFSetField(t, 34735, 8, keys);
        }
        auto px = bilevelPage(w, h, page * 3);
        const int rowBytes = (w + 7) / 8;
        for (int y = 0; y < h; ++y) TIFFWriteScanline(t, px.data() + y * rowBytes, static_cast<std::uint32_t>(y), 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// plan-g3.tif: CCITT G3 2-D, fill order 2 (least significant bit first).
inline void writeG3(const std::string& path, int w = 96, int h = 64) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    textTags(t, "G3 fax scan");
    auto px = bilevelPage(w, h, 5);
    const int rowBytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y) TIFFWriteScanline(t, px.data() + y * rowBytes, static_cast<std::uint32_t>(y), 0);
    TIFFWriteDirectory(t);
    TIFFClose(t);
}

// plan-tiled-lzw.tif: 16 x 16 tiles, LZW. 8 bits: gray min-is-black with the
// horizontal predictor; 1 bit: min-is-black (ink, black, is 0).
inline void writeTiledLzw(const std::string& path, int w = 80, int h = 48, int bits = 8) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    if (bits == 8) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    textTags(t, bits == 8 ? "gray survey" : "tiled line work");
    const auto page = bilevelPage(w, h, 9);
    const int pageRow = (w + 7) / 8;
    std::vector<std::uint8_t> tile(16 * 16);
    for (int ty = 0; ty < h; ty += 16)
        for (int tx = 0; tx < w; tx += 16) {
            std::fill(tile.begin(), tile.end(), 0);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const int X = tx + x, Y = ty + y;
                    if (bits == 8) {
                        tile[static_cast<std::size_t>(y * 16 + x)] = static_cast<std::uint8_t>(200 + (X * 3 + Y) % 50);
                    } else if (X < w && Y < h && !((page[static_cast<std::size_t>(Y * pageRow + X / 8)] >> (7 - X % 8)) & 1)) {
                        tile[static_cast<std::size_t>(y * 2 + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                    }
                }
            TIFFWriteTile(t, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0, 0);
        }
    TIFFWriteDirectory(t);
    TIFFClose(t);
}

// plan-text.png: 1-bit gray with text, compressed text, resolution, gamma and
// a private chunk.
inline void writePngWithText(const std::string& path, int w = 96, int h = 64) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("libpng failed on " + path);
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 1, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text text[2] = {};
    text[0].compression = PNG_TEXT_COMPRESSION_NONE;
    text[0].key = const_cast<char*>("Title");
    text[0].text = const_cast<char*>("Foundation plan, sheet 3");
    text[1].compression = PNG_TEXT_COMPRESSION_zTXt;
    text[1].key = const_cast<char*>("Comment");
    text[1].text = const_cast<char*>("Scanned at 300 dpi, revision C");
    png_set_text(png, info, text, 2);
    png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);
    png_set_gAMA(png, info, 0.45455);
    png_unknown_chunk priv{};
    std::memcpy(priv.name, "prVt", 5);
    static png_byte data[] = {'k', 'e', 'e', 'p'};
    priv.data = data;
    priv.size = sizeof data;
    priv.location = PNG_HAVE_IHDR;
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
    png_set_unknown_chunks(png, info, &priv, 1);
    png_write_info(png, info);
    // PNG gray: 0 is black; the page's ink bits are flipped into that sense.
    auto px = bilevelPage(w, h, 7);
    for (auto& b : px) b = static_cast<std::uint8_t>(~b);
    const int rowBytes = (w + 7) / 8;
    for (int y = 0; y < h; ++y) png_write_row(png, px.data() + y * rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

inline std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------- reading

// One directory entry's values: integers as numbers (so that SHORT and LONG
// compare equal), everything else as its bytes.
struct TagValue {
    std::vector<std::uint64_t> numbers;
    std::vector<std::uint8_t> bytes;
    bool operator==(const TagValue& o) const { return numbers == o.numbers && bytes == o.bytes; }
};
using Directory = std::map<std::uint16_t, TagValue>;

inline void PrintTo(const TagValue& v, std::ostream* os) {
    for (auto n : v.numbers) *os << n << ' ';
    if (!v.bytes.empty()) *os << v.bytes.size() << " bytes";
}

// The directories of a little- or big-endian classic TIFF file.
inline std::vector<Directory> tiffDirectories(const std::vector<std::uint8_t>& d) {
    if (d.size() < 8) throw std::runtime_error("not a TIFF file");
    const bool big = d[0] == 'M';
    auto u16 = [&](std::size_t at) -> std::uint32_t { return big ? (d.at(at) << 8 | d.at(at + 1)) : (d.at(at) | d.at(at + 1) << 8); };
    auto u32 = [&](std::size_t at) -> std::uint64_t {
        return big ? (std::uint64_t{u16(at)} << 16 | u16(at + 2)) : (std::uint64_t{u16(at + 2)} << 16 | u16(at));
    };
    static const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    std::vector<Directory> dirs;
    for (std::uint64_t ifd = u32(4); ifd != 0 && dirs.size() < 100; ifd = u32(ifd + 2 + 12 * u16(ifd))) {
        Directory dir;
        const std::uint32_t n = u16(ifd);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::size_t e = ifd + 2 + 12 * i;
            const std::uint16_t tag = static_cast<std::uint16_t>(u16(e)), type = static_cast<std::uint16_t>(u16(e + 2));
            const std::uint64_t count = u32(e + 4);
            const std::size_t size = type < 14 ? static_cast<std::size_t>(sizes[type] * count) : 0;
            const std::size_t at = size <= 4 ? e + 8 : static_cast<std::size_t>(u32(e + 8));
            TagValue v;
            if (type == 3 || type == 4 || type == 13) {
                for (std::uint64_t k = 0; k < count; ++k) v.numbers.push_back(type == 3 ? u16(at + 2 * k) : u32(at + 4 * k));
            } else {
                v.bytes.assign(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + size));
            }
            dir[tag] = v;
        }
        dirs.push_back(dir);
    }
    return dirs;
}

// A directory without the tags that say where its strips or tiles lie, and
// with the planar configuration a single-sample image has when none is
// written (libtiff states it when it writes a directory again).
inline Directory withoutDataPlaces(Directory dir) {
    for (std::uint16_t tag : {273, 279, 324, 325}) dir.erase(tag);
    if (!dir.count(284)) dir[284].numbers = {1};
    return dir;
}

// The raw (still compressed) bytes of every strip or tile of a directory.
inline std::vector<std::vector<std::uint8_t>> rawData(const std::vector<std::uint8_t>& d, const Directory& dir) {
    const bool tiled = dir.count(324) != 0;
    const auto& offsets = dir.at(tiled ? 324 : 273).numbers;
    const auto& counts = dir.at(tiled ? 325 : 279).numbers;
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = 0; i < offsets.size(); ++i)
        out.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(offsets[i]),
                         d.begin() + static_cast<std::ptrdiff_t>(offsets[i] + counts[i]));
    return out;
}

// The chunks of a PNG file as (type, data) in file order.
inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>> pngChunks(const std::vector<std::uint8_t>& d) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
    for (std::size_t at = 8; at + 12 <= d.size();) {
        const std::size_t n = static_cast<std::size_t>(d[at]) << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
        out.emplace_back(std::string(d.begin() + static_cast<std::ptrdiff_t>(at + 4), d.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                         std::vector<std::uint8_t>(d.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                                   d.begin() + static_cast<std::ptrdiff_t>(at + 8 + n)));
        at += 12 + n;
    }
    return out;
}

// The chunks other than image data.
inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>> pngChunksButData(const std::vector<std::uint8_t>& d) {
    auto all = pngChunks(d);
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
    for (auto& c : all)
        if (c.first != "IDAT") out.push_back(std::move(c));
    return out;
}

}  // namespace kept
