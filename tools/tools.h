// The tool framework: the tool state every editing tool shares, the two
// starters the command handlers call, and the pieces the operations use
// (finding the raster under the area, moving the shape to a data point, the
// prompts and the block outline).
//
// All coordinates are design coordinates. The state is process-wide because
// the host runs one command at a time, on its own thread.
#pragma once

#include <host/element.h>
#include <host/raster.h>

#include "rasterinfo.h"

#include <cstdint>

// Most points of an area's outline: a stroked fence is cut to this many.
constexpr int kShapeMax = 5000;

// How the area of an edit is defined.
enum AreaModeValue : int { kAreaFence = 0, kAreaBlock = 1, kAreaRaster = 2 };

// ------------------------------------------------------------- tool state

extern std::int32_t AreaMode;            // AreaModeValue
extern DPoint3d ShapePoints[kShapeMax];  // closed outline of the area
extern std::int32_t ShapeCount;          // points in ShapePoints (a block: 5)
extern std::int32_t ShapeView;           // view the shape was defined in (1 to 8)
extern std::int32_t PointCount;          // 0 before, 1 after the first data point of a phase
extern DPoint3d AnchorPoint;             // first corner, later the first data point of the operation
extern std::int32_t FenceWasDefined;     // 1: the user's own fence; 0: the tool placed it
extern DgnRasterP SourceRaster;          // copy and move read from it
extern DPoint3d ElementDestination;      // data point handed to the fence content function

// ---------------------------------------------------------------- starters
// The command handlers of the shell start an editing command with one of the
// two; every tool's reset starts its command again with the same one.

// Starts the area tool (block or fence of a raster) of CurrentCommand.
// Returns 0 or 32768.
int j_toolStartArea();
// Starts the raster tool (a whole picked raster) of CurrentCommand.
// Returns 0 or 32768.
int j_toolStartRaster();

// Runs the command's operation once its raster is known (pv__raster).
// `view` is the view of the picking data point, or 0 without a pick.
// Returns 0, or 32768 when the command ended after a message.
int j_toolRasterReady(int view);

// ---------------------------------------------------------- for operations

// Makes the first raster under one of `count` points (in `view`) the current
// raster and opens its record (ps__raster). Returns 0; or 32768 after telling
// the user that the area is outside every raster (or after the opener's
// message), when the area starter has already run again.
int j_toolRasterUnderArea(const DPoint3d* points, int count, int view, int allowReadOnly);

// The shape moved to `point` the way the drag shows it: a delete moves it;
// every other command also rotates it by RotationAngle whole degrees and
// scales it by ScaleX and ScaleY about AnchorPoint. z is 0. `out` holds
// ShapeCount points.
void v_shapeTransform(DPoint3d* out, const DPoint3d* point);

// The design point of the pixel corner (x, y; y up) of a raster: the inverse
// of v_designToPixel (skewed, turned, moved to the raster's origin). Used for
// the origin of a raster written from a block, so its pixels stay in place.
void v_pixelToDesign(const t_rasterInfo* record, double x, double y, DPoint3d* out);

// The drag dynamics: the shape moved to the cursor (draw mode 0 also makes a
// fence follow it).
void v_dragDynamics(const DPoint3d* point, int view, int drawMode);

// The operation's reset: with a first data point given (not delete) the
// operation waits for its first point again; otherwise the area is defined
// anew (a new pick or block; the user's fence ends the command, the tool's own
// fence goes and a new one is asked for).
void v_operationReset();

// Erases and frees the block outline when it is shown.
void v_blockOutlineErase();

// Shows prompt `id` (a ToolPrompt of resources.h) of the prompt list.
void v_toolPrompt(int id);

// ---------------------------------------- operation data points (dispatch)

// Copy and move: v_copyMoveDataPoint (operations.h).
// Delete, and despeckle of a fence or block: each data point works again.
void v_deleteDespeckleDataPoint(const DPoint3d* point, int view);
// Crop, stamp, whole-raster despeckle and brush. `point` is null when the
// dispatch runs it at once.
void v_areaProcess(const DPoint3d* point, int view);

// Fence content function of hybrid mode (copy, move and delete of the
// elements inside the fence).
int j_fenceContent(MSElement* element, DgnModelRefP model, ElementFilePos filePos);
