// GDI (gdi32): memory device contexts and DIB sections of 1, 4, 8, 16, 24
// and 32 bits, selected into a context to be drawn into, with their colour
// tables; pens, solid brushes, lines, polylines, polygons and polygon regions
// drawn into them exactly as Windows draws them.
//
// Every object lives in one registry: a stale or foreign handle fails instead
// of touching memory. A memory context starts with the stock 1 x 1
// monochrome bitmap selected, as on Windows; a bitmap is selected into at most
// one context at a time and cannot be deleted while it is.
#pragma once

#include "bitmap.h"
#include "types.h"

struct HDC__;
struct HGDIOBJ__;
using HDC = HDC__*;
using HGDIOBJ = HGDIOBJ__*;
using HBITMAP = HGDIOBJ;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HRGN = HGDIOBJ;

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;
using PPOINT = POINT*;

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};
using PLOGBRUSH = LOGBRUSH*;

// Pen styles.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

// Brush styles.
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8

// Polygon fill modes and region combinations.
#define ALTERNATE 1
#define WINDING 2
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR 0
#define CLR_INVALID 0xFFFFFFFF

#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
#define OBJ_BITMAP 7
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

// A memory context compatible with `dc` (null: the screen).
HDC CreateCompatibleDC(HDC dc);
// Deletes a memory context; the bitmap selected into it becomes free.
BOOL DeleteDC(HDC dc);

// A DIB section: `info` names width, height (negative: rows top down), planes
// 1, bits 1/4/8/16/24/32 and BI_RGB, followed by its colour table (clrUsed
// entries, or all of the depth's when 0; DIB_RGB_COLORS only). *bits receives
// the zeroed rows, each a multiple of 4 bytes. `section` must be null.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);

// Selects a bitmap, pen or brush into a memory context; returns the object of
// its kind selected before, or null (the bitmap is selected into another
// context, a handle is bad, or the object is a region: clip regions are not kept).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes a bitmap not selected into a context (FALSE while it is), a region,
// or a pen or brush: one still selected goes when its last context lets it go.
// Stock objects stay.
BOOL DeleteObject(HGDIOBJ object);
// BITMAP (or DIBSECTION when `size` allows) of a bitmap; returns the bytes written.
int GetObjectA(HGDIOBJ object, int size, LPVOID out);

// Colour table entries of the DIB section selected into `dc` (1, 4 and 8 bits).
// Return the entries set or read, 0 on failure.
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours);
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours);

// Pens. CreatePen: PS_SOLID or PS_NULL; width 0 or 1 is a cosmetic one-pixel
// pen, 2 and more a geometric pen with round ends and joins. ExtCreatePen:
// PS_GEOMETRIC with flat or round ends (joins are drawn round) and a solid
// brush, or PS_COSMETIC of width 1; PS_USERSTYLE takes 1 to 16 dash lengths in
// pixels, not all zero. Other styles fail with ERROR_INVALID_PARAMETER.
HPEN CreatePen(int style, int width, COLORREF colour);
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF colour);
// WHITE_BRUSH, BLACK_BRUSH, NULL_BRUSH, WHITE_PEN, BLACK_PEN, NULL_PEN (and the gray brushes).
HGDIOBJ GetStockObject(int object);

// The background colour: on a 1-bit surface a colour that is not in the
// colour table takes the pixel opposite to the background's.
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);

// Lines with the selected pen; LineTo draws from the current position, which
// it then moves, leaving out the last pixel of a thin line. Polyline draws its
// segments as one figure (the dash pattern runs on) and needs 2 points or more.
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
// Fills with the selected brush (alternate rule), then strokes the closed
// outline with the selected pen.
BOOL Polygon(HDC dc, const POINT* points, int count);

// Regions: a polygon (ALTERNATE only), combined by RGN_AND, RGN_OR, RGN_XOR,
// RGN_DIFF or RGN_COPY into `destination`; the result is NULLREGION,
// SIMPLEREGION, COMPLEXREGION or RGN_ERROR. FillRgn paints with a brush.
HRGN CreatePolygonRgn(const POINT* points, int count, int mode);
int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);

// Drawing reaches the bits at once here; GdiFlush only says so.
BOOL GdiFlush();
