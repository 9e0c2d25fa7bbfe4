// Controls of the Linux Windows layer that Windows itself does not have: they
// let tests make the system misbehave where real Windows can.
#pragma once

#include <cstddef>

namespace win32sim {

// Makes the global memory allocator fail: after `successes` more successful
// GlobalAlloc or growing GlobalReAlloc calls, every further one fails with
// ERROR_NOT_ENOUGH_MEMORY until resetAllocationFailures. A negative value
// switches the failure off.
void failAllocationsAfter(int successes);
void resetAllocationFailures();

// Number of live global memory blocks, for leak checks in tests.
std::size_t liveGlobalBlocks();

}  // namespace win32sim
