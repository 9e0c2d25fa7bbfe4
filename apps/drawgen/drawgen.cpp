// Drawing of the synthetic sheet: a small raster canvas with spans, thick
// lines, rings, arcs and triangles, the drawing's content laid out in
// millimetres, and the noise.
#include "drawgen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace drawgen {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A small fast generator with the same sequence on every platform (the
// standard distributions are not).
class Random {
  public:
    // The seed passes through a multiply and an add before use, so seed 0 still starts from a
    // non-zero state.
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    // Each call adds a fixed odd step to the state and returns that state mixed through xor-shifts
    // and multiplies. All of it is unsigned 64-bit arithmetic, which wraps by definition, so one
    // seed gives one sequence everywhere.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits of next() are scaled by 2^-53, so each result is an exact double in [0, 1).
    // 1.0 is never returned.
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Returns a value from 0 to n - 1. For example, below(7) in text gives 0 to 6, so words have 2
    // to 8 letters. n must be positive.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // True with probability p. Because uniform() is below 1, p >= 1 is always true and p <= 0
    // never is.
    bool chance(double p) { return uniform() < p; }

  private:
    std::uint64_t state_;
};

// Draws ink into the sheet's packed 1-bit rows. Pixel x sits in byte x / 8 at bit 0x80 >> (x % 8),
// and y runs downward. Only a reference to the sheet is kept, so the sheet must outlive the
// canvas.
class Canvas {
  public:
    // At 300 dpi this is about 11.81 pixels per millimetre.
    Canvas(Sheet& sheet, double dpi) : s_(sheet), pxPerMm_(dpi / 25.4) {}

    double px(double mm) const { return mm * pxPerMm_; }
    int width() const { return s_.width; }
    int height() const { return s_.height; }
    // A line weight in millimetres as whole pixels, at least one.
    double weight(double mm) const { return std::max(1.0, std::round(px(mm))); }

