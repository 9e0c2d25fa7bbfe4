// Smart speck removal: groups of nearby blobs, removed only when all small.
#include <gtest/gtest.h>

#include "dibfixture.h"
#include "dibunit.h"
#include "dotpurge.h"

using namespace dibtest;

namespace {

struct Box {
    int left, top, right, bottom;  // inclusive
};

// A white 1-bit sheet with black boxes, at a resolution.
std::unique_ptr<GlobalDib> Sheet(int width, int height, int dpi, const std::vector<Box>& boxes) {
    Layout l = monoLayout(width, height);
    l.xPelsPerMeter = l.yPelsPerMeter = dpi ? pelsPerMeter(dpi) : 0;
    auto dib = std::make_unique<GlobalDib>(l);
    dib->draw(std::vector<std::string>(size_t(height), std::string(size_t(width), '.')), 0, 1);
    for (const Box& b : boxes)
        for (int y = b.top; y <= b.bottom; ++y)
            for (int x = b.left; x <= b.right; ++x) dib->setPixel(x, y, 0);
    return dib;
}

bool Inked(const GlobalDib& dib, const Box& b) { return dib.pixel(b.left, b.top) == 0; }

class Smart : public ::testing::Test {
  protected:
    void SetUp() override { session_ = DESPECKLE_Init(nullptr, nullptr); }
    void TearDown() override { DESPECKLE_Done(session_); }
    int64_t run(GlobalDib& dib, int32_t w = 0, int32_t h = 0) {
        return DESPECKLE_RemovePointsSmart(session_, dib.handle(), w, h);
    }
    DOTPURGE_SESSION* session_ = nullptr;
};

TEST_F(Smart, DefaultsByResolution) {
    // dpi -> columns a blob reaches sideways (half the gap) and largest noise.
    struct Case {
        int dpi, reach, noise;
    } cases[] = {{0, 10, 4}, {72, 7, 3}, {150, 14, 6}, {300, 29, 12}, {600, 59, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        const Box letter{10, 10, 10 + c.noise + 1, 10 + c.noise + 1};  // noise + 2 wide: large
        for (int blank : {c.reach - 1, c.reach}) {
            const int x = letter.right + 1 + blank;
            auto dib = Sheet(x + 80, 60, c.dpi, {letter, {x, 12, x, 12}});
            EXPECT_EQ(run(*dib), blank < c.reach ? 0 : 1) << blank << " blank columns";
            EXPECT_TRUE(Inked(*dib, letter));
        }
        // A lone blob noise + 1 pixels wide is still small.
        auto dash = Sheet(c.noise + 20, 5, c.dpi, {{2, 2, 2 + c.noise, 2}});
        EXPECT_EQ(run(*dash), 1);
    }
}

TEST_F(Smart, SpeckBesideATextLineIsKeptAndLoneClustersGo) {
    // 300 dpi: letters 20 px high in a row, a speck 5 px after the last one,
    // a speck far away, and a row of 20 dots 10 px apart far from anything.
    std::vector<Box> boxes;
    for (int i = 0; i < 5; ++i) boxes.push_back({20 + 25 * i, 20, 35 + 25 * i, 40});
    const Box nearSpeck{140 + 5, 30, 146, 31};
    const Box loneSpeck{400, 300, 401, 301};
    boxes.push_back(nearSpeck);
    boxes.push_back(loneSpeck);
    std::vector<Box> dots;
    for (int i = 0; i < 20; ++i) dots.push_back({20 + 10 * i, 500, 21 + 10 * i, 501});
    boxes.insert(boxes.end(), dots.begin(), dots.end());
    auto dib = Sheet(600, 600, 300, boxes);
    EXPECT_EQ(run(*dib), 21);
    EXPECT_TRUE(Inked(*dib, nearSpeck));
    EXPECT_FALSE(Inked(*dib, loneSpeck));
    for (const Box& d : dots) EXPECT_FALSE(Inked(*dib, d));
    EXPECT_TRUE(Inked(*dib, boxes[0]));
}

TEST_F(Smart, SmallMeansAtMostOnePixelMoreThanTheLimit) {
    auto small = Sheet(30, 5, 0, {{2, 2, 6, 2}});  // 5 x 1 with a limit of 4
    EXPECT_EQ(run(*small, 4, 4), 1);
    auto large = Sheet(30, 5, 0, {{2, 2, 7, 2}});  // 6 x 1
    EXPECT_EQ(run(*large, 4, 4), 0);
    EXPECT_TRUE(Inked(*large, {2, 2, 7, 2}));
}

TEST_F(Smart, BlobMeetingTwoSmallGroupsIsCountedTwice) {
    // a and b start two groups (their rows do not overlap); m chains to a's
    // group and stretches it over b's rows, so b is a member of both.
    const Box a{0, 0, 1, 3}, b{0, 6, 1, 9}, m{4, 2, 5, 7};
    auto dib = Sheet(20, 12, 0, {a, b, m});
    EXPECT_EQ(run(*dib, 10, 10), 4);
    EXPECT_FALSE(Inked(*dib, a));
    EXPECT_FALSE(Inked(*dib, b));
    EXPECT_FALSE(Inked(*dib, m));
}

TEST_F(Smart, EmptySheetAndDeeperImages) {
    auto empty = Sheet(40, 7, 300, {});
    EXPECT_EQ(run(*empty), 0);

    Layout l = layoutOf(4, 4, 8);
    GlobalDib gray(l);
    gray.setPixel(1, 1, 0);
    const auto before = gray.bytes();
    EXPECT_EQ(run(gray), DOTPURGE_E_NEED_1BIT);
    EXPECT_STREQ(DotpurgeErrorText(DOTPURGE_E_NEED_1BIT), "This operation requires 1 bit per pixel bitmap !");
    EXPECT_EQ(gray.bytes(), before);
}

// The in-line option is reached through the method only.
TEST(SmartInLine, RowsOfSmallMembersBesideALargeOneLoseAllButTheFirst) {
    // Ten dots in the lower half of a group whose large member stands to the
    // right: sorted by Left, ten tag-2 members then a tag-0 member.
    std::vector<Box> dots;
    for (int i = 0; i < 10; ++i) dots.push_back({8 * i, 18, 8 * i, 18});
    const Box block{80, 0, 120, 20};
    auto boxes = dots;
    boxes.push_back(block);
    auto dib = Sheet(130, 22, 0, boxes);
    {
        dotpurge::TDIB image;
        image.SetFreeMemory(false);
        image.SetHandle(dib->handle());
        EXPECT_EQ(image.DespeckleSmart(4, 4, true), 7);
    }
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Inked(*dib, dots[size_t(i)]), i < 3) << i;
    EXPECT_TRUE(Inked(*dib, block));

    // The same run at the end of the list stays open and is kept; so is
    // everything when the option is off.
    std::vector<Box> mirrored{{0, 0, 40, 20}};
    for (int i = 0; i < 10; ++i) mirrored.push_back({48 + 8 * i, 18, 48 + 8 * i, 18});
    for (bool inLine : {true, false}) {
        auto end = Sheet(130, 22, 0, mirrored);
        dotpurge::TDIB image;
        image.SetFreeMemory(false);
        image.SetHandle(end->handle());
        EXPECT_EQ(image.DespeckleSmart(4, 4, inLine), 0);
    }
}

TEST(SmartInLine, UpperHalfRunsKeepTwo) {
    std::vector<Box> boxes;
    for (int i = 0; i < 6; ++i) boxes.push_back({8 * i, 1, 8 * i, 1});  // tag 1: above the middle
    boxes.push_back({48, 0, 90, 20});
    auto dib = Sheet(100, 22, 0, boxes);
    dotpurge::TDIB image;
    image.SetFreeMemory(false);
    image.SetHandle(dib->handle());
    EXPECT_EQ(image.DespeckleSmart(4, 4, true), 4);
}

}  // namespace
