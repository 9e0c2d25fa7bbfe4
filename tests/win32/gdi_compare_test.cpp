// The GDI drawing core against the system's GDI. In the Windows build the
// same scenes are drawn once by the system (wine's GDI under test) and once by
// gdicore compiled into this program, into DIB sections of every depth, and
// the pixels are compared. In the Linux build the "system" is the Linux
// layer, so the test checks that the handles and contexts pass the drawing
// through unchanged.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdicore.h"

namespace {

// A pen described once and built by both canvases: Cosmetic and Round are made with CreatePen,
// Geometric with ExtCreatePen and flat caps, and None is the null pen. An empty dashes list means
// a solid line.
struct PenSpec {
    enum Kind { Cosmetic, Geometric, Round, None } kind = Cosmetic;
    int width = 1;
    COLORREF colour = 0;
    std::vector<DWORD> dashes;
};

// What a scene draws with: the system's GDI or the core.
class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void pen(const PenSpec& p) = 0;
    virtual void brush(COLORREF colour, bool null = false) = 0;
    virtual void moveTo(int x, int y) = 0;
    virtual void lineTo(int x, int y) = 0;
    virtual void polyline(const std::vector<POINT>& p) = 0;
    virtual void polygon(const std::vector<POINT>& p) = 0;
    virtual int region(const std::vector<POINT>& p) = 0;
    virtual void combine(int dst, int a, int b, int mode) = 0;
    virtual void fill(int region, COLORREF colour) = 0;
};

class GdiCanvas : public Canvas {
public:
    explicit GdiCanvas(HDC dc) : dc_(dc) {}
    // The stock objects go back into the DC first, so the pen and brush made here are no longer
    // selected when they are deleted.
    ~GdiCanvas() override {
        SelectObject(dc_, GetStockObject(BLACK_PEN));
        SelectObject(dc_, GetStockObject(WHITE_BRUSH));
        if (pen_) DeleteObject(pen_);
        if (brush_) DeleteObject(brush_);
        for (HRGN r : regions_) DeleteObject(r);
    }
    void pen(const PenSpec& p) override {
        HPEN made = nullptr;
        if (p.kind == PenSpec::None) {
            made = CreatePen(PS_NULL, 0, 0);
        } else if (p.kind == PenSpec::Cosmetic || p.kind == PenSpec::Round) {
            // Round pens map to CreatePen as well, since a plain solid pen wider than 1 draws with
            // round ends in GDI. CoreCanvas matches this with roundCaps for widths of 2 and more.
            made = CreatePen(PS_SOLID, p.width, p.colour);
        } else {
            LOGBRUSH b{BS_SOLID, p.colour, 0};
            DWORD style = PS_GEOMETRIC | PS_ENDCAP_FLAT | (p.dashes.empty() ? PS_SOLID : PS_USERSTYLE);
            made = ExtCreatePen(style, static_cast<DWORD>(p.width), &b, static_cast<DWORD>(p.dashes.size()),
                                p.dashes.empty() ? nullptr : p.dashes.data());
        }
        ASSERT_NE(made, nullptr);
        // The new pen is selected before the old one is deleted, so the DC never holds a deleted
        // pen.
        SelectObject(dc_, made);
        if (pen_) DeleteObject(pen_);
        pen_ = made;
    }
    void brush(COLORREF colour, bool null) override {
        if (null) {
            // The stock null brush needs no delete, and any earlier made brush stays in brush_
            // until it is replaced or the canvas is destroyed.
            SelectObject(dc_, GetStockObject(NULL_BRUSH));
            return;
        }
        HBRUSH made = CreateSolidBrush(colour);
        SelectObject(dc_, made);
        if (brush_) DeleteObject(brush_);
        brush_ = made;
    }
    void moveTo(int x, int y) override { MoveToEx(dc_, x, y, nullptr); }
    void lineTo(int x, int y) override { LineTo(dc_, x, y); }
    void polyline(const std::vector<POINT>& p) override { Polyline(dc_, p.data(), static_cast<int>(p.size())); }
    void polygon(const std::vector<POINT>& p) override { Polygon(dc_, p.data(), static_cast<int>(p.size())); }
    // The returned value is an index into regions_. Both canvases hand out indices in call order,
    // so a scene can use the same numbers with either one. The same holds for CoreCanvas::region.
    int region(const std::vector<POINT>& p) override {
        regions_.push_back(CreatePolygonRgn(p.data(), static_cast<int>(p.size()), ALTERNATE));
        return static_cast<int>(regions_.size()) - 1;
    }
    void combine(int dst, int a, int b, int mode) override { CombineRgn(regions_[dst], regions_[a], regions_[b], mode); }
    void fill(int region, COLORREF colour) override {
        HBRUSH b = CreateSolidBrush(colour);
        FillRgn(dc_, regions_[region], b);
        DeleteObject(b);
    }

private:
    HDC dc_;
    HPEN pen_ = nullptr;
    HBRUSH brush_ = nullptr;
    std::vector<HRGN> regions_;
};

