// The drawing core of the GDI layer; see gdicore.h.
#include "gdicore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

void paintSpan(const Surface& s, i64 y, i64 x0, i64 x1, std::uint32_t pixel) {
    if (y < 0 || y >= s.height) return;
    x0 = std::max<i64>(x0, 0);
    x1 = std::min<i64>(x1, s.width);
    if (x0 >= x1) return;
    std::uint8_t* row = s.bits + (s.bottomUp ? (s.height - 1 - y) : y) * static_cast<i64>(s.stride);
    switch (s.depth) {
    case 1:
        for (i64 x = x0; x < x1; ++x) {
            std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
            row[x >> 3] = static_cast<std::uint8_t>(pixel & 1 ? row[x >> 3] | bit : row[x >> 3] & ~bit);
        }
        break;
    case 4:
        for (i64 x = x0; x < x1; ++x) {
            std::uint8_t& b = row[x >> 1];
            b = static_cast<std::uint8_t>(x & 1 ? (b & 0xf0) | (pixel & 0x0f) : (b & 0x0f) | ((pixel & 0x0f) << 4));
        }
        break;
    case 8:
        std::fill(row + x0, row + x1, static_cast<std::uint8_t>(pixel));
        break;
    case 16:
        for (i64 x = x0; x < x1; ++x) {
            row[2 * x] = static_cast<std::uint8_t>(pixel);
            row[2 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
        }
        break;
    case 24:
        for (i64 x = x0; x < x1; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(pixel);
            row[3 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(pixel >> 16);
        }
        break;
    case 32:
        for (i64 x = x0; x < x1; ++x) {
            row[4 * x] = static_cast<std::uint8_t>(pixel);
            row[4 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
            row[4 * x + 2] = static_cast<std::uint8_t>(pixel >> 16);
            row[4 * x + 3] = 0;
        }
        break;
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

void fillPolygon(const Point* points, int count, SpanSink& sink) {
    if (!points || count < 3) return;
    struct Edge {
        i64 x0, y0, x1, y1;
    };
    std::vector<Edge> edges;
    edges.reserve(static_cast<std::size_t>(count));
    i64 top = INT64_MAX, bottom = INT64_MIN;
    for (int i = 0; i < count; ++i) {
        Point a = points[i], b = points[(i + 1) % count];
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        edges.push_back({a.x, a.y, b.x, b.y});
        top = std::min(top, a.y);
        bottom = std::max(bottom, b.y);
    }
    if (edges.empty()) return;
    top = std::max(top, sink.top);
    bottom = std::min(bottom, sink.bottom);
    if (top >= bottom) return;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    std::vector<const Edge*> active;
    std::vector<i64> crossings;
    std::size_t next = 0;
    for (i64 y = top; y < bottom; ++y) {
        while (next < edges.size() && edges[next].y0 <= y) active.push_back(&edges[next++]);
        active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge* e) { return e->y1 <= y; }),
                     active.end());
        if (active.empty()) {
            if (next == edges.size()) break;
            y = std::max(y, edges[next].y0 - 1);
            continue;
        }
        crossings.clear();
        for (const Edge* e : active) {
            i64 dy = e->y1 - e->y0;
            wide num = static_cast<wide>(e->x0) * dy + static_cast<wide>(y - e->y0) * (e->x1 - e->x0);
            crossings.push_back(ceilDivWide(num, dy));
        }
        std::sort(crossings.begin(), crossings.end());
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
    bool dashed = !dashes.solid();
    for (i64 i = lo; i <= hi; ++i) {
        if (dashed && !dashes.on(phase + static_cast<std::uint64_t>(i)))
            continue;
        i64 major = major0 + step * i, minor = minorAt(i);
        if (xMajor)
            sink.span(minor, major, major + 1);
        else
            sink.span(major, minor, minor + 1);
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
