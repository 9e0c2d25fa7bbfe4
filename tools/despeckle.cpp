// The despeckle tool: specks removed by the despeckle library from a fence, a
// block or a whole monochrome raster, after the user agrees.
//
// The pixels go to the library as a packed 1-bit bitmap read with the
// despeckle polarity (paper is a set bit, so ink is the bitmap's black); the
// library paints each speck's bounding box white (paper). For a fence that is
// not a rectangle the library sees the whole bounding rectangle: the outside
// of the fence is painted paper before the call, and an AND with a copy whose
// inside is paper puts the outside back afterwards.
#include "despeckle.h"

#include "library.h"
#include "operations.h"
#include "tools.h"

#include "bitmap.h"
#include "blocks.h"
#include "globals.h"
#include "guards.h"
#include "messages.h"
#include "rasterinfo.h"
#include "resources.h"

#include <dotpurge.h>

#include <host/mdl.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

constexpr const char* kLibraryName = "DOTPURGE.DLL";

using InitEntry = decltype(&DESPECKLE_Init);
using RemoveEntry = decltype(&DESPECKLE_RemovePoints);
using DoneEntry = decltype(&DESPECKLE_Done);

// Nothing of the library's work is kept; the user learns why.
void reportFailure(const std::string& why) {
    j_messageCenter(OUTPUTMESSAGE_WARNING, formatText("%s: despeckle failed; nothing was changed.", kProductName).c_str(),
                    why.c_str(), false);
}

int loadLibrary() {
#ifdef PELMEND64
    const int rc = j_despeckleInit(s__globals.HostIsV10);
#else
    const int rc = j_despeckleInit();
#endif
    // A missing library would otherwise end the command without a word.
    if (rc != 0) reportFailure(formatText("The despeckle library %s cannot be loaded.", kLibraryName));
    return rc;
}

// Why the library gave no count (detail of the message center entry).
std::string failureText(int result) {
    switch (result) {
        case -2: return "The despeckle library opened no session (DESPECKLE_Init is missing or failed).";
        case kDespeckleNoEntry: return "The despeckle library has no entry DESPECKLE_RemovePoints.";
        default: return formatText("DESPECKLE_RemovePoints: %s (%d).", DotpurgeErrorText(result), result);
    }
}

// Tells the user what the library found and whether to keep it: true when the
// removal is accepted.
bool removalAccepted(int found) {
    if (found < 0) {
        reportFailure(failureText(found));
        return false;
    }
    if (found == 0) {
        j_msgBox(MSGBOX_OK,
                 "PelMender found no pixels to despeckle. Try Despeckle again\nwith a larger number of contiguous "
                 "pixels defined.",
                 MSGBOX_ICON_INFORMATION);
        return false;
    }
    if (!s__globals.DisplayPrompts) return true;
    std::string question =
        found == 1 ? std::string("PelMender has found 1 speckle. Would you like to remove it?")
                   : formatText("PelMender has found %s speckles. Would you like to remove them?",
                                pc_numberFmt(static_cast<std::uint32_t>(found)));
    return j_msgBox(MSGBOX_YESNO, question.c_str(), MSGBOX_ICON_QUESTION) == ACTIONBUTTON_YES;
}

// The library's count for the bridge's bitmap, put to the user: true when the
// removal is kept.
bool specksRemoved() {
    return removalAccepted(j_despeckleRemovePoints(s__globals.DespeckleX, s__globals.DespeckleY));
}

// Reads `rect` of the current raster with the neutral despeckle rendering.
int readBlock(std::uint8_t** block, MSRasterBlockFormat* format, const t_pixelRect* rect, Point2d* size) {
    NeutralRendering neutral;
    return j_blockRead(block, format, rect, size);
}

