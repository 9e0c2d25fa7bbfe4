// Small packed bitmaps in movable global memory for the deskew library's
// tests, read and written pixel by pixel independently of the library.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tiltfixtest {

// Describes a bottom-up DIB block: a 40-byte header, an optional color table, then rows padded to
// four bytes. Picture's first constructor allocates exactly size() bytes from it.
struct Layout {
    int width = 0, height = 0, bitCount = 1;
    std::vector<RGBQUAD> palette;  // 1 bit: black, white; 4 and 8: a gray ramp; may be cleared

    // For 1, 4 and 8 bits the table gets 2^bits entries spread evenly over 0..255. So 1 bit gives
    // black and white and 4 bits go in steps of 17; deeper formats get no table.
    Layout(int w, int h, int bits) : width(w), height(h), bitCount(bits) {
        if (bits <= 8) {
            const int n = 1 << bits;
            for (int i = 0; i < n; ++i) {
                const BYTE g = BYTE(i * 255 / (n - 1));
                palette.push_back(RGBQUAD{g, g, g, 0});
            }
        }
    }
    // Rows round up to whole 32-bit words: 10 pixels take 4 bytes at 1 bit and 32 bytes at 24
    // bits.
    size_t stride() const { return size_t((width * bitCount + 31) / 32 * 4); }
    // The table sits right after the header; with the palette cleared the pixels start at byte 40.
    size_t pixelOffset() const { return 40 + 4 * palette.size(); }
    size_t size() const { return pixelOffset() + stride() * size_t(height); }
};

// The lock count of a movable block (GlobalFlags reports it).
inline UINT lockCount(HGLOBAL h) { return GlobalFlags(h) & GMEM_LOCKCOUNT; }

