// The library's exports. Each one is a firewall: it wraps the caller's block
// in an image object that never frees it, runs one method, and turns any
// error into a negative result after the object has let go of the block.
#include "dotpurge.h"

#include <new>

#include "dibunit.h"
#include "errors.h"
#include "session.h"

#if defined(_WIN32)
#define DOTPURGE_EXPORT  // the module definition file names the exports
#else
#define DOTPURGE_EXPORT __attribute__((visibility("default")))
#endif

using namespace dotpurge;

namespace {

std::basic_string<WCHAR> WideFromSystemCodePage(const char* text) {
    if (text == nullptr || *text == '\0') return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return {};
    std::basic_string<WCHAR> wide(static_cast<size_t>(length), WCHAR(0));
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length - 1));  // without the terminator
    return wide;
}

int64_t ResultOf(const EDotpurge& error) {
    switch (error.Kind()) {
        case ErrorKind::HeaderSize: return DOTPURGE_E_HEADER_SIZE;
        case ErrorKind::Compression: return DOTPURGE_E_COMPRESSION;
        case ErrorKind::Need1Bit: return DOTPURGE_E_NEED_1BIT;
        case ErrorKind::Need8Bit: return DOTPURGE_E_NEED_8BIT;
        case ErrorKind::System: return DOTPURGE_E_SYSTEM;
        case ErrorKind::NoMemory: return DOTPURGE_E_NO_MEMORY;
        case ErrorKind::Division: return DOTPURGE_E_DIVISION;
        case ErrorKind::BadBitmap: return DOTPURGE_E_BAD_BITMAP;
        case ErrorKind::Internal: return DOTPURGE_E_INTERNAL;
    }
    return DOTPURGE_E_INTERNAL;
}

// Runs `method` on the bitmap in `handle`. The image object is destroyed (the
// block unlocked, never freed) before any error becomes the result.
template <typename Method>
int64_t RunOnBitmap(HGLOBAL handle, Method method) {
    if (handle == nullptr) return DOTPURGE_E_BAD_BITMAP;
    try {
        TDIB dib;
        dib.SetFreeMemory(false);
        dib.SetHandle(handle);
        return method(dib);
    } catch (const EDotpurge& error) {
        // Unlocking may have overwritten the thread's last error: give the
        // caller the code of the failure itself.
        if (error.Kind() == ErrorKind::System) SetLastError(error.SystemCode());
        return ResultOf(error);
    } catch (const std::bad_alloc&) {
        return DOTPURGE_E_NO_MEMORY;
    } catch (...) {
        return DOTPURGE_E_INTERNAL;
    }
}

}  // namespace

extern "C" {

DOTPURGE_EXPORT DOTPURGE_SESSION* DOTPURGE_API DESPECKLE_Init(const char* AText1,
                                                              const char* AText2) {
    try {
        auto* session = new TQuillonDespeckle;
        session->Text1 = WideFromSystemCodePage(AText1);
        session->Text2 = WideFromSystemCodePage(AText2);
        return session;
    } catch (...) {
        return nullptr;
    }
}

DOTPURGE_EXPORT void DOTPURGE_API DESPECKLE_Done(DOTPURGE_SESSION* ASession) { delete ASession; }

DOTPURGE_EXPORT int64_t DOTPURGE_API DESPECKLE_RemovePoints(DOTPURGE_SESSION*, DOTPURGE_HANDLE AHandle,
                                                            int32_t WMax, int32_t HMax) {
    return RunOnBitmap(AHandle, [&](TDIB& dib) { return dib.Despeckle(WMax, HMax); });
}

DOTPURGE_EXPORT int64_t DOTPURGE_API DESPECKLE_RemovePointsSmart(DOTPURGE_SESSION*,
                                                                 DOTPURGE_HANDLE AHandle,
                                                                 int32_t MaxNoiseWidth,
                                                                 int32_t MaxNoiseHeight) {
    return RunOnBitmap(AHandle, [&](TDIB& dib) {
        return dib.DespeckleSmart(MaxNoiseWidth, MaxNoiseHeight, false);
    });
}

DOTPURGE_EXPORT int64_t DOTPURGE_API DESPECKLE_RemovePointsZonal(DOTPURGE_SESSION*,
                                                                 DOTPURGE_HANDLE AHandle,
                                                                 int32_t WMax, int32_t HMax,
                                                                 int32_t MinPoints,
                                                                 int32_t ZoneSize) {
    return RunOnBitmap(AHandle, [&](TDIB& dib) {
        return dib.DespeckleUsingZones(WMax, HMax, MinPoints, ZoneSize);
    });
}

DOTPURGE_EXPORT int64_t DOTPURGE_API DESPECKLE_RemoveGrayNoise(DOTPURGE_SESSION*,
                                                               DOTPURGE_HANDLE AHandle,
                                                               int32_t Iterations) {
    return RunOnBitmap(AHandle, [&](TDIB& dib) {
        dib.DespeckleCrimmins(Iterations);
        return 0;
    });
}

}  // extern "C"
