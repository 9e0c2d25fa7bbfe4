// Element lists, blob lists with their sort orders, and blob segmentation.
#include <gtest/gtest.h>

#include "dibfixture.h"
#include "dibunit.h"
#include "errors.h"

using namespace dibtest;
using namespace dotpurge;

namespace {

// Gives the corner each blob's rectangle starts at, in list order, so a test can check the order
// that a sort or a segmentation left behind.
std::vector<std::pair<int, int>> LeftTop(const TBlobList& list) {
    std::vector<std::pair<int, int>> out;
    for (int32_t i = 0; i < list.Count(); ++i) out.emplace_back(list.Item(i).Rect.Left, list.Item(i).Rect.Top);
    return out;
}

// ListOf numbers its blobs 0, 1, 2 … in the order given, so the tags read back after a sort show
// where each input blob went.
std::vector<int> Tags(const TBlobList& list) {
    std::vector<int> out;
    for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.Item(i).Tag);
    return out;
}

// Each pair becomes a one-point rectangle whose four sides come from left and top, and the other
// AddRect values stay zero. The list is made with new, so the caller owns it and the tests hold it
// in a unique_ptr.
TBlobList* ListOf(std::initializer_list<std::pair<int, int>> leftTop) {
    auto* list = new TBlobList;
    int tag = 0;
    for (auto [left, top] : leftTop) {
        // AddRect returns the index of the new item, which is used here to set its tag.
        const int32_t i = list->AddRect(TRect{left, top, left, top}, 0, 0, 0);
        list->Item(i).Tag = tag++;
    }
    return list;
}

TEST(ElementsList, GrowsInsertsAndAssigns) {
    TPointElementsList points;
    // Add returns the new count, so the i-th call returns i + 1.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(points.Add(i, -i, false), i + 1);
    const TPointItem at57 = points.GetPoint(57);
    EXPECT_EQ(at57.X, 57);
    EXPECT_EQ(at57.Y, -57);
    const TPointItem front{-1, -1, true};
    // Inserting at 0 moves every point up by one index, so the old point 99 is now read at 100.
    points.Insert(0, &front);
    EXPECT_EQ(points.GetPoint(0).X, -1);
    EXPECT_EQ(points.GetPoint(1).X, 0);
    EXPECT_EQ(points.GetPoint(100).X, 99);

    TPointElementsList copy;
    copy.Assign(points);
    EXPECT_EQ(copy.Count(), 101);
    EXPECT_EQ(copy.GetPoint(100).Y, -99);

    // The list holds 101 points here, so -1 and 102 lie just outside each end. Each must throw,
    // and the exact message is checked.
    for (int32_t bad : {-1, 102}) {
        try {
            points.Insert(bad, &front);
            FAIL() << bad;
        } catch (const EDotpurge& e) {
            EXPECT_STREQ(e.what(), "Index out of bounds!");
        }
    }
    // The last valid index is 100, so 101 must throw.
    EXPECT_THROW(points.GetPoint(101), EDotpurge);
    points.Clear();
    EXPECT_EQ(points.Count(), 0);
}

TEST(BlobList, SortOrders) {
    std::unique_ptr<TBlobList> list(ListOf({{5, 2}, {3, 9}, {5, 1}}));
    // SortByXY orders by Left and then by Top, so the two blobs with Left 5 come out in Top order
    // 1, 2.
    list->SortByXY();
    EXPECT_EQ(LeftTop(*list), (std::vector<std::pair<int, int>>{{3, 9}, {5, 1}, {5, 2}}));
    list->SortByY();
    EXPECT_EQ(LeftTop(*list), (std::vector<std::pair<int, int>>{{5, 1}, {5, 2}, {3, 9}}));
    list->SortByX();
    // Only the front is checked after SortByX because (5,1) and (5,2) have equal keys, and the
    // sort is not stable.
    EXPECT_EQ(LeftTop(*list).front(), (std::pair<int, int>{3, 9}));
}

