// The bitmap bridge between pixel blocks and device-independent bitmaps, and
// the small exported helpers for number texts.
#include "bitmap.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
// Set by j_bitmapInit and cleared by v_bitmapRelease; release does nothing while it is null.
void* pv__bitmap = nullptr;
}
// Row bytes of the caller's packed block and the four-byte-aligned row stride of the bitmap, kept
// for the copy back in v_bitmapRelease.
std::int32_t n__bitmapRowBytes = 0;
std::int32_t n__bitmapStride = 0;
void* pv__bitmapHandle = nullptr;
void* pv__bitmapOldObject = nullptr;
void* pv__bitmapDC = nullptr;

namespace {

// GlobalAlloc flags of the packed bitmap: movable and zero-initialised.
constexpr UINT kPackedFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr std::size_t kHeaderBytes = sizeof(BITMAPINFOHEADER);

// Row bytes, stride and colour table entries of a depth; false for a depth the
// bridge does not take.
bool rowLayout(std::int64_t width, int bitsPerPixel, std::int64_t* rowBytes, std::int64_t* stride, int* entries) {
    // The stride rounds each row up to a multiple of four bytes. Example: 1 bit at width 10 gives
    // rowBytes 2 and stride (41 / 8) & ~3 = 4; 24 bits at width 5 gives rowBytes 15 and stride 18
    // & ~3 = 16.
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
    // A null size or a negative width or height is also answered with 1.
    if (!size || size->x < 0 || size->y < 0 || !rowLayout(size->x, bitsPerPixel, &rowBytes, &stride, &entries))
        return 1;
    // The colour table: two fixed entries for 1 bit, the palette's for 4 and 8
    // bits when one is given, none otherwise.
    RGBQUAD table[256] = {};
    int tableEntries = 0;
    // The 1-bit table is black then white and ignores any palette; entry 0 stays black from the
    // zero initialisation.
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
    // Checked before anything is allocated, so an oversized request returns 2 with nothing made.
    if (total > kLargestBitmap) return 2;

    BITMAPINFOHEADER header{};
    header.biSize = static_cast<DWORD>(kHeaderBytes);
    header.biWidth = size->x;
    header.biHeight = size->y;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bitsPerPixel);
    header.biCompression = BI_RGB;

    std::uint8_t* bits = nullptr;
    if (dibSection) {
        // The section takes the complete colour table of its depth.
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[256];
        } info{header, {}};
        std::memcpy(info.colours, table, sizeof table);
        // A DC compatible with the screen; on a later failure the DC and section are freed and 2
        // returned with the globals unchanged.
        HDC dc = CreateCompatibleDC(nullptr);
        if (!dc) return 2;
        void* rows = nullptr;
        HBITMAP section = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &rows,
                                           nullptr, 0);
        if (!section || !rows) {
            if (section) DeleteObject(section);
            DeleteDC(dc);
            return 2;
        }
        pv__bitmapDC = dc;
        pv__bitmapHandle = section;
        bits = static_cast<std::uint8_t*>(rows);
    } else {
        // Packed DIB layout: header, then tableEntries colours, then zeroed pixel rows, in one
        // block that stays locked until v_bitmapRelease unlocks and frees it.
        HGLOBAL handle = GlobalAlloc(kPackedFlags, static_cast<SIZE_T>(total));
        if (!handle) return 2;
        auto* memory = static_cast<std::uint8_t*>(GlobalLock(handle));
        if (!memory) {
            GlobalFree(handle);
            return 2;
        }
        std::memcpy(memory, &header, kHeaderBytes);
        std::memcpy(memory + kHeaderBytes, table, static_cast<std::size_t>(tableEntries) * 4);
        bits = memory + kHeaderBytes + tableEntries * 4;
        std::memset(bits, 0, static_cast<std::size_t>(pixelBytes));
        pv__bitmapHandle = handle;
    }

    n__bitmapRowBytes = static_cast<std::int32_t>(rowBytes);
    n__bitmapStride = static_cast<std::int32_t>(stride);
    pv__bitmap = bits;
    // The header's positive height makes the DIB bottom-up, so block row size->y - 1 - i lands in
    // bitmap row i and the top row becomes the last. A null block copies nothing.
    for (int i = 0; block && i < size->y; ++i)
        std::memcpy(bits + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride),
                    block + static_cast<std::size_t>(size->y - 1 - i) * static_cast<std::size_t>(rowBytes),
                    static_cast<std::size_t>(rowBytes));
    if (dibSection) {
        // The section is selected into its DC only after the rows are filled; the previous object
        // is kept so release can put it back.
        pv__bitmapOldObject = SelectObject(static_cast<HDC>(pv__bitmapDC), static_cast<HBITMAP>(pv__bitmapHandle));
        SetDIBColorTable(static_cast<HDC>(pv__bitmapDC), 0, 2, table);
    }
    return 0;
}

