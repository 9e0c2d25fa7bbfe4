/*
 * dotpurge: removal of specks and gray noise from device-independent bitmaps
 * held in the caller's memory.
 *
 * A caller opens a session with DESPECKLE_Init, hands any number of bitmaps to
 * the four removal functions, and closes the session with DESPECKLE_Done. The
 * library is single-threaded and creates no threads; calls on different
 * bitmaps may run on different threads, calls on the same bitmap must not
 * overlap.
 *
 * The bitmap (AHandle)
 * --------------------
 * AHandle is the handle of a movable global memory block (GlobalAlloc with
 * GMEM_MOVEABLE) that holds a packed device-independent bitmap:
 *   1. a BITMAPINFOHEADER: biSize >= 40, biCompression 0 (BI_RGB),
 *      biWidth >= 0, biHeight >= 0 (rows stored bottom-up), biBitCount one of
 *      1, 4, 8, 15, 16, 24, 32; biXPelsPerMeter and biYPelsPerMeter give the
 *      resolution (0: unknown);
 *   2. for 1, 4 and 8 bits per pixel a colour table of exactly 2^biBitCount
 *      RGBQUAD entries, whatever biClrUsed says; no colour table otherwise;
 *   3. the pixel rows, bottom row first, each padded to a multiple of 4 bytes.
 * The block must be at least as large as these three parts.
 *
 * Ownership: the block stays the caller's. The library locks it (on top of any
 * lock the caller holds), changes the pixels in place, removes all of its own
 * locks before it returns and never frees it. A header longer than 40 bytes
 * (BITMAPV4HEADER, BITMAPV5HEADER) is cut down to 40 bytes: the colour table
 * and the rows move down behind it and the block is resized (GlobalReAlloc)
 * to be shorter by the difference. The handle stays valid, but the block may
 * have moved: re-lock it after the call to find the pixels.
 *
 * Black and white: in images with a colour table, black and white are the
 * first entries of pure black and pure white (1- and 4-bit images without
 * them: black 1, white 0; 8-bit: black 0, white 255). 24-bit: black 0,
 * white 0xFFFFFF. 15- and 16-bit images (5-5-5): black 0, white 0x7FFF.
 * 32-bit: black 0, white 0x00FFFFFF.
 *
 * Errors
 * ------
 * Nothing leaves an export as an exception or a signal. A removal function
 * that fails returns a negative DOTPURGE_E_* code (DESPECKLE_RemoveGrayNoise
 * likewise returns 0 or a negative code). What the block holds afterwards:
 *   DOTPURGE_E_HEADER_SIZE, _COMPRESSION, _BAD_BITMAP: the block is untouched;
 *   DOTPURGE_E_NEED_1BIT, _NEED_8BIT, _DIVISION: the pixels are unchanged (a
 *     long header has already been cut to 40 bytes);
 *   DOTPURGE_E_SYSTEM, _NO_MEMORY, _INTERNAL: changes made before the failure
 *     stay (the size-based removal allocates everything before it paints).
 * When the failure is the operating system's (DOTPURGE_E_SYSTEM), GetLastError()
 * on the calling thread holds the system's code when the function returns.
 * DotpurgeErrorText gives the library's message for a code.
 *
 * Integer parameters are 32-bit signed; callers that pass them in 64-bit
 * slots are fine, only the low 32 bits count.
 */
#ifndef DOTPURGE_H
#define DOTPURGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define DOTPURGE_API __stdcall
#else
#define DOTPURGE_API
#endif

/* The memory handle of a global memory block (HGLOBAL). */
typedef void* DOTPURGE_HANDLE;

/* An open session; opaque to the caller. */
typedef struct TQuillonDespeckle DOTPURGE_SESSION;

/* Error results of the removal functions. */
#define DOTPURGE_E_HEADER_SIZE (-1)  /* biSize below 40 */
#define DOTPURGE_E_COMPRESSION (-2)  /* biCompression not 0 */
#define DOTPURGE_E_NEED_1BIT (-3)    /* operation needs a 1-bit image */
#define DOTPURGE_E_NEED_8BIT (-4)    /* operation needs an 8-bit image (also: 15-bit despeckle) */
#define DOTPURGE_E_SYSTEM (-5)       /* lock, allocate or resize failed; see GetLastError() */
#define DOTPURGE_E_NO_MEMORY (-6)    /* row table, list or point list could not be allocated */
#define DOTPURGE_E_DIVISION (-7)     /* zonal removal with ZoneSize 0 */
#define DOTPURGE_E_BAD_BITMAP (-8)   /* null handle, negative size, bit count not listed, block too small */
#define DOTPURGE_E_INTERNAL (-9)     /* any other failure */

