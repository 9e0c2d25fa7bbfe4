// The drawing core of the GDI layer; see gdicore.h.
#include "gdicore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace gdicore {

namespace {

using i64 = std::int64_t;

#if defined(__SIZEOF_INT128__)
using wide = __int128;
#else
using wide = long double;
#endif
i64 ceilDivWide(wide a, i64 b) {
#if defined(__SIZEOF_INT128__)
    wide q = a / b;
    if (a % b != 0 && a > 0) q += 1;
    return static_cast<i64>(q);
#else
    return static_cast<i64>(std::ceil(a / b));
#endif
}

// Round joins as wine draws them, measured for every width from 2 to 128:
// the discs' rows, each a letter '0' + how many pixels the row leaves out at
// either end of the w x w box.
#include "gdidiscs.inc"

}  // namespace

// ---------------------------------------------------------------- colours

std::uint32_t mapColour(const Surface& s, Rgb c, Rgb background) {
    auto nearest = [&](Rgb colour) {
        std::uint32_t best = 0;
        long bestDistance = -1;
        for (int i = 0; i < s.tableSize; ++i) {
            long dr = long(colour.r) - s.table[i].r, dg = long(colour.g) - s.table[i].g, db = long(colour.b) - s.table[i].b;
            long d = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = static_cast<std::uint32_t>(i);
            }
        }
        return best;
    };
    switch (s.depth) {
    case 1: {
        for (int i = 0; i < s.tableSize && i < 2; ++i)
            if (s.table[i] == c) return static_cast<std::uint32_t>(i);
        std::uint32_t back = nearest(background);
        for (int i = 0; i < s.tableSize && i < 2; ++i)
            if (s.table[i] == background) back = static_cast<std::uint32_t>(i);
        return back ^ 1u;
    }
    case 4:
    case 8:
        return nearest(c);
    case 16:
        return (std::uint32_t(c.r >> 3) << 10) | (std::uint32_t(c.g >> 3) << 5) | (c.b >> 3);
    default:
        return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b;
    }
}

namespace {

// Repeats the `unit` bytes at `at` until `total` bytes are filled, doubling
// the copied stretch each time (24-bit pixels do not fit a machine word).
void repeatBytes(std::uint8_t* at, std::size_t unit, std::size_t total) {
    std::size_t done = unit;
    while (done < total) {
        std::size_t n = std::min(done, total - done);
        std::memcpy(at + done, at, n);
        done += n;
    }
}

}  // namespace

