// Global memory with Windows semantics.
//
// A movable block (GMEM_MOVEABLE) is known by a handle that is not an address;
// GlobalLock gives its current address and counts the lock. GlobalReAlloc with
// GMEM_MOVEABLE moves the data (even while locked) and keeps the handle, so an
// address obtained before a resize is stale afterwards. A fixed block's handle
// is its address. Failures return null (or the documented value) and set the
// last error: ERROR_INVALID_HANDLE for a handle that is not a live block,
// ERROR_NOT_ENOUGH_MEMORY when memory cannot be had, ERROR_NOT_LOCKED when a
// block is unlocked once too often.
#pragma once

#include "types.h"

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

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
HGLOBAL GlobalFree(HGLOBAL hMem);
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
SIZE_T GlobalSize(HGLOBAL hMem);
HGLOBAL GlobalHandle(LPCVOID pMem);
UINT GlobalFlags(HGLOBAL hMem);