    // Ink from x0 to x1 inclusive on row y, clipped.
    void span(int y, int x0, int x1) {
        // A row outside the sheet is dropped whole, and the ends of the run are clamped to the
        // width. So no write ever touches the padding bits at the end of a row.
        if (y < 0 || y >= s_.height) return;
        x0 = std::max(x0, 0);
        x1 = std::min(x1, s_.width - 1);
        if (x0 > x1) return;
        std::uint8_t* row = s_.bytes.data() + static_cast<std::size_t>(y) * s_.stride;
        const int b0 = x0 / 8, b1 = x1 / 8;
        // head keeps the bits from x0 to the end of its byte, and tail keeps the bits from the
        // start of x1's byte up to x1. For x0 = 3 and x1 = 12: head is 0x1F (x 3..7) and tail is
        // 0xFF << 3 cut to 0xF8 (x 8..12).
        const auto head = static_cast<std::uint8_t>(0xFF >> (x0 % 8));
        const auto tail = static_cast<std::uint8_t>(0xFF << (7 - x1 % 8));
        // When both ends share a byte, ANDing the masks keeps only x0..x1. For x0 = 2 and x1 = 4:
        // 0x3F & 0xF8 = 0x38.
        if (b0 == b1) {
            row[b0] |= head & tail;
            return;
        }
        row[b0] |= head;
        // Fills the whole bytes strictly between the end bytes. This range is empty when they are
        // neighbours.
        std::fill(row + b0 + 1, row + b1, std::uint8_t{0xFF});
        row[b1] |= tail;
    }
    void dot(int x, int y) { span(y, x, x); }
    // Corners round to the nearest pixel and both ends are inclusive. For example, rect(0, 0, 3,
    // 1) inks 4 by 2 pixels.
    void rect(double x0, double y0, double x1, double y1) {
        for (int y = static_cast<int>(std::lround(y0)); y <= std::lround(y1); ++y)
            span(y, static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(x1)));
    }

    // A straight line `w` pixels thick with flat ends.
    void line(double x0, double y0, double x1, double y1, double w) {
        const double dx = x1 - x0, dy = y1 - y0;
        const double len = std::hypot(dx, dy);
        // A zero-length line becomes a w by w square centred on the point. For w = 4 at (10, 10)
        // it covers 8..11 on both axes.
        if (len < 1e-9) {
            rect(x0 - w / 2, y0 - w / 2, x0 + w / 2 - 1, y0 + w / 2 - 1);
            return;
        }
        // Stepping along the longer axis visits every column (or row) of the line once, so steep
        // lines have no gaps.
        if (std::fabs(dx) >= std::fabs(dy)) {
            // Step along x; a vertical run of w / cos each column.
            if (x1 < x0) std::swap(x0, x1), std::swap(y0, y1);
            const double slope = (y1 - y0) / (x1 - x0);
            // So that the stroke is w thick across the line, the run per column is w / cos of the
            // angle, that is w * len / |dx|. For a 45-degree line with w = 2 the run is 2.83
            // pixels, with half = 1.41 on each side.
            const double half = w * len / std::fabs(x1 - x0) / 2;
            for (int x = static_cast<int>(std::lround(x0)); x <= std::lround(x1); ++x) {
                const double yc = y0 + slope * (x - x0);
                // The -1 makes the run end one pixel before lround(yc + half). For w = 2 at yc =
                // 10, half is 1, so ya = 9 and yb = 10: two pixels. The max keeps at least one
                // pixel when the run rounds to nothing.
                const int ya = static_cast<int>(std::lround(yc - half)), yb = static_cast<int>(std::lround(yc + half)) - 1;
                // In this branch the runs are vertical, so pixels are set one at a time. The other
                // branch has horizontal runs and can use span.
                for (int y = ya; y <= std::max(ya, yb); ++y) dotClipped(x, y);
            }
        } else {
            if (y1 < y0) std::swap(x0, x1), std::swap(y0, y1);
            const double slope = (x1 - x0) / (y1 - y0);
            // The same as above with the axes swapped: the horizontal run per row is w * len /
            // |dy|.
            const double half = w * len / std::fabs(y1 - y0) / 2;
            for (int y = static_cast<int>(std::lround(y0)); y <= std::lround(y1); ++y) {
                const double xc = x0 + slope * (y - y0);
                const int xa = static_cast<int>(std::lround(xc - half)), xb = static_cast<int>(std::lround(xc + half)) - 1;
                span(y, xa, std::max(xa, xb));
            }
        }
    }

    // A dashed line: dash and gap lengths in pixels, alternating; `dots`
    // puts a short dash in every gap (the centre line's dash-dot).
    void dashed(double x0, double y0, double x1, double y1, double w, double dash, double gap, bool dots) {
        const double len = std::hypot(x1 - x0, y1 - y0);
        // A line shorter than one pixel draws nothing.
        if (len < 1) return;
        const double ux = (x1 - x0) / len, uy = (y1 - y0) / len;
        // Dashes start every dash + gap pixels, and the last dash is cut at len through e. At 300
        // dpi the centre lines' 6 mm and 2 mm become dashes of 70.9 px and gaps of 23.6 px.
        for (double t = 0; t < len; t += dash + gap) {
            const double e = std::min(len, t + dash);
            line(x0 + ux * t, y0 + uy * t, x0 + ux * e, y0 + uy * e, w);
            // The dot is a w-long dash centred in the gap. It is drawn only when the middle of the
            // gap lies before the end of the line.
            if (dots && e + gap / 2 < len) {
                const double m = e + gap / 2;
                line(x0 + ux * (m - w / 2), y0 + uy * (m - w / 2), x0 + ux * (m + w / 2), y0 + uy * (m + w / 2), w);
            }
        }
    }

    // A ring of radius r (to the middle of the stroke) and weight w; with
    // a0 < a1 (radians, counter-clockwise from +x with y up) only that arc.
    void ring(double cx, double cy, double r, double w, double a0 = 0, double a1 = 2 * kPi) {
        // ri is clamped at 0, so a weight of more than twice the radius fills the ring solid.
        const double ro = r + w / 2, ri = std::max(0.0, r - w / 2);
        const bool full = a1 - a0 >= 2 * kPi - 1e-9;
        for (int y = static_cast<int>(std::floor(cy - ro)); y <= std::ceil(cy + ro); ++y) {
            // Each row is sampled at its pixel centre.
            const double dy = y + 0.5 - cy;
            if (std::fabs(dy) > ro) continue;
            const double xo = std::sqrt(ro * ro - dy * dy);
            // xo is the half chord of the outer circle on this row, and xi that of the inner
            // circle. xi is 0 on rows that pass above or below the hole.
            const double xi = std::fabs(dy) < ri ? std::sqrt(ri * ri - dy * dy) : 0;
            // There is a left run l0..l1 and a right run r0..r1, each ending one pixel before the
            // rounded edge, as in line.
            const int l0 = static_cast<int>(std::lround(cx - xo)), l1 = static_cast<int>(std::lround(cx - xi)) - 1;
            const int r0 = static_cast<int>(std::lround(cx + xi)), r1 = static_cast<int>(std::lround(cx + xo)) - 1;
            if (full) {
                if (xi == 0) {
                    span(y, l0, r1);
                } else {
                    // The max and min keep at least one pixel on each side where the ring is
                    // thinner than a pixel on this row.
                    span(y, l0, std::max(l0, l1));
                    span(y, std::min(r0, r1), r1);
                }
                continue;
            }
            // For an arc, every pixel of the outer chord is tested by angle, and pixels in the
            // hole are skipped.
            for (int x = l0; x <= r1; ++x) {
                if (x > l1 && x < r0 && xi > 0) continue;
                // -dy turns the downward canvas y into the upward y of the angle. atan2 gives
                // (-pi, pi], and adding 2*pi brings angles below a0 into its range. For the arc
                // 1.5*pi..2*pi, a pixel at -0.25*pi becomes 1.75*pi and is inked.
                double a = std::atan2(-dy, x + 0.5 - cx);
                if (a < a0) a += 2 * kPi;
                if (a >= a0 && a <= a1) dotClipped(x, y);
            }
        }
    }

    // A ring of radius r/2 and weight r has an outer radius of r and an inner radius of 0: a solid
    // disc.
    void disc(double cx, double cy, double r) { ring(cx, cy, r / 2, r); }

    // A filled triangle.
    void triangle(double ax, double ay, double bx, double by, double cx, double cy) {
        const int y0 = static_cast<int>(std::floor(std::min({ay, by, cy})));
        const int y1 = static_cast<int>(std::ceil(std::max({ay, by, cy})));
        const double xs[3] = {ax, bx, cx}, ys[3] = {ay, by, cy};
        for (int y = y0; y <= y1; ++y) {
            const double yc = y + 0.5;
            double lo = 1e18, hi = -1e18;
            for (int i = 0; i < 3; ++i) {
                const int j = (i + 1) % 3;
                // Each edge counts only if it crosses the row centre, with one end inclusive and
                // the other exclusive. A vertex on the row is not counted twice, and horizontal
                // edges never reach the division.
                if ((ys[i] <= yc && ys[j] > yc) || (ys[j] <= yc && ys[i] > yc)) {
                    const double x = xs[i] + (yc - ys[i]) * (xs[j] - xs[i]) / (ys[j] - ys[i]);
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
            }
            // lo <= hi only holds when some edge crossed this row. Rows above and below the
            // triangle get nothing.
            if (lo <= hi) span(y, static_cast<int>(std::lround(lo)), static_cast<int>(std::lround(hi)));
        }
    }

  private:
    // Every pixel is bounds-checked on its own. It uses the same bit order as span.
    void dotClipped(int x, int y) {
        if (x < 0 || y < 0 || x >= s_.width || y >= s_.height) return;
        s_.bytes[static_cast<std::size_t>(y) * s_.stride + static_cast<std::size_t>(x) / 8] |=
            static_cast<std::uint8_t>(0x80 >> (x % 8));
    }

    Sheet& s_;
    double pxPerMm_;
};

