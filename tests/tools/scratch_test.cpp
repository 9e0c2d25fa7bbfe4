// The scratch raster area: attaching it over a dragged band with the picked
// raster's size, the question when one is attached, its folder, and detaching
// it by command and when the design file closes.
#include "tools_fixture.h"

#include "blocks.h"
#include "scratch.h"

#include <host/raster.h>

namespace toolstest {
namespace {

class Scratch : public ToolsFixture {
  protected:
    std::string scratchFile() const { return path("design_pelmend_scratch.tif"); }

    // One 2000 x 1000 raster with paper everywhere, one design unit a pixel.
    void wideRaster() {
        // The design holds wide.tif as its only raster, so the attach in the tests takes it
        // without asking for a pick point.
        write("wide.tif", picture(rowsWhere(2000, 1000, [](int x, int y) { return x == 7 && y == 7; })));
        open(nlohmann::json::array({at("wide.tif")}));
    }

    // A failing host call is reported, and the zero-initialised struct is still returned, so any
    // later extent checks compare against zeros.
    MSRasterGeoReferenceInfo geoOf(DgnRasterP raster) {
        MSRasterGeoReferenceInfo geo{};
        EXPECT_EQ(mdlRaster_geoReferenceInfoGet(&geo, raster), 0);
        return geo;
    }

