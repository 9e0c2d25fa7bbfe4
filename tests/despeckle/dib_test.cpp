// The image object: layout, pixel access per depth, colours, filling, copies.
#include <gtest/gtest.h>

#include "dibfixture.h"
#include "dibunit.h"
#include "errors.h"

using namespace dibtest;
using namespace dotpurge;

namespace {

// Wraps a test block without ever freeing it.
struct Wrapped {
    // Freeing is turned off before the handle is set, so the block stays owned by the test's
    // GlobalDib.
    explicit Wrapped(GlobalDib& block) {
        dib.SetFreeMemory(false);
        dib.SetHandle(block.handle());
    }
    TDIB dib;
};

TEST(Dib, OneBitRowGeometry) {
    GlobalDib block(monoLayout(10, 3));
    block.setPixel(9, 0, 1);
    Wrapped w(block);
    // Ten 1-bit pixels need 2 bytes, and each stored row is padded to 4.
    EXPECT_EQ(w.dib.BytesPerLine(), 4u);
    EXPECT_EQ(w.dib.UsedBytesPerLine(), 2u);
    EXPECT_EQ(w.dib.LineBits(0)[1], 0x40);  // X = 9 is bit 6 of byte 1
    EXPECT_EQ(w.dib.GetPixelValue(9, 0), 1u);
    // Row 0 is the top row, stored last in the block.
    EXPECT_EQ(w.dib.LineBits(0), w.dib.Bits() + 2 * 4);
}

TEST(Dib, PixelValuesPerDepth) {
    struct Case {
        int bitCount;
        std::vector<BYTE> stored;  // bytes of pixels 0 and 1 of the top row
        uint32_t first, second;
    } cases[] = {
        {4, {0xA5}, 0xA, 0x5},
        {8, {7, 200}, 7, 200},
        {16, {0x34, 0x12, 0xFF, 0x00}, 0x1234, 0x00FF},
        {24, {0x10, 0x20, 0x30, 1, 2, 3}, 0x102030, 0x010203},
        {32, {1, 2, 3, 4, 5, 6, 7, 8}, 0x04030201, 0x08070605},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitCount);
        Layout l = layoutOf(2, 2, c.bitCount);
        GlobalDib block(l);
        {
            auto* p = static_cast<BYTE*>(GlobalLock(block.handle()));
            // The block is stored bottom-up, so the top row of a 2-row image is the second stored
            // row, one stride past the pixel offset.
            std::copy(c.stored.begin(), c.stored.end(), p + l.pixelOffset() + l.stride());
            GlobalUnlock(block.handle());
        }
        Wrapped w(block);
        EXPECT_EQ(w.dib.GetPixelValue(0, 0), c.first);
        EXPECT_EQ(w.dib.GetPixelValue(1, 0), c.second);
        // Writing the values back elsewhere stores the same bytes.
        w.dib.SetPixelValue(0, 1, c.first);
        w.dib.SetPixelValue(1, 1, c.second);
        EXPECT_TRUE(std::equal(c.stored.begin(), c.stored.end(), w.dib.LineBits(1)));
    }
}

TEST(Dib, PixelColours) {
    Layout l = layoutOf(1, 1, 24);
    GlobalDib block(l);
    block.setPixel(0, 0, 0x102030);
    Wrapped w(block);
    const RGBQUAD c = w.dib.GetPixelRGB(0, 0);
    // The value 0x102030 reads back as blue 0x10, green 0x20 and red 0x30: the value's highest
    // byte is blue.
    EXPECT_EQ(c.rgbBlue, 0x10);
    EXPECT_EQ(c.rgbGreen, 0x20);
    EXPECT_EQ(c.rgbRed, 0x30);
}

TEST(Dib, WhiteAndBlackValues) {
    std::vector<RGBQUAD> noWhite(256, RGBQUAD{9, 9, 9, 0});
    std::vector<RGBQUAD> whiteTwice = noWhite;
    whiteTwice[7] = RGBQUAD{255, 255, 255, 99};
    whiteTwice[200] = kWhite;
    struct Case {
        int bitCount;
        std::vector<RGBQUAD> palette;
        uint32_t white, black;
    } cases[] = {
        {1, {kBlack, kWhite}, 1, 0},
        {1, {kWhite, kBlack}, 0, 1},
        {1, {RGBQUAD{1, 2, 3, 0}, RGBQUAD{3, 2, 1, 0}}, 0, 1},
        {4, std::vector<RGBQUAD>(16, RGBQUAD{5, 5, 5, 0}), 0, 1},
        {8, noWhite, 255, 0},
        {8, whiteTwice, 7, 0},
        {15, {}, 0x7FFF, 0},
        {16, {}, 0x7FFF, 0},
        {24, {}, 0xFFFFFF, 0},
        {32, {}, 0xFFFFFF, 0},
    };
    for (const Case& c : cases) {
        Layout l = layoutOf(1, 1, c.bitCount, c.palette);
        GlobalDib block(l);
        Wrapped w(block);
        EXPECT_EQ(w.dib.GetWhiteValue(), c.white) << c.bitCount;
        EXPECT_EQ(w.dib.GetBlackValue(), c.black) << c.bitCount;
    }
}

