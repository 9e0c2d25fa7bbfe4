// Rotation of a locked bitmap in place, its size kept.
//
// The content turns clockwise as displayed by `degrees` about the top-left
// corner of the image (or its centre): the pixel whose centre lands at
// (u, v) after the turn comes from the point (u cos a + v sin a,
// -u sin a + v cos a) of the original, measured from the pivot with y
// running down. Pixels whose source lies outside the image take `fill`.
//   1 bit: three shears (x by -tan(a/2), y by sin a, x again), each moving
//          whole rows or columns by whole pixels: no pixel changes value and
//          lines stay 8-connected.
//   palette (4 bits, 8 bits with a colour table that is not a gray ramp):
//          the nearest source pixel.
//   gray (8 bits) and colour (24, 32 bits): bilinear, each channel.
#pragma once

#include <cstdint>

#include "bitmap.h"

namespace tiltfix {

struct RotateOptions {
    bool nearest = false;   // TILTFIX_RESAMPLE_NEAREST
    uint32_t fill = 0;      // stored value of uncovered pixels
    bool centre = false;    // TILTFIX_ORIGIN_CENTRE
};

// Throws Error or std::bad_alloc before any pixel changes.
void Rotate(const LockedDib& dib, double degrees, const RotateOptions& options);

}  // namespace tiltfix