std::vector<gdicore::Point> corePoints(const std::vector<POINT>& p) {
    std::vector<gdicore::Point> out;
    for (const POINT& q : p) out.push_back({q.x, q.y});
    return out;
}

class CoreCanvas : public Canvas {
public:
    explicit CoreCanvas(const gdicore::Surface& s) : surface_(s) {}
    void pen(const PenSpec& p) override {
        // Starting from a default Pen means nothing carries over from the previous pen, such as
        // dashes.
        pen_ = gdicore::Pen{};
        colour_ = p.colour;
        pen_.null = p.kind == PenSpec::None;
        pen_.width = p.width;
        pen_.geometric = p.kind == PenSpec::Geometric;
        // These are the cases where GDI's CreatePen draws round ends: a Round pen of width 2 or
        // more.
        pen_.roundCaps = p.kind == PenSpec::Round && p.width >= 2;
        pen_.dashes.assign(p.dashes.begin(), p.dashes.end());
    }
    void brush(COLORREF colour, bool null) override {
        brushColour_ = colour;
        nullBrush_ = null;
    }
    // This keeps a current position like the DC's. Polyline and polygon neither read nor move it,
    // which is also how GDI's Polyline behaves.
    void moveTo(int x, int y) override { at_ = {x, y}; }
    void lineTo(int x, int y) override {
        gdicore::Point p[2] = {at_, {x, y}};
        stroke(p, 2, false);
        at_ = {x, y};
    }
    void polyline(const std::vector<POINT>& p) override {
        auto q = corePoints(p);
        stroke(q.data(), static_cast<int>(q.size()), false);
    }
    void polygon(const std::vector<POINT>& p) override {
        auto q = corePoints(p);
        // The interior is filled first and the closed outline is stroked over it, the order GDI
        // paints a polygon with a pen and a brush.
        if (!nullBrush_) {
            gdicore::SurfacePainter painter(surface_, pixel(brushColour_));
            gdicore::fillPolygon(q.data(), static_cast<int>(q.size()), painter);
        }
        stroke(q.data(), static_cast<int>(q.size()), true);
    }
    int region(const std::vector<POINT>& p) override {
        auto q = corePoints(p);
        regions_.push_back(gdicore::Region::polygon(q.data(), static_cast<int>(q.size())));
        return static_cast<int>(regions_.size()) - 1;
    }
    void combine(int dst, int a, int b, int mode) override {
        // Only OR is mapped by name, and every other mode becomes XOR. The scenes pass only RGN_OR
        // and RGN_XOR.
        regions_[dst] = gdicore::Region::combine(regions_[a], regions_[b],
                                                 mode == RGN_OR ? gdicore::Region::Mode::Or : gdicore::Region::Mode::Xor);
    }
    void fill(int region, COLORREF colour) override {
        gdicore::SurfacePainter painter(surface_, pixel(colour));
        regions_[region].paint(painter);
    }

private:
    std::uint32_t pixel(COLORREF c) const {
        return gdicore::mapColour(surface_, gdicore::fromColorref(c), gdicore::Rgb{255, 255, 255});
    }
    void stroke(const gdicore::Point* p, int n, bool closed) {
        gdicore::SurfacePainter painter(surface_, pixel(colour_));
        gdicore::strokePolyline(pen_, p, n, closed, painter);
    }
    // Only a reference is kept, so the Surface must outlive the canvas. compare keeps it in scope
    // around the drawing.
    const gdicore::Surface& surface_;
    gdicore::Pen pen_;
    // These start as black ink and a white brush, matching the BLACK_PEN and WHITE_BRUSH a new DC
    // draws with.
    COLORREF colour_ = 0, brushColour_ = 0xFFFFFF;
    bool nullBrush_ = false;
    gdicore::Point at_;
    std::vector<gdicore::Region> regions_;
};

