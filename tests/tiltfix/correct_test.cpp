// Correction: the turn's sense and centre, the pixels it uncovers, the
// resampling of each depth, and correction followed by detection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dibpicture.h"
#include "skewsheet.h"
#include "tiltfix.h"

namespace {

using namespace tiltfixtest;
using skewsheet::Bits;
using skewsheet::Content;

constexpr double kPi = 3.14159265358979323846;

int64_t Correct(HGLOBAL dib, double angle, int64_t method = 0, int64_t fill = 0, int64_t origin = 0) {
    TILTFIX_SESSION* session = DESKEW_Init("tiltfix", "tests");
    const int64_t result = DESKEW_Correct(session, dib, angle, method, fill, origin);
    EXPECT_EQ(DESKEW_LastError(session), result);
    DESKEW_Done(session);
    return result;
}

// Where the centre of pixel (x, y) goes when the content turns clockwise as
// displayed by `degrees` about the top-left corner.
void Turned(double x, double y, double degrees, double& u, double& v) {
    const double a = degrees * kPi / 180;
    u = (x + 0.5) * std::cos(a) - (y + 0.5) * std::sin(a) - 0.5;
    v = (x + 0.5) * std::sin(a) + (y + 0.5) * std::cos(a) - 0.5;
}

// A positive angle turns the content clockwise about the top-left corner:
// a mark to the right of the corner moves down (to within a pixel: the
// shears round three times, the nearest pixel may be taken twice), one below
// it moves left out of the image, and the corner pixel stays.
TEST(Correct, TurnsClockwiseAboutTheTopLeftCorner) {
    for (int bitCount : {1, 8}) {
        Picture p(Layout(40, 40, bitCount));
        const uint32_t ink = bitCount == 1 ? 1 : 255;
        p.set(0, 0, ink);
        p.set(30, 0, ink);
        p.set(2, 30, ink);
        ASSERT_EQ(Correct(p.handle(), 10.0, TILTFIX_RESAMPLE_NEAREST), TILTFIX_OK);
        double u, v;
        Turned(30, 0, 10.0, u, v);
        EXPECT_EQ(p.get(0, 0), ink) << bitCount;
        int moved = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                if (p.get(x, y) != ink || (x == 0 && y == 0)) continue;
                EXPECT_LT(std::hypot(x - u, y - v), 1.5) << bitCount << ": ink at " << x << "," << y;
                ++moved;
            }
        EXPECT_GE(moved, 1) << bitCount << "\n" << p.picture(ink);
    }
}

// A horizontal line turned counter-clockwise by t (a skew of +t) is level
// again after Correct(+t).
TEST(Correct, RemovesTheSkewThatDetectionMeasures) {
    Bits sheet(400, 300);
    sheet.fill(50, 150, 350, 151);
    for (double angle : {6.0, -6.0}) {
        Picture p(skewsheet::ToDib(skewsheet::Turn(sheet, angle)));
        ASSERT_EQ(Correct(p.handle(), angle, 0, 0, TILTFIX_ORIGIN_CENTRE), TILTFIX_OK);
        // The line's middle height over its left and its right third.
        double sum[2] = {0, 0}, n[2] = {0, 0};
        for (int y = 0; y < 300; ++y)
            for (int x = 60; x < 340; ++x)
                if (x < 150 || x >= 250) {
                    sum[x >= 250] += p.get(x, y) * y;
                    n[x >= 250] += p.get(x, y);
                }
        ASSERT_GT(n[0] * n[1], 0);
        EXPECT_NEAR(sum[0] / n[0], sum[1] / n[1], 0.3) << angle;
        EXPECT_NEAR(sum[0] / n[0], 150.5, 1) << angle;
    }
}

TEST(Correct, ThenDetectGivesAboutZero) {
    const Bits straight = skewsheet::Draw(Content::Drawing, 1240, 1754, 150, 11);
    for (double angle : {-8.3, -2.1, 0.7, 5.4, 9.9}) {
        Picture p(skewsheet::ToDib(skewsheet::Turn(straight, angle)));
        TILTFIX_SESSION* session = DESKEW_Init(nullptr, nullptr);
        const double found = DESKEW_Detect(session, p.handle(), 10, 0.1, -1, 0);
        ASSERT_EQ(DESKEW_Correct(session, p.handle(), found, 0, 0, 0), TILTFIX_OK);
        EXPECT_LT(std::fabs(DESKEW_Detect(session, p.handle(), 10, 0.1, -1, TILTFIX_DETECT_ANY)), 0.02)
            << angle;
        DESKEW_Done(session);
    }
}

