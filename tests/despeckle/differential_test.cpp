// The fast paths against the literal pixel-by-pixel procedures: the run
// labeller against the breadth-first segmentation, size-based removal against
// DespeckleLiteral (through the image object and through the exports), on
// random images of every depth and on generated drawings. Both sides must
// agree blob for blob, pixel for pixel and count for count.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "dibfixture.h"
#include "dibunit.h"
#include "dotpurge.h"
#include "drawgen.h"
#include "errors.h"
#include "reference.h"
#include "runsegment.h"

using namespace dibtest;
using namespace dotpurge;

namespace {

// A bitmap in global memory with a second, byte-identical twin, and image
// objects over both that never free them.
struct Twins {
    // Both blocks come from one layout, so they share header and table; pictures are drawn on a
    // only, and restore() copies them to b.
    explicit Twins(const Layout& layout) : a(layout), b(layout) {}
    // Takes `a` as it is now as the picture that every comparison starts from.
    void keep() { original = a.bytes(); }
    // keep() must have run first; both blocks are overwritten with the kept bytes, header and
    // padding alike, which undoes whatever the previous comparison did to them.
    void restore() {
        for (GlobalDib* dib : {&a, &b}) {
            auto* p = static_cast<BYTE*>(GlobalLock(dib->handle()));
            std::memcpy(p, original.data(), original.size());
            GlobalUnlock(dib->handle());
        }
    }
    // The returned object borrows the handle, so it must not outlive dib, which still owns and
    // frees the block.
    static std::unique_ptr<TDIB> Wrap(const GlobalDib& dib) {
        auto image = std::make_unique<TDIB>();
        image->SetFreeMemory(false);
        image->SetHandle(dib.handle());
        return image;
    }
    GlobalDib a, b;
    std::vector<BYTE> original;
};

// The exports' result for an error that the image object raises.
int64_t ResultOf(const EDotpurge& e) {
    // The image object's exceptions are mapped onto the export codes, so a literal result and an
    // export result compare as plain numbers; unlisted kinds count as internal errors.
    switch (e.Kind()) {
        case ErrorKind::Need1Bit: return DOTPURGE_E_NEED_1BIT;
        case ErrorKind::Need8Bit: return DOTPURGE_E_NEED_8BIT;
        case ErrorKind::Division: return DOTPURGE_E_DIVISION;
        default: return DOTPURGE_E_INTERNAL;
    }
}

// This labels failures, e.g. "13 x 5 at 15 bits".
std::string Describe(const Layout& l) {
    return std::to_string(l.width) + " x " + std::to_string(l.height) + " at " +
           std::to_string(l.bitCount) + " bits";
}

// The lists must match in order as well as in content, so the fast labeller has to report blobs in
// the literal one's order; the ASSERTs end only this helper, at the first mismatch.
void ExpectSameBlobs(const TBlobList& literal, const TBlobList& fast, const std::string& what) {
    ASSERT_EQ(literal.Count(), fast.Count()) << what;
    for (int32_t i = 0; i < literal.Count(); ++i) {
        const TBlobItem& l = literal.Item(i);
        const TBlobItem& f = fast.Item(i);
        ASSERT_EQ(std::tie(l.Rect.Left, l.Rect.Top, l.Rect.Right, l.Rect.Bottom, l.Wheight,
                           l.XCentroid, l.YCentroid, l.Tag),
                  std::tie(f.Rect.Left, f.Rect.Top, f.Rect.Right, f.Rect.Bottom, f.Wheight,
                           f.XCentroid, f.YCentroid, f.Tag))
            << what << ", item " << i;
    }
}

class Differential : public ::testing::Test {
  protected:
    // Each test gets its own session, which every export call below passes and TearDown closes.
    void SetUp() override { session_ = DESPECKLE_Init("PelMender", "differential"); }
    void TearDown() override { DESPECKLE_Done(session_); }

