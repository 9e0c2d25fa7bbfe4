// The dotpurge program end to end: files in, cleaned files out, its words
// and exit codes.
#include "drawgen.h"
#include "imagefile/imagefile.h"
#include "pictures.h"
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;
using imagefile::Color;
using imagefile::Compression;
using imagefile::FileType;
using imagefile::Image;

namespace {

// Ink is recognised only by this exact colour: opaque black.
const Color kWhite{255, 255, 255, 255};
const Color kBlack{0, 0, 0, 255};

// Each test gets its own scratch directory. dir is declared after scratch, so the reference binds
// only once scratch is constructed.
class DotpurgeProgram : public ::testing::Test {
  protected:
    // Returns a name inside the scratch directory as a string, the form in which the program
    // prints paths back in its messages.
    std::string path(const std::string& name) const { return scratch / name; }
    // The program path is quoted so that it survives the shell command line that run is given.
    Outcome dotpurge(const std::string& args) { return run(quoted(DOTPURGE_PROGRAM) + " " + args); }
    ScratchDir scratch{"dotpurge"};
    const fs::path& dir = scratch.path();
};

// At 1 and 4 bits the leftmost pixel sits in the most significant bits; at 4 bits, x = 3 is the
// low nibble of byte 1. At indexed depths a pixel is ink when its palette entry is black. At 24
// and 32 bits the first three bytes must be 0, and alpha is ignored.
bool inkAt(const Image& image, int x, int y) {
    if (image.bitsPerPixel == 1) {
        const int v = (image.row(y)[x / 8] >> (7 - x % 8)) & 1;
        return image.palette[static_cast<std::size_t>(v)] == kBlack;
    }
    if (image.bitsPerPixel == 4) {
        const int v = (image.row(y)[x / 2] >> (x % 2 ? 0 : 4)) & 15;
        return image.palette[static_cast<std::size_t>(v)] == kBlack;
    }
    if (image.bitsPerPixel == 8) return image.palette[image.row(y)[x]] == kBlack;
    const std::uint8_t* p = image.row(y) + x * image.bitsPerPixel / 8;
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

// Blobs (8-connected ink) whose box is at most w x h: what the size-based
// removal takes away, counted the plain way.
int smallBlobs(const Image& image, int w, int h) {
    // A pixel is marked as seen when it is pushed, not when it is popped, so each ink pixel enters
    // the stack once.
    std::vector<char> seen(static_cast<std::size_t>(image.width) * image.height, 0);
    int count = 0;
    std::vector<std::pair<int, int>> stack;
    for (int y0 = 0; y0 < image.height; ++y0)
        for (int x0 = 0; x0 < image.width; ++x0) {
            if (seen[static_cast<std::size_t>(y0) * image.width + x0] || !inkAt(image, x0, y0)) continue;
            // A depth-first flood fill with an explicit stack, so a large blob cannot exhaust the
            // call stack. The blob's bounding box grows as each pixel is popped.
            int minX = x0, maxX = x0, minY = y0, maxY = y0;
            stack.assign(1, {x0, y0});
            seen[static_cast<std::size_t>(y0) * image.width + x0] = 1;
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
                        char& s = seen[static_cast<std::size_t>(ny) * image.width + nx];
                        if (!s && inkAt(image, nx, ny)) {
                            s = 1;
                            stack.push_back({nx, ny});
                        }
                    }
            }
            if (maxX - minX < w && maxY - minY < h) ++count;
        }
    return count;
}

