// Pixel format conversions towards 8-bit gray and 1 bit, and thresholding.
//
// Every conversion works in place on the object's own block: conversions that
// narrow rows fill from the start and resize last, the one that widens rows
// (4 to 8 bits) resizes first and fills from the end.
#include <array>
#include <cstring>

#include "dibunit.h"
#include "errors.h"

namespace dotpurge {

namespace {

constexpr DWORD kInfoHeaderSize = sizeof(BITMAPINFOHEADER);
constexpr uint32_t kGrayTableBytes = 256 * sizeof(RGBQUAD);
constexpr uint32_t kMonoTableBytes = 2 * sizeof(RGBQUAD);

uint32_t RowBytes(int64_t width, int bitCount) {
    return static_cast<uint32_t>((width * bitCount + 31) / 32 * 4);
}

// Luminance weights of blue, green and red, one table of 256 values each,
// built once: 0.11, 0.59 and 0.3 of the value, rounded. White gives 254.
struct GrayWeights {
    std::array<BYTE, 256> blue, green, red;
    GrayWeights() {
        for (int v = 0; v < 256; ++v) {
            blue[v] = static_cast<BYTE>(RoundHalfEven(0.11 * v));
            green[v] = static_cast<BYTE>(RoundHalfEven(0.59 * v));
            red[v] = static_cast<BYTE>(RoundHalfEven(0.3 * v));
        }
    }
    BYTE Gray(BYTE b, BYTE g, BYTE r) const {
        const int sum = blue[b] + green[g] + red[r];
        return static_cast<BYTE>(sum > 254 ? 254 : sum);
    }
};

const GrayWeights kGrayWeights;

void WriteGrayRamp(RGBQUAD* palette) {
    for (int i = 0; i < 256; ++i) {
        const BYTE v = static_cast<BYTE>(i);
        palette[i] = RGBQUAD{v, v, v, 0};
    }
}

}  // namespace

// Moves the rows, bottom row first, from their current stride to
// `newBytesPerLine` (not larger) at the same start.
void TDIB::PackRows(uint32_t newBytesPerLine) {
    const uint32_t height = Height();
    for (uint32_t i = 0; i < height; ++i)
        std::memmove(FBits + SIZE_T(i) * newBytesPerLine, FBits + SIZE_T(i) * FBytesPerLine,
                     newBytesPerLine);
}

// The rows hold one gray byte per pixel at 8-bit stride, `rowsOffset` bytes
// after the header start: put them behind a gray ramp and make the block the
// 8-bit gray layout.
void TDIB::FinishGray8(uint32_t rowsOffset) {
    const uint32_t width = Width(), height = Height();
    const uint32_t bytesPerLine = RowBytes(width, 8);
    const SIZE_T rowsSize = SIZE_T(bytesPerLine) * height;
    const SIZE_T newSize = kInfoHeaderSize + kGrayTableBytes + rowsSize;
    if (newSize > GlobalSize(FHandle)) ResizeBlock(newSize);
    std::memmove(FPointer + kInfoHeaderSize + kGrayTableBytes, FPointer + rowsOffset, rowsSize);
    WriteGrayRamp(reinterpret_cast<RGBQUAD*>(FPointer + kInfoHeaderSize));
    BITMAPINFOHEADER& h = *reinterpret_cast<BITMAPINFOHEADER*>(FPointer);
    h.biBitCount = 8;
    h.biSizeImage = static_cast<DWORD>(rowsSize);
    h.biClrUsed = h.biClrImportant = 256;
    if (newSize < GlobalSize(FHandle)) ResizeBlock(newSize);
    ReadLayout();
}

void TDIB::SetPixelFormat(TPixelFormat Value) {
    if (Value == FPixelFormat) return;
    const uint32_t width = Width(), height = Height();

    if (Value == pf1bit) {
        if (FPixelFormat != pf8bit)
            RaiseError(ErrorKind::Internal, "DIB: conversion to 1 bit needs an 8 bit image !");
        // Each pixel becomes the top bit of its byte, leftmost pixel first.
        const uint32_t bytesPerLine = RowBytes(width, 1);
        for (uint32_t i = 0; i < height; ++i) {
            BYTE* row = FBits + SIZE_T(i) * FBytesPerLine;
            for (uint32_t byteIndex = 0; byteIndex < (width + 7) / 8; ++byteIndex) {
                BYTE bits = 0;
                for (uint32_t k = 0; k < 8; ++k) {
                    const uint32_t x = byteIndex * 8 + k;
                    if (x < width && (row[x] & 0x80)) bits |= static_cast<BYTE>(0x80 >> k);
                }
                row[byteIndex] = bits;
            }
        }
        PackRows(bytesPerLine);
        const SIZE_T rowsSize = SIZE_T(bytesPerLine) * height;
        std::memmove(FPointer + kInfoHeaderSize + kMonoTableBytes, FBits, rowsSize);
        RGBQUAD* palette = reinterpret_cast<RGBQUAD*>(FPointer + kInfoHeaderSize);
        palette[0] = RGBQUAD{0, 0, 0, 0};
        palette[1] = RGBQUAD{255, 255, 255, 0};
        BITMAPINFOHEADER& h = *FInfoHeader;
        h.biBitCount = 1;
        h.biSizeImage = static_cast<DWORD>(rowsSize);
        h.biClrUsed = h.biClrImportant = 2;
        ResizeBlock(kInfoHeaderSize + kMonoTableBytes + rowsSize);
        ReadLayout();
        return;
    }

    if (Value != pf8bit)
        RaiseError(ErrorKind::Internal, "DIB: unsupported pixel format conversion !");

    if (FPixelFormat == pf32bit) {
        // Drop the fourth byte of every pixel: B, G, R, A -> B, G, R.
        for (uint32_t y = 0; y < height; ++y) {
            BYTE* row = FLinesBits[y];
            for (uint32_t x = 0; x < width; ++x) {
                const RGBQUAD c = GetPixelRGB(static_cast<int32_t>(x), static_cast<int32_t>(y));
                row[3 * x] = c.rgbBlue;
                row[3 * x + 1] = c.rgbGreen;
                row[3 * x + 2] = c.rgbRed;
            }
        }
        const uint32_t bytesPerLine = RowBytes(width, 24);
        PackRows(bytesPerLine);
        FInfoHeader->biBitCount = 24;
        FInfoHeader->biSizeImage = bytesPerLine * height;
        FInfoHeader->biClrUsed = FInfoHeader->biClrImportant = 0;
        ResizeBlock(kInfoHeaderSize + SIZE_T(bytesPerLine) * height);
        ReadLayout();
    }

    if (FPixelFormat == pf24bit) {
        for (uint32_t i = 0; i < height; ++i) {
            BYTE* row = FBits + SIZE_T(i) * FBytesPerLine;
            for (uint32_t x = 0; x < width; ++x)
                row[x] = kGrayWeights.Gray(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        }
        PackRows(RowBytes(width, 8));
        FinishGray8(static_cast<uint32_t>(FBits - FPointer));
    } else if (FPixelFormat == pf16bit) {
        // The low byte of each 16-bit value: the first of its two bytes.
        for (uint32_t i = 0; i < height; ++i) {
            BYTE* row = FBits + SIZE_T(i) * FBytesPerLine;
            for (uint32_t x = 0; x < width; ++x) row[x] = row[2 * x];
        }
        PackRows(RowBytes(width, 8));
        FinishGray8(static_cast<uint32_t>(FBits - FPointer));
    } else if (FPixelFormat == pf4bit) {
        BYTE grays[16];
        for (int i = 0; i < 16; ++i) {
            const RGBQUAD& e = FPalette[i];
            grays[i] = static_cast<BYTE>((e.rgbBlue + e.rgbGreen + e.rgbRed) / 3);
        }
        const uint32_t oldBytesPerLine = FBytesPerLine;
        const uint32_t bytesPerLine = RowBytes(width, 8);
        const SIZE_T rowsOffset = SIZE_T(FBits - FPointer);
        const SIZE_T newOffset = kInfoHeaderSize + kGrayTableBytes;
        ResizeBlock(newOffset + SIZE_T(bytesPerLine) * height);
        // Widen from the last stored row and the last pixel backwards: every
        // destination byte lies after the source bytes still to be read.
        for (uint32_t i = height; i-- > 0;) {
            const BYTE* src = FPointer + rowsOffset + SIZE_T(i) * oldBytesPerLine;
            BYTE* dst = FPointer + newOffset + SIZE_T(i) * bytesPerLine;
            for (uint32_t x = width; x-- > 0;) {
                const BYTE packed = src[x >> 1];
                dst[x] = grays[(x & 1) ? (packed & 0x0F) : (packed >> 4)];
            }
        }
        FinishGray8(static_cast<uint32_t>(newOffset));
    }
    FixGrayPalette();
}

void TDIB::FixGrayPalette() {
    if (FPixelFormat != pf8bit) RaiseError(ErrorKind::Need8Bit, kNeed8BitMessage);
    TGrayLut lut;
    for (int i = 0; i < 256; ++i) lut[i] = FPalette[i].rgbBlue;
    WriteGrayRamp(FPalette);
    ApplyLUT(lut);
}

void TDIB::ApplyLUT(const TGrayLut& LUT) {
    for (uint32_t y = 0; y < Height(); ++y) {
        BYTE* row = FLinesBits[y];
        for (uint32_t x = 0; x < FUsedBytesPerLine; ++x) row[x] = LUT[row[x]];
    }
}

namespace {

// Otsu's threshold: the gray level that maximises the between-class variance
// of the histogram. The other methods of TThresholdMethod use it as well.
BYTE OtsuThreshold(const uint64_t (&histogram)[256]) {
    uint64_t total = 0;
    double sumAll = 0;
    for (int v = 0; v < 256; ++v) {
        total += histogram[v];
        sumAll += double(v) * double(histogram[v]);
    }
    double best = -1, sumBelow = 0;
    uint64_t below = 0;
    int threshold = 0;
    for (int t = 0; t < 256; ++t) {
        below += histogram[t];
        sumBelow += double(t) * double(histogram[t]);
        if (below == 0 || below == total) continue;
        const double meanBelow = sumBelow / double(below);
        const double meanAbove = (sumAll - sumBelow) / double(total - below);
        const double variance =
            double(below) * double(total - below) * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        if (variance > best) best = variance, threshold = t;
    }
    return static_cast<BYTE>(threshold);
}

}  // namespace

BYTE TDIB::AutoThreshold(TThresholdMethod /*Method*/, BYTE MinT, BYTE MaxT, bool Convert1Bit,
                         BYTE LoVal, BYTE HiVal) {
    if (FPixelFormat == pf1bit) return 127;
    if (FPixelFormat != pf8bit) SetPixelFormat(pf8bit);
    uint64_t histogram[256] = {};
    for (uint32_t y = 0; y < Height(); ++y) {
        const BYTE* row = FLinesBits[y];
        for (uint32_t x = 0; x < Width(); ++x) ++histogram[row[x]];
    }
    BYTE t = OtsuThreshold(histogram);
    if (t < MinT)
        t = MinT;
    else if (t > MaxT)
        t = MaxT;
    Threshold(t, Convert1Bit, LoVal, HiVal);
    return t;
}

void TDIB::Threshold(BYTE Value, bool Convert1Bit, BYTE LoVal, BYTE HiVal) {
    if (FPixelFormat == pf1bit) return;
    if (FPixelFormat != pf8bit) RaiseError(ErrorKind::Need8Bit, kNeed8BitMessage);
    for (uint32_t y = 0; y < Height(); ++y) {
        BYTE* row = FLinesBits[y];
        for (uint32_t x = 0; x < FUsedBytesPerLine; ++x) row[x] = row[x] > Value ? HiVal : LoVal;
    }
    if (Convert1Bit) SetPixelFormat(pf1bit);
}

}  // namespace dotpurge