void paintSpan(const Surface& s, i64 y, i64 x0, i64 x1, std::uint32_t pixel) {
    if (y < 0 || y >= s.height) return;
    x0 = std::max<i64>(x0, 0);
    x1 = std::min<i64>(x1, s.width);
    if (x0 >= x1) return;
    std::uint8_t* row = s.bits + (s.bottomUp ? (s.height - 1 - y) : y) * static_cast<i64>(s.stride);
    const std::size_t count = static_cast<std::size_t>(x1 - x0);
    switch (s.depth) {
    case 1: {
        // Whole bytes between a masked first and last byte.
        const std::uint8_t fill = pixel & 1 ? 0xff : 0x00;
        const i64 first = x0 >> 3, last = (x1 - 1) >> 3;
        const std::uint8_t head = static_cast<std::uint8_t>(0xffu >> (x0 & 7));
        const std::uint8_t tail = static_cast<std::uint8_t>(0xffu << (7 - ((x1 - 1) & 7)));
        auto put = [&](i64 at, std::uint8_t mask) {
            row[at] = static_cast<std::uint8_t>((row[at] & ~mask) | (fill & mask));
        };
        if (first == last) {
            put(first, static_cast<std::uint8_t>(head & tail));
            break;
        }
        put(first, head);
        if (last > first + 1) std::memset(row + first + 1, fill, static_cast<std::size_t>(last - first - 1));
        put(last, tail);
        break;
    }
    case 4: {
        const std::uint8_t nibble = static_cast<std::uint8_t>(pixel & 0x0f);
        if (x0 & 1) {
            row[x0 >> 1] = static_cast<std::uint8_t>((row[x0 >> 1] & 0xf0) | nibble);
            ++x0;
        }
        if (x1 & 1) {
            row[x1 >> 1] = static_cast<std::uint8_t>((row[x1 >> 1] & 0x0f) | (nibble << 4));
            --x1;
        }
        if (x1 > x0) std::memset(row + (x0 >> 1), (nibble << 4) | nibble, static_cast<std::size_t>((x1 - x0) >> 1));
        break;
    }
    case 8:
        std::memset(row + x0, static_cast<std::uint8_t>(pixel), count);
        break;
    case 16: {
        std::uint8_t* at = row + 2 * x0;
        at[0] = static_cast<std::uint8_t>(pixel);
        at[1] = static_cast<std::uint8_t>(pixel >> 8);
        repeatBytes(at, 2, 2 * count);
        break;
    }
    case 24: {
        std::uint8_t* at = row + 3 * x0;
        at[0] = static_cast<std::uint8_t>(pixel);
        at[1] = static_cast<std::uint8_t>(pixel >> 8);
        at[2] = static_cast<std::uint8_t>(pixel >> 16);
        repeatBytes(at, 3, 3 * count);
        break;
    }
    case 32: {
        std::uint8_t* at = row + 4 * x0;
        at[0] = static_cast<std::uint8_t>(pixel);
        at[1] = static_cast<std::uint8_t>(pixel >> 8);
        at[2] = static_cast<std::uint8_t>(pixel >> 16);
        at[3] = 0;
        repeatBytes(at, 4, 4 * count);
        break;
    }
    default:
        break;
    }
}

SurfacePainter::SurfacePainter(const Surface& s, std::uint32_t pixel) : surface_(s), pixel_(pixel) {
    top = 0;
    bottom = s.height;
    left = 0;
    right = s.width;
}

void SurfacePainter::span(i64 y, i64 x0, i64 x1) { paintSpan(surface_, y, x0, x1, pixel_); }

// ---------------------------------------------------------------- polygons

namespace {

// One edge of a polygon stepping down its rows: the crossing of row y is
// ceil((x0 * dy + (y - y0) * (x1 - x0)) / dy), kept as the quotient `x` and
// the remainder `r` = x * dy - numerator (0 <= r < dy), so that the next row
// costs an addition instead of a division.
struct Edge {
    i64 x0, y0, x1, y1;
    i64 x = 0, r = 0;          // crossing of the current row
    i64 stepX = 0, stepR = 0;  // x1 - x0 = stepX * dy + stepR, 0 <= stepR < dy

    void start(i64 y) {
        const i64 dy = y1 - y0, dx = x1 - x0;
        const wide num = static_cast<wide>(x0) * dy + static_cast<wide>(y - y0) * dx;
        x = ceilDivWide(num, dy);
        r = static_cast<i64>(static_cast<wide>(x) * dy - num);
        stepX = dx / dy;
        stepR = dx % dy;
        if (stepR < 0) {
            stepX -= 1;
            stepR += dy;
        }
    }
    void next() {
        x += stepX;
        r -= stepR;
        if (r < 0) {
            x += 1;
            r += y1 - y0;
        }
    }
};

}  // namespace

