// The bitmap bridge: packed bitmaps made from blocks and given back, and the
// locale number texts.
#include "bitmap.h"
#include "raster_fixture.h"

#include <windows.h>
#include <win32sim.h>

#include <host/simulator.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Deterministic bytes that change with seed and position (37 a byte plus a step every 8, wrapping
// in a byte), so a row copied to the wrong place shows up.
std::vector<std::uint8_t> pattern(std::size_t n, int seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 37 + (i >> 3));
    return v;
}

// rowBytes is width × bits rounded up to whole bytes, and stride is that rounded up to a multiple
// of 4: 33 one-bit pixels take 5 bytes and stride 8, 5 at 24 bits take 15 and 16. Depths up to 8
// have a table of 2^bits entries, deeper ones none.
TEST(BitmapBridge, RowsAndStridesPerDepth) {
    struct Case {
        int width, bits, rowBytes, stride, tableEntries;
    } cases[] = {
        {1, 1, 1, 4, 2},   {32, 1, 4, 4, 2},    {33, 1, 5, 8, 2},   {3, 4, 2, 4, 16},  {9, 4, 5, 8, 16},
        {1, 8, 1, 4, 256}, {5, 8, 5, 8, 256},   {4, 24, 12, 12, 0}, {5, 24, 15, 16, 0}, {3, 32, 12, 12, 0},
    };
    std::uint8_t palette[256 * 3];
    for (int i = 0; i < 256 * 3; ++i) palette[i] = static_cast<std::uint8_t>(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " pixels of " + std::to_string(c.bits) + " bits");
        Point2d size{c.width, 3};
        std::vector<std::uint8_t> block = pattern(static_cast<std::size_t>(c.rowBytes * 3), c.width);
        // With last argument 0 the block is copied into one global memory block: a 40-byte header,
        // the colour table and the padded rows; the results are read back through the n__ and pv__
        // globals.
        ASSERT_EQ(j_bitmapInit(block.data(), &size, c.bits, palette, 0), 0);
        EXPECT_EQ(n__bitmapRowBytes, c.rowBytes);
        EXPECT_EQ(n__bitmapStride, c.stride);
        const auto* memory = static_cast<const std::uint8_t*>(GlobalLock(pv__bitmapHandle));
        GlobalUnlock(pv__bitmapHandle);
        BITMAPINFOHEADER header;
        std::memcpy(&header, memory, sizeof header);
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, c.width);
        EXPECT_EQ(header.biHeight, 3);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, c.bits);
        EXPECT_EQ(header.biCompression, 0u);
        EXPECT_EQ(header.biClrUsed, 0u);
        // Header, 4 bytes for each table entry, then three padded rows: 5 pixels at 8 bits give 40
        // + 1024 + 24 = 1088.
        EXPECT_EQ(GlobalSize(pv__bitmapHandle), 40u + 4u * static_cast<unsigned>(c.tableEntries) + 3u * static_cast<unsigned>(c.stride));
        EXPECT_EQ(static_cast<const std::uint8_t*>(pv__bitmap), memory + 40 + 4 * c.tableEntries);
        // Rows bottom up, padding zero.
        const auto* bits = static_cast<const std::uint8_t*>(pv__bitmap);
        for (int i = 0; i < 3; ++i) {
            // DIB row i is compared with block row 2 - i, so the first stored row is the block's
            // last.
            EXPECT_EQ(std::memcmp(bits + i * c.stride, block.data() + (2 - i) * c.rowBytes, static_cast<std::size_t>(c.rowBytes)), 0);
            for (int b = c.rowBytes; b < c.stride; ++b) EXPECT_EQ(bits[i * c.stride + b], 0);
        }
        // For 1 bit the table is fixed; otherwise an entry takes its palette triple reversed, so
        // palette[i] = i makes entry 1 read 5, 4, 3, 0 at bytes 44 to 47.
        if (c.bits == 1) {
            const std::uint8_t table[8] = {0, 0, 0, 0, 255, 255, 255, 0};
            EXPECT_EQ(std::memcmp(memory + 40, table, 8), 0) << "black and white, whatever the palette";
        } else if (c.tableEntries) {
            // Entry 1: blue from triple byte 2, green 1, red 0.
            EXPECT_EQ(memory[44], 5);
            EXPECT_EQ(memory[45], 4);
            EXPECT_EQ(memory[46], 3);
            EXPECT_EQ(memory[47], 0);
        }
        // Filled with 0xAA so any byte that release fails to write breaks the comparison.
        std::vector<std::uint8_t> back(block.size(), 0xAA);
        // Release copies the rows back top row first into the caller's buffer, frees the block and
        // clears pv__bitmapHandle.
        v_bitmapRelease(back.data(), &size, 0);
        EXPECT_EQ(back, block) << "init then release gives back the same bytes";
        EXPECT_EQ(pv__bitmapHandle, nullptr);
    }
    // Each init in the loop was paired with a release, so no global block may survive.
    EXPECT_EQ(win32sim::liveGlobalBlocks(), 0u);
}