TEST(BlobList, QuicksortOrderOfEqualKeys) {
    // The sort is not stable: equal keys come out in the order its exchanges
    // leave them.
    std::unique_ptr<TBlobList> three(ListOf({{1, 0}, {1, 0}, {1, 0}}));
    three->SortByX();
    // Three equal keys come out fully reversed: tags 2, 1, 0.
    EXPECT_EQ(Tags(*three), (std::vector<int>{2, 1, 0}));

    std::unique_ptr<TBlobList> mixed(ListOf({{4, 0}, {2, 0}, {4, 1}, {2, 1}, {4, 2}}));
    mixed->SortByX();
    // Left 2 holds tags 1 and 3, which come out 3, 1. Left 4 holds tags 0, 2 and 4, which come out
    // 4, 0, 2.
    EXPECT_EQ(Tags(*mixed), (std::vector<int>{3, 1, 4, 0, 2}));
}

TEST(BlobList, AddCopyDeleteAndIndexErrors) {
    TBlobList list;
    TBlobItem original;
    original.Rect = TRect{1, 2, 3, 4};
    original.Wheight = 5;
    original.Points.Add(1, 2, false);
    // With true, AddBlob stores a copy at index 0, which differs in address from the original but
    // keeps its one point.
    EXPECT_EQ(list.AddBlob(&original, true), 0);
    EXPECT_EQ(list.Item(0).Points.Count(), 1);
    EXPECT_NE(&list.Item(0), &original);
    list.AddRect(TRect{9, 9, 9, 9}, 1, 9, 9);
    // Deleting index 0 moves the rectangle blob down to index 0. That blob has no points.
    list.Delete(0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0).Rect.Left, 9);
    EXPECT_EQ(list.Item(0).Points.Count(), 0);
    // With one blob left, index 1 and index -1 are both out of range and must throw.
    EXPECT_THROW(list.Item(1), EDotpurge);
    EXPECT_THROW(list.Delete(-1), EDotpurge);
}

// Members are destroyed in reverse order, so dib_ goes before block_, and the block outlives every
// use of its handle. Tests may call dib_ again after segment returns.
class Segmentation : public ::testing::Test {
  protected:
    std::unique_ptr<TBlobList> segment(const std::vector<std::string>& picture, int wMax, int hMax,
                                       RGBQUAD first = kBlack, RGBQUAD second = kWhite, uint32_t ink = 0) {
        block_ = std::make_unique<GlobalDib>(
            monoLayout(int(picture[0].size()), int(picture.size()), first, second));
        // A '#' is drawn as the value ink and a '.' as 1 - ink, so with the default ink 0, '#' is
        // palette entry first (black).
        block_->draw(picture, ink, 1 - ink);
        // This is set before SetHandle so that dib_ never frees the block that block_ owns.
        dib_.SetFreeMemory(false);
        dib_.SetHandle(block_->handle());
        auto list = std::make_unique<TBlobList>();
        dib_.SegmentBlob2(0, 0, 0, wMax, hMax, INT32_MAX, list.get());
        return list;
    }
    std::unique_ptr<GlobalDib> block_;
    TDIB dib_;
};

TEST_F(Segmentation, ColumnByColumnOrderAndBreadthFirstPoints) {
    auto list = segment({
                            "...#..",
                            "#..#..",
                            ".#....",
                            "#....#",
                        },
                        100, 100);
    // First pixels in the scan: (0,1) then (3,0) then (5,3).
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(LeftTop(*list), (std::vector<std::pair<int, int>>{{0, 1}, {3, 0}, {5, 3}}));
    const TBlobItem& first = list->Item(0);
    // Wheight is the pixel count, 3 here. The rectangle is inclusive: x runs 0..1 and y runs 1..3.
    EXPECT_EQ(first.Wheight, 3);
    EXPECT_EQ(first.Rect.Right, 1);
    EXPECT_EQ(first.Rect.Bottom, 3);
    // Neighbours are taken column by column from (0,1): (1,2) first, then (0,3) from it.
    std::vector<std::pair<int, int>> points;
    for (int32_t i = 0; i < first.Points.Count(); ++i)
        points.emplace_back(first.Points.GetPoint(i).X, first.Points.GetPoint(i).Y);
    // The points come in breadth-first order from the blob's first pixel.
    EXPECT_EQ(points, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {0, 3}}));
    EXPECT_FALSE(first.Points.GetPoint(1).E);
}

