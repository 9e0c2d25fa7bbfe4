// Copy, move, delete and crop of a block or fence of a raster.
//
// Copy and move take the pixels under the area at the first data point and
// put them down at every later one (move: once), turned by RotationAngle and
// scaled by ScaleX and ScaleY, into the raster under the moved shape, a raster
// enlarged to hold them, or a new raster file. Delete fills the area with the
// canvas colour (or only masks it), crop keeps only the area (or only clips
// the display to it). Every data point that changes pixels is one undo group,
// the element edits of hybrid mode included.
#include "operations.h"
#include "tools.h"

#include "blocks.h"
#include "commands.h"
#include "globals.h"
#include "guards.h"
#include "messages.h"
#include "output.h"
#include "rasterinfo.h"
#include "resources.h"

#include <host/image.h>
#include <host/mdl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kRadiansPerDegree = M_PI / 180.0;

// The shapes of one data point: the source area moved to the destination, and
// both areas as pixel polygons (fixed storage: up to kShapeMax points each).
DPoint3d s__moved[kShapeMax];
DPoint2d s__sourcePolygon[kShapeMax];
DPoint2d s__destinationPolygon[kShapeMax];
// Shape elements are large (5000 vertices): one, kept off the stack.
MSElement s__element;

// A block buffer that knows its allocator: the host's for a block it turned,
// the raster layer's otherwise.
class OwnedBlock : ScopeGuard {
  public:
    ~OwnedBlock() { free(); }
    std::uint8_t* get() const { return buffer_; }
    std::uint8_t** out() { return &buffer_; }
    // Takes over a buffer of the host's allocator.
    void adoptHost(std::uint8_t* buffer) {
        free();
        buffer_ = buffer;
        host_ = true;
    }
    void free() {
        if (host_)
            dlmSystem_mdlFree(buffer_);
        else
            v_blockFree(&buffer_);
        buffer_ = nullptr;
        host_ = false;
    }

  private:
    std::uint8_t* buffer_ = nullptr;
    bool host_ = false;
};

// The design point of a rectangle's lower-left pixel corner.
DPoint3d cornerOf(const t_pixelRect& rect) {
    DPoint3d out;
    v_pixelToDesign(ps__raster, rect.x, rect.y, &out);
    return out;
}

// Makes `raster` the current raster with its (already open) record.
bool makeCurrent(DgnRasterP raster) {
    t_rasterInfo* record = ps_rasterFind(raster);
    if (!record) return false;
    pv__raster = raster;
    ps__raster = record;
    return true;
}

// Switches the display clipping of the current raster on (the masks and the
// boundary of the attachment are applied).
void clippingOn() {
    MSRasterRenderingInfo rendering{};
    mdlRaster_renderingInfoGet(&rendering, pv__raster);
    rendering.clipOn = 1;
    mdlRaster_renderingInfoSet(pv__raster, &rendering, kUpdateAll);
}

// A new element descriptor of the closed shape of `points` (null on failure).
MSElementDescr* shapeDescr(const DPoint3d* points, int count) {
    if (mdlShape_create(&s__element, nullptr, points, count, 0) != 0) return nullptr;
    MSElementDescr* descr = nullptr;
    mdlElmdscr_new(&descr, nullptr, &s__element);
    return descr;
}

// Reads `rect` of the current raster with neutral display settings.
int readNeutral(std::uint8_t** block, MSRasterBlockFormat* format, const t_pixelRect* rect, Point2d* size) {
    NeutralRendering neutral;
    return j_blockRead(block, format, rect, size);
}

// Rasters of more than one bit a pixel are redrawn after their pixels change.
void redraw(int view) {
    if (ps__raster && ps__raster->bitsPerPixel > 1 && view >= 1) mdlView_updateSingle(view - 1);
}

// Hybrid mode: the elements inside the fence get the same operation.
void elementsToo(const DPoint3d* point) {
    if (s__globals.HybridMode != 1) return;
    ElementDestination = *point;
    mdlFence_process(point);
}

// ------------------------------------------------------------------- delete

void deleteMaskOnly(const DPoint3d* area) {
    clippingOn();
    if (MSElementDescr* descr = shapeDescr(area, ShapeCount)) {
        mdlRaster_clipMaskAdd(pv__raster, descr, kUpdateAll);
        mdlElmdscr_freeAll(&descr);
    }
}