    using ImageOp = std::function<int64_t(TDIB&)>;
    using ExportOp = std::function<int64_t(HGLOBAL)>;

    // Exceptions other than EDotpurge are not caught and fail the test.
    static int64_t OnImage(const GlobalDib& dib, const ImageOp& op) {
        try {
            return op(*Twins::Wrap(dib));
        } catch (const EDotpurge& e) {
            return ResultOf(e);
        }
    }

    // The literal procedure on `a`, the fast one on `b` through the image
    // object or through the export, both from the kept picture.
    void ExpectSame(Twins& t, const ImageOp& literal, const ImageOp& fast, const ExportOp& viaExport,
                    bool throughExport, const std::string& what) {
        // Restoring first makes every comparison start from the kept picture, whatever earlier
        // comparisons on the same twins changed.
        t.restore();
        const int64_t expected = OnImage(t.a, literal);
        // Only the fast side may go through the export; the literal side always runs on the image
        // object over a.
        const int64_t actual = throughExport ? viaExport(t.b.handle()) : OnImage(t.b, fast);
        EXPECT_EQ(expected, actual) << what;
        // Comparing the whole blocks catches changes to the header, the table and the row padding
        // as well as to pixels.
        EXPECT_EQ(t.a.bytes(), t.b.bytes()) << what;
    }

    void ExpectSameRemoval(Twins& t, int32_t w, int32_t h, bool throughExport, const std::string& what) {
        // The lambdas capture w, h and this by reference, which holds because ExpectSame calls
        // them before it returns.
        ExpectSame(
            t, [&](TDIB& d) { return DespeckleLiteral(d, w, h); }, [&](TDIB& d) { return d.Despeckle(w, h); },
            [&](HGLOBAL dib) { return DESPECKLE_RemovePoints(session_, dib, w, h); }, throughExport,
            what + ", limits " + std::to_string(w) + " x " + std::to_string(h));
    }

    void ExpectSameSmart(Twins& t, int32_t w, int32_t h, bool throughExport, const std::string& what) {
        ExpectSame(
            t, [&](TDIB& d) { return DespeckleSmartLiteral(d, w, h, false); },
            [&](TDIB& d) { return d.DespeckleSmart(w, h, false); },
            [&](HGLOBAL dib) { return DESPECKLE_RemovePointsSmart(session_, dib, w, h); }, throughExport,
            what + ", smart " + std::to_string(w) + " x " + std::to_string(h));
    }

    void ExpectSameZonal(Twins& t, int32_t w, int32_t h, int32_t minPoints, int32_t zoneSize,
                         bool throughExport, const std::string& what) {
        ExpectSame(
            t, [&](TDIB& d) { return DespeckleUsingZonesLiteral(d, w, h, minPoints, zoneSize); },
            [&](TDIB& d) { return d.DespeckleUsingZones(w, h, minPoints, zoneSize); },
            [&](HGLOBAL dib) { return DESPECKLE_RemovePointsZonal(session_, dib, w, h, minPoints, zoneSize); },
            throughExport,
            what + ", zonal " + std::to_string(w) + " x " + std::to_string(h) + " min " +
                std::to_string(minPoints) + " zone " + std::to_string(zoneSize));
    }

    void ExpectSameGrayNoise(Twins& t, int32_t iterations, bool throughExport, const std::string& what) {
        ExpectSame(
            t, [&](TDIB& d) { return DespeckleCrimminsLiteral(d, iterations), int64_t(0); },
            [&](TDIB& d) { return d.DespeckleCrimmins(iterations), int64_t(0); },
            [&](HGLOBAL dib) { return DESPECKLE_RemoveGrayNoise(session_, dib, iterations); }, throughExport,
            what + ", gray noise " + std::to_string(iterations));
    }

