/*
 * Locks the caller's packed bitmap block and checks its header against the block's size before any
 * pixel is read, then exposes the rows, the colour table and a pixel kind. The constructor works
 * on a copy of the header and does all size arithmetic in 64 bits, so every later offset stays
 * inside the block. If any check throws, the lock is released before the error goes on. The
 * destructor only unlocks, so the block stays the caller's.
 */
#include "bitmap.h"

#include <cstring>
#include <limits>

#include "tiltfix.h"

namespace tiltfix {

namespace {

constexpr uint64_t kInfoHeaderSize = 40;

// True when a table of 2^bits entries holds gray levels in order, as a gray
// scan's table does: entry i is (g, g, g) with g = i * 255 / (entries - 1).
bool IsGrayRamp(const RGBQUAD* table, int entries) {
    for (int i = 0; i < entries; ++i) {
        // Entries is 16 or 256 here, so entry 1 of a 4-bit ramp must be 17 and entry 15 must be
        // 255.
        const int g = i * 255 / (entries - 1);
        if (table[i].rgbRed != g || table[i].rgbGreen != g || table[i].rgbBlue != g) return false;
    }
    return true;
}

}  // namespace

LockedDib::LockedDib(HGLOBAL handle) : handle_(handle) {
    if (handle == nullptr) throw Error(TILTFIX_E_BAD_BITMAP, "tiltfix: null bitmap handle");
    const uint64_t blockSize = GlobalSize(handle);
    if (blockSize < kInfoHeaderSize)
        throw Error(TILTFIX_E_BAD_BITMAP, "tiltfix: block smaller than a BITMAPINFOHEADER");
    base_ = static_cast<uint8_t*>(GlobalLock(handle));
    if (base_ == nullptr) throw Error(TILTFIX_E_LOCK, "tiltfix: GlobalLock failed");
    try {
        BITMAPINFOHEADER h;
        std::memcpy(&h, base_, sizeof h);
        if (h.biSize < kInfoHeaderSize || h.biSize > blockSize)
            throw Error(TILTFIX_E_BAD_BITMAP, "tiltfix: invalid BITMAPINFOHEADER size");
        if (h.biCompression != BI_RGB)
            throw Error(TILTFIX_E_BAD_BITMAP, "tiltfix: compressed bitmaps are not supported");
        if (h.biWidth < 0 || h.biHeight < 0)
            throw Error(TILTFIX_E_BAD_BITMAP, "tiltfix: negative width or height");
        switch (h.biBitCount) {
            case 1: case 4: case 8: case 24: case 32: break;
            default: throw Error(TILTFIX_E_BAD_DEPTH, "tiltfix: unsupported bit count");
        }
        width_ = h.biWidth;
        height_ = h.biHeight;
        bitCount_ = h.biBitCount;
        // 64-bit arithmetic: a width up to 2^31 pixels at 32 bits stays exact.
        const uint64_t stride = (uint64_t(width_) * uint64_t(bitCount_) + 31) / 32 * 4;
        const uint64_t rows = stride * uint64_t(height_);
        const uint64_t fullTable = bitCount_ <= 8 ? 4ull << bitCount_ : 0;
        uint64_t tableBytes = 0;
        if (bitCount_ == 1) {
            tableBytes = fullTable;
        } else if (bitCount_ <= 8) {
            // A 4- or 8-bit bitmap of gray levels may come without a table.
            tableBytes = uint64_t(h.biSize) + fullTable + rows <= blockSize ? fullTable : 0;
        }
        const uint64_t needed = uint64_t(h.biSize) + tableBytes + rows;
        if (needed > blockSize || needed > uint64_t(std::numeric_limits<SIZE_T>::max()))
            throw Error(TILTFIX_E_BAD_BITMAP, "tiltfix: block smaller than its header says");
        stride_ = static_cast<size_t>(stride);
        rowBytes_ = static_cast<size_t>((uint64_t(width_) * uint64_t(bitCount_) + 7) / 8);
        tableEntries_ = static_cast<int>(tableBytes / 4);
        table_ = tableEntries_ ? reinterpret_cast<const RGBQUAD*>(base_ + h.biSize) : nullptr;
        bits_ = base_ + h.biSize + tableBytes;
        if (bitCount_ == 1)
            kind_ = PixelKind::Bits;
        else if (bitCount_ >= 24)
            kind_ = PixelKind::Colour;
        else if (table_ == nullptr || IsGrayRamp(table_, tableEntries_))
            kind_ = PixelKind::Gray;
        else
            kind_ = PixelKind::Palette;
    } catch (...) {
        // The destructor never runs for an unfinished constructor, so the lock is released here.
        GlobalUnlock(handle_);
        throw;
    }
}

LockedDib::~LockedDib() { GlobalUnlock(handle_); }

}  // namespace tiltfix
