// ChooseColorA answered by the installed answerer.
#include <windows.h>
#include <win32sim.h>

#include <mutex>
#include <utility>

namespace {

// Shared by ChooseColorA, CommDlgExtendedError and setColorDialogAnswerer. The mutex guards the
// answerer and the last error, and both are process-wide rather than per thread.
struct State {
    std::mutex mutex;
    win32sim::ColorDialogAnswerer answerer;
    DWORD lastError = 0;
};

State& state() {
    // Never deleted, so calls made while the process exits still find it.
    static State* instance = new State;  // lives as long as the process
    return *instance;
}

}  // namespace

BOOL ChooseColorA(LPCHOOSECOLORA choose) {
    State& s = state();
    // The answerer is copied under the lock and called after the lock is released, so an answerer
    // can call setColorDialogAnswerer or CommDlgExtendedError without deadlocking.
    win32sim::ColorDialogAnswerer answerer;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!choose || choose->lStructSize != sizeof(CHOOSECOLORA)) {
            s.lastError = CDERR_STRUCTSIZE;
            return FALSE;
        }
        if (!choose->lpCustColors) {
            s.lastError = CDERR_INITIALIZATION;
            return FALSE;
        }
        s.lastError = 0;
        answerer = s.answerer;
    }
    // Without CC_RGBINIT the dialog starts at black.
    COLORREF initial = (choose->Flags & CC_RGBINIT) ? choose->rgbResult : 0;
    COLORREF chosen = initial;
    // With no answerer, or one that returns false, the result is FALSE with lastError left at 0.
    // That is how a cancel reads through CommDlgExtendedError.
    if (!answerer || !answerer(initial, &chosen)) return FALSE;
    // Only the low 24 bits are stored, so an answer of 0x01FF8000 comes back as 0x00FF8000.
    choose->rgbResult = chosen & 0x00ffffff;
    return TRUE;
}

DWORD CommDlgExtendedError() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastError;
}

namespace win32sim {

ColorDialogAnswerer setColorDialogAnswerer(ColorDialogAnswerer answerer) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The swap installs the new answerer and hands back the previous one, which the caller can
    // reinstall later.
    std::swap(s.answerer, answerer);
    return answerer;
}

}  // namespace win32sim