extern "C" void v_bitmapRelease(std::uint8_t* block, const Point2d* size, std::int32_t dibSection) {
    if (!pv__bitmap) return;
    const auto* bits = static_cast<const std::uint8_t*>(pv__bitmap);
    // Reverses the flip of j_bitmapInit using the stored row sizes, so size must match the one
    // given there. A null block or size skips the copy but still releases.
    for (int i = 0; block && size && i < size->y; ++i)
        std::memcpy(block + static_cast<std::size_t>(i) * static_cast<std::size_t>(n__bitmapRowBytes),
                    bits + static_cast<std::size_t>(size->y - 1 - i) * static_cast<std::size_t>(n__bitmapStride),
                    static_cast<std::size_t>(n__bitmapRowBytes));
    // dibSection must match the value given to j_bitmapInit, since it picks which kind of handle
    // is freed. The old object goes back first because GDI does not delete a bitmap still selected
    // into a DC.
    if (dibSection) {
        SelectObject(static_cast<HDC>(pv__bitmapDC), static_cast<HGDIOBJ>(pv__bitmapOldObject));
        DeleteObject(static_cast<HBITMAP>(pv__bitmapHandle));
        DeleteDC(static_cast<HDC>(pv__bitmapDC));
        pv__bitmapDC = nullptr;
        pv__bitmapOldObject = nullptr;
    } else {
        GlobalUnlock(pv__bitmapHandle);
        GlobalFree(pv__bitmapHandle);
    }
    pv__bitmapHandle = nullptr;
    pv__bitmap = nullptr;
}

extern "C" const char* pc_numberFmt(std::uint32_t number) {
    // Eight results stay valid at a time: callers put several in one message.
    static char texts[8][32];
    static int current = 0;
    // Cycles through buffers 1 to 7, then 0: the ninth call reuses the buffer returned by the
    // first.
    current = (current + 1) & 7;
    char* out = texts[current];
    char digits[32];
    std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(number));
    if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, nullptr, out, sizeof texts[0]) == 0) {
        std::snprintf(out, sizeof texts[0], "%s", digits);
        return out;
    }
    char answer[8];
    // GetNumberFormatA appends the locale's decimal separator and fraction digits, which are cut
    // off. Example: "1,234.00" with two digits and separator "." gives cut 3 and length 8, so a
    // terminator at index 5 leaves "1,234".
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

extern "C" std::int32_t j_chooseColor(std::uint8_t* rgb) {
    // The user's custom colours persist while the plug-in is loaded.
    static COLORREF custom[16];
    // rgb must point at three bytes. CC_RGBINIT opens the dialog at that colour and CC_FULLOPEN
    // shows the custom colour part.
    CHOOSECOLORA choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = nullptr;
    choose.rgbResult = RGB(rgb[0], rgb[1], rgb[2]);
    choose.lpCustColors = custom;
    choose.Flags = CC_RGBINIT | CC_FULLOPEN;
    // Cancel and dialog errors both return -1 and leave rgb unchanged.
    if (!ChooseColorA(&choose)) return -1;
    rgb[0] = GetRValue(choose.rgbResult);
    rgb[1] = GetGValue(choose.rgbResult);
    rgb[2] = GetBValue(choose.rgbResult);
    return 0;
}
