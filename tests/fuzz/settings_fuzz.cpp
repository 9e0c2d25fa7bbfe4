// libFuzzer target over the plug-in's settings file reader: the plug-in is
// loaded into the simulated host as a user would (`mdl load pelmend`, with a
// private settings folder), and each input is read as a settings file by
// its load command, the file picked through the host's file dialog.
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
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/settings-fuzz-XXXXXX";
    if (!::mkdtemp(&pattern[0])) std::abort();
    folder() = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
    });
    ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    ::setenv("HOME", pattern.c_str(), 1);
    std::ofstream(pattern + "/design.json") << R"({"models": [{"name": "Default"}]})";
    hostsim::reset();
    hostsim::setApplicationPath({PELMEND_BIN_DIR});
    if (!hostsim::openDesign(pattern + "/design.json").empty()) std::abort();
    if (!hostsim::keyin("mdl load pelmend").empty()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = folder() + "/fuzz.ini";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    hostsim::keyin("file " + file);
    hostsim::keyin("pelmend settings load");
    hostsim::clearRecords();
    return 0;
}
