// The operations the tool framework hands a command over to once its area or
// raster is known. Each tool defines its own.
#pragma once

#include <host/basetypes.h>

// Copy and move, one data point (source, then destination).
void v_copyMoveDataPoint(const DPoint3d* point, int view);
// Delete at a data point (the shape moved there after the first one).
void v_deleteOperation(const DPoint3d* point, int view);
// Crop and stamp of the current area (point null: run from the dispatch).
void v_cropOperation(const DPoint3d* point, int view);
void v_stampOperation(const DPoint3d* point, int view);
// Raster tools started by the dispatch with the raster's record open.
void v_resizeStart(int view);
void v_deskewStart();
void v_editStart();
// Attaches the scratch raster over the picked raster. Returns 0 or 32768.
int j_scratchAttach();

// Despeckle (tools/despeckle.cpp): a fence or block at a data point, and the
// whole current raster.
void v_despeckleArea(const DPoint3d* point, int view);
void v_despeckleWhole(int view);
