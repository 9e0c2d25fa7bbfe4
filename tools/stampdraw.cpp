// The stamp's drawing functions: polylines, polygons and the regions of a
// grouped hole, drawn with the GDI on the bitmap bridge's DIB section.
#include "stamp.h"

#include "bitmap.h"

#include <cstdlib>
#include <cstring>
#include <new>

std::vector<t_stampRegion> StampRegions;
t_stampSymbology StampRegionFill{};

namespace {

HDC surface() { return static_cast<HDC>(pv__bitmapDC); }

// Whether the bridge's section stores its pixels blue, green, red (24 and 32
// bits) rather than as colour table indices.
bool storesBlueFirst() {
    BITMAP bitmap{};
    if (!pv__bitmapHandle || GetObjectA(static_cast<HGDIOBJ>(pv__bitmapHandle), sizeof bitmap, &bitmap) == 0) return false;
    return bitmap.bmBitsPixel > 8;
}

// The COLORREF of a colour (R, G, B bytes) on the bridge's section.
COLORREF colourOf(const std::uint8_t* rgb) {
    if (storesBlueFirst()) return RGB(rgb[2], rgb[1], rgb[0]);
    return RGB(rgb[0], rgb[1], rgb[2]);
}

// A GDI object selected into the surface for the length of a scope: the
// object before it comes back and the new one is deleted at the end.
class Selected {
  public:
    explicit Selected(HGDIOBJ object) : object_(object) {
        if (object_) previous_ = SelectObject(surface(), object_);
    }
    ~Selected() {
        if (previous_) SelectObject(surface(), previous_);
        if (object_) DeleteObject(object_);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

  private:
    HGDIOBJ object_;
    HGDIOBJ previous_ = nullptr;
};

}  // namespace

extern "C" HPEN pv_stampPen(const t_stampSymbology* symbology) {
    if (!symbology) return nullptr;
    LOGBRUSH brush{BS_SOLID, colourOf(symbology->lineColor), 0};
    const DWORD width = static_cast<DWORD>(symbology->width < 0 ? 0 : symbology->width);
    if (symbology->dashCount < 2) return ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_SOLID, width, &brush, 0, nullptr);
    DWORD dashes[kStampDashMax];
    const int count = symbology->dashCount > kStampDashMax ? kStampDashMax : symbology->dashCount;
    for (int i = 0; i < count; ++i) dashes[i] = static_cast<DWORD>(symbology->dashes[i] < 0 ? 0 : symbology->dashes[i]);
    return ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_USERSTYLE, width, &brush, static_cast<DWORD>(count), dashes);
}

extern "C" void v_stampDrawLineString(const POINT* points, int count, const t_stampSymbology* symbology) {
    if (!points || !symbology) return;
    {
        Selected pen(pv_stampPen(symbology));
        Polyline(surface(), points, count);
    }
    GdiFlush();
}

extern "C" void v_stampDrawPolygon(const POINT* points, int count, const t_stampSymbology* symbology) {
    if (!points || !symbology) return;
    {
        Selected pen(pv_stampPen(symbology));
        Selected brush(CreateSolidBrush(colourOf(symbology->filled ? symbology->fillColor : symbology->bgColor)));
        Polygon(surface(), points, count);
    }
    GdiFlush();
}

extern "C" void v_stampCreateRegion(const POINT* points, int count, const t_stampSymbology* symbology, int isHole) {
    if (!points || count < 1 || !symbology) return;
    auto* copy = static_cast<POINT*>(std::malloc(sizeof(POINT) * static_cast<std::size_t>(count)));
    if (!copy) return;
    std::memcpy(copy, points, sizeof(POINT) * static_cast<std::size_t>(count));
    try {
        StampRegions.push_back(t_stampRegion{copy, count, isHole, *symbology});
    } catch (const std::bad_alloc&) {
        std::free(copy);  // the polygon is left out of the region
    }
}

extern "C" void v_stampDrawRegions(const t_stampSymbology* fill) {
    if (StampRegions.empty()) return;
    HRGN region = !fill ? nullptr : CreatePolygonRgn(StampRegions[0].points, StampRegions[0].count, ALTERNATE);
    for (std::size_t i = 1; region && i < StampRegions.size(); ++i) {
        HRGN part = CreatePolygonRgn(StampRegions[i].points, StampRegions[i].count, ALTERNATE);
        if (!part) continue;
        CombineRgn(region, region, part, StampRegions[i].isHole ? RGN_XOR : RGN_OR);
        DeleteObject(part);
    }
    if (region) {
        HBRUSH brush = CreateSolidBrush(colourOf(fill->fillColor));
        FillRgn(surface(), region, brush);
        DeleteObject(brush);
        DeleteObject(region);
    }
    // The outlines go over the fill's edges.
    for (t_stampRegion& entry : StampRegions) {
        v_stampDrawLineString(entry.points, entry.count, &entry.symbology);
        std::free(entry.points);
    }
    StampRegions.clear();
    GdiFlush();
}

extern "C" void v_stampDrawLine(const POINT* p0, const POINT* p1) {
    if (!p0 || !p1) return;
    {
        Selected pen(CreatePen(PS_SOLID, 2, RGB(255, 255, 255)));
        MoveToEx(surface(), p0->x, p0->y, nullptr);
        LineTo(surface(), p1->x, p1->y);
    }
    GdiFlush();
}