// Letter-like glyphs in a cell one unit high (y down, 0 cap line, 1 base
// line) and 0.7 wide: strokes, bowls, and the marks above some letters.
enum class Mark { None, Dot, Acute, Grave, Umlaut };
struct Glyph {
    struct Stroke { double x0, y0, x1, y1; };
    std::vector<Stroke> strokes;
    // Either empty or three values. glyph reads indices 0..2 whenever it is not empty.
    std::vector<double> bowl;  // cx, cy, r (unit cell), optional
    Mark mark = Mark::None;
    bool shortStem = false;    // x-height letter (marks sit above it)
};

// Built once, on the first call. The order matters: figure takes the last three entries as its
// digits. Each Dot glyph needs a stroke, since its dot sits over strokes[0].x0.
const std::vector<Glyph>& glyphs() {
    static const std::vector<Glyph> table = {
        {{{0.35, 0, 0.35, 1}}, {}, Mark::None, false},                                     // l
        {{{0.35, 0.4, 0.35, 1}}, {}, Mark::Dot, true},                                     // i
        {{{0.45, 0.4, 0.45, 1.15}, {0.45, 1.15, 0.15, 1.2}}, {}, Mark::Dot, true},         // j
        {{}, {0.35, 0.7, 0.28}, Mark::None, true},                                         // o
        {{}, {0.35, 0.7, 0.28}, Mark::Acute, true},                                        // o acute
        {{{0.1, 0.4, 0.1, 1}, {0.1, 0.45, 0.55, 0.45}, {0.55, 0.45, 0.55, 1}}, {}, Mark::None, true},  // n
        {{{0.1, 0.4, 0.1, 1}, {0.1, 0.45, 0.55, 0.45}, {0.55, 0.45, 0.55, 1}}, {}, Mark::Umlaut, true},
        {{{0.1, 0, 0.1, 1}, {0.1, 0, 0.6, 0}, {0.1, 0.5, 0.5, 0.5}, {0.1, 1, 0.6, 1}}, {}, Mark::None, false},  // E
        {{{0.05, 1, 0.35, 0}, {0.35, 0, 0.65, 1}, {0.18, 0.6, 0.52, 0.6}}, {}, Mark::None, false},             // A
        {{{0.1, 0, 0.1, 1}, {0.1, 1, 0.6, 1}}, {}, Mark::None, false},                     // L
        {{{0.1, 0.4, 0.6, 0.4}, {0.6, 0.4, 0.1, 1}, {0.1, 1, 0.6, 1}}, {}, Mark::None, true},  // z
        {{{0.1, 0.4, 0.35, 1}, {0.35, 1, 0.6, 0.4}}, {}, Mark::Grave, true},               // v grave
        {{{0.1, 0, 0.1, 1}}, {0.35, 0.7, 0.25}, Mark::None, false},                        // b
        {{{0.2, 0.2, 0.4, 0}, {0.4, 0, 0.4, 1}}, {}, Mark::None, false},                   // 1
        {{{0.1, 0, 0.6, 0}, {0.6, 0, 0.25, 1}}, {}, Mark::None, false},                    // 7
        {{}, {0.35, 0.5, 0.3}, Mark::None, false},                                         // 0
    };
    return table;
}

