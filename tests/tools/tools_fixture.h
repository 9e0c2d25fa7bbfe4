// Shared fixture of the tool tests: a temporary folder with small 1-bit
// pictures written as rows of '.' (paper) and '#' (ink), a design over them,
// the plug-in loaded into the simulated host (the test program links the same
// library, so the tests also see the tool state), and the despeckle library
// called directly for the expected pixels.
#pragma once

#include "raster_fixture.h"

#include "globals.h"
#include "library.h"
#include "rasterinfo.h"
#include "tools.h"

#include <dotpurge.h>
#include <host/mdl.h>
#include <host/simulator.h>
#include <imagefile/imagefile.h>
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace toolstest {

using Rows = std::vector<std::string>;

using rastertest::exists;
using rastertest::fileBytes;

const imagefile::Color kWhite{255, 255, 255, 255};
const imagefile::Color kBlack{0, 0, 0, 255};

// `rows` as a 1-bit image: '#' takes the value whose colour is `ink`.
inline imagefile::Image picture(const Rows& rows, imagefile::Color paper = kWhite, imagefile::Color ink = kBlack) {
    return rastertest::bits(rows, paper, ink);
}

// The rows of a 1-bit file: '#' where the pixel has the colour `ink`.
inline Rows rowsOf(const std::string& path, imagefile::Color ink = kBlack) {
    imagefile::Image img = imagefile::read(path);
    Rows rows(static_cast<std::size_t>(img.height), std::string(static_cast<std::size_t>(img.width), '.'));
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            int v = (img.row(y)[x >> 3] >> (7 - (x & 7))) & 1;
            const imagefile::Color& c = img.palette[static_cast<std::size_t>(v)];
            if (c.red == ink.red && c.green == ink.green && c.blue == ink.blue) rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
        }
    return rows;
}

// w x h pixels of paper with ink where `ink(x, y)` says.
template <typename Ink>
Rows rowsWhere(int w, int h, Ink ink) {
    Rows rows(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink(x, y)) rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    return rows;
}

// What the despeckle library makes of `rows` (ink black), called directly
// on a packed 1-bit bitmap of its own.
inline Rows libraryResult(const Rows& rows, int wMax, int hMax) {
    void* lib = dlopen(PELMEND_BIN_DIR "/libdotpurge.so", RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(lib, nullptr);
    if (!lib) return {};
    auto init = reinterpret_cast<decltype(&DESPECKLE_Init)>(dlsym(lib, "DESPECKLE_Init"));
    auto remove = reinterpret_cast<decltype(&DESPECKLE_RemovePoints)>(dlsym(lib, "DESPECKLE_RemovePoints"));
    auto done = reinterpret_cast<decltype(&DESPECKLE_Done)>(dlsym(lib, "DESPECKLE_Done"));
    const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
    const std::size_t stride = static_cast<std::size_t>((w + 31) / 32 * 4);
    const std::size_t bits = sizeof(BITMAPINFOHEADER) + 8;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bits + stride * static_cast<std::size_t>(h));
    auto* mem = static_cast<std::uint8_t*>(GlobalLock(handle));
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = w;
    header.biHeight = h;
    header.biPlanes = 1;
    header.biBitCount = 1;
    std::memcpy(mem, &header, sizeof header);
    const std::uint8_t table[8] = {0, 0, 0, 0, 255, 255, 255, 0};  // 0 black, 1 white
    std::memcpy(mem + sizeof header, table, 8);
    auto bit = [&](int x, int y) -> std::uint8_t& { return mem[bits + stride * static_cast<std::size_t>(h - 1 - y) + static_cast<std::size_t>(x / 8)]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] != '#') bit(x, y) |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    GlobalUnlock(handle);
    DOTPURGE_SESSION* session = init("test", "test");
    EXPECT_GE(remove(session, handle, wMax, hMax), 0);
    done(session);
    mem = static_cast<std::uint8_t*>(GlobalLock(handle));
    Rows out = rowsWhere(w, h, [&](int x, int y) { return !((bit(x, y) >> (7 - (x & 7))) & 1); });
    GlobalUnlock(handle);
    GlobalFree(handle);
    dlclose(lib);
    return out;
}

// Whether the despeckle library is loaded in this process.
inline bool libraryLoaded() {
    void* lib = dlopen(PELMEND_BIN_DIR "/libdotpurge.so", RTLD_NOW | RTLD_NOLOAD);
    if (lib) dlclose(lib);
    return lib != nullptr;
}

// The raster layer's fixture (private folder and settings, the plug-in
// loaded over a design) with the tools' own helpers.
class ToolsFixture : public rastertest::RasterFixture {
  protected:
    void TearDown() override {
        RasterFixture::TearDown();
        EXPECT_EQ(pv__libraryModule, nullptr) << "the library goes with the command";
        EXPECT_FALSE(libraryLoaded());
    }

    void write(const std::string& name, const imagefile::Image& img) { writeImage(name, img); }

    // A raster attachment at `origin` (one design unit a pixel).
    static nlohmann::json at(const std::string& file, double x = 0, double y = 0) {
        return attachment(file, nlohmann::json{{"origin", {x, y, 0}}});
    }

    // Opens a design over `rasters` with the plug-in loaded; changed settings
    // are saved at unload without asking.
    void open(const nlohmann::json& rasters) {
        RasterFixture::open(rasters);
        s__globals.SaveOnUnload = 1;
    }

    void keys(const std::vector<std::string>& lines) {
        for (const auto& l : lines) key(l);
    }

    std::vector<hostsim::Record> recordsOf(const std::string& kind) const {
        std::vector<hostsim::Record> out;
        for (const auto& r : hostsim::records())
            if (r.kind == kind) out.push_back(r);
        return out;
    }
    std::vector<std::string> texts(const std::string& kind) const {
        std::vector<std::string> out;
        for (const auto& r : recordsOf(kind)) out.push_back(r.text);
        return out;
    }
    std::string lastPrompt() const {
        auto p = texts("prompt");
        return p.empty() ? "" : p.back();
    }

};

}  // namespace toolstest
