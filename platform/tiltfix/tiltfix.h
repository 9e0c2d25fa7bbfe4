/*
 * tiltfix: skew detection and correction of device-independent bitmaps held
 * in the caller's memory.
 *
 * A caller opens a session with DESKEW_Init, measures the skew of a bitmap
 * with DESKEW_Detect, straightens it with DESKEW_Correct and closes the
 * session with DESKEW_Done. The library creates no threads; calls on
 * different bitmaps may run on different threads, calls on the same bitmap or
 * the same session must not overlap.
 *
 * Sign convention
 * ---------------
 * Angles are in degrees. As the image is displayed (its top row at the top),
 * a scan whose content is turned counter-clockwise by t has a skew of +t, and
 * one turned clockwise by t a skew of -t (in design coordinates, where y runs
 * up, +t is the usual counter-clockwise sense). DESKEW_Detect returns +t for
 * such a scan, and DESKEW_Correct(+t) turns the content clockwise by t, so
 * that DESKEW_Correct(DESKEW_Detect(x)) straightens x. A line drawn by the
 * user along an edge that should be level, rising to the right by t as
 * displayed, gives the same +t.
 *
 * The bitmap (AHandle)
 * --------------------
 * AHandle is the handle of a movable global memory block (GlobalAlloc with
 * GMEM_MOVEABLE) that holds a packed device-independent bitmap:
 *   1. a BITMAPINFOHEADER: biSize >= 40 (a longer header is skipped, never
 *      rewritten), biCompression 0 (BI_RGB), biWidth >= 0, biHeight >= 0
 *      (rows stored bottom-up), biBitCount one of 1, 4, 8, 24, 32;
 *   2. for 1 bit per pixel a colour table of 2 RGBQUAD entries; for 4 and
 *      8 bits either a colour table of 16 or 256 entries or none at all (the
 *      pixels are then gray levels, 0 black); the two are told apart by the
 *      block's size: the table is there when the block holds it and all the
 *      rows behind it; no colour table for 24 and 32 bits (blue, green, red
 *      and, for 32 bits, a fourth byte that is carried along);
 *   3. the pixel rows, bottom row first, each padded to a multiple of 4 bytes.
 * Ownership: the block stays the caller's. The library locks it (on top of
 * any lock the caller holds), reads it or changes its pixels in place,
 * removes its own lock before it returns and never frees, resizes or moves
 * it. Nothing but pixel bytes is ever written: header and colour table stay
 * as they are.
 *
 * Errors
 * ------
 * Nothing leaves an export as an exception or a signal. Every failure is
 * found before a pixel changes, and leaves the block exactly as it was:
 * DESKEW_Correct returns a negative TILTFIX_E_* code, DESKEW_Detect returns
 * 0.0 (no angle), and both record the code in the session, where
 * DESKEW_LastError reads it (TILTFIX_OK after a successful call).
 *
 * Integer parameters are passed in 64-bit slots; only their low 32 bits
 * count.
 */
#ifndef TILTFIX_H
#define TILTFIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define TILTFIX_API __stdcall
#else
#define TILTFIX_API
#endif

/* The memory handle of a global memory block (HGLOBAL). */
typedef void* TILTFIX_HANDLE;

/* An open session; opaque to the caller. */
typedef struct TTiltfixSession TILTFIX_SESSION;

/* Results (DESKEW_Correct, DESKEW_LastError). */
#define TILTFIX_OK 0
#define TILTFIX_E_BAD_BITMAP (-1)  /* null handle, header or size the layout above rejects */
#define TILTFIX_E_BAD_DEPTH (-2)   /* biBitCount not 1, 4, 8, 24 or 32 */
#define TILTFIX_E_BAD_ANGLE (-3)   /* an angle that is not a number or beyond +-45 degrees */
#define TILTFIX_E_BAD_ARGUMENT (-4) /* another parameter outside its documented values */
#define TILTFIX_E_LOCK (-5)        /* GlobalLock failed; GetLastError() holds the system's code */
#define TILTFIX_E_NO_MEMORY (-6)   /* a working buffer could not be allocated */
#define TILTFIX_E_INTERNAL (-7)    /* any other failure */

/* DESKEW_Detect: ink selection (AInk). */
#define TILTFIX_INK_AUTO (-1)  /* the rarer of dark and light pixels is ink */
#define TILTFIX_INK_DARK 0     /* dark pixels are ink (black on white) */
#define TILTFIX_INK_LIGHT 1    /* light pixels are ink (white on black) */

/* DESKEW_Detect: flags (AFlags). */
#define TILTFIX_DETECT_ANY 1   /* return the best angle even when the sheet gives no reliable one */

/* DESKEW_Correct: resampling (AMethod). */
#define TILTFIX_RESAMPLE_AUTO 0    /* 1 bit: three shears; palette: nearest; gray and colour: bilinear */
#define TILTFIX_RESAMPLE_NEAREST 1 /* nearest pixel at every depth (1 bit: still three shears) */

