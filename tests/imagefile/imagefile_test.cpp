// Image files: round trips of every type and depth, palettes and polarity,
// resolution, files from other writers, damaged files and failed writes.
#include "imagefile/imagefile.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <png.h>
#include <tiffio.h>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using imagefile::Color;
using imagefile::Compression;
using imagefile::FileType;
using imagefile::Image;

namespace {

// Opaque white and black. A palette of {kWhite, kBlack} is what a blank 1-bit image gets and what
// a min-is-white TIFF reads back as. {kBlack, kWhite} is what a min-is-black TIFF reads back as.
const Color kWhite{255, 255, 255, 255};
const Color kBlack{0, 0, 0, 255};

// A fresh folder for one test, created by mkdtemp and deleted with everything in it when the
// object goes out of scope.
class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the six X's in place, so the template lives in a mutable std::string
        // whose buffer is passed. A failure throws, so no test runs without its folder.
        std::string t = (fs::temp_directory_path() / "imagefile-XXXXXX").string();
        if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
        path_ = t;
    }
    ~TempDir() {
        std::error_code ec;
        // Owner rights are added back first because one test takes write permission away from the
        // folder, and remove_all could not delete its entries otherwise. Errors go into the error
        // code, so the destructor never throws.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    // Joins a file name onto the folder and returns a plain string, so tests can write dir /
    // "a.png" and pass the result straight to the library.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // Sorted names of everything in the folder. Tests compare this list with the expected files to
    // prove that a write left nothing else behind. Sorting makes the result independent of
    // directory order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Whole file as bytes. A file that cannot be opened gives an empty vector, because the iterators
// over a failed stream compare equal at once.
std::vector<char> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file and writes exactly these bytes; tests use it to plant damaged or
// hand-built files.
void writeBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Pixels from a fixed pseudo-random sequence; the bits past the right edge of
// a packed row stay 0, as every reader returns them.
Image patterned(int width, int height, int bits, std::vector<Color> palette, bool gray, unsigned seed = 1) {
    // The pixel buffer comes from blank, so its size and row stride are whatever the library uses
    // for this width and depth.
    Image image = imagefile::blank(width, height, bits);
    image.palette = std::move(palette);
    image.gray = gray;
    unsigned s = seed;
    // A linear congruential step; bits 16 to 23 of the state become the byte. The same seed always
    // gives the same image, which lets tests compare a rewrite with the original.
    for (auto& b : image.pixels) {
        s = s * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(s >> 16);
    }
    // Number of bits used in the last byte of each row. Width 37 at 1 bit gives 5, and the mask
    // 0xFF << 3 keeps the top five bits (0xF8). At 4 bits, 148 % 8 is 4, giving mask 0xF0. For 8,
    // 24 and 32 bits it is 0 and nothing is masked.
    const int usedBits = width * bits % 8;
    if (usedBits != 0)
        for (int y = 0; y < height; ++y)
            image.row(y)[image.rowBytes() - 1] &= static_cast<std::uint8_t>(0xFF << (8 - usedBits));
    return image;
}

// 2^bits gray levels spread evenly from 0 to 255, falling instead of rising when inverted. At 4
// bits, entry 5 is 5 * 255 / 15 = 85. At 1 bit inverted, the result is white then black.
std::vector<Color> ramp(int bits, bool inverted) {
    std::vector<Color> out;
    const int n = 1 << bits;
    for (int v = 0; v < n; ++v) {
        const auto g = static_cast<std::uint8_t>((inverted ? n - 1 - v : v) * 255 / (n - 1));
        out.push_back(Color{g, g, g, 255});
    }
    return out;
}

// A non-gray palette of 2^bits entries. The channel products are cast to bytes, so for 8-bit
// palettes they wrap modulo 256.
std::vector<Color> colours(int bits) {
    std::vector<Color> out;
    for (int v = 0; v < (1 << bits); ++v)
        out.push_back(Color{static_cast<std::uint8_t>(v * 37), static_cast<std::uint8_t>(255 - v * 11),
                            static_cast<std::uint8_t>(v * 5 + 3), 255});
    return out;
}

// Compares every field but gray, which the round trip checks on its own against grayBack because
// not every file type records it the same way. Pixels are checked with one EXPECT_TRUE so that a
// mismatch does not print the whole buffer.
void expectSameImage(const Image& want, const Image& got) {
    EXPECT_EQ(want.width, got.width);
    EXPECT_EQ(want.height, got.height);
    EXPECT_EQ(want.bitsPerPixel, got.bitsPerPixel);
    EXPECT_EQ(want.palette, got.palette);
    EXPECT_EQ(want.xDpi, got.xDpi);
    EXPECT_EQ(want.yDpi, got.yDpi);
    EXPECT_EQ(want.type, got.type);
    EXPECT_EQ(want.compression, got.compression);
    EXPECT_TRUE(want.pixels == got.pixels) << "pixels differ";
}

// Chooses the palette: Gray a rising ramp, InvertedGray a falling ramp, Colour the colours table.
// Deep, used for 24 and 32 bits, has no palette.
enum class Kind { Gray, InvertedGray, Colour, Deep };

struct RoundTrip {
    FileType type;
    Compression compression;
    int bits;
    Kind kind;
    bool grayBack;  // what the file says of gray when read back
    // Used both as the gtest parameter name and as the file stem, so it may hold only letters,
    // digits and underscores.
    const char* name;
};

class RoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTripTest, KeepsPixelsPaletteResolutionAndCompression) {
    const RoundTrip& c = GetParam();
    TempDir dir;
    std::vector<Color> palette;
    if (c.kind == Kind::Gray) palette = ramp(c.bits, false);
    if (c.kind == Kind::InvertedGray) palette = ramp(c.bits, true);
    if (c.kind == Kind::Colour) palette = colours(c.bits);
    // A width of 37 makes 1-bit and 4-bit rows end partway through a byte, and the height of 13 is
    // odd, so padding and row order are both exercised.
    Image image = patterned(37, 13, c.bits, palette, c.kind == Kind::Gray || c.kind == Kind::InvertedGray);
    if (c.bits == 32)  // opaque, clear and between
        for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = i % 3 ? 255 : i % 2 ? 0 : 128;
    image.type = c.type;
    image.compression = c.compression;
    image.xDpi = 300;
    image.yDpi = 150;
    // The extension follows the type, so the file name agrees with image.type.
    const std::string path = dir / (std::string(c.name) + (c.type == FileType::Tiff ? ".tif" : c.type == FileType::Png ? ".png" : ".bmp"));

