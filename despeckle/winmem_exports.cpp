// The global memory calls of winmem.h, exported by libdotpurge under their
// Windows names so that a C caller links this one library. Each forwards to
// the process's one registry of blocks in the Windows layer (pelwin32), so a
// block made here can be handed to any module and the other way round.
#include <windows.h>
#include <win32/forward.h>

#define DOTPURGE_EXPORT __attribute__((visibility("default")))

extern "C" {

DOTPURGE_EXPORT HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    return pelwin32_GlobalAlloc(uFlags, dwBytes);
}
DOTPURGE_EXPORT HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    return pelwin32_GlobalReAlloc(hMem, dwBytes, uFlags);
}
DOTPURGE_EXPORT HGLOBAL GlobalFree(HGLOBAL hMem) { return pelwin32_GlobalFree(hMem); }
DOTPURGE_EXPORT LPVOID GlobalLock(HGLOBAL hMem) { return pelwin32_GlobalLock(hMem); }
DOTPURGE_EXPORT BOOL GlobalUnlock(HGLOBAL hMem) { return pelwin32_GlobalUnlock(hMem); }
DOTPURGE_EXPORT SIZE_T GlobalSize(HGLOBAL hMem) { return pelwin32_GlobalSize(hMem); }
DOTPURGE_EXPORT HGLOBAL GlobalHandle(LPCVOID pMem) { return pelwin32_GlobalHandle(pMem); }
DOTPURGE_EXPORT UINT GlobalFlags(HGLOBAL hMem) { return pelwin32_GlobalFlags(hMem); }
DOTPURGE_EXPORT DWORD GetLastError(void) { return pelwin32_GetLastError(); }
DOTPURGE_EXPORT void SetLastError(DWORD dwErrCode) { pelwin32_SetLastError(dwErrCode); }

}  // extern "C"