TEST(BitmapBridge, EightBitsWithoutPaletteHaveNoColourTable) {
    Point2d size{4, 2};
    std::vector<std::uint8_t> block = pattern(8, 1);
    ASSERT_EQ(j_bitmapInit(block.data(), &size, 8, nullptr, 0), 0);
    EXPECT_EQ(static_cast<std::uint8_t*>(pv__bitmap) - static_cast<std::uint8_t*>(GlobalLock(pv__bitmapHandle)), 40);
    GlobalUnlock(pv__bitmapHandle);
    // No palette at 8 bits means no table: 40 header bytes plus two 4-byte rows = 48.
    EXPECT_EQ(GlobalSize(pv__bitmapHandle), 48u);
    v_bitmapRelease(block.data(), &size, 0);
}

TEST(BitmapBridge, UnsupportedDepthsAndMissingMemory) {
    Point2d size{4, 2};
    std::vector<std::uint8_t> block = pattern(16, 1);
    // Each of these depths returns 1 and leaves no block allocated.
    for (int bits : {16, 0, 2, 48}) {
        EXPECT_EQ(j_bitmapInit(block.data(), &size, bits, nullptr, 0), 1) << bits;
        EXPECT_EQ(win32sim::liveGlobalBlocks(), 0u);
    }
    // Makes the next allocation fail; init must return nonzero and free whatever it had taken.
    win32sim::failAllocationsAfter(0);
    EXPECT_NE(j_bitmapInit(block.data(), &size, 8, nullptr, 0), 0);
    win32sim::resetAllocationFailures();
    EXPECT_EQ(win32sim::liveGlobalBlocks(), 0u);
}

TEST(NumberFormat, GroupsDigitsAndDropsTheFraction) {
    EXPECT_STREQ(pc_numberFmt(0), "0");
    EXPECT_STREQ(pc_numberFmt(1234567), "1234567") << "the C locale does not group";
    ASSERT_TRUE(groupingLocaleAvailable()) << "localedef cannot build en_US.UTF-8 here";
    // Switches the C library locale for the process; the setlocale at the end puts C back for the
    // tests that follow.
    std::setlocale(LC_ALL, "en_US.UTF-8");
    char digits[8];
    // The returned length counts the NUL, so "2" gives 2.
    ASSERT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDIGITS, digits, sizeof digits), 2);
    EXPECT_STREQ(digits, "2");
    EXPECT_STREQ(pc_numberFmt(1234567), "1,234,567");
    EXPECT_STREQ(pc_numberFmt(0), "0");
    EXPECT_STREQ(pc_numberFmt(999), "999");
    EXPECT_STREQ(pc_numberFmt(4294967295u), "4,294,967,295");
    char out[32];
    // -1234.565 rounds to two digits and groups by three; "-1,234.57" is 9 characters plus the
    // NUL, hence 10.
    EXPECT_EQ(GetNumberFormatA(LOCALE_USER_DEFAULT, 0, "-1234.565", nullptr, out, sizeof out), 10);
    EXPECT_STREQ(out, "-1,234.57");
    std::setlocale(LC_ALL, "C");
}

// pc_numberFmt hands out eight buffers in turn: eight results stay valid together, and the ninth
// call returns and overwrites the first.
TEST(NumberFormat, EightResultsStayValid) {
    const char* first = pc_numberFmt(1);
    std::vector<const char*> results{first};
    for (unsigned n = 2; n <= 8; ++n) results.push_back(pc_numberFmt(n));
    for (unsigned n = 1; n <= 8; ++n) EXPECT_EQ(std::string(results[n - 1]), std::to_string(n));
    const char* ninth = pc_numberFmt(9);
    EXPECT_EQ(ninth, first) << "the ninth call reuses the first buffer";
    EXPECT_STREQ(first, "9");
}

}  // namespace

