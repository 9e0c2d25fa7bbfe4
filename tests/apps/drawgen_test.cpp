// The generated drawing: reproducible, sized as asked, noise only where the
// noise goes; and the drawgen program around it.
#include "drawgen.h"
#include "imagefile/imagefile.h"
#include "run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// 700 x 990 pixels at 84 dpi is about 8.3 x 11.8 inches.
drawgen::Options small(std::uint32_t seed, double specks) {
    drawgen::Options o;
    o.width = 700;
    o.height = 990;
    o.dpi = 84;
    o.seed = seed;
    o.specksPerSquareInch = specks;
    return o;
}

// Ink bits are set bits, so the popcount of every byte counts the inked pixels; the row padding
// stays clear and adds nothing.
long inkCount(const drawgen::Sheet& s) {
    long n = 0;
    for (auto b : s.bytes) n += __builtin_popcount(b);
    return n;
}

TEST(Drawgen, SameOptionsSamePixels) {
    const auto a = drawgen::generate(small(5, 4));
    // The same seed gives the same bytes, and a different seed gives other bytes.
    EXPECT_EQ(a.bytes, drawgen::generate(small(5, 4)).bytes);
    EXPECT_NE(a.bytes, drawgen::generate(small(6, 4)).bytes);
}

TEST(Drawgen, PackedTopDownRowsWithoutPadding) {
    drawgen::Options o = small(1, 0);
    // 203 pixels need 26 bytes (208 bits), leaving 5 unused bits at the low end of each row's last
    // byte: the 0x1F mask below.
    o.width = 203;  // not a multiple of 8
    o.height = 300;
    const auto s = drawgen::generate(o);
    EXPECT_EQ(203, s.width);
    EXPECT_EQ(300, s.height);
    EXPECT_EQ(84, s.dpi);
    EXPECT_EQ(26u, s.stride);
    ASSERT_EQ(26u * 300, s.bytes.size());
    // The frame is 10 mm in; its top edge is a solid run of ink, and the
    // bits past the right edge of each row stay clear.
    const int frameY = static_cast<int>(10 / 25.4 * 84);
    int run = 0;
    // Every one of the 120 pixels from x = 40 to 159 must be ink.
    for (int x = 40; x < 160; ++x) run += s.ink(x, frameY);
    EXPECT_EQ(120, run);
    for (int y = 0; y < 300; ++y) EXPECT_EQ(0, s.bytes[static_cast<std::size_t>(y) * 26 + 25] & 0x1F) << y;
    // The corner lies outside the frame and stays clear.
    EXPECT_FALSE(s.ink(0, 0));
}

TEST(Drawgen, NoiseAddsSmallSpecksOnly) {
    const auto clean = drawgen::generate(small(9, 0));
    // 700 x 990 pixels at 84 dpi cover about 98.2 square inches; at 20 per square inch that is
    // about 1,964 specks, so at least 1,950 are required.
    const auto noisy = drawgen::generate(small(9, 20));
    EXPECT_EQ(0, clean.specks);
    // 20 per square inch of an 8.3 x 11.8 inch sheet, plus the dust.
    EXPECT_GE(noisy.specks, 1950);
    // The drawing under the noise is the clean drawing.
    for (std::size_t i = 0; i < clean.bytes.size(); ++i)
        ASSERT_EQ(clean.bytes[i], clean.bytes[i] & noisy.bytes[i]) << "byte " << i;
    // A speck is at most 3 x 3 pixels, so the noise adds at most 9 a speck.
    const long added = inkCount(noisy) - inkCount(clean);
    EXPECT_GT(added, noisy.specks / 2);
    EXPECT_LE(added, 9L * noisy.specks);
}

TEST(Drawgen, SheetsAndTheirResolution) {
    drawgen::Options o;
    // Sheet names match regardless of case, and a dpi of 0 gives 400.
    ASSERT_TRUE(drawgen::sheetOptions("a1", 0, o));
    EXPECT_EQ(9362, o.width);
    EXPECT_EQ(13244, o.height);
    EXPECT_EQ(400, o.dpi);
    ASSERT_TRUE(drawgen::sheetOptions("A4", 600, o));
    EXPECT_EQ(4960, o.width);
    EXPECT_EQ(7016, o.height);
    EXPECT_EQ(600, o.dpi);
    // With dpi 0, A0 is sized at the default resolution again, although o still held 600 from the
    // previous call.
    ASSERT_TRUE(drawgen::sheetOptions("A0", 0, o));
    EXPECT_EQ(13244, o.width);
    EXPECT_EQ(18724, o.height);
    // An unknown sheet name returns false.
    EXPECT_FALSE(drawgen::sheetOptions("B5", 0, o));
}

TEST(Drawgen, RefusesImpossibleOptions) {
    // Each change on its own must make generate throw std::invalid_argument: a width of 3, a
    // height of 200000, a dpi of 0, or a negative speck density.
    for (auto change : {+[](drawgen::Options& o) { o.width = 3; }, +[](drawgen::Options& o) { o.height = 200000; },
                        +[](drawgen::Options& o) { o.dpi = 0; }, +[](drawgen::Options& o) { o.specksPerSquareInch = -1; }}) {
        drawgen::Options o = small(1, 1);
        change(o);
        EXPECT_THROW(drawgen::generate(o), std::invalid_argument);
    }
}