void fillPolygon(const Point* points, int count, SpanSink& sink) {
    if (!points || count < 3) return;
    std::vector<Edge> edges;
    edges.reserve(static_cast<std::size_t>(count));
    i64 top = INT64_MAX, bottom = INT64_MIN;
    for (int i = 0; i < count; ++i) {
        Point a = points[i], b = points[(i + 1) % count];
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        edges.push_back(Edge{a.x, a.y, b.x, b.y});
        top = std::min(top, a.y);
        bottom = std::max(bottom, b.y);
    }
    if (edges.empty()) return;
    top = std::max(top, sink.top);
    bottom = std::min(bottom, sink.bottom);
    if (top >= bottom) return;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    std::vector<Edge*> active;
    std::vector<i64> crossings;
    std::size_t next = 0;
    for (i64 y = top; y < bottom; ++y) {
        while (next < edges.size() && edges[next].y0 <= y) {
            Edge* e = &edges[next++];
            if (e->y1 <= y) continue;  // ends above the first row drawn
            e->start(y);
            active.push_back(e);
        }
        active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->y1 <= y; }),
                     active.end());
        if (active.empty()) {
            if (next == edges.size()) break;
            y = std::max(y, edges[next].y0 - 1);
            continue;
        }
        crossings.clear();
        for (Edge* e : active) {
            crossings.push_back(e->x);
            e->next();
        }
        if (crossings.size() == 2) {
            // A convex piece (a wide line's parallelogram): no sort needed.
            if (crossings[0] > crossings[1]) std::swap(crossings[0], crossings[1]);
        } else {
            std::sort(crossings.begin(), crossings.end());
        }
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            i64 x0 = std::max(crossings[i], sink.left), x1 = std::min(crossings[i + 1], sink.right);
            if (x0 < x1) sink.span(y, x0, x1);
        }
    }
}

// ---------------------------------------------------------------- pens

void disc(int w, i64 x, i64 y, SpanSink& sink) {
    if (w < 1) return;
    i64 left = x - w / 2, top = y - w / 2;
    if (w <= kLargestDisc) {
        const char* rows = kDiscs[w];
        for (int r = 0; r < w; ++r) {
            int inset = rows[r] - '0';
            if (inset * 2 < w) sink.span(top + r, left + inset, left + w - inset);
        }
        return;
    }
    // Wider than measured: the pixels whose centres lie in the inscribed circle.
    double c = (w - 1) / 2.0, r2 = (w / 2.0) * (w / 2.0);
    for (int r = 0; r < w; ++r) {
        double dy = r - c, half = r2 - dy * dy;
        if (half < 0) continue;
        double h = std::sqrt(half);
        i64 a = static_cast<i64>(std::ceil(c - h)), b = static_cast<i64>(std::floor(c + h));
        if (a <= b) sink.span(top + r, left + a, left + b + 1);
    }
}

namespace {

// The user style as a stream of on/off lengths: an odd count swaps on and off
// on its second pass, so the period is the entries twice.
struct DashPattern {
    std::vector<std::uint32_t> lengths;  // even positions on, odd off
    std::uint64_t period = 0;
    explicit DashPattern(const std::vector<std::uint32_t>& dashes) {
        lengths = dashes;
        if (lengths.size() % 2) lengths.insert(lengths.end(), dashes.begin(), dashes.end());
        for (std::uint32_t l : lengths) period += l;
    }
    bool solid() const { return lengths.empty(); }
    // Whether pixel position p (from the start of the figure) is on.
    bool on(std::uint64_t p) const {
        p %= period;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            if (p < lengths[i]) return i % 2 == 0;
            p -= lengths[i];
        }
        return false;
    }
};

// Walks a dash pattern one pixel at a time from position p: on() says
// whether the pixel is drawn.
class DashCursor {
public:
    DashCursor(const DashPattern& pattern, std::uint64_t p) : pattern_(pattern) {
        if (pattern_.solid()) return;
        p %= pattern_.period;
        while (p >= pattern_.lengths[index_]) {
            p -= pattern_.lengths[index_];
            index_ = (index_ + 1) % pattern_.lengths.size();
        }
        left_ = pattern_.lengths[index_] - p;
    }
    bool on() const { return pattern_.solid() || index_ % 2 == 0; }
    void advance() {
        if (pattern_.solid()) return;
        if (--left_ > 0) return;
        do {
            index_ = (index_ + 1) % pattern_.lengths.size();
        } while (pattern_.lengths[index_] == 0);
        left_ = pattern_.lengths[index_];
    }

private:
    const DashPattern& pattern_;
    std::size_t index_ = 0;
    std::uint64_t left_ = 0;  // pixels left of the current entry
};