void deletePixels(const DPoint3d* area, int view) {
    t_pixelRect rect{};
    v_pointsToPixelRect(nullptr, &rect, nullptr, area, ShapeCount, 1);
    if (!b_pixelRectOnRaster(&rect, ps__raster->whole)) return;
    v_pointsToPixelPolygon(&rect, s__sourcePolygon, area, ShapeCount);
    MSRasterBlockFormat format{};
    format.colorMode = ps__raster->colorMode;
    Point2d size{};
    BlockBuffer block;
    if (readNeutral(block.out(), &format, &rect, &size) != 0) return;  // reported
    if (j_blockPolygonFill(block.get(), &size, s__sourcePolygon, ShapeCount, 0) != 0) return;
    if (j_blockWrite(block.get(), &format, &rect, &size) == 0) redraw(view);
}

// --------------------------------------------------------------------- crop

void cropClipOnly() {
    clippingOn();
    if (MSElementDescr* descr = shapeDescr(ShapePoints, ShapeCount)) {
        mdlRaster_clipBoundarySet(pv__raster, descr, nullptr, kUpdateAll);
        mdlElmdscr_freeAll(&descr);
    }
}

void cropPixels() {
    t_pixelRect rect{};
    v_pointsToPixelRect(nullptr, &rect, nullptr, ShapePoints, ShapeCount, 1);
    // A crop never reaches beyond the raster: the cropped raster is the part
    // of the area that has pixels.
    if (!b_pixelRectOnRaster(&rect, ps__raster->whole)) return;
    const DPoint3d corner = cornerOf(rect);
    v_pointsToPixelPolygon(&rect, s__sourcePolygon, ShapePoints, ShapeCount);
    MSRasterBlockFormat format{};
    format.colorMode = ps__raster->paletteMode;
    Point2d size{};
    BlockBuffer block;
    UndoGroup undo;
    v_toolPrompt(kPromptWorking);
    ClipMasksOff masks;
    if (readNeutral(block.out(), &format, &rect, &size) != 0) return;
    if (j_blockPolygonFill(block.get(), &size, s__sourcePolygon, ShapeCount, 1) != 0) return;
    v_outputRasterWrite(block.get(), &size, &corner, nullptr, nullptr, "cropped", s__globals.CropCopy, 0, 1);
}

// ------------------------------------------------------------ copy and move

// The shape transform of one point (rotation and scale about AnchorPoint, then
// moved to `point`), as the drag shows it.
DPoint3d transformed(const DPoint3d& p, const DPoint3d* point) {
    RotMatrix r;
    mdlRMatrix_fromAngle(&r, s__globals.RotationAngle * kRadiansPerDegree);
    DPoint3d d{(p.x - AnchorPoint.x) * s__globals.ScaleX, (p.y - AnchorPoint.y) * s__globals.ScaleY, 0.0};
    mdlRMatrix_rotatePoint(&d, &r);
    return DPoint3d{d.x + point->x, d.y + point->y, 0.0};
}

// What the destination of a paste turned out to be.
enum class Destination { Raster, Enlarged, NewFile, None };

// Finds and opens the raster under the moved shape (ps__raster is the
// source's record on entry). Asks about a new file or an enlargement as the
// settings say.
Destination findDestination(int view) {
    if (s__globals.CreateNewFile) return Destination::NewFile;
    DgnRasterP raster = pv_rasterAtPoints(s__moved, ShapeCount, view);
    if (!raster) {
        std::string question = formatText("%s %s",
                                          AreaMode == kAreaFence ? "Fence is outside raster boundary."
                                                                 : "Block is outside raster boundary.",
                                          "Would you like to create a new raster file?");
        return j_msgBox(MSGBOX_YESNO, question.c_str(), MSGBOX_ICON_QUESTION) == ACTIONBUTTON_YES ? Destination::NewFile
                                                                                                  : Destination::None;
    }
    pv__raster = raster;
    t_rasterInfo* record = ps_rasterOpen(raster, 0, 1);
    if (!record) return Destination::None;
    ps__raster = record;
    if (s__globals.ResizeDestination) return Destination::Enlarged;
    t_pixelRect extended = record->whole;
    v_pointsToPixelRect(nullptr, &extended, nullptr, s__moved, ShapeCount, 0);
    if (extended.width == record->whole.width && extended.height == record->whole.height) return Destination::Raster;
    switch (j_msgBox(MSGBOX_YESNOCANCEL,
                     "A portion of the copied data falls outside the boundary of the destination raster file. Would "
                     "you like to resize the destination raster file's canvas so the copied data will fit?",
                     MSGBOX_ICON_QUESTION)) {
        case ACTIONBUTTON_YES: return Destination::Enlarged;
        case ACTIONBUTTON_NO: return Destination::Raster;
        default: return Destination::None;
    }
}

