// Global memory with Windows semantics.
//
// A movable block (GMEM_MOVEABLE) is known by a handle that is not an address;
// GlobalLock gives its current address and counts the lock. GlobalReAlloc with
// GMEM_MOVEABLE moves the data (even while locked) and keeps the handle, so an
// address obtained before a resize is stale afterwards. A fixed block's handle
// is its address. Failures return null (or the documented value) and set the
// last error: ERROR_INVALID_HANDLE for a handle that is not a live block,
// ERROR_NOT_ENOUGH_MEMORY when memory cannot be had, ERROR_NOT_LOCKED when a
// block is unlocked once too often.
#pragma once

// The calls and constants are declared, with C linkage, in the header that
// dotpurge installs for its C callers; this layer implements them.
#include "types.h"
#include <winmem.h>
