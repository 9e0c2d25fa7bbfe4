// Skew detection by projection profiles.
//
// The ink of the sheet is counted per row in vertical strips 32 pixels wide
// (a byte per strip and row: an eighth of a 1-bit image's size, less for
// deeper ones). Projecting the sheet along a slope then only means adding the
// strips' columns of counts shifted by the slope times the strip's position,
// and coarser views of the sheet are sums of neighbouring counts, so one pass
// over the pixels serves every resolution:
//   1. a sweep over the whole range of angles on a coarse view, which also
//      yields the confidence (how far the best angle stands out of the rest);
//   2. refinement of the best angle on finer and finer views, ending with a
//      view whose rows are the sheet's own rows (or a few of them on very
//      wide sheets, where that is still well below a thousandth of a degree).
// The measure of an angle is the sum of squared differences between
// neighbouring bins of the profile, which is large when lines and text rows
// fall into few bins and does not favour any angle for ink spread evenly
// (each strip's mean count is taken off first, so that the edges of a
// uniformly dark or noisy sheet do not either).
#pragma once

#include <cstdint>

#include "bitmap.h"

namespace tiltfix {

struct DetectOptions {
    double maxAngle = 10.0;  // degrees
    double step = 0.1;       // degrees, coarse sweep
    int ink = -1;            // TILTFIX_INK_*
    bool any = false;        // TILTFIX_DETECT_ANY
};

enum class Verdict {
    Skew,          // a reliable angle (angle holds it)
    Straight,      // the best angle is too small to move any pixel by half a pixel
    TooLittleInk,  // blank, or a few dust specks
    NoStructure,   // the best angle does not stand out (noise, a photograph)
    Ambiguous,     // two angles far apart stand out about as much
    OutOfRange,    // the best angle lies beyond maxAngle
};

struct Detection {
    double angle = 0;      // what DESKEW_Detect returns, degrees
    double best = 0;       // the best angle found, whatever the verdict, degrees
    Verdict verdict = Verdict::TooLittleInk;
    double contrast = 0;   // best measure of the coarse sweep over its median
    double rival = 0;      // second peak's rise above the median over the best one's
    uint64_t inkPixels = 0;
};

// Detects the skew of a locked bitmap. Throws Error for bad options,
// std::bad_alloc when the counts cannot be allocated.
Detection Detect(const LockedDib& dib, const DetectOptions& options);

}  // namespace tiltfix