/* DESKEW_Correct: centre of the rotation (AOrigin). */
#define TILTFIX_ORIGIN_TOP_LEFT 0  /* the top-left corner of the image as displayed */
#define TILTFIX_ORIGIN_CENTRE 1    /* the centre of the image */

/*
 * DESKEW_Init: opens a session.
 *   AText1, AText2  in: zero-terminated strings that identify the caller;
 *                   copied into the session (either may be null).
 * Returns the session, or null when it cannot be allocated.
 */
TILTFIX_SESSION* TILTFIX_API DESKEW_Init(const char* AText1, const char* AText2);

/*
 * DESKEW_Detect: measures the skew of a bitmap.
 *   ASession  in/out: an open session, or null (then no error is recorded).
 *   AHandle   in: the bitmap; read only.
 *   AMaxAngle in: the largest skew looked for, degrees (0 < AMaxAngle <= 45);
 *             the search reaches a little beyond it so that a skew at its end
 *             is still measured, but a skew found beyond it gives 0.
 *   AStep     in: the step of the first, coarse sweep over the range, degrees;
 *             the library takes a finer step when the sheet's size needs one,
 *             and 0 or less takes 0.1. The refinement that follows goes well
 *             below it (a few thousandths of a degree on a drawing).
 *   AInk      in: which pixels are ink (TILTFIX_INK_*); -1 is automatic.
 *             Gray and colour pixels are dark below the threshold that best
 *             separates the image's gray levels (Otsu); in a bitmap with a
 *             colour table the entries' gray levels decide.
 *   AFlags    in: 0 or TILTFIX_DETECT_ANY.
 * Returns the skew in degrees (sign convention above), or 0.0 when the sheet
 * gives no reliable angle: too little ink (blank or dust only), no straight
 * structure (noise, a photograph), or two competing angles; also 0.0 when the
 * skew is so small that straightening it would move no pixel by half a pixel,
 * and on errors (DESKEW_LastError tells these apart).
 * Notes:
 *   1. The detection works on horizontal structure: text lines, borders,
 *      title blocks, the level lines of a drawing and of hatching.
 *   2. Extra memory: about a quarter of a 1-bit image, far less than the
 *      image for deeper ones.
 */
double TILTFIX_API DESKEW_Detect(TILTFIX_SESSION* ASession, TILTFIX_HANDLE AHandle,
                                 double AMaxAngle, double AStep, int64_t AInk, int64_t AFlags);

/*
 * DESKEW_Correct: rotates a bitmap in place.
 *   ASession  in/out: an open session, or null.
 *   AHandle   in/out: the bitmap; its size stays the same.
 *   AAngle    in: the skew to remove, degrees (|AAngle| <= 45): the content
 *             turns clockwise as displayed by AAngle (counter-clockwise for a
 *             negative one). 0 leaves the pixels as they are.
 *   AMethod   in: TILTFIX_RESAMPLE_AUTO (0) or TILTFIX_RESAMPLE_NEAREST.
 *   AFill     in: the stored value of the pixels that the rotation uncovers:
 *             a bit, an index or gray level, or 0x00RRGGBB (32 bits: the
 *             fourth byte is 0); 0 for all of them is the usual call.
 *   AOrigin   in: TILTFIX_ORIGIN_TOP_LEFT (0) or TILTFIX_ORIGIN_CENTRE.
 * Returns TILTFIX_OK, or a negative TILTFIX_E_* code (the block unchanged).
 * Notes:
 *   1. 1 bit per pixel: three shears by whole pixels, no pixel mixed with
 *      another. Where a shear steps, a pixel is added that bridges the step,
 *      so that level and plumb lines one pixel thin stay 8-connected at the
 *      angles of a deskew (up to 10 degrees); the ink grows by those few
 *      pixels only.
 *   2. 4 bits, and 8 bits with a colour table that is not a gray ramp: the
 *      nearest pixel (indices are never mixed). 8 bits gray, 24 and 32 bits:
 *      bilinear; the pixels along the edge of the covered area take the
 *      nearest edge pixel's value rather than a mix with AFill, so a bitmap of
 *      one value stays that value wherever it is covered.
 *   3. Extra memory: one copy of the pixels (1 bit: one copy widened by the
 *      shear).
 */
int64_t TILTFIX_API DESKEW_Correct(TILTFIX_SESSION* ASession, TILTFIX_HANDLE AHandle,
                                   double AAngle, int64_t AMethod, int64_t AFill,
                                   int64_t AOrigin);

/*
 * DESKEW_Done: closes a session made by DESKEW_Init. Null is ignored.
 */
void TILTFIX_API DESKEW_Done(TILTFIX_SESSION* ASession);

/*
 * DESKEW_LastError: the result of the session's last DESKEW_Detect or
 * DESKEW_Correct (TILTFIX_OK or a TILTFIX_E_* code); TILTFIX_E_BAD_ARGUMENT
 * for a null session.
 */
int32_t TILTFIX_API DESKEW_LastError(TILTFIX_SESSION* ASession);

#ifdef __cplusplus
}
#endif

#endif /* TILTFIX_H */