namespace {

// With last argument 1 init builds a DIB section selected into a memory context: pv__bitmapHandle
// is the HBITMAP, pv__bitmapDC the context, and release must delete both.
TEST(BitmapBridge, SectionsAreDrawableAndGiveTheBlockBack) {
    std::uint8_t palette[256 * 3];
    for (int i = 0; i < 256 * 3; ++i) palette[i] = static_cast<std::uint8_t>(255 - i);
    for (int bits : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE(bits);
        Point2d size{7, 5};
        // 7 pixels take 1 byte at 1 bit, 4 at 4, 7 at 8, 21 at 24 and 28 at 32.
        std::size_t rowBytes = (static_cast<std::size_t>(size.x) * static_cast<std::size_t>(bits) + 7) / 8;
        std::vector<std::uint8_t> block = pattern(rowBytes * 5, bits);
        ASSERT_EQ(j_bitmapInit(block.data(), &size, bits, palette, 1), 0);
        ASSERT_NE(pv__bitmapDC, nullptr);
        HDC dc = static_cast<HDC>(pv__bitmapDC);
        DIBSECTION ds{};
        ASSERT_EQ(GetObjectA(static_cast<HBITMAP>(pv__bitmapHandle), sizeof ds, &ds), static_cast<int>(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmBits, pv__bitmap);
        EXPECT_EQ(ds.dsBm.bmWidthBytes, n__bitmapStride) << "the bridge's stride is the section's";
        EXPECT_EQ(ds.dsBm.bmBitsPixel, bits);
        // DeleteObject fails on a bitmap still selected into a context, which proves the
        // selection.
        EXPECT_FALSE(DeleteObject(static_cast<HBITMAP>(pv__bitmapHandle))) << "the section is selected into the context";
        if (bits <= 8) {
            RGBQUAD first[2];
            ASSERT_EQ(GetDIBColorTable(dc, 0, 2, first), 2u);
            // palette[i] = 255 - i makes triple 1 the bytes 252, 251, 250, so entry 1 must read
            // red 252 and blue 250; at 1 bit the palette is ignored.
            if (bits == 1) {
                EXPECT_EQ(first[0].rgbRed, 0);
                EXPECT_EQ(first[1].rgbRed, 255);
            } else {
                EXPECT_EQ(first[1].rgbRed, 252) << "red from palette byte 0";
                EXPECT_EQ(first[1].rgbBlue, 250) << "blue from palette byte 2";
            }
        }
        // Drawing into the section: the bottom DIB row is the block's last row.
        static_cast<std::uint8_t*>(pv__bitmap)[0] ^= 0xFF;
        std::vector<std::uint8_t> back(block.size());
        v_bitmapRelease(back.data(), &size, 1);
        std::vector<std::uint8_t> expected = block;
        // Byte 0 of the bits begins the bottom DIB row, which is block row 4 of rows 0 to 4,
        // starting at rowBytes * 4.
        expected[rowBytes * 4] ^= 0xFF;
        EXPECT_EQ(back, expected);
        EXPECT_EQ(pv__bitmapDC, nullptr);
        EXPECT_EQ(win32sim::liveGdiObjects(), 0u) << "context and section are deleted";
    }
    Point2d size{4, 2};
    std::vector<std::uint8_t> block(16);
    // A 16-bit section is refused as in the packed form and leaves no GDI object behind.
    EXPECT_EQ(j_bitmapInit(block.data(), &size, 16, nullptr, 1), 1);
    EXPECT_EQ(win32sim::liveGdiObjects(), 0u);
}

// Each j_chooseColor call takes one queued host answer: cancel returns -1 and keeps rgb, a colour
// returns 0 and writes it, and with none queued the default answer returns 0 and keeps the colour.
TEST(ChooseColor, AnsweredThroughTheHost) {
    hostsim::reset();
    std::uint8_t rgb[3] = {10, 20, 30};
    ASSERT_EQ(hostsim::keyin("color cancel"), "");
    EXPECT_EQ(j_chooseColor(rgb), -1);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{10, 20, 30}));
    ASSERT_EQ(hostsim::keyin("color 255,0,128"), "");
    EXPECT_EQ(j_chooseColor(rgb), 0);
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{255, 0, 128}));
    EXPECT_EQ(j_chooseColor(rgb), 0) << "no answer: the default button keeps the initial colour";
    EXPECT_EQ(std::vector<int>(rgb, rgb + 3), (std::vector<int>{255, 0, 128}));
    std::vector<std::string> shown;
    for (const auto& r : hostsim::records())
        if (r.kind == "color") shown.push_back(r.text + " -> " + r.detail);
    // Each dialog record pairs its starting colour with its answer, so the third starts from the
    // colour set by the second call.
    EXPECT_EQ(shown, (std::vector<std::string>{"10,20,30 -> cancel", "10,20,30 -> 255,0,128", "255,0,128 -> 255,0,128"}))
        << "the dialog starts at the given colour";
    hostsim::reset();
}

}  // namespace
