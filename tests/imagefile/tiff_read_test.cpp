// TIFF files written by other programs in the layouts the reader takes
// apart itself (tiles) or hands to libtiff's RGBA interface (16-bit samples,
// separate planes), which decodes straight into the image's own buffer.
#include "imagefile/imagefile.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// gtest's TempDir ends with a path separator, so plain concatenation gives a path inside it.
std::string tempFile(const std::string& name) { return ::testing::TempDir() + name; }

// Writes a TIFF with `setup` for its tags and `body` for its pixels.
void writeTiff(const std::string& path, const std::function<void(TIFF*)>& setup,
               const std::function<void(TIFF*)>& body) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // An ASSERT in a void helper only returns from the helper, so setup and body are skipped when
    // the open fails.
    ASSERT_NE(nullptr, tif);
    setup(tif);
    body(tif);
    TIFFClose(tif);
}

// The test picture: red rises along x, green along y, blue is their sum.
std::uint8_t red(int x, int) { return static_cast<std::uint8_t>(40 * x + 1); }
std::uint8_t green(int, int y) { return static_cast<std::uint8_t>(60 * y + 2); }
std::uint8_t blue(int x, int y) { return static_cast<std::uint8_t>(red(x, y) + green(x, y)); }

// The reader returns these layouts as 32-bit RGBA with alpha 255, so each pixel is checked as four
// bytes.
void expectPicture(const imagefile::Image& image, int width, int height) {
    ASSERT_EQ(width, image.width);
    ASSERT_EQ(height, image.height);
    ASSERT_EQ(32, image.bitsPerPixel);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = image.row(y) + 4 * x;
            EXPECT_EQ((std::vector<int>{red(x, y), green(x, y), blue(x, y), 255}),
                      (std::vector<int>{p[0], p[1], p[2], p[3]}))
                << x << "," << y;
        }
}

// Multiplying by 257 repeats the byte in both halves (41 becomes 0x2929), so the 8-bit value read
// back must equal the original byte exactly.
TEST(TiffRead, SixteenBitSamplesReadAsRgba) {
    const std::string path = tempFile("rgb16-5x3.tif");
    writeTiff(
        path,
        [](TIFF* t) {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 5);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, 3);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        },
        [](TIFF* t) {
            for (int y = 0; y < 3; ++y) {
                std::vector<std::uint16_t> row;
                for (int x = 0; x < 5; ++x)
                    for (std::uint8_t v : {red(x, y), green(x, y), blue(x, y)})
                        row.push_back(static_cast<std::uint16_t>(v * 257));
                ASSERT_EQ(1, TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0));
            }
        });
    expectPicture(imagefile::read(path), 5, 3);
    std::remove(path.c_str());
}

// PLANARCONFIG_SEPARATE stores all red rows, then all green, then all blue. With 4 rows per strip,
// each plane is a single strip.
TEST(TiffRead, SeparatePlanesReadAsRgba) {
    const std::string path = tempFile("planes-6x4.tif");
    writeTiff(
        path,
        [](TIFF* t) {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 6);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
            // Four rows per strip matches the image height of 4.
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
        },
        [](TIFF* t) {
            for (int plane = 0; plane < 3; ++plane)
                for (int y = 0; y < 4; ++y) {
                    std::vector<std::uint8_t> row;
                    for (int x = 0; x < 6; ++x)
                        row.push_back(plane == 0 ? red(x, y) : plane == 1 ? green(x, y) : blue(x, y));
                    ASSERT_EQ(1, TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y),
                                                   static_cast<uint16_t>(plane)));
                }
        });
    expectPicture(imagefile::read(path), 6, 4);
    std::remove(path.c_str());
}

// A 40 x 20 image in 16 x 16 tiles needs 3 tiles across (48 columns) and 2 down (32 rows). The
// right and bottom tiles hold 8 extra columns and 12 extra rows that the reader must drop.
TEST(TiffRead, TilesAreAssembledAndCutAtTheEdges) {
    const std::string path = tempFile("tiled-gray-40x20.tif");
    // Inside the image the largest value is 39 * 5 + 19 * 3 = 252, which still fits in a byte.
    // Tile positions past the edge wrap, so stray values there would show up in the comparison.
    const auto value = [](int x, int y) { return static_cast<std::uint8_t>(x * 5 + y * 3); };
    writeTiff(
        path,
        [](TIFF* t) {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 40);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, 20);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        },
        [&](TIFF* t) {
            for (int ty = 0; ty < 20; ty += 16)
                for (int tx = 0; tx < 40; tx += 16) {
                    std::vector<std::uint8_t> tile(16 * 16, 0);
                    for (int y = 0; y < 16; ++y)
                        for (int x = 0; x < 16; ++x) tile[static_cast<std::size_t>(y * 16 + x)] = value(tx + x, ty + y);
                    // TIFFWriteTile returns the number of bytes written, or -1 on failure.
                    ASSERT_LT(0, TIFFWriteTile(t, tile.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0));
                }
        });
    const imagefile::Image image = imagefile::read(path);
    ASSERT_EQ(40, image.width);
    ASSERT_EQ(8, image.bitsPerPixel);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) EXPECT_EQ(value(x, y), image.row(y)[x]) << x << "," << y;
    std::remove(path.c_str());
}

}  // namespace