class Drawing {
  public:
    // The canvas and the random stream both live here, so a given seed redraws the same sheet.
    Drawing(Sheet& sheet, double dpi, std::uint32_t seed) : c_(sheet, dpi), rnd_(seed) {}

    void glyph(double x, double y, double h, const Glyph& g, double w) {
        // h scales both axes, so the cell is 0.7 * h wide. For x = 100 and h = 30, u = 0.35 maps
        // to 110.5.
        const auto X = [&](double u) { return x + u * h; };
        const auto Y = [&](double v) { return y + v * h; };
        for (const auto& s : g.strokes) c_.line(X(s.x0), Y(s.y0), X(s.x1), Y(s.y1), w);
        if (!g.bowl.empty()) c_.ring(X(g.bowl[0]), Y(g.bowl[1]), g.bowl[2] * h, w);
        // Marks sit a small gap above an x-height letter, as close as a
        // scanner renders them: small, separate blobs next to big ones.
        const double top = Y(g.shortStem ? 0.4 : 0) - w;
        // The gap and the dot radius are at least one pixel, so the mark stays a separate blob
        // even for tiny letters.
        const double gap = std::max(1.0, 0.12 * h);
        const double r = std::max(1.0, w * 0.75);
        switch (g.mark) {
            case Mark::None: break;
            case Mark::Dot: c_.disc(X(g.strokes[0].x0), top - gap - r, r); break;
            // The acute rises to the right, from X(0.3) up to X(0.5). The grave below mirrors it
            // and rises to the left.
            case Mark::Acute: c_.line(X(0.3), top - gap, X(0.5), top - gap - 0.18 * h, w); break;
            case Mark::Grave: c_.line(X(0.4), top - gap, X(0.2), top - gap - 0.18 * h, w); break;
            case Mark::Umlaut:
                c_.disc(X(0.2), top - gap - r, r);
                c_.disc(X(0.45), top - gap - r, r);
                break;
        }
    }

