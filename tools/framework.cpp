// The tool framework: the area and raster starters, fence and block drawing,
// the raster pick, the dispatch, the operation state with its reset, drag and
// cleanup, the hybrid element edits and the brush start.
#include "tools.h"

#include "despeckle.h"
#include "operations.h"

#include "blocks.h"
#include "commands.h"
#include "globals.h"
#include "messages.h"
#include "rasterinfo.h"
#include "resources.h"
#include "seams.h"

#include <host/mdl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The kind of area the running command works on (fence, block or raster). j_toolStartArea and
// j_toolStartRaster set it, and rubberBand, v_dragDynamics, v_operationReset and the
// outside-raster message read it.
std::int32_t AreaMode = kAreaFence;
// rubberBand and brushSquare write a closed five-point rectangle here, whose last point repeats
// the first. takeFence writes the stroked fence, cut to kShapeMax points.
DPoint3d ShapePoints[kShapeMax];
std::int32_t ShapeCount = 0;
std::int32_t ShapeView = 1;
// Is 1 once the first corner (or the operation's first data point) is taken, and 0 otherwise.
// Resets use it to decide between dropping that point and ending the command.
std::int32_t PointCount = 0;
// The first corner. v_shapeTransform and elementTransform use it as the origin that is moved to
// the cursor or the destination.
DPoint3d AnchorPoint{};
// Is 1 when the fence came from the user, so v_operationReset leaves it in place instead of
// clearing it.
std::int32_t FenceWasDefined = 0;
DgnRasterP SourceRaster = nullptr;
// Where elementTransform puts the point that was at AnchorPoint.
DPoint3d ElementDestination{};