// A thin segment from a to b: pixels i = 0 .. n-1 (n inclusive with
// `endPixel`) stepping along the major axis, the minor coordinate rounded to
// nearest with exact halves going to the smaller coordinate. Only the pixels
// inside the sink's box are visited; `phase` counts the pixels stepped.
void thinSegment(Point a, Point b, bool endPixel, const DashPattern& dashes, std::uint64_t& phase, SpanSink& sink) {
    i64 dx = b.x - a.x, dy = b.y - a.y;
    i64 n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0) return;
    bool xMajor = std::llabs(dx) >= std::llabs(dy);
    i64 major0 = xMajor ? a.x : a.y, minor0 = xMajor ? a.y : a.x;
    i64 step = (xMajor ? dx : dy) > 0 ? 1 : -1;
    i64 dminor = xMajor ? dy : dx;
    if (endPixel && dminor == 0) endPixel = false;  // axis-aligned: the end stays out
    i64 last = endPixel ? n : n - 1;
    auto minorAt = [&](i64 i) {
        return minor0 + ceilDivWide(static_cast<wide>(2) * dminor * i - n, 2 * n);
    };
    i64 majorLo = xMajor ? sink.left : sink.top, majorHi = xMajor ? sink.right : sink.bottom;
    i64 minorLo = xMajor ? sink.top : sink.left, minorHi = xMajor ? sink.bottom : sink.right;
    // Steps whose major coordinate lies in [majorLo, majorHi).
    i64 lo = 0, hi = last;
    if (step > 0) {
        lo = std::max(lo, majorLo - major0);
        hi = std::min(hi, majorHi - 1 - major0);
    } else {
        lo = std::max(lo, major0 - (majorHi - 1));
        hi = std::min(hi, major0 - majorLo);
    }
    // The minor coordinate is monotonic in i: narrow the range by bisection.
    auto inside = [&](i64 i) {
        i64 m = minorAt(i);
        return m >= minorLo && m < minorHi;
    };
    auto below = [&](i64 i) { return dminor >= 0 ? minorAt(i) < minorLo : minorAt(i) >= minorHi; };
    if (lo <= hi) {
        // first i not "below" (before the box in minor direction)
        i64 l = lo, h = hi + 1;
        while (l < h) {
            i64 mid = l + (h - l) / 2;
            if (below(mid))
                l = mid + 1;
            else
                h = mid;
        }
        lo = l;
        // last i still inside
        l = lo;
        h = hi + 1;
        while (l < h) {
            i64 mid = l + (h - l) / 2;
            if (inside(mid))
                l = mid + 1;
            else
                h = mid;
        }
        hi = l - 1;
    }
    if (lo <= hi) {
        // From step lo on the minor coordinate is kept as minor0 + q with the
        // remainder r = q * 2n - (2 * dminor * i - n), 0 <= r < 2n: each step
        // adds to it instead of dividing.
        const i64 twoN = 2 * n, inc = 2 * dminor;
        const wide num = static_cast<wide>(2) * dminor * lo - n;
        i64 q = ceilDivWide(num, twoN);
        i64 r = static_cast<i64>(static_cast<wide>(q) * twoN - num);
        DashCursor dash(dashes, phase + static_cast<std::uint64_t>(lo));
        // Pixels of an x-major line that follow each other along one row go
        // to the sink as one span.
        bool inRun = false;
        i64 runRow = 0, runStart = 0, runEnd = 0;
        auto flush = [&] {
            if (inRun) sink.span(runRow, runStart, runEnd);
            inRun = false;
        };
        for (i64 i = lo; i <= hi; ++i) {
            if (dash.on()) {
                const i64 major = major0 + step * i, minor = minor0 + q;
                if (!xMajor) {
                    sink.span(major, minor, minor + 1);
                } else if (inRun && minor == runRow && (step > 0 ? major == runEnd : major == runStart - 1)) {
                    if (step > 0)
                        runEnd = major + 1;
                    else
                        runStart = major;
                } else {
                    flush();
                    inRun = true;
                    runRow = minor;
                    runStart = major;
                    runEnd = major + 1;
                }
            } else {
                flush();
            }
            dash.advance();
            r -= inc;
            if (r < 0) {
                q += 1;
                r += twoN;
            } else if (r >= twoN) {
                q -= 1;
                r -= twoN;
            }
        }
        flush();
    }
    phase += static_cast<std::uint64_t>(n);
}