    // A row of words from (x, y) (top of the caps) up to `right`.
    void text(double x, double y, double h, double right) {
        // Letters under a pixel high cannot be drawn (and a sheet smaller than
        // its margins gives a height below zero, which would step backwards).
        if (!(h >= 1)) return;
        // The stroke is a tenth of the letter height. At 300 dpi, 2.5 mm text (29.5 px) gets 3 px
        // strokes.
        const double w = std::max(1.0, std::round(h / 10));
        const auto& table = glyphs();
        // Only whole letters are drawn: a letter starts only while a full height still fits before
        // right.
        while (x + h < right) {
            const int letters = 2 + rnd_.below(7);
            for (int i = 0; i < letters && x + h < right; ++i) {
                glyph(x, y, h, table[static_cast<std::size_t>(rnd_.below(static_cast<int>(table.size())))], w);
                // Letters advance 0.85 * h, and each word adds a further 0.9 * h of space.
                x += 0.85 * h;
            }
            x += 0.9 * h;
        }
    }

    // A figure of digits centred at (x, y).
    void figure(double x, double y, double h) {
        const auto& table = glyphs();
        // Two to four digits, shifted left by half their total advance so that the row centres on
        // x.
        const int digits = 2 + rnd_.below(3);
        const double w = std::max(1.0, std::round(h / 10));
        x -= digits * 0.85 * h / 2;
        for (int i = 0; i < digits; ++i, x += 0.85 * h)
            glyph(x, y - h / 2, h, table[table.size() - 3 + static_cast<std::size_t>(rnd_.below(3))], w);
    }

    // An arrowhead at (x, y) pointing along (ux, uy).
    void arrow(double x, double y, double ux, double uy) {
        // The head is 3 mm long and 1 mm wide at its base. (ux, uy) must be a unit vector. The
        // base corners lie along the perpendicular (-uy, ux) on either side of the point len
        // behind the tip.
        const double len = c_.px(3), half = c_.px(0.5);
        const double bx = x - ux * len, by = y - uy * len;
        c_.triangle(x, y, bx - uy * half, by + ux * half, bx + uy * half, by - ux * half);
    }

    // A horizontal or vertical dimension from a to b, `offset` away.
    void dimension(double ax, double ay, double bx, double by, double offset, bool horizontal) {
        const double thin = c_.weight(0.18);
        const double ext = c_.px(2);
        const double textH = c_.px(2.5);
        if (horizontal) {
            // With y down, max picks the lower point, and the dimension line sits offset below it.
            const double y = std::max(ay, by) + offset;
            // Extension lines start 1 mm clear of the part and run 2 mm past the dimension line.
            c_.line(ax, ay + c_.px(1), ax, y + ext, thin);
            c_.line(bx, by + c_.px(1), bx, y + ext, thin);
            c_.line(ax, y, bx, y, thin);
            // The tips sit on the extension lines and point outward, with the heads lying inside
            // the dimension line.
            arrow(ax, y, -1, 0);
            arrow(bx, y, 1, 0);
            // The figure is centred over the line, 0.9 text heights above it.
            figure((ax + bx) / 2, y - textH * 0.9, textH);
        } else {
            const double x = std::max(ax, bx) + offset;
            c_.line(ax + c_.px(1), ay, x + ext, ay, thin);
            c_.line(bx + c_.px(1), by, x + ext, by, thin);
            c_.line(x, ay, x, by, thin);
            arrow(x, ay, 0, -1);
            arrow(x, by, 0, 1);
            // The figure goes 1.2 text heights left of the vertical line, between it and the part.
            figure(x - textH * 1.2, (ay + by) / 2, textH);
        }
    }

    // 45-degree hatching inside a rectangle.
    void hatch(double x0, double y0, double x1, double y1, double spacing, double w) {
        // Each hatch line is x = y + k. k runs from the line through the lower-left corner (x0 -
        // y1) to the upper-right corner (x1 - y0).
        for (double k = x0 - y1; k < x1 - y0; k += spacing) {
            // The line x = y + k inside the rectangle.
            const double ya = std::max(y0, x0 - k), yb = std::min(y1, x1 - k);
            if (ya < yb) c_.line(ya + k, ya, yb + k, yb, w);
        }
    }