TEST_F(Segmentation, CornersConnectAndCentroidsRoundHalfToEven) {
    struct Case {
        std::vector<std::string> picture;
        TRect rect;
        int wheight, xCentroid, yCentroid;
    } cases[] = {
        {{"#.", ".#"}, {0, 0, 1, 1}, 2, 0, 0},  // 0.5, 0.5 round to 0
        {{"#", "."}, {0, 0, 0, 0}, 1, 0, 0},
        {{"##.", "..."}, {0, 0, 1, 0}, 2, 0, 0},
        {{".##", "..."}, {1, 0, 2, 0}, 2, 2, 0},  // 1.5 rounds to 2
    };
    // Each case makes a new block, and dib_ is given its handle again.
    for (const Case& c : cases) {
        auto list = segment(c.picture, 10, 10);
        ASSERT_EQ(list->Count(), 1);
        const TBlobItem& b = list->Item(0);
        EXPECT_EQ(b.Rect.Left, c.rect.Left);
        EXPECT_EQ(b.Rect.Top, c.rect.Top);
        EXPECT_EQ(b.Rect.Right, c.rect.Right);
        EXPECT_EQ(b.Rect.Bottom, c.rect.Bottom);
        EXPECT_EQ(b.Wheight, c.wheight);
        EXPECT_EQ(b.XCentroid, c.xCentroid);
        EXPECT_EQ(b.YCentroid, c.yCentroid);
    }
}

TEST_F(Segmentation, FilteredBlobsStillMarkTheirPixels) {
    // The pair is too wide for 1 x 1 but none of its pixels starts another blob.
    auto list = segment({"##..#", "....."}, 1, 1);
    // With wMax and hMax both 1, only the single pixel at x 4 is kept.
    EXPECT_EQ(LeftTop(*list), (std::vector<std::pair<int, int>>{{4, 0}}));
}

TEST_F(Segmentation, InkWithoutPureBlackIsValueOne) {
    // Neither palette entry is pure black (RGBQUAD lists blue, green, red), and '#' is drawn as
    // value 1. That pixel is found as the one blob.
    auto list = segment({"#..", "..."}, 5, 5, RGBQUAD{0, 0, 200, 0}, RGBQUAD{0, 200, 0, 0}, 1);
    EXPECT_EQ(list->Count(), 1);
}

TEST_F(Segmentation, FullConnectionKeepsEveryBlobAndSortsAreNotNeeded) {
    // This call only loads the picture into dib_. Its blob list is thrown away.
    segment({"####.#", "#.....", "......"}, 1, 1);
    TBlobList all;
    dib_.SegmentBlob(ctFull, 0, 0, 0, &all, -1);
    // With full connection, the four top pixels and the pixel under the first one form one blob,
    // and (5,0) forms the other.
    EXPECT_EQ(LeftTop(all), (std::vector<std::pair<int, int>>{{0, 0}, {5, 0}}));
    TBlobList large;
    // The arguments 2, 0, 3 leave only one of those two blobs.
    dib_.SegmentBlob(ctFull, 2, 0, 3, &large, -1);
    EXPECT_EQ(large.Count(), 1);
    TBlobList paper;
    dib_.SegmentBlob(ctFull, 0, 0, 0, &paper, 1);  // blobs of the other value
    // With full connection, every '.' pixel touches another, so the paper forms a single blob.
    EXPECT_EQ(paper.Count(), 1);
}

TEST(SegmentationErrors, DeeperImagesAreRefused) {
    Layout l = layoutOf(2, 2, 8);
    GlobalDib block(l);
    TDIB dib;
    dib.SetFreeMemory(false);
    dib.SetHandle(block.handle());
    TBlobList list;
    try {
        // An 8-bit image throws before anything is added, so the list stays empty.
        dib.SegmentBlob2(0, 0, 0, 1, 1, 1, &list);
        FAIL();
    } catch (const EDotpurge& e) {
        EXPECT_STREQ(e.what(), "This operation requires 1 bit per pixel bitmap !");
    }
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