    imagefile::write(path, image);
    const Image back = imagefile::read(path);
    expectSameImage(image, back);
    EXPECT_EQ(c.grayBack, back.gray);
    // After a write, only the target may remain in the folder. A temporary used along the way must
    // be gone, or the message "temporary left" is shown.
    EXPECT_EQ(std::vector<std::string>{fs::path(path).filename().string()}, dir.names()) << "temporary left";

    // Read, then write again unchanged: the same image again.
    imagefile::write(path, back);
    // Compared with the first image, not with back, so any drift over two writes shows up.
    expectSameImage(image, imagefile::read(path));
}

// Short names keep each row of the table below on one line.
constexpr auto T = FileType::Tiff;
constexpr auto P = FileType::Png;
constexpr auto B = FileType::Bmp;
constexpr auto None = Compression::None;

// In the grayBack column, the PNG rows with a falling ramp (png1_white_black, png8_inverted_gray)
// and every Colour or Deep row expect false. The other gray rows, including inverted TIFF and BMP
// ones, expect true. Each row's name also becomes its file stem.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, RoundTripTest,
    ::testing::Values(
        RoundTrip{T, None, 1, Kind::InvertedGray, true, "tif1_miniswhite_none"},
        RoundTrip{T, Compression::PackBits, 1, Kind::Gray, true, "tif1_minisblack_packbits"},
        RoundTrip{T, Compression::CcittG4, 1, Kind::InvertedGray, true, "tif1_miniswhite_g4"},
        RoundTrip{T, Compression::CcittG4, 1, Kind::Gray, true, "tif1_minisblack_g4"},
        RoundTrip{T, Compression::Lzw, 1, Kind::Colour, false, "tif1_palette_lzw"},
        RoundTrip{T, Compression::Deflate, 1, Kind::InvertedGray, true, "tif1_deflate"},
        RoundTrip{T, Compression::Lzw, 4, Kind::Gray, true, "tif4_gray_lzw"},
        RoundTrip{T, None, 4, Kind::Colour, false, "tif4_palette_none"},
        RoundTrip{T, Compression::Deflate, 8, Kind::Gray, true, "tif8_gray_deflate"},
        RoundTrip{T, Compression::PackBits, 8, Kind::InvertedGray, true, "tif8_miniswhite_packbits"},
        RoundTrip{T, Compression::Lzw, 8, Kind::Colour, false, "tif8_palette_lzw"},
        RoundTrip{T, Compression::Lzw, 24, Kind::Deep, false, "tif24_lzw"},
        RoundTrip{T, None, 24, Kind::Deep, false, "tif24_none"},
        RoundTrip{T, Compression::Deflate, 32, Kind::Deep, false, "tif32_deflate"},
        RoundTrip{P, Compression::Deflate, 1, Kind::Gray, true, "png1_gray"},
        RoundTrip{P, Compression::Deflate, 1, Kind::InvertedGray, false, "png1_white_black"},
        RoundTrip{P, Compression::Deflate, 4, Kind::Gray, true, "png4_gray"},
        RoundTrip{P, Compression::Deflate, 4, Kind::Colour, false, "png4_palette"},
        RoundTrip{P, Compression::Deflate, 8, Kind::Gray, true, "png8_gray"},
        RoundTrip{P, Compression::Deflate, 8, Kind::InvertedGray, false, "png8_inverted_gray"},
        RoundTrip{P, Compression::Deflate, 8, Kind::Colour, false, "png8_palette"},
        RoundTrip{P, Compression::Deflate, 24, Kind::Deep, false, "png24"},
        RoundTrip{P, Compression::Deflate, 32, Kind::Deep, false, "png32"},
        RoundTrip{B, None, 1, Kind::InvertedGray, true, "bmp1_white_black"},
        RoundTrip{B, None, 1, Kind::Colour, false, "bmp1_palette"},
        RoundTrip{B, None, 4, Kind::Colour, false, "bmp4_palette"},
        RoundTrip{B, None, 4, Kind::Gray, true, "bmp4_gray"},
        RoundTrip{B, None, 8, Kind::Gray, true, "bmp8_gray"},
        RoundTrip{B, None, 8, Kind::Colour, false, "bmp8_palette"},
        RoundTrip{B, None, 24, Kind::Deep, false, "bmp24"},
        RoundTrip{B, None, 32, Kind::Deep, false, "bmp32"}),
    [](const auto& info) { return std::string(info.param.name); });