namespace {

// Largest chord error when a fence outline is stroked into points (design units).
constexpr double kStrokeTolerance = 1.0;
// Transient display in every view (bit 0 is view 1).
constexpr int kAllViews = 0xff;
// The brush's side starts at this share of the raster's smaller side.
constexpr double kBrushShare = 0.2;
// Index of the brush-size slider in the brush's tool settings.
constexpr int kBrushSlider = 0;
constexpr double kRadiansPerDegree = M_PI / 180.0;

const char* const kNoRasters = "The active model doesn't contain any raster reference attachments.";

// The block outline shown from the second corner until the command ends.
TransDescrP pv__blockOutline = nullptr;
// The command whose operation registered the cleanup.
std::int32_t n__cleanupCommand = 0;

// One shape element at a time (an element holds 5000 vertices: kept off the stack).
MSElement s__shape;

// Builds into the single static s__shape, so each call overwrites the element the previous call
// returned. Use the result before calling again.
MSElement* shapeOf(const DPoint3d* points, int count, std::uint32_t colour) {
    mdlShape_create(&s__shape, nullptr, points, count, 0);
    std::uint32_t weight = 0;
    std::int32_t style = 0;
    mdlElement_setSymbology(&s__shape, &colour, &weight, &style);
    return &s__shape;
}

std::uint32_t borderColour() { return static_cast<std::uint32_t>(s__globals.BorderColor); }

bool isCommand(std::initializer_list<int> commands) {
    return std::find(commands.begin(), commands.end(), CurrentCommand) != commands.end();
}

// The area setting of the running command (copy, move, delete and crop share one).
int areaSetting() {
    // Commands without their own setting get the raster setting, so j_toolStartArea hands them to
    // j_toolStartRaster.
    switch (CurrentCommand) {
        case kCmdCopy: case kCmdMove: case kCmdDelete: case kCmdCrop: return s__globals.ModifyMode;
        case kCmdStamp: return s__globals.StampMode;
        case kCmdDespeckle: return s__globals.DespeckleMode;
        default: return kAreaSettingRaster;
    }
}

// operationStart is defined after v_operationReset, which it registers, so it is declared ahead of
// its callers here.
void operationStart();
void cornerDataPoint(const DPoint3d* point, int view);
void cornerReset();

// The fence the user placed, stroked into ShapePoints. False when there is none.
bool takeFence() {
    // Without a fence the caller falls back to corner placement.
    if (!mdlFence_isDefined()) return false;
    MSElementDescr* descr = nullptr;
    if (mdlFence_toElement(&descr) != 0 || !descr) return false;
    DPoint3d* points = nullptr;
    int count = 0;
    // Curves are stroked within kStrokeTolerance design units. The descriptor is freed whether or
    // not stroking succeeded.
    int status = mdlElmdscr_stroke(&points, &count, descr, kStrokeTolerance);
    mdlElmdscr_freeAll(&descr);
    if (status != 0 || !points) return false;
    // A fence that strokes into more than kShapeMax points keeps only the first kShapeMax.
    ShapeCount = std::min(count, kShapeMax);
    std::memcpy(ShapePoints, points, sizeof(DPoint3d) * static_cast<std::size_t>(ShapeCount));
    dlmSystem_mdlFree(points);
    return ShapeCount > 0;
}

// The rectangle between AnchorPoint and `point`, its edges along the axes of
// the view; draw mode 0 places the fence or the block outline.
void rubberBand(const DPoint3d* point, int view, int drawMode) {
    ShapeCount = 5;
    RotMatrix m;
    // The rectangle is built in view coordinates so its edges follow the screen even in a rotated
    // view.
    mdlRMatrix_fromView(&m, view, false);
    DPoint3d d{point->x - AnchorPoint.x, point->y - AnchorPoint.y, point->z - AnchorPoint.z};
    mdlRMatrix_rotatePoint(&d, &m);
    // d's z is dropped, so the rectangle lies in the view plane through AnchorPoint. Example in an
    // unrotated view: anchor (0,0,0) and point (10,5,0) give (0,0),(0,5),(10,5),(10,0),(0,0).
    const double corners[5][2] = {{0, 0}, {0, d.y}, {d.x, d.y}, {d.x, 0}, {0, 0}};
    for (int i = 0; i < 5; ++i) {
        DPoint3d q{corners[i][0], corners[i][1], 0.0};
        mdlRMatrix_unrotatePoint(&q, &m);
        ShapePoints[i] = DPoint3d{q.x + AnchorPoint.x, q.y + AnchorPoint.y, q.z + AnchorPoint.z};
    }
    MSElement* shape = shapeOf(ShapePoints, ShapeCount, borderColour());
    // Dynamics calls come with a temporary draw mode and only show the shape. Only the second data
    // point passes DRAW_MODE_Normal.
    if (drawMode != DRAW_MODE_Normal) {
        mdlElement_display(shape, drawMode);
    } else if (AreaMode == kAreaBlock) {
        // The previous outline is erased first, so at most one block outline exists at a time.
        v_blockOutlineErase();
        pv__blockOutline = mdlTransient_addElement(nullptr, shape, kAllViews, DRAW_MODE_Normal);
    } else {
        mdlFence_fromShape(shape, view, true);
        mdlElement_display(shape, DRAW_MODE_Hilite);
    }
}

void cornerDataPoint(const DPoint3d* point, int view) {
    // The first point only anchors the rectangle and turns on rubber-band dynamics.
    if (PointCount == 0) {
        AnchorPoint = *point;
        PointCount = 1;
        StateCallback::SetComplexDynamicsFunction(rubberBand);
        v_toolPrompt(AreaMode == kAreaBlock ? kPromptBlockSecond : kPromptFenceSecond);
        return;
    }
    // The second point fixes the area, records its view and starts the operation.
    rubberBand(point, view, DRAW_MODE_Normal);
    ShapeView = view;
    operationStart();
}

void cornerReset() {
    // A reset after the first corner goes back to asking for it. A reset before it ends the
    // command.
    if (PointCount > 0) {
        StateCallback::SetComplexDynamicsFunction(nullptr);
        PointCount = 0;
        v_toolPrompt(AreaMode == kAreaBlock ? kPromptBlockFirst : kPromptFenceFirst);
        return;
    }
    mdlState_startDefaultCommand();
}

void commandCleanup() {
    // The despeckle library is released only for the command that registered this cleanup. The
    // block outline goes for every command.
    if (n__cleanupCommand == kCmdDespeckle) v_despeckleRelease();
    v_blockOutlineErase();
}

}  // namespace

