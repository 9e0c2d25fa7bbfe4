// The Windows layer for Linux behaves as Windows does for the calls we use.
#include <gtest/gtest.h>
#include <win32sim.h>
#include <windows.h>

#include <cstring>
#include <string>

namespace {

TEST(GlobalMemory, MovableBlocksCountLocksAndKeepTheirHandleWhenResized) {
    HGLOBAL h = GlobalAlloc(GHND, 16);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalFlags(h), 0u);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_NE(static_cast<void*>(p), h);  // a movable handle is not an address
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);  // zero-filled
    std::memcpy(p, "0123456789abcdef", 16);
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
    EXPECT_EQ(GlobalHandle(p), h);

    // Locked, a resize without GMEM_MOVEABLE may not move the block: growing fails.
    EXPECT_EQ(GlobalReAlloc(h, 64, GMEM_ZEROINIT), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    // With GMEM_MOVEABLE it moves, keeps the handle, the lock count and the data.
    EXPECT_EQ(GlobalReAlloc(h, 64, GHND), h);
    EXPECT_EQ(GlobalSize(h), 64u);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
    auto* q = static_cast<BYTE*>(GlobalLock(h));
    EXPECT_EQ(std::memcmp(q, "0123456789abcdef", 16), 0);
    EXPECT_EQ(q[63], 0);
    EXPECT_EQ(GlobalHandle(p), nullptr);  // the old address is no block any more

    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_TRUE(GlobalUnlock(h));
    SetLastError(1234);
    EXPECT_FALSE(GlobalUnlock(h));  // the last lock: FALSE with NO_ERROR
    EXPECT_EQ(GetLastError(), DWORD(NO_ERROR));
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));

    // Unlocked, it may shrink (and move) freely.
    EXPECT_EQ(GlobalReAlloc(h, 8, 0), h);
    EXPECT_EQ(GlobalSize(h), 8u);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, InvalidHandlesFailWithTheSystemError) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    GlobalFree(h);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_EQ(GlobalFlags(h), UINT(GMEM_INVALID_HANDLE));
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GlobalReAlloc(h, 8, GHND), nullptr);
}

TEST(GlobalMemory, FixedBlocksAreTheirAddress) {
    HGLOBAL h = GlobalAlloc(GPTR, 10);
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_EQ(GlobalFlags(h), 0u);
    EXPECT_EQ(GlobalHandle(h), h);
    EXPECT_TRUE(GlobalUnlock(h));
    HGLOBAL moved = GlobalReAlloc(h, 1000, GMEM_MOVEABLE);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(GlobalSize(moved), 1000u);

    // Made movable, the block gets a handle of its own and counts its locks.
    HGLOBAL handle = GlobalReAlloc(moved, 0, GMEM_MODIFY | GMEM_MOVEABLE);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(handle, moved);
    EXPECT_EQ(GlobalLock(handle), moved);
    EXPECT_EQ(GlobalFlags(handle) & GMEM_LOCKCOUNT, 1u);
    EXPECT_EQ(GlobalHandle(moved), handle);
    GlobalUnlock(handle);
    GlobalFree(handle);
}

TEST(GlobalMemory, InjectedAllocationFailures) {
    const size_t live = win32sim::liveGlobalBlocks();
    win32sim::failAllocationsAfter(1);
    HGLOBAL first = GlobalAlloc(GHND, 8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(GlobalAlloc(GHND, 8), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(GlobalReAlloc(first, 80, GHND), nullptr);  // growing needs memory too
    EXPECT_EQ(GlobalReAlloc(first, 4, GHND), first);     // shrinking does not
    win32sim::resetAllocationFailures();
    EXPECT_EQ(win32sim::liveGlobalBlocks(), live + 1);
    GlobalFree(first);
    EXPECT_EQ(GlobalAlloc(GHND, SIZE_T(1) << 50), nullptr);
}

TEST(Modules, WindowsNamesMapToSharedLibrariesBesideTheCaller) {
    // The test program lives beside libdotpurge.so in the build's bin folder.
    HMODULE module = LoadLibraryA("DOTPURGE.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "DESPECKLE_RemovePoints"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "DESPECKLE_Nothing"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(module, path, MAX_PATH), 0u);
    EXPECT_NE(std::string(path).find("libdotpurge.so"), std::string::npos);
    EXPECT_TRUE(FreeLibrary(module));

    EXPECT_EQ(LoadLibraryA("C:\\Nowhere\\NOSUCH.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryA("nosuch.dll"), nullptr);
}

TEST(Errors, SystemTextsEndLikeWindowsOnes) {
    char text[256];
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   ERROR_NOT_ENOUGH_MEMORY, 0, text, sizeof text, nullptr);
    EXPECT_EQ(std::string(text, n),
              "Not enough memory resources are available to process this command.\r\n");
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 99999, 0, text, sizeof text, nullptr), 0u);
}

TEST(Text, SystemCodePageRoundTrips) {
    const char narrow[] = "caf\xe9 \x80 5";  // e acute and the euro sign in Windows-1252
    const int n = MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
    ASSERT_EQ(n, 9);
    WCHAR wide[9];
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, n), n);
    EXPECT_EQ(wide[3], u'\u00e9');
    EXPECT_EQ(wide[5], u'\u20ac');
    char back[9];
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 9, nullptr, nullptr), 9);
    EXPECT_STREQ(back, narrow);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    const WCHAR alpha[] = u"\u03b1";
    BOOL usedDefault = FALSE;
    char out[4];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, alpha, -1, out, 4, nullptr, &usedDefault), 2);
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, alpha, -1, out, 4, nullptr, nullptr), 3);
    EXPECT_EQ(std::string(out), "\xce\xb1");
}

}  // namespace