// ------------------------------------------------------------------ scenes

// A small deterministic generator, so both sides draw the same random scene.
struct Lcg {
    std::uint32_t s;
    // A 32-bit linear congruential step: the multiply wraps modulo 2^32, and the weaker low bits
    // are dropped. For seed 7, s becomes 3429651764, s >> 16 is 52332, and next(90) returns 42. n
    // must be positive.
    int next(int n) {
        s = s * 1103515245u + 12345u;
        return static_cast<int>((s >> 16) % static_cast<std::uint32_t>(n));
    }
};

const COLORREF kInk = RGB(0, 0, 0);
const COLORREF kRed = RGB(255, 0, 0);

// Segments from the centre to every point of a ring, in every direction.
void star(Canvas& c, int cx, int cy, int r) {
    // The centre is joined to every third point on the top and bottom rows. The side loops start
    // at -r + 1, so they cover the left and right columns without repeating the corners. For r =
    // 44, dx runs from -44 to 43, which gives 30 steps.
    for (int dx = -r; dx <= r; dx += 3) {
        c.moveTo(cx, cy);
        c.lineTo(cx + dx, cy - r);
        c.moveTo(cx, cy);
        c.lineTo(cx + dx, cy + r);
    }
    for (int dy = -r + 1; dy < r; dy += 3) {
        c.moveTo(cx, cy);
        c.lineTo(cx - r, cy + dy);
        c.moveTo(cx, cy);
        c.lineTo(cx + r, cy + dy);
    }
}

void thinLines(Canvas& c, PenSpec::Kind kind, int width) {
    c.pen({kind, width, kInk, {}});
    star(c, 60, 60, 44);
    // The pairs below run the same kind of line in opposite directions, so any difference that
    // depends on direction shows up in the pixels.
    c.moveTo(4, 116);
    c.lineTo(44, 118);
    c.moveTo(44, 124);
    c.lineTo(4, 126);
    c.moveTo(110, 10);
    c.lineTo(180, 10);
    c.moveTo(180, 14);
    c.lineTo(110, 14);
    c.moveTo(190, 10);
    c.lineTo(190, 60);
    c.moveTo(194, 60);
    c.lineTo(194, 10);
    Lcg g{7};
    for (int i = 0; i < 40; ++i) {
        c.moveTo(110 + g.next(90), 20 + g.next(120));
        c.lineTo(110 + g.next(90), 20 + g.next(120));
    }
    // The last point repeats the first, so the outline closes through a shared end.
    c.polyline({{120, 100}, {150, 104}, {150, 130}, {112, 139}, {120, 100}});
}

void wideLines(Canvas& c, int width) {
    c.pen({PenSpec::Geometric, width, kInk, {}});
    star(c, 70, 70, 50);
    c.pen({PenSpec::Geometric, width, kRed, {}});
    c.polyline({{130, 20}, {190, 30}, {150, 60}, {195, 120}, {135, 135}, {135, 80}});
}

void thickPolylines(Canvas& c, int width) {
    c.pen({PenSpec::Geometric, width, kInk, {}});
    c.polyline({{20, 20}, {120, 30}, {60, 70}, {160, 120}, {30, 130}, {30, 60}});
    c.pen({PenSpec::Geometric, width, RGB(0, 0, 128), {}});
    c.polyline({{170, 10}, {190, 40}, {170, 70}, {190, 100}});
    c.moveTo(100, 140);
    c.lineTo(180, 141);
}

void roundPens(Canvas& c) {
    int x = 10;
    // The x position moves on by 38 for each width, keeping the five groups from overlapping, with
    // the widest being 13.
    for (int w : {2, 3, 5, 8, 13}) {
        c.pen({PenSpec::Round, w, kInk, {}});
        c.moveTo(x, 10);
        c.lineTo(x + 20, 40);
        c.lineTo(x + 5, 80);
        c.moveTo(x + 10, 100);
        c.lineTo(x + 10, 100);  // zero length: the disc alone
        c.polyline({{x, 115}, {x + 30, 120}, {x + 8, 140}});
        x += 38;
    }
}

