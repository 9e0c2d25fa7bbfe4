// Movable and fixed global memory blocks with real lock counts.
//
// Every block has a record in one registry. A movable block's handle is the
// record's address; a fixed block's handle is its data address. Handles are
// validated against the registry, so a stale or foreign handle fails with
// ERROR_INVALID_HANDLE instead of touching memory.
#include <windows.h>
#include <win32/forward.h>
#include <win32sim.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct Block {
    unsigned char* data = nullptr;
    SIZE_T size = 0;
    bool movable = false;
    UINT lockCount = 0;  // movable blocks only; Windows keeps none for fixed ones
};

// Windows refuses sizes near the address space; so do we, before malloc sees them.
constexpr SIZE_T kLargestBlock = SIZE_T(1) << 40;

struct Registry {
    std::mutex mutex;
    std::unordered_map<const void*, Block*> byHandle;
    std::unordered_map<const void*, Block*> byData;
    int allocationsBeforeFailure = -1;
};

Registry& registry() {
    static Registry* instance = new Registry;  // lives as long as the process
    return *instance;
}

Block* find(Registry& r, HGLOBAL handle) {
    auto it = r.byHandle.find(handle);
    return it == r.byHandle.end() ? nullptr : it->second;
}

HANDLE handleOf(Block* block) {
    return block->movable ? static_cast<HANDLE>(block) : static_cast<HANDLE>(block->data);
}

// Takes one allocation from the injected failure budget; false when it fails.
bool allocationAllowed(Registry& r) {
    if (r.allocationsBeforeFailure < 0) return true;
    if (r.allocationsBeforeFailure == 0) return false;
    --r.allocationsBeforeFailure;
    return true;
}

// Storage for `size` bytes; malloc(0) may return null, so keep at least one byte.
unsigned char* allocateStorage(SIZE_T size, bool zero) {
    void* p = zero ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1);
    return static_cast<unsigned char*>(p);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    if (dwBytes > kLargestBlock || !allocationAllowed(r)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Block* block = new (std::nothrow) Block;
    unsigned char* data = block ? allocateStorage(dwBytes, uFlags & GMEM_ZEROINIT) : nullptr;
    if (data == nullptr) {
        delete block;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    block->data = data;
    block->size = dwBytes;
    block->movable = (uFlags & GMEM_MOVEABLE) != 0;
    r.byHandle[handleOf(block)] = block;
    r.byData[data] = block;
    return handleOf(block);
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    Block* block = find(r, hMem);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (uFlags & GMEM_MODIFY) {
        // Attributes only; the data stays. The one attribute kept here:
        // GMEM_MOVEABLE turns a fixed block movable, which gives it a handle.
        if ((uFlags & GMEM_MOVEABLE) && !block->movable) {
            r.byHandle.erase(hMem);
            block->movable = true;
            r.byHandle[handleOf(block)] = block;
        }
        return handleOf(block);
    }
    // A fixed or a locked block may move only when the caller allows it.
    const bool mayMove = (uFlags & GMEM_MOVEABLE) || (block->movable && block->lockCount == 0);
    if (!mayMove) {
        if (dwBytes > block->size) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        block->size = dwBytes;  // shrinking in place keeps the address
        return hMem;
    }
    if (dwBytes > kLargestBlock || (dwBytes > block->size && !allocationAllowed(r))) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Always move: callers that keep an address across a resize are wrong on
    // Windows too, and this makes such a fault show at once.
    unsigned char* data = allocateStorage(dwBytes, false);
    if (data == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const SIZE_T kept = dwBytes < block->size ? dwBytes : block->size;
    std::memcpy(data, block->data, kept);
    if (dwBytes > kept) {
        if (uFlags & GMEM_ZEROINIT) {
            std::memset(data + kept, 0, dwBytes - kept);
        }
    }
    r.byData.erase(block->data);
    if (!block->movable) r.byHandle.erase(block->data);
    std::free(block->data);
    block->data = data;
    block->size = dwBytes;
    r.byData[data] = block;
    if (!block->movable) r.byHandle[data] = block;
    return handleOf(block);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    if (hMem == nullptr) return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    Block* block = find(r, hMem);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return hMem;
    }
    r.byHandle.erase(hMem);
    r.byData.erase(block->data);
    std::free(block->data);
    delete block;
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL hMem) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    Block* block = find(r, hMem);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (block->movable) {
        if (block->lockCount == GMEM_LOCKCOUNT) {  // the count saturates, as on Windows
            return block->data;
        }
        ++block->lockCount;
    }
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    Block* block = find(r, hMem);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!block->movable) {
        return TRUE;  // fixed memory is never counted as locked
    }
    if (block->lockCount == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    --block->lockCount;
    if (block->lockCount == 0) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    Block* block = find(r, hMem);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return block->size;
}

HGLOBAL GlobalHandle(LPCVOID pMem) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    auto it = r.byData.find(pMem);
    if (it == r.byData.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return handleOf(it->second);
}

UINT GlobalFlags(HGLOBAL hMem) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    Block* block = find(r, hMem);
    if (block == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GMEM_INVALID_HANDLE;
    }
    return block->lockCount & GMEM_LOCKCOUNT;
}

// The second names (win32/forward.h): the same functions, not copies.
#define PELWIN32_SECOND_NAME(name) __attribute__((alias(#name)))
HGLOBAL pelwin32_GlobalAlloc(UINT, SIZE_T) PELWIN32_SECOND_NAME(GlobalAlloc);
HGLOBAL pelwin32_GlobalReAlloc(HGLOBAL, SIZE_T, UINT) PELWIN32_SECOND_NAME(GlobalReAlloc);
HGLOBAL pelwin32_GlobalFree(HGLOBAL) PELWIN32_SECOND_NAME(GlobalFree);
LPVOID pelwin32_GlobalLock(HGLOBAL) PELWIN32_SECOND_NAME(GlobalLock);
BOOL pelwin32_GlobalUnlock(HGLOBAL) PELWIN32_SECOND_NAME(GlobalUnlock);
SIZE_T pelwin32_GlobalSize(HGLOBAL) PELWIN32_SECOND_NAME(GlobalSize);
HGLOBAL pelwin32_GlobalHandle(LPCVOID) PELWIN32_SECOND_NAME(GlobalHandle);
UINT pelwin32_GlobalFlags(HGLOBAL) PELWIN32_SECOND_NAME(GlobalFlags);

namespace win32sim {

void failAllocationsAfter(int successes) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.allocationsBeforeFailure = successes < 0 ? -1 : successes;
}

void resetAllocationFailures() { failAllocationsAfter(-1); }

std::size_t liveGlobalBlocks() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    return r.byHandle.size();
}

}  // namespace win32sim