// The corner offsets of the parallelogram of a wide segment with direction d.
struct Offsets {
    i64 nx, ny, wx, wy;
};

Offsets offsetsOf(i64 dx, i64 dy, int w) {
    double len = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    double ox = w * std::fabs(static_cast<double>(dy)) / len, oy = w * std::fabs(static_cast<double>(dx)) / len;
    auto R = [](double v) { return static_cast<i64>(std::floor(v + 0.5)); };
    Offsets o{R(ox / 2), R(oy / 2), R((ox + 1) / 2), R((oy + 1) / 2)};
    if (dx < 0) {
        o.ny = -o.ny;
        o.wy = -o.wy;
    }
    if (dy < 0) {
        std::swap(o.nx, o.wx);
        std::swap(o.ny, o.wy);
        o.nx = -o.nx;
        o.wx = -o.wx;
    }
    return o;
}

// The piece [a, b] of a wide segment whose direction is d (a and b lie on it).
void widePiece(Point a, Point b, i64 dx, i64 dy, int w, SpanSink& sink) {
    if (a.x == b.x && a.y == b.y) return;
    if (dy == 0) {
        i64 x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = a.y - w / 2;
        for (i64 y = std::max(y0, sink.top); y < std::min(y0 + w, sink.bottom); ++y)
            if (std::max(x0, sink.left) < std::min(x1, sink.right))
                sink.span(y, std::max(x0, sink.left), std::min(x1, sink.right));
        return;
    }
    if (dx == 0) {
        i64 y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y), x0 = a.x - w / 2;
        i64 l = std::max(x0, sink.left), r = std::min(x0 + w, sink.right);
        if (l >= r) return;
        for (i64 y = std::max(y0, sink.top); y < std::min(y1, sink.bottom); ++y) sink.span(y, l, r);
        return;
    }
    Offsets o = offsetsOf(dx, dy, w);
    Point corners[4] = {{a.x - o.nx, a.y + o.ny}, {a.x + o.wx, a.y - o.wy}, {b.x + o.wx, b.y - o.wy}, {b.x - o.nx, b.y + o.ny}};
    fillPolygon(corners, 4, sink);
}

// Rejects a disc wholly outside the sink.
void clippedDisc(int w, Point p, SpanSink& sink) {
    if (p.x + w < sink.left || p.x - w > sink.right || p.y + w < sink.top || p.y - w > sink.bottom) return;
    disc(w, p.x, p.y, sink);
}

}  // namespace