// The image keeps its default type; the .tif name and the libtiff check below rely on that default
// being TIFF.
TEST(ImageFile, BilevelTiffPhotometricFollowsThePalette) {
    TempDir dir;
    for (const bool whiteFirst : {true, false}) {
        Image image = patterned(16, 4, 1, whiteFirst ? std::vector<Color>{kWhite, kBlack} : std::vector<Color>{kBlack, kWhite}, true);
        image.compression = Compression::CcittG4;
        const std::string path = dir / "bilevel.tif";
        imagefile::write(path, image);
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(nullptr, tif);
        // The photometric value starts at 99, which is neither expected value, so a missing tag
        // fails the check instead of passing by chance.
        uint16_t photometric = 99, compression = 0;
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFClose(tif);
        EXPECT_EQ(whiteFirst ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK, photometric);
        EXPECT_EQ(COMPRESSION_CCITTFAX4, compression);
    }
}

// A 1-bit TIFF from another writer: raw bits as stored, palette from the
// photometric tag, resolution in centimetres converted to dots per inch, rows
// stored bottom up turned over.
TEST(ImageFile, ReadsForeignBilevelTiffWithCentimetres) {
    TempDir dir;
    // '#' marks a set bit. With 19 columns, the third byte of each packed row holds only three
    // pixels.
    const char* rows[] = {
        "#.......#.......#..",
        ".#.....###.....#.#.",
        "..#...........#...#",
    };
    const struct {
        uint16_t photometric, orientation;
    } cases[] = {{PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT},
                 {PHOTOMETRIC_MINISWHITE, ORIENTATION_TOPLEFT},
                 {PHOTOMETRIC_MINISWHITE, ORIENTATION_BOTLEFT}};
    for (const auto [photometric, orientation] : cases) {
        const std::string path = dir / "foreign.tif";
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(nullptr, tif);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 19);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // 118.11 px/cm times 2.54 is 299.9994 and 47.244 times 2.54 is 119.99976. The whole
        // numbers 300 and 120 expected below mean the reader must not return the raw products.
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 118.11f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 47.244f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
        for (uint32_t y = 0; y < 3; ++y) {
            // Bottom-left orientation stores the bottom row first.
            const char* picture = rows[orientation == ORIENTATION_BOTLEFT ? 2 - y : y];
            // Bits are packed most significant first: x = 0 sets 0x80 of byte 0, and x = 18 sets
            // 0x20 of byte 2.
            uint8_t line[3] = {};
            for (int x = 0; x < 19; ++x)
                if (picture[x] == '#') line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            // TIFFWriteScanline returns 1 on success.
            ASSERT_EQ(1, TIFFWriteScanline(tif, line, y, 0));
        }
        TIFFClose(tif);

        const Image image = imagefile::read(path);
        EXPECT_EQ(19, image.width);
        EXPECT_EQ(1, image.bitsPerPixel);
        EXPECT_TRUE(image.gray);
        EXPECT_EQ(Compression::CcittG4, image.compression);
        // The palette comes from the photometric tag alone: min-is-white gives white at index 0,
        // min-is-black gives black there.
        EXPECT_EQ(photometric == PHOTOMETRIC_MINISWHITE ? (std::vector<Color>{kWhite, kBlack})
                                                         : (std::vector<Color>{kBlack, kWhite}),
                  image.palette);
        EXPECT_DOUBLE_EQ(300.0, image.xDpi);
        EXPECT_DOUBLE_EQ(120.0, image.yDpi);
        // The rows are always compared top-down against the same picture, so the bottom-left case
        // passes only if the reader turns the stored rows over.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 19; ++x)
                EXPECT_EQ(rows[y][x] == '#', (image.row(y)[x / 8] >> (7 - x % 8)) & 1) << x << "," << y;
    }
}

