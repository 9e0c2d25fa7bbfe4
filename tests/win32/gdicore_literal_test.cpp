// The drawing core's fast paths against the rules written out literally:
// spans filled a byte or a word at a time against one pixel at a time, polygon
// edges stepped row by row against the crossing computed afresh for every row,
// thin lines stepped pixel by pixel against the rounding formula. Random
// cases, every depth; both sides must paint the same bytes.
#include "gdicore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using gdicore::Point;

struct Sheet {
    std::vector<std::uint8_t> bytes;
    gdicore::Surface surface;
    Sheet(int w, int h, int depth) {
        surface.width = w;
        surface.height = h;
        surface.depth = depth;
        surface.stride = (w * depth + 31) / 32 * 4;
        bytes.assign(static_cast<std::size_t>(surface.stride) * static_cast<std::size_t>(h), 0x5a);
        surface.bits = bytes.data();
    }
};

// One pixel of `s` set to `pixel`, as the bitmap layout says.
void setPixel(const gdicore::Surface& s, std::int64_t x, std::int64_t y, std::uint32_t pixel) {
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return;
    std::uint8_t* row = s.bits + (s.bottomUp ? s.height - 1 - y : y) * s.stride;
    switch (s.depth) {
    case 1: {
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<std::uint8_t>(pixel & 1 ? row[x >> 3] | bit : row[x >> 3] & ~bit);
        break;
    }
    case 4: {
        std::uint8_t& b = row[x >> 1];
        b = static_cast<std::uint8_t>(x & 1 ? (b & 0xf0) | (pixel & 0x0f) : (b & 0x0f) | ((pixel & 0x0f) << 4));
        break;
    }
    default:
        for (int i = 0; i < s.depth / 8; ++i)
            row[x * (s.depth / 8) + i] = static_cast<std::uint8_t>(s.depth == 32 && i == 3 ? 0 : pixel >> (8 * i));
        break;
    }
}

// Paints every span one pixel at a time.
class PixelPainter : public gdicore::SpanSink {
public:
    PixelPainter(const gdicore::Surface& s, std::uint32_t pixel) : s_(s), pixel_(pixel) {
        top = 0, bottom = s.height, left = 0, right = s.width;
    }
    void span(std::int64_t y, std::int64_t x0, std::int64_t x1) override {
        for (std::int64_t x = x0; x < x1; ++x) setPixel(s_, x, y, pixel_);
    }

private:
    const gdicore::Surface& s_;
    std::uint32_t pixel_;
};

// ceil(num / den) for den > 0.
std::int64_t ceilDiv(std::int64_t num, std::int64_t den) { return num / den + (num % den != 0 && num > 0 ? 1 : 0); }

// The alternate fill rule: for each row, the crossings of the edges with
// y0 <= y < y1 computed exactly, filled in pairs from ceil to ceil.
void literalFill(const std::vector<Point>& p, const gdicore::Surface& s, std::uint32_t pixel) {
    for (std::int64_t y = 0; y < s.height; ++y) {
        std::vector<std::int64_t> xs;
        for (std::size_t i = 0; i < p.size(); ++i) {
            Point a = p[i], b = p[(i + 1) % p.size()];
            if (a.y == b.y) continue;
            if (a.y > b.y) std::swap(a, b);
            if (y < a.y || y >= b.y) continue;
            xs.push_back(ceilDiv(a.x * (b.y - a.y) + (y - a.y) * (b.x - a.x), b.y - a.y));
        }
        std::sort(xs.begin(), xs.end());
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
            for (std::int64_t x = xs[i]; x < xs[i + 1]; ++x) setPixel(s, x, y, pixel);
    }
}

// A thin line of a cosmetic pen: n = max(|dx|, |dy|) pixels from the start,
// the minor coordinate rounded to nearest with halves to the smaller one.
void literalLine(Point a, Point b, const gdicore::Surface& s, std::uint32_t pixel) {
    const std::int64_t dx = b.x - a.x, dy = b.y - a.y, n = std::max(std::llabs(dx), std::llabs(dy));
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t d = xMajor ? dy : dx;
        const std::int64_t minor = (xMajor ? a.y : a.x) + ceilDiv(2 * d * i - n, 2 * n);
        const std::int64_t major = (xMajor ? a.x : a.y) + ((xMajor ? dx : dy) > 0 ? i : -i);
        if (xMajor)
            setPixel(s, major, minor, pixel);
        else
            setPixel(s, minor, major, pixel);
    }
}

const int kDepths[] = {1, 4, 8, 16, 24, 32};

TEST(GdiCoreLiteral, SpansPaintWhatPixelByPixelPaints) {
    std::mt19937 random(7);
    for (int depth : kDepths) {
        Sheet fast(67, 5, depth), slow(67, 5, depth);
        std::uniform_int_distribution<int> x(-5, 72), y(-1, 5);
        for (int i = 0; i < 400; ++i) {
            const std::uint32_t pixel = static_cast<std::uint32_t>(random());
            const int x0 = x(random), x1 = x(random), row = y(random);
            gdicore::paintSpan(fast.surface, row, x0, x1, pixel);
            PixelPainter(slow.surface, pixel).span(row, x0, x1);
        }
        EXPECT_EQ(fast.bytes, slow.bytes) << depth << " bits";
    }
}

TEST(GdiCoreLiteral, PolygonsFillAsTheRuleSays) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> coordinate(-20, 100), corners(3, 9);
    for (int depth : kDepths) {
        for (int i = 0; i < 40; ++i) {
            Sheet fast(80, 70, depth), slow(80, 70, depth);
            std::vector<Point> p(static_cast<std::size_t>(corners(random)));
            for (Point& q : p) q = Point{coordinate(random), coordinate(random)};
            gdicore::SurfacePainter painter(fast.surface, 0x123456);
            gdicore::fillPolygon(p.data(), static_cast<int>(p.size()), painter);
            literalFill(p, slow.surface, 0x123456);
            ASSERT_EQ(fast.bytes, slow.bytes) << depth << " bits, polygon " << i;
        }
    }
}

TEST(GdiCoreLiteral, ThinLinesStepAsTheRoundingFormulaSays) {
    std::mt19937 random(13);
    std::uniform_int_distribution<int> coordinate(-30, 110);
    gdicore::Pen pen;  // cosmetic, one pixel, solid
    for (int depth : {1, 8, 24}) {
        Sheet fast(80, 70, depth), slow(80, 70, depth);
        for (int i = 0; i < 300; ++i) {
            Point line[2] = {{coordinate(random), coordinate(random)}, {coordinate(random), coordinate(random)}};
            gdicore::SurfacePainter painter(fast.surface, 0xabcdef);
            gdicore::strokePolyline(pen, line, 2, false, painter);
            literalLine(line[0], line[1], slow.surface, 0xabcdef);
        }
        EXPECT_EQ(fast.bytes, slow.bytes) << depth << " bits";
    }
}

}  // namespace
