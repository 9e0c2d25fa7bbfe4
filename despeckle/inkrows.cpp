// Ink rows of 1-bit images and of the thresholded view of deeper images.
#include "inkrows.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "errors.h"

namespace dotpurge {

namespace {

// The largest value of a channel whose gray weight rounds to 0 (the weights
// are 0.11, 0.59 and 0.3 of the value, rounded, as in the gray conversion).
// Every weight grows with the value, so a pixel's gray is 0 exactly when each
// channel is at most its limit: blue 4, green 0, red 1.
int LargestZeroWeight(double weight) {
    int v = 0;
    while (v < 255 && RoundHalfEven(weight * (v + 1)) == 0) ++v;
    return RoundHalfEven(weight * v) == 0 ? v : -1;
}

struct TZeroGrayLimits {
    int blue = LargestZeroWeight(0.11);
    int green = LargestZeroWeight(0.59);
    int red = LargestZeroWeight(0.3);
};

const TZeroGrayLimits kZeroGray;

inline uint64_t LoadBigEndian64(const BYTE* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return __builtin_bswap64(w);
}

}  // namespace

TInkRows::TInkRows(const TDIB& image, uint32_t ink)
    : FImage(image), FFormat(image.PixelFormat()), FWidth(image.Width()), FHeight(image.Height()) {
    if (FFormat == pf15bit) RaiseError(ErrorKind::Need8Bit, kNeed8BitMessage);
    FWordsPerRow = (size_t(FWidth) + 63) / 64;
    FWords.assign(FWordsPerRow, 0);
    if (FFormat == pf1bit) {
        FOrder = TBitOrder::MsbFirst;
        FInvert = ink == 0 ? ~uint64_t(0) : 0;
        FNoInk = ink > 1;
        return;
    }
    FOrder = TBitOrder::LsbFirst;
    FFlags.assign(FWordsPerRow * 64, 0);
    if (FFormat == pf4bit) {
        // The conversion gives each entry the gray (blue + green + red) div 3.
        for (int i = 0; i < 16; ++i) {
            const RGBQUAD e = image.GetPaletteEntry(i);
            FGray4[i] = (e.rgbBlue + e.rgbGreen + e.rgbRed) / 3 == 0;
        }
    }
}

const uint64_t* TInkRows::Row(uint32_t Y) {
    if (FWordsPerRow == 0) return FWords.data();
    const BYTE* row = FImage.LineBits(Y);
    switch (FFormat) {
        case pf1bit: Row1(row); break;
        case pf4bit: Row4(row); break;
        case pf8bit: RowBytes(row, 1); break;
        case pf16bit: RowBytes(row, 2); break;
        case pf24bit: RowBytes(row, 3); break;
        default: RowBytes(row, 4); break;  // pf32bit
    }
    return FWords.data();
}

void TInkRows::Row1(const BYTE* row) {
    if (FNoInk) {
        std::memset(FWords.data(), 0, FWordsPerRow * sizeof(uint64_t));
        return;
    }
    const size_t usedBytes = (size_t(FWidth) + 7) / 8;
    const size_t fullWords = usedBytes / 8;
    for (size_t i = 0; i < fullWords; ++i) FWords[i] = LoadBigEndian64(row + 8 * i) ^ FInvert;
    if (fullWords < FWordsPerRow) {
        // The last bytes of the row, read one by one: the row may end the block.
        uint64_t w = 0;
        for (size_t b = 8 * fullWords, shift = 56; b < usedBytes; ++b, shift -= 8)
            w |= uint64_t(row[b]) << shift;
        FWords[fullWords] = w ^ FInvert;
    }
    const uint32_t tailBits = FWidth % 64;
    if (tailBits != 0) FWords[FWordsPerRow - 1] &= ~uint64_t(0) << (64 - tailBits);
}

namespace {

// One pixel of 24 or 32 bits: blue, green, red first.
inline uint8_t ColourFlag(const BYTE* p) {
    return ((p[0] <= kZeroGray.blue) & (p[1] <= kZeroGray.green) & (p[2] <= kZeroGray.red)) ? 0xFF : 0;
}

// Flags of a row of 24-bit (Bytes 3) or 32-bit (Bytes 4) pixels. Ink has a
// blue byte of at most 4, so 16 pixels whose colour bytes are all above the
// largest limit are paper without a look at each pixel; that is nearly all
// of a drawing.
template <int Bytes>
void RowColour(const BYTE* row, uint8_t* flags, uint32_t width) {
    uint32_t x = 0;
#if defined(__SSE2__)
    const __m128i limit =
        _mm_set1_epi8(char(std::max({kZeroGray.blue, kZeroGray.green, kZeroGray.red})));
    // 32 bits: the fourth byte of each pixel set to 255 so that it never looks like ink.
    const __m128i ignore = Bytes == 4 ? _mm_set1_epi32(int32_t(0xFF000000u)) : _mm_setzero_si128();
    for (; x + 16 <= width; x += 16) {
        const BYTE* p = row + size_t(Bytes) * x;
        __m128i low = _mm_setzero_si128();
        for (int k = 0; k < Bytes; ++k) {
            const __m128i v =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), ignore);
            low = _mm_or_si128(low, _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v));
        }
        if (_mm_movemask_epi8(low) == 0) {
            std::memset(flags + x, 0, 16);
            continue;
        }
        for (uint32_t k = 0; k < 16; ++k) flags[x + k] = ColourFlag(p + size_t(Bytes) * k);
    }
#endif
    for (; x < width; ++x) flags[x] = ColourFlag(row + size_t(Bytes) * x);
}

}  // namespace

// Deeper rows: first one flag byte per pixel (0xFF for ink), in loops the
// compiler vectorises, then the flags packed into words.
void TInkRows::RowBytes(const BYTE* row, int bytesPerPixel) {
    uint8_t* flags = FFlags.data();
    const uint32_t width = FWidth;
    switch (bytesPerPixel) {
        case 1:  // the stored value after the conversion is the value itself
            for (uint32_t x = 0; x < width; ++x) flags[x] = row[x] == 0 ? 0xFF : 0;
            break;
        case 2:  // the low byte of each 16-bit value, the first of its two bytes
            for (uint32_t x = 0; x < width; ++x) flags[x] = row[2 * x] == 0 ? 0xFF : 0;
            break;
        case 3: RowColour<3>(row, flags, width); break;
        default: RowColour<4>(row, flags, width); break;  // 32 bits: the fourth byte is dropped
    }
    PackFlags();
}

void TInkRows::Row4(const BYTE* row) {
    uint8_t* flags = FFlags.data();
    for (uint32_t x = 0; x < FWidth; ++x) {
        const BYTE packed = row[x >> 1];
        flags[x] = FGray4[(x & 1) ? (packed & 0x0F) : (packed >> 4)] ? 0xFF : 0;
    }
    PackFlags();
}

// Flags to LSB-first words; flags past the width are 0 (never written).
void TInkRows::PackFlags() {
    const uint8_t* flags = FFlags.data();
    for (size_t i = 0; i < FWordsPerRow; ++i) {
        const uint8_t* f = flags + 64 * i;
#if defined(__SSE2__)
        uint64_t w = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + 16 * k));
            w |= uint64_t(uint32_t(_mm_movemask_epi8(v))) << (16 * k);
        }
#else
        uint64_t w = 0;
        for (int k = 0; k < 64; ++k) w |= uint64_t(f[k] >> 7) << k;
#endif
        FWords[i] = w;
    }
    // The flags past the width of this row stay 0 from the constructor.
}

}  // namespace dotpurge