TEST(ImageFile, NoResolutionReadsAsZero) {
    TempDir dir;
    for (const char* name : {"a.tif", "a.png", "a.bmp"}) {
        // patterned leaves xDpi and yDpi as blank made them, so no resolution is written.
        Image image = patterned(9, 9, 8, ramp(8, false), true);
        image.type = imagefile::typeFromName(name);
        // PNG is given Deflate and the other types None, since those are the pairings the
        // round-trip table uses for them.
        image.compression = image.type == FileType::Png ? Compression::Deflate : None;
        imagefile::write(dir / name, image);
        const Image back = imagefile::read(dir / name);
        EXPECT_EQ(0.0, back.xDpi) << name;
        EXPECT_EQ(0.0, back.yDpi) << name;
    }
}

TEST(ImageFile, PngPaletteKeepsAlpha) {
    TempDir dir;
    std::vector<Color> palette = colours(4);
    // Entry 3 becomes fully transparent and entry 7 partly transparent. The read-back palette must
    // match in alpha too, so the PNG has to carry per-entry transparency.
    palette[3].alpha = 0;
    palette[7].alpha = 100;
    Image image = patterned(20, 5, 4, palette, false);
    image.type = FileType::Png;
    imagefile::write(dir / "alpha.png", image);
    EXPECT_EQ(palette, imagefile::read(dir / "alpha.png").palette);
}

// A PNG with `depth`-bit samples from libpng directly.
void writeRawPng(const std::string& path, int width, int colorType, int depth, const std::vector<png_byte>& row,
                 const std::vector<png_color>& palette, int grayKey = -1) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    // No error callbacks are given, so libpng reports failures by jumping back to the setjmp
    // below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // On a libpng error, control returns here. FAIL() then ends the test, which is also why this
    // helper returns void.
    if (setjmp(png_jmpbuf(png))) {
        std::fclose(f);
        FAIL() << "libpng failed";
    }
    png_init_io(png, f);
    // Height 1: every caller supplies exactly one packed row.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), 1, depth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // grayKey -1 means no transparency. A value of 0 or more marks that gray sample as transparent
    // through a tRNS chunk.
    png_color_16 key{};
    key.gray = static_cast<png_uint_16>(grayKey);
    if (grayKey >= 0) png_set_tRNS(png, info, nullptr, 0, &key);
    png_write_info(png, info);
    png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