class DrawgenProgram : public ::testing::Test {
  protected:
    Outcome drawgen(const std::string& args) { return run(quoted(DRAWGEN_PROGRAM) + " " + args); }
    ScratchDir scratch{"drawgen"};
    const fs::path& dir = scratch.path();
};

TEST_F(DrawgenProgram, WritesBilevelG4TiffOfTheSheet) {
    const std::string out = (dir / "plan.tif").string();
    // The program must write, as a 1-bit G4 TIFF, the same pixels that generate gives for the same
    // size, dpi and seed, and must report the size, resolution and depth.
    const Outcome r = drawgen(quoted(out) + " --size 400x300 --dpi 100 --seed 3");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("400 x 300 pixels, 100 dpi, 1-bit")) << r.output;
    const auto image = imagefile::read(out);
    EXPECT_EQ(1, image.bitsPerPixel);
    EXPECT_EQ(imagefile::Compression::CcittG4, image.compression);
    EXPECT_EQ(100, image.xDpi);
    drawgen::Options o;
    o.width = 400;
    o.height = 300;
    o.dpi = 100;
    o.seed = 3;
    EXPECT_EQ(drawgen::generate(o).bytes, image.pixels);
}

TEST_F(DrawgenProgram, DeeperAndInvertedVersionsCarryTheSameInk) {
    drawgen::Options o;
    o.width = 120;
    o.height = 90;
    o.dpi = 50;
    const auto sheet = drawgen::generate(o);
    struct Case {
        const char* name;
        const char* args;
    } cases[] = {{"gray.png", "--depth 8"}, {"colour.bmp", "--depth 24"}, {"inverted.tif", "--white-on-black"},
                 {"inverted-gray.tif", "--depth 8 --white-on-black"}};
    for (const Case& c : cases) {
        const std::string out = (dir / c.name).string();
        const Outcome r = drawgen(quoted(out) + " --size 120x90 --dpi 50 " + c.args);
        ASSERT_EQ(0, r.status) << r.output;
        const auto image = imagefile::read(out);
        // --white-on-black must flip every pixel relative to the 1-bit sheet.
        const bool inverted = std::string(c.args).find("white-on-black") != std::string::npos;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x) {
                // At 24 bits the colour comes from the pixel's three bytes; otherwise it comes
                // from the palette, with the 1-bit index taken leftmost pixel first.
                const imagefile::Color shown =
                    image.bitsPerPixel == 24
                        ? imagefile::Color{image.row(y)[3 * x], image.row(y)[3 * x + 1], image.row(y)[3 * x + 2], 255}
                        : image.palette[image.bitsPerPixel == 8 ? image.row(y)[x] : (image.row(y)[x / 8] >> (7 - x % 8)) & 1];
                // A pixel is dark when red, green and blue sum to less than 3 * 128 = 384.
                const bool dark = shown.red + shown.green + shown.blue < 3 * 128;
                ASSERT_EQ(sheet.ink(x, y) != inverted, dark) << c.name << " at " << x << "," << y;
            }
    }
}

TEST_F(DrawgenProgram, BadUsageExitsTwo) {
    // Covered here: no output, an unsupported depth, an unknown sheet, GIF and JPEG outputs, a
    // size without a height, two outputs, an unknown option, and values that are out of range, not
    // numbers, or carry units.
    for (const char* args : {"", "out.tif --depth 4", "out.tif --sheet B7", "out.gif", "out.jpg", "out.tif --size 12",
                             "a.tif b.tif", "out.tif --frobnicate", "out.tif --depth 1e20", "out.tif --dpi nan",
                             "out.tif --size 99999999999x10", "out.tif --size 20x20px", "out.tif --size -5x20",
                             "out.tif --specks 1e300"}) {
        // dir / "" ends in a separator, so each argument string is appended to a path inside the
        // scratch directory; with "" the program gets just the directory.
        const Outcome r = drawgen((dir / "").string() + args);
        EXPECT_EQ(2, r.status) << args << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find("usage: drawgen")) << args;
    }
    // None of the refused runs wrote anything into the directory.
    EXPECT_TRUE(fs::is_empty(dir));
    const Outcome help = drawgen("--help");
    EXPECT_EQ(0, help.status);
    EXPECT_EQ(0u, help.output.find("usage: drawgen"));
}

// A sheet smaller than its own margins at the resolution asked for (the
// title block's text then had a height below zero and never advanced).
TEST_F(DrawgenProgram, SheetSmallerThanItsMarginsIsDrawn) {
    // Each size is smaller than the margins at its dpi; the program must still succeed and write a
    // file that reads back.
    for (const char* args : {"--size 200x100 --dpi 150", "--size 16x16 --dpi 10000", "--size 5000x16 --dpi 600"}) {
        const std::string out = (dir / "small.png").string();
        const Outcome r = drawgen(quoted(out) + " " + args);
        ASSERT_EQ(0, r.status) << args << "\n" << r.output;
        EXPECT_NO_THROW(imagefile::read(out)) << args;
    }
}

TEST_F(DrawgenProgram, UnwritableOutputExitsOne) {
    // The parent directory does not exist, so writing fails with the system's text and status 1.
    const Outcome r = drawgen(quoted((dir / "missing" / "plan.tif").string()) + " --size 64x64");
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("No such file or directory")) << r.output;
}

}  // namespace
