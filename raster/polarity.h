// Polarity of monochrome rasters (which bits are paper, whether the host
// inverts written bits) and the dominant background of 8- and 24-bit rasters.
#pragma once

#include "rasterinfo.h"

#include <cstdint>

// Largest side of the sample block, pixels: keeps opening a large raster quick.
constexpr double kSampleSide = 2000.0;
// Largest side of the write test block, pixels (32 x 32 bits = 128 bytes).
constexpr int kWriteTestSide = 32;
constexpr int kWriteTestBytes = 128;

// A 24-bit pixel counts as a colour (the background) when each of its bytes
// differs from the colour's by less than this.
constexpr int kColourTolerance = 5;

// Whether the R, G, B `pixel` is within kColourTolerance of `colour` in every byte.
bool b_colourNear(const std::uint8_t* pixel, const std::uint8_t* colour);

// Determines bgBlack and writeInverted of a monochrome record once per file.
// Returns 0 when polarity is known (or the raster is read-only), 32768 after
// the "cannot recognize polarity" message, else the status of the failed block
// operation (already reported).
int j_polarityDetect(DgnRasterP raster, t_rasterInfo* record);

// Determines bgIndex or bgColor and bgDominant of an 8- or 24-bit record once.
void v_backgroundDetect(DgnRasterP raster, t_rasterInfo* record);

extern "C" {
// Dominant value of a buffer: 8 bits, one index into colour[0]; 24 bits, the
// per-byte peaks into colour[0..2]. Returns 1 when more than half of the
// pixels have that value (24 bits: within 4 of it in every byte), else 0; a
// null buffer or another depth returns 0 and leaves the colour alone.
std::int32_t j_getBgColor(std::uint8_t* colour, const std::uint8_t* buffer, std::int32_t bytes,
                          std::int32_t bitsPerPixel);
// Number of set bits in the first `bytes` bytes (0 for a null buffer).
std::uint32_t n_blackPixel(const std::uint8_t* buffer, std::int32_t bytes);
}