TEST(ImageFile, TwoBitPngBecomesFourBit) {
    TempDir dir;
    // Values 0, 1, 2, 3, 3 at two bits: 0b00011011, 0b11000000.
    const std::vector<png_byte> row = {0x1B, 0xC0};
    writeRawPng(dir / "gray2.png", 5, PNG_COLOR_TYPE_GRAY, 2, row, {});
    const Image gray = imagefile::read(dir / "gray2.png");
    EXPECT_EQ(4, gray.bitsPerPixel);
    EXPECT_TRUE(gray.gray);
    // Gray 0, 85, 170, 255 are 0, 5, 10, 15 on the 4-bit ramp.
    EXPECT_EQ((std::vector<std::uint8_t>{0x05, 0xAF, 0xF0}), gray.pixels);
    EXPECT_EQ(Color({85, 85, 85, 255}), gray.palette[5]);

    const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    writeRawPng(dir / "palette2.png", 5, PNG_COLOR_TYPE_PALETTE, 2, row, palette);
    const Image indexed = imagefile::read(dir / "palette2.png");
    EXPECT_EQ(4, indexed.bitsPerPixel);
    EXPECT_FALSE(indexed.gray);
    // Indices 0, 1, 2, 3, 3 repacked at 4 bits give 0x01, 0x23, 0x30. The last low nibble is
    // padding past the fifth pixel.
    EXPECT_EQ((std::vector<std::uint8_t>{0x01, 0x23, 0x30}), indexed.pixels);
    // The 4-entry palette is padded out to 16 to match the 4-bit depth. Index 2 keeps its blue.
    ASSERT_EQ(16u, indexed.palette.size());
    EXPECT_EQ(Color({0, 0, 255, 255}), indexed.palette[2]);

    // With a transparent gray (value 1) it becomes RGBA.
    writeRawPng(dir / "keyed2.png", 5, PNG_COLOR_TYPE_GRAY, 2, row, {}, 1);
    const Image keyed = imagefile::read(dir / "keyed2.png");
    // Five pixels of four bytes. Only the pixel with gray value 1 (85) gets alpha 0; the other
    // samples stay opaque.
    EXPECT_EQ(32, keyed.bitsPerPixel);
    EXPECT_EQ((std::vector<std::uint8_t>{0, 0, 0, 255, 85, 85, 85, 0, 170, 170, 170, 255, 255, 255, 255, 255,
                                         255, 255, 255, 255}),
              keyed.pixels);
}

// A BMP written top-down by another writer, with a short colour table.
TEST(ImageFile, ReadsTopDownBmpWithShortColourTable) {
    TempDir dir;
    // 14-byte file header, 40-byte info header, two 4-byte colour entries, and two rows of 3
    // pixels each padded to 4 bytes.
    std::vector<unsigned char> f(14 + 40 + 2 * 4 + 2 * 4, 0);
    f[0] = 'B';
    f[1] = 'M';
    // Pixel data starts at byte 62, right after the colour table.
    f[10] = 14 + 40 + 8;
    f[14] = 40;
    f[18] = 3;                         // width 3
    // The height is stored little-endian as FE FF FF FF, which is -2. A negative height means the
    // first stored row is the top one.
    f[22] = 0xFE, f[23] = f[24] = f[25] = 0xFF;  // height -2: top-down
    f[26] = 1;                         // planes
    f[28] = 8;                         // bits
    // Only two colours are listed in the table.
    f[46] = 2;                         // two colours used
    // Each table entry is blue, green, red, then a reserved byte.
    f[54] = 0x10, f[55] = 0x20, f[56] = 0x30;  // B, G, R of colour 0
    f[58] = 0xFF, f[59] = 0xFF, f[60] = 0xFF;
    // Two padded rows: 0,1,0 then 1,1,0, each followed by a padding byte that must not reach the
    // image.
    const unsigned char pixels[] = {0, 1, 0, 0, 1, 1, 0, 0};
    std::copy(pixels, pixels + 8, f.begin() + 62);
    writeBytes(dir / "topdown.bmp", std::vector<char>(f.begin(), f.end()));

    const Image image = imagefile::read(dir / "topdown.bmp");
    EXPECT_EQ(3, image.width);
    EXPECT_EQ(2, image.height);
    EXPECT_EQ((std::vector<std::uint8_t>{0, 1, 0, 1, 1, 0}), image.pixels);
    // The palette is widened to the full 256 entries of an 8-bit image. As index 2 shows, entries
    // past the file's table read as opaque black.
    ASSERT_EQ(256u, image.palette.size());
    EXPECT_EQ(Color({0x30, 0x20, 0x10, 255}), image.palette[0]);
    EXPECT_EQ(kWhite, image.palette[1]);
    EXPECT_EQ(kBlack, image.palette[2]);
}

