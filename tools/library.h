// The outside library a tool has loaded at run time (the despeckle library
// for despeckle, the deskew library for deskew): one at a time, so the two
// bindings share these two handles. Both are null while nothing is loaded.
#pragma once

#include <windows.h>

// Module handle of the loaded library.
extern HMODULE pv__libraryModule;
// The session its init returned (null: none).
extern void* pv__librarySession;
