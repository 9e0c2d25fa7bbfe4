/*
 * Draws synthetic 1-bit test sheets of drawings, text, hatched sections or bordered frames, then
 * turns them by a chosen angle, either as bits or as supersampled gray, and makes noise or dust
 * sheets. Sheets pass into and out of bottom-up DIBs in movable global memory. ToDib writes a
 * 1-bit, gray-table or deeper block, and FromDib reads a 1-bit one back into top-down rows. Text,
 * hatching, borders, noise and dust come from a seeded generator, so one seed repeats them
 * exactly. Bits holds rows top-down with the leftmost pixel in the high bit of each byte.
 */
#include "skewsheet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "drawgen.h"

namespace skewsheet {

namespace {

constexpr double kPi = 3.14159265358979323846;

class Random {
  public:
    // The seed is scaled and offset once. Every next() then adds the same step and mixes the state
    // by xor-shifts and multiplies, so one seed always yields one sequence.
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits are scaled into [0, 1), so 1.0 is never returned.
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // n must be positive; callers wrap computed bounds in max(1, ...).
    int below(int n) { return int(next() % uint64_t(n)); }

  private:
    uint64_t state_;
};

// A letter-like glyph of x-height xh at (x, baseline): stems, bars and bowls.
int Glyph(Bits& b, Random& r, int x, int baseline, int xh) {
    // The stroke is a seventh of the x-height and the width 50 to 80 percent of it: xh = 22 gives
    // stroke 3 and w between 11 and 17. The return value is the advance: the width plus a quarter
    // x-height, or only the stem for l and i. Parts that leave the sheet are clipped by fill.
    const int stroke = std::max(1, xh / 7);
    const int w = std::max(3, xh * (5 + r.below(4)) / 10);
    const int top = baseline - xh;
    switch (r.below(6)) {
        case 0:  // o
            b.fill(x, top, x + w, top + stroke);
            b.fill(x, baseline - stroke, x + w, baseline);
            b.fill(x, top, x + stroke, baseline);
            b.fill(x + w - stroke, top, x + w, baseline);
            break;
        case 1:  // l, with an ascender
            b.fill(x, top - xh / 2, x + stroke, baseline);
            return stroke + xh / 4;
        case 2:  // n
            b.fill(x, top, x + stroke, baseline);
            b.fill(x + w - stroke, top, x + w, baseline);
            b.fill(x, top, x + w, top + stroke);
            break;
        case 3:  // p, with a descender
            b.fill(x, top, x + stroke, baseline + xh / 2);
            b.fill(x, top, x + w, top + stroke);
            b.fill(x + w - stroke, top, x + w, baseline - xh / 3);
            b.fill(x, baseline - xh / 3, x + w, baseline - xh / 3 + stroke);
            break;
        case 4:  // e
            b.fill(x, top, x + w, top + stroke);
            b.fill(x, top + xh / 2, x + w, top + xh / 2 + stroke);
            b.fill(x, baseline - stroke, x + w, baseline);
            b.fill(x, top, x + stroke, baseline);
            break;
        default:  // i, with its dot
            b.fill(x, top, x + stroke, baseline);
            b.fill(x, top - xh / 2, x + stroke, top - xh / 2 + stroke);
            return stroke + xh / 4;
    }
    return w + xh / 4;
}

// Rows of words from (x0, y0) to (x1, y1); ragged right, paragraph breaks.
void TextBlock(Bits& b, Random& r, int x0, int y0, int x1, int y1, int xh) {
    // Baselines are 2.2 x-heights apart, the first 1.5 below y0. A word may run one glyph past
    // end, since the check comes before each glyph is drawn.
    const int pitch = xh * 22 / 10;
    for (int baseline = y0 + xh * 3 / 2; baseline < y1; baseline += pitch) {
        if (r.below(9) == 0) continue;  // a blank line between paragraphs
        // The right edge is pulled in by up to a quarter of the block width.
        const int end = x1 - r.below(std::max(1, (x1 - x0) / 4));
        for (int x = x0; x < end;) {
            const int letters = 2 + r.below(7);
            for (int i = 0; i < letters && x < end; ++i) x += Glyph(b, r, x, baseline, xh);
            x += xh * 2 / 3;
        }
    }
}

// A thick segment from (xa, ya) to (xb, yb), by discs of radius t/2.
void Segment(Bits& b, double xa, double ya, double xb, double yb, double t) {
    // Stamps a t-by-t square per pixel of length, its corner rad pixels up and left of the point.
    // t = 3 gives rad 1 and squares from x - 1 to x + 1. steps is at least 1, so a zero-length
    // segment still leaves one square.
    const double len = std::hypot(xb - xa, yb - ya);
    const int steps = std::max(1, int(len));
    const int rad = std::max(0, int(t / 2));
    for (int i = 0; i <= steps; ++i) {
        const double x = xa + (xb - xa) * i / steps, y = ya + (yb - ya) * i / steps;
        b.fill(int(x) - rad, int(y) - rad, int(x) + int(t) - rad - 1, int(y) + int(t) - rad - 1);
    }
}

// A rectangle outlined with weight t and hatched at 45 degrees (`rising`) or
// 135, lines `gap` apart.
void HatchedBox(Bits& b, int x0, int y0, int x1, int y1, int t, int gap, bool rising) {
    // The outline lies inside the inclusive corners, t pixels thick.
    b.fill(x0, y0, x1, y0 + t - 1);
    b.fill(x0, y1 - t + 1, x1, y1);
    b.fill(x0, y0, x0 + t - 1, y1);
    b.fill(x1 - t + 1, y0, x1, y1);
    const int w = x1 - x0, h = y1 - y0;
    // Diagonals fall every gap along x + y or x - y, up to w + h so the far corner is reached.
    // Each is widened to t pixels horizontally and cut at x1.
    for (int d = gap; d < w + h; d += gap) {
        // The line x - x0 + (y - y0) = d (rising) or x - x0 - (y1 - y) = ...
        for (int y = y0; y <= y1; ++y) {
            // rising keeps x + y constant, which on a y-down sheet climbs to the right.
            const int x = rising ? x0 + d - (y - y0) : x0 + d - (y1 - y);
            if (x >= x0 && x <= x1) b.fill(x, y, std::min(x1, x + t - 1), y);
        }
    }
}

}  // namespace

// Corners are inclusive and clipped to the sheet, and a range inverted by clipping draws nothing.
// Bits are only ORed in, so fills never erase ink.
void Bits::fill(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width - 1);
    y1 = std::min(y1, height - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) bytes[size_t(y) * stride + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
}

const char* NameOf(Content content) {
    switch (content) {
        case Content::Drawing: return "drawing";
        case Content::Text: return "text";
        case Content::Hatched: return "hatched";
        case Content::Border: return "border";
    }
    // Values outside the four enumerators fall through to "?".
    return "?";
}

Bits Draw(Content content, int width, int height, double dpi, uint32_t seed) {
    // mm is pixels per millimetre and the x-height about 1.9 mm, at least 4: at 300 dpi mm is
    // about 11.81 and xh is 22.
    const double mm = dpi / 25.4;
    const int xh = std::max(4, int(std::lround(1.9 * mm)));
    Random r(seed);
    Bits b(width, height);
    switch (content) {
        case Content::Drawing: {
            drawgen::Options o;
            o.width = width;
            o.height = height;
            o.dpi = dpi;
            o.seed = seed;
            // Copies b.stride bytes of each row, so drawgen's rows must be at least that long.
            const drawgen::Sheet sheet = drawgen::generate(o);
            for (int y = 0; y < height; ++y)
                std::memcpy(b.bytes.data() + size_t(y) * b.stride, sheet.bytes.data() + size_t(y) * sheet.stride,
                            b.stride);
            break;
        }
        case Content::Text: {
            // Margins are a ninth of the width on every side.
            const int m = width / 9;
            TextBlock(b, r, m, m, width - m, height - m, xh);
            break;
        }
        case Content::Hatched: {
            // Stroke 0.5 mm and hatch pitch 2.5 mm; the frame is 0.7 mm thick and 10 mm in from
            // the edges.
            const int t = std::max(1, int(std::lround(0.5 * mm)));
            const int gap = std::max(4, int(std::lround(2.5 * mm)));
            // Sections hatched both ways inside a plain frame, with a note.
            const int inset = int(10 * mm), frame = std::max(1, int(std::lround(0.7 * mm)));
            b.fill(inset, inset, width - inset, inset + frame);
            b.fill(inset, height - inset - frame, width - inset, height - inset);
            b.fill(inset, inset, inset + frame, height - inset);
            b.fill(width - inset - frame, inset, width - inset, height - inset);
            TextBlock(b, r, width / 2, height - inset - 10 * xh, width - inset - 2 * xh, height - inset - 2 * xh, xh);
            // Seven boxes at random places with alternating direction; they may overlap each
            // other, the note and the frame.
            for (int i = 0; i < 7; ++i) {
                const int w = width / 6 + r.below(std::max(1, width / 4));
                const int h = height / 8 + r.below(std::max(1, height / 5));
                const int x = r.below(std::max(1, width - w)), y = r.below(std::max(1, height - h));
                HatchedBox(b, x, y, x + w, y + h, t, gap, i % 2 == 0);
            }
            break;
        }
        case Content::Border: {
            // The frame is 4 mm thick and at least 2 pixels.
            const int inset = int(10 * mm), t = std::max(2, int(std::lround(4 * mm)));
            b.fill(inset, inset, width - inset, inset + t);
            b.fill(inset, height - inset - t, width - inset, height - inset);
            b.fill(inset, inset, inset + t, height - inset);
            b.fill(width - inset - t, inset, width - inset, height - inset);
            // A title block in the lower right corner, and a few notes.
            const int tbw = width / 3, tbh = height / 10;
            // The title block, a third of the width by a tenth of the height, sits against the
            // frame's inner corner, and four rules split it into quarters.
            const int tx = width - inset - t - tbw, ty = height - inset - t - tbh;
            const int thin = std::max(1, int(std::lround(0.35 * mm)));
            b.fill(tx, ty, tx + thin, ty + tbh);
            for (int i = 0; i < 4; ++i) b.fill(tx, ty + i * tbh / 4, tx + tbw, ty + i * tbh / 4 + thin);
            TextBlock(b, r, tx + xh, ty + tbh / 4, tx + tbw - xh, ty + tbh, xh);
            TextBlock(b, r, inset + t + 2 * xh, inset + t + 2 * xh, width / 2, inset + t + 12 * xh, xh);
            Segment(b, width * 0.3, height * 0.3, width * 0.7, height * 0.55, thin * 2);
            break;
        }
    }
    return b;
}

Bits Turn(const Bits& sheet, double degrees) {
    // Each output pixel centre, taken relative to the sheet centre, is rotated to find its source,
    // and floor picks the source pixel. Off-sheet sources leave paper, and ink turned past the
    // edges is lost because the size is kept.
    const double a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
    Bits out(sheet.width, sheet.height);
    const double cx = sheet.width / 2.0, cy = sheet.height / 2.0;
    for (int y = 0; y < sheet.height; ++y) {
        const double v = y + 0.5 - cy;
        for (int x = 0; x < sheet.width; ++x) {
            const double u = x + 0.5 - cx;
            // The source of a point turned counter-clockwise (y down).
            const double sx = u * c - v * s + cx, sy = u * s + v * c + cy;
            const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
            if (ix >= 0 && iy >= 0 && ix < sheet.width && iy < sheet.height && sheet.ink(ix, iy)) out.set(x, y);
        }
    }
    return out;
}

Gray TurnGray(const Bits& sheet, double degrees, int kSamples) {
    const double a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
    Gray out;
    out.width = sheet.width;
    out.height = sheet.height;
    out.bytes.assign(size_t(sheet.width) * size_t(sheet.height), 255);
    const double cx = sheet.width / 2.0, cy = sheet.height / 2.0;
    for (int y = 0; y < sheet.height; ++y)
        for (int x = 0; x < sheet.width; ++x) {
            int inked = 0;
            for (int j = 0; j < kSamples; ++j)
                for (int i = 0; i < kSamples; ++i) {
                    // kSamples must be positive. In integers, gray = 235 - 215 × inked /
                    // kSamples²: with 4 × 4 samples, 8 inked gives 235 - 1720 / 16 = 128. No ink
                    // gives 235 and full ink gives 20, and every pixel overwrites the initial 255.
                    const double u = x + (i + 0.5) / kSamples - cx, v = y + (j + 0.5) / kSamples - cy;
                    const int ix = int(std::floor(u * c - v * s + cx)), iy = int(std::floor(u * s + v * c + cy));
                    if (ix >= 0 && iy >= 0 && ix < sheet.width && iy < sheet.height && sheet.ink(ix, iy)) ++inked;
                }
            // Ink at gray 20, paper at 235, as a scanner's levels.
            out.bytes[size_t(y) * size_t(out.width) + size_t(x)] =
                uint8_t(235 - (235 - 20) * inked / (kSamples * kSamples));
        }
    return out;
}

// Each pixel is inked independently with probability density: 0 or less gives none, 1 or more
// every pixel.
Bits Noise(int width, int height, double density, uint32_t seed) {
    Random r(seed);
    Bits b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (r.uniform() < density) b.set(x, y);
    return b;
}

// Specks are squares of 1 to 3 pixels, clipped at the right and bottom edges; width and height
// must be positive when specks is.
Bits Dust(int width, int height, int specks, uint32_t seed) {
    Random r(seed);
    Bits b(width, height);
    for (int i = 0; i < specks; ++i) {
        const int x = r.below(width), y = r.below(height), size = 1 + r.below(3);
        b.fill(x, y, x + size - 1, y + size - 1);
    }
    return b;
}

namespace {

// Returns the block still locked, with pixels pointing past the gray-ramp table; the caller writes
// the rows and then unlocks. tableEntries is 0 or at least 2.
HGLOBAL AllocDib(int width, int height, int bitCount, int tableEntries, size_t& stride, uint8_t*& pixels) {
    stride = size_t((width * bitCount + 31) / 32 * 4);
    const size_t size = 40 + 4 * size_t(tableEntries) + stride * size_t(height);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = WORD(bitCount);
    std::memcpy(p, &header, sizeof header);
    for (int i = 0; i < tableEntries; ++i) {
        const uint8_t g = uint8_t(i * 255 / (tableEntries - 1));
        const RGBQUAD q{g, g, g, 0};
        std::memcpy(p + 40 + 4 * i, &q, 4);
    }
    pixels = p + 40 + 4 * tableEntries;
    return h;
}

}  // namespace

HGLOBAL ToDib(const Bits& sheet) {
    size_t stride;
    uint8_t* pixels;
    // A positive height makes the DIB bottom-up, so sheet row y goes to DIB row height - 1 - y.
    // Only sheet.stride bytes are copied, and the rest of each row stays zero.
    HGLOBAL h = AllocDib(sheet.width, sheet.height, 1, 2, stride, pixels);
    for (int y = 0; y < sheet.height; ++y)
        std::memcpy(pixels + size_t(sheet.height - 1 - y) * stride, sheet.bytes.data() + size_t(y) * sheet.stride,
                    sheet.stride);
    GlobalUnlock(h);
    return h;
}

HGLOBAL ToDib(const Gray& sheet, int bitCount, bool table) {
    size_t stride;
    uint8_t* pixels;
    // A table is written only for 8 bits or fewer and only when asked.
    const int entries = bitCount <= 8 && table ? 1 << bitCount : 0;
    HGLOBAL h = AllocDib(sheet.width, sheet.height, bitCount, entries, stride, pixels);
    const int bytes = bitCount / 8;
    for (int y = 0; y < sheet.height; ++y) {
        uint8_t* row = pixels + size_t(sheet.height - 1 - y) * stride;
        // 4 bits keeps the high nibble of each gray, so 200 becomes 12. Even x starts a fresh byte
        // in its high nibble, and odd x ORs into the low one.
        if (bitCount == 4) {
            for (int x = 0; x < sheet.width; ++x) {
                const uint8_t v = uint8_t(sheet.bytes[size_t(y) * size_t(sheet.width) + size_t(x)] >> 4);
                row[x / 2] = uint8_t(x % 2 ? row[x / 2] | v : v << 4);
            }
            continue;
        }
        // Deeper formats repeat the gray in every byte of the pixel, so 24 bits gives equal blue,
        // green and red.
        for (int x = 0; x < sheet.width; ++x)
            std::memset(row + size_t(x) * size_t(bytes), sheet.bytes[size_t(y) * size_t(sheet.width) + size_t(x)],
                        size_t(bytes));
    }
    GlobalUnlock(h);
    return h;
}

// Reads only a 1-bit block whose two-entry table (8 bytes) follows a header of biSize bytes, as
// ToDib(Bits) writes it, and flips rows back to top-down.
Bits FromDib(HGLOBAL dib) {
    const auto* p = static_cast<const uint8_t*>(GlobalLock(dib));
    BITMAPINFOHEADER header;
    std::memcpy(&header, p, sizeof header);
    Bits b(header.biWidth, header.biHeight);
    const size_t stride = size_t((header.biWidth + 31) / 32 * 4);
    const uint8_t* pixels = p + header.biSize + 8;
    for (int y = 0; y < b.height; ++y) {
        std::memcpy(b.bytes.data() + size_t(y) * b.stride, pixels + size_t(b.height - 1 - y) * stride, b.stride);
        // Clears padding past the last pixel: width 10 gives 0xFF00 >> 2 = 0x3FC0, whose low byte
        // 0xC0 keeps only the two real pixels.
        if (b.width % 8) b.bytes[size_t(y) * b.stride + b.stride - 1] &= uint8_t(0xFF00 >> (b.width % 8));
    }
    GlobalUnlock(dib);
    return b;
}

}  // namespace skewsheet
