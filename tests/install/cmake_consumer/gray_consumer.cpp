// dotpurge from C++ through its CMake package: an 8-bit gray bitmap with a
// black speck on white paper, cleaned by the size-based removal, and the
// errors of the 1-bit-only removers. Exits 0 when every check holds.
#include <dotpurge.h>
#include <winmem.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kWidth = 6, kHeight = 4, kStride = 8;  // 6 bytes padded to 8
constexpr SIZE_T kHeader = 40, kColours = 256 * 4, kBytes = kHeader + kColours + kStride * kHeight;

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// The block is the caller's to free: this frees it at the end of its life.
struct Freer {
    void operator()(void* block) const { GlobalFree(block); }
};
using Block = std::unique_ptr<void, Freer>;

// White paper (255) with one black pixel (0) at (2, 1), identity gray table.
Block makeGray() {
    Block block(GlobalAlloc(GHND, kBytes));
    auto* p = static_cast<std::uint8_t*>(GlobalLock(block.get()));
    const std::int32_t header[] = {40, kWidth, kHeight};
    std::memcpy(p, header, sizeof header);
    p[12] = 1;  // biPlanes
    p[14] = 8;  // biBitCount
    for (int i = 0; i < 256; ++i) std::memset(p + kHeader + 4 * i, i, 3);
    std::uint8_t* rows = p + kHeader + kColours;
    std::memset(rows, 255, kStride * kHeight);
    rows[(kHeight - 1 - 1) * kStride + 2] = 0;  // row 1 from the top, stored bottom-up
    GlobalUnlock(block.get());
    return block;
}

std::uint8_t pixel(void* block, int x, int y) {
    auto* p = static_cast<std::uint8_t*>(GlobalLock(block));
    const std::uint8_t v = p[kHeader + kColours + (kHeight - 1 - y) * kStride + x];
    GlobalUnlock(block);
    return v;
}

}  // namespace

int main() {
    DOTPURGE_SESSION* session = DESPECKLE_Init("consumer", nullptr);
    check(session != nullptr, "a session");
    Block gray = makeGray();

    check(DESPECKLE_RemovePoints(session, gray.get(), 1, 1) == 1, "one speck removed");
    check(pixel(gray.get(), 2, 1) == 255, "the speck is paper now");
    check(GlobalFlags(gray.get()) == 0, "no lock left");

    check(DESPECKLE_RemovePointsSmart(session, gray.get(), 1, 1) == DOTPURGE_E_NEED_1BIT,
          "smart removal wants 1 bit");
    check(DESPECKLE_RemovePointsZonal(session, gray.get(), 1, 1, 1, 0) == DOTPURGE_E_NEED_1BIT,
          "zonal removal wants 1 bit");
    check(DESPECKLE_RemoveGrayNoise(session, gray.get(), 1) == 0, "gray noise removal runs on 8 bits");
    check(GlobalSize(gray.get()) == kBytes, "the block keeps its size");

    DESPECKLE_Done(session);
    if (failures == 0) std::printf("CMake consumer: 1 speck removed, errors as documented\n");
    return failures == 0 ? 0 : 1;
}
