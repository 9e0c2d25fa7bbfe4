// libFuzzer target over the library's exports. Each input describes one
// bitmap (header fields, block size, colour table and rows) and one call with
// its parameters. Beyond the sanitizers' own checks it asserts the contract:
// the caller's block is never freed, the library leaves no lock behind, a
// success is never negative, and a refused bitmap keeps its pixels.
//
// Input layout (little-endian, missing bytes read as 0):
//   0      export: 0 RemovePoints, 1 Smart, 2 Zonal, 3 GrayNoise
//   1      header size: 0 -> 40, 1 -> 39, 2 -> 108, 3 -> 124, else byte 2
//   2      raw header size
//   3      bit count: 0..6 -> 1, 4, 8, 15, 16, 24, 32; else the raw byte
//   4      compression: below 200 -> 0, else byte - 199
//   5, 6   width, height (0..255)
//   7      bit 0: negative height, bit 1: negative width, bit 2: caller holds a lock
//   8..15  biXPelsPerMeter, biYPelsPerMeter
//   16     signed change of the block size against the size the header needs
//   17..32 four 32-bit parameters
//   33..   colour table and rows, in block order
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dotpurge.h"

namespace {

constexpr size_t kPrefix = 33;
constexpr int kBitCounts[] = {1, 4, 8, 15, 16, 24, 32};

struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t byte(size_t i) const { return i < size ? data[i] : 0; }
    int32_t int32(size_t i) const {
        return int32_t(uint32_t(byte(i)) | uint32_t(byte(i + 1)) << 8 | uint32_t(byte(i + 2)) << 16 |
                       uint32_t(byte(i + 3)) << 24);
    }
};

void Check(bool condition) {
    if (!condition) std::abort();
}

std::vector<BYTE> Contents(HGLOBAL h) {
    const SIZE_T n = GlobalSize(h);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    std::vector<BYTE> copy(p, p + n);
    GlobalUnlock(h);
    return copy;
}

// The bitmap as the library leaves it when it cuts a long header and then
// refuses the operation: header fields kept, biSize 40, colour table and rows
// moved down. Bytes past the rows are not the bitmap's and are not compared.
bool SameAfterTrim(const std::vector<BYTE>& before, const std::vector<BYTE>& after, DWORD biSize,
                   size_t tableAndRows) {
    if (after.size() != before.size() - (biSize - 40) || after.size() < 40 + tableAndRows) return false;
    std::vector<BYTE> header(before.begin(), before.begin() + 40);
    const DWORD forty = 40;
    std::memcpy(header.data(), &forty, 4);
    return std::equal(header.begin(), header.end(), after.begin()) &&
           std::equal(after.begin() + 40, after.begin() + 40 + long(tableAndRows), before.begin() + biSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Reader in{data, size};
    const int selector = in.byte(0) % 4;
    const uint8_t headerChoice = in.byte(1);
    const DWORD biSize = headerChoice == 0 ? 40 : headerChoice == 1 ? 39 : headerChoice == 2 ? 108
                       : headerChoice == 3 ? 124 : in.byte(2);
    const int bitCount = in.byte(3) < 7 ? kBitCounts[in.byte(3)] : in.byte(3);
    const DWORD compression = in.byte(4) < 200 ? 0 : DWORD(in.byte(4) - 199);
    const LONG width = (in.byte(7) & 2) ? -LONG(in.byte(5)) : LONG(in.byte(5));
    const LONG height = (in.byte(7) & 1) ? -LONG(in.byte(6)) : LONG(in.byte(6));
    const bool callerLock = (in.byte(7) & 4) != 0;

    const int colors = bitCount <= 8 ? 1 << bitCount : 0;
    const int64_t stride = (int64_t(in.byte(5)) * bitCount + 31) / 32 * 4;
    const int64_t needed = int64_t(biSize < 40 ? 40 : biSize) + 4 * colors + stride * in.byte(6);
    const int64_t blockSize = std::max<int64_t>(0, needed + int8_t(in.byte(16)));

    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(blockSize));
    if (h == nullptr) return 0;
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    BITMAPINFOHEADER header{};
    header.biSize = biSize;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = WORD(bitCount);
    header.biCompression = compression;
    header.biXPelsPerMeter = in.int32(8);
    header.biYPelsPerMeter = in.int32(12);
    std::memcpy(p, &header, size_t(std::min<int64_t>(blockSize, sizeof header)));
    const size_t payloadAt = std::min<size_t>(size_t(blockSize), sizeof header);
    if (size > kPrefix && size_t(blockSize) > payloadAt)
        std::memcpy(p + payloadAt, data + kPrefix, std::min(size - kPrefix, size_t(blockSize) - payloadAt));
    if (!callerLock) GlobalUnlock(h);
    const std::vector<BYTE> before = Contents(h);
    const UINT locksBefore = GlobalFlags(h) & GMEM_LOCKCOUNT;

    const int32_t p0 = in.int32(17), p1 = in.int32(21), p2 = in.int32(25), p3 = in.int32(29);
    DOTPURGE_SESSION* session = DESPECKLE_Init("fuzz", nullptr);
    int64_t result = 0;
    switch (selector) {
        case 0: result = DESPECKLE_RemovePoints(session, h, p0, p1); break;
        case 1: result = DESPECKLE_RemovePointsSmart(session, h, p0, p1); break;
        case 2: result = DESPECKLE_RemovePointsZonal(session, h, p0, p1, p2, p3); break;
        default: result = DESPECKLE_RemoveGrayNoise(session, h, p0 & 3); break;
    }
    DESPECKLE_Done(session);

    Check(GlobalFlags(h) != GMEM_INVALID_HANDLE);  // never freed
    Check((GlobalFlags(h) & GMEM_LOCKCOUNT) == locksBefore);
    const std::vector<BYTE> after = Contents(h);
    switch (result) {
        case DOTPURGE_E_HEADER_SIZE:
        case DOTPURGE_E_COMPRESSION:
        case DOTPURGE_E_BAD_BITMAP:
            Check(after == before);
            break;
        case DOTPURGE_E_NEED_1BIT:
        case DOTPURGE_E_NEED_8BIT:
        case DOTPURGE_E_DIVISION:
            if (biSize > 40)
                Check(SameAfterTrim(before, after, biSize, size_t(needed) - biSize));
            else
                Check(after == before);
            break;
        default:
            Check(result >= 0);
    }
    if (callerLock) GlobalUnlock(h);
    GlobalFree(h);
    return 0;
}