void v_operationReset() {
    // Except for delete, a reset after the operation's first data point drops that point and shows
    // the command's prompt again.
    if (PointCount > 0 && CurrentCommand != kCmdDelete) {
        StateCallback::SetComplexDynamicsFunction(nullptr);
        PointCount = 0;
        v_toolPrompt(CurrentPrompt);
        return;
    }
    // Otherwise the area or raster choice starts over in the current mode.
    switch (AreaMode) {
        case kAreaRaster: j_toolStartRaster(); break;
        case kAreaBlock: j_toolStartArea(); break;
        default:
            if (FenceWasDefined) {
                mdlState_startDefaultCommand();  // the user's fence stays
            } else {
                tcb->fence = 0;  // the fence this tool placed goes
                j_toolStartArea();
            }
            break;
    }
}

namespace {

void operationStart() {
    // Cleared so the operation's handlers see their first data point.
    PointCount = 0;
    // A command still running (another one started over it with the user's
    // fence) ends properly first, so its cleanup is not lost.
    if (StateFunc_CommandCleanup running = StateCallback::SetCommandCleanupFunction(nullptr)) {
        // Reading the hook clears it, so it is put back before ending the command, which lets that
        // command's cleanup run.
        StateCallback::SetCommandCleanupFunction(running);
        mdlState_startDefaultCommand();
    }
    StateCallback::SetComplexDynamicsFunction(nullptr);
    mdlState_clear();
    // The raster under the area's points in its view.
    pv__raster = pv_rasterAtPoints(ShapePoints, ShapeCount, ShapeView);
    v_toolSettingsRefresh();
    // Copy and move take source then destination points. Delete, and despeckle on a fence or
    // block, repeat at each point. The rest run once through v_areaProcess.
    StateFunc_DataPoint handler = v_areaProcess;
    if (isCommand({kCmdCopy, kCmdMove}))
        handler = v_copyMoveDataPoint;
    else if (CurrentCommand == kCmdDelete || (CurrentCommand == kCmdDespeckle && s__globals.DespeckleMode != kAreaSettingWhole))
        handler = v_deleteDespeckleDataPoint;
    // A fence runs the host's fence command, which calls j_fenceContent for its elements. A block
    // runs as a plain primitive.
    if (AreaMode == kAreaFence)
        mdlState_startFenceCommand(j_fenceContent, nullptr, handler, v_operationReset, CurrentCommand, CurrentPrompt, 1);
    else
        mdlState_startPrimitive(handler, v_operationReset, CurrentCommand, CurrentPrompt);
    // Stored so the cleanup still knows the command once CurrentCommand has changed.
    n__cleanupCommand = CurrentCommand;
    StateCallback::SetCommandCleanupFunction(commandCleanup);
}

// ------------------------------------------------------------------ picking

void pickDataPoint(const DPoint3d* point, int view) {
    // No raster at the cursor leaves the pick running, so the user can click again.
    DgnRasterP raster = mdlRaster_viewFindRaster(point, view);
    if (!raster) {
        j_msgBox(MSGBOX_OK, "Raster not found.", MSGBOX_ICON_CRITICAL);
        return;
    }
    pv__raster = raster;
    // Opens the raster's record and dispatches to the command.
    j_toolRasterReady(view);
}

void pickReset() { mdlState_startDefaultCommand(); }

void rasterStartReset() { j_toolStartRaster(); }

// ------------------------------------------------------------------- brush

// A square of BrushSize pixels centred on the cursor, along the design axes.
void brushSquare(const DPoint3d* point, int, int drawMode) {
    // Without an open record a pixel counts as one design unit. Example: BrushSize 10 with
    // pixelSizeX 0.5 gives hx = 2.5, so the square is 5 units wide.
    const t_rasterInfo* record = ps__raster;
    double hx = s__globals.BrushSize / 2.0 * (record ? record->pixelSizeX : 1.0);
    double hy = s__globals.BrushSize / 2.0 * (record ? record->pixelSizeY : 1.0);
    const double corners[5][2] = {{-hx, -hy}, {-hx, hy}, {hx, hy}, {hx, -hy}, {-hx, -hy}};
    for (int i = 0; i < 5; ++i) ShapePoints[i] = DPoint3d{point->x + corners[i][0], point->y + corners[i][1], point->z};
    MSElement* shape = shapeOf(ShapePoints, 5, 0);
    // Only dynamics draw the square. A data point goes to v_areaProcess, which ends the command.
    if (drawMode != DRAW_MODE_Normal) mdlElement_display(shape, drawMode);
}

void brushStart() {
    // The smaller side, for example 600 for an 800 × 600 raster. It is given to the brush slider
    // with the label "600", and BrushSize becomes ceil(0.2 × 600) = 120.
    double side = std::min(ps__raster->width, ps__raster->height);
    if (MSDialogP settings = mdlDialog_getToolSettings()) {
        WString label(formatText("%.0f", side).c_str());
        mdlDialog_scaleSetInfo(settings, kBrushSlider, nullptr, &side, label.c_str());
    }
    s__globals.BrushSize = std::ceil(kBrushShare * side);
    ShapeCount = 5;
    // A reset goes back to the raster pick instead of ending the tool.
    mdlState_startPrimitive(v_areaProcess, rasterStartReset, kCmdBrush, 0);
    StateCallback::SetComplexDynamicsFunction(brushSquare);
}

// ------------------------------------------------------------ hybrid mode

// Moves an element by -AnchorPoint, turns it by RotationAngle, scales it by
// ScaleX and ScaleY and moves it to ElementDestination.
int elementTransform(MSElement* element, void*, DgnModelRefP, ElementFilePos) {
    // With RotationAngle 0 and both scales 1, only the two offsets act. A vertex at (11,0) with
    // anchor (10,0) and destination (50,50) ends at (51,50).
    DPoint3d back{-AnchorPoint.x, -AnchorPoint.y, -AnchorPoint.z};
    mdlElement_offset(element, &back);
    Transform t;
    mdlTMatrix_rotateByAngles(&t, nullptr, 0.0, 0.0, s__globals.RotationAngle * kRadiansPerDegree);
    mdlTMatrix_scale(&t, &t, s__globals.ScaleX, s__globals.ScaleY, 1.0);
    mdlElement_transform(element, &t);
    mdlElement_offset(element, &ElementDestination);
    // The modify call writes the changed element: a copy for MODIFY_COPY, or in place for
    // MODIFY_REPLACE.
    return MODIFY_STATUS_REPLACE;
}

}  // namespace