    DOTPURGE_SESSION* session_ = nullptr;
};

// Ink with probability `density`, in clumps: each ink pixel also inks its
// right or lower neighbour half of the time, so blobs of many shapes occur.
void DrawRandomInk(GlobalDib& dib, std::mt19937& rng, double density, uint32_t ink, uint32_t paper) {
    const Layout l = dib.layout();
    std::bernoulli_distribution isInk(density), grow(0.5);
    // The work is done on a copy of the block, which is written back under one lock; every pixel
    // is painted paper before any ink is placed, so earlier contents never show.
    std::vector<BYTE> bytes = dib.bytes();
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) GlobalDib::writePixel(l, bytes.data(), x, y, paper);
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) {
            if (!isInk(rng)) continue;
            GlobalDib::writePixel(l, bytes.data(), x, y, ink);
            // A neighbour inked here stays ink even if its own draw later comes up paper; growth
            // stops at the right and bottom edges.
            if (grow(rng) && x + 1 < l.width) GlobalDib::writePixel(l, bytes.data(), x + 1, y, ink);
            if (grow(rng) && y + 1 < l.height) GlobalDib::writePixel(l, bytes.data(), x, y + 1, ink);
        }
    auto* p = static_cast<BYTE*>(GlobalLock(dib.handle()));
    std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(dib.handle());
}

// Random padding bits and bytes after the last pixel of every row: neither
// path may read them as pixels.
void ScrambleRowPadding(GlobalDib& dib, std::mt19937& rng) {
    const Layout l = dib.layout();
    auto* p = static_cast<BYTE*>(GlobalLock(dib.handle()));
    // Bits from width * bitCount up to stride * 8 are padding: at 13 pixels and 1 bit, bits 13 to
    // 31 of each row, while a width that fills whole words has none. Bits are only ever set, never
    // cleared.
    const size_t bitsUsed = size_t(l.width) * size_t(l.bitCount);
    for (int y = 0; y < l.height; ++y) {
        BYTE* row = p + l.pixelOffset() + size_t(y) * l.stride();
        for (size_t bit = bitsUsed; bit < l.stride() * 8; ++bit)
            if (rng() & 1) row[bit / 8] |= BYTE(0x80 >> (bit % 8));
    }
    GlobalUnlock(dib.handle());
}

TEST_F(Differential, RunLabellerFindsTheLiteralBlobsInScanOrder) {
    std::mt19937 rng(20261212);
    // There are three tables: black then white, white then black, and two greys, so index 0 is
    // black, white or grey in turn.
    const std::vector<std::vector<RGBQUAD>> palettes = {
        {kBlack, kWhite}, {kWhite, kBlack}, {RGBQUAD{9, 9, 9, 0}, RGBQUAD{200, 200, 200, 0}}};
    // The widths sit on and beside the 8-, 32-, 64- and 128-pixel boundaries and cycle with round
    // % 15.
    const int widths[] = {1, 2, 7, 8, 9, 31, 32, 33, 63, 64, 65, 127, 128, 129, 150};
    for (int round = 0; round < 150; ++round) {
        Layout l = monoLayout(widths[round % 15], 1 + int(rng() % 60));
        l.palette = palettes[size_t(round) % palettes.size()];
        GlobalDib dib(l);
        const double density = 0.02 + 0.5 * double(rng() % 100) / 100;
        // The ink index is random and the paper is 0, so in some rounds ink equals paper and the
        // image is uniform.
        DrawRandomInk(dib, rng, density, rng() & 1, 0);
        ScrambleRowPadding(dib, rng);
        auto image = Twins::Wrap(dib);

        // SegmentBlob2 with limits that pass some of the blobs.
        const int32_t wMin = int32_t(rng() % 3), hMin = int32_t(rng() % 3), pMin = int32_t(rng() % 4) - 1;
        const int32_t wMax = int32_t(rng() % 8), hMax = int32_t(rng() % 8);
        const int32_t pMax = round % 3 == 0 ? INT32_MAX : int32_t(rng() % 20);
        TBlobList literal, fast;
        image->SegmentBlob2(wMin, hMin, pMin, wMax, hMax, pMax, &literal);
        FastSegmentBlob2(*image, wMin, hMin, pMin, wMax, hMax, pMax, fast);
        ExpectSameBlobs(literal, fast, Describe(l) + " SegmentBlob2");

        // SegmentBlob: every blob of a value, at least WMin x HMin.
        const int64_t colors[] = {-1, 0, 1, 2};
        const int64_t color = colors[rng() % 4];
        TBlobList allLiteral, allFast;
        image->SegmentBlob(ctFull, wMin, hMin, pMin, &allLiteral, color);
        FastSegmentBlob(*image, wMin, hMin, pMin, allFast, color);
        ExpectSameBlobs(allLiteral, allFast, Describe(l) + " SegmentBlob " + std::to_string(color));
    }
}

