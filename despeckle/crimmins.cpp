// Gray noise removal with Crimmins' geometric filter: in 32 passes per
// iteration, a pixel darker than its neighbours along a direction is raised
// one level and a brighter one lowered one level.
//
// The fast path makes the same passes between the same two buffers, a row at
// a time: a row whose neighbour row is missing for the rule is copied, and
// otherwise the rule runs over the columns where its neighbours exist in a
// loop with one rule and no branches, which the compiler vectorises; the at
// most one column at either end without the neighbour is copied.
#include <algorithm>
#include <cstring>
#include <vector>

#include "dibunit.h"
#include "errors.h"
#include "reference.h"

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

void DespeckleCrimminsLiteral(TDIB& image, int32_t Iterations) {
    if (image.PixelFormat() != pf8bit) RaiseError(ErrorKind::Need8Bit, kNeed8BitMessage);
    std::unique_ptr<TDIB> copy = image.Duplicate();
    for (int32_t iteration = 0; iteration < Iterations; ++iteration) {
        bool intoCopy = true;  // odd passes write the copy, even passes the image
        for (const Direction& d : kDirections) {
            for (int rule = 0; rule < 8; ++rule) {
                if (intoCopy)
                    Pass(image, *copy, d, rule);
                else
                    Pass(*copy, image, d, rule);
                intoCopy = !intoCopy;
            }
        }
    }
}


// ---------------------------------------------------------------------------
// Fast path

namespace {

// One rule over `n` pixels: b[x] with its neighbours a[x] and c[x]. Every
// comparison is on bytes, so the loop vectorises.
template <int Rule>
void RuleRow(const BYTE* a, const BYTE* b, const BYTE* c, BYTE* out, int64_t n) {
    for (int64_t x = 0; x < n; ++x) {
        const BYTE av = a[x], bv = b[x], cv = c[x];
        BYTE step;
        switch (Rule) {
            case 0: step = BYTE(av > bv && BYTE(av - bv) >= 2); break;
            case 1: step = BYTE(av > bv && cv >= bv); break;
            case 2: step = BYTE(cv > bv && av >= bv); break;
            case 3: step = BYTE(cv > bv && BYTE(cv - bv) >= 2); break;
            case 4: step = BYTE(-BYTE(bv > av && BYTE(bv - av) >= 2)); break;
            case 5: step = BYTE(-BYTE(av < bv && cv <= bv)); break;
            case 6: step = BYTE(-BYTE(cv < bv && av <= bv)); break;
            default: step = BYTE(-BYTE(bv > cv && BYTE(bv - cv) >= 2)); break;
        }
        out[x] = BYTE(bv + step);  // raising adds 1, lowering adds 255
    }
}

using TRuleRow = void (*)(const BYTE*, const BYTE*, const BYTE*, BYTE*, int64_t);
constexpr TRuleRow kRuleRows[8] = {RuleRow<0>, RuleRow<1>, RuleRow<2>, RuleRow<3>,
                                   RuleRow<4>, RuleRow<5>, RuleRow<6>, RuleRow<7>};

// Row `y` of one pass as Pass above makes it.
class TRowPass {
  public:
    TRowPass(const TDIB& source, TDIB& target, const Direction& d, int rule)
        : FSource(source), FTarget(target), FDirection(d), FRule(kRuleRows[rule]),
          FWidth(source.Width()), FHeight(source.Height()),
          FNeedsA(kRuleNeeds[rule] & kNeedsA), FNeedsC(kRuleNeeds[rule] & kNeedsC) {
        // Columns where the needed neighbours exist: x + dx within the row.
        if (FNeedsA) FFirst = std::max<int64_t>(FFirst, -d.ax), FLast = std::min<int64_t>(FLast, FWidth - 1 - d.ax);
        if (FNeedsC) FFirst = std::max<int64_t>(FFirst, -d.cx), FLast = std::min<int64_t>(FLast, FWidth - 1 - d.cx);
    }

    void Row(int64_t y) const {
        const BYTE* row = FSource.LineBits(uint32_t(y));
        BYTE* out = FTarget.LineBits(uint32_t(y));
        const int64_t ay = y + FDirection.ay, cy = y + FDirection.cy;
        const bool rowsExist =
            (!FNeedsA || (ay >= 0 && ay < FHeight)) && (!FNeedsC || (cy >= 0 && cy < FHeight));
        if (!rowsExist || FFirst > FLast) {
            std::memcpy(out, row, size_t(FWidth));
            return;
        }
        // A neighbour that the rule does not need is never read: b stands in.
        const BYTE* a = FNeedsA ? FSource.LineBits(uint32_t(ay)) + FDirection.ax : row;
        const BYTE* c = FNeedsC ? FSource.LineBits(uint32_t(cy)) + FDirection.cx : row;
        std::memcpy(out, row, size_t(FFirst));
        FRule(a + FFirst, row + FFirst, c + FFirst, out + FFirst, FLast - FFirst + 1);
        std::memcpy(out + FLast + 1, row + FLast + 1, size_t(FWidth - 1 - FLast));
    }

  private:
    const TDIB& FSource;
    TDIB& FTarget;
    const Direction& FDirection;
    TRuleRow FRule;
    int64_t FWidth, FHeight;
    bool FNeedsA, FNeedsC;
    int64_t FFirst = 0, FLast = FWidth - 1;
};

// Rows that a pass runs behind the pass before it.
constexpr int64_t kPassLag = 2;

}  // namespace

// The 32 passes of an iteration run together down the image, each pass
// kPassLag rows behind the one before: pass k makes row y once pass k - 1 has
// made row y + 1, and by then no pass still needs the row y that pass k
// overwrites (pass k - 1 reads rows from y + 1 on, and pass k - 2, which
// wrote that buffer's row y, is past it). Every pass makes every row from the
// rows the literal pass reads, so the values are the same, while the rows in
// flight stay in the cache.
void TDIB::DespeckleCrimmins(int32_t Iterations) {
    if (FPixelFormat != pf8bit) RaiseError(ErrorKind::Need8Bit, kNeed8BitMessage);
    std::unique_ptr<TDIB> copy = Duplicate();
    constexpr int kPasses = 32;
    std::vector<TRowPass> passes;
    passes.reserve(kPasses);
    for (int pass = 0; pass < kPasses; ++pass) {
        // Odd passes (counting from 1) write the copy, even passes the image.
        const bool intoCopy = pass % 2 == 0;
        passes.emplace_back(intoCopy ? *this : *copy, intoCopy ? *copy : *this, kDirections[pass / 8],
                            pass % 8);
    }
    const int64_t height = Height();
    for (int32_t iteration = 0; iteration < Iterations; ++iteration) {
        for (int64_t t = 0; t < height + kPassLag * (kPasses - 1); ++t) {
            for (int pass = 0; pass < kPasses; ++pass) {
                const int64_t y = t - kPassLag * pass;
                if (y >= 0 && y < height) passes[size_t(pass)].Row(y);
            }
        }
    }
}

}  // namespace dotpurge
