// Raster attachments: finding them, the checks before a raster may be edited,
// and the record kept for every raster file opened for editing.
//
// The record table only grows and may move in memory when it grows: a record
// pointer must not be kept across the opening of another raster; look it up
// again by its handle with ps_rasterFind.
#pragma once

#include <host/raster.h>

#include <cstdint>

// Size of narrow file name buffers, terminating zero included.
constexpr int kFileNameSize = 256;

// A rectangle of pixels: x along the raster's x direction, y along its y
// direction (up), both from the raster origin; `valid` 1 once computed.
struct t_pixelRect {
    double x, y, width, height;
    std::int32_t valid;
};

// The record of one raster opened for editing (fields in this order).
struct t_rasterInfo {
    std::int32_t known;               // polarity or background determined for this file
    std::uint8_t palette[256][3];     // R, G, B
    std::int32_t paletteCount;
    DgnRasterP raster;                // the table key
    char fileName[kFileNameSize];
    DPoint3d origin;                  // design point of the raster's lower-left corner
    DPoint3d corners[4];              // outline in design coordinates (v_rasterCorners)
    double rotation;                  // degrees
    double affinity;                  // degrees
    double halfPixel;                 // design units: half the smaller pixel side
    double pixelSizeX, pixelSizeY;    // design units per pixel
    double width, height;             // pixels
    double extentX, extentY;          // design units
    t_pixelRect whole;
    std::uint8_t bgColor[3];          // R, G, B
    std::uint8_t fgColor[3];          // R, G, B (monochrome)
    std::uint8_t bgIndex;             // 8-bit rasters
    std::int32_t bgDominant;          // the background covers more than half the sample
    std::uint8_t readOnly;
    std::uint8_t paletteValid;
    std::int32_t imageFormat;         // host image format of blocks: IMAGEFORMAT_BITMAP, _BYTEMAP or _RGB
    std::int32_t compression;         // host compression code
    std::int32_t colorMode;           // host colour mode
    std::int32_t paletteMode;         // colour mode of palette-based reads
    std::int32_t fileFormat;          // host file type code
    std::int32_t bgBlack;             // monochrome: background bits read as set
    std::int32_t writeInverted;       // monochrome: the host inverts written bits
    std::int32_t bitsPerPixel;        // 1, 8 or 24
    std::int32_t colorCount;          // 2 or 256 for palette rasters
};

// The table and the raster being edited.
extern t_rasterInfo* ps__rasters;
extern std::int32_t n__rasters;
extern t_rasterInfo* ps__raster;
extern DgnRasterP pv__raster;

// Where the user is asked to write about problems.
extern const char* const kVendorName;
extern const char* const kSupportEmail;

// Number of raster attachments of the active model; pv__raster is left at the
// last one visited (null when there is none).
int j_rasterCount();

// The first raster the host finds under one of `count` design points in view
// `view` (1 to 8), trying the points in order; null when none hits.
DgnRasterP pv_rasterAtPoints(const DPoint3d* points, int count, int view);

// The attachment of the active model whose file is `fileName` (compared
// without regard to case), or null.
DgnRasterP pv_rasterByFile(const char* fileName);

// The first attachment of the active model whose file name contains `part`
// (compared exactly), or null.
DgnRasterP pv_rasterByNamePart(const char* part);

// The host's file information of `raster`; 32768 for a null raster, else the
// host status.
int j_rasterFileInfo(MSRasterFileInfo* info, DgnRasterP raster);

// 0 when `raster` may be edited, 32768 after telling the user why not.
//   allowReadOnly: the command does not write into this raster's file.
//   matchDepth:    the raster is the destination of a copy or move; its colour
//                  mode must equal that of ps__raster (the source's record).
// A 32-bit LZW raster is offered a conversion to 24 bits; the result is 32768
// either way (the user starts the command again).
int j_rasterCheck(DgnRasterP raster, int allowReadOnly, int matchDepth);

// Checks `raster`, then finds or creates and fills its record; null after a
// message. Precondition: pv__raster is `raster`. The caller stores the result
// in ps__raster.
//   1. Polarity (monochrome) and background (8 and 24 bits) are determined at
//      the first open and kept while the file behind the handle stays the same.
//   2. A raster turned more than one degree away from every right angle locks
//      the copy scale (ScaleLocked 1, ScaleY = ScaleX).
t_rasterInfo* ps_rasterOpen(DgnRasterP raster, int allowReadOnly, int matchDepth);

// The record of `raster`, or null.
t_rasterInfo* ps_rasterFind(DgnRasterP raster);

// Releases the table (ps__raster becomes null).
void v_rasterFreeAll();

// The name of ps__raster's file type ("TIFF", "JPEG", ... or "UNKNOWN").
const char* pc_rasterFormatName();

// Name of a host file type code ("UNKNOWN" for codes without one).
const char* pc_fileFormatName(int code);

// Narrow text of a host wide text, cut to fit `size` bytes.
void v_narrowCopy(char* out, int size, WCharCP wide);
