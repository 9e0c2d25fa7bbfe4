// The bitmap bridge: a pixel block as a device-independent bitmap, either
// packed in one movable global memory block (for the despeckle and deskew
// libraries) or as a GDI DIB section in a memory device context (for drawing),
// and back. One bitmap at a time.
#pragma once

#include <host/basetypes.h>

#include <cstdint>

extern "C" {
// First byte of the live bitmap's pixel rows.
extern void* pv__bitmap;

// Makes the bitmap of a block (rows top row first, packed). `bitsPerPixel` 1,
// 4, 8, 24 or 32; `palette` R, G, B triples (16 or 256 entries) or null.
// Returns 0, 1 for another depth (nothing allocated), 2 when memory or a GDI
// object cannot be had (nothing copied).
std::int32_t j_bitmapInit(const std::uint8_t* block, const Point2d* size, std::int32_t bitsPerPixel,
                          const std::uint8_t* palette, std::int32_t dibSection);
// Copies the bitmap rows back into the block and releases the bitmap.
void v_bitmapRelease(std::uint8_t* block, const Point2d* size, std::int32_t dibSection);

// `number` with the user's digit grouping; eight results stay valid at a time.
const char* pc_numberFmt(std::uint32_t number);

// The colour chooser, starting at `rgb` (red, green, blue; in and out).
// Returns 0 with the chosen colour written back, -1 when cancelled.
std::int32_t j_chooseColor(std::uint8_t* rgb);
}

// Bridge state besides pv__bitmap.
extern std::int32_t n__bitmapRowBytes;
extern std::int32_t n__bitmapStride;
extern void* pv__bitmapHandle;      // packed: the global memory block; section: the DIB section
extern void* pv__bitmapOldObject;   // section: the bitmap selected before
extern void* pv__bitmapDC;          // section: the memory device context
