// The run-time binding of the outside libraries the tools load.
#include "library.h"

HMODULE pv__libraryModule = nullptr;
void* pv__librarySession = nullptr;

bool b_libraryLoad(const char* name) {
    if (!pv__libraryModule) pv__libraryModule = LoadLibraryA(name);
    return pv__libraryModule != nullptr;
}

FARPROC pv_libraryProc(const char* name) {
    return pv__libraryModule ? GetProcAddress(pv__libraryModule, name) : nullptr;
}

void v_libraryUnload() {
    if (!pv__libraryModule) return;
    FreeLibrary(pv__libraryModule);
    pv__libraryModule = nullptr;
    pv__librarySession = nullptr;
}
