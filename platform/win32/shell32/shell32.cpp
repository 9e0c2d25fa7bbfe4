// The shell32 stand-in: the program-choice dialog's entries, found by name
// with GetProcAddress after LoadLibraryA("shell32.dll").
#include <windows.h>
#include <win32sim.h>

namespace {

// HRESULT_FROM_WIN32(ERROR_CANCELLED): the user closed the dialog.
constexpr HRESULT kCancelled = static_cast<HRESULT>(0x800704C7L);
constexpr HRESULT kFailed = static_cast<HRESULT>(0x80004005L);
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057L);

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void OpenAs_RunDLL(HWND, HINSTANCE, LPCSTR fileName, int) {
    if (fileName) win32sim::openWithDialog(fileName);
}

__attribute__((visibility("default"))) HRESULT SHOpenWithDialog(HWND, const OPENASINFO* info) {
    if (!info || !info->pcszFile) return kInvalidArgument;
    char narrow[MAX_PATH * 3 + 1] = {};
    if (WideCharToMultiByte(CP_UTF8, 0, info->pcszFile, -1, narrow, sizeof narrow, nullptr, nullptr) == 0)
        return kInvalidArgument;
    // Without OAIF_EXEC the choice would only be registered for the type;
    // this shell keeps no registrations of its own, so nothing happens.
    if (!(info->oaifInFlags & OAIF_EXEC)) return S_OK;
    switch (win32sim::openWithDialog(narrow)) {
        case 0: return S_OK;
        case 1: return kCancelled;
        default: return kFailed;
    }
}

}  // extern "C"
