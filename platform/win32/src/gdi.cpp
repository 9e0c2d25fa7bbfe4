// Memory device contexts, DIB sections, pens, brushes and regions. The
// drawing itself is gdicore's.
#include <windows.h>
#include <win32sim.h>

#include "gdicore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

// A memory device context. Its handle is the pointer itself, registered in Registry::contexts. It
// holds the selected bitmap, pen and brush, the current position used by MoveToEx and LineTo, and
// the background colour that pixelOf passes to gdicore.
struct HDC__ {
    HGDIOBJ bitmap = nullptr;
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    POINT position{0, 0};
    // The colour is a COLORREF (0x00BBGGRR), and a new context starts white.
    COLORREF background = 0xFFFFFF;
};

// One struct serves bitmaps, pens, brushes and regions. kind decides which of the fields below are
// in use.
struct HGDIOBJ__ {
    enum class Kind { Bitmap, Pen, Brush, Region };
    Kind kind = Kind::Bitmap;
    // pens and brushes
    gdicore::Pen pen;
    COLORREF colour = 0;
    bool nullBrush = false;
    // This is counted only for non-stock objects. SelectObject adds one selection and release
    // takes one off.
    int selections = 0;          // contexts that hold this pen or brush
    // Once this is set, lookups through SelectObject and findKind treat the object as gone.
    bool deletePending = false;  // deleted while selected: goes when released
    // regions
    gdicore::Region region;
    // bitmaps
    BITMAPINFOHEADER header{};
    std::vector<RGBQUAD> colours;
    // The rows are allocated with calloc, freed by DeleteObject and are null for the stock bitmap.
    unsigned char* bits = nullptr;
    // The bytes per row, rounded up to a multiple of 4.
    LONG stride = 0;
    // A non-stock bitmap is held by at most one context at a time. SelectObject refuses to select
    // it into a second context.
    HDC selectedInto = nullptr;
    // Stock objects are never put in the registry maps, never freed and never counted in
    // selections.
    bool stock = false;
};

