// DESPECKLE_RemovePoints through the exported C interface.
#include <gtest/gtest.h>

#include "dibfixture.h"
#include "dotpurge.h"

using namespace dibtest;

namespace {

class RemovePoints : public ::testing::Test {
  protected:
    void SetUp() override { session_ = DESPECKLE_Init("PelMender", "tests"); }
    void TearDown() override { DESPECKLE_Done(session_); }

    // Runs the removal and checks the block's lock count is unchanged and the
    // block is still allocated afterwards, whatever the outcome.
    int64_t run(GlobalDib& dib, int32_t w, int32_t h) {
        const UINT locksBefore = lockCount(dib.handle());
        const int64_t result = DESPECKLE_RemovePoints(session_, dib.handle(), w, h);
        EXPECT_EQ(lockCount(dib.handle()), locksBefore);
        EXPECT_NE(GlobalFlags(dib.handle()), UINT(GMEM_INVALID_HANDLE));
        return result;
    }

    DOTPURGE_SESSION* session_ = nullptr;
};

const std::vector<std::string> kSpecks = {
    "..........",
    ".#......#.",
    "........#.",
    "...####...",
    "...####...",
    "...####...",
    "#.........",
};

TEST_F(RemovePoints, OneBitRemovesSmallBlobsAndCountsThem) {
    GlobalDib dib(monoLayout(10, 7));
    dib.draw(kSpecks, 0, 1);
    EXPECT_EQ(run(dib, 2, 2), 3);
    EXPECT_EQ(dib.picture(0), (std::vector<std::string>{
                                  "..........",
                                  "..........",
                                  "..........",
                                  "...####...",
                                  "...####...",
                                  "...####...",
                                  "..........",
                              }));
}

TEST_F(RemovePoints, PaintsTheWholeBoundingBox) {
    GlobalDib l(monoLayout(4, 3));
    l.draw({".#..", ".##.", "...."}, 0, 1);  // an L: three pixels in a 2 x 2 box
    EXPECT_EQ(run(l, 2, 2), 1);
    EXPECT_EQ(l.picture(0), (std::vector<std::string>(3, "....")));

    // A diagonal speck's box reaches the end of a long stroke it does not
    // touch: that ink goes too.
    GlobalDib diagonal(monoLayout(9, 4));
    diagonal.draw({"#..######", ".#.......", "..#......", "...#....."}, 0, 1);
    EXPECT_EQ(run(diagonal, 4, 4), 1);
    EXPECT_EQ(diagonal.picture(0),
              (std::vector<std::string>{"....#####", ".........", ".........", "........."}));
}

TEST_F(RemovePoints, SizeLimitsAreInclusive) {
    struct Case {
        int32_t w, h;
        int64_t removed;
    } cases[] = {{1, 1, 1}, {2, 1, 2}, {1, 2, 1}};
    for (const Case& c : cases) {
        GlobalDib dib(monoLayout(8, 3));
        dib.draw({"#.......", "....##..", "........"}, 0, 1);  // a single pixel and a 2 x 1 pair
        EXPECT_EQ(run(dib, c.w, c.h), c.removed) << c.w << " x " << c.h;
    }
}

TEST_F(RemovePoints, ImageWithoutInkIsUnchanged) {
    GlobalDib dib(monoLayout(33, 5));
    dib.draw({std::string(33, '.')}, 0, 1);
    const auto before = dib.bytes();
    EXPECT_EQ(run(dib, 5, 5), 0);
    EXPECT_EQ(dib.bytes(), before);
}

TEST_F(RemovePoints, ColourTableDecidesInkAndPaint) {
    struct Case {
        RGBQUAD first, second;
        uint32_t ink, paint;
    } cases[] = {
        {kBlack, kWhite, 0, 1},
        {kWhite, kBlack, 1, 0},
        {RGBQUAD{0, 0, 255, 0}, RGBQUAD{0, 255, 0, 0}, 1, 0},  // neither black nor white
    };
    for (const Case& c : cases) {
        GlobalDib dib(monoLayout(5, 3, c.first, c.second));
        dib.draw({".....", ".#...", "....#"}, c.ink, c.paint == 0 ? 0u : 1u);
        // paper drawn with the paint value, so a removal leaves a uniform image
        EXPECT_EQ(run(dib, 1, 1), 2);
        EXPECT_EQ(dib.picture(c.paint), (std::vector<std::string>(3, "#####")));
    }
}

TEST_F(RemovePoints, DefaultsFollowTheResolution) {
    // dpi -> default largest speck (half a millimetre): a square blob of that
    // size goes, one pixel larger stays.
    struct Case {
        int dpi;
        int size;
    } cases[] = {{0, 2}, {72, 1}, {96, 2}, {150, 3}, {200, 4}, {300, 6}, {400, 8}};
    for (const Case& c : cases) {
        for (int blob : {c.size, c.size + 1}) {
            Layout l = monoLayout(20, 20);
            l.xPelsPerMeter = l.yPelsPerMeter = pelsPerMeter(c.dpi);
            GlobalDib dib(l);
            dib.draw(std::vector<std::string>(20, std::string(20, '.')), 0, 1);
            for (int y = 2; y < 2 + blob; ++y)
                for (int x = 2; x < 2 + blob; ++x) dib.setPixel(x, y, 0);
            EXPECT_EQ(run(dib, 0, -3), blob == c.size ? 1 : 0) << c.dpi << " dpi, blob " << blob;
        }
    }
}

// Every depth: a speck and a large blob of ink; the speck's box is painted
// with the depth's white and nothing else changes.
TEST_F(RemovePoints, EveryDepthThroughTheThresholdedCopy) {
    struct Case {
        int bitCount;
        std::vector<RGBQUAD> palette;
        uint32_t ink, paper, white, nearInk;  // nearInk: one step from ink, never a speck
    };
    std::vector<RGBQUAD> grayRamp(256);
    for (int i = 0; i < 256; ++i) grayRamp[size_t(i)] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    std::vector<RGBQUAD> fourBit(16, RGBQUAD{128, 128, 128, 0});
    fourBit[3] = kBlack;
    fourBit[5] = kWhite;
    fourBit[6] = RGBQUAD{1, 1, 1, 0};   // gray 1
    fourBit[7] = RGBQUAD{1, 1, 0, 0};   // gray (1+1+0)/3 = 0: ink
    const Case cases[] = {
        {4, fourBit, 3, 9, 5, 6},
        {8, grayRamp, 0, 200, 255, 1},
        {16, {}, 0xFF00, 0x1234, 0x7FFF, 0x0001},  // only the low byte counts
        {24, {}, 0x040001, 0x808080, 0xFFFFFF, 0x050000},  // blue 4 and red 1 still gray 0
        {32, {}, 0xAB000000, 0x00C0C0C0, 0x00FFFFFF, 0x00000005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitCount);
        Layout l = layoutOf(9, 5, c.bitCount, c.palette);
        GlobalDib dib(l);
        dib.draw({".........", ".#.....N.", "...####..", "...####..", "........."}, c.ink, c.paper);
        dib.setPixel(7, 1, c.nearInk);
        if (c.bitCount == 4) dib.setPixel(0, 4, 7);  // ink through its colour, alone: a speck
        const int64_t expected = c.bitCount == 4 ? 2 : 1;
        EXPECT_EQ(run(dib, 1, 1), expected);
        EXPECT_EQ(dib.pixel(1, 1), c.white);
        EXPECT_EQ(dib.pixel(7, 1), c.nearInk);
        EXPECT_EQ(dib.pixel(3, 2), c.ink);
        EXPECT_EQ(dib.pixel(0, 0), c.paper);
        EXPECT_EQ(dib.header().biBitCount, c.bitCount);
    }
}

TEST_F(RemovePoints, EightBitInkIsStoredValueZeroWhateverTheColourTable) {
    Layout l = layoutOf(4, 1, 8);
    l.palette = std::vector<RGBQUAD>(256, kWhite);  // 0 looks white, no black entry
    l.palette[9] = kBlack;
    GlobalDib dib(l);
    dib.draw({"#..."}, 0, 200);
    dib.setPixel(2, 0, 9);
    EXPECT_EQ(run(dib, 1, 1), 1);
    EXPECT_EQ(dib.pixel(0, 0), 0u);  // painted with the first pure white entry: 0
    EXPECT_EQ(dib.pixel(2, 0), 9u);  // looks black, but is not gray value 0
}

TEST_F(RemovePoints, FifteenBitImagesAreRefusedUntouched) {
    Layout l = layoutOf(3, 2, 15);
    GlobalDib dib(l);
    dib.setPixel(1, 1, 0x7FFF);
    const auto before = dib.bytes();
    EXPECT_EQ(run(dib, 2, 2), DOTPURGE_E_NEED_8BIT);
    EXPECT_STREQ(DotpurgeErrorText(DOTPURGE_E_NEED_8BIT), "This operation requires 8 bit per pixel bitmap !");
    EXPECT_EQ(dib.bytes(), before);
}

TEST_F(RemovePoints, LongHeaderIsCutTo40Bytes) {
    for (DWORD headerSize : {108u, 124u}) {
        Layout l = monoLayout(12, 3, kBlack, RGBQUAD{255, 255, 255, 7});
        l.headerSize = headerSize;
        GlobalDib dib(l);
        dib.draw({"............", ".#.......##.", "..........#."}, 0, 1);
        const SIZE_T sizeBefore = GlobalSize(dib.handle());
        const HGLOBAL handleBefore = dib.handle();
        EXPECT_EQ(run(dib, 1, 1), 1);
        EXPECT_EQ(GlobalSize(dib.handle()), sizeBefore - (headerSize - 40));
        EXPECT_EQ(dib.handle(), handleBefore);
        const auto b = dib.bytes();
        EXPECT_EQ(dib.header().biSize, 40u);
        EXPECT_EQ(std::vector<BYTE>(b.begin() + 40, b.begin() + 48),
                  (std::vector<BYTE>{0, 0, 0, 0, 255, 255, 255, 7}));
        EXPECT_EQ(dib.picture(0), (std::vector<std::string>{"............", ".........##.",
                                                             "..........#."}));
    }
}

TEST_F(RemovePoints, CallerLockSurvivesAndCallerCanRelock) {
    GlobalDib dib(monoLayout(8, 2));
    dib.draw({"#.......", "........"}, 0, 1);
    ASSERT_NE(GlobalLock(dib.handle()), nullptr);
    EXPECT_EQ(run(dib, 1, 1), 1);
    EXPECT_EQ(lockCount(dib.handle()), 1u);
    GlobalUnlock(dib.handle());
    EXPECT_EQ(dib.pixel(0, 0), 1u);
}

// Bad input is refused before any pixel changes.
TEST_F(RemovePoints, BadBitmapsAreRefusedUntouched) {
    struct Case {
        const char* what;
        void (*spoil)(BITMAPINFOHEADER&);
        int64_t result;
    } cases[] = {
        {"biSize 39", [](BITMAPINFOHEADER& h) { h.biSize = 39; }, DOTPURGE_E_HEADER_SIZE},
        {"compressed", [](BITMAPINFOHEADER& h) { h.biCompression = BI_RLE8; }, DOTPURGE_E_COMPRESSION},
        {"top-down", [](BITMAPINFOHEADER& h) { h.biHeight = -h.biHeight; }, DOTPURGE_E_BAD_BITMAP},
        {"negative width", [](BITMAPINFOHEADER& h) { h.biWidth = -8; }, DOTPURGE_E_BAD_BITMAP},
        {"3 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 3; }, DOTPURGE_E_BAD_BITMAP},
        {"0 bits", [](BITMAPINFOHEADER& h) { h.biBitCount = 0; }, DOTPURGE_E_BAD_BITMAP},
        {"taller than the block", [](BITMAPINFOHEADER& h) { h.biHeight += 1; }, DOTPURGE_E_BAD_BITMAP},
        {"wider than the block", [](BITMAPINFOHEADER& h) { h.biWidth = 0x7FFFFFFF; }, DOTPURGE_E_BAD_BITMAP},
        {"header past the block", [](BITMAPINFOHEADER& h) { h.biSize = 4000; }, DOTPURGE_E_BAD_BITMAP},
        {"24 bits in a 1-bit block", [](BITMAPINFOHEADER& h) { h.biBitCount = 24; }, DOTPURGE_E_BAD_BITMAP},
    };
    for (const Case& c : cases) {
        GlobalDib dib(monoLayout(16, 4));
        dib.draw({"#...............", "........#.......", "................", "...#............"}, 0, 1);
        BITMAPINFOHEADER h = dib.header();
        c.spoil(h);
        dib.setHeader(h);
        const auto before = dib.bytes();
        EXPECT_EQ(run(dib, 2, 2), c.result) << c.what;
        EXPECT_EQ(dib.bytes(), before) << c.what;
    }
}

TEST_F(RemovePoints, InvalidHandlesAndTinyBlocksAreRefused) {
    EXPECT_EQ(DESPECKLE_RemovePoints(session_, nullptr, 1, 1), DOTPURGE_E_BAD_BITMAP);

    HGLOBAL tiny = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 12);
    EXPECT_EQ(DESPECKLE_RemovePoints(session_, tiny, 1, 1), DOTPURGE_E_BAD_BITMAP);
    EXPECT_EQ(lockCount(tiny), 0u);
    GlobalFree(tiny);

#ifndef _WIN32
    // A freed handle is not a block any more: the system refuses to lock it.
    // (On Windows a stale handle may hit reused memory, so only here.)
    HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 64);
    GlobalFree(freed);
    EXPECT_EQ(DESPECKLE_RemovePoints(session_, freed, 1, 1), DOTPURGE_E_SYSTEM);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
#endif
}

TEST_F(RemovePoints, EmptyImagesFindNothing) {
    for (auto size : {std::pair<int, int>{0, 5}, {7, 0}, {0, 0}}) {
        GlobalDib dib(monoLayout(size.first, size.second));
        EXPECT_EQ(run(dib, 1, 1), 0);
    }
}

// Found by the fuzzer: the visited mask copies the image's resolution, and
// an extreme one overflowed its pixels-per-metre field.
TEST_F(RemovePoints, ExtremeResolutionDoesNotFailTheMask) {
    Layout l = monoLayout(4, 2);
    l.xPelsPerMeter = INT32_MAX;
    l.yPelsPerMeter = INT32_MIN;
    GlobalDib dib(l);
    dib.draw({"#...", "...."}, 0, 1);
    EXPECT_EQ(run(dib, 1, 1), 1);
}

TEST(DespeckleSession, InitKeepsTextsAndDoneAcceptsNull) {
    DOTPURGE_SESSION* session = DESPECKLE_Init("caf\xe9", nullptr);
    ASSERT_NE(session, nullptr);
    DESPECKLE_Done(session);
    DESPECKLE_Done(nullptr);
}

}  // namespace