void polygonsNoPen(Canvas& c) {
    c.pen({PenSpec::None, 0, 0, {}});
    c.brush(kInk);
    c.polygon({{64, 4}, {74, 4}, {74, 14}, {64, 14}});
    c.polygon({{80, 4}, {81, 4}, {81, 14}, {80, 14}});   // one column
    c.polygon({{84, 4}, {84, 4}, {84, 14}, {84, 14}});   // no width
    c.polygon({{90, 64}, {104, 78}, {90, 92}, {76, 78}});
    // The pentagram and the seven-point star cross themselves. With GDI's default alternate fill
    // mode, their inner parts are left empty.
    c.polygon({{30, 10}, {42, 48}, {10, 24}, {50, 24}, {18, 48}});  // pentagram
    std::vector<POINT> seven;
    for (int i = 0; i < 7; ++i) {
        // Stepping by 3 around seven vertices visits all of them once, in the order 0, 3, 6, 2, 5,
        // 1, 4, which draws a crossing seven-point star.
        int k = (i * 3) % 7;
        double a = k * 2 * 3.14159265358979 / 7;
        seven.push_back({static_cast<LONG>(150 + 40 * std::sin(a)), static_cast<LONG>(80 - 40 * std::cos(a))});
    }
    c.polygon(seven);
    c.brush(kRed);
    // The same kind of triangle in both windings, so filling must not depend on orientation.
    c.polygon({{10, 130}, {60, 100}, {40, 145}});   // one way round
    c.polygon({{70, 145}, {90, 100}, {120, 130}});  // and the other
    // This polygon begins left of the bitmap, so its fill is clipped at x 0.
    c.polygon({{-20, 60}, {20, 55}, {30, 95}, {-10, 90}});
}

void polygonsWithPen(Canvas& c, int width) {
    c.pen({PenSpec::Geometric, width, kInk, {}});
    c.brush(RGB(128, 128, 128));
    c.polygon({{10, 10}, {90, 20}, {60, 70}, {20, 60}});
    c.polygon({{110, 10}, {190, 10}, {190, 60}, {110, 60}});
    c.pen({PenSpec::Cosmetic, 1, kRed, {}});
    c.brush(RGB(0, 0, 255));
    c.polygon({{30, 80}, {50, 140}, {10, 100}, {90, 100}, {20, 140}});
    c.pen({PenSpec::Geometric, width, kRed, {}});
    c.brush(0, true);
    c.polygon({{120, 80}, {190, 90}, {150, 140}});
}

void regions(Canvas& c, bool outlines) {
    std::vector<POINT> outer{{10, 10}, {110, 10}, {110, 110}, {10, 110}};
    std::vector<POINT> hole{{30, 30}, {90, 30}, {90, 90}, {30, 90}};
    std::vector<POINT> island{{50, 50}, {70, 50}, {70, 70}, {50, 70}};
    std::vector<POINT> tri{{120, 20}, {190, 50}, {130, 140}};
    std::vector<POINT> star{{160, 60}, {172, 98}, {140, 74}, {180, 74}, {148, 98}};
    int a = c.region(outer), b = c.region(hole), d = c.region(island), t = c.region(tri), s = c.region(star);
    // Outer XOR hole leaves a frame, and XOR with the island puts a square back inside the hole.
    // The triangle and the star are joined by OR.
    c.combine(a, a, b, RGN_XOR);
    c.combine(a, a, d, RGN_XOR);
    c.combine(t, t, s, RGN_OR);
    c.fill(a, kInk);
    c.fill(t, RGB(0, 128, 0));
    if (outlines) {
        c.pen({PenSpec::Geometric, 3, kRed, {}});
        outer.push_back(outer[0]);
        c.polyline(outer);
        tri.push_back(tri[0]);
        c.polyline(tri);
    }
}