TEST_F(Differential, EdgeTouchingAndFullWidthBlobs) {
    // A stroke as wide as the image in its last row, blobs in all four
    // corners, a blob that reaches a word boundary from both sides, and
    // diagonal chains that cross a 64-pixel word boundary.
    const std::vector<std::string> picture = {
        "#..............................................................##.#",
        "...............................................................#..#",
        "..#.............................................................#..",
        "...#..........................................................##...",
        "....................................................................",
        "#..................................................................#",
        "####################################################################",
    };
    // At 68 the picture is used whole; narrower widths join its first width - 6 columns to its
    // last 6, so at 64 the right-corner blobs end on column 63, just before a 64-pixel boundary,
    // and at 65 they end on column 64.
    for (int width : {68, 65, 64}) {
        Layout l = monoLayout(width, int(picture.size()));
        // The picture's left part, cut to the width, then its last six columns.
        std::vector<std::string> rows;
        for (const std::string& row : picture)
            rows.push_back(row.substr(0, size_t(width) - 6) + row.substr(row.size() - 6));
        Twins t(l);
        // Ink 0 is black in monoLayout's default table.
        t.a.draw(rows, 0, 1);
        t.keep();
        for (bool viaExport : {false, true})
            for (int32_t limit : {1, 2, 3, 70}) ExpectSameRemoval(t, limit, limit, viaExport, Describe(l));
        auto image = Twins::Wrap(t.a);
        TBlobList literal, fast;
        image->SegmentBlob(ctFull, 0, 0, 0, &literal, -1);
        FastSegmentBlob(*image, 0, 0, 0, fast, -1);
        ExpectSameBlobs(literal, fast, Describe(l));
    }
}

TEST_F(Differential, SizeBasedRemovalOnOneBitImages) {
    std::mt19937 rng(4);
    for (int round = 0; round < 120; ++round) {
        // One round in four swaps the table's order and another uses two greys; ink and paper
        // indices are drawn at random, so they can be equal.
        Layout l = monoLayout(1 + int(rng() % 140), 1 + int(rng() % 50));
        if (round % 4 == 1) l.palette = {kWhite, kBlack};
        if (round % 4 == 2) l.palette = {RGBQUAD{1, 2, 3, 0}, RGBQUAD{7, 7, 7, 0}};
        const int dpi[] = {0, 72, 150, 300, 400};
        // The resolutions include 0 and unequal x and y values; 300 dpi gives 300 * 39.37 + 0.5,
        // truncated to 11811.
        l.xPelsPerMeter = pelsPerMeter(dpi[rng() % 5]);
        l.yPelsPerMeter = pelsPerMeter(dpi[rng() % 5]);
        Twins t(l);
        DrawRandomInk(t.a, rng, 0.02 + 0.3 * double(rng() % 100) / 100, rng() & 1, rng() & 1);
        ScrambleRowPadding(t.a, rng);
        t.keep();
        const int32_t w = int32_t(rng() % 6) - 1, h = int32_t(rng() % 6) - 1;  // <= 0: defaults
        ExpectSameRemoval(t, w, h, round % 2 == 0, Describe(l));
    }
}