// The move's source area becomes canvas in the kept copy, which is written
// back: the source is cleared before anything lands at the destination.
bool clearSource(std::uint8_t* copy, MSRasterBlockFormat format, const t_pixelRect& rect, const Point2d& size,
                 int count) {
    DgnRasterP destination = pv__raster;
    if (!makeCurrent(SourceRaster)) return false;
    bool done = j_blockPolygonFill(copy, &size, s__sourcePolygon, count, 0) == 0 &&
                j_blockWrite(copy, &format, &rect, &size) == 0;
    makeCurrent(destination);
    return done;
}

// Enlarges the current raster so that the moved shape fits: the raster with a
// border of canvas written through the output writer (it takes the
// attachment's place). False after a report or when nothing was written.
bool enlargeDestination() {
    t_pixelRect extended = ps__raster->whole;
    v_pointsToPixelRect(nullptr, &extended, nullptr, s__moved, ShapeCount, 0);
    if (extended.width == ps__raster->whole.width && extended.height == ps__raster->whole.height) return true;
    const bool isSource = pv__raster == SourceRaster;
    const DgnRasterP before = pv__raster;
    const DPoint3d corner = cornerOf(extended);
    {
        ClipMasksOff masks;
        MSRasterBlockFormat format{};
        format.colorMode = ps__raster->paletteMode;
        Point2d size{static_cast<int>(extended.width), static_cast<int>(extended.height)};
        BlockBuffer canvas;
        v_blockCanvas(canvas.out(), &size);
        if (!canvas.get() || readNeutral(canvas.out(), &format, &extended, &size) != 0) return false;
        v_outputRasterWrite(canvas.get(), &size, &corner, nullptr, nullptr, "resized", s__globals.ResizeCopy, 0, 1);
    }
    if (pv__raster == before) return false;  // the writer has reported
    ps__raster = ps_rasterOpen(pv__raster, 0, 1);
    if (!ps__raster) return false;
    if (isSource) SourceRaster = pv__raster;
    return true;
}

// Puts the source block down in the current raster over the moved shape.
void paste(OwnedBlock* block, Point2d blockSize, int view) {
    t_pixelRect rect{};
    v_pointsToPixelRect(nullptr, &rect, nullptr, s__moved, ShapeCount, 1);
    v_pointsToPixelPolygon(&rect, s__destinationPolygon, s__moved, ShapeCount);
    const bool plain = j_polygonIsPartial(&rect, s__destinationPolygon, ShapeCount) == 0;
    if (s__globals.RotationAngle != 0) {
        std::uint8_t* turned = nullptr;
        Point2d turnedSize{};
        if (mdlImage_rotate(&turned, &turnedSize, block->get(), &blockSize, ps__raster->imageFormat,
                            s__globals.RotationAngle) == 0) {
            block->adoptHost(turned);
            blockSize = turnedSize;
        }
    }
    MSRasterBlockFormat format{};
    format.colorMode = ps__raster->colorMode;
    Point2d size{};
    BlockBuffer prior, pasted;
    NeutralRendering neutral;
    if (j_blockRead(prior.out(), &format, &rect, &size) != 0) return;
    if (j_blockWrite(block->get(), &format, &rect, &blockSize) != 0) return;
    block->free();
    if (j_blockRead(pasted.out(), &format, &rect, &size) != 0) return;
    if (!plain) {
        if (j_blockPolygonFill(pasted.get(), &size, s__destinationPolygon, ShapeCount, 1) != 0) return;
        if (!s__globals.MergePixels &&
            j_blockPolygonFill(prior.get(), &size, s__destinationPolygon, ShapeCount, 0) != 0)
            return;
    }
    if (!plain || s__globals.MergePixels) {
        v_blockMerge(prior.get(), pasted.get(), ps_rasterFind(SourceRaster), &size);
        if (j_blockWrite(prior.get(), &format, &rect, &size) != 0) return;
    }
    (void)view;
}