// Writes a JPEG with libjpeg: flat bands of colour so that the decoded
// pixels stay close to what was encoded.
void writeJpeg(const std::string& path, int width, int height, int components, int densityUnit, int density) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // jpeg_std_error's default handler ends the process on a fatal error, so a libjpeg failure
    // here stops the test binary.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set first. It also
    // resets the density fields, which is why they are set after it.
    jpeg_set_defaults(&c);
    // Top quality keeps the decoded samples within the small tolerance checked by the reader test.
    jpeg_set_quality(&c, 100, TRUE);
    c.density_unit = static_cast<UINT8>(densityUnit);
    c.X_density = c.Y_density = static_cast<UINT16>(density);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width * components));
    for (int y = 0; y < height; ++y) {
        // The top half has samples 40, 100, 160 per component, and the bottom half has 200, 150,
        // 100, so each half is a flat band.
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < components; ++k)
                row[static_cast<std::size_t>(x * components + k)] =
                    static_cast<JSAMPLE>(y < height / 2 ? 40 + 60 * k : 200 - 50 * k);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

TEST(ImageFile, ReadsJpegGrayAndColour) {
    TempDir dir;
    struct Case {
        int components, unit, density;
        double dpi;
    } cases[] = {{1, 1, 300, 300.0}, {3, 2, 40, 101.6}, {3, 0, 1, 0.0}};
    for (const Case& c : cases) {
        const std::string path = dir / "photo.jpg";
        writeJpeg(path, 16, 16, c.components, c.unit, c.density);
        const Image image = imagefile::read(path);
        EXPECT_EQ(FileType::Jpeg, image.type);
        EXPECT_EQ(Compression::Jpeg, image.compression);
        EXPECT_EQ(16, image.width);
        EXPECT_EQ(c.components == 1 ? 8 : 24, image.bitsPerPixel);
        EXPECT_EQ(c.components == 1, image.gray);
        EXPECT_EQ(c.components == 1 ? ramp(8, false) : std::vector<Color>{}, image.palette);
        EXPECT_DOUBLE_EQ(c.dpi, image.xDpi);
        // Rows 0 and 15 at column 5 lie well inside their bands, away from the edge at row 8 where
        // compression blurs values. That is why a tolerance of 3 is enough.
        for (int y : {0, 15})
            for (int k = 0; k < c.components; ++k) {
                const int want = y < 8 ? 40 + 60 * k : 200 - 50 * k;
                EXPECT_NEAR(want, image.row(y)[5 * c.components + k], 3) << "row " << y << " sample " << k;
            }

        // A JPEG cannot be written back.
        EXPECT_THROW(imagefile::write(dir / "again.jpg", image), imagefile::Error);
        // A refused write must not leave even an empty file behind.
        EXPECT_FALSE(fs::exists(dir / "again.jpg"));
    }
}

