// The despeckle tool's binding to the despeckle library "DOTPURGE.DLL",
// loaded at run time while a despeckle command runs. The entries are looked
// up by name each time they are called, so a library that lacks one is
// noticed at the call and changes nothing.
#pragma once

#include <cstdint>

extern "C" {
// Loads the library and opens its session. Returns 0 when it is (or already
// was) loaded, -1 when it cannot be loaded.
//   pelmend64: `hostIsV10` (the shell's HostIsV10) chooses the second pair of
//   session texts; pelmend passes the first pair.
#ifdef PELMEND64
int j_despeckleInit(int hostIsV10);
#else
int j_despeckleInit();
#endif

// Removes the specks of at most `wMax` x `hMax` pixels from the bridge's
// current packed bitmap (pv__bitmapHandle), in place. Returns the number of
// specks removed; -1 when no library is loaded, -2 without a session, -3 when
// the library has no DESPECKLE_RemovePoints, or the library's own negative
// code when it refused the bitmap (the bitmap is then unchanged).
int j_despeckleRemovePoints(int wMax, int hMax);

// Closes the session and unloads the library; nothing when none is loaded.
void v_despeckleRelease();
}

// Result of j_despeckleRemovePoints when the library lacks the entry.
constexpr int kDespeckleNoEntry = -3;
