// The caller's packed bitmap, locked and checked: a view of its rows that
// unlocks the block when it goes out of scope and never frees it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace tiltfix {

// A failure with the TILTFIX_E_* code the exports return for it.
class Error : public std::runtime_error {
  public:
    Error(int code, const char* what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

// How the pixel values of a bitmap are to be read.
enum class PixelKind {
    Bits,     // 1 bit per pixel
    Palette,  // 4 or 8 bits, indices into a colour table that is not a gray ramp
    Gray,     // 8 bits without a table or with a gray ramp; 4 bits without a table
    Colour,   // 24 or 32 bits, blue green red [fourth]
};

// A locked packed bitmap. Rows are addressed from the top as displayed.
class LockedDib {
  public:
    // Locks and checks `handle` (see tiltfix.h for the accepted layouts);
    // throws Error before anything is read past the header when the block is
    // not such a bitmap, and leaves no lock behind when it throws.
    explicit LockedDib(HGLOBAL handle);
    ~LockedDib();
    LockedDib(const LockedDib&) = delete;
    LockedDib& operator=(const LockedDib&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int bitCount() const { return bitCount_; }
    PixelKind kind() const { return kind_; }
    size_t stride() const { return stride_; }
    // Bytes of a row that hold pixels, (width * bitCount + 7) / 8.
    size_t rowBytes() const { return rowBytes_; }
    // The colour table (null when there is none) and its entry count.
    const RGBQUAD* table() const { return table_; }
    int tableEntries() const { return tableEntries_; }
    // The pixel rows as stored: bottom row first.
    uint8_t* bits() const { return bits_; }
    uint8_t* row(int yFromTop) const {
        return bits_ + static_cast<size_t>(height_ - 1 - yFromTop) * stride_;
    }

  private:
    HGLOBAL handle_;
    uint8_t* base_ = nullptr;
    int width_ = 0, height_ = 0, bitCount_ = 0;
    PixelKind kind_ = PixelKind::Bits;
    size_t stride_ = 0, rowBytes_ = 0;
    const RGBQUAD* table_ = nullptr;
    int tableEntries_ = 0;
    uint8_t* bits_ = nullptr;
};

// Gray level 0..255 of a colour, with integer Rec. 601 weights.
inline int GrayOf(int red, int green, int blue) {
    return (red * 77 + green * 150 + blue * 29 + 128) >> 8;
}

}  // namespace tiltfix
