// The resize tool: the four edges of a raster's canvas moved outwards (a
// border of the canvas colour) or inwards (pixels cut off), by dragging their
// handles in a view or typing the amounts, and the resized raster written by
// `resize apply`.
//
// The amounts (ResizeMargins: bottom, top, left, right; pixels) are measured
// with y running down from the raster's top edge (y_down = height - y), so
// that each moves the edge its name says; positive moves the edge outwards.
#include "operations.h"
#include "resize.h"
#include "tools.h"

#include "bitmap.h"
#include "blocks.h"
#include "globals.h"
#include "guards.h"
#include "output.h"
#include "rasterinfo.h"
#include "seams.h"

#include <host/dialog.h>
#include <host/mdl.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The grab distance is this share of the view's diagonal (design units).
constexpr double kGrabShare = 0.02;
// Element colours of the outline and of the grabbed edge's handle.
constexpr std::uint32_t kOutlineColour = 0;
constexpr std::uint32_t kGrabbedColour = 3;
constexpr std::uint32_t kOutlineWeight = 2;
// An arrowhead's sides: this share of the arrow's length.
constexpr double kHeadShare = 0.3;

enum Edge : int { kNoEdge = 0, kBottom = 1, kTop = 2, kLeft = 3, kRight = 4 };

// The tool's state while it runs.
bool b__resizing = false;
int n__grabbed = kNoEdge;
double d__grabDistance = 0.0;
DPoint3d s__handles[4];              // midpoint of each edge (index edge - 1)
std::int32_t s__savedMargins[4];     // the amounts when the edge was grabbed
MSElement s__outline;

std::int32_t& margin(int edge) { return s__globals.ResizeMargins[edge - 1]; }

void synchronise() {
    if (MSDialogP settings = mdlDialog_getToolSettings()) mdlDialog_itemsSynch(settings);
}

// "width x height" with the locale's digit grouping.
void sizeText(char* out, double width, double height) {
    const std::string w = pc_numberFmt(static_cast<std::uint32_t>(std::max(0.0, width)));
    const std::string h = pc_numberFmt(static_cast<std::uint32_t>(std::max(0.0, height)));
    std::snprintf(out, kResizeTextSize, "%s x %s", w.c_str(), h.c_str());
}

double newWidth() { return ps__raster->width + margin(kLeft) + margin(kRight); }
double newHeight() { return ps__raster->height + margin(kTop) + margin(kBottom); }

// The corners of the new outline in design coordinates: top-left, top-right,
// bottom-right, bottom-left.
void outlineCorners(DPoint3d corners[4]) {
    const t_rasterInfo* rec = ps__raster;
    const double left = -margin(kLeft), right = rec->width + margin(kRight);
    const double top = rec->height + margin(kTop), bottom = -margin(kBottom);  // y up
    v_pixelToDesign(rec, left, top, &corners[0]);
    v_pixelToDesign(rec, right, top, &corners[1]);
    v_pixelToDesign(rec, right, bottom, &corners[2]);
    v_pixelToDesign(rec, left, bottom, &corners[3]);
}

DPoint3d mid(const DPoint3d& a, const DPoint3d& b) { return DPoint3d{(a.x + b.x) / 2, (a.y + b.y) / 2, 0.0}; }

// An arrow from `from` along `dir` (unit) of the grab distance's length.
void arrow(const DPoint3d& from, double dx, double dy, std::uint32_t colour, int drawMode) {
    const double d = d__grabDistance, h = kHeadShare * d;
    const DPoint3d tip{from.x + dx * d, from.y + dy * d, 0.0};
    const DPoint3d points[5] = {from, tip, {tip.x - dx * h - dy * h, tip.y - dy * h + dx * h, 0.0}, tip,
                                {tip.x - dx * h + dy * h, tip.y - dy * h - dx * h, 0.0}};
    MSElement* line = &s__outline;
    mdlLineString_create(line, nullptr, points, 5);
    std::uint32_t weight = 0;
    std::int32_t style = 0;
    mdlElement_setSymbology(line, &colour, &weight, &style);
    mdlElement_display(line, drawMode);
}

// Computes the handles of the current amounts; with `drawMode` other than -1
// also shows the outline and the handles.
void outline(int drawMode) {
    DPoint3d c[4];
    outlineCorners(c);
    s__handles[kBottom - 1] = mid(c[2], c[3]);
    s__handles[kTop - 1] = mid(c[0], c[1]);
    s__handles[kLeft - 1] = mid(c[3], c[0]);
    s__handles[kRight - 1] = mid(c[1], c[2]);
    if (drawMode < 0) return;
    const DPoint3d centre = mid(c[0], c[2]);
    mdlShape_create(&s__outline, nullptr, c, 4, 0);
    std::uint32_t colour = kOutlineColour, weight = kOutlineWeight;
    std::int32_t style = 0;
    mdlElement_setSymbology(&s__outline, &colour, &weight, &style);
    mdlElement_display(&s__outline, drawMode);
    for (int edge = kBottom; edge <= kRight; ++edge) {
        const DPoint3d& h = s__handles[edge - 1];
        double dx = h.x - centre.x, dy = h.y - centre.y;
        const double length = std::hypot(dx, dy);
        if (length <= 0) continue;
        dx /= length;
        dy /= length;
        const std::uint32_t handleColour = edge == n__grabbed ? kGrabbedColour : kOutlineColour;
        arrow(h, dx, dy, handleColour, drawMode);
        arrow(h, -dx, -dy, handleColour, drawMode);
    }
}