// A random value of a depth, ink (gray 0 after the conversion) or not, drawn
// near the limits of gray 0 so that off-by-one thresholds show.
uint32_t DeepValue(int bitCount, bool ink, std::mt19937& rng) {
    const BYTE inkBlue[] = {0, 1, 4}, inkRed[] = {0, 1};
    const BYTE anyChannel[] = {0, 1, 2, 4, 5, 128, 255};
    switch (bitCount) {
        case 4: return rng() % 16;  // the colour table decides
        case 8: return ink ? 0 : 1 + rng() % 255;
        // At 16 bits ink keeps the low byte zero, and paper is any non-zero value.
        case 16: return ink ? (rng() % 256) << 8 : 1 + rng() % 0xFFFF;
        default: {
            BYTE b, g, r;
            if (ink) {
                b = inkBlue[rng() % 3], g = 0, r = inkRed[rng() % 2];
            } else {
                do {
                    b = anyChannel[rng() % 7], g = anyChannel[rng() % 7], r = anyChannel[rng() % 7];
                } while (b <= 4 && g == 0 && r <= 1);
            }
            const uint32_t alpha = rng() % 256;
            // At 24 bits blue goes to the top byte, which writePixel stores first; at 32 bits blue
            // is the low byte, which the plain copy also puts first on little-endian Windows, with
            // a random alpha on top.
            return bitCount == 24 ? uint32_t(b) << 16 | uint32_t(g) << 8 | r
                                  : b | uint32_t(g) << 8 | uint32_t(r) << 16 | alpha << 24;
        }
    }
}

TEST_F(Differential, SizeBasedRemovalOnDeeperImages) {
    std::mt19937 rng(77);
    const int depths[] = {4, 8, 16, 24, 32};
    for (int round = 0; round < 300; ++round) {
        Layout l;
        l.width = 1 + int(rng() % 90);
        l.height = 1 + int(rng() % 40);
        l.bitCount = depths[round % 5];
        l.xPelsPerMeter = pelsPerMeter(round % 3 == 0 ? 0 : 300);
        l.yPelsPerMeter = l.xPelsPerMeter;
        const BYTE nearBlack[] = {0, 1, 2, 3, 255};
        // colors() gives 16 or 256 entries for 4 and 8 bits, and none for deeper images, which
        // carry no table.
        for (int i = 0; i < l.colors(); ++i)
            l.palette.push_back(RGBQUAD{nearBlack[rng() % 5], nearBlack[rng() % 5], nearBlack[rng() % 5], 0});
        if (l.bitCount == 8 && round % 2) l.palette[200] = kWhite;  // painting takes index 200
        Twins t(l);
        const double density = 0.05 + 0.3 * double(rng() % 100) / 100;
        std::bernoulli_distribution isInk(density);
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x) t.a.setPixel(x, y, DeepValue(l.bitCount, isInk(rng), rng));
        ScrambleRowPadding(t.a, rng);
        t.keep();
        const int32_t limit = int32_t(rng() % 5);
        // The depth cycles every 5 rounds and the path every 2, so each depth meets both the image
        // object and the export.
        ExpectSameRemoval(t, limit, limit, round % 2 == 1, Describe(l));
    }
}

TEST_F(Differential, FifteenBitImagesFailAlikeAndStayUnchanged) {
    Layout l;
    l.width = 13, l.height = 5, l.bitCount = 15;
    Twins t(l);
    t.a.setPixel(3, 3, 0x7FFF);
    t.keep();
    // Beyond ExpectSameRemoval's check that a and b agree, b is checked against the kept bytes,
    // and once more after a direct export call made without a restore.
    const std::vector<BYTE> before = t.a.bytes();
    ExpectSameRemoval(t, 2, 2, false, "15 bits");
    EXPECT_EQ(t.b.bytes(), before);
    EXPECT_EQ(DESPECKLE_RemovePoints(session_, t.b.handle(), 2, 2), DOTPURGE_E_NEED_8BIT);
    EXPECT_EQ(t.b.bytes(), before);
}

