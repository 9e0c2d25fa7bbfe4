// Shared fixture of the raster layer tests: a temporary folder with small
// image files, a design over them, the plug-in loaded into the simulated host,
// and helpers to run the layer's functions as the plug-in and read back what
// the user was shown.
#pragma once

#include "blocks.h"
#include "globals.h"
#include "messages.h"
#include "output.h"
#include "polarity.h"
#include "rasterinfo.h"

#include <host/mdl.h>
#include <host/simulator.h>
#include <host/simulator_apps.h>
#include <imagefile/imagefile.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rastertest {

inline std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) { return std::ifstream(path).good(); }

// A 1-bit image from rows of '.' (value 0) and '#' (value 1) with the palette
// of value 0 and value 1 (white and black unless given).
inline imagefile::Image bits(const std::vector<std::string>& rows, imagefile::Color zero = {255, 255, 255, 255},
                             imagefile::Color one = {0, 0, 0, 255}) {
    imagefile::Image img = imagefile::blank(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 1);
    img.palette = {zero, one};
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#')
                img.row(y)[x >> 3] = static_cast<std::uint8_t>(img.row(y)[x >> 3] | (0x80 >> (x & 7)));
    return img;
}

// A 1-bit image of w x h pixels with value 1 where `ink` says.
template <typename Ink>
imagefile::Image bitsWhere(int w, int h, Ink ink) {
    std::vector<std::string> rows(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink(x, y)) rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    return bits(rows);
}

// An image of the given depth whose bytes count up from `seed`.
inline imagefile::Image counting(int w, int h, int bitsPerPixel, int seed = 0) {
    imagefile::Image img = imagefile::blank(w, h, bitsPerPixel);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>(seed + i * 7);
    return img;
}

class RasterFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pelmend-raster-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "PELMEND_DISABLE"}) {
            const char* v = std::getenv(var);
            saved_.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
        }
        setenv("HOME", (dir_ + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        unsetenv("PELMEND_DISABLE");
        hostsim::reset();
        hostsim::setApplicationPath({PELMEND_BIN_DIR});
    }
    void TearDown() override {
        hostsim::unloadAll();
        hostsim::reset();
        EXPECT_EQ(ps__rasters, nullptr) << "the unload drops the raster records";
        EXPECT_EQ(pv__backups, nullptr) << "the unload drops the backup register";
        for (const auto& s : saved_) {
            if (s.second)
                setenv(s.first.c_str(), s.second->c_str(), 1);
            else
                unsetenv(s.first.c_str());
        }
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    void writeImage(const std::string& name, imagefile::Image img) {
        img.type = imagefile::typeFromName(name);
        if (img.type == imagefile::FileType::Png) img.compression = imagefile::Compression::Deflate;
        imagefile::write(path(name), img);
    }

    // A raster attachment of `file` (JSON) with one design unit a pixel unless changed.
    static nlohmann::json attachment(const std::string& file, nlohmann::json extra = nlohmann::json::object()) {
        extra["file"] = file;
        return extra;
    }

    // Opens a design over `rasters` and loads the plug-in.
    void open(const std::vector<nlohmann::json>& list) {
        nlohmann::json rasters = nlohmann::json::array();
        for (const auto& r : list) rasters.push_back(r);
        nlohmann::json d;
        d["models"] = nlohmann::json::array({nlohmann::json{{"name", "Default"}, {"rasters", rasters}}});
        std::ofstream(path("design.json")) << d.dump(2);
        hostsim::unloadAll();
        ASSERT_EQ(hostsim::openDesign(path("design.json")), "");
        key("mdl load pelmend");
        hostsim::clearRecords();
    }

    void key(const std::string& line) { EXPECT_EQ(hostsim::keyin(line), "") << line; }

    // Runs `f` as the plug-in.
    void as(const std::function<void()>& f) { ASSERT_TRUE(hostsim::callAs("pelmend", f)); }

    // The attachment of `name` (a file of the folder), or null.
    DgnRasterP rasterOf(const std::string& name) {
        DgnRasterP r = nullptr;
        as([&] { r = pv_rasterByFile(path(name).c_str()); });
        return r;
    }

    // Opens the record of `name` as a command would: pv__raster, then the record.
    t_rasterInfo* openRecord(const std::string& name, int allowReadOnly = 0, int matchDepth = 0) {
        t_rasterInfo* rec = nullptr;
        as([&] {
            pv__raster = pv_rasterByFile(path(name).c_str());
            rec = ps_rasterOpen(pv__raster, allowReadOnly, matchDepth);
            ps__raster = rec;
        });
        return rec;
    }

    // Texts of the message boxes shown so far, in order.
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        for (const auto& r : hostsim::records())
            if (r.kind == "box") out.push_back(r.text);
        return out;
    }
    std::vector<std::string> center() const {
        std::vector<std::string> out;
        for (const auto& r : hostsim::records())
            if (r.kind == "center") out.push_back(r.text);
        return out;
    }

    std::string dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace rastertest

// Makes the grouping locale "en_US.UTF-8" available: compiled once from the
// system's locale sources into a private folder named by LOCPATH. The
// process locale is left as it was; a test selects the locale itself.
inline bool groupingLocaleAvailable() {
    static int ready = -1;
    if (ready < 0) {
        char tmpl[] = "/tmp/pelmend-locale-XXXXXX";
        const std::string dir = mkdtemp(tmpl);
        const std::string cmd = "localedef -i en_US -f UTF-8 '" + dir + "/en_US.UTF-8' >/dev/null 2>&1";
        const std::string previous = std::setlocale(LC_ALL, nullptr);
        ready = std::system(cmd.c_str()) == 0 && setenv("LOCPATH", dir.c_str(), 1) == 0 &&
                std::setlocale(LC_ALL, "en_US.UTF-8") != nullptr;
        std::setlocale(LC_ALL, previous.c_str());
    }
    return ready == 1;
}
