// The global memory and last-error calls under a second name each.
//
// libdotpurge carries the Windows names for its own C callers (a caller links
// that one library) and forwards each call here under these names, so that
// every block in a process lives in this one registry, whichever module made
// it and whichever definition of GlobalAlloc the dynamic linker bound.
#pragma once

#include "types.h"

extern "C" {
HGLOBAL pelwin32_GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
HGLOBAL pelwin32_GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
HGLOBAL pelwin32_GlobalFree(HGLOBAL hMem);
LPVOID pelwin32_GlobalLock(HGLOBAL hMem);
BOOL pelwin32_GlobalUnlock(HGLOBAL hMem);
SIZE_T pelwin32_GlobalSize(HGLOBAL hMem);
HGLOBAL pelwin32_GlobalHandle(LPCVOID pMem);
UINT pelwin32_GlobalFlags(HGLOBAL hMem);
DWORD pelwin32_GetLastError(void);
void pelwin32_SetLastError(DWORD dwErrCode);
}