void dashed(Canvas& c, int width) {
    // A dash pattern lists on and off lengths in turn. An odd count such as {6, 4, 2} makes the
    // pattern swap on and off on its second pass, and {0, 4} has zero-length dashes.
    c.pen({PenSpec::Geometric, width, kInk, {6, 4}});
    c.polyline({{10, 60}, {57, 60}, {57, 10}, {100, 30}});
    c.polyline({{10, 70}, {100, 75}});
    c.pen({PenSpec::Geometric, width, RGB(0, 0, 255), {6, 4, 2}});
    c.polyline({{10, 90}, {120, 90}, {150, 140}});
    c.pen({PenSpec::Geometric, width, kRed, {1}});
    c.polyline({{110, 10}, {190, 20}});
    c.pen({PenSpec::Geometric, width, kRed, {0, 4}});
    c.polyline({{110, 40}, {190, 40}});
    // A single dash of 1000 is longer than the line, so the line is drawn solid.
    c.pen({PenSpec::Geometric, width, kInk, {1000}});
    c.polyline({{110, 50}, {150, 55}});
    c.pen({PenSpec::Geometric, width, kInk, {5, 3}});
    star(c, 40, 115, 20);
    c.pen({PenSpec::Geometric, width, kInk, {3, 3, 10}});
    c.polyline({{150, 60}, {190, 100}, {160, 140}, {190, 145}});
}

void farAway(Canvas& c) {
    for (int w : {1, 2, 5}) {
        c.pen({PenSpec::Geometric, w, kInk, {}});
        // The end points lie tens of thousands of pixels outside the 203 x 150 bitmap, so only the
        // clipping decides which pixels fall inside.
        c.moveTo(-30000, -29000 + w);
        c.lineTo(30000, 29500);
        c.moveTo(-30000, 60 + w * 10);
        c.lineTo(30000, 70 + w * 10);
        c.moveTo(100 + w * 20, -30000);
        c.lineTo(90 + w * 20, 30000);
        c.moveTo(-30000, 30000);
        c.lineTo(30000, -29000 - w * 7);
    }
    c.pen({PenSpec::Cosmetic, 1, kRed, {}});
    c.moveTo(-25000, 140);
    c.lineTo(25000, 10);
    c.moveTo(5000, 5000);
    c.lineTo(6000, -4000);  // never crosses the bitmap
    c.brush(RGB(0, 0, 255));
    c.pen({PenSpec::None, 0, 0, {}});
    c.polygon({{-30000, 130}, {30000, 135}, {30000, 145}, {-30000, 140}});
}

void degenerate(Canvas& c) {
    c.pen({PenSpec::Geometric, 1, kInk, {}});
    // One point, coincident points, and a line that doubles back on itself are drawn, and then a
    // polygon with only two points.
    c.polyline({{10, 10}});
    c.polyline({{20, 10}, {20, 10}});
    c.polyline({{30, 10}, {30, 10}, {40, 20}, {40, 20}, {30, 30}});
    for (int w : {3, 7}) {
        c.pen({PenSpec::Geometric, w, kInk, {}});
        c.polyline({{50 + w * 10, 10}, {50 + w * 10, 10}, {70 + w * 10, 30}, {70 + w * 10, 30}, {50 + w * 10, 50}});
        c.polyline({{20, 50 + w * 10}, {180, 50 + w * 10}, {20, 50 + w * 10}});
    }
    c.pen({PenSpec::Cosmetic, 0, kInk, {}});
    c.moveTo(150, 100);
    c.lineTo(150, 100);
    c.polygon({{160, 100}, {170, 110}});
}

// Patches of a sweep of colours, drawn as pens and as brushes.
void colours(Canvas& c) {
    Lcg g{99};
    int i = 0;
    for (int y = 0; y + 10 <= 150; y += 10)
        for (int x = 0; x + 10 <= 200; x += 10, ++i) {
            // Twelve random bits give three 4-bit channels, and multiplying by 17 spreads 0 to 15
            // over 0 to 255. The overrides apply in turn, so the last match wins: patch 77 is a
            // multiple of both 7 and 11 and ends up RGB(0, 0, 64).
            int v = g.next(1 << 12);
            COLORREF col = RGB((v & 15) * 17, ((v >> 4) & 15) * 17, ((v >> 8) & 15) * 17);
            if (i % 7 == 0) col = RGB(255, 255, 255);
            if (i % 11 == 0) col = RGB(0, 0, 64);
            if (i % 13 == 0) col = RGB(64, 64, 64);
            // Odd patches are filled squares with no pen. Even patches are one 4-wide geometric
            // stroke and one cosmetic stroke in the same colour.
            if (i % 2) {
                c.pen({PenSpec::None, 0, 0, {}});
                c.brush(col);
                c.polygon({{x, y}, {x + 9, y}, {x + 9, y + 9}, {x, y + 9}});
            } else {
                c.pen({PenSpec::Geometric, 4, col, {}});
                c.polyline({{x + 1, y + 4}, {x + 9, y + 4}});
                c.pen({PenSpec::Cosmetic, 1, col, {}});
                c.polyline({{x, y + 8}, {x + 9, y + 8}});
            }
        }
}

