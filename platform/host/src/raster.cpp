// Raster attachments over real image files: file facts, display settings,
// geo-reference, palettes, pixel blocks with the polarity and clip rules,
// clip masks, file close/open/reload, attach, detach and export.
#include "session.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>

namespace {

// Degrees to radians, for the rotation and affinity angles of the geo-reference.
constexpr double kDegree = M_PI / 180.0;

// Luminance of an RGB colour (ITU-R BT.601 weights), 0 to 255.
double luminance(const std::uint8_t rgb[3]) { return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]; }

// Bits per pixel of a colour mode. Unknown modes give 0, which modeFits rejects and export
// refuses.
int bitsOfMode(int mode) {
    switch (mode) {
    case RASTERCOLOR_MONOCHROME:
    case RASTERCOLOR_1BITCOLORTABLE: return 1;
    case RASTERCOLOR_16COLORS:
    case RASTERCOLOR_16GRAY: return 4;
    case RASTERCOLOR_256COLORS:
    case RASTERCOLOR_GRAY: return 8;
    case RASTERCOLOR_RGB: return 24;
    case RASTERCOLOR_RGBA: return 32;
    default: return 0;
    }
}

// The block modes a raster of colour mode `raster` delivers and takes.
bool modeFits(int raster, int block) {
    // Depths under 24 bits must match exactly, so an 8-bit gray raster also takes a 256COLORS
    // block. A 24- or 32-bit raster takes either colour depth: an RGB raster accepts an RGBA block
    // and the reverse.
    int rb = bitsOfMode(raster), bb = bitsOfMode(block);
    if (rb == 0 || bb == 0) return false;
    if (rb >= 24) return bb >= 24;
    return rb == bb;
}

// Size of a packed block: each row is rounded up to whole bytes and rows are not padded further.
// For example, w 10 at 1 bit gives (10+7)/8 = 2 bytes per row, so h 3 needs 6 bytes.
std::size_t blockBytes(int w, int h, int bits) {
    return (static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) + 7) / 8 * static_cast<std::size_t>(h);
}

