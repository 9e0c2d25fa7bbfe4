// The stamp tool: vector elements of the design burnt into the pixels of a
// raster attachment, and the drawing functions it draws them with.
//
// A stamp is two passes over the same elements (j_stampScan): the counting
// pass measures the pixel rectangle they cover and counts them (and asks the
// user), the stamping pass draws them into a DIB section made from that
// rectangle's pixels and removes the stamped elements when StampDelete says
// so. Elements are reduced to polylines and polygons in pixel coordinates
// (columns from the left, rows from the top of StampRect) and drawn with the
// GDI on the bridge's memory device context (pv__bitmapDC).
//
// The state below is process-wide and belongs to the one running stamp.
#pragma once

#include "rasterinfo.h"

#include <host/clip.h>
#include <host/element.h>

#include <windows.h>

#include <cstdint>
#include <vector>

// Most dash lengths of a stamp line style (the GDI takes 16 of them).
constexpr int kStampDashMax = 32;
// Entries of the region table a grouped hole fills without growing it; the
// table grows for a grouped hole of more components.
constexpr int kStampRegionMax = 100;

// How one element is drawn (fields in this order).
struct t_stampSymbology {
    std::int32_t width;                  // pen width in pixels
    std::int32_t dashes[kStampDashMax];  // dash, gap, dash, ... in pixels
    std::int32_t dashCount;              // 2 or more: a dashed pen; else solid
    std::uint8_t lineColor[3];           // R, G, B
    std::uint8_t fillColor[3];           // R, G, B
    std::uint8_t bgColor[3];             // R, G, B: the brush of an unfilled polygon
    std::int32_t filled;                 // 1: polygons take fillColor
};

// One polygon of a grouped hole, kept until the group is drawn.
struct t_stampRegion {
    POINT* points;  // a copy (std::malloc), released when the table is emptied
    std::int32_t count;
    std::int32_t isHole;
    t_stampSymbology symbology;  // its outline's
};

// ------------------------------------------------------------ stamp state

extern t_pixelRect StampRect;          // pixels read, drawn on and written back
extern std::int32_t StampCounting;     // 1 counting pass, 0 stamping pass
extern std::int32_t StampFirstRange;   // the next element range starts StampRect afresh
extern std::int32_t StampCount;        // elements to stamp (counting pass)
extern std::int32_t StampInsideClip;   // the element drawn is already cut to the area
extern std::int32_t StampGroup;        // inside a cell's components
extern std::int32_t StampRegionFlag;   // inside a grouped hole whose solid is filled
extern ClipDescrP StampClip;           // the stamp area (the fence of the pass)
extern std::int32_t StampFillDisplay;  // StampView shows fills

extern std::vector<t_stampRegion> StampRegions;
extern t_stampSymbology StampRegionFill;  // the fill of the collected regions

// One pass over the elements of the stamp area (StampMode, StampView, the
// current raster). countOnly 1: grows StampRect, counts and asks; 0: draws on
// the bridge's DIB section and removes stamped elements (StampDelete).
// Returns the number of elements to stamp: 0 when there are none (the user
// has been told) or the user said No.
int j_stampScan(int countOnly);

// ------------------------------------------------------ drawing functions
// All draw on the DIB section of the bitmap bridge (pv__bitmapDC) and end with
// GdiFlush; null points or symbology draw nothing. Points are whole pixels (x right, y down from the top-left).
// Colours: on 24 and 32-bit sections, whose pixels the GDI stores blue, green,
// red while the raster's blocks hold red, green, blue, a colour R, G, B goes
// to the GDI as R x 65536 + G x 256 + B, so the bytes come out in the
// raster's order; on sections with a colour table the GDI looks the colour
// itself up in the table.

extern "C" {
// The stamp pen: geometric, flat ends, `width` pixels, solid brush of the line
// colour; user-styled with the dash lengths when there are two or more. Null
// when the GDI refuses it (more than 16 dash lengths, all of them 0).
HPEN pv_stampPen(const t_stampSymbology* symbology);
// A polyline through `count` points.
void v_stampDrawLineString(const POINT* points, int count, const t_stampSymbology* symbology);
// A polygon (alternate fill) with the fill colour, or the background colour
// when the filled flag is clear, outlined with the pen.
void v_stampDrawPolygon(const POINT* points, int count, const t_stampSymbology* symbology);
// Appends a copy of the polygon to the region table.
void v_stampCreateRegion(const POINT* points, int count, const t_stampSymbology* symbology, int isHole);
// Fills the collected regions as one (entry 0, then each entry joined by
// union, or by exclusive-or for a hole) with the fill colour of `fill`, draws
// every entry's outline with its own symbology and empties the table.
// Nothing when the table is empty; a null `fill` draws the outlines only.
void v_stampDrawRegions(const t_stampSymbology* fill);
// A solid white line of width 2 from p0 to p1.
void v_stampDrawLine(const POINT* p0, const POINT* p1);
}