namespace {

// Largest DIB section (bytes of rows): what a 32-bit size field can describe.
constexpr std::size_t kLargestSection = 0x7fffffff;

// One mutex guards every handle. Handles are looked up in the maps by pointer value before any
// use, so a stale or foreign handle yields null instead of being dereferenced. The stock slots are
// indexed by GetStockObject index.
struct Registry {
    std::mutex mutex;
    std::unordered_map<const void*, HDC> contexts;
    std::unordered_map<const void*, HGDIOBJ> objects;
    HGDIOBJ stockBitmap = nullptr;
    HGDIOBJ stock[NULL_PEN + 1] = {};
};

Registry& registry() {
    static Registry* instance = new Registry;  // lives as long as the process
    return *instance;
}

// Returns null for a handle that is not a live context, including null.
HDC findContext(Registry& r, HDC dc) {
    auto it = r.contexts.find(dc);
    return it == r.contexts.end() ? nullptr : it->second;
}

// Stock objects are checked first because they are not in objects. The object test keeps a null
// handle from matching an empty stock slot.
HGDIOBJ findObject(Registry& r, HGDIOBJ object) {
    if (object && object == r.stockBitmap) return object;
    for (HGDIOBJ s : r.stock)
        if (object && object == s) return object;
    auto it = r.objects.find(object);
    return it == r.objects.end() ? nullptr : it->second;
}

// The stock 1 x 1 monochrome bitmap every new memory context holds.
HGDIOBJ stockBitmap(Registry& r) {
    // The stock bitmap is created on first use, under the caller's lock.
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

// The stock pens and brushes.
HGDIOBJ stockObject(Registry& r, int index) {
    // Indexes up to BLACK_BRUSH take the five brush colours in order, from white to black.
    // NULL_BRUSH is an empty brush, and the remaining indexes up to NULL_PEN are pens.
    if (index < 0 || index > NULL_PEN) return nullptr;
    if (!r.stock[index]) {
        HGDIOBJ o = new HGDIOBJ__;
        o->stock = true;
        static const COLORREF brushes[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
        if (index <= BLACK_BRUSH) {
            o->kind = HGDIOBJ__::Kind::Brush;
            o->colour = brushes[index];
        } else if (index == NULL_BRUSH) {
            o->kind = HGDIOBJ__::Kind::Brush;
            o->nullBrush = true;
        } else {
            o->kind = HGDIOBJ__::Kind::Pen;
            o->colour = index == WHITE_PEN ? 0xFFFFFF : 0;
            o->pen.null = index == NULL_PEN;
        }
        r.stock[index] = o;
    }
    return r.stock[index];
}

// Declared here because DeleteDC and SelectObject use it before its definition below.
void release(Registry& r, HGDIOBJ object);

// Returns only a palette section, at 8 bits or fewer, selected into a live context. The
// colour-table calls use it and copy nothing otherwise.
HGDIOBJ selectedSection(Registry& r, HDC dc) {
    HDC context = findContext(r, dc);
    if (!context || !context->bitmap || context->bitmap->stock) return nullptr;
    if (context->bitmap->kind != HGDIOBJ__::Kind::Bitmap) return nullptr;
    if (context->bitmap->header.biBitCount > 8) return nullptr;
    return context->bitmap;
}

}  // namespace

// dc may be null. A non-null dc must be a live context.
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
    // A new context holds the stock bitmap, BLACK_PEN and WHITE_BRUSH, so every slot always holds
    // something.
    context->bitmap = stockBitmap(r);
    context->pen = stockObject(r, BLACK_PEN);
    context->brush = stockObject(r, WHITE_BRUSH);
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
    // The bitmap becomes free to select into another context, but it stays allocated until
    // DeleteObject.
    if (context->bitmap && !context->bitmap->stock) context->bitmap->selectedInto = nullptr;
    // Releasing may finish a pen or brush that DeleteObject already marked for deletion.
    release(r, context->pen);
    release(r, context->brush);
    r.contexts.erase(dc);
    delete context;
    return TRUE;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    // The output is cleared first, so every failure leaves it null.
    if (bits) *bits = nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (dc && !findContext(r, dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Only DIB_RGB_COLORS is accepted, and only with no file-mapping section and no offset.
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
    // A negative biHeight means top-down rows. It is widened before negating, because the most
    // negative LONG has no positive LONG.
    std::size_t height = static_cast<std::size_t>(h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight);
    // Each row is rounded up to whole 32-bit words. For example, a width of 10 at 24 bits is 240
    // bits; (240 + 31) / 32 = 8 words, which is 32 bytes.
    std::size_t stride = ((static_cast<std::size_t>(h.biWidth) * depth + 31) / 32) * 4;
    // Dividing instead of multiplying keeps the check itself from overflowing, and it keeps stride
    // * height within the 32-bit biSizeImage.
    if (stride > kLargestSection / height) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::size_t entries = 0;
    if (depth <= 8) {
        std::size_t full = std::size_t(1) << depth;
        // A biClrUsed of 0, or at least the full count, means a full table. For example, 8 bits
        // with biClrUsed 16 copies 16 entries and leaves the other 240 black.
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
    // Only the base header is kept, so biSize is set to describe exactly that.
    bitmap->header.biSize = sizeof(BITMAPINFOHEADER);
    bitmap->header.biSizeImage = static_cast<DWORD>(stride * height);
    const RGBQUAD* table = info->bmiColors;
    // Tables at 8 bits or fewer always have their full 1 << depth entries. Deeper bitmaps get one
    // entry here, which is cleared below.
    bitmap->colours.assign(std::size_t(1) << (depth <= 8 ? depth : 0), RGBQUAD{0, 0, 0, 0});
    // The caller's bmiColors must hold at least entries colours.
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
    if (!context || !bitmap || bitmap->deletePending) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // SelectObject returns the object previously held in the same slot, or null on failure.
    if (bitmap->kind == HGDIOBJ__::Kind::Pen || bitmap->kind == HGDIOBJ__::Kind::Brush) {
        HGDIOBJ& slot = bitmap->kind == HGDIOBJ__::Kind::Pen ? context->pen : context->brush;
        HGDIOBJ previous = slot;
        // The count goes up before the previous object is released. Reselecting the selected pen
        // therefore never brings its count to zero, so a pending deletion cannot free it.
        ++bitmap->selections;
        slot = bitmap;
        release(r, previous);
        return previous;
    }
    // Selecting a region fails with null and without setting a last error.
    if (bitmap->kind == HGDIOBJ__::Kind::Region) return nullptr;  // clip regions are not kept
    // A bitmap held by another context is refused, again without setting a last error.
    if (!bitmap->stock && bitmap->selectedInto && bitmap->selectedInto != context) return nullptr;
    HGDIOBJ previous = context->bitmap;
    // The bitmap being replaced is no longer held, so it can be deleted or selected elsewhere.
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
    // Deleting a stock object does nothing and still reports success.
    if (bitmap->stock) return TRUE;
    if (bitmap->kind == HGDIOBJ__::Kind::Pen || bitmap->kind == HGDIOBJ__::Kind::Brush) {
        // A pen or brush still selected goes when the context lets it go.
        bitmap->deletePending = true;
        if (bitmap->selections == 0) {
            r.objects.erase(object);
            delete bitmap;
        }
        return TRUE;
    }
    // A bitmap still selected into a context is not deleted, and the call returns FALSE.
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
    // Only bitmaps are described. Any other kind is treated as an invalid handle.
    if (bitmap && bitmap->kind != HGDIOBJ__::Kind::Bitmap) bitmap = nullptr;
    if (!bitmap || !out || size < static_cast<int>(sizeof(BITMAP))) {
        SetLastError(bitmap ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    DIBSECTION ds{};
    ds.dsBm.bmWidth = bitmap->header.biWidth;
    ds.dsBm.bmHeight = bitmap->header.biHeight < 0 ? -bitmap->header.biHeight : bitmap->header.biHeight;
    // The stock 1 x 1 monochrome bitmap reports 2 bytes per row and null bits.
    ds.dsBm.bmWidthBytes = bitmap->stock ? 2 : bitmap->stride;
    ds.dsBm.bmPlanes = 1;
    ds.dsBm.bmBitsPixel = bitmap->header.biBitCount;
    ds.dsBm.bmBits = bitmap->bits;
    ds.dsBmih = bitmap->header;
    // The full DIBSECTION is written only for a DIB section and when size allows it. Otherwise
    // only its leading BITMAP part is written.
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
    // The copy is clipped to the table. For example, a 16-entry table with start 10 and count 20
    // copies 6 entries.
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

// Stock objects are not counted. Pens and brushes awaiting deletion are counted while still
// selected.
std::size_t liveGdiObjects() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.contexts.size() + r.objects.size();
}

}  // namespace win32sim

// ---------------------------------------------------------------- drawing objects

namespace {

// Null and stock objects are ignored. An object is freed when its last selection goes and deletion
// is already pending.
void release(Registry& r, HGDIOBJ object) {
    if (!object || object->stock) return;
    if (--object->selections == 0 && object->deletePending) {
        r.objects.erase(object);
        delete object;
    }
}

// The caller holds the registry lock, and the new object is registered before it is returned.
HGDIOBJ newObject(Registry& r, HGDIOBJ__::Kind kind) {
    HGDIOBJ o = new (std::nothrow) HGDIOBJ__;
    if (!o) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    o->kind = kind;
    r.objects[o] = o;
    return o;
}

HGDIOBJ findKind(Registry& r, HGDIOBJ object, HGDIOBJ__::Kind kind) {
    HGDIOBJ o = findObject(r, object);
    // Objects awaiting deletion count as gone here.
    return o && o->kind == kind && !o->deletePending ? o : nullptr;
}

// The selected DIB section of a context as a drawing surface.
struct Target {
    gdicore::Surface surface;
    std::vector<gdicore::Rgb> table;
    bool valid = false;
};

// surface.table points into t.table, so the surface is usable only while that Target is alive.
Target targetOf(HDC context) {
    Target t;
    HGDIOBJ b = context->bitmap;
    // With no DIB section selected, the Target is not valid. Drawing calls then paint nothing but
    // still return TRUE.
    if (!b || b->stock || !b->bits) return t;
    for (const RGBQUAD& q : b->colours) t.table.push_back(gdicore::Rgb{q.rgbRed, q.rgbGreen, q.rgbBlue});
    t.surface.bits = b->bits;
    t.surface.width = b->header.biWidth;
    t.surface.height = b->header.biHeight < 0 ? -b->header.biHeight : b->header.biHeight;
    t.surface.stride = b->stride;
    t.surface.depth = b->header.biBitCount;
    // A positive height means bottom-up rows, as in the DIB header.
    t.surface.bottomUp = b->header.biHeight > 0;
    t.surface.table = t.table.data();
    t.surface.tableSize = static_cast<int>(t.table.size());
    t.valid = true;
    return t;
}

// This converts a COLORREF to the surface's pixel value. gdicore receives the context's background
// colour as well.
std::uint32_t pixelOf(const Target& t, HDC context, COLORREF colour) {
    return gdicore::mapColour(t.surface, gdicore::fromColorref(colour), gdicore::fromColorref(context->background));
}

std::vector<gdicore::Point> pointsOf(const POINT* points, int count) {
    std::vector<gdicore::Point> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = {points[i].x, points[i].y};
    return out;
}

// Strokes points with the context's pen.
void stroke(HDC context, const gdicore::Point* points, int count, bool closed) {
    HGDIOBJ pen = context->pen;
    if (!pen || pen->pen.null) return;
    Target t = targetOf(context);
    if (!t.valid) return;
    gdicore::SurfacePainter painter(t.surface, pixelOf(t, context, pen->colour));
    gdicore::strokePolyline(pen->pen, points, count, closed, painter);
}

}  // namespace

// Only solid and null styles are accepted. A negative width becomes 0, the pen is cosmetic, and
// round caps start at width 2.
HPEN CreatePen(int style, int width, COLORREF colour) {
    if (style != PS_SOLID && style != PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HGDIOBJ o = newObject(r, HGDIOBJ__::Kind::Pen);
    if (!o) return nullptr;
    o->colour = colour & 0xFFFFFF;
    o->pen.null = style == PS_NULL;
    o->pen.width = width < 0 ? 0 : width;
    o->pen.geometric = false;
    o->pen.roundCaps = width >= 2;
    return o;
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
    // The style is split into its pen type, line style and end-cap fields.
    DWORD kind = style & PS_TYPE_MASK, line = style & PS_STYLE_MASK, cap = style & PS_ENDCAP_MASK;
    // A cosmetic pen must be 1 wide, while a geometric pen may be any width. The brush must be
    // solid or null.
    bool ok = brush && (kind == PS_GEOMETRIC || (kind == PS_COSMETIC && width == 1)) &&
              (line == PS_SOLID || line == PS_NULL || line == PS_USERSTYLE) &&
              (cap == PS_ENDCAP_FLAT || cap == PS_ENDCAP_ROUND) && (brush->lbStyle == BS_SOLID || brush->lbStyle == BS_NULL);
    if (ok && line == PS_USERSTYLE) {
        // A user style needs 1 to 16 entries with at least one nonzero. Any other line style must
        // pass neither a count nor an array.
        ok = styleCount >= 1 && styleCount <= 16 && styles;
        bool any = false;
        for (DWORD i = 0; ok && i < styleCount; ++i) any = any || styles[i] != 0;
        ok = ok && any;
    } else if (ok && (styleCount || styles)) {
        ok = false;
    }
    if (!ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HGDIOBJ o = newObject(r, HGDIOBJ__::Kind::Pen);
    if (!o) return nullptr;
    o->colour = brush->lbColor & 0xFFFFFF;
    o->pen.null = line == PS_NULL || brush->lbStyle == BS_NULL;
    // The width is clamped so it fits the int in gdicore::Pen.
    o->pen.width = static_cast<int>(std::min<DWORD>(width, 0x7fffffff));
    o->pen.geometric = kind == PS_GEOMETRIC;
    // Round caps apply only to a geometric pen with round end caps and a width of at least 2.
    o->pen.roundCaps = kind == PS_GEOMETRIC && cap == PS_ENDCAP_ROUND && width >= 2;
    if (line == PS_USERSTYLE) o->pen.dashes.assign(styles, styles + styleCount);
    return o;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HGDIOBJ o = newObject(r, HGDIOBJ__::Kind::Brush);
    if (o) o->colour = colour & 0xFFFFFF;
    return o;
}

// An index out of range gives null without setting a last error.
HGDIOBJ GetStockObject(int object) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return stockObject(r, object);
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HDC context = findContext(r, dc);
    // An invalid context gives CLR_INVALID without setting a last error.
    if (!context) return CLR_INVALID;
    COLORREF previous = context->background;
    context->background = colour & 0xFFFFFF;
    return previous;
}

COLORREF GetBkColor(HDC dc) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HDC context = findContext(r, dc);
    return context ? context->background : CLR_INVALID;
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HDC context = findContext(r, dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (previous) *previous = context->position;
    context->position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HDC context = findContext(r, dc);
    if (!context) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The line runs from the current position to (x, y). The position then moves there even when
    // nothing is drawn.
    gdicore::Point points[2] = {{context->position.x, context->position.y}, {x, y}};
    stroke(context, points, 2, false);
    context->position = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HDC context = findContext(r, dc);
    // Fewer than two points is a parameter error. An invalid context is reported as a handle error
    // first.
    if (!context || !points || count < 2) {
        SetLastError(context ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::vector<gdicore::Point> p = pointsOf(points, count);
    stroke(context, p.data(), count, false);
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HDC context = findContext(r, dc);
    if (!context || !points || count < 2) {
        SetLastError(context ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::vector<gdicore::Point> p = pointsOf(points, count);
    Target t = targetOf(context);
    // The fill comes first so the outline drawn after it lies on top.
    if (t.valid && context->brush && !context->brush->nullBrush) {
        gdicore::SurfacePainter painter(t.surface, pixelOf(t, context, context->brush->colour));
        gdicore::fillPolygon(p.data(), count, painter);
    }
    stroke(context, p.data(), count, true);
    return TRUE;
}

HRGN CreatePolygonRgn(const POINT* points, int count, int mode) {
    // Only ALTERNATE filling is accepted. A count of 0 may come with null points.
    if ((count > 0 && !points) || count < 0 || mode != ALTERNATE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The region is built before the lock is taken, so the mutex is held only while it is
    // registered.
    gdicore::Region region;
    try {
        std::vector<gdicore::Point> p = pointsOf(points, count);
        region = gdicore::Region::polygon(p.data(), count);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HGDIOBJ o = newObject(r, HGDIOBJ__::Kind::Region);
    if (o) o->region = std::move(region);
    return o;
}

int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HGDIOBJ d = findKind(r, destination, HGDIOBJ__::Kind::Region);
    HGDIOBJ a = findKind(r, source1, HGDIOBJ__::Kind::Region);
    // With RGN_COPY the second source is not looked up, and source1 serves as both operands.
    HGDIOBJ b = mode == RGN_COPY ? a : findKind(r, source2, HGDIOBJ__::Kind::Region);
    if (!d || !a || !b || mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return RGN_ERROR;
    }
    // Indexed by mode - RGN_AND, which relies on RGN_AND to RGN_COPY running in this order.
    static const gdicore::Region::Mode modes[] = {gdicore::Region::Mode::And, gdicore::Region::Mode::Or,
                                                  gdicore::Region::Mode::Xor, gdicore::Region::Mode::Diff,
                                                  gdicore::Region::Mode::Copy};
    try {
        d->region = gdicore::Region::combine(a->region, b->region, modes[mode - RGN_AND]);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return RGN_ERROR;
    }
    // A complexity of 0 means empty, 1 is reported as simple, and anything larger is reported as
    // complex.
    switch (d->region.complexity()) {
    case 0: return NULLREGION;
    case 1: return SIMPLEREGION;
    default: return COMPLEXREGION;
    }
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    HDC context = findContext(r, dc);
    HGDIOBJ g = findKind(r, region, HGDIOBJ__::Kind::Region);
    // The brush is the one passed in, not the context's. Any non-brush kind is a handle error.
    HGDIOBJ b = findObject(r, brush);
    if (!context || !g || !b || b->kind != HGDIOBJ__::Kind::Brush) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Target t = targetOf(context);
    // A null brush, or no drawable surface, paints nothing and still returns TRUE.
    if (t.valid && !b->nullBrush) {
        gdicore::SurfacePainter painter(t.surface, pixelOf(t, context, b->colour));
        g->region.paint(painter);
    }
    return TRUE;
}

// Each drawing call paints the section before it returns, so there is nothing left to flush.
BOOL GdiFlush() { return TRUE; }