// ----------------------------------------------------------------- starters

int j_toolStartArea() {
    int count = j_rasterCount();
    if (count == 0) {
        j_msgBox(MSGBOX_OK, kNoRasters, MSGBOX_ICON_CRITICAL);
        return kReported;
    }
    // A single raster is checked at once. The listed commands accept a read-only one.
    if (count == 1) {
        int allowReadOnly = isCommand({kCmdCopy, kCmdDelete, kCmdCrop, kCmdScratchAttach, kCmdEdit});
        if (j_rasterCheck(pv__raster, allowReadOnly, 0) != 0) return kReported;
    }
    // Cleared here, and chosen later from the area's points by operationStart.
    pv__raster = nullptr;
    PointCount = 0;
    v_toolSettingsRefresh();
    int setting = areaSetting();
    switch (setting) {
        case kAreaSettingFence:
            AreaMode = kAreaFence;
            // An existing fence starts the operation at once, with no corners to place.
            if (takeFence()) {
                FenceWasDefined = 1;
                ShapeView = tcb->fenceView;
                operationStart();
            } else {
                FenceWasDefined = 0;
                mdlState_startPrimitive(cornerDataPoint, cornerReset, CurrentCommand, kPromptFenceFirst);
            }
            return 0;
        case kAreaSettingBlock:
            AreaMode = kAreaBlock;
            mdlState_startPrimitive(cornerDataPoint, cornerReset, CurrentCommand, kPromptBlockFirst);
            return 0;
        case kAreaSettingRaster: case kAreaSettingSelection: case kAreaSettingWhole:
            return j_toolStartRaster();
        default:
            return 0;  // no operation of its own: nothing starts
    }
}