// Strokes: rows and columns of ink from 4 to 30 pixels long, some of them
// thick, so that groups hold large blobs beside the specks.
void DrawStrokes(GlobalDib& dib, std::mt19937& rng, int count, uint32_t ink) {
    const Layout l = dib.layout();
    for (int i = 0; i < count; ++i) {
        const int x = int(rng() % uint32_t(l.width)), y = int(rng() % uint32_t(l.height));
        const int length = 4 + int(rng() % 27), thickness = 1 + int(rng() % 3);
        const bool across = rng() & 1;
        for (int k = 0; k < length; ++k)
            for (int t = 0; t < thickness; ++t) {
                // across draws length columns by thickness rows from (x, y), otherwise thickness
                // columns by length rows; parts past the right or bottom edge are dropped.
                const int px = across ? x + k : x + t, py = across ? y + t : y + k;
                if (px < l.width && py < l.height) dib.setPixel(px, py, ink);
            }
    }
}

TEST_F(Differential, SmartRemovalOnOneBitImages) {
    std::mt19937 rng(11);
    const int dpi[] = {0, 72, 150, 300};
    for (int round = 0; round < 100; ++round) {
        // Images are at least 20 x 10, and the ink density runs from 0.2 to about 3.2 percent
        // before the strokes are added.
        Layout l = monoLayout(20 + int(rng() % 180), 10 + int(rng() % 110));
        if (round % 3 == 1) l.palette = {kWhite, kBlack};
        l.xPelsPerMeter = pelsPerMeter(dpi[rng() % 4]);
        l.yPelsPerMeter = pelsPerMeter(dpi[rng() % 4]);
        Twins t(l);
        // With kBlack first, ink is index 0; with the swapped table it is index 1, and paper is
        // the other index.
        const uint32_t ink = l.palette[0].rgbRed == 0 ? 0 : 1;
        DrawRandomInk(t.a, rng, 0.002 + 0.03 * double(rng() % 100) / 100, ink, 1 - ink);
        DrawStrokes(t.a, rng, int(rng() % 12), ink);
        ScrambleRowPadding(t.a, rng);
        t.keep();
        const int32_t w = int32_t(rng() % 6) - 1, h = int32_t(rng() % 6) - 1;
        ExpectSameSmart(t, w, h, round % 2 == 0, Describe(l));
    }
}

TEST_F(Differential, ZonalRemovalOnOneBitImages) {
    std::mt19937 rng(12);
    for (int round = 0; round < 100; ++round) {
        Layout l = monoLayout(1 + int(rng() % 160), 1 + int(rng() % 100));
        if (round % 3 == 1) l.palette = {kWhite, kBlack};
        Twins t(l);
        const uint32_t ink = l.palette[0].rgbRed == 0 ? 0 : 1;
        DrawRandomInk(t.a, rng, 0.01 + 0.1 * double(rng() % 100) / 100, ink, 1 - ink);
        DrawStrokes(t.a, rng, int(rng() % 5), ink);
        t.keep();
        // The zone sizes include a negative one and 1000, which is larger than any image here.
        const int32_t zones[] = {-7, 1, 2, 5, 16, 33, 100, 1000};
        const int32_t w = int32_t(rng() % 5), h = int32_t(rng() % 5);
        const int32_t minPoints = int32_t(rng() % 6) - 1, zone = zones[rng() % 8];
        ExpectSameZonal(t, w, h, minPoints, zone, round % 2 == 0, Describe(l));
    }
    // No zones: both fail after the segmentation and leave the image alone.
    Twins t(monoLayout(20, 10));
    t.a.setPixel(3, 3, 0);
    t.keep();
    // The same failure is compared both on the image object and on the export.
    ExpectSameZonal(t, 2, 2, 1, 0, false, "zone size 0");
    ExpectSameZonal(t, 2, 2, 1, 0, true, "zone size 0");
}

