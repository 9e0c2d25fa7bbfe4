// Pixel blocks of the current raster (ps__raster, pv__raster): coordinates
// between design points and pixels, block sizes, reads and writes, canvas and
// polygon fills, the pixel merge, clip masks and display settings taken off
// and put back, undo groups, host error reports and re-opening a raster.
//
// Block buffers are allocated with std::malloc/std::calloc and released with
// std::free (v_blockFree).
#pragma once

#include "rasterinfo.h"

#include <host/element.h>
#include <host/raster.h>

#include <cstdint>

// Update flags the raster layer passes with its changes: 14 updates element and
// display and records the change for undo; 1 only records it.
constexpr unsigned kUpdateAll = RASTER_UPDATE_ALL;
constexpr unsigned kUpdateUndo = RASTER_UPDATE_UNDO;

// ----------------------------------------------------------------- coordinates
// `record` null means ps__raster.

// Pixel coordinates (x, y; z 0) of a design point.
void v_designToPixel(const t_rasterInfo* record, DPoint3d* out, const DPoint3d* design);

// Bounding pixel rectangle of `count` design points. With `fresh` the first
// point starts the box, else the box starts from `rect`. `originOut` (design
// point of the box's lower-left corner, without skew) and `rect` may be null.
void v_pointsToPixelRect(const t_rasterInfo* record, t_pixelRect* rect, DPoint3d* originOut,
                         const DPoint3d* points, int count, int fresh);

// Design points to polygon points of a block over `rect`: columns from the
// block's left edge, rows from its top row.
void v_pointsToPixelPolygon(const t_pixelRect* rect, DPoint2d* out, const DPoint3d* points, int count);

// 1 when the pixel polygon does not simply outline the whole block (every
// point within 1 pixel of a block corner), else 0.
int j_polygonIsPartial(const t_pixelRect* rect, const DPoint2d* polygon, int count);

// `rect` cut to `whole` (a record's whole-raster rectangle). A block read
// leaves the pixels beyond the raster's edge as they were, so a tool works on
// this part only. False when less than a pixel of it is left.
bool b_pixelRectOnRaster(t_pixelRect* rect, const t_pixelRect& whole);

// The palette a block's bitmap takes: the record's when valid, else the one
// the block read returned, else none.
const std::uint8_t* pc_blockPalette(const t_rasterInfo* record, const MSRasterBlockFormat& format);

// Fills ps__raster's `corners` (design outline).
void v_rasterCorners();

// ---------------------------------------------------------------------- blocks

// Bytes of a block of ps__raster's image format (0 when it does not fit in
// 32 bits).
std::int32_t j_blockSize(const Point2d* size);

// Reads the block over `rect` of pv__raster. The block size becomes the
// rectangle's size (integer parts). A null *buffer gets a new cleared buffer
// (the caller's to free, also after a failure). Returns the host status,
// reported to the user when not 0. The record adopts a palette the host
// returns when it has none yet.
int j_blockRead(std::uint8_t** buffer, MSRasterBlockFormat* format, const t_pixelRect* rect, Point2d* size);

// Writes a block: monochrome buffers are complemented in place when the host's
// write convention asks for it (see notes), the file is backed up before its
// first change, colour mode 9 goes to the host as 5. Returns the host status,
// reported when not 0.
// Notes: 1. The despeckle command reads with reversed neutral colours; its
//           buffer is complemented unless the host inverts writes itself.
int j_blockWrite(std::uint8_t* buffer, MSRasterBlockFormat* format, const t_pixelRect* rect, const Point2d* size);

// A new buffer of the block's size filled with the canvas colour (null after
// a reported memory failure).
void v_blockCanvas(std::uint8_t** buffer, const Point2d* size);

// *copy becomes a new buffer with the bytes of `buffer`; nothing happens when
// either pointer is null.
void v_blockCopy(std::uint8_t** copy, const std::uint8_t* buffer, const Point2d* size);

// Releases a block buffer and clears the pointer.
void v_blockFree(std::uint8_t** buffer);

// Fills the inside (`outside` 0) or the outside (1) of a pixel polygon with
// the canvas value. Returns the host status, reported when not 0.
int j_blockPolygonFill(std::uint8_t* buffer, const Point2d* size, const DPoint2d* polygon, int count,
                       int outside);

// Merges a source block into a destination block of ps__raster's depth.
void v_blockMerge(std::uint8_t* destination, const std::uint8_t* source, const t_rasterInfo* sourceRecord,
                  const Point2d* size);

// ------------------------------------------------------- display state and undo

// "OFF" (any case) takes the clip masks of pv__raster off and keeps them and
// its clip boundary; any other text puts them back.
void v_clipMasks(const char* mode);

// "OFF": keep the raster's display settings, then apply neutral ones; "ON":
// put the kept settings back; any other text: neutral settings, nothing kept.
// `command` decides the monochrome colours (despeckle, 7, reads paper as set).
void v_renderingSet(int command, DgnRasterP raster, const t_rasterInfo* record, const char* mode);
// The same with CurrentCommand, pv__raster and ps__raster.
void v_renderingSetActive(const char* mode);

void v_undoStart();
int j_undoEnd();
// 1 between v_undoStart and j_undoEnd.
extern std::int32_t n__undoOpen;

// Diagnostic trace: takes texts and writes nothing.
void v_trace(const char* text);

// ------------------------------------------------------------ errors and files

// Shows a host status to the user (nothing for 0).
void v_hostErrorReport(int status);

// After an outside change of a raster's file: when `fileName` or `readOnly`
// differ from the attachment's, it is detached, the file opened again into
// *raster with the former geo-reference and display settings, and attached.
// Returns 0 or 32768 (the file could not be opened).
int j_rasterReopen(DgnRasterP* raster, const char* fileName, int readOnly);
