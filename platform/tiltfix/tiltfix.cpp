// The library's exports. Each one checks and locks the caller's block through
// LockedDib, runs the detection or the rotation, and turns every failure into
// its documented result: nothing leaves as an exception.
#include "tiltfix.h"

#include <new>

#include "bitmap.h"
#include "detect.h"
#include "rotate.h"
#include "session.h"

#if defined(_WIN32)
#define TILTFIX_EXPORT  // the module definition file names the exports
#else
#define TILTFIX_EXPORT __attribute__((visibility("default")))
#endif

using namespace tiltfix;

namespace {

// Runs `body` and gives its failure as a TILTFIX_E_* code (TILTFIX_OK when it
// succeeds), recorded in the session when there is one. The bitmap's lock is
// released by LockedDib before the code is formed.
template <typename Body>
int32_t Guarded(TILTFIX_SESSION* session, Body body) {
    int32_t code = TILTFIX_OK;
    try {
        body();
    } catch (const Error& error) {
        code = error.code();
    } catch (const std::bad_alloc&) {
        code = TILTFIX_E_NO_MEMORY;
    } catch (...) {
        code = TILTFIX_E_INTERNAL;
    }
    if (session != nullptr) session->LastError = code;
    return code;
}

int32_t Low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

extern "C" {

TILTFIX_EXPORT TILTFIX_SESSION* TILTFIX_API DESKEW_Init(const char* AText1, const char* AText2) {
    try {
        auto* session = new TTiltfixSession;
        if (AText1 != nullptr) session->Text1 = AText1;
        if (AText2 != nullptr) session->Text2 = AText2;
        return session;
    } catch (...) {
        return nullptr;
    }
}

TILTFIX_EXPORT double TILTFIX_API DESKEW_Detect(TILTFIX_SESSION* ASession, TILTFIX_HANDLE AHandle,
                                                double AMaxAngle, double AStep, int64_t AInk,
                                                int64_t AFlags) {
    double angle = 0;
    Guarded(ASession, [&] {
        DetectOptions options;
        options.maxAngle = AMaxAngle;
        options.step = AStep;
        options.ink = Low32(AInk);
        const int32_t flags = Low32(AFlags);
        if ((flags & ~TILTFIX_DETECT_ANY) != 0)
            throw Error(TILTFIX_E_BAD_ARGUMENT, "tiltfix: unknown detection flags");
        options.any = (flags & TILTFIX_DETECT_ANY) != 0;
        const LockedDib dib(AHandle);
        angle = Detect(dib, options).angle;
    });
    return angle;
}

TILTFIX_EXPORT int64_t TILTFIX_API DESKEW_Correct(TILTFIX_SESSION* ASession, TILTFIX_HANDLE AHandle,
                                                  double AAngle, int64_t AMethod, int64_t AFill,
                                                  int64_t AOrigin) {
    return Guarded(ASession, [&] {
        const int32_t method = Low32(AMethod), origin = Low32(AOrigin);
        if (method != TILTFIX_RESAMPLE_AUTO && method != TILTFIX_RESAMPLE_NEAREST)
            throw Error(TILTFIX_E_BAD_ARGUMENT, "tiltfix: unknown resampling");
        if (origin != TILTFIX_ORIGIN_TOP_LEFT && origin != TILTFIX_ORIGIN_CENTRE)
            throw Error(TILTFIX_E_BAD_ARGUMENT, "tiltfix: unknown centre of rotation");
        RotateOptions options;
        options.nearest = method == TILTFIX_RESAMPLE_NEAREST;
        options.fill = static_cast<uint32_t>(Low32(AFill));
        options.centre = origin == TILTFIX_ORIGIN_CENTRE;
        const LockedDib dib(AHandle);
        Rotate(dib, AAngle, options);
    });
}

TILTFIX_EXPORT void TILTFIX_API DESKEW_Done(TILTFIX_SESSION* ASession) { delete ASession; }

TILTFIX_EXPORT int32_t TILTFIX_API DESKEW_LastError(TILTFIX_SESSION* ASession) {
    return ASession != nullptr ? ASession->LastError : TILTFIX_E_BAD_ARGUMENT;
}

}  // extern "C"
