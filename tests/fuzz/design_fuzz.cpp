// libFuzzer target over the simulated host's design-file reader, and the
// view export that draws what it read: each input is a design file opened
// in a private folder, exported as a small PNG when it opens, and closed.
// An open either succeeds or names the file in its error.
#include <host/simulator.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string& folder() {
    static std::string dir;
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/design-fuzz-XXXXXX";
    if (!::mkdtemp(&pattern[0])) std::abort();
    folder() = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
    });
    // Relative raster names resolve in the private folder, which holds the
    // seeds' raster: a 16 x 8 bilevel BMP.
    if (::chdir(pattern.c_str()) != 0) std::abort();
    std::string bmp = "BM";
    const auto u32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) bmp += static_cast<char>(v >> (8 * k));
    };
    const auto u16 = [&](std::uint16_t v) {
        bmp += static_cast<char>(v);
        bmp += static_cast<char>(v >> 8);
    };
    u32(62 + 32), u32(0), u32(62), u32(40), u32(16), u32(8), u16(1), u16(1), u32(0), u32(32), u32(2835), u32(2835),
        u32(2), u32(0);
    u32(0x00FFFFFF), u32(0);
    for (int y = 0; y < 8; ++y) bmp += y % 3 ? std::string("\x0f\xf0\0\0", 4) : std::string("\0\0\0\0", 4);
    std::ofstream(pattern + "/scan.bmp", std::ios::binary) << bmp;
    hostsim::reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Raster names of devices (an endless or blocking file) are not design files' business.
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* device : {"/dev", "/proc", "/sys", "\\dev", "\\proc", "\\sys"})
        if (text.find(device) != std::string::npos) return 0;
    const std::string design = folder() + "/design.json";
    std::FILE* f = std::fopen(design.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const std::string error = hostsim::openDesign(design);
    if (!error.empty() && error.rfind(design + ": ", 0) != 0) std::abort();
    if (error.empty()) hostsim::keyin("view export 1 " + folder() + "/view.png 24 16");
    hostsim::reset();
    return 0;
}
