// imagefile::update: the edited page's pixels change and nothing else does:
// other pages, every tag, compression and its options, unchanged strips and
// tiles, PNG chunks.
#include "imagefile/imagefile.h"

#include "../common/keptfiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Owns a fresh directory under the system temp directory for one test; the destructor removes it
// with everything inside, so the files go even when a failed ASSERT returns early.
struct Scratch {
    fs::path dir;
    Scratch() {
        std::string t = (fs::temp_directory_path() / "update-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX inside t's own buffer, so t holds the created name
        // on success; a null result means no directory was made.
        if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp");
        dir = t;
    }
    ~Scratch() { fs::remove_all(dir); }
    // Gives the full path of a name inside the directory, e.g. s / "edited.tif".
    std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

// Flips the pixel at (x, y) of a 1, 8 or 24-bit image.
void flip(imagefile::Image& image, int x, int y) {
    // One bit per pixel, most significant first: x = 20 is byte 2, mask 0x80 >> 4 = 0x08.
    // Otherwise the pixel's first byte is inverted: byte 20 at 8 bits, byte 60 at 24 bits, which
    // changes one channel only.
    if (image.bitsPerPixel == 1)
        image.row(y)[x / 8] ^= static_cast<std::uint8_t>(0x80 >> (x % 8));
    else
        image.row(y)[x * image.bitsPerPixel / 8] ^= 0xFF;
}

// One TIFF source: the file name used in the scratch directory, the function that writes it, and
// the zero-based page that gets edited.
struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    int page;
};

class UpdateTiff : public testing::TestWithParam<Case> {};

TEST_P(UpdateTiff, ChangesThePixelsOfOnePageAndKeepsEverythingElse) {
    Scratch s;
    const Case& c = GetParam();
    const std::string source = s / c.name, target = s / "edited.tif";
    c.make(source);
    // Kept to show that update only reads its source when the target is another file.
    const auto before = kept::fileBytes(source);

    imagefile::Image image = imagefile::read(source, c.page);
    flip(image, 20, 20);
    // The map pairs a page index with the image to store; no other page may change, as the loop
    // below checks.
    imagefile::update(source, target, {{c.page, &image}});

    EXPECT_EQ(kept::fileBytes(source), before) << "the source is left as it was";
    EXPECT_EQ(imagefile::read(target, c.page).pixels, image.pixels);
    const auto after = kept::fileBytes(target);
    // Directory d of the target is compared with directory d of the source, so every page must
    // survive in the same order.
    const auto dirsBefore = kept::tiffDirectories(before), dirsAfter = kept::tiffDirectories(after);
    ASSERT_EQ(dirsAfter.size(), dirsBefore.size());
    for (std::size_t d = 0; d < dirsBefore.size(); ++d) {
        EXPECT_EQ(kept::withoutDataPlaces(dirsAfter[d]), kept::withoutDataPlaces(dirsBefore[d])) << "page " << d + 1;
        // Each stored unit of the two directories is compared element by element, so their count
        // must not change.
        const auto rawBefore = kept::rawData(before, dirsBefore[d]), rawAfter = kept::rawData(after, dirsAfter[d]);
        ASSERT_EQ(rawAfter.size(), rawBefore.size());
        std::size_t differing = 0;
        for (std::size_t k = 0; k < rawBefore.size(); ++k) differing += rawAfter[k] != rawBefore[k];
        // Only the strip or tile holding (20, 20) is encoded again.
        EXPECT_EQ(differing, static_cast<int>(d) == c.page ? 1u : 0u) << "page " << d + 1;
    }
}

// Writing back pixels equal to the stored ones must give a byte-for-byte copy, so nothing may be
// re-encoded or moved when the pixels match.
TEST_P(UpdateTiff, UnchangedPixelsLeaveEveryByte) {
    Scratch s;
    const Case& c = GetParam();
    const std::string source = s / c.name, target = s / "same.tif";
    c.make(source);
    const imagefile::Image image = imagefile::read(source, c.page);
    imagefile::update(source, target, {{c.page, &image}});
    EXPECT_EQ(kept::fileBytes(target), kept::fileBytes(source));
}

// Two cases use the same two-page G4 writer but edit different pages. Cases are named by index
// because gtest parameter names may only hold letters, digits and underscores, and the file names
// contain '-' and '.'.
INSTANTIATE_TEST_SUITE_P(Files, UpdateTiff,
                         testing::Values(Case{"g4-2pages-geotiff.tif", [](const std::string& p) { kept::writeG4TwoPages(p); }, 0},
                                         Case{"g4-2pages-page2.tif", [](const std::string& p) { kept::writeG4TwoPages(p); }, 1},
                                         Case{"g3-2d-lsb.tif", [](const std::string& p) { kept::writeG3(p); }, 0},
                                         Case{"gray-tiled-lzw-predictor.tif", [](const std::string& p) { kept::writeTiledLzw(p); }, 0}),
                         [](const testing::TestParamInfo<Case>& i) { return std::to_string(i.index); });

// Source and target are the same path, so the update replaces the file it reads; every chunk but
// the image data must compare equal.
TEST(UpdatePng, ReplacesTheImageDataAndKeepsEveryOtherChunk) {
    Scratch s;
    const std::string source = s / "text.png";
    kept::writePngWithText(source);
    const auto before = kept::fileBytes(source);
    imagefile::Image image = imagefile::read(source);
    flip(image, 20, 20);
    imagefile::update(source, source, {{0, &image}});

    const auto after = kept::fileBytes(source);
    EXPECT_EQ(kept::pngChunksButData(after), kept::pngChunksButData(before));
    EXPECT_EQ(imagefile::read(source).pixels, image.pixels);
}

TEST(UpdateBmp, StoresTheRowsInPlace) {
    Scratch s;
    const std::string source = s / "scan.bmp";
    // 37 pixels at 24 bits make 111 bytes a row; flipping (20, 5) inverts byte 60 of row 5, a
    // single byte, so exactly one file byte may differ and the size must stay.
    imagefile::Image image = imagefile::blank(37, 11, 24);
    image.type = imagefile::FileType::Bmp;
    image.xDpi = image.yDpi = 200;
    imagefile::write(source, image);
    auto before = kept::fileBytes(source);
    flip(image, 20, 5);
    imagefile::update(source, source, {{0, &image}});
    const auto after = kept::fileBytes(source);
    ASSERT_EQ(after.size(), before.size());
    std::size_t differing = 0;
    for (std::size_t k = 0; k < after.size(); ++k) differing += after[k] != before[k];
    EXPECT_EQ(differing, 1u);
    EXPECT_EQ(imagefile::read(source).pixels, image.pixels);
}

// A 16-bit gray TIFF has no 16-bit form for its edited pixels to go back into; update must throw
// UnsupportedEdit, leave the source untouched and leave no temporary file, so the directory keeps
// one entry.
TEST(Update, RefusesALayoutItCannotWriteBackAndLeavesTheTarget) {
    Scratch s;
    const std::string source = s / "gray16.tif";
    {
        TIFF* t = TIFFOpen(source.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        std::vector<std::uint16_t> row(8, 1000);
        for (std::uint32_t y = 0; y < 4; ++y) TIFFWriteScanline(t, row.data(), y, 0);
        TIFFClose(t);
    }
    const auto before = kept::fileBytes(source);
    imagefile::Image image = imagefile::read(source);  // read through RGBA
    image.pixels[0] ^= 0xFF;
    EXPECT_THROW(imagefile::update(source, source, {{0, &image}}), imagefile::UnsupportedEdit);
    EXPECT_EQ(kept::fileBytes(source), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(s.dir), fs::directory_iterator()), 1) << "no temporary left";
}

TEST(Update, NoEditsCopiesTheFile) {
    Scratch s;
    const std::string png = s / "text.png", copy = s / "copy.png";
    kept::writePngWithText(png);
    // An empty edit map still writes the target, as an exact copy of the source.
    imagefile::update(png, copy, {});
    EXPECT_EQ(kept::fileBytes(copy), kept::fileBytes(png));
}

TEST(Update, PagesAreCountedAndReadOneByOne) {
    Scratch s;
    const std::string source = s / "two.tif";
    kept::writeG4TwoPages(source);
    EXPECT_EQ(imagefile::pageCount(source), 2);
    EXPECT_NE(imagefile::read(source, 0).pixels, imagefile::read(source, 1).pixels);
    // Page indices are zero-based, so index 2 of a two-page file is past the end and throws.
    EXPECT_THROW(imagefile::read(source, 2), imagefile::Error);
}

}  // namespace
