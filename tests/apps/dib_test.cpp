// Images as packed bitmaps in global memory and back, the subcommand table,
// and the library's failures as the program words them.
#include "commands.h"
#include "dib.h"
#include "pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace dotpurge_cli;
using imagefile::Color;
using imagefile::Image;

namespace {

// Fills the pixels with a pseudo-random byte sequence fixed by the seed, using a linear
// congruential step and keeping bits 16 to 23 of the state. Each width and depth therefore gets
// its own reproducible content, including the bits past the right edge of each row. Green is 255 -
// i, so every palette entry differs and a moved or reordered entry shows up. The palette loop does
// nothing at depths without a palette.
Image patterned(int width, int height, int bits, unsigned seed) {
    Image image = imagefile::blank(width, height, bits);
    unsigned s = seed;
    for (auto& b : image.pixels) {
        s = s * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(s >> 16);
    }
    for (std::size_t i = 0; i < image.palette.size(); ++i)
        image.palette[i] = Color{static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                                 static_cast<std::uint8_t>(i * 3 + 1), 255};
    // The two resolutions differ so that swapping them in the header would fail the checks below.
    image.xDpi = 300;
    image.yDpi = 200;
    return image;
}

// Locks a global block while in scope and unlocks it on destruction. An ASSERT that leaves the
// test early still runs the destructor, so every lock is matched by an unlock.
struct Locked {
    explicit Locked(HGLOBAL h) : handle(h), p(static_cast<const BYTE*>(GlobalLock(h))) {}
    ~Locked() { GlobalUnlock(handle); }
    HGLOBAL handle;
    const BYTE* p;
};

class DibRoundTrip : public ::testing::TestWithParam<int> {};

// For each depth and width, toDib must lay the image out as a bottom-up BI_RGB bitmap: a 40-byte
// header, a full colour table and DWORD-aligned rows. fromDib must then read that bitmap back to
// the same pixels and palette.
TEST_P(DibRoundTrip, EveryWidthByteForByte) {
    const int bits = GetParam();
    // The widths cover a single pixel, partial final bytes at 1 and 4 bits, an exact byte and rows
    // that need padding: 33 pixels at 1 bit are 5 bytes, padded to 8.
    for (int width : {1, 3, 5, 8, 13, 33}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int height = 7;
        const Image image = patterned(width, height, bits, static_cast<unsigned>(width * bits));
        GlobalBlock block = toDib(image);
        ASSERT_NE(nullptr, block.get());
        {
            // A movable block: its handle is not its address.
            Locked l(block.get());
            EXPECT_NE(static_cast<const void*>(l.p), block.get());
        }

        // Example: width 13 at 1 bit is 13 bits, or 2 bytes, padded to a stride of 4; at 24 bits
        // it is 39 bytes, padded to 40.
        const std::size_t stride = dibStride(width, bits);
        EXPECT_EQ(0u, stride % 4);
        EXPECT_GE(stride * 8, static_cast<std::size_t>(width * bits));
        // Depths up to 8 carry a full table of 2^bits entries, whatever the size of the image's
        // own palette; 24 and 32 bits carry none.
        const std::size_t entries = bits <= 8 ? std::size_t{1} << bits : 0;
        // The block must hold exactly the header, the table and the rows, with nothing after the
        // last row. Width 5 at 4 bits gives 40 + 16 * 4 + 4 * 7 = 132 bytes.
        ASSERT_EQ(40 + entries * 4 + stride * height, GlobalSize(block.get()));
        {
            Locked l(block.get());
            BITMAPINFOHEADER h;
            std::memcpy(&h, l.p, sizeof h);
            EXPECT_EQ(40u, h.biSize);
            EXPECT_EQ(width, h.biWidth);
            EXPECT_EQ(height, h.biHeight);
            EXPECT_EQ(1, h.biPlanes);
            EXPECT_EQ(bits, h.biBitCount);
            EXPECT_EQ(static_cast<DWORD>(BI_RGB), h.biCompression);
            // These are 300 and 200 dpi in pixels per metre: 300 / 0.0254 = 11811.02 and 200 /
            // 0.0254 = 7874.02.
            EXPECT_EQ(11811, h.biXPelsPerMeter);
            EXPECT_EQ(7874, h.biYPelsPerMeter);
            for (std::size_t i = 0; i < entries; ++i) {
                // Each colour-table entry is blue, green, red and a reserved byte that must be
                // zero, the reverse of the image's red-first order.
                const BYTE* q = l.p + 40 + 4 * i;
                ASSERT_EQ(image.palette[i].blue, q[0]);
                ASSERT_EQ(image.palette[i].green, q[1]);
                ASSERT_EQ(image.palette[i].red, q[2]);
                ASSERT_EQ(0, q[3]);
            }
            const BYTE* rows = l.p + 40 + entries * 4;
            for (int y = 0; y < height; ++y) {
                // Stored bottom row first; the padding is zero.
                const BYTE* stored = rows + stride * static_cast<std::size_t>(height - 1 - y);
                const std::uint8_t* px = image.row(y);
                // An indexed row is byte for byte the image's own packed row; only the order of
                // the rows and the padding differ.
                if (bits <= 8) {
                    ASSERT_EQ(0, std::memcmp(stored, px, image.rowBytes())) << "row " << y;
                } else {
                    // Each pixel swaps its first and third bytes, because the image holds red,
                    // green, blue (then alpha at 32 bits) and the bitmap holds blue, green, red.
                    // The fourth byte passes through unchanged.
                    const int n = bits / 8;
                    for (int x = 0; x < width; ++x) {
                        ASSERT_EQ(px[n * x + 2], stored[n * x]);
                        ASSERT_EQ(px[n * x + 1], stored[n * x + 1]);
                        ASSERT_EQ(px[n * x], stored[n * x + 2]);
                        if (n == 4) {
                            ASSERT_EQ(px[n * x + 3], stored[n * x + 3]);
                        }
                    }
                }
                // rowBytes is the image's own packed row length, so every byte from there up to
                // the stride is padding.
                for (std::size_t i = image.rowBytes(); i < stride; ++i) ASSERT_EQ(0, stored[i]) << "padding";
            }
        }

        // back has the right shape but zeroed pixels and a dummy palette, so every value that
        // matches after fromDib must have come from the block.
        Image back = image;
        std::fill(back.pixels.begin(), back.pixels.end(), 0);
        if (bits <= 8) back.palette.assign(entries, Color{1, 2, 3, 255});
        // Bits past the right edge are the image's own: set them all in the
        // image taken back, so that the pixels alone must match.
        const int used = width * bits % 8;
        if (used)
            for (int y = 0; y < height; ++y) back.row(y)[back.rowBytes() - 1] = static_cast<std::uint8_t>(0xFF >> used);
        Image want = image;
        if (used)
            for (int y = 0; y < height; ++y)
                want.row(y)[want.rowBytes() - 1] = static_cast<std::uint8_t>(
                    (want.row(y)[want.rowBytes() - 1] & (0xFF << (8 - used))) | (0xFF >> used));
        if (bits == 32)  // alpha is the image's own, whatever the bitmap says
            for (std::size_t i = 3; i < back.pixels.size(); i += 4) back.pixels[i] = image.pixels[i];
        // fromDib fills an existing image of matching shape instead of building one, which is how
        // back's trailing bits and alpha stay as they were set above.
        fromDib(block.get(), back);
        EXPECT_TRUE(want.pixels == back.pixels);
        // This holds only if fromDib replaces every dummy entry with the table's colours and keeps
        // an opaque alpha, even though the table's reserved bytes are zero.
        EXPECT_EQ(image.palette, back.palette);
    }
}

// The name generator gives test names such as Depths/DibRoundTrip.EveryWidthByteForByte/1bit.
INSTANTIATE_TEST_SUITE_P(Depths, DibRoundTrip, ::testing::Values(1, 4, 8, 24, 32),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

// A two-entry palette on a 4-bit image still yields 16 table entries. The 12 bytes compared are
// white, then the second colour in blue-green-red order, then the first padding entry: black with
// a zero reserved byte. The last check confirms that entry 15 is black as well.
TEST(Dib, ShortPaletteIsCompletedWithBlack) {
    Image image = imagefile::blank(4, 1, 4);
    image.palette = {Color{255, 255, 255, 255}, Color{10, 20, 30, 255}};
    GlobalBlock block = toDib(image);
    Locked l(block.get());
    const BYTE want[] = {255, 255, 255, 0, 30, 20, 10, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(want, l.p + 40, sizeof want));
    EXPECT_EQ(0, std::memcmp(want + 8, l.p + 40 + 15 * 4, 4));
}

// A 32-bit bitmap has no table, so offset 40 is the first pixel. Writing white with a zero byte
// there must change that pixel's colour but keep the image's alpha of 255; the second pixel comes
// back unchanged.
TEST(Dib, ThirtyTwoBitImageKeepsItsAlpha) {
    Image image = imagefile::blank(2, 1, 32);
    image.pixels = {10, 20, 30, 255, 40, 50, 60, 128};
    GlobalBlock block = toDib(image);
    {
        auto* p = static_cast<BYTE*>(GlobalLock(block.get()));
        const BYTE white[] = {255, 255, 255, 0};  // the library's white
        std::memcpy(p + 40, white, 4);
        GlobalUnlock(block.get());
    }
    fromDib(block.get(), image);
    EXPECT_EQ((std::vector<std::uint8_t>{255, 255, 255, 255, 40, 50, 60, 128}), image.pixels);
}

// blackValueToZero finds black in an 8-bit palette, swaps that entry with entry 0, exchanges the
// two values in every pixel and returns the index black had. swapValues with that index undoes all
// of it.
TEST(Dib, BlackBecomesValueZeroForTheLibraryAndBack) {
    Image gray = patterned(6, 5, 8, 3);
    gray.palette = imagefile::blank(1, 1, 8).palette;
    // After the reversal, entry 0 is white and entry 255 black, so black moves from 255 to 0.
    std::reverse(gray.palette.begin(), gray.palette.end());  // min-is-white
    gray.pixels[0] = 0;
    gray.pixels[1] = 255;
    const Image original = gray;
    ASSERT_EQ(255, blackValueToZero(gray));
    EXPECT_EQ((Color{0, 0, 0, 255}), gray.palette[0]);
    EXPECT_EQ((Color{255, 255, 255, 255}), gray.palette[255]);
    EXPECT_EQ(255, gray.pixels[0]);
    EXPECT_EQ(0, gray.pixels[1]);
    // A pixel holding neither of the two swapped values keeps its value.
    EXPECT_EQ(original.pixels[2] == 0 ? 255 : original.pixels[2] == 255 ? 0 : original.pixels[2], gray.pixels[2]);
    swapValues(gray, 255);
    EXPECT_EQ(original.pixels, gray.pixels);
    EXPECT_EQ(original.palette, gray.palette);

    // The function returns 0 whenever nothing moves: black is already first, the palette has no
    // black, or the image has 1 bit.
    Image ramp = imagefile::blank(4, 4, 8);
    EXPECT_EQ(0, blackValueToZero(ramp));  // black is 0 already
    Image noBlack = imagefile::blank(4, 4, 8);
    noBlack.palette.assign(256, Color{10, 200, 10, 255});
    EXPECT_EQ(0, blackValueToZero(noBlack));
    Image bilevel = imagefile::blank(8, 1, 1);  // 1 bit: the library reads the colour table itself
    EXPECT_EQ(0, blackValueToZero(bilevel));
}

// fromDib throws DibError when the image's width, height or depth differs from the block's. toDib
// throws for a 16-bit image.
TEST(Dib, RefusesABitmapOfAnotherShape) {
    const Image image = patterned(9, 4, 8, 1);
    GlobalBlock block = toDib(image);
    for (auto change : {+[](Image& i) { i.width = 10; }, +[](Image& i) { i.height = 3; },
                        +[](Image& i) { i.bitsPerPixel = 4; }}) {
        Image other = image;
        change(other);
        // The buffer is resized to the changed shape, so only the mismatch with the block, not a
        // short buffer, can cause the throw.
        other.pixels.assign(other.rowBytes() * static_cast<std::size_t>(other.height), 0);
        EXPECT_THROW(fromDib(block.get(), other), DibError);
    }
    Image odd = image;
    odd.bitsPerPixel = 16;
    EXPECT_THROW(toDib(odd), DibError);
}

// The picture through the conversion and the library: the specks (blobs no
// larger than 2 x 2) go, the rest stays, whatever the depth.
TEST(Dib, LibraryCleansTheBitmapInPlace) {
    const int w = kSpecksWidth, h = kSpecksHeight;
    for (int bits : {1, 8, 24}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        Image image = imagefile::blank(w, h, bits);
        // At 1 bit a set bit is ink, with the most significant bit leftmost. At 8 and 24 bits ink
        // is 0 and paper 255, in every byte of the pixel.
        const auto set = [&](Image& im, int x, int y, bool ink) {
            if (bits == 1) {
                const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
                im.row(y)[x / 8] = static_cast<std::uint8_t>(ink ? im.row(y)[x / 8] | bit : im.row(y)[x / 8] & ~bit);
            } else {
                std::memset(im.row(y) + x * (bits / 8), ink ? 0 : 255, static_cast<std::size_t>(bits / 8));
            }
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) set(image, x, y, kSpecksBefore[y][x] == '#');
        Image want = image;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) set(want, x, y, kSpecksAfter[y][x] == '#');

        GlobalBlock block = toDib(image);
        // The session is opened before the removal and closed after it. RemovePoints returns the
        // number of blobs it removed, which must equal the picture's known speck count.
        DOTPURGE_SESSION* session = DESPECKLE_Init("test", nullptr);
        ASSERT_NE(nullptr, session);
        EXPECT_EQ(kSpecksRemoved, DESPECKLE_RemovePoints(session, block.get(), 2, 2));
        DESPECKLE_Done(session);
        // The library changed the block in place, so reading it back into image yields the cleaned
        // pixels.
        fromDib(block.get(), image);
        EXPECT_TRUE(want.pixels == image.pixels);
    }
}

// findCommand matches names exactly, case included.
TEST(Commands, ParametersFromTheTable) {
    const Command* despeckle = findCommand("despeckle");
    ASSERT_NE(nullptr, despeckle);
    EXPECT_EQ(nullptr, findCommand("Despeckle"));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::int32_t> values;  // empty: refused
    } cases[] = {
        {{}, {-1, -1}},  // 0.2 mm at each page's resolution, chosen per page
        {{"--max", "3x4"}, {3, 4}},
        {{"--max", "12X1"}, {12, 1}},
        {{"--max", "3"}, {}},
        {{"--max", "-1x2"}, {}},
        {{"--max", "2x"}, {}},
        {{"--max", "1x1", "--max", "2x2"}, {}},
        {{"--max"}, {}},
        {{"--min", "3x3"}, {}},
        {{"--max", "99999999999x1"}, {}},
    };
    // An X in either case is accepted. These are refused: a single number, a negative or missing
    // height, a repeated --max, --max without a value, an unknown option, and a width beyond a
    // 32-bit integer.
    for (const Case& c : cases) {
        std::vector<std::int32_t> values;
        const std::string wrong = parseParameters(*despeckle, c.args, values);
        // An empty string means success; any text is the reason for the refusal and is printed
        // when the check fails.
        EXPECT_EQ(c.values.empty(), !wrong.empty()) << ::testing::PrintToString(c.args) << ": " << wrong;
        if (!c.values.empty()) {
            EXPECT_EQ(c.values, values);
        }
    }
    const std::string text = usage();
    // The summary of all commands shows each synopsis together with its defaults.
    EXPECT_NE(std::string::npos, text.find("despeckle IN OUT [--max WxH]"));
    EXPECT_NE(std::string::npos, text.find("default 0x0"));
}

