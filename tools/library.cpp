// The run-time binding of the outside libraries the tools load.
#include "library.h"

#include <string>

HMODULE pv__libraryModule = nullptr;
void* pv__librarySession = nullptr;
void (*pv__libraryRelease)() = nullptr;

namespace {
std::string s__libraryName;  // the name the loaded library was loaded by
}  // namespace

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
    pv__libraryRelease = nullptr;
    s__libraryName.clear();
}

bool b_libraryIs(const char* name) { return pv__libraryModule && name && s__libraryName == name; }

void v_libraryNoteLoaded(const char* name, void (*release)()) {
    s__libraryName = name ? name : "";
    pv__libraryRelease = release;
}

void v_libraryReleaseLoaded() {
    if (!pv__libraryModule) return;
    if (pv__libraryRelease)
        pv__libraryRelease();  // closes the session and unloads
    else
        v_libraryUnload();
}