// A bitmap the test owns and frees.
class Picture {
  public:
    explicit Picture(const Layout& layout) {
        // GMEM_ZEROINIT leaves every pixel and padding bit zero. biHeight is positive, so rows are
        // stored bottom-up and Lock::row flips them.
        handle_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, layout.size());
        auto* p = static_cast<BYTE*>(GlobalLock(handle_));
        BITMAPINFOHEADER h{};
        h.biSize = 40;
        h.biWidth = layout.width;
        h.biHeight = layout.height;
        h.biPlanes = 1;
        h.biBitCount = WORD(layout.bitCount);
        std::memcpy(p, &h, sizeof h);
        if (!layout.palette.empty()) std::memcpy(p + 40, layout.palette.data(), 4 * layout.palette.size());
        GlobalUnlock(handle_);
    }
    // Takes a block made elsewhere.
    explicit Picture(HGLOBAL handle) : handle_(handle) {}
    // Frees the block whichever constructor made it; copying is deleted so exactly one Picture
    // frees a given handle.
    ~Picture() { GlobalFree(handle_); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    HGLOBAL handle() const { return handle_; }

    std::vector<BYTE> bytes() const {
        // GlobalSize reports the whole block, which can be larger than the size asked for, so the
        // copy may carry trailing bytes.
        const SIZE_T n = GlobalSize(handle_);
        auto* p = static_cast<BYTE*>(GlobalLock(handle_));
        std::vector<BYTE> copy(p, p + n);
        GlobalUnlock(handle_);
        return copy;
    }

    // Coordinates are top-down and unchecked, and each call locks and unlocks once. At 1 bit the
    // most significant bit comes first (x = 10 is bit 5 of byte 1); at 4 bits even x is the high
    // nibble; 24 bits pack stored bytes as low, middle, high; any other depth reads four bytes.
    uint32_t get(int x, int y) const {
        Lock lock(handle_);
        const BYTE* row = lock.row(y);
        switch (lock.bits) {
            case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
            case 4: return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
            case 8: return row[x];
            case 24: return row[3 * x] | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
            default: {
                uint32_t v;
                std::memcpy(&v, row + 4 * x, 4);
                return v;
            }
        }
    }
    // Mirrors get: at 1 bit any nonzero v inks the pixel, at 4 bits only the low nibble of v is
    // kept, and neighbouring pixels sharing the byte are preserved.
    void set(int x, int y, uint32_t v) {
        Lock lock(handle_);
        BYTE* row = lock.row(y);
        switch (lock.bits) {
            case 1: {
                const BYTE mask = BYTE(0x80 >> (x % 8));
                row[x / 8] = v ? BYTE(row[x / 8] | mask) : BYTE(row[x / 8] & ~mask);
                break;
            }
            case 4:
                row[x / 2] = x % 2 ? BYTE((row[x / 2] & 0xF0) | (v & 15)) : BYTE((row[x / 2] & 0x0F) | (v & 15) << 4);
                break;
            case 8: row[x] = BYTE(v); break;
            case 24:
                row[3 * x] = BYTE(v);
                row[3 * x + 1] = BYTE(v >> 8);
                row[3 * x + 2] = BYTE(v >> 16);
                break;
            default: std::memcpy(row + 4 * x, &v, 4);
        }
    }

    int count(uint32_t v) const {
        int n = 0;
        for (int y = 0; y < height(); ++y)
            for (int x = 0; x < width(); ++x) n += get(x, y) == v;
        return n;
    }

    // 8-connected groups of pixels of value v.
    int components(uint32_t v) const {
        const int w = width(), h = height();
        std::vector<char> seen(size_t(w) * size_t(h), 0);
        int groups = 0;
        for (int y0 = 0; y0 < h; ++y0)
            for (int x0 = 0; x0 < w; ++x0) {
                if (seen[size_t(y0) * size_t(w) + size_t(x0)] || get(x0, y0) != v) continue;
                ++groups;
                // Flood fill with an explicit stack. A pixel is marked seen before it is pushed,
                // so each is pushed at most once; two pixels touching only at a corner count as
                // one group.
                std::vector<std::pair<int, int>> stack{{x0, y0}};
                seen[size_t(y0) * size_t(w) + size_t(x0)] = 1;
                while (!stack.empty()) {
                    const auto [x, y] = stack.back();
                    stack.pop_back();
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int nx = x + dx, ny = y + dy;
                            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                            char& s = seen[size_t(ny) * size_t(w) + size_t(nx)];
                            if (s || get(nx, ny) != v) continue;
                            s = 1;
                            stack.push_back({nx, ny});
                        }
                }
            }
        return groups;
    }

    // One text line per row, top row first, '#' where the value equals ink and '.' elsewhere.
    std::string picture(uint32_t ink) const {
        std::string out;
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) out += get(x, y) == ink ? '#' : '.';
            out += '\n';
        }
        return out;
    }

    // The bits of every row beyond its pixels, set to / compared with the
    // byte pattern `v`.
    void setTail(BYTE v) { tail(v, true); }
    // tail only reads when write is false, so casting away const changes nothing here.
    bool tailIs(BYTE v) const { return const_cast<Picture*>(this)->tail(v, false); }

    int width() const { return header().biWidth; }
    int height() const { return header().biHeight; }

  private:
    // Keeps the block locked for its lifetime and finds the rows from the header alone, without
    // any Layout.
    struct Lock {
        explicit Lock(HGLOBAL h) : handle(h), base(static_cast<BYTE*>(GlobalLock(h))) {
            BITMAPINFOHEADER hd;
            std::memcpy(&hd, base, sizeof hd);
            bits = hd.biBitCount;
            height = hd.biHeight;
            stride = size_t((hd.biWidth * bits + 31) / 32 * 4);
            const size_t rows = stride * size_t(height);
            // 4 << bits is a full table: 1024 bytes at 8 bits. An 8-bit 10×2 block without a table
            // holds 40 + 24 bytes, less than 40 + 1024 + 24, so its pixels are taken to start
            // right after the header.
            const size_t table = bits <= 8 ? size_t(4) << bits : 0;
            // A 4- or 8-bit block without a table is told by its size.
            pixels = base + hd.biSize + (hd.biSize + table + rows <= GlobalSize(h) ? table : 0);
        }
        ~Lock() { GlobalUnlock(handle); }
        // Row y = 0 is the top of the image and the last row in memory.
        BYTE* row(int y) const { return pixels + size_t(height - 1 - y) * stride; }
        HGLOBAL handle;
        BYTE* base;
        BYTE* pixels = nullptr;
        int bits = 0, height = 0;
        size_t stride = 0;
    };

    BITMAPINFOHEADER header() const {
        BITMAPINFOHEADER h;
        const void* p = GlobalLock(handle_);
        std::memcpy(&h, p, sizeof h);
        GlobalUnlock(handle_);
        return h;
    }

    // Bits from width × bits to the end of the stride are padding, and bit k takes bit 7 - k % 8
    // of v. So 0xFF sets all padding; width 10 at 1 bit pads bits 10..31 of each row.
    bool tail(BYTE v, bool write) {
        Lock lock(handle_);
        const size_t used = size_t(width()) * size_t(lock.bits);
        bool same = true;
        for (int y = 0; y < lock.height; ++y) {
            BYTE* row = lock.row(y);
            for (size_t k = used; k < lock.stride * 8; ++k) {
                const BYTE mask = BYTE(0x80 >> (k % 8));
                const BYTE want = v & mask;
                if (write)
                    row[k / 8] = BYTE((row[k / 8] & ~mask) | want);
                else
                    same = same && (row[k / 8] & mask) == want;
            }
        }
        return same;
    }

    HGLOBAL handle_;
};

}  // namespace tiltfixtest
