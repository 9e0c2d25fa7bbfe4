// Run-time loading of modules.
//
// A Windows module name maps to the Linux shared library of the same base name,
// lower case, with the "lib" prefix: "DOTPURGE.DLL" is libdotpurge.so. It is
// looked for in the folder the name gives, beside the module that calls
// LoadLibraryA, then on the library path. A name that already ends in ".so" is
// taken as it is.
#pragma once

#include "types.h"

HMODULE LoadLibraryA(LPCSTR lpLibFileName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
