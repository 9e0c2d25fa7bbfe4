// Memory device contexts and DIB sections.
#include <windows.h>
#include <win32sim.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

struct HDC__ {
    HGDIOBJ bitmap = nullptr;
};

struct HGDIOBJ__ {
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> colours;
    unsigned char* bits = nullptr;
    LONG stride = 0;
    HDC selectedInto = nullptr;
    bool stock = false;
};

namespace {

// Largest DIB section (bytes of rows): what a 32-bit size field can describe.
constexpr std::size_t kLargestSection = 0x7fffffff;

struct Registry {
    std::mutex mutex;
    std::unordered_map<const void*, HDC> contexts;
    std::unordered_map<const void*, HGDIOBJ> objects;
    HGDIOBJ stockBitmap = nullptr;
};

Registry& registry() {
    static Registry* instance = new Registry;  // lives as long as the process
    return *instance;
}

HDC findContext(Registry& r, HDC dc) {
    auto it = r.contexts.find(dc);
    return it == r.contexts.end() ? nullptr : it->second;
}

HGDIOBJ findObject(Registry& r, HGDIOBJ object) {
    if (object && object == r.stockBitmap) return object;
    auto it = r.objects.find(object);
    return it == r.objects.end() ? nullptr : it->second;
}

// The stock 1 x 1 monochrome bitmap every new memory context holds.
HGDIOBJ stockBitmap(Registry& r) {
    if (!r.stockBitmap) {
        r.stockBitmap = new HGDIOBJ__;
        r.stockBitmap->header.biSize = sizeof(BITMAPINFOHEADER);
        r.stockBitmap->header.biWidth = 1;
        r.stockBitmap->header.biHeight = 1;
        r.stockBitmap->header.biPlanes = 1;
        r.stockBitmap->header.biBitCount = 1;
        r.stockBitmap->stock = true;
    }
    return r.stockBitmap;
}

HGDIOBJ selectedSection(Registry& r, HDC dc) {
    HDC context = findContext(r, dc);
    if (!context || !context->bitmap || context->bitmap->stock) return nullptr;
    if (context->bitmap->header.biBitCount > 8) return nullptr;
    return context->bitmap;
}

}  // namespace

HDC CreateCompatibleDC(HDC dc) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (dc && !findContext(r, dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HDC context = new (std::nothrow) HDC__;
    if (!context) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    context->bitmap = stockBitmap(r);
    r.contexts[context] = context;
    return context;
}

BOOL DeleteDC(HDC dc) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HDC context = findContext(r, dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (context->bitmap && !context->bitmap->stock) context->bitmap->selectedInto = nullptr;
    r.contexts.erase(dc);
    delete context;
    return TRUE;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    if (bits) *bits = nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (dc && !findContext(r, dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!info || usage != DIB_RGB_COLORS || section || offset) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    WORD depth = h.biBitCount;
    bool depthOk = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 || !depthOk ||
        h.biCompression != BI_RGB) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::size_t height = static_cast<std::size_t>(h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight);
    std::size_t stride = ((static_cast<std::size_t>(h.biWidth) * depth + 31) / 32) * 4;
    if (stride > kLargestSection / height) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::size_t entries = 0;
    if (depth <= 8) {
        std::size_t full = std::size_t(1) << depth;
        entries = h.biClrUsed && h.biClrUsed < full ? h.biClrUsed : full;
    }
    HGDIOBJ bitmap = new (std::nothrow) HGDIOBJ__;
    unsigned char* rows = static_cast<unsigned char*>(std::calloc(stride * height, 1));
    if (!bitmap || !rows) {
        delete bitmap;
        std::free(rows);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bitmap->header = h;
    bitmap->header.biSize = sizeof(BITMAPINFOHEADER);
    bitmap->header.biSizeImage = static_cast<DWORD>(stride * height);
    const RGBQUAD* table = info->bmiColors;
    bitmap->colours.assign(std::size_t(1) << (depth <= 8 ? depth : 0), RGBQUAD{0, 0, 0, 0});
    for (std::size_t i = 0; i < entries; ++i) bitmap->colours[i] = table[i];
    if (depth > 8) bitmap->colours.clear();
    bitmap->bits = rows;
    bitmap->stride = static_cast<LONG>(stride);
    r.objects[bitmap] = bitmap;
    if (bits) *bits = rows;
    return bitmap;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HDC context = findContext(r, dc);
    HGDIOBJ bitmap = findObject(r, object);
    if (!context || !bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!bitmap->stock && bitmap->selectedInto && bitmap->selectedInto != context) return nullptr;
    HGDIOBJ previous = context->bitmap;
    if (previous && !previous->stock) previous->selectedInto = nullptr;
    context->bitmap = bitmap;
    if (!bitmap->stock) bitmap->selectedInto = context;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HGDIOBJ bitmap = findObject(r, object);
    if (!bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (bitmap->stock) return TRUE;
    if (bitmap->selectedInto) return FALSE;
    r.objects.erase(object);
    std::free(bitmap->bits);
    delete bitmap;
    return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HGDIOBJ bitmap = findObject(r, object);
    if (!bitmap || !out || size < static_cast<int>(sizeof(BITMAP))) {
        SetLastError(bitmap ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    DIBSECTION ds{};
    ds.dsBm.bmWidth = bitmap->header.biWidth;
    ds.dsBm.bmHeight = bitmap->header.biHeight < 0 ? -bitmap->header.biHeight : bitmap->header.biHeight;
    ds.dsBm.bmWidthBytes = bitmap->stock ? 2 : bitmap->stride;
    ds.dsBm.bmPlanes = 1;
    ds.dsBm.bmBitsPixel = bitmap->header.biBitCount;
    ds.dsBm.bmBits = bitmap->bits;
    ds.dsBmih = bitmap->header;
    int written = size >= static_cast<int>(sizeof(DIBSECTION)) && !bitmap->stock ? static_cast<int>(sizeof(DIBSECTION))
                                                                                  : static_cast<int>(sizeof(BITMAP));
    std::memcpy(out, &ds, static_cast<std::size_t>(written));
    return written;
}

namespace {

// Copies colour table entries of the section selected into `dc` to (`write`)
// or from the caller's array; the number of entries copied.
UINT colourTable(HDC dc, UINT start, UINT count, RGBQUAD* colours, bool write) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HGDIOBJ bitmap = selectedSection(r, dc);
    if (!bitmap || !colours || start >= bitmap->colours.size()) return 0;
    UINT n = static_cast<UINT>(std::min<std::size_t>(count, bitmap->colours.size() - start));
    for (UINT i = 0; i < n; ++i) {
        if (write)
            bitmap->colours[start + i] = colours[i];
        else
            colours[i] = bitmap->colours[start + i];
    }
    return n;
}

}  // namespace

UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours) {
    return colourTable(dc, start, count, const_cast<RGBQUAD*>(colours), true);
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours) {
    return colourTable(dc, start, count, colours, false);
}

namespace win32sim {

std::size_t liveGdiObjects() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.contexts.size() + r.objects.size();
}

}  // namespace win32sim