/*
 * DESPECKLE_Init: opens a session.
 *   AText1, AText2  in: zero-terminated strings in the system code page; kept
 *                   as wide text with the session (either may be null).
 * Returns the session, or null when it cannot be allocated.
 */
DOTPURGE_SESSION* DOTPURGE_API DESPECKLE_Init(const char* AText1, const char* AText2);

/*
 * DESPECKLE_Done: closes a session made by DESPECKLE_Init. Null is ignored.
 */
void DOTPURGE_API DESPECKLE_Done(DOTPURGE_SESSION* ASession);

/*
 * DESPECKLE_RemovePoints: size-based speck removal.
 *   ASession  in: an open session.
 *   AHandle   in/out: the bitmap; any depth but 15 bits.
 *   WMax, HMax in: largest speck width and height in pixels; 0 or less takes
 *             half a millimetre at the image's resolution (2 at an unknown
 *             resolution).
 * Every 8-connected blob of black pixels whose bounding box is at most WMax
 * by HMax pixels is removed by painting its whole bounding box white. Images
 * deeper than 1 bit are segmented on a copy where only pixels of gray value 0
 * are black, and painted in their own depth.
 * Returns the number of specks removed, or a negative DOTPURGE_E_* code.
 */
int64_t DOTPURGE_API DESPECKLE_RemovePoints(DOTPURGE_SESSION* ASession, DOTPURGE_HANDLE AHandle,
                                            int32_t WMax, int32_t HMax);

/*
 * DESPECKLE_RemovePointsSmart: neighbourhood-aware speck removal, 1 bit only.
 *   MaxNoiseWidth, MaxNoiseHeight in: a blob is small when its bounding box
 *             is at most one pixel more than these; 0 or less takes one
 *             millimetre at the image's resolution (4 at an unknown one).
 * Blobs near each other in a horizontal band are chained into groups; a group
 * made only of small blobs is painted white as a whole. Small blobs chained to
 * a larger one (dots and accents of text) are kept.
 * Returns the number of rectangles painted (a blob that meets two such groups
 * counts twice), or a negative DOTPURGE_E_* code.
 */
int64_t DOTPURGE_API DESPECKLE_RemovePointsSmart(DOTPURGE_SESSION* ASession,
                                                 DOTPURGE_HANDLE AHandle, int32_t MaxNoiseWidth,
                                                 int32_t MaxNoiseHeight);

/*
 * DESPECKLE_RemovePointsZonal: removes specks only where they are dense, 1 bit only.
 *   WMax, HMax in: largest speck in pixels; 0 or less admits no speck.
 *   MinPoints  in: specks a zone must hold to be cleaned.
 *   ZoneSize   in: side of the square zones in pixels; 0 is an error.
 * Returns the number of specks removed, or a negative DOTPURGE_E_* code.
 */
int64_t DOTPURGE_API DESPECKLE_RemovePointsZonal(DOTPURGE_SESSION* ASession,
                                                 DOTPURGE_HANDLE AHandle, int32_t WMax,
                                                 int32_t HMax, int32_t MinPoints,
                                                 int32_t ZoneSize);

/*
 * DESPECKLE_RemoveGrayNoise: Crimmins speckle reduction, 8 bits only.
 *   Iterations in: rounds of 32 passes; 0 or less changes nothing.
 * Works on the stored 8-bit values; the colour table is not read.
 * Returns 0, or a negative DOTPURGE_E_* code.
 */
int64_t DOTPURGE_API DESPECKLE_RemoveGrayNoise(DOTPURGE_SESSION* ASession, DOTPURGE_HANDLE AHandle,
                                               int32_t Iterations);

/* The library's message for a DOTPURGE_E_* code (English, fixed texts). */
static inline const char* DotpurgeErrorText(int64_t code) {
    switch (code) {
        case DOTPURGE_E_HEADER_SIZE: return "BMP error: invalid BitmapInfoHeader size !";
        case DOTPURGE_E_COMPRESSION: return "BMP error: usupported BitmapInfoHeader compression !";
        case DOTPURGE_E_NEED_1BIT: return "This operation requires 1 bit per pixel bitmap !";
        case DOTPURGE_E_NEED_8BIT: return "This operation requires 8 bit per pixel bitmap !";
        case DOTPURGE_E_SYSTEM: return "System error (see the system error code)";
        case DOTPURGE_E_NO_MEMORY: return "Out of memory";
        case DOTPURGE_E_DIVISION: return "Division by zero";
        case DOTPURGE_E_BAD_BITMAP: return "Invalid bitmap";
        case DOTPURGE_E_INTERNAL: return "Internal error";
        default: return code < 0 ? "Unknown error" : "No error";
    }
}

#ifdef __cplusplus
}
#endif

#endif /* DOTPURGE_H */
