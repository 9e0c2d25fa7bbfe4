// Packed bitmaps in movable global memory for the library's tests, built and
// read independently of the library's own image object, and drawn from
// pictures of '#' (ink) and '.' (paper) rows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dibtest {

inline const RGBQUAD kBlack{0, 0, 0, 0};
inline const RGBQUAD kWhite{255, 255, 255, 0};

// Describes a bottom-up packed bitmap: a header of headerSize bytes, a colour table of colors()
// slots of four bytes each, then height rows of stride() bytes; headerSize 40 is the size of
// BITMAPINFOHEADER.
struct Layout {
    int width = 0;
    int height = 0;
    int bitCount = 1;
    DWORD headerSize = 40;
    LONG xPelsPerMeter = 0;
    LONG yPelsPerMeter = 0;
    std::vector<RGBQUAD> palette;  // padded with black to 2^bitCount entries for <= 8 bits

    // There are 2 to the bitCount slots for 8 bits or fewer and none above, e.g. 16 for 4 bits and
    // 256 for 8; this counts slots, not palette.size().
    int colors() const { return bitCount <= 8 ? 1 << bitCount : 0; }
    // Rows round up to whole 32-bit words: 13 pixels at 1 bit give (13 + 31) / 32 * 4 = 4 bytes,
    // and 33 pixels at 24 bits give (792 + 31) / 32 * 4 = 100 bytes.
    size_t stride() const { return size_t((width * bitCount + 31) / 32 * 4); }
    // Every table slot is reserved even when the palette is shorter, so a 1-bit image's pixels
    // start at 40 + 8 = 48 and an 8-bit image's at 40 + 1024 = 1064.
    size_t pixelOffset() const { return headerSize + 4 * size_t(colors()); }
    size_t size() const { return pixelOffset() + stride() * size_t(height); }
};

