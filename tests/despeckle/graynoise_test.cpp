// Gray noise removal (Crimmins) on 8-bit images.
#include <gtest/gtest.h>

#include "dibfixture.h"
#include "dotpurge.h"

using namespace dibtest;

namespace {

// This builds an 8-bit layout whose table maps each index to the grey of the same level, so a
// pixel's value is its grey.
Layout Gray(int width, int height) {
    Layout l = layoutOf(width, height, 8);
    for (int i = 0; i < 256; ++i) l.palette.push_back(RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0});
    return l;
}

// The values are filled as [y][x] from the top row, so expected[2][2] is the pixel at x 2, y 2.
std::vector<std::vector<uint32_t>> Values(const GlobalDib& dib) {
    const Layout l = dib.layout();
    std::vector<std::vector<uint32_t>> rows(size_t(l.height), std::vector<uint32_t>(size_t(l.width)));
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) rows[size_t(y)][size_t(x)] = dib.pixel(x, y);
    return rows;
}

class GrayNoise : public ::testing::Test {
  protected:
    void SetUp() override { session_ = DESPECKLE_Init("", ""); }
    void TearDown() override { DESPECKLE_Done(session_); }
    int64_t run(GlobalDib& dib, int32_t iterations) {
        return DESPECKLE_RemoveGrayNoise(session_, dib.handle(), iterations);
    }
    DOTPURGE_SESSION* session_ = nullptr;
};

TEST_F(GrayNoise, SpikeAndPitShrinkByKnownAmounts) {
    struct Case {
        uint32_t background, centre;
        uint32_t newCentre, at11, at33;
    } cases[] = {{0, 255, 239, 1, 1}, {100, 0, 16, 99, 98}};
    for (const Case& c : cases) {
        GlobalDib dib(Gray(5, 5));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) dib.setPixel(x, y, c.background);
        dib.setPixel(2, 2, c.centre);
        EXPECT_EQ(run(dib, 1), 0);
        auto expected = std::vector<std::vector<uint32_t>>(5, std::vector<uint32_t>(5, c.background));
        expected[2][2] = c.newCentre;
        expected[1][1] = c.at11;
        expected[3][3] = c.at33;
        EXPECT_EQ(Values(dib), expected) << "centre " << c.centre;
    }
}

TEST_F(GrayNoise, UniformImagesAndZeroIterationsChangeNothing) {
    GlobalDib uniform(Gray(7, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) uniform.setPixel(x, y, 77);
    const auto before = uniform.bytes();
    EXPECT_EQ(run(uniform, 3), 0);
    EXPECT_EQ(uniform.bytes(), before);

    GlobalDib noisy(Gray(6, 6));
    noisy.setPixel(3, 3, 255);
    noisy.setPixel(0, 5, 9);
    const auto noisyBefore = noisy.bytes();
    // Zero and negative iteration counts both succeed and leave the bytes unchanged.
    EXPECT_EQ(run(noisy, 0), 0);
    EXPECT_EQ(run(noisy, -2), 0);
    EXPECT_EQ(noisy.bytes(), noisyBefore);
}

TEST_F(GrayNoise, ColourTableIsNeitherReadNorChanged) {
    Layout l = Gray(5, 5);
    // Every entry is the same non-grey colour, yet the centre still drops to 239, as it does with
    // the grey table.
    for (auto& e : l.palette) e = RGBQUAD{1, 2, 3, 4};
    GlobalDib dib(l);
    dib.setPixel(2, 2, 255);
    run(dib, 1);
    EXPECT_EQ(dib.pixel(2, 2), 239u);
    const auto b = dib.bytes();
    // Offset 40 is where the table starts after the 40-byte header, and 1024 bytes cover its 256
    // entries; each reserved byte must still be 4.
    for (size_t i = 40; i < 40 + 1024; i += 4) ASSERT_EQ(b[i + 3], 4) << i;
}

TEST_F(GrayNoise, OtherDepthsAreRefusedUntouched) {
    // 1-bit and 24-bit images both report DOTPURGE_E_NEED_8BIT and keep every byte.
    for (int bits : {1, 24}) {
        GlobalDib dib(bits == 1 ? monoLayout(5, 5) : layoutOf(5, 5, 24));
        dib.setPixel(2, 2, 1);
        const auto before = dib.bytes();
        EXPECT_EQ(run(dib, 1), DOTPURGE_E_NEED_8BIT);
        EXPECT_EQ(dib.bytes(), before);
    }
}

}  // namespace