// Returns the message of an imagefile::Error, or "(no error)" if the call succeeds. Any other
// exception type propagates and fails the test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const imagefile::Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(ImageFile, DamagedFilesGiveAnErrorNamingTheFile) {
    TempDir dir;
    // A valid file of each type, then cut short.
    Image gray = patterned(64, 64, 8, ramp(8, false), true);
    // Each type is written with a pairing the library accepts: TIFF with the image's default
    // compression, PNG with Deflate, BMP with None. The JPEG comes from libjpeg, because the
    // library cannot write one.
    const std::string tif = dir / "cut.tif", png = dir / "cut.png", bmp = dir / "cut.bmp", jpg = dir / "cut.jpg";
    gray.type = FileType::Tiff;
    imagefile::write(tif, gray);
    gray.type = FileType::Png;
    gray.compression = Compression::Deflate;
    imagefile::write(png, gray);
    gray.type = FileType::Bmp;
    gray.compression = None;
    imagefile::write(bmp, gray);
    writeJpeg(jpg, 64, 64, 3, 1, 72);
    for (const std::string& path : {tif, png, bmp, jpg}) {
        std::vector<char> bytes = bytesOf(path);
        // Keeping the first two thirds leaves a valid header but cuts off the data.
        bytes.resize(bytes.size() * 2 / 3);
        writeBytes(path, bytes);
        const std::string message = errorOf([&] { imagefile::read(path); });
        // The message must start with the path and ": ", and must say "damaged".
        EXPECT_EQ(0u, message.find(path + ": ")) << message;
        EXPECT_NE(std::string::npos, message.find("damaged")) << message;
    }

    writeBytes(dir / "junk.tif", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    // A file too short or wrong to be recognised gets "not a <type> file" rather than "damaged".
    // The type comes from the extension.
    EXPECT_EQ(dir / "junk.tif" + ": not a TIFF file", errorOf([&] { imagefile::read(dir / "junk.tif"); }));
    writeBytes(dir / "empty.png", {});
    EXPECT_EQ(dir / "empty.png" + ": not a PNG file", errorOf([&] { imagefile::read(dir / "empty.png"); }));
    // A missing file gives the system's error text after the path.
    EXPECT_EQ(dir / "none.bmp" + ": No such file or directory", errorOf([&] { imagefile::read(dir / "none.bmp"); }));
    // A BMP header that claims more pixels than the file holds.
    writeBytes(dir / "short.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0, 0x10, 0, 0,
                                   0, 0x10, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(dir / "short.bmp" + ": damaged BMP file: file is truncated",
              errorOf([&] { imagefile::read(dir / "short.bmp"); }));
}

TEST(ImageFile, RefusesWhatTheTypeCannotCarry) {
    TempDir dir;
    struct Case {
        const char* name;
        int bits;
        Compression compression;
        const char* message;
    } cases[] = {
        {"g4.tif", 8, Compression::CcittG4, "a 8-bit TIFF file cannot have CCITT G4 compression"},
        {"lzw.bmp", 1, Compression::Lzw, "a 1-bit BMP file cannot have LZW compression"},
        {"packbits.png", 8, Compression::PackBits, "a 8-bit PNG file cannot have PackBits compression"},
        {"out.jpg", 24, Compression::Jpeg, "JPEG files cannot be written"},
    };
    for (const Case& c : cases) {
        // Each case pairs a depth and compression the type cannot store, and the exact message
        // names the depth, type and compression.
        Image image = imagefile::blank(8, 8, c.bits);
        image.type = imagefile::typeFromName(c.name);
        image.compression = c.compression;
        // Every message starts with the target path and ": ".
        EXPECT_EQ(dir / c.name + ": " + c.message, errorOf([&] { imagefile::write(dir / c.name, image); }));
    }
    Image bad = imagefile::blank(8, 8, 8);
    // One byte short of what an 8x8 8-bit image needs.
    bad.pixels.pop_back();
    EXPECT_NE(std::string::npos, errorOf([&] { imagefile::write(dir / "bad.tif", bad); }).find("pixel buffer"));
    bad = imagefile::blank(8, 8, 4);
    // Seventeen entries, one more than a 4-bit index can reach.
    bad.palette.assign(17, kWhite);
    EXPECT_NE(std::string::npos, errorOf([&] { imagefile::write(dir / "bad.tif", bad); }).find("palette"));
    // None of the refused writes created a file, not even a partial one.
    EXPECT_TRUE(dir.names().empty());
    EXPECT_THROW(imagefile::typeFromName("drawing.gif"), imagefile::Error);
    // Matching is by extension, ignores case, and accepts TIFF as well as TIF. Only the last path
    // component counts, so "dir.png/photo.JPEG" is a JPEG.
    EXPECT_EQ(FileType::Tiff, imagefile::typeFromName("A.TIFF"));
    EXPECT_EQ(FileType::Jpeg, imagefile::typeFromName("dir.png/photo.JPEG"));
}

// Runs `body` in a child process and returns its exit status (the child can
// change its user or limits without touching this process).
int inChild(const std::function<int()>& body) {
    // Buffered output is flushed before fork, so that child and parent do not both write the same
    // pending text.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // _exit skips atexit handlers and static destructors, so the child ends without running the
    // test framework's shutdown a second time.
    if (pid == 0) _exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal reports 100, which never equals the 0 that callers expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// The old file, then a write that cannot complete: the old file must be
// whole and no temporary left behind.
void expectOldFileKept(const TempDir& dir, const std::string& path, const std::function<int()>& failingWrite) {
    const std::vector<char> before = bytesOf(path);
    // The child returns 0 only when the write failed with exactly the expected message. Any other
    // result, including 3 when setting up the failure fails, counts as a failed test.
    EXPECT_EQ(0, inChild(failingWrite));
    EXPECT_EQ(before, bytesOf(path));
    EXPECT_EQ(std::vector<std::string>{fs::path(path).filename().string()}, dir.names());
    // The old file must still read without error, not merely keep its bytes.
    imagefile::read(path);
}

TEST(ImageFile, WriteToUnwritableFolderKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir / "plan.tif";
    Image image = patterned(40, 40, 1, {kWhite, kBlack}, true);
    image.compression = Compression::CcittG4;
    imagefile::write(path, image);
    // The folder is first set to owner all plus read and execute for group and others. Owner write
    // is then removed, so no new entry can be made inside it.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec |
                                    fs::perms::group_read | fs::perms::group_exec);
    fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
    expectOldFileKept(dir, path, [&] {
        // Root writes anywhere: act as an ordinary user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
        // Every pixel is set to 0xFF, so the new image differs from the stored one.
        Image other = image;
        other.pixels.assign(other.pixels.size(), 0xFF);
        const std::string message = errorOf([&] { imagefile::write(path, other); });
        return message == path + ": Permission denied" ? 0 : 1;
    });
}

TEST(ImageFile, WriteThatFailsHalfwayKeepsTheOldFile) {
    TempDir dir;
    for (const char* name : {"plan.tif", "plan.png", "plan.bmp"}) {
        const std::string path = dir / name;
        // 300 x 300 pixels at 3 bytes each is 270,000 bytes of pixel data, well past the 64 KB
        // limit set below.
        Image image = patterned(300, 300, 24, {}, false);
        image.type = imagefile::typeFromName(name);
        image.compression = image.type == FileType::Png ? Compression::Deflate : None;
        imagefile::write(path, image);
        expectOldFileKept(dir, path, [&] {
            // Files may not grow past 64 KB: the write fails in the middle.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{65536, 65536};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
            // Seed 7 gives different pixels, so an unchanged file proves the old one was kept.
            Image other = patterned(300, 300, 24, {}, false, 7);
            other.type = image.type;
            other.compression = image.compression;
            const std::string message = errorOf([&] { imagefile::write(path, other); });
            return message == path + ": File too large" ? 0 : 1;
        });
        // Removed so that the next type's check of the folder contents sees only its own file.
        fs::remove(path);
    }
}

TEST(ImageFile, NewFileFollowsTheUmaskAndRewriteKeepsTheMode) {
    TempDir dir;
    const std::string path = dir / "mode.png";
    Image image = imagefile::blank(8, 8, 1);
    image.type = FileType::Png;
    // With umask 027, a new file made with mode 0666 ends up as 0640: owner read and write, group
    // read.
    const mode_t mask = ::umask(027);
    imagefile::write(path, image);
    ::umask(mask);
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(path).permissions());
    // A rewrite of an existing file must keep its current mode, 0604 here, rather than take a
    // fresh one from the umask.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    imagefile::write(path, image);
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
              fs::status(path).permissions());
}

