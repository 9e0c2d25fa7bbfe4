// Shared fixture of the host tests: a temporary folder, small image files
// made through imagefile, a design file over them, and the open session.
#pragma once

#include <host/mdl.h>
#include <host/simulator.h>
#include <imagefile/imagefile.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace hosttest {

// Reads the whole file as raw bytes; if the file cannot be opened the stream fails and the result
// is empty.
inline std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 1-bit image from rows of '.' (0) and '#' (1), palette {white, black} unless given.
inline imagefile::Image bitImage(const std::vector<std::string>& rows, imagefile::FileType type) {
    // Width comes from the first row and height from the row count, so rows must be non-empty and
    // each as long as the first.
    imagefile::Image img = imagefile::blank(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 1);
    // Pixels are packed most significant bit first: x = 9 lands in byte 9 >> 3 = 1 under mask 0x80
    // >> (9 & 7) = 0x40.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#')
                img.row(y)[x >> 3] = static_cast<std::uint8_t>(img.row(y)[x >> 3] | (0x80 >> (x & 7)));
    img.type = type;
    return img;
}

// Each test gets a fresh folder under /tmp from mkdtemp and a reset simulator; TearDown unloads
// applications, resets again and deletes the folder with rm -rf.
class HostFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pelhost-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        hostsim::reset();
    }
    void TearDown() override {
        hostsim::unloadAll();
        hostsim::reset();
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // The image is taken by value so its type can be set from the file name's extension; PNG
    // output is also given Deflate compression.
    void writeImage(const std::string& name, imagefile::Image img) {
        img.type = imagefile::typeFromName(name);
        if (img.type == imagefile::FileType::Png) img.compression = imagefile::Compression::Deflate;
        imagefile::write(path(name), img);
    }
    // Opens a design with one model holding `rasters` (JSON attachment objects).
    void openDesign(const nlohmann::json& rasters, const nlohmann::json& extra = nlohmann::json::object()) {
        // The extra members come first and "models" is set after them, so a "models" entry in
        // extra is replaced.
        nlohmann::json d = extra;
        d["models"] = nlohmann::json::array({nlohmann::json{{"name", "Default"}, {"rasters", rasters}}});
        std::ofstream(path("design.json")) << d.dump(2);
        // An empty string from openDesign means the design opened; anything else is its error
        // text.
        ASSERT_EQ(hostsim::openDesign(path("design.json")), "");
    }
    // Walks the active model's raster collection to its end even after a match, then releases both
    // iterators; an index past the last raster gives nullptr.
    DgnRasterP raster(std::size_t index) {
        DgnRasterCollection& c = DgnRasterCollection::GetRasters(mdlModelRef_getActive());
        DgnRasterIterator* it = c.Begin();
        DgnRasterIterator* end = c.End();
        DgnRasterP found = nullptr;
        for (std::size_t i = 0; it->IsDifferent(end); it->MoveToNext(), ++i)
            if (i == index) found = it->GetCurrent();
        it->Release();
        end->Release();
        return found;
    }
    std::string dir_;
};

}  // namespace hosttest
