// Sheets turned by a known angle, for the deskew library's tests and its
// benchmark: a drawing (drawgen's), a page of text, a sheet of hatched areas
// and a framed sheet with a heavy border, each drawn straight and then turned
// by sampling the nearest pixel (1 bit) or by averaging samples per pixel
// (8 bits, as a gray scanner sees the edges); and the sheets that give
// no angle: blank, noise and dust.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace skewsheet {

// A 1-bit sheet: ink = 1, rows top first, first pixel in the top bit.
struct Bits {
    int width = 0, height = 0;
    size_t stride = 0;
    std::vector<uint8_t> bytes;

    Bits() = default;
    Bits(int w, int h) : width(w), height(h), stride(size_t(w + 7) / 8), bytes(stride * size_t(h), 0) {}
    bool ink(int x, int y) const { return (bytes[size_t(y) * stride + size_t(x) / 8] >> (7 - x % 8)) & 1; }
    void set(int x, int y) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            bytes[size_t(y) * stride + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    }
    void fill(int x0, int y0, int x1, int y1);  // inclusive, clipped
};

// An 8-bit gray sheet: 0 black, 255 white, rows top first.
struct Gray {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

enum class Content { Drawing, Text, Hatched, Border };
const char* NameOf(Content content);

// The straight sheet. `dpi` sizes lines and letters.
Bits Draw(Content content, int width, int height, double dpi, uint32_t seed);

// The sheet's content turned counter-clockwise as displayed by `degrees`
// about its centre, the size kept (what a scan with a skew of +degrees
// shows). The gray sheet averages samples x samples points per pixel.
Bits Turn(const Bits& sheet, double degrees);
Gray TurnGray(const Bits& sheet, double degrees, int samples = 3);

// Sheets without a reliable angle.
Bits Noise(int width, int height, double density, uint32_t seed);
Bits Dust(int width, int height, int specks, uint32_t seed);

// Packed bitmaps in movable global memory, as the plug-in's bitmap bridge
// makes them: 1 bit with the table (black, white) and ink stored as 1;
// 4 and 8 bits with a gray ramp table (or none); 24 and 32 bits gray as colour.
HGLOBAL ToDib(const Bits& sheet);
HGLOBAL ToDib(const Gray& sheet, int bitCount, bool table = true);

// The bits of a 1-bit packed bitmap back as a sheet (value 1 = ink).
Bits FromDib(HGLOBAL dib);

}  // namespace skewsheet
