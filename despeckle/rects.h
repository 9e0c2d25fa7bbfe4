// Rectangle operations of the neighbourhood-aware removers. Rectangles
// include their Right and Bottom edges.
#pragma once

#include <algorithm>

#include "dibunit.h"

namespace dotpurge {

// True when the closed column spans and the closed row spans both overlap;
// sharing one column or row is enough.
inline bool RectsMeet(const TRect& a, const TRect& b) {
    return a.Left <= b.Right && b.Left <= a.Right && a.Top <= b.Bottom && b.Top <= a.Bottom;
}

inline TRect RectUnion(const TRect& a, const TRect& b) {
    return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                 std::max(a.Bottom, b.Bottom)};
}

// `r` grown by `dx` columns on the left and on the right and `dy` rows at the
// top and at the bottom.
inline TRect Widened(const TRect& r, int32_t dx, int32_t dy) {
    return TRect{r.Left - dx, r.Top - dy, r.Right + dx, r.Bottom + dy};
}

}  // namespace dotpurge
