// The scratch raster: an empty TIFF the size of a picked raster, attached over
// a rectangle the user drags, on which the editing tools work as on any
// raster. One at a time; it is known by its file name, which ends in
// "_pelmend_scratch".
#pragma once

#include <host/basetypes.h>
#include <host/raster.h>

// The text every scratch raster's file name holds.
constexpr const char* kScratchTag = "_pelmend_scratch";

// The scratch file's name (set by j_scratchCreate).
extern WString s__scratchPath;
// The rubber band's signed width and height (design units), set by the dynamics.
extern double d__scratchDx, d__scratchDy;

// The attached scratch raster of the active model, or null.
// Notes: 1. Nothing is created or written here: an existing scratch file
//           keeps its pixels.
DgnRasterP pv_scratchFind();

// Names the scratch file after the design file in the folder ScratchDirOption
// chooses and creates it (empty) when it does not exist. Returns 0, or 32768
// after a message. An existing file is left as it is.
int j_scratchCreate();

// The attach command's step once the raster it takes its size from is picked
// (ps__raster, pv__raster). Returns 0 or the status of the failure (reported).
int j_scratchAttach();

// Detaches the scratch raster and closes its file; unless `quiet` a missing
// one is reported. Returns 0 or 32768 after the message.
int j_scratchDetach(int quiet);

// The attach command's host state callbacks.
void v_scratchDataPoint(const DPoint3d* point, int view);
void v_scratchReset();
void v_scratchDynamics(const DPoint3d* point, int view, int drawMode);