// One destination data point of copy or move.
void copyMoveTo(const DPoint3d* point, int view) {
    const bool move = CurrentCommand == kCmdMove;
    if (!makeCurrent(SourceRaster)) return;
    t_pixelRect rect{};
    v_pointsToPixelRect(nullptr, &rect, nullptr, ShapePoints, ShapeCount, 1);
    const DPoint3d corner = cornerOf(rect);
    v_pointsToPixelPolygon(&rect, s__sourcePolygon, ShapePoints, ShapeCount);
    MSRasterBlockFormat format{};
    format.colorMode = ps__raster->colorMode;
    Point2d size{static_cast<int>(rect.width), static_cast<int>(rect.height)};

    UndoGroup undo;
    OwnedBlock block;
    BlockBuffer kept;
    // The part of the area beyond the raster reads as canvas.
    v_blockCanvas(block.out(), &size);
    if (!block.get() || readNeutral(block.out(), &format, &rect, &size) != 0) return;
    if (move) {
        v_blockCopy(kept.out(), block.get(), &size);
        if (!kept.get()) return;
    }
    for (int i = 0; i < ShapeCount; ++i) s__moved[i] = transformed(ShapePoints[i], point);

    Destination destination = findDestination(view);
    if (destination == Destination::None) {
        makeCurrent(SourceRaster);
        return;  // nothing changed; the operation waits for a destination
    }
    if (move && !clearSource(kept.get(), format, rect, size, ShapeCount)) return;
    kept.free();

    if (destination == Destination::NewFile) {
        makeCurrent(SourceRaster);
        const DPoint3d moved = transformed(corner, point);
        if (j_blockPolygonFill(block.get(), &size, s__sourcePolygon, ShapeCount, 1) != 0) return;
        const double scale[2] = {s__globals.ScaleX, s__globals.ScaleY};
        v_outputRasterWrite(block.get(), &size, &moved, scale, nullptr, "copied", 1, 1, 0);
    } else {
        if (destination == Destination::Enlarged && !enlargeDestination()) return;
        paste(&block, size, view);
    }
    block.free();
    elementsToo(point);
    redraw(view);
}

}  // namespace

void v_pixelToDesign(const t_rasterInfo* record, double x, double y, DPoint3d* out) {
    double skew = record->affinity * kRadiansPerDegree;
    DPoint3d p{x * record->pixelSizeX - y * record->pixelSizeY * std::sin(skew), y * record->pixelSizeY * std::cos(skew),
               0.0};
    RotMatrix m;
    mdlRMatrix_fromAngle(&m, record->rotation * kRadiansPerDegree);
    mdlRMatrix_rotatePoint(&p, &m);
    *out = DPoint3d{p.x + record->origin.x, p.y + record->origin.y, 0.0};
}

void v_deleteOperation(const DPoint3d* point, int view) {
    const int maskOnly = s__globals.MaskMethod == 0;
    const DPoint3d* area = ShapePoints;
    if (PointCount > 0) {
        v_shapeTransform(s__moved, point);
        area = s__moved;
    }
    if (j_toolRasterUnderArea(area, ShapeCount, view, maskOnly) != 0) return;
    if (PointCount == 0) {
        PointCount = 1;
        AnchorPoint = *point;
        StateCallback::SetComplexDynamicsFunction(v_dragDynamics);
        v_blockOutlineErase();
    } else {
        v_dragDynamics(point, view, DRAW_MODE_Normal);  // a fence moves there
    }
    UndoGroup undo;
    if (maskOnly) {
        deleteMaskOnly(area);
        return;
    }
    deletePixels(area, view);
    elementsToo(point);
}

void v_cropOperation(const DPoint3d* point, int view) {
    // A picked raster is already its own crop: nothing to do.
    if (!point || AreaMode == kAreaRaster) {
        mdlState_startDefaultCommand();
        return;
    }
    const int clipOnly = s__globals.ClipMethod == 0;
    if (j_toolRasterUnderArea(ShapePoints, ShapeCount, view, clipOnly) != 0) return;
    if (clipOnly) {
        cropClipOnly();
        return;  // the operation keeps waiting for a data point
    }
    cropPixels();
    mdlState_startDefaultCommand();
}

void v_copyMoveDataPoint(const DPoint3d* point, int view) {
    if (PointCount == 0) {
        if (j_toolRasterUnderArea(ShapePoints, ShapeCount, view, CurrentCommand == kCmdCopy) != 0) return;
        SourceRaster = pv__raster;
        AnchorPoint = *point;
        StateCallback::SetComplexDynamicsFunction(v_dragDynamics);
        v_toolPrompt(kPromptCopyDestination);
        PointCount = 1;
        return;
    }
    copyMoveTo(point, view);
    if (CurrentCommand == kCmdMove) {
        PointCount = 0;
        v_operationReset();
    }
}
