// Images as packed device-independent bitmaps in movable global memory, the
// form in which dotpurge takes them, and back.
//
// The packed bitmap: a 40-byte BITMAPINFOHEADER (BI_RGB, positive height),
// for 1, 4 and 8 bits a colour table of 2^bits entries (B, G, R, 0), then
// the rows bottom row first, each padded with zeros to a multiple of 4 bytes;
// 24-bit pixels as B, G, R and 32-bit ones as B, G, R, A.
#pragma once

#include "imagefile/imagefile.h"

#include <windows.h>

#include <cstddef>
#include <stdexcept>

namespace dotpurge_cli {

// A failure of the conversion (system errors carry GetLastError's code).
class DibError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Owns a global memory block and frees it at the end of its life.
class GlobalBlock {
  public:
    explicit GlobalBlock(HGLOBAL handle = nullptr) : handle_(handle) {}
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    GlobalBlock(GlobalBlock&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    GlobalBlock& operator=(GlobalBlock&& other) noexcept;
    ~GlobalBlock();
    HGLOBAL get() const { return handle_; }

  private:
    HGLOBAL handle_;
};

// Pixels per metre for a resolution in dots per inch: round(dpi * 39.37).
LONG pelsPerMeter(double dpi);

// Bytes of one stored row: `width` pixels of `bits` padded to 4 bytes.
std::size_t dibStride(int width, int bits);

// Builds the packed bitmap of `image` (1, 4, 8, 24 or 32 bits) in a new
// movable block (GlobalAlloc(GHND)). A palette shorter than 2^bits is
// completed with black. Throws DibError for another depth or when the block
// cannot be had.
GlobalBlock toDib(const imagefile::Image& image);

// Takes the pixels and the colour table of the packed bitmap in `handle` back
// into `image`, which must have the bitmap's width, height and depth (the
// bitmap may have been changed in place; it may have moved). Bits past the
// right edge of a 1 or 4-bit row keep the image's values; palette alpha is
// kept from the image. Throws DibError when the block is not such a bitmap.
// Notes:
// 1. A 32-bit image keeps its own alpha: in a BI_RGB bitmap the fourth byte
//    is no alpha to the library, which paints white as 0x00FFFFFF; taking
//    that byte back would make every removed speck transparent.
void fromDib(HGLOBAL handle, imagefile::Image& image);

// The library takes an 8-bit pixel for ink when its stored value is 0,
// whatever the colour table says (the rule of gray scans). In an 8-bit file
// whose value 0 is not black (a min-is-white gray TIFF, a palette with black
// elsewhere) the paper would be taken for ink: small holes in letters would
// be "removed", painting the strokes around them, and the specks would stay.
// Such an image goes to the library with value 0 and its first pure black
// value swapped. Returns that value (0: nothing to swap, already black or no
// black at all); swapValues(image, it) swaps them back.
int blackValueToZero(imagefile::Image& image);

// Exchanges the 8-bit values 0 and `value` in the pixels and the palette.
void swapValues(imagefile::Image& image, int value);

}  // namespace dotpurge_cli
