/*
 * Movable global memory, as Windows has it, for C and C++ callers of dotpurge
 * on Linux.
 *
 * dotpurge takes its bitmaps as the handle of a movable global memory block.
 * On Windows the block comes from kernel32 (<windows.h>); on Linux the same
 * calls, with the same names, arguments and behaviour, come from libdotpurge
 * itself, so that a caller includes this header and dotpurge.h and links
 * -ldotpurge only.
 *
 * Behaviour, as on Windows:
 *   - GlobalAlloc(GMEM_MOVEABLE, n) gives a handle that is not an address;
 *     GlobalLock gives the block's current address and counts the lock,
 *     GlobalUnlock takes one lock off. GlobalAlloc(GMEM_FIXED, n) gives a
 *     block whose handle is its address and which keeps no lock count.
 *   - GlobalReAlloc with GMEM_MOVEABLE may move the data (even while locked)
 *     and keeps the handle: an address obtained before a resize is stale
 *     afterwards; lock the handle again.
 *   - GlobalSize gives the size asked for; GlobalFlags the lock count in its
 *     low byte (GMEM_LOCKCOUNT), GMEM_INVALID_HANDLE for a handle that is not
 *     a live block; GlobalHandle the handle of a locked block's address.
 *   - GlobalFree frees a block whatever its lock count and returns NULL, or
 *     returns the handle when it is not a live block.
 *   - A failure returns NULL (GlobalUnlock: FALSE, GlobalSize: 0) and sets
 *     the calling thread's last error (GetLastError): ERROR_INVALID_HANDLE
 *     for a handle that is not a live block, ERROR_NOT_ENOUGH_MEMORY when
 *     memory cannot be had, ERROR_NOT_LOCKED when a block is unlocked once
 *     too often. GlobalUnlock returning FALSE with GetLastError() == NO_ERROR
 *     means the last lock was taken off.
 * Handles are checked against the live blocks, so a stale handle fails
 * instead of touching freed memory. Every call may be made from any thread.
 *
 * The header compiles as C99 and as C++.
 */
#ifndef DOTPURGE_WINMEM_H
#define DOTPURGE_WINMEM_H

#if defined(_WIN32)

#include <windows.h>

#else

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The Windows types of these calls, with their Windows sizes. */
#ifndef DOTPURGE_WINMEM_TYPES
#define DOTPURGE_WINMEM_TYPES
typedef unsigned int UINT;
typedef int BOOL;
typedef uint32_t DWORD;
typedef size_t SIZE_T;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef HANDLE HGLOBAL;
#endif

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE 0x2000
#define GMEM_DISCARDED 0x4000
#define GMEM_INVALID_HANDLE 0x8000
#define GMEM_LOCKCOUNT 0x00FF
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define NO_ERROR 0L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_NOT_LOCKED 158L

/* A new block of dwBytes bytes (GMEM_MOVEABLE, GMEM_FIXED, GMEM_ZEROINIT). */
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
/* Resizes a block (or, with GMEM_MODIFY, changes its attributes); the
   handle, or NULL when it fails (the block is then unchanged). */
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
/* NULL when freed; hMem when it is not a live block. NULL is ignored. */
HGLOBAL GlobalFree(HGLOBAL hMem);
/* The block's address, one more lock on a movable block; NULL on failure. */
LPVOID GlobalLock(HGLOBAL hMem);
/* TRUE while locks remain; FALSE with NO_ERROR when the last went. */
BOOL GlobalUnlock(HGLOBAL hMem);
/* The block's size in bytes; 0 for a handle that is not a live block. */
SIZE_T GlobalSize(HGLOBAL hMem);
/* The handle of the block at pMem; NULL when it is no block's address. */
HGLOBAL GlobalHandle(LPCVOID pMem);
/* Lock count in the low byte; GMEM_INVALID_HANDLE for a dead handle. */
UINT GlobalFlags(HGLOBAL hMem);

/* The calling thread's last error code. */
DWORD GetLastError(void);
void SetLastError(DWORD dwErrCode);

#ifdef __cplusplus
}
#endif

#endif /* _WIN32 */

#endif /* DOTPURGE_WINMEM_H */