void randomScene(Canvas& c, std::uint32_t seed, bool dashes, int widest = 10) {
    Lcg g{seed};
    // There are 30 shapes. Widths run from 1 to widest, and one pen in four is Round. Each channel
    // is 0 or 255, and dashes are added only to geometric pens, with 2 to 4 lengths from 1 to 9.
    // Points fall from -10 to 209 and -10 to 159, just past the edges, and one shape in three is a
    // filled polygon. The seed fixes the whole sequence.
    for (int k = 0; k < 30; ++k) {
        int w = g.next(widest) + 1;
        PenSpec p{g.next(4) == 0 ? PenSpec::Round : PenSpec::Geometric, w,
                  RGB(g.next(2) * 255, g.next(2) * 255, g.next(2) * 255), {}};
        if (dashes && p.kind == PenSpec::Geometric)
            for (int n = 2 + g.next(3); n > 0; --n) p.dashes.push_back(static_cast<DWORD>(1 + g.next(9)));
        c.pen(p);
        std::vector<POINT> pts;
        for (int n = 2 + g.next(5); n > 0; --n) pts.push_back({g.next(220) - 10, g.next(170) - 10});
        if (g.next(3) == 0) {
            c.brush(RGB(g.next(256), g.next(256), g.next(256)));
            c.polygon(pts);
        } else {
            c.polyline(pts);
        }
    }
}

struct Scene {
    const char* name;
    std::function<void(Canvas&)> draw;
};

const std::vector<Scene>& scenes() {
    // The names become the test names through the instantiation below, so each must stay unique
    // and made only of letters, digits and underscores.
    static const std::vector<Scene> all = {
        {"lines_cos_w1", [](Canvas& c) { thinLines(c, PenSpec::Cosmetic, 1); }},
        {"lines_cos_w0", [](Canvas& c) { thinLines(c, PenSpec::Cosmetic, 0); }},
        {"lines_geo_w1", [](Canvas& c) { thinLines(c, PenSpec::Geometric, 1); }},
        {"lines_geo_w0", [](Canvas& c) { thinLines(c, PenSpec::Geometric, 0); }},
        {"lines_w2", [](Canvas& c) { wideLines(c, 2); }},
        {"lines_w3", [](Canvas& c) { wideLines(c, 3); }},
        {"lines_w7", [](Canvas& c) { wideLines(c, 7); }},
        {"lines_w20", [](Canvas& c) { wideLines(c, 20); }},
        {"thick_w7", [](Canvas& c) { thickPolylines(c, 7); }},
        {"thick_w20", [](Canvas& c) { thickPolylines(c, 20); }},
        {"round_pens", roundPens},
        {"poly_nullpen", polygonsNoPen},
        {"poly_w1", [](Canvas& c) { polygonsWithPen(c, 1); }},
        {"poly_w5", [](Canvas& c) { polygonsWithPen(c, 5); }},
        {"rgn_nopen", [](Canvas& c) { regions(c, false); }},
        {"rgn", [](Canvas& c) { regions(c, true); }},
        {"dash_w1", [](Canvas& c) { dashed(c, 1); }},
        {"dash_w2", [](Canvas& c) { dashed(c, 2); }},
        {"dash_w3", [](Canvas& c) { dashed(c, 3); }},
        {"dash_w7", [](Canvas& c) { dashed(c, 7); }},
        {"clip", farAway},
        {"degenerate", degenerate},
        {"colours", colours},
        {"random_solid", [](Canvas& c) { randomScene(c, 1, false); }},
        {"random_solid2", [](Canvas& c) { randomScene(c, 2, false); }},
        {"random_dashed", [](Canvas& c) { randomScene(c, 3, true); }},
        {"random_dashed2", [](Canvas& c) { randomScene(c, 4, true); }},
        {"random_dashed3", [](Canvas& c) { randomScene(c, 5, true); }},
        {"random_dashed4", [](Canvas& c) { randomScene(c, 6, true); }},
        {"random_dashed_wide", [](Canvas& c) { randomScene(c, 7, true, 40); }},
        {"random_solid_wide", [](Canvas& c) { randomScene(c, 8, false, 60); }},
        {"poly_dashed", [](Canvas& c) {
             c.pen({PenSpec::Geometric, 1, kInk, {6, 4}});
             c.brush(RGB(192, 192, 192));
             c.polygon({{10, 10}, {90, 20}, {60, 70}, {20, 60}});
             c.pen({PenSpec::Geometric, 5, kInk, {6, 4}});
             c.polygon({{110, 10}, {190, 20}, {160, 70}, {120, 60}});
         }},
    };
    return all;
}