    // One part view: outline, holes with centre lines, fillets, a hatched
    // section and dimensions, inside the box (x0, y0)-(x1, y1).
    void part(double x0, double y0, double x1, double y1) {
        // At 300 dpi these are 6, 4 and 2 pixels.
        const double thick = c_.weight(0.5), medium = c_.weight(0.35), thin = c_.weight(0.18);
        const double margin = c_.px(14);
        const double w = x1 - x0 - 2 * margin, h = y1 - y0 - 2 * margin;
        // Cells with less than 20 mm left inside the 14 mm margins stay empty.
        if (w < c_.px(20) || h < c_.px(20)) return;
        const double pw = w * rnd_.uniform(0.55, 0.85), ph = h * rnd_.uniform(0.5, 0.8);
        const double px0 = x0 + margin, py0 = y0 + margin, px1 = px0 + pw, py1 = py0 + ph;
        const double fr = std::min(pw, ph) * 0.12;  // fillet radius

        // Outline with rounded corners.
        c_.line(px0 + fr, py0, px1 - fr, py0, thick);
        c_.line(px0 + fr, py1, px1 - fr, py1, thick);
        c_.line(px0, py0 + fr, px0, py1 - fr, thick);
        c_.line(px1, py0 + fr, px1, py1 - fr, thick);
        c_.ring(px0 + fr, py0 + fr, fr, thick, kPi / 2, kPi);
        c_.ring(px1 - fr, py0 + fr, fr, thick, 0, kPi / 2);
        c_.ring(px0 + fr, py1 - fr, fr, thick, kPi, 1.5 * kPi);
        c_.ring(px1 - fr, py1 - fr, fr, thick, 1.5 * kPi, 2 * kPi);

        // Holes with dash-dot centre lines.
        const int holes = 1 + rnd_.below(3);
        for (int i = 0; i < holes; ++i) {
            const double r = std::min(pw, ph) * rnd_.uniform(0.06, 0.14);
            const double cx = px0 + pw * (i + 1) / (holes + 1);
            const double cy = py0 + ph * rnd_.uniform(0.3, 0.45);
            c_.ring(cx, cy, r, medium);
            // Half of the holes get a thin upper half ring at 0.6 of the radius. 0 to pi, with y
            // up, is the upper half.
            if (rnd_.chance(0.5)) c_.ring(cx, cy, r * 0.6, thin, 0, kPi);  // thread arc
            // The centre lines reach 1.4 radii on each side of the hole's centre.
            c_.dashed(cx - r * 1.4, cy, cx + r * 1.4, cy, thin, c_.px(6), c_.px(2), true);
            c_.dashed(cx, cy - r * 1.4, cx, cy + r * 1.4, thin, c_.px(6), c_.px(2), true);
        }

        // A hatched section in the lower part.
        const double sx0 = px0 + pw * 0.15, sx1 = px0 + pw * rnd_.uniform(0.45, 0.85);
        const double sy0 = py0 + ph * 0.62, sy1 = py1 - ph * 0.1;
        c_.line(sx0, sy0, sx1, sy0, medium);
        c_.line(sx0, sy1, sx1, sy1, medium);
        c_.line(sx0, sy0, sx0, sy1, medium);
        c_.line(sx1, sy0, sx1, sy1, medium);
        hatch(sx0, sy0, sx1, sy1, c_.px(rnd_.uniform(1.5, 3)), thin);

        // Hidden edge.
        c_.dashed(px0 + pw * 0.05, py0 + ph * 0.55, px1 - pw * 0.05, py0 + ph * 0.55, thin, c_.px(3), c_.px(1.5), false);

        // A width dimension goes under the part and a height dimension to its right, both 8 mm
        // away.
        dimension(px0, py1, px1, py1, c_.px(8), true);
        dimension(px1, py0, px1, py1, c_.px(8), false);
        // A note under the view.
        text(px0, py1 + c_.px(16), c_.px(2.5), x1 - margin / 2);
    }

