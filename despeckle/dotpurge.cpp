// The library's exports: each one runs one method of the image object
// behind the firewall (firewall.h).
#include "dotpurge.h"

#include <new>

#include "dibunit.h"
#include "firewall.h"
#include "session.h"

#if defined(_WIN32)
#define DOTPURGE_EXPORT  // the module definition file names the exports
#else
// Outside Windows the exports get default symbol visibility, so the extern "C" functions below
// stay visible from the shared object.
#define DOTPURGE_EXPORT __attribute__((visibility("default")))
#endif

using namespace dotpurge;

namespace {

// Converts with the ANSI code page, and null, empty or unconvertible text gives an empty string.
// The sizing call counts the terminator, so "abc" yields 4: the buffer holds 4 wide characters and
// the resize drops the last one to leave 3.
std::basic_string<WCHAR> WideFromSystemCodePage(const char* text) {
    if (text == nullptr || *text == '\0') return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return {};
    std::basic_string<WCHAR> wide(static_cast<size_t>(length), WCHAR(0));
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length - 1));  // without the terminator
    return wide;
}

}  // namespace

extern "C" {

DOTPURGE_EXPORT DOTPURGE_SESSION* DOTPURGE_API DESPECKLE_Init(const char* AText1,
                                                              const char* AText2) {
    // Any exception from the allocation or the conversions becomes a null result, so none leaves
    // the export.
    try {
        auto* session = new TQuillonDespeckle;
        session->Text1 = WideFromSystemCodePage(AText1);
        session->Text2 = WideFromSystemCodePage(AText2);
        return session;
    } catch (...) {
        return nullptr;
    }
}

// Deleting a null pointer does nothing, so a null session is ignored here.
DOTPURGE_EXPORT void DOTPURGE_API DESPECKLE_Done(DOTPURGE_SESSION* ASession) { delete ASession; }

// The session argument is unnamed and not used; only the handle and the two sizes reach the image
// object.
DOTPURGE_EXPORT int64_t DOTPURGE_API DESPECKLE_RemovePoints(DOTPURGE_SESSION*, DOTPURGE_HANDLE AHandle,
                                                            int32_t WMax, int32_t HMax) {
    return RunOnBitmap(AHandle, [&](TDIB& dib) { return dib.Despeckle(WMax, HMax); });
}

DOTPURGE_EXPORT int64_t DOTPURGE_API DESPECKLE_RemovePointsSmart(DOTPURGE_SESSION*,
                                                                 DOTPURGE_HANDLE AHandle,
                                                                 int32_t MaxNoiseWidth,
                                                                 int32_t MaxNoiseHeight) {
    return RunOnBitmap(AHandle, [&](TDIB& dib) {
        // RemoveInLinePoints is always false from this export.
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
    // DespeckleCrimmins returns nothing, so the lambda yields 0 as the success value.
    return RunOnBitmap(AHandle, [&](TDIB& dib) {
        dib.DespeckleCrimmins(Iterations);
        return 0;
    });
}

}  // extern "C"
