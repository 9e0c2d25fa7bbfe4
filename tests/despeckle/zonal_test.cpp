// Zonal speck removal: specks go only where a zone holds enough of them.
#include <gtest/gtest.h>

#include "dibfixture.h"
#include "dotpurge.h"

using namespace dibtest;

namespace {

struct Speck {
    // Each speck is drawn as a horizontal run of ink (value 0) starting at x.
    int x, y, width;  // one pixel high
};

class Zonal : public ::testing::Test {
  protected:
    void SetUp() override { session_ = DESPECKLE_Init("", ""); }
    void TearDown() override { DESPECKLE_Done(session_); }

    std::unique_ptr<GlobalDib> sheet(int width, int height, const std::vector<Speck>& specks) {
        auto dib = std::make_unique<GlobalDib>(monoLayout(width, height));
        dib->draw(std::vector<std::string>(size_t(height), std::string(size_t(width), '.')), 0, 1);
        for (const Speck& s : specks)
            for (int x = s.x; x < s.x + s.width; ++x) dib->setPixel(x, s.y, 0);
        return dib;
    }
    // The same wMax limits both the width and the height of a speck.
    int64_t run(GlobalDib& dib, int32_t wMax, int32_t minPoints, int32_t zone) {
        return DESPECKLE_RemovePointsZonal(session_, dib.handle(), wMax, wMax, minPoints, zone);
    }
    DOTPURGE_SESSION* session_ = nullptr;
};

TEST_F(Zonal, OnlyDenseZonesAreCleaned) {
    // Zone (0..100, 0..100) holds two specks, zone (100..200, 0..100) three.
    const std::vector<Speck> specks = {{10, 10, 1}, {50, 60, 2}, {120, 10, 1}, {150, 50, 1}, {180, 90, 3}};
    auto dib = sheet(250, 150, specks);
    // With zones of 100 pixels and MinPoints 3, the left zone's two specks fall short and stay,
    // while all three in the right zone go.
    EXPECT_EQ(run(*dib, 3, 3, 100), 3);
    for (size_t i = 0; i < specks.size(); ++i)
        EXPECT_EQ(dib->pixel(specks[i].x, specks[i].y), i < 2 ? 0u : 1u) << i;
}

TEST_F(Zonal, BordersAndLimits) {
    struct Case {
        const char* what;
        std::vector<Speck> specks;
        int32_t wMax, minPoints, zone;
        int64_t removed;
    } cases[] = {
        {"every fitting speck when MinPoints is 0", {{5, 5, 1}, {140, 120, 1}}, 3, 0, 100, 2},
        {"across a border: in no zone", {{99, 20, 3}}, 3, 0, 100, 0},
        {"on a shared column: the zone on the left", {{100, 50, 1}, {10, 50, 1}, {150, 50, 1}}, 3, 2, 100, 2},
        {"on a shared row: the zone above", {{50, 100, 1}, {50, 10, 1}, {50, 150, 1}}, 3, 2, 100, 2},
        {"a zone larger than the image", {{5, 5, 1}, {240, 140, 1}}, 3, 2, 1000, 2},
        {"WMax 0 admits no speck", {{5, 5, 1}}, 0, 0, 100, 0},
        {"a negative zone size gives no zones", {{5, 5, 1}}, 3, 0, -100, 0},
    };
    for (const Case& c : cases) {
        auto dib = sheet(250, 200, c.specks);
        EXPECT_EQ(run(*dib, c.wMax, c.minPoints, c.zone), c.removed) << c.what;
    }
    // The shared-column case: the left zone took the border speck, the right one kept its own.
    auto dib = sheet(250, 200, {{100, 50, 1}, {10, 50, 1}, {150, 50, 1}});
    // The speck on column 100 lifts the left zone to two specks, which meets MinPoints 2. The
    // right zone holds just one and keeps it.
    run(*dib, 3, 2, 100);
    EXPECT_EQ(dib->pixel(100, 50), 1u);
    EXPECT_EQ(dib->pixel(150, 50), 0u);
}

TEST_F(Zonal, ErrorsLeaveThePixelsAlone) {
    auto dib = sheet(50, 50, {{5, 5, 1}});
    const auto before = dib->bytes();
    // A zone size of 0 is refused with the division error before any pixel is touched.
    EXPECT_EQ(run(*dib, 3, 0, 0), DOTPURGE_E_DIVISION);
    EXPECT_EQ(dib->bytes(), before);

    Layout l = layoutOf(3, 3, 24);
    GlobalDib colour(l);
    // Zonal removal accepts only 1-bit images, so a 24-bit block is refused.
    EXPECT_EQ(run(colour, 3, 0, 10), DOTPURGE_E_NEED_1BIT);
}

}  // namespace
