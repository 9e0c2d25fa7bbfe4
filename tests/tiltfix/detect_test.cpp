// Detection: known angles recovered on turned sheets of every kind and depth,
// and the sheets that give no angle refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "detect.h"
#include "skewsheet.h"
#include "tiltfix.h"

namespace {

using skewsheet::Bits;
using skewsheet::Content;

// A small A4-like sheet at 150 dpi.
constexpr int kWidth = 1240, kHeight = 1754;
constexpr double kDpi = 150;

struct Dib {
    explicit Dib(HGLOBAL h) : handle(h) {}
    ~Dib() { GlobalFree(handle); }
    HGLOBAL handle;
};

struct Session {
    Session() : s(DESKEW_Init("tiltfix", "tests")) {}
    ~Session() { DESKEW_Done(s); }
    TILTFIX_SESSION* s;
};

double Detect(HGLOBAL dib, int64_t flags = 0, double maxAngle = 10.0, int64_t ink = TILTFIX_INK_AUTO) {
    Session session;
    const double angle = DESKEW_Detect(session.s, dib, maxAngle, 0.1, ink, flags);
    EXPECT_EQ(DESKEW_LastError(session.s), TILTFIX_OK);
    return angle;
}

tiltfix::Detection Examine(HGLOBAL dib) {
    const tiltfix::LockedDib locked(dib);
    return tiltfix::Detect(locked, tiltfix::DetectOptions{});
}

const Bits& Straight(Content content) {
    static std::unique_ptr<Bits> sheets[4];
    auto& sheet = sheets[int(content)];
    if (!sheet) sheet = std::make_unique<Bits>(skewsheet::Draw(content, kWidth, kHeight, kDpi, 7));
    return *sheet;
}

// Every kind of sheet over the whole range, the ends included. The errors
// allowed are the benchmark's targets for A4 sheets at 300 dpi; this sheet
// has half their pixels across, and stays within them all the same.
TEST(Detect, RecoversKnownAnglesOnEveryKindOfSheet) {
    const double angles[] = {-9.9, -7.35, -4.2, -1.15, -0.3, 0.55, 2.8, 6.05, 8.6, 9.9};
    for (Content content : {Content::Drawing, Content::Text, Content::Hatched, Content::Border}) {
        double sum = 0;
        for (double angle : angles) {
            Dib dib(skewsheet::ToDib(skewsheet::Turn(Straight(content), angle)));
            const double error = std::fabs(Detect(dib.handle) - angle);
            sum += error;
            EXPECT_LT(error, 0.025) << skewsheet::NameOf(content) << " at " << angle;
        }
        EXPECT_LT(sum / std::size(angles), 0.005) << skewsheet::NameOf(content);
    }
}

// The same drawing scanned in gray (edges averaged) at every depth.
TEST(Detect, EveryDepthGivesTheSameAngle) {
    const double angle = -3.65;
    const skewsheet::Gray gray = skewsheet::TurnGray(Straight(Content::Drawing), angle);
    struct Case {
        int bitCount;
        bool table;
    } cases[] = {{4, true}, {4, false}, {8, true}, {8, false}, {24, false}, {32, false}};
    for (const Case& c : cases) {
        Dib dib(skewsheet::ToDib(gray, c.bitCount, c.table));
        EXPECT_NEAR(Detect(dib.handle), angle, 0.025) << c.bitCount << " bits, table " << c.table;
    }
    Dib bits(skewsheet::ToDib(skewsheet::Turn(Straight(Content::Drawing), angle)));
    EXPECT_NEAR(Detect(bits.handle), angle, 0.025) << "1 bit";
}

// White lines on black: the rarer value is the ink, whichever it is; asked
// for explicitly, the dark pixels of a black-on-white sheet are the ink too.
TEST(Detect, FindsTheInkOfEitherPolarity) {
    Bits sheet = skewsheet::Turn(Straight(Content::Text), 2.4);
    Dib normal(skewsheet::ToDib(sheet));
    for (uint8_t& b : sheet.bytes) b = uint8_t(~b);
    Dib inverted(skewsheet::ToDib(sheet));
    EXPECT_NEAR(Detect(normal.handle), 2.4, 0.025);
    EXPECT_NEAR(Detect(inverted.handle), 2.4, 0.025);
    // The bridge's table says 0 is black, so the set bits count as light.
    EXPECT_NEAR(Detect(inverted.handle, 0, 10, TILTFIX_INK_DARK), 2.4, 0.025);
    EXPECT_NEAR(Detect(normal.handle, 0, 10, TILTFIX_INK_LIGHT), 2.4, 0.025);
}

TEST(Detect, StraightSheetGivesExactlyZero) {
    for (Content content : {Content::Drawing, Content::Text, Content::Border}) {
        Dib dib(skewsheet::ToDib(Straight(content)));
        EXPECT_EQ(Detect(dib.handle), 0.0) << skewsheet::NameOf(content);
        EXPECT_EQ(Examine(dib.handle).verdict, tiltfix::Verdict::Straight) << skewsheet::NameOf(content);
    }
}

// Two texts at 5 and -3 degrees on one sheet, one above the other.
Bits TwoAngles() {
    const Bits a = skewsheet::Turn(Straight(Content::Text), 5);
    const Bits b = skewsheet::Turn(skewsheet::Draw(Content::Text, kWidth, kHeight, kDpi, 8), -3);
    Bits sheet = a;
    const size_t half = sheet.stride * size_t(kHeight / 2);
    std::memcpy(sheet.bytes.data() + half, b.bytes.data() + half, sheet.bytes.size() - half);
    return sheet;
}

TEST(Detect, RefusesSheetsWithoutOneReliableAngle) {
    struct Case {
        const char* name;
        Bits sheet;
        tiltfix::Verdict verdict;
    };
    const Case cases[] = {
        {"blank", Bits(kWidth, kHeight), tiltfix::Verdict::TooLittleInk},
        {"a few specks", skewsheet::Dust(kWidth, kHeight, 8, 3), tiltfix::Verdict::TooLittleInk},
        {"dust", skewsheet::Dust(kWidth, kHeight, 600, 4), tiltfix::Verdict::NoStructure},
        {"sparse noise", skewsheet::Noise(kWidth, kHeight, 0.02, 5), tiltfix::Verdict::NoStructure},
        {"dense noise", skewsheet::Noise(kWidth, kHeight, 0.5, 6), tiltfix::Verdict::NoStructure},
        {"two angles", TwoAngles(), tiltfix::Verdict::Ambiguous},
    };
    for (const Case& c : cases) {
        Dib dib(skewsheet::ToDib(c.sheet));
        EXPECT_EQ(Detect(dib.handle), 0.0) << c.name;
        EXPECT_EQ(Examine(dib.handle).verdict, c.verdict) << c.name;
    }
}

TEST(Detect, AnyFlagGivesTheBestOfCompetingAngles) {
    Dib dib(skewsheet::ToDib(TwoAngles()));
    const double angle = Detect(dib.handle, TILTFIX_DETECT_ANY);
    EXPECT_TRUE(std::fabs(angle - 5) < 0.05 || std::fabs(angle + 3) < 0.05) << angle;
}

// A skew beyond the largest angle asked for is not returned; within it, the
// search reaches the range's very end.
TEST(Detect, LargestAngleBoundsTheResult) {
    Dib dib(skewsheet::ToDib(skewsheet::Turn(Straight(Content::Drawing), 4.95)));
    EXPECT_NEAR(Detect(dib.handle, 0, 5.0), 4.95, 0.025);
    Dib beyond(skewsheet::ToDib(skewsheet::Turn(Straight(Content::Drawing), 5.8)));
    EXPECT_EQ(Detect(beyond.handle, 0, 5.0), 0.0);
    EXPECT_NEAR(Detect(beyond.handle, 0, 10.0), 5.8, 0.025);
}

TEST(Detect, TinySheetsGiveNoAngle) {
    for (int size : {0, 1, 2, 3}) {
        Dib dib(skewsheet::ToDib(Bits(size, size)));
        EXPECT_EQ(Detect(dib.handle), 0.0) << size;
    }
}

}  // namespace