// Values come out in the table's fixed order, not the order given: --zone 50 comes first in the
// arguments yet lands last, giving {2, 1, -1, 50}. --inline takes no value, becomes 1 and may
// appear only once. --zone is required and 0 is refused, while --min-points accepts -1.
// --iterations defaults to 1, must be a plain integer, and 1001 is refused.
TEST(Commands, SmartZonalAndGrayParameters) {
    struct Case {
        const char* command;
        std::vector<std::string> args;
        std::vector<std::int32_t> values;  // empty: refused
    } cases[] = {
        {"smart", {}, {0, 0, 0}},
        {"smart", {"--inline"}, {0, 0, 1}},
        {"smart", {"--noise", "5x6", "--inline"}, {5, 6, 1}},
        {"smart", {"--inline", "1"}, {}},
        {"smart", {"--inline", "--inline"}, {}},
        {"zonal", {"--max", "3x3", "--min-points", "4", "--zone", "100"}, {3, 3, 4, 100}},
        {"zonal", {"--zone", "50", "--max", "2x1", "--min-points", "-1"}, {2, 1, -1, 50}},
        {"zonal", {"--max", "3x3", "--min-points", "4"}, {}},
        {"zonal", {"--max", "3x3", "--min-points", "4", "--zone", "0"}, {}},
        {"gray", {}, {1}},
        {"gray", {"--iterations", "7"}, {7}},
        {"gray", {"--iterations", "1001"}, {}},
        {"gray", {"--iterations", "2x2"}, {}},
    };
    for (const Case& c : cases) {
        const Command* command = findCommand(c.command);
        ASSERT_NE(nullptr, command) << c.command;
        std::vector<std::int32_t> values;
        const std::string wrong = parseParameters(*command, c.args, values);
        EXPECT_EQ(c.values.empty(), !wrong.empty()) << c.command << ::testing::PrintToString(c.args) << ": " << wrong;
        if (!c.values.empty()) {
            EXPECT_EQ(c.values, values) << c.command;
        }
    }
    // usage(command) begins with that command's synopsis line; usage() shows the smart synopsis
    // indented by two spaces.
    EXPECT_EQ(0u, usage(*findCommand("zonal")).find("zonal IN OUT --max WxH --min-points N --zone N\n"));
    EXPECT_NE(std::string::npos, usage().find("  smart IN OUT [--noise WxH] [--inline]\n"));
}

