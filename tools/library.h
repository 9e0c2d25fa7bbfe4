// The outside library a tool loads at run time (the despeckle library
// "DOTPURGE.DLL" for despeckle, the deskew library "TILTFIX.DLL" for deskew):
// one at a time, so the bindings share these two handles. Both are null while
// nothing is loaded.
//
// A tool binds its library in a few lines:
//
//   using InitEntry = decltype(&DESKEW_Init);
//   using DoneEntry = decltype(&DESKEW_Done);
//
//   int j_deskewInit() {
//       if (pv__libraryModule) return 0;                 // loaded already
//       if (!b_libraryLoad("TILTFIX.DLL")) return -1;    // not there
//       InitEntry init = pv_libraryEntry<InitEntry>("DESKEW_Init");
//       pv__librarySession = init ? init(...) : nullptr;
//       return 0;
//   }
//   void v_deskewRelease() { v_libraryRelease<DoneEntry>("DESKEW_Done"); }
//
// and looks each other entry up with pv_libraryEntry when it calls it, so a
// library that lacks one is noticed at the call. The command's cleanup (or a
// LibraryScope around a one-shot operation) calls the release, so the library
// goes on every path.
#pragma once

#include <windows.h>

// Module handle of the loaded library.
extern HMODULE pv__libraryModule;
// The session its init returned (null: none).
extern void* pv__librarySession;

// Loads library `name` with LoadLibraryA (beside the plug-in, then along the
// library path). Nothing happens while a library is loaded: the one loaded
// stays. Returns true when a library is loaded afterwards, false when `name`
// could not be loaded (pv__libraryModule stays null).
bool b_libraryLoad(const char* name);

// Entry `name` of the loaded library, untyped; null without a library or
// without that entry.
FARPROC pv_libraryProc(const char* name);

// Entry `name` of the loaded library as `Entry`, a pointer to the entry's
// declared function type (decltype(&DESPECKLE_Init)); null without a library
// or without that entry.
template <typename Entry>
Entry pv_libraryEntry(const char* name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(pv_libraryProc(name)));
}

// Unloads the loaded library and clears both handles and its record; nothing
// when none is loaded. The session must have been closed (v_libraryRelease
// does both).
void v_libraryUnload();

// The two texts an outside library keeps with its session: the first pair,
// or with pelmend64 on a host of release 10 or later the second.
constexpr const char* kLibrarySessionTexts[2][2] = {{"PelMender", "MicroStation V8i"},
                                                    {"PelMender", "MicroStation CONNECT"}};

// The release function of the loaded library's tool (v_despeckleRelease,
// v_deskewRelease), given when it was opened; null while none is loaded.
extern void (*pv__libraryRelease)();

// True when the loaded library is `name`.
bool b_libraryIs(const char* name);

// Records the library just loaded as `name`, released by `release`.
void v_libraryNoteLoaded(const char* name, void (*release)());

// Releases whatever library is loaded through its tool's release function,
// so its session is closed by its own entry; nothing when none is loaded.
void v_libraryReleaseLoaded();

// Loads library `name` and opens its session with the entry `initName` of
// type `InitEntry`, given the session texts of `pair` (0 or 1); `release` is
// the tool's function that closes that session and unloads it. A library
// without that entry, or whose init fails, stays loaded without a session
// (pv__librarySession null). Returns 0, or -1 when the library cannot be
// loaded. Nothing happens while `name` is loaded; another tool's library
// still loaded (the deskew library after a detection that was not applied)
// is released first, so each tool calls its own library.
template <typename InitEntry>
int j_libraryOpen(const char* name, const char* initName, int pair, void (*release)()) {
    if (pv__libraryModule) {
        if (b_libraryIs(name)) return 0;
        v_libraryReleaseLoaded();
    }
    if (!b_libraryLoad(name)) return -1;
    v_libraryNoteLoaded(name, release);
    InitEntry init = pv_libraryEntry<InitEntry>(initName);
    pv__librarySession = init ? init(kLibrarySessionTexts[pair][0], kLibrarySessionTexts[pair][1]) : nullptr;
    return 0;
}

namespace library_detail {
template <typename Result, typename Session>
Session sessionType(Result (*)(Session));
}  // namespace library_detail

// Closes the session, when there is one, with the library's entry `doneName`
// of type `DoneEntry` (a function that takes the session), then unloads the
// library; both handles become null. A library without that entry is
// unloaded all the same; nothing happens when no library is loaded.
template <typename DoneEntry>
void v_libraryRelease(const char* doneName) {
    if (!pv__libraryModule) return;
    if (pv__librarySession) {
        using Session = decltype(library_detail::sessionType(DoneEntry{}));
        if (DoneEntry done = pv_libraryEntry<DoneEntry>(doneName)) done(static_cast<Session>(pv__librarySession));
    }
    v_libraryUnload();
}

// Calls a tool's release function (v_despeckleRelease, v_deskewRelease) when
// the scope ends, so a one-shot operation lets its library go on every path.
class LibraryScope {
  public:
    explicit LibraryScope(void (*release)()) : release_(release) {}
    ~LibraryScope() { release_(); }
    LibraryScope(const LibraryScope&) = delete;
    LibraryScope& operator=(const LibraryScope&) = delete;

  private:
    void (*release_)();
};
