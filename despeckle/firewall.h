// The firewall every entry into the library goes through: the caller's block
// is wrapped in an image object that never frees it, one method runs, and any
// error becomes a negative DOTPURGE_E_* result after the object has let go of
// the block.
#pragma once

#include <new>

#include "dibunit.h"
#include "dotpurge.h"
#include "errors.h"

namespace dotpurge {

inline int64_t ResultOf(const EDotpurge& error) {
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
inline int64_t RunOnBitmap(HGLOBAL handle, Method method) {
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

}  // namespace dotpurge