// The shears move whole pixels: the ink keeps its amount but for the few
// pixels that bridge the shears' steps, and level and plumb lines one pixel
// thin (the lines a deskew straightens) stay 8-connected at every angle of
// the deskew range, in both senses.
TEST(Correct, BitonalRotationKeepsThinLinesWhole) {
    for (double angle : {-10.0, -9.9, -7.7, -3.3, -0.2, 0.2, 1.7, 4.4, 7.1, 10.0}) {
        Picture p(Layout(160, 160, 1));
        for (int x = 30; x < 130; ++x) p.set(x, 80, 1);  // level
        for (int y = 30; y < 130; ++y) p.set(80, y, 1);  // plumb
        for (int x = 30; x < 130; ++x) p.set(x, 20, 1);  // level, apart
        for (int y = 30; y < 130; ++y) p.set(140, y, 1); // plumb, apart
        const int before = p.count(1);
        ASSERT_EQ(Correct(p.handle(), angle, 0, 0, TILTFIX_ORIGIN_CENTRE), TILTFIX_OK);
        EXPECT_NEAR(p.count(1), before, before / 10) << angle;
        EXPECT_EQ(p.components(1), 3) << angle << "\n" << p.picture(1);
    }
}

// A fill of 1 makes the uncovered pixels 1 and changes nothing else.
TEST(Correct, UncoveredBitsTakeTheFill) {
    Picture zero(Layout(64, 48, 1)), one(Layout(64, 48, 1));
    for (Picture* p : {&zero, &one})
        for (int x = 10; x < 50; ++x) p->set(x, 20, 1);
    ASSERT_EQ(Correct(zero.handle(), 7.5), TILTFIX_OK);
    ASSERT_EQ(Correct(one.handle(), 7.5, 0, 1), TILTFIX_OK);
    int uncovered = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            if (zero.get(x, y) != one.get(x, y)) {
                ++uncovered;
                EXPECT_EQ(one.get(x, y), 1u);
            }
        }
    EXPECT_GT(uncovered, 64);  // a wedge along the left edge and the bottom
}

// A bitmap of one value keeps it wherever the turned image covers, and the
// rest takes the fill exactly: what the plug-in's mask of 0xFF relies on.
TEST(Correct, CoveredPixelsKeepAUniformValueAndTheRestTakeTheFill) {
    struct Case {
        int bitCount;
        bool table;
        uint32_t value, fill, expectedFill;
    } cases[] = {
        {8, true, 0xFF, 0, 0},           {8, false, 0xC8, 7, 7},
        {24, false, 0xFFFFFF, 0, 0},     {24, false, 0x102030, 0x00FF8040, 0xFF8040},
        {32, false, 0xFFFFFFFF, 0, 0},   {4, true, 0xF, 3, 3},
    };
    const double angle = -6.5;
    for (const Case& c : cases) {
        Layout layout(57, 41, c.bitCount);
        if (!c.table) layout.palette.clear();
        Picture p(layout);
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 57; ++x) p.set(x, y, c.value);
        ASSERT_EQ(Correct(p.handle(), angle, 0, c.fill), TILTFIX_OK);
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 57; ++x) {
                // The source of pixel (x, y): turned back about the corner.
                double sx, sy;
                Turned(x, y, -angle, sx, sy);
                sx += 0.5;
                sy += 0.5;
                const double margin = std::min({std::fabs(sx), std::fabs(sx - 57), std::fabs(sy), std::fabs(sy - 41)});
                if (margin < 1e-6) continue;
                const bool covered = sx > 0 && sx < 57 && sy > 0 && sy < 41;
                const uint32_t expected = covered ? c.value : c.expectedFill;
                ASSERT_EQ(p.get(x, y), expected) << c.bitCount << " bits at " << x << "," << y;
            }
    }
}

// Palette indices are never mixed; gray levels are (bilinear).
TEST(Correct, PaletteTakesTheNearestIndexGrayIsInterpolated) {
    std::vector<RGBQUAD> colours(256);
    for (int i = 0; i < 256; ++i) colours[size_t(i)] = RGBQUAD{BYTE(i * 7), BYTE(255 - i), BYTE(i * 3), 0};
    Layout palette(48, 48, 8);
    palette.palette = colours;
    Layout gray(48, 48, 8);
    for (Layout* layout : {&palette, &gray}) {
        Picture p(*layout);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) p.set(x, y, (x / 6 + y / 6) % 2 ? 200 : 10);
        ASSERT_EQ(Correct(p.handle(), 3.3, 0, 0, TILTFIX_ORIGIN_CENTRE), TILTFIX_OK);
        int mixed = 0;
        for (int y = 8; y < 40; ++y)
            for (int x = 8; x < 40; ++x) mixed += p.get(x, y) != 200 && p.get(x, y) != 10;
        if (layout == &palette)
            EXPECT_EQ(mixed, 0);
        else
            EXPECT_GT(mixed, 100);
    }
}