// Changing the compression of a valid bitmap's header to RLE8 makes the library refuse it with
// DOTPURGE_E_COMPRESSION. failureText must give that failure's message word for word.
TEST(Commands, LibraryFailuresInWords) {
    // A bitmap the library refuses: run-length compressed.
    Image image = imagefile::blank(8, 8, 8);
    GlobalBlock block = toDib(image);
    {
        auto* h = static_cast<BITMAPINFOHEADER*>(GlobalLock(block.get()));
        h->biCompression = BI_RLE8;
        GlobalUnlock(block.get());
    }
    DOTPURGE_SESSION* session = DESPECKLE_Init("test", nullptr);
    const std::int64_t result = DESPECKLE_RemovePoints(session, block.get(), 0, 0);
    DESPECKLE_Done(session);
    EXPECT_EQ(DOTPURGE_E_COMPRESSION, result);
    EXPECT_EQ("BMP error: usupported BitmapInfoHeader compression !", failureText(result, 0));
    // For a system failure, the second argument is the system error code. A known code adds the
    // system's own message after the number; an unknown code gives only the number. An unknown
    // failure code gives "Unknown error".
    EXPECT_EQ("System error (see the system error code): system error 6, The handle is invalid.",
              failureText(DOTPURGE_E_SYSTEM, ERROR_INVALID_HANDLE));
    EXPECT_EQ("System error (see the system error code): system error 4242",
              failureText(DOTPURGE_E_SYSTEM, 4242));
    EXPECT_EQ("Unknown error", failureText(-77, 0));
}

// Thousands are grouped with commas, and the minus sign stays before the first group.
TEST(Commands, GroupedNumbers) {
    EXPECT_EQ("0", groupedNumber(0));
    EXPECT_EQ("999", groupedNumber(999));
    EXPECT_EQ("1,234", groupedNumber(1234));
    EXPECT_EQ("12,345,678", groupedNumber(12345678));
    EXPECT_EQ("-1,000", groupedNumber(-1000));
}

}  // namespace