// ------------------------------------------------------------------ surfaces

struct Depth {
    const char* name;
    WORD bits;
    std::vector<RGBQUAD> table;
    // 0xFF fills every bit and gives the last palette index or full channels, which is white in
    // every table here. The 8bpp_vga table has black in entries 16 and up, so its white is index
    // 15.
    BYTE background;  // byte the rows start with (white where there is one)
};

std::vector<RGBQUAD> vga16() {
    static const BYTE c[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
                                  {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255},
                                  {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    std::vector<RGBQUAD> t;
    // The triples are listed red, green, blue, and RGBQUAD stores blue first, so they are written
    // in reverse.
    for (auto& e : c) t.push_back(RGBQUAD{e[2], e[1], e[0], 0});
    return t;
}

const std::vector<Depth>& depths() {
    static const std::vector<Depth> all = [] {
        std::vector<Depth> d;
        d.push_back({"1bpp", 1, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}}, 0xFF});
        d.push_back({"4bpp_vga", 4, vga16(), 0xFF});
        std::vector<RGBQUAD> gray;
        for (int i = 0; i < 256; ++i) gray.push_back(RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0});
        d.push_back({"8bpp_gray", 8, gray, 0xFF});
        std::vector<RGBQUAD> pal = vga16();
        pal.resize(256, RGBQUAD{0, 0, 0, 0});
        d.push_back({"8bpp_vga", 8, pal, 15});
        d.push_back({"24bpp", 24, {}, 0xFF});
        d.push_back({"32bpp", 32, {}, 0xFF});
        return d;
    }();
    return all;
}

// The padding rows get depends on depth: at 1 bpp a row uses 26 bytes of a 28-byte stride, and at
// 24 bpp it uses 609 of 612.
constexpr int kWidth = 203;  // odd, so rows end in padding at every depth
constexpr int kHeight = 150;

struct Section {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    BYTE* bits = nullptr;
    int stride = 0;
    Section(const Depth& d) {
        // The buffer has room for a full 256-entry table whatever the depth. A positive biHeight
        // makes the section bottom-up, which pixelAt and the core's bottomUp flag both assume.
        std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
        h->biSize = sizeof(BITMAPINFOHEADER);
        h->biWidth = kWidth;
        h->biHeight = kHeight;
        h->biPlanes = 1;
        h->biBitCount = d.bits;
        h->biCompression = BI_RGB;
        if (!d.table.empty()) std::memcpy(h + 1, d.table.data(), d.table.size() * sizeof(RGBQUAD));
        dc = CreateCompatibleDC(nullptr);
        void* p = nullptr;
        bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<BYTE*>(p);
        // Rows are rounded up to whole 32-bit words, the same rule the system uses for DIB
        // sections.
        stride = ((kWidth * d.bits + 31) / 32) * 4;
        // The whole buffer, padding included, starts at the background byte, so the padding check
        // in compare can detect any write past a row's last pixel.
        std::memset(bits, d.background, static_cast<std::size_t>(stride) * kHeight);
        old = SelectObject(dc, bitmap);
        if (!d.table.empty()) SetDIBColorTable(dc, 0, 2, d.table.data());
    }
    ~Section() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

std::uint32_t pixelAt(const BYTE* bits, int stride, int bpp, int x, int y) {
    // Row 0 is stored last in a bottom-up DIB, so y is flipped.
    const BYTE* row = bits + static_cast<std::size_t>(kHeight - 1 - y) * stride;
    switch (bpp) {
    // Bits run from the most significant end, so pixel 0 is bit 7. At 4 bpp an even x is the high
    // nibble.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return x & 1 ? row[x >> 1] & 15 : row[x >> 1] >> 4;
    case 8: return row[x];
    // The stored byte order is blue, green, red, so 24-bit pixels come out as 0xRRGGBB. The
    // default case is 32 bpp and includes the fourth byte.
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default: return row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) | (std::uint32_t(row[4 * x + 3]) << 24);
    }
}