TEST(Dib, ResolutionInDotsPerInch) {
    Layout l = monoLayout(1, 1);
    l.xPelsPerMeter = 11811;
    GlobalDib block(l);
    Wrapped w(block);
    // 11811 pixels per meter times 0.0254 is 299.9994, reported as 300. The unset Y resolution
    // reads as 0.
    EXPECT_EQ(w.dib.XResolution(), 300);
    EXPECT_EQ(w.dib.YResolution(), 0);
    w.dib.SetYResolution(600);
    // 600 / 0.0254 is 23622.05, which is stored as 23622.
    EXPECT_EQ(w.dib.Header()->biYPelsPerMeter, 23622);
}

TEST(Dib, FillRectClipsToTheImage) {
    GlobalDib block(monoLayout(5, 4));
    // Every pixel starts as value 1 (paper), and picture(0) later shows value 0 as '#'.
    block.draw(std::vector<std::string>(4, "....."), 0, 1);
    {
        Wrapped w(block);
        // Corners are inclusive. Clipped to the image, this fills x 3..4 and y 0..1.
        w.dib.FillRect(TRect{3, -2, 9, 1}, 0);   // reaches past the right and top edges
        // Sorted, these corners fill x 0..1 and y 2..3.
        w.dib.FillRect(TRect{1, 3, 0, 2}, 0);    // corners given the other way round
        w.dib.FillRect(TRect{7, 0, 9, 3}, 0);    // wholly outside: nothing
    }
    // Reading the block after the scope means the wrapper has already been destroyed.
    EXPECT_EQ(block.picture(0), (std::vector<std::string>{"...##", "...##", "##...", "##..."}));
}

TEST(Dib, LongHeaderWithFullColourTableIsCut) {
    Layout l = layoutOf(3, 2, 8);
    l.headerSize = 108;
    for (int i = 0; i < 256; ++i) l.palette.push_back(RGBQUAD{BYTE(i), 0, BYTE(255 - i), 0});
    GlobalDib block(l);
    block.draw({"#..", ".#."}, 17, 250);
    const auto before = block.bytes();
    {
        Wrapped w(block);
        // Wrapping rewrites the 108-byte header as a 40-byte one. The pixels and all 256 colours
        // stay readable.
        EXPECT_EQ(w.dib.Header()->biSize, 40u);
        EXPECT_EQ(w.dib.GetPixelValue(0, 0), 17u);
        EXPECT_EQ(w.dib.GetPaletteEntry(255).rgbBlue, 255);
    }
    const auto after = block.bytes();
    // The colour table and pixels move down 68 bytes (108 - 40), and the block shrinks by the same
    // amount.
    ASSERT_EQ(after.size(), before.size() - 68);
    EXPECT_TRUE(std::equal(after.begin() + 40, after.end(), before.begin() + 108));
}

TEST(Dib, FortyByteHeaderIsNeverMoved) {
    GlobalDib block(monoLayout(3, 3));
    const auto before = block.bytes();
    { Wrapped w(block); }
    // A 40-byte header leaves every byte of the block as it was.
    EXPECT_EQ(block.bytes(), before);
}

TEST(Dib, DuplicateOwnsACopy) {
    GlobalDib block(monoLayout(9, 2));
    block.draw({"#.#.#.#.#", "........."}, 0, 1);
    Wrapped w(block);
    std::unique_ptr<TDIB> copy = w.dib.Duplicate();
    EXPECT_NE(copy->GetHandle(), block.handle());
    EXPECT_TRUE(copy->FreeMemory());
    // Writing to the copy leaves the original unchanged, and the copy still holds the drawn value
    // 0 at (2,0).
    copy->SetPixelValue(0, 0, 1);
    EXPECT_EQ(w.dib.GetPixelValue(0, 0), 0u);
    EXPECT_EQ(copy->GetPixelValue(2, 0), 0u);
    EXPECT_EQ(copy->MemorySize(), w.dib.MemorySize());
}

TEST(Dib, RejectedHeaderStaysLockedUntilDestroyed) {
    GlobalDib block(monoLayout(4, 4));
    BITMAPINFOHEADER h = block.header();
    h.biCompression = 1;
    block.setHeader(h);
    {
        TDIB dib;
        dib.SetFreeMemory(false);
        try {
            dib.SetHandle(block.handle());
            FAIL() << "the header was accepted";
        } catch (const EDotpurge& e) {
            // The message is compared exactly as the code spells it.
            EXPECT_STREQ(e.what(), "BMP error: usupported BitmapInfoHeader compression !");
        }
        // The handle stays locked after the rejection and is unlocked only when the TDIB is
        // destroyed.
        EXPECT_EQ(lockCount(block.handle()), 1u);
    }
    EXPECT_EQ(lockCount(block.handle()), 0u);
}

TEST(Dib, RoundingGoesHalfToEven) {
    EXPECT_EQ(RoundHalfEven(0.5), 0);
    EXPECT_EQ(RoundHalfEven(1.5), 2);
    EXPECT_EQ(RoundHalfEven(2.5), 2);
    // A tie goes to the even neighbour on both sides of zero, while 2.4999 is not a tie and rounds
    // down as usual.
    EXPECT_EQ(RoundHalfEven(-1.5), -2);
    EXPECT_EQ(RoundHalfEven(2.4999), 2);
}

}  // namespace
