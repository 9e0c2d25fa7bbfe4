// libFuzzer target over pelhost's key-in parser: each input is a short
// script (one key-in a line) run against a small design with a raster, in
// a private folder. Key-ins that load programs (mdl) or name files outside
// the folder (a '/' or '\\' in the line) are skipped; everything else, the error
// texts included, runs as pelhost runs it.
#include <host/simulator.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Lines and line length a script may have: enough for every key-in's
// arguments (a fence of a few hundred points).
constexpr int kMostLines = 32;
constexpr std::size_t kLongestLine = 4096;

std::string& folder() {
    static std::string dir;
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/keyin-fuzz-XXXXXX";
    if (!::mkdtemp(&pattern[0])) std::abort();
    folder() = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
    });
    if (::chdir(pattern.c_str()) != 0) std::abort();
    // A 16 x 8 bilevel BMP and a design that attaches it beside two elements.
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
    std::ofstream(pattern + "/design.json")
        << R"({"models": [{"name": "Default", "rasters": [{"file": "scan.bmp", "origin": [0, 0], "extent": [16, 8]}],
              "elements": [{"type": "line", "color": 3, "points": [[0, 0], [16, 8]]},
                           {"type": "shape", "points": [[2, 2], [6, 2], [6, 6]]}]}],
              "views": [{"number": 1, "origin": [0, 0], "extent": [16, 8]}]})";
    hostsim::reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!hostsim::openDesign(folder() + "/design.json").empty()) std::abort();
    const std::string script(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    for (int n = 0; n < kMostLines && at < script.size(); ++n) {
        std::size_t end = script.find('\n', at);
        if (end == std::string::npos) end = script.size();
        std::string line = script.substr(at, std::min(end - at, kLongestLine));
        at = end + 1;
        if (line.find_first_of("/\\") != std::string::npos || line.find("mdl") != std::string::npos ||
            line.find('\0') != std::string::npos)
            continue;
        hostsim::keyin(line);
    }
    hostsim::closeDesign();
    hostsim::reset();
    return 0;
}
