// Gray noise removal with Crimmins' geometric filter: in 32 passes per
// iteration, a pixel darker than its neighbours along a direction is raised
// one level and a brighter one lowered one level.
#include "dibunit.h"
#include "errors.h"

namespace dotpurge {

namespace {

// Offsets of the neighbours a and c of a pixel, per direction; Y grows down.
struct Direction {
    int32_t ax, ay, cx, cy;
};
constexpr Direction kDirections[4] = {
    {-1, 0, 1, 0},   // horizontal
    {0, -1, 0, 1},   // vertical
    {1, -1, -1, 1},  // first diagonal
    {1, 1, -1, -1},  // second diagonal
};

// Which neighbours a rule needs: a, c or both.
enum Needs { kNeedsA = 1, kNeedsC = 2, kNeedsBoth = 3 };
constexpr Needs kRuleNeeds[8] = {kNeedsA, kNeedsBoth, kNeedsBoth, kNeedsC,
                                 kNeedsA, kNeedsBoth, kNeedsBoth, kNeedsC};

// Rule 1..8 (index 0..7) applied to b with neighbours a and c.
int ApplyRule(int rule, int a, int b, int c) {
    switch (rule) {
        case 0: return a >= b + 2 ? b + 1 : b;
        case 1: return a > b && c >= b ? b + 1 : b;
        case 2: return c > b && a >= b ? b + 1 : b;
        case 3: return c >= b + 2 ? b + 1 : b;
        case 4: return a <= b - 2 ? b - 1 : b;
        case 5: return a < b && c <= b ? b - 1 : b;
        case 6: return c < b && a <= b ? b - 1 : b;
        default: return c <= b - 2 ? b - 1 : b;
    }
}

bool Inside(int64_t x, int64_t y, int64_t width, int64_t height) {
    return x >= 0 && y >= 0 && x < width && y < height;
}

// One pass of one rule in one direction, from `source` into `target`.
void Pass(const TDIB& source, TDIB& target, const Direction& d, int rule) {
    const int64_t width = source.Width(), height = source.Height();
    for (int64_t y = 0; y < height; ++y) {
        const BYTE* row = source.LineBits(uint32_t(y));
        BYTE* out = target.LineBits(uint32_t(y));
        for (int64_t x = 0; x < width; ++x) {
            const int b = row[x];
            const int64_t ax = x + d.ax, ay = y + d.ay, cx = x + d.cx, cy = y + d.cy;
            const bool hasA = Inside(ax, ay, width, height), hasC = Inside(cx, cy, width, height);
            const Needs needs = kRuleNeeds[rule];
            if (((needs & kNeedsA) && !hasA) || ((needs & kNeedsC) && !hasC)) {
                out[x] = BYTE(b);
                continue;
            }
            const int a = hasA ? source.LineBits(uint32_t(ay))[ax] : b;
            const int c = hasC ? source.LineBits(uint32_t(cy))[cx] : b;
            out[x] = BYTE(ApplyRule(rule, a, b, c));
        }
    }
}

}  // namespace

void TDIB::DespeckleCrimmins(int32_t Iterations) {
    if (FPixelFormat != pf8bit) RaiseError(ErrorKind::Need8Bit, kNeed8BitMessage);
    std::unique_ptr<TDIB> copy = Duplicate();
    for (int32_t iteration = 0; iteration < Iterations; ++iteration) {
        bool intoCopy = true;  // odd passes write the copy, even passes the image
        for (const Direction& d : kDirections) {
            for (int rule = 0; rule < 8; ++rule) {
                if (intoCopy)
                    Pass(*this, *copy, d, rule);
                else
                    Pass(*copy, *this, d, rule);
                intoCopy = !intoCopy;
            }
        }
    }
}

}  // namespace dotpurge