void strokePolyline(const Pen& pen, const Point* points, int count, bool closed, SpanSink& sink) {
    if (pen.null || !points || count < 2) return;
    DashPattern dashes(pen.dashes);
    if (!dashes.solid() && dashes.period == 0) return;
    int segments = closed ? count : count - 1;
    if (pen.width <= 1) {
        // A user-styled pen leaves the end pixel out, as a cosmetic one does.
        std::uint64_t phase = 0;
        for (int i = 0; i < segments; ++i)
            thinSegment(points[i], points[(i + 1) % count], pen.geometric && dashes.solid(), dashes, phase, sink);
        return;
    }
    // Wide pens: repeated points are one vertex (no join where a figure starts).
    std::vector<Point> unique;
    unique.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        if (unique.empty() || unique.back().x != points[i].x || unique.back().y != points[i].y) unique.push_back(points[i]);
    if (closed)
        while (unique.size() > 1 && unique.back().x == unique.front().x && unique.back().y == unique.front().y)
            unique.pop_back();
    if (unique.size() < 2) {
        if (pen.roundCaps && !unique.empty()) clippedDisc(pen.width, unique[0], sink);
        return;
    }
    points = unique.data();
    count = static_cast<int>(unique.size());
    segments = closed ? count : count - 1;
    const int w = pen.width;
    if (dashes.solid()) {
        for (int i = 0; i < segments; ++i) {
            Point a = points[i], b = points[(i + 1) % count];
            widePiece(a, b, b.x - a.x, b.y - a.y, w, sink);
        }
        for (int i = 0; i < count; ++i) {
            bool join = closed || (i > 0 && i < count - 1) || pen.roundCaps;
            if (join) clippedDisc(w, points[i], sink);
        }
        return;
    }
    // Dashed: the pattern is laid along each segment by length, carried on.
    double position = 0;  // within the period
    const double period = static_cast<double>(dashes.period);
    bool onAtEnd = false;  // a dash ran up to the end of the last segment
    for (int i = 0; i < segments; ++i) {
        Point a = points[i], b = points[(i + 1) % count];
        i64 dx = b.x - a.x, dy = b.y - a.y;
        double len = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
        if (len == 0) continue;
        double t = 0;
        bool first = true;
        while (t < len) {
            // The entry the position falls in and what is left of it.
            double p = std::fmod(position, period), acc = 0;
            std::size_t k = 0;
            for (; k < dashes.lengths.size(); ++k) {
                if (p < acc + dashes.lengths[k]) break;
                acc += dashes.lengths[k];
            }
            if (k == dashes.lengths.size()) k = 0, acc = 0, p = 0;
            double left = acc + dashes.lengths[k] - p;
            double end = std::min(len, t + left);
            bool on = k % 2 == 0;
            // A segment that starts inside a dash (or with one) joins the one before.
            if (on && first && i > 0) clippedDisc(w, a, sink);
            if (on) {
                Point A{a.x + static_cast<i64>(std::trunc(dx * t / len)), a.y + static_cast<i64>(std::trunc(dy * t / len))};
                Point B = end >= len ? b
                                     : Point{a.x + static_cast<i64>(std::trunc(dx * end / len)),
                                             a.y + static_cast<i64>(std::trunc(dy * end / len))};
                widePiece(A, B, dx, dy, w, sink);
            }
            onAtEnd = on && end >= len;
            position += end - t;
            // The pattern goes on from a whole pixel at the next vertex.
            if (end >= len) position = std::floor(position);
            t = end;
            first = false;
        }
    }
    // A closed figure joins its last segment to its first where a dash runs
    // into the vertex and the pattern starts with a dash.
    if (closed && onAtEnd && dashes.lengths[0] > 0) clippedDisc(w, points[0], sink);
}

// ---------------------------------------------------------------- regions

namespace {

class RegionBuilder : public SpanSink {
public:
    std::vector<std::pair<i64, Region::Span>> spans;
    void span(i64 y, i64 x0, i64 x1) override { spans.push_back({y, {x0, x1}}); }
};

// Merges the sorted span lists a and b of one row.
std::vector<Region::Span> mergeRow(const std::vector<Region::Span>& a, const std::vector<Region::Span>& b,
                                   Region::Mode mode) {
    // Walk the boundaries of both rows, tracking inside-ness.
    std::vector<std::pair<i64, int>> edges;  // x, which set toggles (1 a, 2 b)
    for (const auto& s : a) edges.push_back({s.x0, 1}), edges.push_back({s.x1, 1});
    for (const auto& s : b) edges.push_back({s.x0, 2}), edges.push_back({s.x1, 2});
    std::sort(edges.begin(), edges.end());
    std::vector<Region::Span> out;
    bool inA = false, inB = false;
    auto keep = [&](bool x, bool y) {
        switch (mode) {
        case Region::Mode::And: return x && y;
        case Region::Mode::Or: return x || y;
        case Region::Mode::Xor: return x != y;
        case Region::Mode::Diff: return x && !y;
        case Region::Mode::Copy: return x;
        }
        return false;
    };
    bool inside = false;
    i64 start = 0;
    for (std::size_t i = 0; i < edges.size();) {
        i64 x = edges[i].first;
        while (i < edges.size() && edges[i].first == x) {
            if (edges[i].second == 1)
                inA = !inA;
            else
                inB = !inB;
            ++i;
        }
        bool now = keep(inA, inB);
        if (now && !inside) start = x;
        if (!now && inside && x > start) out.push_back({start, x});
        inside = now;
    }
    return out;
}

}  // namespace

