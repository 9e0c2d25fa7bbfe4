// One page through the library: every page that dotpurge cleans, from any
// file and in any mode, goes through cleanPage.
#pragma once

#include "commands.h"
#include "imagefile/imagefile.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dotpurge_cli {

// Which pixels are ink: black (dark on light paper), white (light on dark
// paper: a white-on-black scan), or auto: the colour fewer pixels have, the
// rule the plug-in uses to find the polarity of a raster.
enum class Ink { Black, White, Auto };

struct PageOutcome {
    std::int64_t count = 0;           // the library's result (specks, rectangles)
    std::int64_t pixelsChanged = 0;   // pixels whose value differs afterwards
    // Removed specks by size: the larger side of each blob of changed pixels
    // (8-connected) in pixels, and how many there were (speck verbs only).
    std::map<int, std::int64_t> sizes;
    bool inkWasWhite = false;         // what --ink decided for this page
    std::int32_t speckWidth = 0, speckHeight = 0;  // the size limit used (0: the library's)
    std::string note;                 // why little or nothing could be found, or empty
    // --mark: the page downscaled to at most kMarkSide pixels, ink black,
    // removed pixels red (24-bit PNG).
    std::optional<imagefile::Image> mark;
};

// The longer side of a review picture, in pixels.
constexpr int kMarkSide = 1600;

// The default largest speck of the size-based removers: 0.2 mm, which at
// 300 dpi is 2 pixels: scanner dust, while the dot of an i or j in 6-point
// text (about 0.3 mm) stays. With no resolution in the file, 2 pixels.
std::int32_t defaultSpeck(double dpi);

// Runs `command` with `values` over `page` in place. Values of -1 in a size
// (the default of despeckle's --max) take defaultSpeck at the page's
// resolution. Throws std::runtime_error with the library's message when the
// library refuses the page; the page is then unchanged.
PageOutcome cleanPage(const Command& command, std::vector<std::int32_t> values, imagefile::Image& page,
                      Ink ink, bool wantMark);

}  // namespace dotpurge_cli