TEST_F(Differential, GrayNoiseOnEightBitImages) {
    std::mt19937 rng(13);
    for (int round = 0; round < 80; ++round) {
        Layout l;
        // Some images taller than the rows that the passes of the fast path
        // keep in flight together.
        l.width = 1 + int(rng() % 40);
        l.height = 1 + int(rng() % (round % 4 == 0 ? 160 : 30));
        l.bitCount = 8;
        // Index i holds grey i, so pixel values are grey levels.
        for (int i = 0; i < 256; ++i) l.palette.push_back(RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0});
        Twins t(l);
        // Flat areas with spikes and pits, and values at both ends of the range.
        const BYTE levels[] = {0, 1, 2, 100, 101, 103, 254, 255};
        const BYTE background = levels[rng() % 8];
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x)
                t.a.setPixel(x, y, rng() % 4 == 0 ? levels[rng() % 8] : (rng() % 5 == 0 ? rng() % 256 : background));
        ScrambleRowPadding(t.a, rng);
        t.keep();
        // The iteration counts run from -1 to 2, so zero and negative counts are compared too.
        ExpectSameGrayNoise(t, int32_t(rng() % 4) - 1, round % 2 == 0, Describe(l));
    }
}

// A generated drawing as a 1-bit bitmap (black, white) at its resolution.
void DrawSheet(GlobalDib& dib, const drawgen::Sheet& sheet) {
    const Layout l = dib.layout();
    auto* p = static_cast<BYTE*>(GlobalLock(dib.handle()));
    for (int y = 0; y < sheet.height; ++y) {
        // The sheet is top-down and the block bottom-up, so sheet row y goes to stored row height
        // - 1 - y; each byte is inverted and copied whole, padding included.
        BYTE* row = p + l.pixelOffset() + size_t(sheet.height - 1 - y) * l.stride();
        for (size_t i = 0; i < sheet.stride; ++i)
            row[i] = BYTE(~sheet.bytes[size_t(y) * sheet.stride + i]);  // ink 1 -> black index 0
    }
    GlobalUnlock(dib.handle());
}

TEST_F(Differential, GeneratedDrawings) {
    struct Case {
        int width, height;
        double dpi;
        int32_t limit;
    } cases[] = {{401, 283, 72, 2}, {257, 365, 100, 3}, {640, 452, 150, 0}, {333, 222, 200, 6}};
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        drawgen::Options o;
        o.width = c.width, o.height = c.height, o.dpi = c.dpi, o.seed = seed++;
        o.specksPerSquareInch = 40;
        const drawgen::Sheet sheet = drawgen::generate(o);
        Layout l = monoLayout(c.width, c.height);
        l.xPelsPerMeter = l.yPelsPerMeter = pelsPerMeter(int(c.dpi));
        Twins t(l);
        DrawSheet(t.a, sheet);
        t.keep();
        // The twins are restored before each comparison, so all five start from the same drawing;
        // limit + 1 by limit checks unequal limits.
        ExpectSameRemoval(t, c.limit, c.limit, true, Describe(l) + " drawing");
        ExpectSameRemoval(t, c.limit + 1, c.limit, false, Describe(l) + " drawing");
        ExpectSameSmart(t, 0, 0, true, Describe(l) + " drawing");
        ExpectSameSmart(t, c.limit, c.limit, false, Describe(l) + " drawing");
        ExpectSameZonal(t, 3, 3, 3, 50, true, Describe(l) + " drawing");

        // Segmentation runs on a after the zonal comparison has changed it, so the blob lists
        // cover the zonal result, not the kept drawing.
        auto image = Twins::Wrap(t.a);
        TBlobList literal, fast;
        image->SegmentBlob(ctFull, 0, 0, 0, &literal, -1);
        FastSegmentBlob(*image, 0, 0, 0, fast, -1);
        ExpectSameBlobs(literal, fast, Describe(l) + " drawing");
    }
}

}  // namespace