// A generated 640 x 900 sheet goes through a G4 TIFF. The printed count must equal what smallBlobs
// finds, and the output must keep its format and resolution.
TEST_F(DotpurgeProgram, CleansAGeneratedDrawing) {
    drawgen::Options o;
    o.width = 640;
    o.height = 900;
    o.dpi = 100;
    o.seed = 4;
    // 30 specks per square inch over 6.4 x 9 inches places about 1,700 specks. Together with any
    // small blobs in the drawing itself, this pushes the count past 1,000 and into grouped digits.
    o.specksPerSquareInch = 30;
    const drawgen::Sheet sheet = drawgen::generate(o);
    Image in = imagefile::blank(o.width, o.height, 1);
    in.pixels = sheet.bytes;
    in.xDpi = in.yDpi = 100;
    in.compression = Compression::CcittG4;
    const std::string before = path("plan-before.tif"), after = path("plan-after.tif");
    imagefile::write(before, in);

    const Outcome r = dotpurge("despeckle " + quoted(before) + " " + quoted(after) + " --max 2x2");
    ASSERT_EQ(0, r.status) << r.output;
    std::smatch m;
    // The whole output must be a single line: the input path, the count in comma-separated groups
    // of three digits, and the time with one decimal place.
    ASSERT_TRUE(std::regex_match(r.output, m,
                                 std::regex("(.*): ([0-9]{1,3}(,[0-9]{3})*) specks removed in [0-9]+\\.[0-9] ms\n")))
        << r.output;
    EXPECT_EQ(before, m[1].str());
    const int expected = smallBlobs(in, 2, 2);
    EXPECT_GT(expected, 1000);  // the count is grouped by thousands
    // With the commas removed, the printed count must equal the expected count exactly.
    EXPECT_EQ(std::to_string(expected), std::regex_replace(m[2].str(), std::regex(","), ""));

    const Image out = imagefile::read(after);
    EXPECT_EQ(FileType::Tiff, out.type);
    EXPECT_EQ(Compression::CcittG4, out.compression);
    EXPECT_EQ(1, out.bitsPerPixel);
    EXPECT_EQ(in.palette, out.palette);
    EXPECT_EQ(100, out.xDpi);
    ASSERT_EQ(in.pixels.size(), out.pixels.size());
    // Only removal: no ink where there was none, and no small blob left.
    for (std::size_t i = 0; i < in.pixels.size(); ++i) ASSERT_EQ(0, out.pixels[i] & ~in.pixels[i]) << "byte " << i;
    // The output must also differ from the input, so something was actually removed.
    EXPECT_NE(in.pixels, out.pixels);
    // Only the input and the output remain in the directory, so no temporary file is left behind.
    EXPECT_EQ(2, std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A picture with three specks (blobs of at most 2 x 2) and two shapes that
// are larger, in each file type and depth, black ink on white whatever
// colour-table index black has; the result keeps the type, depth, palette
// and compression of the input.
TEST_F(DotpurgeProgram, EveryTypeAndDepthKeepsItsForm) {
    // The palette lists the colours that matter at its front; an empty palette keeps the blank
    // image's own.
    struct Case {
        const char* name;
        int bits;
        Compression compression;
        std::vector<Color> palette;
    } cases[] = {
        {"miniswhite-1bit-g4.tif", 1, Compression::CcittG4, {kWhite, kBlack}},
        {"minisblack-1bit-packbits.tif", 1, Compression::PackBits, {kBlack, kWhite}},
        {"gray-1bit.png", 1, Compression::Deflate, {kBlack, kWhite}},
        {"palette-4bit.bmp", 4, Compression::None, {Color{200, 0, 0, 255}, kWhite, kBlack}},
        {"gray-8bit-lzw.tif", 8, Compression::Lzw, {}},
        {"gray-8bit.png", 8, Compression::Deflate, {}},
        {"miniswhite-8bit.tif", 8, Compression::None, {}},
        {"palette-8bit.bmp", 8, Compression::None, {Color{0, 0, 200, 255}, Color{9, 9, 9, 255}, kWhite, kBlack}},
        {"rgb-24bit.bmp", 24, Compression::None, {}},
        {"rgb-24bit-deflate.tif", 24, Compression::Deflate, {}},
        {"rgba-32bit-lzw.tif", 32, Compression::Lzw, {}},
        {"rgba-32bit.png", 32, Compression::Deflate, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = imagefile::blank(kSpecksWidth, kSpecksHeight, c.bits);
        if (!c.palette.empty()) image.palette = c.palette;
        // Indexed palettes are padded to the full 2^bits entries with a gray that is neither black
        // nor white, so index never lands on a padding entry. At 24 and 32 bits the palette is
        // emptied.
        image.palette.resize(c.bits <= 8 ? std::size_t{1} << c.bits : 0, Color{9, 9, 9, 255});
        // Only 8-bit cases without a palette of their own are marked gray.
        image.gray = c.bits == 8 && c.palette.empty();
        // The min-is-white case reverses the default palette, so black and white trade indices.
        if (std::string(c.name).find("miniswhite-8bit") == 0) std::reverse(image.palette.begin(), image.palette.end());
        image.type = imagefile::typeFromName(c.name);
        image.compression = c.compression;
        image.xDpi = image.yDpi = 150;
        // Returns the position of a colour in the palette: in the 4-bit case black is 2 and white
        // is 1; in the cases listing kBlack first, black is 0.
        const auto index = [&](const Color& colour) {
            return static_cast<int>(std::find(image.palette.begin(), image.palette.end(), colour) - image.palette.begin());
        };
        const auto paint = [&](Image& im, const char* const* rows) {
            for (int y = 0; y < kSpecksHeight; ++y)
                for (int x = 0; x < kSpecksWidth; ++x) {
                    const bool ink = rows[y][x] == '#';
                    if (c.bits <= 8) {
                        // per pixels share one byte, the leftmost in the high bits. At 4 bits per
                        // is 2, so an even x shifts by 4 and an odd x by 0. The mask clears just
                        // that pixel's field before the index is OR-ed in.
                        const int per = 8 / c.bits, shift = (per - 1 - x % per) * c.bits;
                        std::uint8_t& b = im.row(y)[x / per];
                        b = static_cast<std::uint8_t>((b & ~(((1 << c.bits) - 1) << shift)) |
                                                      ((ink ? index(kBlack) : index(kWhite)) << shift));
                    } else {
                        // Ink is 0 and paper 255 in the three colour bytes; at 32 bits alpha is
                        // set opaque separately.
                        std::memset(im.row(y) + x * (c.bits / 8), ink ? 0 : 255, 3);
                        if (c.bits == 32) im.row(y)[x * 4 + 3] = 255;
                    }
                }
        };
        paint(image, kSpecksBefore);
        Image want = image;
        paint(want, kSpecksAfter);
        // The output name gets a prefix but keeps the extension, so it has the same file type as
        // the input.
        const std::string in = path(c.name), out = path(std::string("clean-") + c.name);
        imagefile::write(in, image);

        const Outcome r = dotpurge("despeckle " + quoted(in) + " " + quoted(out) + " --max 2x2");
        ASSERT_EQ(0, r.status) << r.output;
        // The message must start with the input path and the exact speck count.
        EXPECT_EQ(0u, r.output.find(in + ": " + std::to_string(kSpecksRemoved) + " specks removed in ")) << r.output;
        const Image got = imagefile::read(out);
        EXPECT_EQ(want.type, got.type);
        EXPECT_EQ(want.bitsPerPixel, got.bitsPerPixel);
        EXPECT_EQ(want.compression, got.compression);
        EXPECT_EQ(want.palette, got.palette);
        EXPECT_EQ(150, got.xDpi);
        // The pixels must equal the after-picture painted the same way, so the result was written
        // back with the input's palette indices and layout.
        EXPECT_TRUE(want.pixels == got.pixels);
    }
}

// Each invocation is a usage error: no arguments, too few paths, an unknown command, a --max
// without a height, a trailing argument, a GIF output, and a PNG output for a TIFF input.
TEST_F(DotpurgeProgram, BadUsageExitsTwoAndWritesNothing) {
    Image image = imagefile::blank(16, 16, 1);
    imagefile::write(path("in.tif"), image);
    const std::string in = quoted(path("in.tif"));
    const std::string out = quoted(path("out.tif"));
    for (const std::string& args :
         {std::string(""), std::string("despeckle"), "despeckle " + in, "smooth " + in + " " + out,
          "despeckle " + in + " " + out + " --max 3", "despeckle " + in + " " + out + " --max 2x2 extra",
          "despeckle " + in + " " + quoted(path("out.gif")), "despeckle " + in + " " + quoted(path("out.png"))}) {
        const Outcome r = dotpurge(args);
        EXPECT_EQ(2, r.status) << args << "\n" << r.output;
        EXPECT_NE(std::string::npos, r.output.find("usage: dotpurge COMMAND IN OUT")) << args;
        // One line that points at the help, not the whole help again.
        EXPECT_EQ(1, std::count(r.output.begin(), r.output.end(), '\n')) << r.output;
        EXPECT_NE(std::string::npos, r.output.find("see dotpurge --help")) << r.output;
    }
    // Only in.tif remains, so none of the refused runs wrote anything.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    const Outcome help = dotpurge("--help");
    EXPECT_EQ(0, help.status);
    // --help exits 0 and prints the full usage.
    EXPECT_EQ(0u, help.output.find("usage: dotpurge"));
}

TEST_F(DotpurgeProgram, SmartZonalAndGrayCommands) {
    // A lone speck far from anything, and a speck beside a large block that
    // the smart remover chains to the block and keeps.
    Image sheet = imagefile::blank(60, 40, 1);
    auto ink = [&](int x, int y) { sheet.row(y)[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); };
    // A 15 x 15 block covers 5 to 19. The near speck at x = 23 leaves a gap of three columns to
    // the block's right edge; the lone speck at (50, 35) is far from both.
    for (int y = 5; y < 20; ++y)
        for (int x = 5; x < 20; ++x) ink(x, y);
    ink(23, 10);
    ink(50, 35);
    const std::string in = path("sheet.tif"), out = path("smart.tif");
    imagefile::write(in, sheet);

    Outcome r = dotpurge("smart " + quoted(in) + " " + quoted(out));
    ASSERT_EQ(0, r.status) << r.output;
    // Smart removes only the lone speck, reported as one rectangle, and the near speck stays set
    // in its output.
    EXPECT_EQ(0u, r.output.find(in + ": 1 speck rectangle painted in ")) << r.output;
    Image cleaned = imagefile::read(out);
    EXPECT_EQ(0, cleaned.row(35)[50 / 8] & (0x80 >> (50 % 8)));
    EXPECT_NE(0, cleaned.row(10)[23 / 8] & (0x80 >> (23 % 8)));

    // Zonal with --max 1x1 and --min-points 2 in a zone of 100 removes both single pixels. Leaving
    // out --zone is a usage error with status 2.
    r = dotpurge("zonal " + quoted(in) + " " + quoted(path("zonal.tif")) + " --max 1x1 --min-points 2 --zone 100");
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_EQ(0u, r.output.find(in + ": 2 specks removed in ")) << r.output;
    EXPECT_EQ(2, dotpurge("zonal " + quoted(in) + " " + quoted(path("z.tif")) + " --max 1x1 --min-points 2").status);

    // The gray filter wants 8 bits: a 1-bit file fails and writes nothing.
    r = dotpurge("gray " + quoted(in) + " " + quoted(path("gray.tif")));
    // A file the command cannot handle is a runtime failure: status 1, with the library's own
    // message.
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.output.find("This operation requires 8 bit per pixel bitmap !")) << r.output;
    EXPECT_FALSE(fs::exists(path("gray.tif")));

    // The image holds a single 255 in otherwise blank 8-bit content; one iteration of the gray
    // filter must lower it to 239.
    Image gray = imagefile::blank(5, 5, 8);
    gray.row(2)[2] = 255;
    gray.type = FileType::Png;
    gray.compression = Compression::Deflate;
    imagefile::write(path("spike.png"), gray);
    r = dotpurge("gray " + quoted(path("spike.png")) + " " + quoted(path("flat.png")));
    ASSERT_EQ(0, r.status) << r.output;
    EXPECT_EQ(0u, r.output.find(path("spike.png") + ": gray noise filtered, 1 iteration in ")) << r.output;
    EXPECT_EQ(239, imagefile::read(path("flat.png")).row(2)[2]);

    // --help after a command name prints only that command's usage, with status 0.
    const Outcome help = dotpurge("smart --help");
    EXPECT_EQ(0, help.status);
    EXPECT_EQ(0u, help.output.find("usage: dotpurge smart IN OUT [--noise WxH] [--inline]\n")) << help.output;
}

// A read failure gives status 1 and a single line with the program name, the path and the reason,
// and never creates the output.
TEST_F(DotpurgeProgram, UnreadableInputExitsOneAndWritesNothing) {
    {
        // The temporary stream is destroyed at the end of the statement, so the file is flushed
        // and closed before the program runs.
        std::ofstream(path("junk.tif")) << "not an image at all";
    }
    struct Case {
        const char* in;
        const char* message;
    } cases[] = {
        {"missing.tif", "missing.tif: No such file or directory"},
        {"junk.tif", "junk.tif: not a TIFF file"},
    };
    for (const Case& c : cases) {
        const Outcome r = dotpurge("despeckle " + quoted(path(c.in)) + " " + quoted(path("out.tif")));
        EXPECT_EQ(1, r.status) << r.output;
        // The message is the whole output: a missing file gives the system's text, a junk file the
        // reader's own.
        EXPECT_EQ("dotpurge: " + path(c.message) + "\n", r.output);
        EXPECT_FALSE(fs::exists(path("out.tif")));
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// __has_feature is tested for first, so a compiler that lacks it never evaluates the inner test.
#define DOTPURGE_CLI_ASAN 1
#endif
#endif

// Out of memory names the file: the program runs with too little address
// space for the image (the sanitizers need all of it, so not under them).
TEST_F(DotpurgeProgram, OutOfMemoryNamesTheFile) {
#ifdef DOTPURGE_CLI_ASAN
    GTEST_SKIP() << "an address-space limit and the address sanitizer exclude each other";
#else
    // 5000 x 5000 pixels at 8 bits are 25,000,000 bytes. A blank image compresses to a small PNG,
    // so only decoding it needs that much memory.
    Image big = imagefile::blank(5000, 5000, 8);  // 25 MB of pixels in a small file
    big.type = FileType::Png;
    big.compression = Compression::Deflate;
    imagefile::write(path("big.png"), big);
    // ulimit -v counts kilobytes, so 20000 caps the address space near 20 MB, below the 25 MB
    // pixel buffer alone. exec runs the program in place of the shell, so the status returned is
    // the program's.
    const Outcome r = run("ulimit -v 20000; exec " + quoted(DOTPURGE_PROGRAM) + " despeckle " +
                          quoted(path("big.png")) + " " + quoted(path("out.png")));
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_EQ("dotpurge: " + path("big.png") + ": not enough memory to read it\n", r.output);
    EXPECT_FALSE(fs::exists(path("out.png")));
#endif
}

// --max-pixels compares width times height and is inclusive: 30 x 20 = 600 pixels is refused at
// 599 and admitted at 600. The option may also come before the paths.
TEST_F(DotpurgeProgram, MaxPixelsRefusesALargerImage) {
    Image small = imagefile::blank(30, 20, 1);
    small.type = FileType::Tiff;
    imagefile::write(path("small.tif"), small);
    const Outcome refused = dotpurge("despeckle " + quoted(path("small.tif")) + " " + quoted(path("out.tif")) +
                                     " --max-pixels 599");
    EXPECT_EQ(1, refused.status) << refused.output;
    EXPECT_EQ("dotpurge: " + path("small.tif") + ": image of 30 x 20 pixels is larger than the limit of 599 pixels\n",
              refused.output);
    const Outcome admitted = dotpurge("despeckle --max-pixels 600 " + quoted(path("small.tif")) + " " +
                                      quoted(path("out.tif")));
    EXPECT_EQ(0, admitted.status) << admitted.output;
    // A missing value, zero and a number in exponent form are all usage errors.
    for (const char* bad : {"--max-pixels", "--max-pixels 0", "--max-pixels 1e9"}) {
        const Outcome r = dotpurge("despeckle " + quoted(path("small.tif")) + " " + quoted(path("o.tif")) + " " + bad);
        EXPECT_EQ(2, r.status) << bad << "\n" << r.output;
    }
}

}  // namespace