TEST(ImageFile, WriteThroughALinkReplacesItsTarget) {
    TempDir dir;
    Image image = imagefile::blank(8, 8, 8);
    image.type = FileType::Bmp;
    imagefile::write(dir / "real.bmp", image);
    // The link target is relative, so it resolves inside the folder.
    fs::create_symlink("real.bmp", dir / "link.bmp");
    image.pixels.assign(image.pixels.size(), 77);
    // The write goes through the link: real.bmp gets the new pixels, link.bmp stays a link, and no
    // other file appears.
    imagefile::write(dir / "link.bmp", image);
    EXPECT_TRUE(fs::is_symlink(dir / "link.bmp"));
    EXPECT_EQ(image.pixels, imagefile::read(dir / "real.bmp").pixels);
    EXPECT_EQ((std::vector<std::string>{"link.bmp", "real.bmp"}), dir.names());
}

TEST(ImageFile, ReadingAFolderSaysSo) {
    TempDir dir;
    fs::create_directory(dir / "folder.tif");
    // A folder gives the system's error text after the path.
    EXPECT_EQ(dir / "folder.tif" + ": Is a directory", errorOf([&] { imagefile::read(dir / "folder.tif"); }));
}

TEST(ImageFile, BlankImages) {
    const Image one = imagefile::blank(10, 3, 1);
    // 10 pixels at 1 bit fit in 2 bytes per row, times 3 rows.
    EXPECT_EQ(6u, one.pixels.size());
    EXPECT_EQ((std::vector<Color>{kWhite, kBlack}), one.palette);
    EXPECT_EQ(ramp(8, false), imagefile::blank(3, 3, 8).palette);
    const Image rgba = imagefile::blank(3, 2, 32);
    EXPECT_TRUE(rgba.palette.empty());
    // 3 x 2 pixels at 4 bytes each.
    EXPECT_EQ(24u, rgba.pixels.size());
    // 7 is not an accepted depth, and width 0 is refused too.
    EXPECT_THROW(imagefile::blank(3, 3, 7), imagefile::Error);
    EXPECT_THROW(imagefile::blank(0, 3, 8), imagefile::Error);
}

}  // namespace
