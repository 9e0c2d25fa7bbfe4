// Conversions to 8-bit gray and to 1 bit, in place in the object's own block.
#include <gtest/gtest.h>

#include "dibfixture.h"
#include "dibunit.h"
#include "errors.h"

using namespace dibtest;
using namespace dotpurge;

namespace {

// An image object owning a copy of a test block, converted to 8-bit gray.
std::unique_ptr<TDIB> GrayOf(const Layout& l, const std::vector<uint32_t>& topRow) {
    // The block is filled only along row 0, so later rows keep whatever the fixture put there;
    // TrueColourToGray expects them to read back as gray 0.
    GlobalDib block(l);
    for (size_t x = 0; x < topRow.size(); ++x) block.setPixel(int(x), 0, topRow[x]);
    TDIB view;
    // The view borrows the fixture's block and must not free it. Duplicate gives an object with
    // its own copy, so converting that copy leaves the fixture's block as it was.
    view.SetFreeMemory(false);
    view.SetHandle(block.handle());
    std::unique_ptr<TDIB> copy = view.Duplicate();
    copy->SetPixelFormat(pf8bit);
    return copy;
}

// Every layout here is three rows high. Depths without a colour table take the empty default
// palette.
Layout DeepLayout(int bitCount, int width, std::vector<RGBQUAD> palette = {}) {
    Layout l = layoutOf(width, 3, bitCount, std::move(palette));
    return l;
}

void ExpectGrayLayout(const TDIB& dib, uint32_t width) {
    // Rows are padded to whole 32-bit words. For example, width 5 gives (40 + 31) / 32 * 4 = 8
    // bytes per row.
    const uint32_t stride = (8 * width + 31) / 32 * 4;
    EXPECT_EQ(dib.PixelFormat(), pf8bit);
    EXPECT_EQ(dib.Header()->biBitCount, 8);
    EXPECT_EQ(dib.Header()->biClrUsed, 256u);
    EXPECT_EQ(dib.Header()->biSizeImage, stride * dib.Height());
    // 1064 is the 40-byte header plus 256 four-byte entries. At width 5 and three rows the block
    // must be 1064 + 24 = 1088 bytes, with no slack left from the deeper source.
    EXPECT_EQ(GlobalSize(dib.GetHandle()), 1064 + stride * dib.Height());
    // The new table is a gray ramp: entry i carries i in each channel.
    for (int i : {0, 1, 128, 255}) EXPECT_EQ(dib.GetPaletteEntry(i).rgbGreen, i);
}

TEST(PixelFormat, TrueColourToGray) {
    // 24-bit values carry blue in bits 16-23 and red in bits 0-7.
    auto gray = GrayOf(DeepLayout(24, 5), {0xFFFFFF, 0x000000, 0x040001, 0x050000, 0x000001});
    ExpectGrayLayout(*gray, 5);
    const uint32_t expected[] = {254, 0, 0, 1, 0};  // red 1 weighs 0.3: 0
    for (int x = 0; x < 5; ++x) EXPECT_EQ(gray->GetPixelValue(x, 0), expected[x]) << x;
    // Row 1 was never set, so its zero bytes convert to gray 0.
    EXPECT_EQ(gray->GetPixelValue(0, 1), 0u);
}

TEST(PixelFormat, ThirtyTwoBitsDropTheFourthByteFirst) {
    GlobalDib block(DeepLayout(32, 3));
    block.setPixel(0, 0, 0x281E140A);  // stored 10, 20, 30, 40
    TDIB view;
    view.SetFreeMemory(false);
    view.SetHandle(block.handle());
    auto copy = view.Duplicate();
    // Through 24 bits: gray = 0.11 * 10 + 0.59 * 20 + 0.3 * 30 = 1 + 12 + 9.
    copy->SetPixelFormat(pf8bit);
    ExpectGrayLayout(*copy, 3);
    // The fourth stored byte (40) adds nothing; only the three colour bytes are weighted.
    EXPECT_EQ(copy->GetPixelValue(0, 0), 22u);
}

TEST(PixelFormat, SixteenBitsKeepTheLowByte) {
    auto gray = GrayOf(DeepLayout(16, 3), {0xFF00, 0x0001, 0x1234});
    ExpectGrayLayout(*gray, 3);
    // 0xFF00 keeps its low byte 0, and 0x1234 keeps 0x34. The high byte is simply dropped.
    EXPECT_EQ(gray->GetPixelValue(0, 0), 0u);
    EXPECT_EQ(gray->GetPixelValue(1, 0), 1u);
    EXPECT_EQ(gray->GetPixelValue(2, 0), 0x34u);
}

TEST(PixelFormat, FourBitsTakeTheGrayOfTheirEntry) {
    std::vector<RGBQUAD> palette(16, kWhite);
    palette[1] = RGBQUAD{1, 1, 0, 0};  // (1 + 1 + 0) div 3 = 0
    // The average (30 + 60 + 90) div 3 = 60 gives the 60s expected below; white entries give 255.
    palette[2] = RGBQUAD{30, 60, 90, 0};
    auto gray = GrayOf(DeepLayout(4, 5, palette), {1, 2, 0, 2, 1});
    ExpectGrayLayout(*gray, 5);
    const uint32_t expected[] = {0, 60, 255, 60, 0};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(gray->GetPixelValue(x, 0), expected[x]) << x;
    // Row 2 was never set and holds index 0, whose white entry maps to 255.
    EXPECT_EQ(gray->GetPixelValue(4, 2), 255u);
}

TEST(PixelFormat, FixGrayPaletteKeepsTheLook) {
    std::vector<RGBQUAD> palette(256, kBlack);
    palette[3] = RGBQUAD{77, 77, 77, 0};
    auto gray = GrayOf(DeepLayout(8, 2, palette), {3, 0});  // already 8 bits: unchanged
    EXPECT_EQ(gray->GetPixelValue(0, 0), 3u);
    // Each pixel is remapped from its index to the gray of that index's entry, so index 3 (gray
    // 77) becomes 77 and the table becomes a ramp. Index 0 is black and stays 0.
    gray->FixGrayPalette();
    EXPECT_EQ(gray->GetPaletteEntry(77).rgbRed, 77);
    EXPECT_EQ(gray->GetPixelValue(0, 0), 77u);
    EXPECT_EQ(gray->GetPixelValue(1, 0), 0u);
}

TEST(PixelFormat, ThresholdAtZeroMakesOnlyZeroBlack) {
    auto gray = GrayOf(DeepLayout(8, 4, std::vector<RGBQUAD>(256, kWhite)), {0, 1, 255, 0});
    EXPECT_EQ(gray->AutoThreshold(tmOtsu, 0, 0, true, 0, 255), 0);
    EXPECT_EQ(gray->PixelFormat(), pf1bit);
    // The 1-bit result is 40 header bytes plus two 4-byte entries (48), then a 4-byte row for each
    // of the 3 rows (4 pixels fit in one padded word).
    EXPECT_EQ(GlobalSize(gray->GetHandle()), 48u + 4 * 3);
    EXPECT_EQ(gray->GetBlackValue(), 0u);
    const uint32_t expected[] = {0, 1, 1, 0};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(gray->GetPixelValue(x, 0), expected[x]) << x;
    EXPECT_EQ(gray->GetPixelValue(0, 2), 0u);  // the zero rows below
}

TEST(PixelFormat, OneBitImagesAreLeftAlone) {
    GlobalDib block(monoLayout(9, 2));
    block.setPixel(3, 1, 1);
    const auto before = block.bytes();
    {
        TDIB dib;
        dib.SetFreeMemory(false);
        dib.SetHandle(block.handle());
        // A 1-bit image is not thresholded again: the call returns 127 and the inner scope drops
        // the view before the bytes are compared.
        EXPECT_EQ(dib.AutoThreshold(tmOtsu, 0, 0, true, 0, 255), 127);
    }
    EXPECT_EQ(block.bytes(), before);
}

TEST(PixelFormat, FifteenBitsCannotBecomeGray) {
    GlobalDib block(DeepLayout(15, 2));
    TDIB view;
    view.SetFreeMemory(false);
    view.SetHandle(block.handle());
    auto copy = view.Duplicate();
    try {
        copy->SetPixelFormat(pf8bit);
        FAIL();
    } catch (const EDotpurge& e) {
        EXPECT_STREQ(e.what(), "This operation requires 8 bit per pixel bitmap !");
    }
    // The failed conversion leaves the copy at its original 15-bit format.
    EXPECT_EQ(copy->PixelFormat(), pf15bit);
}

}  // namespace