    // Must run before views, which reads titleTop_ and titleLeft_. Each frame bar is an inclusive
    // rect thick pixels deep, hence the -1 and +1.
    void frameAndTitle() {
        const double W = c_.width(), H = c_.height();
        const double m = c_.px(10);
        const double thick = c_.weight(0.7), thin = c_.weight(0.25);
        c_.rect(m, m, W - m, m + thick - 1);
        c_.rect(m, H - m - thick + 1, W - m, H - m);
        c_.rect(m, m, m + thick - 1, H - m);
        c_.rect(W - m - thick + 1, m, W - m, H - m);
        // Zone marks in the margin.
        for (int i = 1; i < 8; ++i) {
            // Seven ticks divide the frame into eight zones. They sit in the outer half of the
            // margin at the top and bottom.
            const double x = m + (W - 2 * m) * i / 8;
            c_.line(x, m / 2, x, m, thin);
            c_.line(x, H - m, x, H - m / 2, thin);
        }

        // Title block in the lower right corner.
        const double tw = std::min(c_.px(180), W - 2 * m), th = std::min(c_.px(56), (H - 2 * m) / 3);
        const double tx = W - m - tw, ty = H - m - th;
        c_.line(tx, ty, W - m, ty, thick);
        c_.line(tx, ty, tx, H - m, thick);
        const int rows = 4;
        for (int r = 1; r < rows; ++r) c_.line(tx, ty + th * r / rows, W - m, ty + th * r / rows, thin);
        c_.line(tx + tw * 0.4, ty, tx + tw * 0.4, H - m, thin);
        // The 70% divider starts below the first row, so the top row has two columns and the rest
        // three.
        c_.line(tx + tw * 0.7, ty + th / rows, tx + tw * 0.7, H - m, thin);
        for (int r = 0; r < rows; ++r) {
            // The first row's text is 5 mm and the others 2.5 mm, each capped at 60% of the row
            // and centred in it.
            const double rowH = th / rows, textH = std::min(c_.px(r == 0 ? 5 : 2.5), rowH * 0.6);
            const double y = ty + rowH * r + (rowH - textH) / 2;
            text(tx + c_.px(2), y, textH, tx + tw * 0.4 - c_.px(2));
            text(tx + tw * 0.4 + c_.px(2), y, textH * 0.8, W - m - c_.px(2));
        }
        titleTop_ = ty;
        titleLeft_ = tx;
    }

    // Part views in a grid above the title block, the first cell holding
    // notes; more notes left of the title block.
    void views() {
        const double W = c_.width();
        const double m = c_.px(15);
        const double top = m, bottom = titleTop_ - c_.px(5);
        // The column and row counts round to the nearest whole number of cells, at least 1, and
        // the cells then stretch to fill the area. For A4 at 300 dpi with 100 mm cells: (2480 -
        // 354) / 1181 is 1.8, giving 2 columns. Bottom is 2670, which gives 2 rows.
        const double cell = c_.px(rnd_.uniform(85, 110));
        const int cols = std::max(1, static_cast<int>(std::lround((W - 2 * m) / cell)));
        const int rows = std::max(1, static_cast<int>(std::lround((bottom - top) / cell)));
        const double cw = (W - 2 * m) / cols, ch = (bottom - top) / rows;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const double x0 = m + c * cw, y0 = top + r * ch;
                // Only grids of more than two cells give up their first cell to notes, so small
                // sheets keep their views.
                if (r == 0 && c == 0 && rows * cols > 2) {
                    notes(x0 + c_.px(4), y0 + c_.px(8), x0 + cw - c_.px(4), y0 + ch * 0.6);
                    continue;
                }
                part(x0, y0, x0 + cw, y0 + ch);
            }
        // A strip of notes fills the space left of the title block, from its top down to the
        // margin.
        notes(m, titleTop_ + c_.px(5), titleLeft_ - c_.px(10), c_.height() - m);
    }

    void notes(double x0, double y0, double x1, double y1) {
        // Lines of 2.5 mm text are drawn every 5 mm, while a whole line still fits above y1.
        for (double y = y0; y + c_.px(2.5) < y1; y += c_.px(5)) text(x0, y, c_.px(2.5), x1);
    }

    Canvas& canvas() { return c_; }

  private:
    Canvas c_;
    Random rnd_;
    double titleTop_ = 0, titleLeft_ = 0;
};