// Nearest and bilinear sample where the turn says: a bright square of a gray
// image lands where its centre is carried.
TEST(Correct, GrayContentMovesWithTheTurn) {
    for (int64_t method : {TILTFIX_RESAMPLE_AUTO, TILTFIX_RESAMPLE_NEAREST}) {
        Picture p(Layout(80, 60, 8));
        for (int y = 10; y < 16; ++y)
            for (int x = 50; x < 56; ++x) p.set(x, y, 250);
        ASSERT_EQ(Correct(p.handle(), 8.0, method), TILTFIX_OK);
        double sumX = 0, sumY = 0, sum = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) {
                sumX += x * double(p.get(x, y));
                sumY += y * double(p.get(x, y));
                sum += p.get(x, y);
            }
        double u, v;
        Turned(52.5, 12.5, 8.0, u, v);
        EXPECT_NEAR(sumX / sum, u, 0.35) << method;
        EXPECT_NEAR(sumY / sum, v, 0.35) << method;
    }
}

// 4 bits on an odd width: the padding nibble and bytes beyond the row stay.
TEST(Correct, BytesBeyondThePixelsStay) {
    Layout layout(7, 9, 4);
    Picture p(layout);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 7; ++x) p.set(x, y, uint32_t((x + y) % 16));
    p.setTail(0xA5);
    ASSERT_EQ(Correct(p.handle(), 4.0), TILTFIX_OK);
    EXPECT_TRUE(p.tailIs(0xA5));
}

TEST(Correct, CentreTurnThereAndBackKeepsTheMiddle) {
    const Bits straight = skewsheet::Draw(Content::Text, 600, 600, 100, 2);
    Picture p(skewsheet::ToDib(straight));
    ASSERT_EQ(Correct(p.handle(), 5.0, 0, 0, TILTFIX_ORIGIN_CENTRE), TILTFIX_OK);
    ASSERT_EQ(Correct(p.handle(), -5.0, 0, 0, TILTFIX_ORIGIN_CENTRE), TILTFIX_OK);
    const Bits back = skewsheet::FromDib(p.handle());
    int differ = 0, inked = 0;
    for (int y = 150; y < 450; ++y)
        for (int x = 150; x < 450; ++x) {
            differ += back.ink(x, y) != straight.ink(x, y);
            inked += straight.ink(x, y);
        }
    EXPECT_LT(differ, inked / 10);
}

TEST(Correct, ZeroAngleLeavesEveryByte) {
    Picture p(skewsheet::ToDib(skewsheet::Noise(99, 31, 0.3, 1)));
    const std::vector<BYTE> before = p.bytes();
    ASSERT_EQ(Correct(p.handle(), 0.0), TILTFIX_OK);
    EXPECT_EQ(p.bytes(), before);
}

TEST(Correct, RefusesBadArgumentsLeavingTheBlock) {
    Picture p(skewsheet::ToDib(skewsheet::Noise(64, 20, 0.3, 1)));
    const std::vector<BYTE> before = p.bytes();
    struct Case {
        double angle;
        int64_t method, origin;
        int64_t result;
    } cases[] = {
        {45.5, 0, 0, TILTFIX_E_BAD_ANGLE},   {-90, 0, 0, TILTFIX_E_BAD_ANGLE},
        {NAN, 0, 0, TILTFIX_E_BAD_ANGLE},    {INFINITY, 0, 0, TILTFIX_E_BAD_ANGLE},
        {3, 2, 0, TILTFIX_E_BAD_ARGUMENT},   {3, 0, 2, TILTFIX_E_BAD_ARGUMENT},
        {3, -1, 0, TILTFIX_E_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Correct(p.handle(), c.angle, c.method, 0, c.origin), c.result) << c.angle;
        EXPECT_EQ(p.bytes(), before);
        EXPECT_EQ(lockCount(p.handle()), 0u);
    }
    // Only the low 32 bits of the integers count.
    EXPECT_EQ(Correct(p.handle(), 1.0, int64_t(1) << 32, int64_t(1) << 32, int64_t(1) << 32), TILTFIX_OK);
}

}  // namespace
