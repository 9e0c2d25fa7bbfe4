// A full disk is named as such: the host's disk-full status for a design
// file, the system's reason for an image file whose last write came up short.
#include "host_fixture.h"

#include <sys/mount.h>

#include <fstream>

namespace hosttest {
namespace {

class FullDisk : public HostFixture {
  protected:
    void SetUp() override {
        HostFixture::SetUp();
        disk_ = path("tiny");
        ::mkdir(disk_.c_str(), 0755);
        // A 64 KB file system of its own (root may mount one: CI runs as root).
        if (::mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a small tmpfs here";
        mounted_ = true;
        std::ofstream fill(disk_ + "/fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    void TearDown() override {
        if (mounted_) ::umount(disk_.c_str());
        HostFixture::TearDown();
    }
    std::string disk_;
    bool mounted_ = false;
};

TEST_F(FullDisk, ADesignSavedToAFullDiskGivesTheDiskFullStatus) {
    openDesign(nlohmann::json::array());
    const std::string err = hostsim::saveDesign(disk_ + "/design.json");
    EXPECT_NE(err.find("status " + std::to_string(MDLERR_DISKFULL)), std::string::npos) << err;
}

TEST_F(FullDisk, AnImageWrittenToAFullDiskSaysSo) {
    imagefile::Image img = imagefile::blank(400, 400, 8);
    img.type = imagefile::FileType::Tiff;
    try {
        imagefile::write(disk_ + "/scan.tif", img);
        FAIL() << "the write succeeded on a full disk";
    } catch (const imagefile::Error& e) {
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace hosttest