// Palette index at column x of storage row `row`, where storage row 0 is the top of the image.
// 1-bit pixels are read from the most significant bit first, and at 4 bits the even column is the
// high nibble. Any other depth reads one byte per pixel.
int getValue(const imagefile::Image& img, int x, int row) {
    const std::uint8_t* p = img.row(row);
    switch (img.bitsPerPixel) {
    case 1: return (p[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? p[x >> 1] & 0x0F : p[x >> 1] >> 4;
    default: return p[x];
    }
}

// Counterpart of getValue. At 1 bit any nonzero v sets the pixel; at 4 bits only the low nibble of
// v is stored and the other nibble of the byte stays.
void setValue(imagefile::Image& img, int x, int row, int v) {
    std::uint8_t* p = img.row(row);
    switch (img.bitsPerPixel) {
    case 1: {
        std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
        p[x >> 3] = static_cast<std::uint8_t>(v ? p[x >> 3] | mask : p[x >> 3] & ~mask);
        break;
    }
    case 4:
        p[x >> 1] = static_cast<std::uint8_t>((x & 1) ? (p[x >> 1] & 0xF0) | (v & 0x0F)
                                                     : (p[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
        break;
    default: p[x] = static_cast<std::uint8_t>(v);
    }
}

// Same packing as setValue, into a caller's block buffer whose rows are blockBytes(w, 1, bits)
// long. j counts block rows from the top.
void bufSet(std::uint8_t* buf, int w, int bits, int i, int j, int v) {
    std::size_t rb = (static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) + 7) / 8;
    std::uint8_t* p = buf + rb * static_cast<std::size_t>(j);
    if (bits == 1) {
        std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (i & 7));
        p[i >> 3] = static_cast<std::uint8_t>(v ? p[i >> 3] | mask : p[i >> 3] & ~mask);
    } else if (bits == 4) {
        p[i >> 1] = static_cast<std::uint8_t>((i & 1) ? (p[i >> 1] & 0xF0) | (v & 0x0F)
                                                     : (p[i >> 1] & 0x0F) | ((v & 0x0F) << 4));
    } else {
        p[i] = static_cast<std::uint8_t>(v);
    }
}

// The integer rectangle of a block and its mapping to block pixels.
struct BlockMap {
    // X and Y are the rectangle's origin floored to whole raster pixels (y up); W and H are its
    // size truncated; bw and bh are the block's size in pixels.
    int X, Y, W, H, bw, bh;
    // Block pixel (i, j from the top) of rectangle pixel (dx, dy from the top).
    int bi(int dx) const { return static_cast<int>((2LL * dx + 1) * bw / (2LL * W)); }
    // Like bi above, (2d+1)*b/(2R) equals floor((d+0.5)*b/R), the block pixel under the rectangle
    // pixel's centre. For example, W 4 and bw 2 map dx 0,1,2,3 to 0,0,1,1.
    int bj(int dy) const { return static_cast<int>((2LL * dy + 1) * bh / (2LL * H)); }
    // Rectangle pixel of block pixel (i, j).
    int rx(int i) const { return static_cast<int>((2LL * i + 1) * W / (2LL * bw)); }
    // Like rx above, this gives the rectangle pixel under a block pixel's centre: W 4 and bw 2 map
    // i 0,1 to 1,3. The 64-bit products keep sizes up to 1e8 from overflowing int.
    int ry(int j) const { return static_cast<int>((2LL * j + 1) * H / (2LL * bh)); }
};

// Rejects a missing rectangle or size, a non-positive block size, a rectangle under one pixel (NaN
// fails the >= test), and values past 1e8 or 1e9, so the int casts stay in range. For example, x
// -0.5 floors to X -1 and width 2.9 truncates to W 2.
bool makeMap(const MSRasterRect* rect, const Point2d* size, BlockMap* m) {
    if (!rect || !size || size->x <= 0 || size->y <= 0) return false;
    if (!(rect->width >= 1 && rect->height >= 1) || !std::isfinite(rect->x) || !std::isfinite(rect->y)) return false;
    if (rect->width > 1e8 || rect->height > 1e8 || std::fabs(rect->x) > 1e9 || std::fabs(rect->y) > 1e9) return false;
    m->X = static_cast<int>(std::floor(rect->x));
    m->Y = static_cast<int>(std::floor(rect->y));
    m->W = static_cast<int>(rect->width);
    m->H = static_cast<int>(rect->height);
    m->bw = size->x;
    m->bh = size->y;
    return true;
}

// (px, py) is a raster pixel counted y-up. Its centre is taken to design coordinates. It is hidden
// when it lies inside any mask, or outside the boundary when a boundary is set. With clipping off,
// or nothing to clip with, it is visible.
bool clipped(const HostRaster& r, int px, int py) {
    if (!r.render.clipOn || (r.masks.empty() && r.boundary.empty())) return false;
    double dx, dy;
    pixelToDesign(r, px + 0.5, py + 0.5, &dx, &dy);
    for (const auto& m : r.masks)
        if (pointInPolygon(m, dx, dy)) return true;
    return !r.boundary.empty() && !pointInPolygon(r.boundary, dx, dy);
}

// Computes 255*(v/255)^(1/gamma), rounded and clamped. For example, gamma 2 turns 64 into 128. A
// gamma of exactly 1, or one that is not positive or is NaN, leaves v as it is.
std::uint8_t gammaOf(std::uint8_t v, double gamma) {
    if (!(gamma > 0) || gamma == 1.0) return v;
    double g = 255.0 * std::pow(v / 255.0, 1.0 / gamma);
    return static_cast<std::uint8_t>(std::clamp(std::lround(g), 0L, 255L));
}

// The RGB(A) a colour pixel reads as under the display settings.
void readColor(const HostRaster& r, int x, int row, bool clip, std::uint8_t out[4]) {
    // Only for 24- and 32-bit images, whose bytes per pixel are bitsPerPixel/8. A clipped pixel
    // reads as the opaque background colour. Otherwise the steps run in this order: gray
    // conversion, then inversion when displayFlags bit 0 is set, then gamma. Alpha is never
    // changed.
    const auto& img = r.image;
    if (clip) {
        std::memcpy(out, r.render.background, 3);
        out[3] = 255;
        return;
    }
    const std::uint8_t* p = img.row(row) + static_cast<std::size_t>(x) * (img.bitsPerPixel / 8);
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    out[3] = img.bitsPerPixel == 32 ? p[3] : 255;
    if (r.render.grayDisplay) {
        auto g = static_cast<std::uint8_t>(std::lround(luminance(out)));
        out[0] = out[1] = out[2] = g;
    }
    for (int k = 0; k < 3; ++k) {
        if (r.render.displayFlags & 1) out[k] = static_cast<std::uint8_t>(255 - out[k]);
        out[k] = gammaOf(out[k], r.render.gamma);
    }
}

// ------------------------------------------------------------ row transfer
//
// Blocks move a row at a time: whole bytes with memcpy, 1-bit rows at any bit
// offset with 64-bit shifts, other formats converted over a row. The clip
// masks and the boundary become, for each raster row, the spans of columns
// they leave visible.

std::uint64_t bigEndian64(const std::uint8_t* p) {
    // Loads 8 bytes through memcpy, so the source needs no alignment, then reverses their order.
    // On a little-endian machine this puts the first byte, and so the leftmost pixel, in the top
    // bits, which keeps shifts in pixel order.
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return __builtin_bswap64(w);
}

// Inverse of bigEndian64: the value's top byte is stored first.
void storeBigEndian64(std::uint8_t* p, std::uint64_t w) {
    w = __builtin_bswap64(w);
    std::memcpy(p, &w, 8);
}

// Copies `n` bits from `src` at bit `sbit` to `dst` at bit `dbit` (leftmost
// pixel in the most significant bit), complemented when `invert`; the bits of
// `dst` outside the range stay. Reads no byte of `src` beyond the range.
void copyBits(std::uint8_t* dst, std::size_t dbit, const std::uint8_t* src, std::size_t sbit, std::size_t n,
              bool invert) {
    // Both pointers are first advanced to whole bytes, leaving bit offsets 0 to 7. `last` bounds
    // every source read. For example, sbit 3 and n 10 give last 1, so only bytes 0 and 1 are
    // touched.
    if (n == 0) return;
    dst += dbit >> 3;
    dbit &= 7;
    src += sbit >> 3;
    sbit &= 7;
    const std::size_t last = (sbit + n - 1) >> 3;  // the last source byte in the range
    const std::uint8_t flip = invert ? 0xFF : 0x00;
    // The 8 source bits from bit `at` on (bits past the range read as 0).
    auto fetch = [&](std::size_t at) -> std::uint8_t {
        // Joins source bytes b and b+1 and shifts out the leading bits. Byte b+1 is read only when
        // it is within `last`, so a fetch at the range's end never reads past it.
        const std::size_t b = at >> 3;
        const unsigned sh = at & 7;
        unsigned v = static_cast<unsigned>(src[b]) << 8;
        if (sh && b + 1 <= last) v |= src[b + 1];
        return static_cast<std::uint8_t>(v >> (8 - sh));
    };
    std::size_t done = 0;
    if (dbit) {  // the first destination byte, partly
        const std::size_t k = std::min<std::size_t>(8 - dbit, n);
        // Selects destination bits dbit up to dbit+k-1, counted from the top. For example, dbit 2
        // and n 3 give 0x38. The fetched bits are shifted right by dbit to line up with the mask.
        const std::uint8_t mask = static_cast<std::uint8_t>((0xFFu >> dbit) & (0xFFu << (8 - dbit - k)));
        const std::uint8_t v = static_cast<std::uint8_t>((fetch(sbit) ^ flip) >> dbit);
        *dst = static_cast<std::uint8_t>((*dst & ~mask) | (v & mask));
        done = k;
        ++dst;
    }
    // Whole destination bytes left after the first partial byte, and the source bit they start
    // from.
    const std::size_t full = (n - done) / 8;
    const std::size_t at = sbit + done;
    const unsigned sh = at & 7;
    const std::uint8_t* s = src + (at >> 3);
    std::size_t k = 0;
    // When the source is byte-aligned, whole bytes copy directly; inverting complements each byte.
    if (sh == 0) {
        if (invert)
            for (; k < full; ++k) dst[k] = static_cast<std::uint8_t>(~s[k]);
        else
            std::memcpy(dst, s, full);
        k = full;
    } else {
        // Unaligned fast path. Each step reads 8 source bytes plus one more, and the loop stops
        // while s[k+8] is still within `last`. The per-byte fetch loop finishes the rest.
        const std::uint64_t flip64 = invert ? ~std::uint64_t{0} : 0;
        // Eight destination bytes take nine source bytes.
        for (; k + 8 <= full && (at >> 3) + k + 8 <= last; k += 8)
            storeBigEndian64(dst + k, ((bigEndian64(s + k) << sh) | (s[k + 8] >> (8 - sh))) ^ flip64);
        for (; k < full; ++k) dst[k] = static_cast<std::uint8_t>(fetch(at + 8 * k) ^ flip);
    }
    dst += full;
    done += 8 * full;
    // The tail keeps the low 8-rest bits of the destination byte. For example, rest 3 gives mask
    // 0xE0.
    if (done < n) {  // the last destination byte, partly
        const std::size_t rest = n - done;
        const std::uint8_t mask = static_cast<std::uint8_t>(0xFFu << (8 - rest));
        const std::uint8_t v = static_cast<std::uint8_t>(fetch(sbit + done) ^ flip);
        *dst = static_cast<std::uint8_t>((*dst & ~mask) | (v & mask));
    }
}

// Sets (`value` 1) or clears `n` bits of `dst` from bit `dbit` on.
void fillBits(std::uint8_t* dst, std::size_t dbit, std::size_t n, int value) {
    // Sets single bits up to a byte boundary, memsets whole bytes, then masks the tail. For
    // example, dbit 5 and n 12 set 3 single bits, memset 1 byte, then set the top bit of the next
    // byte.
    while (n > 0 && (dbit & 7)) {
        const std::uint8_t m = static_cast<std::uint8_t>(0x80 >> (dbit & 7));
        dst[dbit >> 3] = static_cast<std::uint8_t>(value ? dst[dbit >> 3] | m : dst[dbit >> 3] & ~m);
        ++dbit;
        --n;
    }
    std::memset(dst + (dbit >> 3), value ? 0xFF : 0x00, n / 8);
    dbit += n / 8 * 8;
    n &= 7;
    if (n) {
        const std::uint8_t m = static_cast<std::uint8_t>(0xFFu << (8 - n));
        dst[dbit >> 3] = static_cast<std::uint8_t>(value ? dst[dbit >> 3] | m : dst[dbit >> 3] & ~m);
    }
}

// Same packing as getValue, on a bare row pointer.
int rowGet(const std::uint8_t* p, int bits, int x) {
    if (bits == 1) return (p[x >> 3] >> (7 - (x & 7))) & 1;
    if (bits == 4) return (x & 1) ? p[x >> 1] & 0x0F : p[x >> 1] >> 4;
    return p[x];
}

// Same packing as setValue, on a bare row pointer: only the addressed bits or nibble change.
void rowSet(std::uint8_t* p, int bits, int x, int v) {
    if (bits == 1) {
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
        p[x >> 3] = static_cast<std::uint8_t>(v ? p[x >> 3] | mask : p[x >> 3] & ~mask);
    } else if (bits == 4) {
        p[x >> 1] = static_cast<std::uint8_t>((x & 1) ? (p[x >> 1] & 0xF0) | (v & 0x0F)
                                                     : (p[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
    } else {
        p[x] = static_cast<std::uint8_t>(v);
    }
}

// Columns [from, to) of a raster row.
struct Span {
    // A half-open range, from inclusive and to exclusive.
    int from, to;
};

// The same early test clipped() makes: when this is false, no pixel is hidden.
bool clipActive(const HostRaster& r) { return r.render.clipOn && !(r.masks.empty() && r.boundary.empty()); }

// The columns of pixel row `py` (y up) in [x0, x1) that the clip masks and
// the boundary leave visible, left to right: exactly the pixels for which
// clipped() is false. On an unturned, unskewed raster a row's pixel centres
// share one design y and their design x grows with the column, so each edge
// a row crosses switches its polygon's inside at one column, found by a
// binary search with the same arithmetic clipped() uses; other rasters are
// tested pixel by pixel.
void visibleSpans(const HostRaster& r, int py, int x0, int x1, std::vector<Span>& out) {
    // `out` is cleared first, so an empty range or a row clipped throughout leaves no spans.
    out.clear();
    if (x0 >= x1) return;
    if (!clipActive(r)) {
        out.push_back({x0, x1});
        return;
    }
    // Joins a span to the previous one when they touch, so consecutive visible columns form one
    // span.
    auto add = [&](int from, int to) {
        if (from >= to) return;
        if (!out.empty() && out.back().to == from) out.back().to = to;
        else out.push_back({from, to});
    };
    // A rotated or skewed row has no single design y and its design x need not grow with the
    // column, so each pixel is tested on its own.
    if (r.geo.rotation != 0.0 || r.geo.affinity != 0.0) {
        for (int px = x0; px < x1; ++px)
            if (!clipped(r, px, py)) add(px, px + 1);
        return;
    }
    // Every pixel centre in this row shares this design y, because rotation and affinity are zero.
    double y, unused;
    pixelToDesign(r, x0 + 0.5, py + 0.5, &unused, &y);
    auto designX = [&](int px) {
        double dx, dy;
        pixelToDesign(r, px + 0.5, py + 0.5, &dx, &dy);
        return dx;
    };
    // Each crossing: the first column whose centre is not left of it, and
    // the polygon it belongs to (the masks, then the boundary).
    const std::size_t polygons = r.masks.size() + 1;
    // switches holds (column, polygon) pairs. inside holds each polygon's even-odd parity at
    // column x0, with the last slot for the boundary.
    std::vector<std::pair<int, std::size_t>> switches;
    std::vector<char> inside(polygons, 0);
    for (std::size_t k = 0; k < polygons; ++k) {
        const Polygon& poly = k < r.masks.size() ? r.masks[k] : r.boundary;
        const std::size_t n = poly.size();
        // Walks each edge (a, b) of the closed polygon, with j trailing i. An empty boundary has
        // no edges, so its parity stays 0.
        for (std::size_t i = 0, j = n ? n - 1 : 0; i < n; j = i++) {
            const auto& a = poly[i];
            const auto& b = poly[j];
            // The straddle test and the crossing x below repeat pointInPolygon's arithmetic, so
            // the spans agree with clipped() pixel for pixel.
            if ((a.y > y) == (b.y > y)) continue;
            const double xc = (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x;
            // Binary search for the first column whose centre has design x at or past xc. Design x
            // grows with the column because extentX is positive and there is no rotation or skew.
            int lo = x0, hi = x1;
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                if (designX(mid) < xc) lo = mid + 1;
                else hi = mid;
            }
            // pointInPolygon flips a pixel's parity when its x is left of xc. Column x0 therefore
            // starts flipped when lo > x0, and the flip stops counting at column lo. An edge with
            // lo == x1 flips the whole row and needs no switch; one with lo == x0 flips no column.
            if (lo > x0) inside[k] = static_cast<char>(!inside[k]);  // column x0 is left of it
            if (lo > x0 && lo < x1) switches.push_back({lo, k});
        }
    }
    // Sorted by column. Several switches at one column all toggle before the next span is judged,
    // because the `s.first > at` test skips equal columns. For example, a mask spanning design x 3
    // to 6, with centres at px+0.5 and x0 0, x1 10, gives switches at 3 and 6 and spans [0,3) and
    // [6,10).
    std::sort(switches.begin(), switches.end());
    const bool hasBoundary = !r.boundary.empty();
    // A column is visible when it is inside no mask and, if a boundary is set, inside the
    // boundary.
    auto visible = [&] {
        for (std::size_t k = 0; k + 1 < polygons; ++k)
            if (inside[k]) return false;
        return !hasBoundary || inside[polygons - 1];
    };
    // Scans left to right, adding the run before each switch when the current state is visible,
    // then toggling that polygon.
    int at = x0;
    for (const auto& s : switches) {
        if (s.first > at && visible()) add(at, s.first);
        at = std::max(at, s.first);
        inside[s.second] = static_cast<char>(!inside[s.second]);
    }
    if (visible()) add(at, x1);
}

// The bytes of a raster's pixels that a block write replaced, in runs: with
// them the write is taken back, or the pixels of before are seen for a
// moment (swap twice).
class Replaced {
  public:
    // True when no put has changed any byte.
    bool empty() const { return runs_.empty(); }
    // Puts `n` new bytes at byte `at` of the pixels, keeping the bytes that differ.
    void put(std::vector<std::uint8_t>& pixels, std::size_t at, const std::uint8_t* fresh, std::size_t n) {
        // Whole 8-byte words that already match are skipped first, then single equal bytes. Only
        // runs of bytes that really differ are kept and then overwritten, so rewriting identical
        // pixels records nothing.
        std::uint8_t* d = pixels.data() + at;
        std::size_t k = 0;
        while (k < n) {
            while (k + 8 <= n && std::memcmp(d + k, fresh + k, 8) == 0) k += 8;
            while (k < n && d[k] == fresh[k]) ++k;
            if (k == n) break;
            const std::size_t start = k;
            while (k < n && d[k] != fresh[k]) ++k;
            // The old bytes are kept before the memcpy below overwrites them.
            keep(at + start, d + start, k - start);
            std::memcpy(d + start, fresh + start, k - start);
        }
    }
    // The rows of `rowBytes` bytes the kept bytes lie in, as [first, end) ranges in order.
    std::vector<std::pair<int, int>> rows(std::size_t rowBytes) const {
        // Turns byte runs into row ranges. For example, rowBytes 100 and a run at byte 250 of 60
        // bytes give rows [2, 4). Ranges that overlap or touch are merged; this relies on runs
        // being kept in increasing offset order.
        std::vector<std::pair<int, int>> out;
        for (const auto& [at, n] : runs_) {
            // `end` is one past the row that holds the run's last byte.
            const int first = static_cast<int>(at / rowBytes), end = static_cast<int>((at + n - 1) / rowBytes) + 1;
            if (!out.empty() && out.back().second >= first) out.back().second = std::max(out.back().second, end);
            else out.push_back({first, end});
        }
        return out;
    }
    // Exchanges the kept bytes with the pixels' bytes.
    void swap(std::vector<std::uint8_t>& pixels) {
        // Walks the runs in the order they were kept, since bytes_ stores their old bytes back to
        // back. Swapping once restores the old pixels and keeps the new ones; swapping again puts
        // the new pixels back.
        std::size_t pos = 0;
        for (const auto& [at, n] : runs_) {
            std::swap_ranges(bytes_.begin() + static_cast<long>(pos), bytes_.begin() + static_cast<long>(pos + n),
                             pixels.begin() + static_cast<long>(at));
            pos += n;
        }
    }

  private:
    // A run that starts where the last one ended is extended rather than started anew.
    void keep(std::size_t at, const std::uint8_t* old, std::size_t n) {
        bytes_.insert(bytes_.end(), old, old + n);
        if (!runs_.empty() && runs_.back().first + runs_.back().second == at) runs_.back().second += n;
        else runs_.push_back({at, n});
    }
    // The (offset, length) runs, in the order they were kept.
    std::vector<std::pair<std::size_t, std::size_t>> runs_;  // byte offset, length
    // The replaced bytes of all runs, concatenated in run order.
    std::vector<std::uint8_t> bytes_;
};

// A raster file is written by replacing it (a new file beside it renamed
// over it), so a file in a folder the user cannot write is read-only too.
bool pathReadOnly(const std::string& path) {
    // A path that cannot be stat'ed, for example one that does not exist, is not reported
    // read-only.
    struct stat st;
    // Read-only when no write bit is set, or when the process may not write the file.
    if (::stat(path.c_str(), &st) != 0) return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    if (::access(path.c_str(), W_OK) != 0) return true;
    // The folder is the part before the last slash: "a.tif" gives ".", "/a.tif" gives "/" and
    // "/x/a.tif" gives "/x".
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return ::access(folder.c_str(), W_OK) != 0;
}

// The status of a failed image file write, from the system's reason.
int writeFailure(const std::string& message) {
    // Matches phrases in the error text. Any other message counts as a plain write failure.
    if (message.find("No space") != std::string::npos) return MDLERR_DISKFULL;
    if (message.find("Permission denied") != std::string::npos ||
        message.find("Read-only file system") != std::string::npos)
        return MDLERR_FILEREADONLY;
    return MDLERR_WRITEFAILED;
}

}  // namespace

// ------------------------------------------------------------- file helpers

double PhaseTimer::threadSeconds() {
    // CPU time used by the calling thread, in seconds, rather than wall-clock time.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A single shared Timings, built on first use, that every PhaseTimer in this file adds its phase
// to.
hostsim::Timings& hostsim::timings() {
    static Timings t;
    return t;
}

// Raster file type code of an image file type. A value the switch does not list gives 0.
int fileTypeCode(imagefile::FileType t) {
    switch (t) {
    case imagefile::FileType::Tiff: return RASTERFILE_TIFF;
    case imagefile::FileType::Png: return RASTERFILE_PNG;
    case imagefile::FileType::Bmp: return RASTERFILE_BMP;
    case imagefile::FileType::Jpeg: return RASTERFILE_JPEG;
    }
    // Only reached for a FileType value the switch does not list.
    return 0;
}

// Raster compression code of the image's compression. A value the switch does not list reports as
// none.
static int compressionCode(imagefile::Compression c) {
    switch (c) {
    case imagefile::Compression::None: return RASTERCOMP_NONE;
    case imagefile::Compression::PackBits: return RASTERCOMP_PACKBITS;
    case imagefile::Compression::Lzw: return RASTERCOMP_LZW;
    case imagefile::Compression::Deflate: return RASTERCOMP_DEFLATE;
    case imagefile::Compression::CcittG4: return RASTERCOMP_CCITT4;
    case imagefile::Compression::Jpeg: return RASTERCOMP_JPEG;
    }
    return RASTERCOMP_NONE;
}

// Colour mode the raster reports, from the image's depth and palette.
int colorModeOf(const imagefile::Image& img) {
    switch (img.bitsPerPixel) {
    case 1: {
        // Monochrome needs exactly two entries, each pure black or pure white. For example,
        // {white, black} is MONOCHROME and {black, red} is 1BITCOLORTABLE.
        bool bw = img.palette.size() == 2;
        for (const auto& c : img.palette)
            bw = bw && c.red == c.green && c.green == c.blue && (c.red == 0 || c.red == 255);
        return bw ? RASTERCOLOR_MONOCHROME : RASTERCOLOR_1BITCOLORTABLE;
    }
    case 4: return img.gray ? RASTERCOLOR_16GRAY : RASTERCOLOR_16COLORS;
    case 8: return img.gray ? RASTERCOLOR_GRAY : RASTERCOLOR_256COLORS;
    case 24: return RASTERCOLOR_RGB;
    // Any depth other than 1, 4, 8 or 24 reports as RGBA.
    default: return RASTERCOLOR_RGBA;
    }
}

// Writes a whole new image file. Returns 0, or the status fail() gives for the mapped reason.
int writeImageFile(const std::string& path, const imagefile::Image& img) {
    // The injected disk-full fault refuses the write before any file is touched.
    if (S().faults.diskFull) return fail(MDLERR_DISKFULL);
    // JPEG files are never written here; block writes and export refuse them too.
    if (img.type == imagefile::FileType::Jpeg) return fail(MDLERR_CANNOTWRITEFORMAT);
    try {
        imagefile::write(path, img);
    } catch (const imagefile::Error& e) {
        hostNotice(e.what());
        return fail(writeFailure(e.what()));
    } catch (const std::bad_alloc&) {
        return fail(MDLERR_INSFMEMORY);
    }
    return 0;
}

// Hash of the raw pixel bytes. storePixels compares it with the snapshot's hash and treats an
// equal hash as the same pixels.
std::size_t pixelHash(const imagefile::Image& img) {
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(img.pixels.data()), img.pixels.size()));
}

// Identity of a file on disk, from its device, inode, size and modification time. The default
// FileStamp is returned when stat fails.
FileStamp stampOf(const std::string& path) {
    FileStamp s;
    struct stat st;
    // A missing file yields the default stamp, so a file that disappears compares as changed
    // against a stamp taken while it existed.
    if (::stat(path.c_str(), &st) != 0) return s;
    s.device = static_cast<unsigned long long>(st.st_dev);
    s.inode = static_cast<unsigned long long>(st.st_ino);
    s.size = static_cast<long long>(st.st_size);
    // The modification time to the nanosecond where the file system keeps it
    // (struct stat has whole seconds only on Windows).
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(path, error);
    s.modifiedNs = error ? 0
                         : static_cast<long long>(
                               std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count());
    return s;
}

// Unloaded rasters are left alone. A loaded raster whose file stamp differs is read again. A
// failed reload reports READFAILED whatever loadStatus says, and leaves the raster unloaded.
int refreshIfChanged(HostRaster& r) {
    if (!r.loaded || stampOf(r.file) == r.stamp) return 0;
    hostNotice(r.file + " was changed by another program; the host reads it again");
    loadRasterFile(r);
    return r.loaded ? 0 : fail(MDLERR_READFAILED);
}

// Stores the new pixels of an attached raster in its file. Only the changed
// strips or data are written and everything else in the file stays; pixels
// that come back to what the file held at the start of the open undo step
// get that file back byte for byte (a test write undone, a change reverted).
// `mayMatch` is false when the step's pixels were kept by this very write,
// which changed them: they cannot match. `rows`: the only rows that changed.
static int storePixels(HostRaster& r, const imagefile::Image& after, const RasterSnapshot* before, bool mayMatch,
                       std::vector<std::pair<int, int>> rows) {
    // The timer adds to the encode phase for the whole call, whichever path runs.
    PhaseTimer timer(hostsim::timings().encode);
    if (S().faults.diskFull) return fail(MDLERR_DISKFULL);
    // Byte-for-byte restore needs four things: the step's snapshot exists, its file existed, it is
    // this same file, and its pixel hash equals the new pixels' hash.
    if (mayMatch && before && before->fileExisted && before->file == r.file && before->pixelHash == pixelHash(after)) {
        int rc = writeFileBytes(r.file, before->fileBytes);
        if (rc) return rc;
    } else {
        try {
            // Update in place: page 0 gets the new image, and only the given row ranges are
            // rewritten.
            imagefile::update(r.file, r.file, {imagefile::PageEdit{0, &after}}, {std::move(rows)});
        } catch (const imagefile::UnsupportedEdit& e) {
            hostNotice(e.what());
            return fail(MDLERR_CANNOTWRITEFORMAT);
        } catch (const imagefile::Error& e) {
            hostNotice(e.what());
            return fail(writeFailure(e.what()));
        } catch (const std::bad_alloc&) {
            return fail(MDLERR_INSFMEMORY);
        }
    }
    // The stamp is renewed after this program's own write, so the next stamp check does not take
    // that write for a change by another program.
    r.stamp = stampOf(r.file);
    return 0;
}

// Checked in this order: opened read-only, then an injected read-only fault for this path, then
// the file system.
bool rasterFileReadOnly(const HostRaster& r) {
    if (r.openReadOnly) return true;
    for (const auto& f : S().faults.readOnlyFiles)
        if (normalizePath(f) == r.file) return true;
    return pathReadOnly(r.file);
}

// Defaults are gamma 1, no contrast, clipping on, a white background and a black foreground.
void setDefaultDisplay(HostRaster& r) {
    MSRasterRenderingInfo d{};
    d.gamma = 1.0;
    d.contrast = 0.0;
    d.clipOn = 1;
    std::uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    std::memcpy(d.background, white, 3);
    std::memcpy(d.foreground, black, 3);
    // A two-colour 1-bit image takes its colours from its palette: entry 0 becomes the background
    // and entry 1 the foreground. This matches displayedColor, which draws a clear bit in the
    // background colour.
    if (r.loaded && r.image.bitsPerPixel == 1 && r.image.palette.size() == 2) {
        const auto& p0 = r.image.palette[0];
        const auto& p1 = r.image.palette[1];
        std::uint8_t bg[3] = {p0.red, p0.green, p0.blue}, fg[3] = {p1.red, p1.green, p1.blue};
        std::memcpy(d.background, bg, 3);
        std::memcpy(d.foreground, fg, 3);
    }
    r.render = d;
}

// Reads the raster's file again, replacing its image and stamp. Success sets loaded and the colour
// mode, compression and format codes; these codes are left as they were when the read fails.
void loadRasterFile(HostRaster& r) {
    r.loaded = false;
    r.loadError.clear();
    // Any failure not handled below keeps this READFAILED status.
    r.loadStatus = MDLERR_READFAILED;
    try {
        PhaseTimer timer(hostsim::timings().decode);
        // The stamp is taken before the file is read.
        r.stamp = stampOf(r.file);
        r.image = imagefile::read(r.file);
        r.loaded = true;
        r.colorMode = colorModeOf(r.image);
        r.compression = compressionCode(r.image.compression);
        r.fileFormat = fileTypeCode(r.image.type);
    } catch (const imagefile::TooLarge& e) {
        // Past the pixel limit: the host has not the memory for it.
        r.loadError = e.what();
        r.loadStatus = MDLERR_INSFMEMORY;
        // On every failure the image is emptied, so no pixels remain with loaded false.
        r.image = imagefile::Image();
    } catch (const std::bad_alloc&) {
        r.loadError = r.file + ": not enough memory to read it";
        r.loadStatus = MDLERR_INSFMEMORY;
        r.image = imagefile::Image();
    } catch (const std::exception& e) {
        r.loadError = e.what();
        r.image = imagefile::Image();
    }
}

// Accepts only pointers to rasters the session owns. Any other pointer gives nullptr, which the
// API calls report as BADRASTER instead of dereferencing it.
HostRaster* rasterOf(DgnRasterP raster) {
    if (!raster) return nullptr;
    for (auto& r : S().rasters)
        if (r.get() == raster) return r.get();
    return nullptr;
}

// Even-odd ray casting. An edge counts when it straddles y under a half-open rule, so a vertex
// lying on the ray is counted once. An empty polygon contains nothing. For example, with the
// square (0,0)-(4,4) the point (1,2) crosses only the edge at x 4, so it is inside.
bool pointInPolygon(const Polygon& poly, double x, double y) {
    bool inside = false;
    std::size_t n = poly.size();
    // j starts at the last vertex, so the edge from last to first closes the polygon.
    for (std::size_t i = 0, j = n ? n - 1 : 0; i < n; j = i++) {
        const auto& a = poly[i];
        const auto& b = poly[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

// Design point to raster pixel with y up. The origin is subtracted, the result is rotated by minus
// the rotation, it is divided by the pixel size, and then the skew is taken out. pixelToDesign is
// the exact inverse.
void designToPixel(const HostRaster& r, double dx, double dy, double* px, double* py) {
    double ox = dx - r.geo.origin.x, oy = dy - r.geo.origin.y;
    double c = std::cos(r.geo.rotation * kDegree), s = std::sin(r.geo.rotation * kDegree);
    double ux = c * ox + s * oy, uy = -s * ox + c * oy;
    // An unloaded raster counts as one pixel, so its extents become the pixel size.
    double w = r.loaded ? r.image.width : 1, h = r.loaded ? r.image.height : 1;
    // Pixel size in design units. For example, extentX 200 over a width of 100 is 2 units per
    // pixel, so a design x 10 units right of the origin is px 5.
    double psx = r.geo.extentX / w, psy = r.geo.extentY / h;
    double xs = ux / psx, ys = uy / psy;
    // The affinity angle is below 89 degrees in magnitude whenever it is set through
    // geoReferenceInfoSet, which keeps tan and cos in this skew finite.
    double a = r.geo.affinity * kDegree;
    *px = xs + ys * std::tan(a);
    *py = ys / std::cos(a);
}

// Pixel (y up) to design point: skew, then scale by the pixel size, rotate, and add the origin.
// Pixel (0, 0) maps to the origin.
void pixelToDesign(const HostRaster& r, double px, double py, double* dx, double* dy) {
    double a = r.geo.affinity * kDegree;
    double ys = py * std::cos(a), xs = px - py * std::sin(a);
    double w = r.loaded ? r.image.width : 1, h = r.loaded ? r.image.height : 1;
    double ux = xs * r.geo.extentX / w, uy = ys * r.geo.extentY / h;
    double c = std::cos(r.geo.rotation * kDegree), s = std::sin(r.geo.rotation * kDegree);
    *dx = r.geo.origin.x + c * ux - s * uy;
    *dy = r.geo.origin.y + s * ux + c * uy;
}

// -------------------------------------------------------------- collection

bool DgnRasterIterator::IsDifferent(const DgnRasterIterator* other) const {
    // Two iterators differ when their model or position differs. A null `other` always counts as
    // different.
    if (!other) return true;
    return model_ != other->model_ || index_ != other->index_;
}

// Returns null at or past the end, or when there is no model.
DgnRasterP DgnRasterIterator::GetCurrent() const {
    auto* m = model_;
    if (!m || index_ >= m->rasters.size()) return nullptr;
    return m->rasters[index_];
}

// Stops at the end: moving past the last raster leaves the index equal to the list size.
void DgnRasterIterator::MoveToNext() {
    if (model_ && index_ < model_->rasters.size()) ++index_;
}

// Begin and End allocate with new, so each iterator is freed through this call.
void DgnRasterIterator::Release() { delete this; }

// Returns the model's own collection and points it at the model each time it is asked for.
DgnRasterCollection& DgnRasterCollection::GetRasters(DgnModelRefP model) {
    // Shared by every model handle the session does not know; this function never points it at a
    // model.
    static DgnRasterCollection none;
    for (auto& m : S().models)
        if (m.get() == model) {
            m->collection.model_ = model;
            return m->collection;
        }
    return none;
}

// A new heap iterator at the first attachment; the caller releases it.
DgnRasterIterator* DgnRasterCollection::Begin() const {
    auto* it = new DgnRasterIterator;
    it->model_ = model_;
    it->index_ = 0;
    return it;
}

// A new heap iterator one past the last attachment, as the list stands now.
DgnRasterIterator* DgnRasterCollection::End() const {
    auto* it = new DgnRasterIterator;
    it->model_ = model_;
    it->index_ = model_ ? model_->rasters.size() : 0;
    return it;
}

// ------------------------------------------------------------ information

int mdlRaster_initialize() {
    // Sets the session's raster services flag and always succeeds.
    S().rasterServices = true;
    return 0;
}

int mdlRaster_terminate() {
    // Clears the session's raster services flag and always succeeds.
    S().rasterServices = false;
    return 0;
}

// Fills the caller's struct from the attachment. The name and read-only flag are filled even for a
// raster that failed to load, before the load status is returned.
int mdlRaster_fileInfoGet(MSRasterFileInfo* info, DgnRasterP raster) {
    HostRaster* r = rasterOf(raster);
    if (!info || !r) return fail(MDLERR_BADRASTER);
    std::memset(info, 0, sizeof(*info));
    std::u16string name = wideOf(r->file);
    // At most 1023 UTF-16 units are copied, followed by a terminator.
    std::size_t n = std::min<std::size_t>(name.size(), 1023);
    std::copy(name.begin(), name.begin() + static_cast<long>(n), info->fileName);
    info->fileName[n] = 0;
    info->readOnly = rasterFileReadOnly(*r) ? 1 : 0;
    // Width and the fields after it stay zero from the memset when the raster is not loaded.
    if (!r->loaded) return fail(r->loadStatus);
    info->width = r->image.width;
    info->height = r->image.height;
    info->colorMode = r->colorMode;
    info->compression = r->compression;
    info->fileFormat = r->fileFormat;
    // An injected file-type fault for this path overrides the reported format; the last matching
    // entry wins.
    for (const auto& ft : S().faults.fileTypes)
        if (normalizePath(ft.first) == r->file) info->fileFormat = ft.second;
    info->bitsPerPixel = r->image.bitsPerPixel;
    info->xDpi = r->image.xDpi;
    info->yDpi = r->image.yDpi;
    return 0;
}

// Copies the display settings out; this works on a raster that is not loaded too.
int mdlRaster_renderingInfoGet(MSRasterRenderingInfo* info, DgnRasterP raster) {
    HostRaster* r = rasterOf(raster);
    if (!info || !r) return fail(MDLERR_BADRASTER);
    *info = r->render;
    return 0;
}

// Replaces all display settings at once, with no checks on their values.
int mdlRaster_renderingInfoSet(DgnRasterP raster, const MSRasterRenderingInfo* info, unsigned flags) {
    HostRaster* r = rasterOf(raster);
    if (!info || !r) return fail(MDLERR_BADRASTER);
    ChangeScope scope(flags);
    // The scope is handed the raster before the assignment, while it still has its old settings.
    scope.rasterSettings(r);
    r->render = *info;
    return 0;
}

int mdlRaster_extendedInfoGet(MSRasterExtendedInfo* info, DgnRasterP raster) {
    HostRaster* r = rasterOf(raster);
    if (!info || !r) return fail(MDLERR_BADRASTER);
    *info = r->ext;
    return 0;
}

int mdlRaster_extendedInfoSet(DgnRasterP raster, const MSRasterExtendedInfo* info, unsigned flags) {
    HostRaster* r = rasterOf(raster);
    if (!info || !r) return fail(MDLERR_BADRASTER);
    ChangeScope scope(flags);
    scope.rasterSettings(r);
    r->ext = *info;
    return 0;
}

int mdlRaster_geoReferenceInfoGet(MSRasterGeoReferenceInfo* info, DgnRasterP raster) {
    HostRaster* r = rasterOf(raster);
    if (!info || !r) return fail(MDLERR_BADRASTER);
    *info = r->geo;
    return 0;
}

// Replaces the geo-reference after checking it. A refused value changes nothing and makes no undo
// entry.
int mdlRaster_geoReferenceInfoSet(DgnRasterP raster, const MSRasterGeoReferenceInfo* info, unsigned flags) {
    HostRaster* r = rasterOf(raster);
    if (!info || !r) return fail(MDLERR_BADRASTER);
    // Extents must be positive (NaN fails). Rotation and affinity must be finite, and affinity
    // must stay under 89 degrees so the skew arithmetic in designToPixel stays finite. The origin
    // is not checked.
    if (!(info->extentX > 0) || !(info->extentY > 0) || !std::isfinite(info->rotation) ||
        !std::isfinite(info->affinity) || std::fabs(info->affinity) >= 89.0)
        return fail(MDLERR_BADARG);
    ChangeScope scope(flags);
    scope.rasterSettings(r);
    r->geo = *info;
    return 0;
}

// rgb receives up to 256 three-byte entries, so up to 768 bytes, and *count is set to the number
// written.
int mdlRaster_paletteGet(std::uint8_t* rgb, int* count, DgnRasterP raster) {
    HostRaster* r = rasterOf(raster);
    if (!rgb || !count || !r) return fail(MDLERR_BADRASTER);
    if (!r->loaded) return fail(r->loadStatus);
    // Images above 8 bits, or without a palette, are refused.
    if (r->image.bitsPerPixel > 8 || r->image.palette.empty()) return fail(MDLERR_BADCOLORMODE);
    std::size_t n = std::min<std::size_t>(r->image.palette.size(), 256);
    for (std::size_t i = 0; i < n; ++i) {
        rgb[3 * i] = r->image.palette[i].red;
        rgb[3 * i + 1] = r->image.palette[i].green;
        rgb[3 * i + 2] = r->image.palette[i].blue;
    }
    *count = static_cast<int>(n);
    return 0;
}

// ------------------------------------------------------------------ blocks

static int blockCheck(HostRaster* r, const void* buffer, std::size_t bytes, int mode, const MSRasterRect* rect,
                      const Point2d* size, BlockMap* map) {
    // Checked in this order: the handle; then the buffer, rectangle and size; then an open file;
    // then a loaded image; then a fitting mode; then a large enough buffer. For example, a 10x3
    // block at 1 bit needs at least 6 bytes.
    if (!r) return fail(MDLERR_BADRASTER);
    if (!buffer || !makeMap(rect, size, map)) return fail(MDLERR_BADARG);
    if (!r->fileOpen) return fail(MDLERR_BADRASTER);
    if (!r->loaded) return fail(r->loadStatus);
    if (!modeFits(r->colorMode, mode)) return fail(MDLERR_BADCOLORMODE);
    if (bytes < blockBytes(size->x, size->y, bitsOfMode(mode))) return fail(MDLERR_BADARG);
    return 0;
}

// Injected fault trigger. A zero status or a zero count never fires. A positive count fires that
// many times, counting down, and a negative count fires every time.
static bool takeFault(int& status, int& count) {
    if (!status || count == 0) return false;
    if (count > 0) --count;
    return true;
}

// Reads a block. The rectangle is in raster pixels with y up, and block row 0 is its top row, py =
// Y+H-1. Block pixels that fall outside the raster are not written and keep what the caller's
// buffer held.
static int mdlRaster_bitmapGetBody(void* buffer, std::size_t bytes, MSRasterBlockFormat* format, const MSRasterRect* rect,
                        const Point2d* size, DgnRasterP raster) {
    HostRaster* r = rasterOf(raster);
    BlockMap m{};
    if (!format) return fail(MDLERR_BADARG);
    int rc = blockCheck(r, buffer, bytes, format->colorMode, rect, size, &m);
    if (rc) return rc;
    auto& f = S().faults;
    // The injected read fault is taken before the file is checked for outside changes.
    if (takeFault(f.readFailStatus, f.readFailCount)) return fail(f.readFailStatus);
    // A file changed by another program is read again first, so the block shows its current
    // pixels.
    if ((rc = refreshIfChanged(*r)) != 0) return rc;
    const auto& img = r->image;
    auto* buf = static_cast<std::uint8_t*>(buffer);
    int bits = bitsOfMode(format->colorMode);
    // When the foreground is lighter than the background, 1-bit values are flipped. The delivered
    // bit 1 then stands for the darker colour, and the palette set below follows the same flip.
    bool invert = luminance(r->render.foreground) > luminance(r->render.background);
    const std::size_t blockRow = blockBytes(m.bw, 1, bits);
    // What a 4- or 8-bit gray pixel reads as under the display settings.
    std::uint8_t look[256];
    bool plainLook = true;
    // Table from a stored index to the delivered index. Only gray 4- and 8-bit images are
    // transformed.
    for (int v = 0; v < 256; ++v) {
        int w = v;
        if (img.gray && bits <= 8) {
            // Inversion stays within the depth: 8-bit 10 becomes 245 and 4-bit 3 becomes 12. Gamma
            // applies to 8-bit gray only.
            if (r->render.displayFlags & 1) w = (bits == 4 ? 15 : 255) - w;
            if (bits == 8) w = gammaOf(static_cast<std::uint8_t>(w), r->render.gamma);
        }
        look[v] = static_cast<std::uint8_t>(w);
        plainLook = plainLook && w == v;
    }
    // True when readColor would return colour pixels unchanged, which allows plain byte copies
    // below.
    const bool plainColor = !r->render.grayDisplay && !(r->render.displayFlags & 1) &&
                            (!(r->render.gamma > 0) || r->render.gamma == 1.0);
    // Clipped 4- and 8-bit pixels take this index from the extended settings.
    const std::uint8_t backIndex = r->ext.backgroundIndex;
    // Blocks whose size differs from their rectangle sample the raster pixel under each block
    // pixel's centre, one pixel at a time.
    if (m.bw != m.W || m.bh != m.H) {
        // A block of another size than its rectangle: nearest pixel, one at a time.
        for (int j = 0; j < m.bh; ++j) {
            // The rectangle row under block row j, counted y-up, and below it the image's top-down
            // storage row.
            int py = m.Y + m.H - 1 - m.ry(j);
            if (py < 0 || py >= img.height) continue;
            int row = img.height - 1 - py;
            for (int i = 0; i < m.bw; ++i) {
                int px = m.X + m.rx(i);
                if (px < 0 || px >= img.width) continue;
                bool clip = clipped(*r, px, py);
                if (bits == 1) {
                    // A clipped 1-bit pixel reads as background (raw 0); after any flip it still
                    // maps to the background palette entry.
                    int raw = clip ? 0 : getValue(img, px, row);
                    bufSet(buf, m.bw, 1, i, j, invert ? !raw : raw);
                } else if (bits == 4 || bits == 8) {
                    bufSet(buf, m.bw, bits, i, j, clip ? r->ext.backgroundIndex : look[getValue(img, px, row)]);
                } else {
                    std::uint8_t c[4];
                    readColor(*r, px, row, clip, c);
                    std::memcpy(buf + blockRow * static_cast<std::size_t>(j) + static_cast<std::size_t>(i) * static_cast<std::size_t>(bits / 8),
                                c, static_cast<std::size_t>(bits / 8));
                }
            }
        }
    } else {
        // Same-size blocks run a row at a time. The columns are narrowed to the raster and then
        // split into visible spans and hidden gaps.
        const int x0 = std::max(m.X, 0), x1 = std::min(m.X + m.W, img.width);
        // ib and ob are the raster's and the block's bytes per pixel; both are 0 below 8 bits.
        const std::size_t ib = static_cast<std::size_t>(img.bitsPerPixel / 8), ob = static_cast<std::size_t>(bits / 8);
        std::vector<Span> spans;
        // With no columns left after narrowing to the raster, no row is touched.
        for (int j = 0; j < m.bh && x0 < x1; ++j) {
            const int py = m.Y + m.H - 1 - j;
            if (py < 0 || py >= img.height) continue;
            const int row = img.height - 1 - py;
            const std::uint8_t* in = img.row(row);
            std::uint8_t* out = buf + blockRow * static_cast<std::size_t>(j);
            // Columns [a, b) as the raster shows them, or hidden.
            auto put = [&](int a, int b, bool hidden) {
                if (a >= b) return;
                // i is the block column of raster column a.
                const std::size_t i = static_cast<std::size_t>(a - m.X), n = static_cast<std::size_t>(b - a);
                if (bits == 1) {
                    // Hidden 1-bit pixels become the bit value of the background, after any flip.
                    if (hidden) fillBits(out, i, n, invert ? 1 : 0);
                    else copyBits(out, i, in, static_cast<std::size_t>(a), n, invert);
                } else if (bits == 8) {
                    if (hidden) std::memset(out + i, backIndex, n);
                    else if (plainLook) std::memcpy(out + i, in + a, n);
                    else
                        for (std::size_t k = 0; k < n; ++k) out[i + k] = look[in[static_cast<std::size_t>(a) + k]];
                } else if (bits == 4) {
                    for (int x = a; x < b; ++x)
                        rowSet(out, 4, x - m.X, hidden ? backIndex : look[rowGet(in, 4, x)]);
                } else if (hidden || !plainColor) {
                    // Hidden pixels, and colour pixels needing display changes, go through
                    // readColor one at a time.
                    for (int x = a; x < b; ++x) {
                        std::uint8_t c[4];
                        readColor(*r, x, row, hidden, c);
                        std::memcpy(out + static_cast<std::size_t>(x - m.X) * ob, c, ob);
                    }
                } else if (ib == ob) {
                    // Same depth: the bytes are copied as they are.
                    std::memcpy(out + i * ob, in + static_cast<std::size_t>(a) * ib, n * ob);
                } else {
                    // 24 to 32 bits adds an opaque alpha; 32 to 24 drops the alpha.
                    const std::uint8_t* p = in + static_cast<std::size_t>(a) * ib;
                    std::uint8_t* q = out + i * ob;
                    for (std::size_t k = 0; k < n; ++k, p += ib, q += ob) {
                        q[0] = p[0], q[1] = p[1], q[2] = p[2];
                        if (ob == 4) q[3] = 255;
                    }
                }
            };
            // Gaps before, between and after the visible spans are filled as hidden.
            visibleSpans(*r, py, x0, x1, spans);
            int at = x0;
            for (const Span& s : spans) {
                put(at, s.from, true);
                put(s.from, s.to, false);
                at = s.to;
            }
            // After the last span, the columns up to x1 are filled as hidden.
            put(at, x1, true);
        }
    }
    // The palette of the pixels delivered.
    format->paletteCount = 0;
    // The delivered palette: 1-bit gets the two display colours in the delivered bit order, 4- and
    // 8-bit get the file's palette without the gray transform, and colour blocks get none.
    if (bits == 1) {
        // Entry 0 is the colour of a clear delivered bit; with the flip that is the foreground,
        // which is the lighter colour.
        const std::uint8_t* clear = invert ? r->render.foreground : r->render.background;
        const std::uint8_t* set = invert ? r->render.background : r->render.foreground;
        std::memcpy(format->palette[0], clear, 3);
        std::memcpy(format->palette[1], set, 3);
        format->paletteCount = 2;
    } else if (bits <= 8) {
        // At most 256 entries of the file's palette.
        std::size_t n = std::min<std::size_t>(img.palette.size(), 256);
        for (std::size_t k = 0; k < n; ++k) {
            format->palette[k][0] = img.palette[k].red;
            format->palette[k][1] = img.palette[k].green;
            format->palette[k][2] = img.palette[k].blue;
        }
        format->paletteCount = static_cast<int>(n);
    }
    return 0;
}

// The timer covers the whole read, including the checks and any reload.
int mdlRaster_bitmapGet(void* buffer, std::size_t bytes, MSRasterBlockFormat* format, const MSRasterRect* rect,
                        const Point2d* size, DgnRasterP raster) {
    PhaseTimer timer(hostsim::timings().blockRead);
    return firewall([&] { return mdlRaster_bitmapGetBody(buffer, bytes, format, rect, size, raster); });
}

// Puts a block's pixels into the raster's own, row by row; `done` keeps what
// they replaced. Pixels hidden by clip masks or outside the clip boundary are
// not written, as they are not read: what the user cannot see stays.
static void applyBlock(HostRaster& r, const std::uint8_t* buf, int bits, const BlockMap& m, Replaced& done) {
    // Writes map each rectangle row to a block row with bj, so a block of another size is
    // stretched onto its rectangle.
    auto& img = r.image;
    const std::size_t blockRow = blockBytes(m.bw, 1, bits);
    const std::size_t ib = static_cast<std::size_t>(img.bitsPerPixel / 8), ob = static_cast<std::size_t>(bits / 8);
    const std::size_t rowBytes = img.rowBytes();
    // Columns are narrowed to the raster; a rectangle wholly left or right of it writes nothing.
    const int x0 = std::max(m.X, 0), x1 = std::min(m.X + m.W, img.width);
    if (x0 >= x1) return;
    // The bytes [b0, b1) of a row that the block reaches.
    const std::size_t b0 = static_cast<std::size_t>(x0) * static_cast<std::size_t>(img.bitsPerPixel) / 8;
    // Byte range of a row that holds columns x0 to x1. For example, at 1 bit, x0 3 and x1 13 give
    // bytes [0, 2).
    const std::size_t b1 = (static_cast<std::size_t>(x1) * static_cast<std::size_t>(img.bitsPerPixel) + 7) / 8;
    // Holds one row's reached bytes while the general path builds them.
    std::vector<std::uint8_t> scratch(b1 - b0);
    std::vector<Span> spans;
    const bool sameSize = m.bw == m.W && m.bh == m.H;
    // Rows run from the rectangle's top down, so storage rows, and therefore the runs kept in
    // `done`, increase.
    for (int dy = 0; dy < m.H; ++dy) {
        const int py = m.Y + m.H - 1 - dy;
        if (py < 0 || py >= img.height) continue;
        const int row = img.height - 1 - py;
        const std::size_t at = rowBytes * static_cast<std::size_t>(row);
        // The block row that covers rectangle row dy.
        const std::uint8_t* in = buf + blockRow * static_cast<std::size_t>(m.bj(dy));
        visibleSpans(r, py, x0, x1, spans);
        // A row hidden everywhere by clipping is skipped.
        if (spans.empty()) continue;
        // ib is 0 below 8 bits, so this path is only for 8-, 24- and 32-bit pixels at the same
        // depth and size.
        if (sameSize && ib == ob && ib > 0) {
            // 8 to 8, 24 to 24, 32 to 32: the block's bytes as they are.
            for (const Span& s : spans)
                done.put(img.pixels, at + static_cast<std::size_t>(s.from) * ib,
                         in + static_cast<std::size_t>(s.from - m.X) * ob, static_cast<std::size_t>(s.to - s.from) * ib);
            continue;
        }
        // This path needs a whole visible 1-bit row whose rectangle and first column both start on
        // a byte boundary, so the block's bytes line up with the raster's.
        if (sameSize && bits == 1 && spans.size() == 1 && spans[0].from == x0 && spans[0].to == x1 && (m.X & 7) == 0 &&
            (x0 & 7) == 0) {
            // Whole bytes straight from the block; a last byte in part.
            const std::size_t whole = static_cast<std::size_t>(x1 - x0) / 8;
            // Offset (x0 - X)/8 is exact here because both are multiples of 8.
            done.put(img.pixels, at + b0, in + static_cast<std::size_t>(x0 - m.X) / 8, whole);
            if (static_cast<std::size_t>(x1 - x0) % 8) {
                // Only the leading bits of the last byte come from the block; the byte's other
                // bits keep the raster's values.
                std::uint8_t last = img.pixels[at + b0 + whole];
                copyBits(&last, 0, in, static_cast<std::size_t>(x0 - m.X) + whole * 8, static_cast<std::size_t>(x1 - x0) % 8, false);
                done.put(img.pixels, at + b0 + whole, &last, 1);
            }
            continue;
        }
        // Otherwise the row's reached bytes are made anew in `scratch`.
        std::uint8_t* out = scratch.data();
        // Seeded from the current pixels, so bits and columns outside the spans keep their values
        // when the row is put back.
        std::memcpy(out, img.pixels.data() + at + b0, scratch.size());
        // For example, at 4 bits x0 3 gives b0 1, so scratch column 0 is raster column 2.
        const int shift = static_cast<int>(b0 * 8 / static_cast<std::size_t>(img.bitsPerPixel));  // first column in scratch
        for (const Span& s : spans) {
            // Same-size 1-bit spans are copied as bit ranges.
            if (sameSize && bits == 1) {
                copyBits(out, static_cast<std::size_t>(s.from - shift), in, static_cast<std::size_t>(s.from - m.X),
                         static_cast<std::size_t>(s.to - s.from), false);
                continue;
            }
            for (int px = s.from; px < s.to; ++px) {
                // Same size reads the block directly; otherwise bi picks the block pixel under the
                // raster pixel's centre.
                const int i = sameSize ? px - m.X : m.bi(px - m.X);
                if (bits <= 8) {
                    rowSet(out, bits, px - shift, rowGet(in, bits, i));
                } else {
                    const std::uint8_t* p = in + static_cast<std::size_t>(i) * ob;
                    std::uint8_t* q = out + static_cast<std::size_t>(px - shift) * ib;
                    q[0] = p[0], q[1] = p[1], q[2] = p[2];
                    // A 32-bit raster takes the block's alpha only from a 32-bit block; a 24-bit
                    // block gives opaque alpha.
                    if (ib == 4) q[3] = ob == 4 ? p[3] : 255;
                }
            }
        }
        // Only the bytes that really changed are recorded and written.
        done.put(img.pixels, at + b0, out, scratch.size());
    }
}

// Writes a block. Checks come first, then outside changes are ruled out, then pixels change in
// memory, then the undo step is recorded, then the file is written. Any failure after the pixels
// change puts them back.
static int mdlRaster_bitmapSetBody(const void* buffer, std::size_t bytes, const MSRasterBlockFormat* format,
                        const MSRasterRect* rect, const Point2d* size, DgnRasterP raster, unsigned flags) {
    HostRaster* r = rasterOf(raster);
    BlockMap m{};
    if (!format) return fail(MDLERR_BADARG);
    int rc = blockCheck(r, buffer, bytes, format->colorMode, rect, size, &m);
    if (rc) return rc;
    // JPEG, a read-only file, no open models, or a read-only model are each refused before any
    // pixel changes.
    if (r->fileFormat == RASTERFILE_JPEG) return fail(MDLERR_CANNOTWRITEFORMAT);
    if (rasterFileReadOnly(*r)) return fail(MDLERR_FILEREADONLY);
    if (S().models.empty() || (r->model && r->model->readOnly)) return fail(MDLERR_FILEREADONLY);
    auto& f = S().faults;
    // The injected write fault fires before the block is logged or applied.
    if (takeFault(f.writeFailStatus, f.writeFailCount)) return fail(f.writeFailStatus);
    int bits = bitsOfMode(format->colorMode);
    const auto* buf = static_cast<const std::uint8_t*>(buffer);
    std::vector<std::uint8_t> inverted;
    // Test fault: a value of 1 complements every byte, and any other nonzero value complements the
    // bytes at even offsets. A copy is changed, so the caller's buffer stays as it was.
    if (f.invertWrites) {
        inverted.assign(buf, buf + blockBytes(m.bw, m.bh, bits));
        if (f.invertWrites == 1)
            for (auto& b : inverted) b = static_cast<std::uint8_t>(~b);
        else
            for (std::size_t k = 0; k < inverted.size(); k += 2) inverted[k] = static_cast<std::uint8_t>(~inverted[k]);
        buf = inverted.data();
    }
    // Every write that passes the checks is logged, including one refused below for an outside
    // change.
    S().blockWrites.push_back({r->file, m.X, m.Y, m.W, m.H});
    // A block read before another program changed the file must not go over
    // the new content: the file is read again and the write refused.
    if (r->loaded && stampOf(r->file) != r->stamp) {
        // The write is refused and the file read again, so the caller can read the new pixels and
        // try once more.
        hostNotice(r->file + " was changed by another program since it was read; the block was not written");
        refreshIfChanged(*r);
        return fail(MDLERR_WRITEFAILED);
    }
    // The pixels change in place; `done` holds what they replaced, so that a
    // failed file write leaves the raster as the file is.
    Replaced done;
    // If applyBlock throws, the bytes changed so far are swapped back before the exception goes
    // on.
    try {
        PhaseTimer timer(hostsim::timings().blockWrite);
        applyBlock(*r, buf, bits, m, done);
    } catch (...) {
        done.swap(r->image.pixels);
        throw;
    }
    // A write that changes no pixel leaves the file alone.
    if (done.empty()) return 0;
    // With flags 0 the write is still recorded for undo.
    ChangeScope scope(flags ? flags : RASTER_UPDATE_UNDO);
    // Null when the scope holds no snapshot of this raster yet.
    const RasterSnapshot* before = scope.snapshotOf(r);
    const bool firstChange = !before || !before->pixelsSaved;
    // The step keeps the raster's pixels from before only once. Later writes in the same step
    // leave the first copy as it is.
    if (firstChange) {
        PhaseTimer timer(hostsim::timings().undoSnapshot);
        done.swap(r->image.pixels);  // the step keeps the pixels of before
        scope.rasterPixels(r);
        done.swap(r->image.pixels);
    }
    // snapshotOf is asked again because rasterPixels may just have made the snapshot. Only the
    // rows that changed go to the file.
    rc = storePixels(*r, r->image, scope.snapshotOf(r), !firstChange, done.rows(r->image.rowBytes()));
    if (rc) done.swap(r->image.pixels);  // the file is whole and unchanged: so is the raster
    return rc;
}

int mdlRaster_bitmapSet(const void* buffer, std::size_t bytes, const MSRasterBlockFormat* format,
                        const MSRasterRect* rect, const Point2d* size, DgnRasterP raster, unsigned flags) {
    return firewall([&] { return mdlRaster_bitmapSetBody(buffer, bytes, format, rect, size, raster, flags); });
}

// -------------------------------------------------------------- clip masks

static bool shapeOf(const MSElementDescr* d, Polygon* out) {
    // A shape needs at least 4 vertices and at most MAX_VERTICES. Its vertices are copied as they
    // are and used by their x and y.
    if (!d || d->el.type != SHAPE_ELM || d->el.numVerts < 4 || d->el.numVerts > MAX_VERTICES) return false;
    out->assign(d->el.vertex, d->el.vertex + d->el.numVerts);
    return true;
}

// Counts the clip masks; masks are kept on rasters that are not loaded too.
int mdlRaster_clipMaskCount(int* count, DgnRasterP raster) {
    HostRaster* r = rasterOf(raster);
    if (!count || !r) return fail(MDLERR_BADRASTER);
    *count = static_cast<int>(r->masks.size());
    return 0;
}

// *mask receives a new element for the mask at `index`.
int mdlRaster_clipMaskGet(MSElementDescr** mask, DgnRasterP raster, int index) {
    HostRaster* r = rasterOf(raster);
    if (!mask || !r) return fail(MDLERR_BADRASTER);
    // An index out of range gives NOMORE, so callers can read masks until NOMORE.
    if (index < 0 || index >= static_cast<int>(r->masks.size())) return fail(MDLERR_NOMORE);
    return descrOfPolygon(mask, r->masks[static_cast<std::size_t>(index)]);
}

// Removes one mask after the scope is handed the raster; the masks after it move down one index.
int mdlRaster_clipMaskRemove(DgnRasterP raster, int index, unsigned flags) {
    HostRaster* r = rasterOf(raster);
    if (!r) return fail(MDLERR_BADRASTER);
    if (index < 0 || index >= static_cast<int>(r->masks.size())) return fail(MDLERR_NOMORE);
    ChangeScope scope(flags);
    scope.rasterSettings(r);
    // Later masks shift down by one, which changes their indexes.
    r->masks.erase(r->masks.begin() + index);
    return 0;
}

// Appends a mask at the end; a descriptor that is not a valid shape changes nothing.
int mdlRaster_clipMaskAdd(DgnRasterP raster, const MSElementDescr* mask, unsigned flags) {
    HostRaster* r = rasterOf(raster);
    if (!r) return fail(MDLERR_BADRASTER);
    Polygon p;
    if (!shapeOf(mask, &p)) return fail(MDLERR_BADELEMENT);
    ChangeScope scope(flags);
    scope.rasterSettings(r);
    r->masks.push_back(p);
    return 0;
}

// With no boundary, *boundary is null and the call still succeeds.
int mdlRaster_clipBoundaryGet(MSElementDescr** boundary, DgnRasterP raster) {
    HostRaster* r = rasterOf(raster);
    if (!boundary || !r) return fail(MDLERR_BADRASTER);
    *boundary = nullptr;
    // A set boundary is returned as a new element in *boundary.
    return r->boundary.empty() ? 0 : descrOfPolygon(boundary, r->boundary);
}

// A null boundary clears the current one.
int mdlRaster_clipBoundarySet(DgnRasterP raster, const MSElementDescr* boundary, DgnModelRefP, unsigned flags) {
    HostRaster* r = rasterOf(raster);
    if (!r) return fail(MDLERR_BADRASTER);
    Polygon p;
    // An invalid shape is refused before the scope is opened, leaving the boundary as it was.
    if (boundary && !shapeOf(boundary, &p)) return fail(MDLERR_BADELEMENT);
    ChangeScope scope(flags);
    scope.rasterSettings(r);
    r->boundary = p;
    return 0;
}

// ------------------------------------------------------------- files

int mdlRaster_fileClose(DgnRasterP raster, unsigned flags) {
    // Closing keeps the pixels in memory. Block reads, writes, reload and export then fail until
    // the file is opened again.
    HostRaster* r = rasterOf(raster);
    if (!r) return fail(MDLERR_BADRASTER);
    // Another program may change a closed file before it is opened again:
    // inside an undo group the step keeps its bytes, so undo puts them back.
    if (S().groupOpen) {
        ChangeScope scope(flags);
        scope.rasterPixels(r);
    }
    // Only the open flag changes; the stamp and pixels stay for the check on reopening.
    r->fileOpen = false;
    return 0;
}

// Marks the file open, then reads it only when it has changed since it was last read or was never
// loaded.
int mdlRaster_fileSourceOpen(DgnRasterP raster, unsigned) {
    HostRaster* r = rasterOf(raster);
    if (!r) return fail(MDLERR_BADRASTER);
    r->fileOpen = true;
    // A file opened again as it was closed (a backup copied from it) holds
    // the pixels the raster has: they are not decoded again.
    if (r->loaded && stampOf(r->file) == r->stamp) return 0;
    // A failed read leaves the file marked open but the raster unloaded.
    loadRasterFile(*r);
    return r->loaded ? 0 : fail(r->loadStatus);
}

// Reads the file again only when its stamp differs from the one last read.
int mdlRaster_fileReload(DgnRasterP raster, unsigned) {
    HostRaster* r = rasterOf(raster);
    if (!r) return fail(MDLERR_BADRASTER);
    // A closed file cannot be reloaded.
    if (!r->fileOpen) return fail(MDLERR_BADRASTER);
    // The file as it was read: its pixels are what the raster holds.
    if (r->loaded && stampOf(r->file) == r->stamp) return 0;
    loadRasterFile(*r);
    return r->loaded ? 0 : fail(r->loadStatus);
}

// Creates and owns a new unattached raster for a file. A failed load still creates it, unloaded.
HostRaster* newRaster(const std::string& file, DgnModelRefP model) {
    auto r = std::make_unique<HostRaster>();
    r->file = file;
    r->model = model;
    loadRasterFile(*r);
    // Display defaults come after loading, because they depend on the image's palette.
    setDefaultDisplay(*r);
    r->geo.origin = DPoint3d{0, 0, 0};
    // Extents equal to the image size make one design unit per pixel, with the lower left corner
    // at the origin.
    r->geo.extentX = r->loaded ? r->image.width : 1;
    r->geo.extentY = r->loaded ? r->image.height : 1;
    S().rasters.push_back(std::move(r));
    return S().rasters.back().get();
}

// Opens a raster. On any failure *raster stays null and no raster is kept.
int mdlRaster_fileOpen(DgnRasterP* raster, WCharCP fileName, DgnModelRefP model, int openMode, unsigned) {
    if (!raster || !fileName || !*fileName) return fail(MDLERR_BADARG);
    *raster = nullptr;
    if (!S().designOpen) return fail(MDLERR_NODESIGN);
    bool ok = false;
    // The model handle must be one of the session's models.
    for (auto& m : S().models) ok = ok || m.get() == model;
    if (!ok) return fail(MDLERR_BADARG);
    std::string file = normalizePath(narrowOf(fileName));
    struct stat st;
    // A path that does not exist is refused before a raster is created.
    if (::stat(file.c_str(), &st) != 0) return fail(MDLERR_NOSUCHFILE);
    HostRaster* r = newRaster(file, model);
    if (!r->loaded) {
        hostNotice("cannot read raster " + file + ": " + r->loadError);
        const int status = r->loadStatus;
        // The raster newRaster just appended is still the last one, so popping it discards exactly
        // that raster.
        S().rasters.pop_back();
        return fail(status);
    }
    // Mode 1 opens read-only; any other mode opens writable.
    r->openReadOnly = openMode == 1;
    *raster = r;
    return 0;
}

// Appends the raster to its model's attachments; attaching twice is refused.
int mdlRaster_attach(DgnRasterP raster, unsigned flags) {
    HostRaster* r = rasterOf(raster);
    if (!r || !r->model) return fail(MDLERR_BADRASTER);
    // A raster that is already attached gives BADARG.
    if (r->attached) return fail(MDLERR_BADARG);
    if (r->model->readOnly) return fail(MDLERR_FILEREADONLY);
    ChangeScope scope(flags);
    scope.attachments(r->model);
    r->model->rasters.push_back(r);
    r->attached = true;
    return 0;
}

// Removes the raster from its model's attachments; detaching one that is not attached is refused.
int mdlRaster_detach(DgnRasterP raster, unsigned flags) {
    HostRaster* r = rasterOf(raster);
    if (!r || !r->model) return fail(MDLERR_BADRASTER);
    if (!r->attached) return fail(MDLERR_BADARG);
    if (r->model->readOnly) return fail(MDLERR_FILEREADONLY);
    ChangeScope scope(flags);
    scope.attachments(r->model);
    auto& list = r->model->rasters;
    // Every entry for this raster is removed.
    list.erase(std::remove(list.begin(), list.end(), r), list.end());
    r->attached = false;
    return 0;
}

// The point is tested against the active model's attachments without their clip masks or boundary.
// Only views 1 to 8 are accepted.
DgnRasterP mdlRaster_viewFindRaster(const DPoint3d* point, int view) {
    if (!point || view < 1 || view > 8 || !S().designOpen) return nullptr;
    HostModelRef* m = S().models[S().activeModel].get();
    // Searched from the last attached back, so the latest attachment under the point is found
    // first.
    for (auto it = m->rasters.rbegin(); it != m->rasters.rend(); ++it) {
        HostRaster* r = *it;
        if (!r->loaded) continue;
        double px, py;
        designToPixel(*r, point->x, point->y, &px, &py);
        if (px >= 0 && py >= 0 && px < r->image.width && py < r->image.height) return r;
    }
    return nullptr;
}

// --------------------------------------------------------------- export

static int mdlRaster_fileExportBody(DgnRasterP raster, WCharCP fileName, RasterFileFormat format, RasterColorMode colorMode,
                         RasterCompressionType compression, double scale) {
    // Exports the file's pixels, ignoring display settings and clipping, resampled by `scale` into
    // a new file.
    HostRaster* r = rasterOf(raster);
    if (!r) return fail(MDLERR_BADRASTER);
    if (!fileName || !*fileName || !(scale > 0)) return fail(MDLERR_BADARG);
    // A closed file cannot be exported.
    if (!r->fileOpen) return fail(MDLERR_READFAILED);
    if (!r->loaded) return fail(r->loadStatus);
    imagefile::Image out;
    switch (format.code) {
    case RASTERFILE_TIFF: out.type = imagefile::FileType::Tiff; break;
    case RASTERFILE_PNG: out.type = imagefile::FileType::Png; break;
    case RASTERFILE_BMP: out.type = imagefile::FileType::Bmp; break;
    case RASTERFILE_JPEG: return fail(MDLERR_CANNOTWRITEFORMAT);
    default: return fail(MDLERR_BADARG);
    }
    const auto& src = r->image;
    int bits = bitsOfMode(colorMode.code);
    // 4-bit output and unknown modes are refused.
    if (bits == 0 || bits == 4) return fail(MDLERR_BADCOLORMODE);
    // The output size is rounded and at least 1: 1000 pixels at scale 0.25 give 250, and 1 pixel
    // at 0.1 gives 1.
    int w = std::max(1, static_cast<int>(std::lround(src.width * scale)));
    int h = std::max(1, static_cast<int>(std::lround(src.height * scale)));
    out.width = w;
    out.height = h;
    out.bitsPerPixel = bits;
    out.xDpi = src.xDpi * scale;
    out.yDpi = src.yDpi * scale;
    // Pixels start at zero and every one is then set by the loops below.
    out.pixels.assign(out.rowBytes() * static_cast<std::size_t>(h), 0);
    // Below 24 bits, the same family means the same depth, so palette indexes copy over unchanged.
    bool sameFamily = modeFits(r->colorMode, colorMode.code) && (bits >= 24) == (src.bitsPerPixel >= 24);
    if (bits <= 8) {
        if (sameFamily) {
            out.palette = src.palette;
            out.gray = src.gray;
        } else if (bits == 8) {
            // Other 8-bit output becomes gray: a 0 to 255 ramp palette holding each pixel's
            // luminance.
            out.gray = true;
            out.palette.clear();
            for (int k = 0; k < 256; ++k)
                out.palette.push_back(imagefile::Color{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k),
                                                       static_cast<std::uint8_t>(k), 255});
        } else {
            // Other 1-bit output: index 0 is white and index 1 is black.
            out.palette = {imagefile::Color{255, 255, 255, 255}, imagefile::Color{0, 0, 0, 255}};
        }
    }
    // Source colour of a pixel. An index past the palette gives a default Color.
    auto colorAt = [&](int x, int row, std::uint8_t c[3]) {
        if (src.bitsPerPixel <= 8) {
            int v = getValue(src, x, row);
            // An index outside the palette gives a default-constructed Color.
            const auto& p = static_cast<std::size_t>(v) < src.palette.size() ? src.palette[static_cast<std::size_t>(v)]
                                                                             : imagefile::Color{};
            c[0] = p.red, c[1] = p.green, c[2] = p.blue;
        } else {
            std::memcpy(c, src.row(row) + static_cast<std::size_t>(x) * static_cast<std::size_t>(src.bitsPerPixel / 8), 3);
        }
    };
    // Output and source rows both count from the top, so the image is not flipped.
    for (int y = 0; y < h; ++y) {
        // Nearest source pixel, clamped to the image. For example, scale 0.5 samples rows 1, 3, 5
        // and so on.
        int sy = std::min(src.height - 1, static_cast<int>((y + 0.5) / scale));
        for (int x = 0; x < w; ++x) {
            int sx = std::min(src.width - 1, static_cast<int>((x + 0.5) / scale));
            // Same-family palette output copies the index.
            if (bits <= 8 && sameFamily) {
                setValue(out, x, y, getValue(src, sx, sy));
                continue;
            }
            std::uint8_t c[3];
            colorAt(sx, sy, c);
            if (bits == 8) {
                setValue(out, x, y, static_cast<int>(std::lround(luminance(c))));
            } else if (bits == 1) {
                // Dark pixels, with luminance under 128, become index 1, which is black in the
                // palette above.
                setValue(out, x, y, luminance(c) < 128 ? 1 : 0);
            } else {
                std::uint8_t* d = out.row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(bits / 8);
                std::memcpy(d, c, 3);
                if (bits == 32) {
                    // 32-bit output keeps the source alpha only from a 32-bit source; otherwise it
                    // is opaque.
                    d[3] = src.bitsPerPixel == 32
                               ? src.row(sy)[static_cast<std::size_t>(sx) * 4 + 3]
                               : 255;
                }
            }
        }
    }
    using C = imagefile::Compression;
    // The sign of the compression code is ignored.
    int code = std::abs(compression.code);
    C comp = C::None;
    // TIFF takes LZW, PackBits or Deflate, and CCITT G4 only at 1 bit; anything else, and all BMP
    // output, is uncompressed.
    if (out.type == imagefile::FileType::Tiff) {
        if (code == RASTERCOMP_LZW) comp = C::Lzw;
        else if (code == RASTERCOMP_PACKBITS) comp = C::PackBits;
        else if (code == RASTERCOMP_DEFLATE) comp = C::Deflate;
        else if (code == RASTERCOMP_CCITT4 && bits == 1) comp = C::CcittG4;
    } else if (out.type == imagefile::FileType::Png) {
        comp = C::Deflate;
    }
    out.compression = comp;
    std::string path = normalizePath(narrowOf(fileName));
    int rc = writeImageFile(path, out);
    // A failed PNG write with Deflate is tried once more uncompressed, on the same path.
    if (rc && out.type == imagefile::FileType::Png && comp == C::Deflate) {
        out.compression = C::None;
        rc = writeImageFile(path, out);
    }
    return rc;
}

// Export runs inside firewall.
int mdlRaster_fileExport(DgnRasterP raster, WCharCP fileName, RasterFileFormat format, RasterColorMode colorMode,
                         RasterCompressionType compression, double scale) {
    return firewall([&] { return mdlRaster_fileExportBody(raster, fileName, format, colorMode, compression, scale); });
}

// The colour a raster pixel shows in a view; false when it is not drawn
// (clipped, or a monochrome background switched off).
bool displayedColor(const HostRaster& r, int px, int py, std::uint8_t rgb[3]) {
    // (px, py) is counted y-up; pixels outside the image are not drawn.
    if (!r.loaded || px < 0 || py < 0 || px >= r.image.width || py >= r.image.height) return false;
    if (clipped(r, px, py)) return false;
    const auto& img = r.image;
    int row = img.height - 1 - py;
    // A set bit is drawn in the foreground colour and a clear bit in the background colour, unless
    // the background is switched off.
    if (img.bitsPerPixel == 1) {
        int raw = getValue(img, px, row);
        if (!raw && r.render.backgroundOff) return false;
        std::memcpy(rgb, raw ? r.render.foreground : r.render.background, 3);
        return true;
    }
    // Palette images show the palette colour; gray palettes are then inverted when displayFlags
    // bit 0 is set, and gamma-corrected.
    if (img.bitsPerPixel <= 8) {
        int v = getValue(img, px, row);
        imagefile::Color c = static_cast<std::size_t>(v) < img.palette.size() ? img.palette[static_cast<std::size_t>(v)]
                                                                              : imagefile::Color{};
        rgb[0] = c.red, rgb[1] = c.green, rgb[2] = c.blue;
        if (img.gray)
            for (int k = 0; k < 3; ++k) {
                if (r.render.displayFlags & 1) rgb[k] = static_cast<std::uint8_t>(255 - rgb[k]);
                rgb[k] = gammaOf(rgb[k], r.render.gamma);
            }
        return true;
    }
    // Colour pixels use readColor's gray, invert and gamma rules; alpha is not returned.
    std::uint8_t c[4];
    readColor(r, px, row, false, c);
    std::memcpy(rgb, c, 3);
    return true;
}