int j_toolStartRaster() {
    // Synchronised first, so the globals hold the dialog's current values.
    if (MSDialogP settings = mdlDialog_getToolSettings()) mdlDialog_itemsSynch(settings);
    ps__raster = nullptr;
    int count = j_rasterCount();
    AreaMode = kAreaRaster;
    if (count == 0) {
        j_msgBox(MSGBOX_OK, kNoRasters, MSGBOX_ICON_CRITICAL);
        return kReported;
    }
    // A single raster is taken without a pick, except for stamp, despeckle and edit, which always
    // ask for a pick.
    if (count == 1 && !isCommand({kCmdStamp, kCmdDespeckle, kCmdEdit})) {
        int allowReadOnly = isCommand({kCmdCopy, kCmdDelete, kCmdCrop, kCmdScratchAttach});
        if (j_rasterCheck(pv__raster, allowReadOnly, 0) != 0) return kReported;
        // View 0: no view was picked.
        return j_toolRasterReady(0);
    }
    mdlState_startPrimitive(pickDataPoint, pickReset, CurrentCommand,
                            CurrentCommand == kCmdScratchAttach ? kPromptPickScratch : kPromptPickRaster);
    return 0;
}

int j_toolRasterReady(int view) {
    // Scratch attach and edit open the record allowing read-only. A failure ends the command and
    // reports kReported.
    ps__raster = ps_rasterOpen(pv__raster, isCommand({kCmdScratchAttach, kCmdEdit}), 0);
    if (!ps__raster) {
        mdlState_startDefaultCommand();
        return kReported;
    }
    // Tools with a start of their own begin here. Stamp in selection mode needs a selection first.
    // Everything else runs once through v_areaProcess with a null point.
    switch (CurrentCommand) {
        case kCmdBrush: brushStart(); return 0;
        case kCmdResize: v_resizeStart(view); return 0;
        case kCmdDeskew: v_deskewStart(); return 0;
        case kCmdEdit: v_editStart(); return 0;
        case kCmdScratchAttach: return j_scratchAttach();
        case kCmdStamp:
            if (s__globals.StampMode == kAreaSettingSelection && !mdlSelect_isActive()) {
                j_msgBox(MSGBOX_OK, "No elements are selected. Please select elements to stamp and re-run Stamp.",
                         MSGBOX_ICON_CRITICAL);
                return kReported;
            }
            break;
        default: break;
    }
    v_areaProcess(nullptr, view);
    return 0;
}

// --------------------------------------------------------- for operations

int j_toolRasterUnderArea(const DPoint3d* points, int count, int view, int allowReadOnly) {
    // No raster under the area shows a message naming the fence or block and restarts the area
    // choice. So does a failed open.
    DgnRasterP raster = pv_rasterAtPoints(points, count, view);
    if (!raster) {
        j_msgBox(MSGBOX_OK,
                 AreaMode == kAreaFence ? "Fence is outside raster boundary." : "Block is outside raster boundary.",
                 MSGBOX_ICON_CRITICAL);
        j_toolStartArea();
        return kReported;
    }
    pv__raster = raster;
    ps__raster = ps_rasterOpen(raster, allowReadOnly, 0);
    if (!ps__raster) {
        j_toolStartArea();
        return kReported;
    }
    return 0;
}