// Scanner noise: loose specks of 1 to 3 pixels across anywhere, and clusters
// of dust (1 to 2 pixel specks within a few millimetres of a centre).
int noise(Canvas& c, const Options& o) {
    // The noise has its own stream, derived from the same seed. Changing the drawing does not move
    // the specks, and one seed still repeats them.
    Random rnd(o.seed ^ 0xD057D057u);
    // A4 at 300 dpi is 2480 * 3508 / 90000, about 96.7 square inches. A density of 10 then gives
    // 967 loose specks.
    const double areaSqIn = static_cast<double>(o.width) * o.height / (o.dpi * o.dpi);
    const int specks = static_cast<int>(std::lround(o.specksPerSquareInch * areaSqIn));
    // A speck fills a size by size square down and to the right of (x, y), each pixel with a 70%
    // chance. The corner pixel is always inked, so no speck is empty.
    const auto speck = [&](int x, int y, int size) {
        c.dot(x, y);  // every speck has its corner pixel
        for (int dy = 0; dy < size; ++dy)
            for (int dx = 0; dx < size; ++dx)
                if (rnd.chance(0.7)) c.dot(x + dx, y + dy);
    };
    for (int i = 0; i < specks; ++i)
        speck(rnd.below(o.width), rnd.below(o.height), 1 + rnd.below(3));
    // One cluster is drawn for each kSpecksPerCluster loose specks, rounded to the nearest count.
    const int clusters = static_cast<int>(std::lround(specks / kSpecksPerCluster));
    int drawn = specks;
    for (int i = 0; i < clusters; ++i) {
        const double cx = rnd.below(o.width), cy = rnd.below(o.height);
        const double radius = c.px(rnd.uniform(1, 4));
        const int n = 8 + rnd.below(23);
        for (int k = 0; k < n; ++k) {
            // Taking the square root of a uniform fraction of the radius spreads specks evenly
            // over the disc's area instead of bunching them at its centre. Positions off the sheet
            // are clipped by dot.
            const double a = rnd.uniform(0, 2 * kPi), d = radius * std::sqrt(rnd.uniform());
            speck(static_cast<int>(cx + d * std::cos(a)), static_cast<int>(cy + d * std::sin(a)), 1 + rnd.below(2));
        }
        // This counts specks placed, loose and clustered. Overlapping specks merge into fewer
        // blobs on the sheet.
        drawn += n;
    }
    return drawn;
}

}  // namespace

// Each preset gives a width and height in pixels at its own dpi.
const std::vector<Preset>& presets() {
    static const std::vector<Preset> table = {
        {"A4", 2480, 3508, 300},
        {"A1", 9362, 13244, 400},
        {"A0", 13244, 18724, 400},
    };
    return table;
}

// Names match regardless of case, and an unknown name returns false with options untouched. A
// positive dpi rescales the pixel size and keeps the paper size: A1 at 200 dpi becomes 4681 by
// 6622.
bool sheetOptions(const std::string& name, double dpi, Options& options) {
    std::string upper = name;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const Preset& p : presets()) {
        if (upper != p.name) continue;
        const double scale = dpi > 0 ? dpi / p.dpi : 1.0;
        options.width = static_cast<int>(std::lround(p.width * scale));
        options.height = static_cast<int>(std::lround(p.height * scale));
        options.dpi = dpi > 0 ? dpi : p.dpi;
        return true;
    }
    return false;
}

Sheet generate(const Options& o) {
    if (o.width < 16 || o.height < 16 || o.width > 100000 || o.height > 100000)
        throw std::invalid_argument("sheet size must be 16 to 100000 pixels a side");
    // Written as a negated range test so that NaN is rejected as well.
    if (!(o.dpi >= 10 && o.dpi <= 10000)) throw std::invalid_argument("resolution must be 10 to 10000 dpi");
    if (!(o.specksPerSquareInch >= 0)) throw std::invalid_argument("speck density must not be negative");
    Sheet sheet;
    sheet.width = o.width;
    sheet.height = o.height;
    sheet.dpi = o.dpi;
    // Rows are padded to whole bytes: a width of 2481 takes 311 bytes. Zero bytes are paper and
    // set bits are ink.
    sheet.stride = (static_cast<std::size_t>(o.width) + 7) / 8;
    sheet.bytes.assign(sheet.stride * static_cast<std::size_t>(o.height), 0);

    // The frame and title come first, because views lays out the grid above the title block. Noise
    // comes last, over everything.
    Drawing drawing(sheet, o.dpi, o.seed);
    drawing.frameAndTitle();
    drawing.views();
    sheet.specks = noise(drawing.canvas(), o);
    return sheet;
}

}  // namespace drawgen