// Moves the grabbed edge to the cursor (pixels, y down); an edge never passes
// the opposite one.
void dragEdge(const DPoint3d* point) {
    DPoint3d p;
    v_designToPixel(nullptr, &p, point);
    const double width = ps__raster->width, height = ps__raster->height;
    const double x = p.x, y = height - p.y;
    switch (n__grabbed) {
        case kBottom:
            if (y > 0 && y > -margin(kTop)) margin(kBottom) = static_cast<std::int32_t>(y - height);
            break;
        case kTop:
            if (y < height && y < height + margin(kBottom)) margin(kTop) = static_cast<std::int32_t>(-y);
            break;
        case kLeft:
            if (x < width && x < width + margin(kRight)) margin(kLeft) = static_cast<std::int32_t>(-x);
            break;
        case kRight:
            if (x > 0 && x > -margin(kLeft)) margin(kRight) = static_cast<std::int32_t>(x - width);
            break;
        default: break;
    }
    synchronise();
}

void resizeDynamics(const DPoint3d* point, int, int drawMode) {
    if (!ps__raster) return;
    if (drawMode == DRAW_MODE_TempDraw) {
        if (n__grabbed != kNoEdge) dragEdge(point);
        sizeText(s__globals.ResizeText2, newWidth(), newHeight());
        synchronise();
    }
    outline(drawMode);
}

void resizeDataPoint(const DPoint3d* point, int) {
    if (n__grabbed != kNoEdge) {
        n__grabbed = kNoEdge;  // dropped: the amounts stay as dragged
        return;
    }
    outline(-1);
    for (int edge = kBottom; edge <= kRight; ++edge)
        if (mdlVec_distance(point, &s__handles[edge - 1]) < d__grabDistance) {
            n__grabbed = edge;
            std::memcpy(s__savedMargins, s__globals.ResizeMargins, sizeof s__savedMargins);
            return;
        }
}

void resizeReset() {
    if (n__grabbed != kNoEdge) {
        std::memcpy(s__globals.ResizeMargins, s__savedMargins, sizeof s__savedMargins);
        n__grabbed = kNoEdge;
        sizeText(s__globals.ResizeText2, newWidth(), newHeight());
        synchronise();
        return;
    }
    mdlState_startDefaultCommand();
}

void resizeCleanup() {
    b__resizing = false;
    n__grabbed = kNoEdge;
}

}  // namespace

void v_resizeStart(int view) {
    n__grabbed = kNoEdge;
    DPoint3d delta{};
    mdlView_getParameters(nullptr, nullptr, &delta, nullptr, view >= 1 ? view : 1);
    delta.z = 0;
    d__grabDistance = kGrabShare * mdlVec_magnitude(&delta);
    mdlState_startPrimitive(resizeDataPoint, resizeReset, 0, 0);
    StateCallback::SetComplexDynamicsFunction(resizeDynamics);
    StateCallback::SetCommandCleanupFunction(resizeCleanup);
    b__resizing = true;
    outline(-1);
    sizeText(s__globals.ResizeText1, ps__raster->width, ps__raster->height);
    sizeText(s__globals.ResizeText2, newWidth(), newHeight());
    v_toolSettingsRefresh();
}

void v_resizeMarginChanged(int edge) {
    if (edge < kBottom || edge > kRight || !b__resizing || !ps__raster) return;
    if (edge != n__grabbed)
        s__savedMargins[edge - 1] = margin(edge);  // a later reset keeps it
    else
        n__grabbed = kNoEdge;
    sizeText(s__globals.ResizeText2, newWidth(), newHeight());
    synchronise();
}

void v_resizeExecute() {
    if (!b__resizing || !ps__raster) return;  // no raster is being resized
    t_rasterInfo* rec = ps__raster;
    // y up: the bottom edge lies `bottom` pixels below the raster's first row.
    t_pixelRect rect{-static_cast<double>(margin(kLeft)), -static_cast<double>(margin(kBottom)), newWidth(), newHeight(), 1};
    Point2d size{static_cast<int>(rect.width), static_cast<int>(rect.height)};
    if (size.x <= 0 || size.y <= 0) return;
    DPoint3d origin;
    v_pixelToDesign(rec, rect.x, rect.y, &origin);
    MSRasterBlockFormat format{};
    format.colorMode = rec->paletteMode;
    {
        UndoGroup undo;
        BlockBuffer block;
        v_blockCanvas(block.out(), &size);
        if (!block.get()) return;
        ClipMasksOff masks;
        {
            NeutralRendering neutral;
            // Pixels outside the raster keep the canvas colour.
            if (j_blockRead(block.out(), &format, &rect, &size) != 0) return;
        }
        v_outputRasterWrite(block.get(), &size, &origin, nullptr, nullptr, "resized", s__globals.ResizeCopy, 0, 1);
    }
    mdlState_startDefaultCommand();
}