void v_shapeTransform(DPoint3d* out, const DPoint3d* point) {
    // Delete only translates, putting AnchorPoint on the cursor with z 0. Example: vertex (12,10),
    // anchor (10,10), point (30,40) gives (32,40).
    if (CurrentCommand == kCmdDelete) {
        for (int i = 0; i < ShapeCount; ++i)
            out[i] = DPoint3d{ShapePoints[i].x - AnchorPoint.x + point->x, ShapePoints[i].y - AnchorPoint.y + point->y,
                              0.0};
        return;
    }
    // The others scale about AnchorPoint, rotate by RotationAngle and then move to the cursor.
    // Example: ScaleX 2 at angle 0 turns vertex (12,10) with anchor (10,10) and point (30,40) into
    // (34,40).
    RotMatrix r;
    mdlRMatrix_fromAngle(&r, s__globals.RotationAngle * kRadiansPerDegree);
    for (int i = 0; i < ShapeCount; ++i) {
        DPoint3d d{(ShapePoints[i].x - AnchorPoint.x) * s__globals.ScaleX,
                   (ShapePoints[i].y - AnchorPoint.y) * s__globals.ScaleY, 0.0};
        mdlRMatrix_rotatePoint(&d, &r);
        out[i] = DPoint3d{d.x + point->x, d.y + point->y, 0.0};
    }
}

void v_dragDynamics(const DPoint3d* point, int view, int drawMode) {
    // Static so kShapeMax points stay off the stack, like s__shape.
    static DPoint3d moved[kShapeMax];
    v_shapeTransform(moved, point);
    MSElement* shape = shapeOf(moved, ShapeCount, borderColour());
    // Dynamics show the moved shape. A data point in fence mode moves the host fence there.
    if (drawMode != DRAW_MODE_Normal)
        mdlElement_display(shape, drawMode);
    else if (AreaMode == kAreaFence)
        mdlFence_fromShape(shape, view, true);  // the fence follows a repeated delete or despeckle
}

void v_blockOutlineErase() {
    // Does nothing when no outline is shown.
    if (!pv__blockOutline) return;
    mdlTransient_eraseDisplay(pv__blockOutline);
    mdlTransient_free(&pv__blockOutline, true);
}

// The prompt text is looked up by id in the kPromptList resource.
void v_toolPrompt(int id) { mdlOutput_rscPrintf(MSG_PROMPT, 0, kPromptList, id); }

// ------------------------------------------------------------- dispatching

void v_deleteDespeckleDataPoint(const DPoint3d* point, int view) {
    if (CurrentCommand == kCmdDespeckle)
        v_despeckleArea(point, view);
    else
        v_deleteOperation(point, view);
}

void v_areaProcess(const DPoint3d* point, int view) {
    switch (CurrentCommand) {
        case kCmdCrop: v_cropOperation(point, view); break;
        case kCmdStamp: v_stampOperation(point, view); break;
        // Despeckling the whole raster ignores the point.
        case kCmdDespeckle: v_despeckleWhole(view); break;
        default: mdlState_startDefaultCommand(); break;  // the brush changes no pixel
    }
}

int j_fenceContent(MSElement*, DgnModelRefP, ElementFilePos) {
    DgnModelRefP model = nullptr;
    // The element being processed is found through the host's current file position, not through
    // the arguments, which are ignored.
    ElementFilePos position = mdlElement_getFilePos(1, &model);
    switch (CurrentCommand) {
        // Copy adds a transformed copy, move replaces the element, and delete removes it undoably.
        // Every case returns 0.
        case kCmdCopy: mdlModify_elementSingle(model, position, 1, MODIFY_COPY, elementTransform, nullptr, 0); break;
        case kCmdMove: mdlModify_elementSingle(model, position, 1, MODIFY_REPLACE, elementTransform, nullptr, 0); break;
        case kCmdDelete: mdlElmdscr_undoableDelete(nullptr, position, true); break;
        default: break;
    }
    return 0;
}
