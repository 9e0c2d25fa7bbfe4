// Ink rows: one row of an image at a time as 64-bit words of ink bits, for
// the run labeller.
//
// A 1-bit image gives its own rows, read a word at a time, with ink being the
// image's black value. A deeper image gives the bits of the thresholded copy
// that size-based removal segments (ink is gray value 0 after the conversion
// to 8-bit gray, see pixelformat.cpp), computed row by row from the pixels
// as they are: no gray copy and no 1-bit copy of the image is made.
#pragma once

#include <cstdint>
#include <vector>

#include "dibunit.h"

namespace dotpurge {

// Bit order of the words that TInkRows gives. MSB-first: bit 63 is the first
// pixel of the word (1-bit rows as stored); LSB-first: bit 0 is.
enum class TBitOrder { MsbFirst, LsbFirst };

class TInkRows {
  public:
    // Ink of a 1-bit image is `ink` (0 or 1; any other value is never met,
    // so the rows are empty). Deeper images use gray 0 and ignore `ink`.
    // A 15-bit image raises "This operation requires 8 bit per pixel bitmap !"
    // as its conversion to gray does.
    TInkRows(const TDIB& image, uint32_t ink);

    TBitOrder Order() const { return FOrder; }
    uint32_t Width() const { return FWidth; }
    uint32_t Height() const { return FHeight; }
    size_t WordsPerRow() const { return FWordsPerRow; }

    // Row Y (from the top) as WordsPerRow() words; bits past the width are 0.
    // The words stay valid until the next call.
    const uint64_t* Row(uint32_t Y);

  private:
    void Row1(const BYTE* row);
    void RowBytes(const BYTE* row, int bytesPerPixel);
    void Row4(const BYTE* row);
    void PackFlags();

    const TDIB& FImage;
    TPixelFormat FFormat;
    TBitOrder FOrder = TBitOrder::MsbFirst;
    uint32_t FWidth = 0, FHeight = 0;
    size_t FWordsPerRow = 0;
    uint64_t FInvert = 0;  // 1-bit: all ones when ink is 0
    bool FNoInk = false;   // 1-bit with an ink value that no pixel has
    bool FGray4[16] = {};  // 4-bit: colour-table entries whose gray is 0
    std::vector<uint64_t> FWords;
    std::vector<uint8_t> FFlags;  // deeper images: 0xFF for ink, per pixel
};

}  // namespace dotpurge