namespace {

TEST(Detect, RefusesBadArguments) {
    Dib dib(skewsheet::ToDib(skewsheet::Turn(Straight(Content::Text), 3)));
    struct Case {
        double maxAngle, step;
        int64_t ink, flags;
        int code;
    } cases[] = {
        {0, 0.1, -1, 0, TILTFIX_E_BAD_ANGLE},    {-10, 0.1, -1, 0, TILTFIX_E_BAD_ANGLE},
        {46, 0.1, -1, 0, TILTFIX_E_BAD_ANGLE},   {NAN, 0.1, -1, 0, TILTFIX_E_BAD_ANGLE},
        {10, NAN, -1, 0, TILTFIX_E_BAD_ARGUMENT}, {10, 0.1, 2, 0, TILTFIX_E_BAD_ARGUMENT},
        {10, 0.1, -2, 0, TILTFIX_E_BAD_ARGUMENT}, {10, 0.1, -1, 4, TILTFIX_E_BAD_ARGUMENT},
    };
    Session session;
    for (const Case& c : cases) {
        EXPECT_EQ(DESKEW_Detect(session.s, dib.handle, c.maxAngle, c.step, c.ink, c.flags), 0.0);
        EXPECT_EQ(DESKEW_LastError(session.s), c.code) << c.maxAngle << " " << c.step << " " << c.ink;
    }
    // A step of 0 or less is the default; only the low 32 bits of the
    // integers count (-1 in 64 bits is -1 in 32).
    EXPECT_NEAR(DESKEW_Detect(session.s, dib.handle, 10, 0, int64_t(0xFFFFFFFF), 0), 3, 0.025);
    EXPECT_NEAR(DESKEW_Detect(session.s, dib.handle, 10, -1, -1, int64_t(1) << 32), 3, 0.025);
}

}  // namespace
