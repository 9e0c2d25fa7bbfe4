// libFuzzer target over one image reader through imagefile::read, the call
// the host and the programs use. Built once per file type (FUZZ_TYPE 0 TIFF,
// 1 PNG, 2 BMP, 3 JPEG): the input gets that type's signature and goes to a
// file, which read() sniffs and hands to the reader (a PNG's chunk
// checksums are set right first). Beyond the sanitizers'
// checks it asserts what a caller relies on: an image read is whole (its
// pixel buffer matches its size, a palette image has its palette), and a
// failure is an imagefile::Error whose message begins with the file's name.
#include "imagefile/imagefile.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A small pixel limit keeps each run within the fuzzer's memory limit; the
// readers' checks before allocation are the same at any limit.
constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 22;

struct Type {
    const char* extension;
    const char* signature;
    std::size_t length;
};
constexpr Type kTypes[] = {
    {".tif", "II*\0", 4}, {".png", "\x89PNG\r\n\x1a\n", 8}, {".bmp", "BM", 2}, {".jpg", "\xff\xd8\xff", 3}};
constexpr Type kType = kTypes[FUZZ_TYPE];

std::string& path() {
    static std::string p;
    return p;
}

// libpng refuses a chunk whose checksum is wrong, which nearly every
// mutation makes it: the checksums are set right, so that the mutations
// reach what the chunks say.
void fixChunkChecksums(std::vector<std::uint8_t>& png) {
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                                     std::uint32_t{png[at + 2]} << 8 | png[at + 3];
        if (length > png.size() - at - 12) break;
        const std::uint32_t crc = static_cast<std::uint32_t>(
            ::crc32(::crc32(0, nullptr, 0), png.data() + at + 4, static_cast<uInt>(length + 4)));
        std::uint8_t* out = png.data() + at + 8 + length;
        out[0] = static_cast<std::uint8_t>(crc >> 24);
        out[1] = static_cast<std::uint8_t>(crc >> 16);
        out[2] = static_cast<std::uint8_t>(crc >> 8);
        out[3] = static_cast<std::uint8_t>(crc);
        at += 12 + length;
    }
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    imagefile::setMaxPixels(kFuzzMaxPixels);
    const char* dir = std::getenv("TMPDIR");
    path() = std::string(dir && *dir ? dir : "/tmp") + "/imagefile-fuzz-" + std::to_string(::getpid()) +
             kType.extension;
    std::atexit([] { std::remove(path().c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    // TIFF files may also be big-endian ("MM\0*"); everything else gets the
    // type's signature.
    const bool bigTiff = FUZZ_TYPE == 0 && size >= 4 && std::memcmp(data, "MM\0*", 4) == 0;
    if (!bigTiff) {
        if (bytes.size() < kType.length) bytes.resize(kType.length);
        std::memcpy(bytes.data(), kType.signature, kType.length);
    }
    if (FUZZ_TYPE == 1) fixChunkChecksums(bytes);
    std::FILE* f = std::fopen(path().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    try {
        const imagefile::Image image = imagefile::read(path());
        Check(image.width > 0 && image.height > 0);
        Check(static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) <= kFuzzMaxPixels);
        Check(image.pixels.size() == image.rowBytes() * static_cast<std::size_t>(image.height));
        if (image.bitsPerPixel <= 8) Check(image.palette.size() == (std::size_t{1} << image.bitsPerPixel));
    } catch (const imagefile::Error& e) {
        Check(std::string(e.what()).rfind(path() + ": ", 0) == 0);
    }
    return 0;
}
