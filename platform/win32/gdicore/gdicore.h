// The drawing core of the GDI layer: thin and wide pens, user dash styles,
// polygon fills, polygon regions and the colour mapping of each DIB depth,
// drawn the way Windows GDI draws them (as wine does), pixel for pixel.
//
// This code makes no system call and knows no handle: the Linux GDI layer
// wraps it in device contexts and GDI objects, and the Windows test program
// compiles the same files to compare them with the system's own GDI.
#pragma once

#include <cstdint>
#include <vector>

namespace gdicore {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A COLORREF (0x00BBGGRR) as a colour.
inline Rgb fromColorref(std::uint32_t c) {
    return Rgb{static_cast<std::uint8_t>(c & 0xff), static_cast<std::uint8_t>((c >> 8) & 0xff),
               static_cast<std::uint8_t>((c >> 16) & 0xff)};
}

struct Point {
    std::int64_t x = 0, y = 0;
};

// The rows of a DIB section to draw into.
struct Surface {
    std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;          // bytes of one row
    int depth = 0;           // 1, 4, 8, 16, 24 or 32 bits per pixel
    bool bottomUp = true;    // row 0 of the picture is the last row in memory
    const Rgb* table = nullptr;  // colour table (1, 4 and 8 bits)
    int tableSize = 0;
};

// The pixel value a solid colour takes on `s`.
// Notes: 1. 4 and 8 bits: the nearest table entry by squared RGB distance,
//           the lowest index winning ties.
//        2. 1 bit: a colour equal to an entry takes it; any other colour
//           takes the pixel opposite to the one of `background`.
//        3. 24 and 32 bits store the colour itself; 16 bits is 5-5-5.
std::uint32_t mapColour(const Surface& s, Rgb colour, Rgb background);

// Paints x in [x0, x1) of row y (top-down rows) with `pixel`, clipped to `s`.
void paintSpan(const Surface& s, std::int64_t y, std::int64_t x0, std::int64_t x1, std::uint32_t pixel);

// Receives the spans of a shape: row y, columns [x0, x1).
class SpanSink {
public:
    virtual ~SpanSink() = default;
    virtual void span(std::int64_t y, std::int64_t x0, std::int64_t x1) = 0;
    // Rows outside [top, bottom) are of no interest (clipping).
    std::int64_t top = INT64_MIN / 4, bottom = INT64_MAX / 4;
    std::int64_t left = INT64_MIN / 4, right = INT64_MAX / 4;
};

// Paints every span into a surface with one pixel value.
class SurfacePainter : public SpanSink {
public:
    SurfacePainter(const Surface& s, std::uint32_t pixel);
    void span(std::int64_t y, std::int64_t x0, std::int64_t x1) override;

private:
    const Surface& surface_;
    std::uint32_t pixel_;
};

// Fills a polygon with the alternate (even-odd) rule: pixel (x, y) is in when
// the point (x, y) is, left and top edges counting, right and bottom not.
void fillPolygon(const Point* points, int count, SpanSink& sink);

// A pen as GDI keeps it.
struct Pen {
    bool null = false;
    bool geometric = false;   // ExtCreatePen(PS_GEOMETRIC): thin lines keep their end pixel
    bool roundCaps = false;   // CreatePen of width 2 and more: a disc at each end
    int width = 1;
    std::vector<std::uint32_t> dashes;  // user style: on, off, on... in pixels; empty: solid
};

// Strokes a polyline (`closed`: back to the first point, as Polygon does).
// Thin pens step from each segment's start and leave out its last pixel;
// wide pens are the union of one parallelogram per segment and a disc per join.
// The dash phase runs on across the vertices and restarts with each call.
void strokePolyline(const Pen& pen, const Point* points, int count, bool closed, SpanSink& sink);

// The disc GDI puts at a round join of width `w` centred on (x, y).
void disc(int w, std::int64_t x, std::int64_t y, SpanSink& sink);

// A region: rows of sorted, disjoint spans.
class Region {
public:
    struct Span {
        std::int64_t x0, x1;
    };
    static Region polygon(const Point* points, int count);
    enum class Mode { And, Or, Xor, Diff, Copy };
    static Region combine(const Region& a, const Region& b, Mode mode);
    bool empty() const;
    // 1 for a single rectangle, 2 for anything more complex, 0 when empty.
    int complexity() const;
    void paint(SpanSink& sink) const;

private:
    std::int64_t top_ = 0;
    std::vector<std::vector<Span>> rows_;
    void trim();
};

}  // namespace gdicore