// Draws a scene with the system and with the core on one depth; the number
// of differing pixels, with a picture of the first differences on failure.
int compare(const Scene& scene, const Depth& depth, std::string* where) {
    // Two separate sections of the same depth, one for each side, both starting from the same
    // background.
    Section system(depth), core(depth);
    {
        GdiCanvas canvas(system.dc);
        scene.draw(canvas);
        GdiFlush();
    }
    // The core maps colours through the same palette as the section, converted to plain RGB.
    std::vector<gdicore::Rgb> table;
    for (const RGBQUAD& q : depth.table) table.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue});
    gdicore::Surface s;
    s.bits = core.bits;
    s.width = kWidth;
    s.height = kHeight;
    s.stride = core.stride;
    s.depth = depth.bits;
    s.bottomUp = true;
    s.table = table.data();
    s.tableSize = static_cast<int>(table.size());
    {
        CoreCanvas canvas(s);
        scene.draw(canvas);
    }
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (pixelAt(system.bits, system.stride, depth.bits, x, y) != pixelAt(core.bits, core.stride, depth.bits, x, y)) {
                // Only the first eight differences are spelled out in the failure message, and the
                // count still includes all of them.
                if (differing < 8)
                    *where += " (" + std::to_string(x) + "," + std::to_string(y) + ") system " +
                              std::to_string(pixelAt(system.bits, system.stride, depth.bits, x, y)) + " core " +
                              std::to_string(pixelAt(core.bits, core.stride, depth.bits, x, y));
                ++differing;
            }
    // Padding at the end of each row is never written.
    for (int y = 0; y < kHeight; ++y) {
        // The bytes a row actually uses. Everything from there up to the stride is padding, and it
        // must still hold the background.
        int used = (kWidth * depth.bits + 7) / 8;
        for (int i = used; i < system.stride; ++i)
            if (system.bits[y * system.stride + i] != depth.background) *where += " system wrote padding";
    }
    return differing;
}

class GdiCompare : public ::testing::TestWithParam<std::size_t> {};

TEST_P(GdiCompare, CoreDrawsAsTheSystemAtEveryDepth) {
    const Scene& scene = scenes()[GetParam()];
    std::string report;
    // Every depth is tried even after one fails, and the printed line gives the count for each,
    // which shows which depths disagree.
    for (const Depth& depth : depths()) {
        std::string where;
        int differing = compare(scene, depth, &where);
        report += std::string(" ") + depth.name + "=" + std::to_string(differing);
        EXPECT_EQ(differing, 0) << scene.name << " at " << depth.name << ":" << where;
    }
    std::printf("%-14s differing pixels:%s\n", scene.name, report.c_str());
}

// One test for each scene index. The name generator turns the index into the scene's name, so a
// failure names its scene.
INSTANTIATE_TEST_SUITE_P(Scenes, GdiCompare, ::testing::Range<std::size_t>(0, scenes().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(scenes()[info.param].name);
                         });

// Where GDI refuses, both must refuse the same way.
TEST(GdiCalls, FailLikeTheSystem) {
    LOGBRUSH b{BS_SOLID, 0, 0};
    DWORD zeros[2] = {0, 0};
    SetLastError(0);
    // A user style made only of zero lengths is refused, and the last-error value is checked as
    // well.
    EXPECT_EQ(ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_USERSTYLE, 3, &b, 2, zeros), nullptr);
    EXPECT_EQ(GetLastError(), 87u);
    DWORD many[17];
    for (DWORD& d : many) d = 2;
    // Seventeen style entries are refused and sixteen are accepted, so the limit lies between the
    // two.
    EXPECT_EQ(ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_USERSTYLE, 3, &b, 17, many), nullptr);
    HPEN sixteen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_USERSTYLE, 3, &b, 16, many);
    EXPECT_NE(sixteen, nullptr);
    DeleteObject(sixteen);
    HDC dc = CreateCompatibleDC(nullptr);
    POINT one{1, 1};
    // A polyline with one point fails, and a later GdiFlush still reports success.
    EXPECT_FALSE(Polyline(dc, &one, 1));
    EXPECT_TRUE(GdiFlush());
    DeleteDC(dc);
}

}  // namespace