// Despeckles the block of `area` (ShapeCount points) of the current raster.
void despeckleShape(const DPoint3d* area, int view) {
    t_rasterInfo* record = ps__raster;
    UndoGroup undo;
    t_pixelRect rect{};
    v_pointsToPixelRect(record, &rect, nullptr, area, ShapeCount, 1);
    if (!b_pixelRectOnRaster(&rect, record->whole)) return;
    std::vector<DPoint2d> polygon(static_cast<std::size_t>(ShapeCount));
    v_pointsToPixelPolygon(&rect, polygon.data(), area, ShapeCount);

    MSRasterBlockFormat format{};
    format.colorMode = record->colorMode;
    Point2d size{};
    BlockBuffer block, copy;
    if (readBlock(block.out(), &format, &rect, &size) != 0) return;
    // The library sees paper outside the area; the copy keeps what is there.
    v_blockCopy(copy.out(), block.get(), &size);
    if (!copy.get() || j_blockPolygonFill(block.get(), &size, polygon.data(), ShapeCount, 1) != 0 ||
        j_blockPolygonFill(copy.get(), &size, polygon.data(), ShapeCount, 0) != 0)
        return;

    BitmapBridge bitmap(&size);
    if (bitmap.init(block.get(), record->bitsPerPixel, pc_blockPalette(record, format)) != 0) return;
    if (loadLibrary() != 0) return;
    bool accepted = specksRemoved();
    bitmap.release(block.get());
    if (!accepted) return;

    // The outside of the area comes back from the copy.
    std::int32_t bytes = j_blockSize(&size);
    for (std::int32_t i = 0; i < bytes; ++i) block.get()[i] &= copy.get()[i];
    if (j_blockWrite(block.get(), &format, &rect, &size) == 0 && record->bitsPerPixel > 1 && view >= 1)
        mdlView_updateSingle(view - 1);
}

// Despeckles the whole current raster; the library goes at once, also when
// the bitmap could not be made.
void despeckleRaster(int view) {
    t_rasterInfo* record = ps__raster;
    MSRasterBlockFormat format{};
    format.colorMode = record->paletteMode;
    t_pixelRect rect = record->whole;
    Point2d size{};
    BlockBuffer block;
    UndoGroup undo;
    LibraryScope library(v_despeckleRelease);
    v_toolPrompt(kPromptWorking);
    if (readBlock(block.out(), &format, &rect, &size) != 0 || loadLibrary() != 0) return;

    BitmapBridge bitmap(&size);
    if (bitmap.init(block.get(), record->bitsPerPixel, pc_blockPalette(record, format)) != 0) return;
    bool accepted = specksRemoved();
    bitmap.release(block.get());
    if (accepted && j_blockWrite(block.get(), &format, &rect, &size) == 0 && view >= 1) mdlView_updateSingle(view - 1);
}

}  // namespace

// ------------------------------------------------------------ library binding

#ifdef PELMEND64
extern "C" int j_despeckleInit(int hostIsV10) {
    const int pair = hostIsV10 ? 1 : 0;
#else
extern "C" int j_despeckleInit() {
    const int pair = 0;
#endif
    return j_libraryOpen<InitEntry>(kLibraryName, "DESPECKLE_Init", pair, v_despeckleRelease);
}

extern "C" int j_despeckleRemovePoints(int wMax, int hMax) {
    if (!pv__libraryModule) return -1;
    if (!pv__librarySession) return -2;
    RemoveEntry remove = pv_libraryEntry<RemoveEntry>("DESPECKLE_RemovePoints");
    if (!remove) return kDespeckleNoEntry;
    std::int64_t found = remove(static_cast<DOTPURGE_SESSION*>(pv__librarySession), pv__bitmapHandle, wMax, hMax);
    return static_cast<int>(std::clamp<std::int64_t>(found, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

extern "C" void v_despeckleRelease() { v_libraryRelease<DoneEntry>("DESPECKLE_Done"); }

// ---------------------------------------------------------------- operations

void v_despeckleArea(const DPoint3d* point, int view) {
    // Later data points despeckle the shape moved to the point.
    static DPoint3d moved[kShapeMax];
    const DPoint3d* area = ShapePoints;
    if (PointCount > 0) {
        v_shapeTransform(moved, point);
        area = moved;
    }
    if (j_toolRasterUnderArea(area, ShapeCount, view, 0) != 0) return;
    if (PointCount == 0) {
        PointCount = 1;
        AnchorPoint = *point;
        StateCallback::SetComplexDynamicsFunction(v_dragDynamics);
        v_blockOutlineErase();
    } else {
        v_dragDynamics(point, view, DRAW_MODE_Normal);
    }
    despeckleShape(area, view);
}

void v_despeckleWhole(int view) {
    despeckleRaster(view);
    mdlState_startDefaultCommand();
}
