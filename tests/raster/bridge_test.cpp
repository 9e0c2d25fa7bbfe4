// The bitmap bridge: packed bitmaps made from blocks and given back, and the
// locale number texts.
#include "bitmap.h"

#include <windows.h>
#include <win32sim.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> pattern(std::size_t n, int seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 37 + (i >> 3));
    return v;
}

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
        EXPECT_EQ(GlobalSize(pv__bitmapHandle), 40u + 4u * static_cast<unsigned>(c.tableEntries) + 3u * static_cast<unsigned>(c.stride));
        EXPECT_EQ(static_cast<const std::uint8_t*>(pv__bitmap), memory + 40 + 4 * c.tableEntries);
        // Rows bottom up, padding zero.
        const auto* bits = static_cast<const std::uint8_t*>(pv__bitmap);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(std::memcmp(bits + i * c.stride, block.data() + (2 - i) * c.rowBytes, static_cast<std::size_t>(c.rowBytes)), 0);
            for (int b = c.rowBytes; b < c.stride; ++b) EXPECT_EQ(bits[i * c.stride + b], 0);
        }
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
        std::vector<std::uint8_t> back(block.size(), 0xAA);
        v_bitmapRelease(back.data(), &size, 0);
        EXPECT_EQ(back, block) << "init then release gives back the same bytes";
        EXPECT_EQ(pv__bitmapHandle, nullptr);
    }
    EXPECT_EQ(win32sim::liveGlobalBlocks(), 0u);
}

TEST(BitmapBridge, EightBitsWithoutPaletteHaveNoColourTable) {
    Point2d size{4, 2};
    std::vector<std::uint8_t> block = pattern(8, 1);
    ASSERT_EQ(j_bitmapInit(block.data(), &size, 8, nullptr, 0), 0);
    EXPECT_EQ(static_cast<std::uint8_t*>(pv__bitmap) - static_cast<std::uint8_t*>(GlobalLock(pv__bitmapHandle)), 40);
    GlobalUnlock(pv__bitmapHandle);
    EXPECT_EQ(GlobalSize(pv__bitmapHandle), 48u);
    v_bitmapRelease(block.data(), &size, 0);
}

TEST(BitmapBridge, UnsupportedDepthsAndMissingMemory) {
    Point2d size{4, 2};
    std::vector<std::uint8_t> block = pattern(16, 1);
    for (int bits : {16, 0, 2, 48}) {
        EXPECT_EQ(j_bitmapInit(block.data(), &size, bits, nullptr, 0), 1) << bits;
        EXPECT_EQ(win32sim::liveGlobalBlocks(), 0u);
    }
    win32sim::failAllocationsAfter(0);
    EXPECT_NE(j_bitmapInit(block.data(), &size, 8, nullptr, 0), 0);
    win32sim::resetAllocationFailures();
    EXPECT_EQ(win32sim::liveGlobalBlocks(), 0u);
}

// A grouping locale compiled from the system's locale sources into a private folder.
bool groupingLocale() {
    static int ready = -1;
    if (ready < 0) {
        char tmpl[] = "/tmp/pelmend-locale-XXXXXX";
        std::string dir = mkdtemp(tmpl);
        std::string cmd = "localedef -i en_US -f UTF-8 '" + dir + "/en_US.UTF-8' >/dev/null 2>&1";
        ready = std::system(cmd.c_str()) == 0 && setenv("LOCPATH", dir.c_str(), 1) == 0 &&
                std::setlocale(LC_ALL, "en_US.UTF-8") != nullptr;
    }
    return ready == 1;
}

TEST(NumberFormat, GroupsDigitsAndDropsTheFraction) {
    EXPECT_STREQ(pc_numberFmt(0), "0");
    EXPECT_STREQ(pc_numberFmt(1234567), "1234567") << "the C locale does not group";
    if (!groupingLocale()) GTEST_SKIP() << "localedef cannot build en_US.UTF-8 here";
    char digits[8];
    ASSERT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDIGITS, digits, sizeof digits), 2);
    EXPECT_STREQ(digits, "2");
    EXPECT_STREQ(pc_numberFmt(1234567), "1,234,567");
    EXPECT_STREQ(pc_numberFmt(0), "0");
    EXPECT_STREQ(pc_numberFmt(999), "999");
    EXPECT_STREQ(pc_numberFmt(4294967295u), "4,294,967,295");
    char out[32];
    EXPECT_EQ(GetNumberFormatA(LOCALE_USER_DEFAULT, 0, "-1234.565", nullptr, out, sizeof out), 10);
    EXPECT_STREQ(out, "-1,234.57");
    std::setlocale(LC_ALL, "C");
}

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
