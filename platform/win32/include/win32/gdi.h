// GDI bitmaps (gdi32): memory device contexts and DIB sections of 1, 4, 8,
// 16, 24 and 32 bits, selected into a context to be drawn into, with their
// colour tables.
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

// Selects a bitmap into a memory context; returns the one selected before, or
// null (the bitmap is selected into another context, or a handle is bad).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes a bitmap not selected into a context (stock objects stay). FALSE otherwise.
BOOL DeleteObject(HGDIOBJ object);
// BITMAP (or DIBSECTION when `size` allows) of a bitmap; returns the bytes written.
int GetObjectA(HGDIOBJ object, int size, LPVOID out);

// Colour table entries of the DIB section selected into `dc` (1, 4 and 8 bits).
// Return the entries set or read, 0 on failure.
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours);
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours);