    // The scratch raster as the plug-in reads it: true when every pixel reads
    // as paper (no set bit).
    bool scratchReadsBlank() {
        // This starts false so that an ASSERT failing inside the lambda, which only leaves the
        // lambda, makes the helper report "not blank".
        bool blank = false;
        as([&] {
            pv__raster = pv_scratchFind();
            ps__raster = ps_rasterOpen(pv__raster, 1, 0);
            ASSERT_NE(ps__raster, nullptr);
            std::uint8_t* buffer = nullptr;
            MSRasterBlockFormat format{};
            format.colorMode = ps__raster->colorMode;
            Point2d size{};
            ASSERT_EQ(j_blockRead(&buffer, &format, &ps__raster->whole, &size), 0);
            blank = true;
            // Each byte of the block read is checked; a single non-zero byte turns blank false,
            // and the && keeps it false for the remaining bytes.
            for (std::int32_t i = 0, n = j_blockSize(&size); i < n; ++i) blank = blank && buffer[i] == 0;
            v_blockFree(&buffer);
        });
        return blank;
    }
};

// The band takes the picked raster's 2:1 ratio. Starting at (100,100), the cursor at (500,90)
// gives dx 400 and dy -10; sideways wins, so dy = 400 * 1000 / 2000 = 200. The cursor at (110,400)
// gives dy 300, so dx = 300 * 2 = 600.
TEST_F(Scratch, DraggingMostlySidewaysGivesABandOfThePickedRastersRatioAndAnEmptyRasterOfItsSize) {
    wideRaster();
    key("pelmend scratch attach");  // the only raster is taken without a pick
    EXPECT_EQ(lastPrompt(), "Enter the first corner of the scratch area");
    EXPECT_EQ(s__globals.ScratchWidth, 2000);
    EXPECT_EQ(s__globals.ScratchHeight, 1000);
    key("point 100,100");
    EXPECT_EQ(lastPrompt(), "Enter the opposite corner of the scratch area");
    // Mostly sideways and down: the height follows the width with dx's sign.
    key("cursor 500,90");
    EXPECT_DOUBLE_EQ(d__scratchDx, 400.0);
    EXPECT_DOUBLE_EQ(d__scratchDy, 200.0);
    EXPECT_DOUBLE_EQ(ShapePoints[2].x, 500.0);
    EXPECT_DOUBLE_EQ(ShapePoints[2].y, 300.0);
    // Mostly up: the width follows the height.
    key("cursor 110,400");
    EXPECT_DOUBLE_EQ(d__scratchDy, 300.0);
    EXPECT_DOUBLE_EQ(d__scratchDx, 600.0);
    key("point 500,90");
    EXPECT_TRUE(center().empty()) << (center().empty() ? "" : center()[0]);

    // The scratch file has the picked raster's pixel size of 2000 x 1000 whatever the band, so it
    // is placed at 0.2 design units a pixel.
    imagefile::Image img = imagefile::read(scratchFile());
    EXPECT_EQ(img.width, 2000);
    EXPECT_EQ(img.height, 1000);
    DgnRasterP scratch = rasterOf("design_pelmend_scratch.tif");
    ASSERT_NE(scratch, nullptr);
    MSRasterGeoReferenceInfo geo = geoOf(scratch);
    EXPECT_DOUBLE_EQ(geo.origin.x, 100.0);
    EXPECT_DOUBLE_EQ(geo.origin.y, 100.0);
    EXPECT_DOUBLE_EQ(geo.extentX, 400.0);
    EXPECT_DOUBLE_EQ(geo.extentY, 200.0);
    EXPECT_EQ(geo.rotation, 0.0);
    EXPECT_TRUE(scratchReadsBlank()) << "the new scratch raster shows paper";
    // The picked raster keeps its own geometry at its next open.
    t_rasterInfo* wide = openRecord("wide.tif");
    ASSERT_NE(wide, nullptr);
    EXPECT_DOUBLE_EQ(wide->pixelSizeX, 1.0);
}

// Worked cases from (500,500). For (100,450), dx is -400, so dy is -200 and the band spans x
// 100..500 and y 300..500. For (900,450), dx is +400, giving y 500..700. For (100,550) the cursor
// moved up, but dx is still -400, so the result matches the first case.
TEST_F(Scratch, ABandDrawnTowardsSmallerXOrYLiesOverTheBand) {
    wideRaster();
    struct Case {
        const char* first;
        const char* second;
        double x, y;  // expected lower-left corner; the band is 400 x 200, dy of dx's sign
    };
    for (const Case& c : {Case{"point 500,500", "point 100,450", 100, 300}, Case{"point 500,500", "point 900,450", 500, 500},
                          Case{"point 500,500", "point 100,550", 100, 300}}) {
        keys({"pelmend scratch attach", c.first, c.second});
        DgnRasterP scratch = rasterOf("design_pelmend_scratch.tif");
        ASSERT_NE(scratch, nullptr);
        MSRasterGeoReferenceInfo geo = geoOf(scratch);
        EXPECT_DOUBLE_EQ(geo.origin.x, c.x) << c.second;
        EXPECT_DOUBLE_EQ(geo.origin.y, c.y) << c.second;
        EXPECT_DOUBLE_EQ(geo.extentX, 400.0) << c.second;
        EXPECT_DOUBLE_EQ(geo.extentY, 200.0) << c.second;
        // The detach clears the way so that the next attach in the loop does not meet the
        // already-attached question.
        key("pelmend scratch detach");
    }
}

TEST_F(Scratch, AttachedAgainAskingNoChangesNothingAndYesReplacesIt) {
    wideRaster();
    // From (0,0) to (200,0), dx is 200 and dy is 0, which gives a band 200 x 100.
    keys({"pelmend scratch attach", "point 0,0", "point 200,0"});
    ASSERT_NE(rasterOf("design_pelmend_scratch.tif"), nullptr);
    const auto before = fileBytes(scratchFile());
    const auto geoBefore = geoOf(rasterOf("design_pelmend_scratch.tif"));
    hostsim::clearRecords();

    // Two rasters now: the pick comes first.
    keys({"pelmend scratch attach", "answer no", "point 1500,800"});
    EXPECT_EQ(texts("box"), std::vector<std::string>{
                                "A raster scratch area is already attached. Would you like to detach it? (Only one "
                                "raster scratch area is supported at a time.)"});
    hostsim::clearRecords();
    // Answering no ends the command, so a further point starts nothing and no box is shown.
    key("point 10,10");
    EXPECT_TRUE(texts("box").empty()) << "the default command runs: the point goes nowhere";
    EXPECT_EQ(fileBytes(scratchFile()), before);
    EXPECT_DOUBLE_EQ(geoOf(rasterOf("design_pelmend_scratch.tif")).extentX, geoBefore.extentX);

    // Answering yes detaches the old scratch raster first. Then (0,0) to (0,400) is mostly upward,
    // so dx = 400 * 2 = 800.
    keys({"pelmend scratch attach", "answer yes", "point 1500,800", "point 0,0", "point 0,400"});
    DgnRasterP scratch = rasterOf("design_pelmend_scratch.tif");
    ASSERT_NE(scratch, nullptr);
    EXPECT_DOUBLE_EQ(geoOf(scratch).extentY, 400.0);
    EXPECT_DOUBLE_EQ(geoOf(scratch).extentX, 800.0);
}

TEST_F(Scratch, ResetGoesBackAPhase) {
    wideRaster();
    // A reset after the first corner returns to the first-corner phase with no points kept; the
    // following two points still place a band.
    keys({"pelmend scratch attach", "point 0,0", "reset"});
    EXPECT_EQ(lastPrompt(), "Enter the first corner of the scratch area");
    EXPECT_EQ(PointCount, 0);
    keys({"point 10,10", "point 210,10"});
    EXPECT_NE(rasterOf("design_pelmend_scratch.tif"), nullptr);
}

TEST_F(Scratch, FindingTheScratchRasterLeavesItsFileAsItIs) {
    wideRaster();
    keys({"pelmend scratch attach", "point 0,0", "point 200,0"});
    const auto before = fileBytes(scratchFile());
    DgnRasterP found = nullptr;
    as([&] { found = pv_scratchFind(); });
    EXPECT_EQ(found, rasterOf("design_pelmend_scratch.tif"));
    EXPECT_EQ(fileBytes(scratchFile()), before);
    // A new attach over an existing file keeps it until the band is placed.
    keys({"pelmend scratch detach", "pelmend scratch attach", "point 10,10"});
    EXPECT_EQ(fileBytes(scratchFile()), before);
}

// With option 2 the folder comes from ScratchDir: an empty value and a folder that does not exist
// each stop the attach with a box. With option 1 the file goes beside the design.
TEST_F(Scratch, Folders) {
    wideRaster();
    struct Case {
        int option;
        std::string folder;
        std::vector<std::string> boxes;
        std::string file;  // written scratch file, "" for none
    };
    const std::string sub = path("scratch");
    // The folder is made beforehand because, as the second case shows, a missing folder is
    // reported rather than created.
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    const std::vector<Case> cases = {
        {2, "", {"You haven't specified folder for scratch raster."}, ""},
        {2, path("missing/deeper"),
         {"Folder for scratch raster \"" + path("missing/deeper") +
          "\" is not valid. Please specify valid folder."},
         ""},
        {2, sub, {}, sub + "/design_pelmend_scratch.tif"},
        {1, "", {}, scratchFile()},
    };
    for (const Case& c : cases) {
        hostsim::clearRecords();
        s__globals.ScratchDirOption = c.option;
        // ScratchDir is a fixed buffer; snprintf cuts a longer path to its size.
        std::snprintf(s__globals.ScratchDir, sizeof s__globals.ScratchDir, "%s", c.folder.c_str());
        key("pelmend scratch attach");
        EXPECT_EQ(texts("box"), c.boxes) << c.folder;
        if (c.file.empty()) {
            // After a folder error the attach never asks for the first corner.
            EXPECT_NE(lastPrompt(), "Enter the first corner of the scratch area") << "no band";
            continue;
        }
        keys({"point 0,0", "point 100,0"});
        // A width of 2000 confirms the file written in that folder has the picked raster's size.
        EXPECT_EQ(imagefile::read(c.file).width, 2000) << c.file;
        key("pelmend scratch detach");
    }
}

// Without a scratch raster the detach reports that once. With one attached, both the detach and a
// design close end it silently; the detach removes the raster from the design but leaves the file
// on disk.
TEST_F(Scratch, DetachWithoutScratchRasterSaysSoAndTheDesignCloseSaysNothing) {
    wideRaster();
    key("pelmend scratch detach");
    EXPECT_EQ(texts("box"), std::vector<std::string>{"Raster scratch area is not attached."});

    keys({"pelmend scratch attach", "point 0,0", "point 200,0"});
    hostsim::clearRecords();
    key("pelmend scratch detach");
    EXPECT_TRUE(texts("box").empty());
    EXPECT_EQ(rasterOf("design_pelmend_scratch.tif"), nullptr);
    EXPECT_TRUE(exists(scratchFile())) << "the file stays on disk";

    keys({"pelmend scratch attach", "point 0,0", "point 200,0"});
    hostsim::clearRecords();
    key("design close");
    EXPECT_TRUE(texts("box").empty());
}

}  // namespace
}  // namespace toolstest
