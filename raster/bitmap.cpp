// The bitmap bridge between pixel blocks and device-independent bitmaps, and
// the small exported helpers for number texts.
#include "bitmap.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* pv__bitmap = nullptr;
}
std::int32_t n__bitmapRowBytes = 0;
std::int32_t n__bitmapStride = 0;
void* pv__bitmapHandle = nullptr;

namespace {

// GlobalAlloc flags of the packed bitmap: movable and zero-initialised.
constexpr UINT kPackedFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr std::size_t kHeaderBytes = sizeof(BITMAPINFOHEADER);

// Row bytes, stride and colour table entries of a depth; false for a depth the
// bridge does not take.
bool rowLayout(std::int64_t width, int bitsPerPixel, std::int64_t* rowBytes, std::int64_t* stride, int* entries) {
    switch (bitsPerPixel) {
        case 1: *rowBytes = (width + 7) / 8; *stride = ((width + 31) / 8) & ~3LL; *entries = 2; return true;
        case 4: *rowBytes = (width + 1) / 2; *stride = ((width + 7) / 2) & ~3LL; *entries = 16; return true;
        case 8: *rowBytes = width; *stride = (width + 3) & ~3LL; *entries = 256; return true;
        case 24: *rowBytes = 3 * width; *stride = (3 * (width + 1)) & ~3LL; *entries = 0; return true;
        case 32: *rowBytes = 4 * width; *stride = 4 * width; *entries = 0; return true;
        default: return false;
    }
}

// Largest packed bitmap the bridge makes (bytes): global memory sizes are
// kept within what a 32-bit header can describe.
constexpr std::int64_t kLargestBitmap = 0x7fffffffLL;

}  // namespace

extern "C" std::int32_t j_bitmapInit(const std::uint8_t* block, const Point2d* size, std::int32_t bitsPerPixel,
                                     const std::uint8_t* palette, std::int32_t dibSection) {
    std::int64_t rowBytes = 0, stride = 0;
    int entries = 0;
    if (!size || size->x < 0 || size->y < 0 || !rowLayout(size->x, bitsPerPixel, &rowBytes, &stride, &entries))
        return 1;
    if (dibSection) return 2;  // bitmap sections are not available in this build
    // The colour table: two fixed entries for 1 bit, the palette's for 4 and 8
    // bits when one is given, none otherwise.
    RGBQUAD table[256] = {};
    int tableEntries = 0;
    if (bitsPerPixel == 1) {
        table[1] = RGBQUAD{255, 255, 255, 0};
        tableEntries = 2;
    } else if (entries > 0 && palette) {
        for (int i = 0; i < entries; ++i)
            table[i] = RGBQUAD{palette[i * 3 + 2], palette[i * 3 + 1], palette[i * 3 + 0], 0};
        tableEntries = entries;
    }
    std::int64_t pixelBytes = stride * size->y;
    std::int64_t total = static_cast<std::int64_t>(kHeaderBytes) + tableEntries * 4 + pixelBytes;
    if (total > kLargestBitmap) return 2;

    BITMAPINFOHEADER header{};
    header.biSize = static_cast<DWORD>(kHeaderBytes);
    header.biWidth = size->x;
    header.biHeight = size->y;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bitsPerPixel);
    header.biCompression = BI_RGB;

    HGLOBAL handle = GlobalAlloc(kPackedFlags, static_cast<SIZE_T>(total));
    if (!handle) return 2;
    auto* memory = static_cast<std::uint8_t*>(GlobalLock(handle));
    if (!memory) {
        GlobalFree(handle);
        return 2;
    }
    std::memcpy(memory, &header, kHeaderBytes);
    std::memcpy(memory + kHeaderBytes, table, static_cast<std::size_t>(tableEntries) * 4);
    std::uint8_t* bits = memory + kHeaderBytes + tableEntries * 4;
    std::memset(bits, 0, static_cast<std::size_t>(pixelBytes));

    n__bitmapRowBytes = static_cast<std::int32_t>(rowBytes);
    n__bitmapStride = static_cast<std::int32_t>(stride);
    pv__bitmapHandle = handle;
    pv__bitmap = bits;
    for (int i = 0; block && i < size->y; ++i)
        std::memcpy(bits + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride),
                    block + static_cast<std::size_t>(size->y - 1 - i) * static_cast<std::size_t>(rowBytes),
                    static_cast<std::size_t>(rowBytes));
    return 0;
}

extern "C" void v_bitmapRelease(std::uint8_t* block, const Point2d* size, std::int32_t dibSection) {
    if (!pv__bitmap || dibSection) return;
    const auto* bits = static_cast<const std::uint8_t*>(pv__bitmap);
    for (int i = 0; block && size && i < size->y; ++i)
        std::memcpy(block + static_cast<std::size_t>(i) * static_cast<std::size_t>(n__bitmapRowBytes),
                    bits + static_cast<std::size_t>(size->y - 1 - i) * static_cast<std::size_t>(n__bitmapStride),
                    static_cast<std::size_t>(n__bitmapRowBytes));
    GlobalUnlock(pv__bitmapHandle);
    GlobalFree(pv__bitmapHandle);
    pv__bitmapHandle = nullptr;
    pv__bitmap = nullptr;
}

extern "C" const char* pc_numberFmt(std::uint32_t number) {
    // Eight results stay valid at a time: callers put several in one message.
    static char texts[8][32];
    static int current = 0;
    current = (current + 1) & 7;
    char* out = texts[current];
    char digits[32];
    std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(number));
    if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, nullptr, out, sizeof texts[0]) == 0) {
        std::snprintf(out, sizeof texts[0], "%s", digits);
        return out;
    }
    char answer[8];
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IDIGITS, answer, sizeof answer) > 0) {
        int fraction = std::atoi(answer);
        char separator[8];
        if (fraction > 0 && GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, sizeof separator) > 0) {
            std::size_t cut = std::strlen(separator) + static_cast<std::size_t>(fraction);
            std::size_t length = std::strlen(out);
            if (length >= cut) out[length - cut] = '\0';
        }
    }
    return out;
}