// A global memory block the test owns and frees.
class GlobalDib {
  public:
    // The block is zero-initialised, so table slots the palette leaves empty, the pixels and any
    // extraBytes after them start as zero; the handle is kept but left unlocked.
    explicit GlobalDib(const Layout& layout, size_t extraBytes = 0) : layout_(layout) {
        handle_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, layout.size() + extraBytes);
        auto* p = static_cast<BYTE*>(GlobalLock(handle_));
        BITMAPINFOHEADER h{};
        // Only sizeof(BITMAPINFOHEADER) bytes are copied below, so a larger headerSize leaves the
        // bytes from 40 up to headerSize zero, while the table still begins at headerSize.
        h.biSize = layout.headerSize;
        h.biWidth = layout.width;
        h.biHeight = layout.height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(layout.bitCount);
        h.biSizeImage = static_cast<DWORD>(layout.stride() * size_t(layout.height));
        h.biXPelsPerMeter = layout.xPelsPerMeter;
        h.biYPelsPerMeter = layout.yPelsPerMeter;
        // This records how many entries were given, which can be fewer than the slots (2 for
        // monoLayout) or, above 8 bits, a count with no slots behind it.
        h.biClrUsed = static_cast<DWORD>(layout.palette.size());
        std::memcpy(p, &h, sizeof h);
        for (size_t i = 0; i < layout.palette.size() && int(i) < layout.colors(); ++i)
            std::memcpy(p + layout.headerSize + 4 * i, &layout.palette[i], 4);
        GlobalUnlock(handle_);
    }
    ~GlobalDib() { GlobalFree(handle_); }
    GlobalDib(const GlobalDib&) = delete;
    GlobalDib& operator=(const GlobalDib&) = delete;

    HGLOBAL handle() const { return handle_; }
    // The layout as it is now: the library may have cut a long header.
    Layout layout() const {
        // Only the header size is refreshed from the block; width, height, depth and palette stay
        // as constructed, and pixelOffset() follows the header size the block holds now.
        Layout l = layout_;
        l.headerSize = header().biSize;
        return l;
    }
    BITMAPINFOHEADER header() const {
        BITMAPINFOHEADER h;
        std::memcpy(&h, bytes().data(), sizeof h);
        return h;
    }
    void setHeader(const BITMAPINFOHEADER& h) {
        auto* p = static_cast<BYTE*>(GlobalLock(handle_));
        std::memcpy(p, &h, sizeof h);
        GlobalUnlock(handle_);
    }

    // Every byte GlobalSize reports is copied, extraBytes included, so comparing two copies
    // compares the header, the table, the pixels, the row padding and any tail.
    std::vector<BYTE> bytes() const {
        const SIZE_T n = GlobalSize(handle_);
        auto* p = static_cast<BYTE*>(GlobalLock(handle_));
        std::vector<BYTE> copy(p, p + n);
        GlobalUnlock(handle_);
        return copy;
    }

    uint32_t pixel(int x, int y) const {
        const Layout l = layout();
        const std::vector<BYTE> b = bytes();
        return readPixel(l, b.data(), x, y);
    }
    void setPixel(int x, int y, uint32_t value) {
        const Layout l = layout();
        auto* p = static_cast<BYTE*>(GlobalLock(handle_));
        writePixel(l, p, x, y, value);
        GlobalUnlock(handle_);
    }

    // Row 0 of the picture is the top image row; '#' writes ink and any other character writes
    // paper, and pixels right of a short row or below the last row keep their values.
    void draw(const std::vector<std::string>& rows, uint32_t ink, uint32_t paper) {
        for (int y = 0; y < int(rows.size()); ++y)
            for (int x = 0; x < int(rows[size_t(y)].size()); ++x)
                setPixel(x, y, rows[size_t(y)][size_t(x)] == '#' ? ink : paper);
    }
    std::vector<std::string> picture(uint32_t ink) const {
        const Layout l = layout();
        const std::vector<BYTE> b = bytes();
        std::vector<std::string> rows;
        for (int y = 0; y < l.height; ++y) {
            std::string row;
            for (int x = 0; x < l.width; ++x) row += readPixel(l, b.data(), x, y) == ink ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }

    // y counts from the top while the block stores the bottom row first, so with height 5, y 0
    // reads stored row 4; at 1 bit pixel 10 is bit 7 - 2 = 5 of byte 1, and at 4 bits an even x is
    // the high nibble.
    static uint32_t readPixel(const Layout& l, const BYTE* block, int x, int y) {
        const BYTE* row = block + l.pixelOffset() + size_t(l.height - 1 - y) * l.stride();
        switch (l.bitCount) {
            case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
            case 4: return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
            case 8: return row[x];
            case 15:
            case 16: return row[2 * x] | uint32_t(row[2 * x + 1]) << 8;
            // The first stored byte goes to bits 16 to 23, so bytes 01 02 03 read as 0x010203;
            // writePixel stores that order back, so values round-trip.
            case 24: return uint32_t(row[3 * x]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x + 2];
            default: {
                uint32_t v;
                std::memcpy(&v, row + 4 * x, 4);
                return v;
            }
        }
    }
    // Addressing mirrors readPixel; at 1 bit any non-zero value sets the bit and zero clears it,
    // and at 4 bits only v's low nibble is stored while the byte's other pixel is kept.
    static void writePixel(const Layout& l, BYTE* block, int x, int y, uint32_t v) {
        BYTE* row = block + l.pixelOffset() + size_t(l.height - 1 - y) * l.stride();
        switch (l.bitCount) {
            case 1: {
                const BYTE mask = BYTE(0x80 >> (x % 8));
                row[x / 8] = v ? BYTE(row[x / 8] | mask) : BYTE(row[x / 8] & ~mask);
                break;
            }
            case 4:
                row[x / 2] = x % 2 ? BYTE((row[x / 2] & 0xF0) | (v & 15))
                                   : BYTE((row[x / 2] & 0x0F) | (v & 15) << 4);
                break;
            case 8: row[x] = BYTE(v); break;
            case 15:
            case 16:
                row[2 * x] = BYTE(v);
                row[2 * x + 1] = BYTE(v >> 8);
                break;
            case 24:
                row[3 * x] = BYTE(v >> 16);
                row[3 * x + 1] = BYTE(v >> 8);
                row[3 * x + 2] = BYTE(v);
                break;
            default: std::memcpy(row + 4 * x, &v, 4);
        }
    }

  private:
    Layout layout_;
    HGLOBAL handle_;
};

// The lock count of a movable block (GlobalFlags reports it).
inline UINT lockCount(HGLOBAL h) { return GlobalFlags(h) & GMEM_LOCKCOUNT; }

inline Layout layoutOf(int width, int height, int bitCount, std::vector<RGBQUAD> palette = {}) {
    Layout l;
    l.width = width;
    l.height = height;
    l.bitCount = bitCount;
    l.palette = std::move(palette);
    return l;
}

inline Layout monoLayout(int width, int height, RGBQUAD first = kBlack, RGBQUAD second = kWhite) {
    Layout l;
    l.width = width;
    l.height = height;
    l.bitCount = 1;
    l.palette = {first, second};
    return l;
}

// pixels per metre for a resolution in dots per inch, as a scanner writes it
inline LONG pelsPerMeter(int dpi) { return LONG(dpi * 39.37 + 0.5); }

}  // namespace dibtest
