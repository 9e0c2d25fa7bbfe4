#include "rotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tiltfix.h"

namespace tiltfix {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Nearest whole number, halves up: the same rounding for every shear.
long RoundHalfUp(double v) { return long(std::floor(v + 0.5)); }

// Rows as 64-bit words with the row's first column in the top bit (the
// bytes' own order), for operations on whole words of columns.
uint64_t Word(const uint8_t* row, long words, long w) {
    if (w < 0 || w >= words) return 0;
    uint64_t v;
    std::memcpy(&v, row + 8 * w, 8);
    return __builtin_bswap64(v);
}
void PutWord(uint8_t* row, long w, uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(row + 8 * w, &v, 8);
}
// Word w of the row moved so that the bit of column i holds column i + k.
uint64_t Shifted(const uint8_t* row, long words, long w, int k) {
    if (k == 0) return Word(row, words, w);
    if (k > 0) return Word(row, words, w) << k | Word(row, words, w + 1) >> (64 - k);
    return Word(row, words, w) >> -k | Word(row, words, w - 1) << (64 + k);
}

// Word k of `dst` takes the bits of `src` from bit 64 k - shift on (bits
// beyond src's words read 0): a row moved right by `shift` columns.
void ShiftWords(uint8_t* dst, long dstWords, const uint8_t* src, long srcWords, long shift) {
    for (long k = 0; k < dstWords; ++k) {
        const long p = 64 * k - shift;
        const long q = p >= 0 ? p / 64 : -((63 - p) / 64);
        const int r = int(p - 64 * q);
        const uint64_t v = r == 0 ? Word(src, srcWords, q)
                                  : Word(src, srcWords, q) << r | Word(src, srcWords, q + 1) >> (64 - r);
        PutWord(dst, k, v);
    }
}

// Keeps thin lines whole across a step of a shear. When the lower of two
// neighbouring rows is about to move by `delta` (+1 or -1) columns more than
// the upper one, an ink pixel of the upper row whose only neighbour below is
// the one on the side away from the move would lose it; the pixel of the
// lower row under it is inked, which after the move sits between the two.
// Rows are `words` 64-bit words long.
void BridgeRows(const uint8_t* upper, uint8_t* lower, long words, int delta) {
    const int d = delta > 0 ? 1 : -1;
    for (long w = 0; w < words; ++w) {
        const uint64_t u = Word(upper, words, w);
        if (u == 0) continue;
        const uint64_t bridge = u & ~Shifted(upper, words, w, d) & ~Shifted(upper, words, w, 2 * d) &
                                Shifted(lower, words, w, d) & ~Word(lower, words, w) &
                                ~Shifted(lower, words, w, -d) & ~Shifted(lower, words, w, -2 * d);
        if (bridge != 0) PutWord(lower, w, Word(lower, words, w) | bridge);
    }
}

void RotateBits(const LockedDib& dib, double radians, const RotateOptions& options) {
    const int w = dib.width(), h = dib.height();
    const double a = -std::tan(radians / 2), b = std::sin(radians);
    const double px = options.centre ? w / 2.0 : 0, py = options.centre ? h / 2.0 : 0;
    auto rowShift = [&](int y) { return RoundHalfUp(a * (y + 0.5 - py)); };
    long lo = 0, hi = w;
    for (int y : {0, h - 1}) {
        lo = std::min(lo, rowShift(y));
        hi = std::max(hi, w + rowShift(y));
    }
    // The working copy: the sheet after the first shear, wide enough for
    // every row's shift; columns from lo (x = lo is work column 0).
    const long workBits = hi - lo;
    const size_t workBytes = size_t((workBits + 63) / 64 * 8 + 8);
    std::vector<uint8_t> work(workBytes * size_t(h), 0);
    auto workRow = [&](int y) { return work.data() + size_t(y) * workBytes; };

    // 1. x += a y, into the working copy, each row bridged to the one above
    // where the shift steps. Rows are taken out through buffers of whole
    // words, the bits beyond the width cleared.
    const long rowWords = (long(w) + 63) / 64;
    const long workWords = (workBits + 63) / 64;
    const size_t rowBytes = dib.rowBytes();
    const uint8_t tailMask = uint8_t(0xFF00 >> ((w - 1) % 8 + 1));  // the last byte's pixels
    std::vector<uint8_t> above(size_t(rowWords) * 8 + 8, 0), row(above.size(), 0);
    for (int y = 0; y < h; ++y) {
        std::memcpy(row.data(), dib.row(y), rowBytes);
        row[rowBytes - 1] &= tailMask;
        if (y > 0 && rowShift(y) != rowShift(y - 1))
            BridgeRows(above.data(), row.data(), rowWords, int(rowShift(y) - rowShift(y - 1)));
        ShiftWords(workRow(y), workWords, row.data(), rowWords, rowShift(y) - lo);
        std::swap(above, row);
    }

    // 2. y += b x, in place, column runs of one shift at a time: runs moving
    // down are done from the bottom row up, runs moving up from the top down,
    // so every row is read before it is overwritten.
    struct Run {
        size_t word;
        long shift;
        uint64_t mask;  // the run's columns in the word as loaded (little-endian)
    };
    std::vector<Run> down, up;
    for (long c0 = 0; c0 < workBits; c0 += 64) {
        const long c1 = std::min(workBits, c0 + 64);
        long c = c0;
        while (c < c1) {
            const long shift = RoundHalfUp(b * (double(c + lo) + 0.5 - px));
            uint64_t mask = 0;
            long e = c;
            for (; e < c1 && RoundHalfUp(b * (double(e + lo) + 0.5 - px)) == shift; ++e) {
                const long k = e - c0;
                mask |= uint64_t(1) << ((k / 8) * 8 + (7 - k % 8));
            }
            if (shift > 0) down.push_back({size_t(c0 / 64), shift, mask});
            if (shift < 0) up.push_back({size_t(c0 / 64), shift, mask});
            c = e;
        }
    }
    // Bridges across the column steps first, as for the rows: where column
    // c + 1 is about to move by one row more (or less) than column c.
    std::vector<uint64_t> stepDown(size_t(workWords), 0), stepUp(size_t(workWords), 0);
    for (long c = 0; c + 1 < workBits; ++c) {
        const long d = RoundHalfUp(b * (double(c + 1 + lo) + 0.5 - px)) -
                       RoundHalfUp(b * (double(c + lo) + 0.5 - px));
        const uint64_t bit = uint64_t(1) << (63 - c % 64);
        if (d > 0) stepDown[size_t(c / 64)] |= bit;
        if (d < 0) stepUp[size_t(c / 64)] |= bit;
    }
    auto rowAt = [&](long y) -> const uint8_t* { return y >= 0 && y < h ? workRow(int(y)) : nullptr; };
    auto left = [&](long y, long word) { const uint8_t* r = rowAt(y); return r ? Word(r, workWords, word) : 0; };
    auto right = [&](long y, long word) {
        const uint8_t* r = rowAt(y);
        return r ? Shifted(r, workWords, word, 1) : 0;
    };
    for (int y = 0; y < h; ++y)
        for (long k = 0; k < workWords; ++k) {
            const uint64_t l = left(y, k);
            if (l == 0 || (stepDown[size_t(k)] | stepUp[size_t(k)]) == 0) continue;
            const uint64_t down = stepDown[size_t(k)] & l & ~left(y + 1, k) & ~left(y + 2, k) & right(y + 1, k) &
                                  ~right(y, k) & ~right(y - 1, k) & ~right(y - 2, k);
            const uint64_t up = stepUp[size_t(k)] & l & ~left(y - 1, k) & ~left(y - 2, k) & right(y - 1, k) &
                                ~right(y, k) & ~right(y + 1, k) & ~right(y + 2, k);
            const uint64_t bridge = down | up;  // at column c: ink column c + 1
            if (bridge == 0) continue;
            uint8_t* r = workRow(y);
            PutWord(r, k, Word(r, workWords, k) | bridge >> 1);
            if ((bridge & 1) != 0 && k + 1 < workWords) PutWord(r, k + 1, Word(r, workWords, k + 1) | uint64_t(1) << 63);
        }
    auto moveRuns = [&](const std::vector<Run>& runs, int y) {
        uint8_t* dst = workRow(y);
        for (const Run& run : runs) {
            const long from = y - run.shift;
            uint64_t value = 0;
            if (from >= 0 && from < h) std::memcpy(&value, workRow(int(from)) + 8 * run.word, 8);
            uint64_t word;
            std::memcpy(&word, dst + 8 * run.word, 8);
            word = (word & ~run.mask) | (value & run.mask);
            std::memcpy(dst + 8 * run.word, &word, 8);
        }
    };
    if (!down.empty())
        for (int y = h - 1; y >= 0; --y) moveRuns(down, y);
    if (!up.empty())
        for (int y = 0; y < h; ++y) moveRuns(up, y);

    // 3. x += a y, back into the caller's rows, bridged as in 1; the bits of
    // the last byte beyond the width keep their values.
    for (int y = 0; y < h; ++y) {
        if (y > 0 && rowShift(y) != rowShift(y - 1))
            BridgeRows(workRow(y - 1), workRow(y), workWords, int(rowShift(y) - rowShift(y - 1)));
        ShiftWords(row.data(), rowWords, workRow(y), workWords, lo + rowShift(y));
        uint8_t* out = dib.row(y);
        const uint8_t last = uint8_t((row[rowBytes - 1] & tailMask) | (out[rowBytes - 1] & ~tailMask));
        std::memcpy(out, row.data(), rowBytes - 1);
        out[rowBytes - 1] = last;
    }
    // Uncovered pixels came in as 0; a fill of 1 marks them by following
    // each pixel back through the three shears to the original.
    if ((options.fill & 1) != 0) {
        for (int y = 0; y < h; ++y) {
            uint8_t* out = dib.row(y);
            const long x1base = -rowShift(y);
            for (int x = 0; x < w; ++x) {
                const long x1 = x + x1base;
                const long y0 = y - RoundHalfUp(b * (double(x1) + 0.5 - px));
                const long x0 = y0 >= 0 && y0 < h ? x1 - rowShift(int(y0)) : -1;
                if (x0 < 0 || x0 >= w) out[x / 8] = uint8_t(out[x / 8] | 0x80 >> (x % 8));
            }
        }
    }
}

uint8_t Nibble(const uint8_t* row, long x) { return x & 1 ? row[x / 2] & 15 : row[x / 2] >> 4; }

// What the rows of a resampled rotation share.
struct Sampling {
    const LockedDib* dib;
    const uint8_t* source;  // the pixel rows, top row first, rowBytes apart
    size_t rowBytes;
    int w, h;
    uint8_t fill[4];
    double c, s, px, py;
};

// The rows of an image of C bytes per pixel (0: 4 bits), nearest or bilinear.
template <int C, bool Nearest>
void SampleRows(const Sampling& g) {
    const int w = g.w, h = g.h;
    // Source coordinates in 32.32 fixed point, stepped along a row.
    constexpr double kOne = 4294967296.0;
    constexpr int64_t kHalf = int64_t(1) << 31;
    const int64_t dx = int64_t(std::llround(g.c * kOne)), dy = int64_t(std::llround(-g.s * kOne));
    const int64_t maxX = int64_t(w) << 32, maxY = int64_t(h) << 32;
    const int64_t lastX = int64_t(w - 1) << 32, lastY = int64_t(h - 1) << 32;
    for (int y = 0; y < h; ++y) {
        uint8_t* out = g.dib->row(y);
        const double u = 0.5 - g.px, v = y + 0.5 - g.py;
        int64_t sx = int64_t(std::llround((g.c * u + g.s * v + g.px) * kOne));
        int64_t sy = int64_t(std::llround((-g.s * u + g.c * v + g.py) * kOne));
        for (int x = 0; x < w; ++x, sx += dx, sy += dy) {
            const bool covered = sx >= 0 && sx < maxX && sy >= 0 && sy < maxY;
            if constexpr (C == 0) {
                uint8_t value = g.fill[0];
                if (covered) value = Nibble(g.source + size_t(sy >> 32) * g.rowBytes, long(sx >> 32));
                uint8_t& byte = out[x / 2];
                byte = x & 1 ? uint8_t((byte & 0xF0) | value) : uint8_t((byte & 0x0F) | value << 4);
            } else {
                uint8_t* o = out + size_t(x) * C;
                if (!covered) {
                    for (int k = 0; k < C; ++k) o[k] = g.fill[k];
                    continue;
                }
                if constexpr (Nearest) {
                    const uint8_t* p = g.source + size_t(sy >> 32) * g.rowBytes + size_t(sx >> 32) * C;
                    for (int k = 0; k < C; ++k) o[k] = p[k];
                    continue;
                }
                // Pixel centres sit at +0.5: the four around the point, clamped
                // to the image so that its edge pixels are not mixed with the fill.
                const int64_t fx = std::clamp<int64_t>(sx - kHalf, 0, lastX);
                const int64_t fy = std::clamp<int64_t>(sy - kHalf, 0, lastY);
                const size_t x0 = size_t(fx >> 32), y0 = size_t(fy >> 32);
                const size_t stepX = x0 + 1 < size_t(w) ? C : 0;
                const size_t stepY = y0 + 1 < size_t(h) ? g.rowBytes : 0;
                const uint32_t wx = uint32_t((fx >> 24) & 0xFF), wy = uint32_t((fy >> 24) & 0xFF);
                const uint8_t* p = g.source + y0 * g.rowBytes + x0 * C;
                for (int k = 0; k < C; ++k) {
                    const uint32_t top = p[k] * (256 - wx) + p[k + stepX] * wx;
                    const uint32_t bottom = p[k + stepY] * (256 - wx) + p[k + stepY + stepX] * wx;
                    o[k] = uint8_t((top * (256 - wy) + bottom * wy + 32768) >> 16);
                }
            }
        }
    }
}

void RotateSamples(const LockedDib& dib, double radians, const RotateOptions& options) {
    const int w = dib.width(), h = dib.height();
    const int bpp = dib.bitCount();
    const bool nearest = options.nearest || dib.kind() == PixelKind::Palette;
    const size_t rowBytes = dib.rowBytes();
    // The source: one copy of the pixel rows, top row first.
    std::vector<uint8_t> source(rowBytes * size_t(h));
    for (int y = 0; y < h; ++y) std::memcpy(source.data() + size_t(y) * rowBytes, dib.row(y), rowBytes);

    Sampling g{&dib, source.data(), rowBytes, w, h,
               {uint8_t(options.fill), uint8_t(options.fill >> 8), uint8_t(options.fill >> 16), 0},
               std::cos(radians), std::sin(radians),
               options.centre ? w / 2.0 : 0, options.centre ? h / 2.0 : 0};
    if (bpp == 4) g.fill[0] &= 15;
    switch (bpp) {
        case 4: SampleRows<0, true>(g); break;
        case 8: nearest ? SampleRows<1, true>(g) : SampleRows<1, false>(g); break;
        case 24: nearest ? SampleRows<3, true>(g) : SampleRows<3, false>(g); break;
        default: nearest ? SampleRows<4, true>(g) : SampleRows<4, false>(g); break;
    }
}

}  // namespace

void Rotate(const LockedDib& dib, double degrees, const RotateOptions& options) {
    if (!(std::fabs(degrees) <= 45))
        throw Error(TILTFIX_E_BAD_ANGLE, "tiltfix: the angle must lie within +-45 degrees");
    if (degrees == 0 || dib.width() == 0 || dib.height() == 0) return;
    const double radians = degrees * kPi / 180;
    if (dib.kind() == PixelKind::Bits)
        RotateBits(dib, radians, options);
    else
        RotateSamples(dib, radians, options);
}

}  // namespace tiltfix