Region Region::polygon(const Point* points, int count) {
    RegionBuilder builder;
    fillPolygon(points, count, builder);
    Region r;
    if (builder.spans.empty()) return r;
    std::sort(builder.spans.begin(), builder.spans.end(),
              [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : a.second.x0 < b.second.x0; });
    r.top_ = builder.spans.front().first;
    r.rows_.resize(static_cast<std::size_t>(builder.spans.back().first - r.top_ + 1));
    for (const auto& s : builder.spans) {
        auto& row = r.rows_[static_cast<std::size_t>(s.first - r.top_)];
        if (!row.empty() && row.back().x1 >= s.second.x0)
            row.back().x1 = std::max(row.back().x1, s.second.x1);
        else
            row.push_back(s.second);
    }
    r.trim();
    return r;
}

Region Region::combine(const Region& a, const Region& b, Mode mode) {
    if (mode == Mode::Copy) return a;
    Region r;
    if (a.rows_.empty() && b.rows_.empty()) return r;
    i64 top = a.rows_.empty() ? b.top_ : b.rows_.empty() ? a.top_ : std::min(a.top_, b.top_);
    i64 endA = a.top_ + static_cast<i64>(a.rows_.size()), endB = b.top_ + static_cast<i64>(b.rows_.size());
    i64 end = a.rows_.empty() ? endB : b.rows_.empty() ? endA : std::max(endA, endB);
    static const std::vector<Span> none;
    r.top_ = top;
    r.rows_.resize(static_cast<std::size_t>(end - top));
    for (i64 y = top; y < end; ++y) {
        const auto& ra = y >= a.top_ && y < endA ? a.rows_[static_cast<std::size_t>(y - a.top_)] : none;
        const auto& rb = y >= b.top_ && y < endB ? b.rows_[static_cast<std::size_t>(y - b.top_)] : none;
        r.rows_[static_cast<std::size_t>(y - top)] = mergeRow(ra, rb, mode);
    }
    r.trim();
    return r;
}

void Region::trim() {
    std::size_t first = 0;
    while (first < rows_.size() && rows_[first].empty()) ++first;
    std::size_t last = rows_.size();
    while (last > first && rows_[last - 1].empty()) --last;
    rows_ = std::vector<std::vector<Span>>(rows_.begin() + static_cast<std::ptrdiff_t>(first),
                                           rows_.begin() + static_cast<std::ptrdiff_t>(last));
    top_ += static_cast<i64>(first);
}

bool Region::empty() const { return rows_.empty(); }

int Region::complexity() const {
    if (rows_.empty()) return 0;
    for (const auto& row : rows_)
        if (row.size() != 1 || row[0].x0 != rows_[0][0].x0 || row[0].x1 != rows_[0][0].x1) return 2;
    return 1;
}

void Region::paint(SpanSink& sink) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        i64 y = top_ + static_cast<i64>(i);
        if (y < sink.top || y >= sink.bottom) continue;
        for (const Span& s : rows_[i]) {
            i64 x0 = std::max(s.x0, sink.left), x1 = std::min(s.x1, sink.right);
            if (x0 < x1) sink.span(y, x0, x1);
        }
    }
}

}  // namespace gdicore
