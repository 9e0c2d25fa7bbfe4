// The tool framework's starters and shapes: rasters to work on, the pick, the
// brush start, blocks in rotated views, long fences and area settings that
// start nothing.
#include "tools_fixture.h"

#include <cmath>

namespace toolstest {
namespace {

// The exact text the tools put in a message box when the model has no raster attachment; the first
// test compares the whole box list against it, so any change to the wording must be made here too.
const char* const kNoRasters = "The active model doesn't contain any raster reference attachments.";

class Starters : public ToolsFixture {
  protected:
    // One 40 x 30 picture with a single ink pixel at (5,5), attached at the origin at one design
    // unit a pixel. That lone pixel is the one speckle the despeckle pick later reports, and the
    // 30-pixel side sets the brush size.
    void oneRaster() {
        write("one.tif", picture(rowsWhere(40, 30, [](int x, int y) { return x == 5 && y == 5; })));
        open(nlohmann::json::array({at("one.tif")}));
    }
    // The records are cleared first so that only the answer to the reset counts. A tool that has
    // ended leaves the list empty, so the result is false.
    bool toolRunning() {
        hostsim::clearRecords();
        key("reset");  // a running tool answers a reset with a prompt or a message
        return !hostsim::records().empty();
    }
};

TEST_F(Starters, NoRasterAttachmentStartsNothing) {
    open(nlohmann::json::array());
    // Records are cleared for each command, so each comparison sees only that command's box and
    // prompts.
    for (const char* command : {"pelmend despeckle", "pelmend brush", "pelmend deskew"}) {
        hostsim::clearRecords();
        key(command);
        EXPECT_EQ(texts("box"), std::vector<std::string>{kNoRasters}) << command;
        EXPECT_TRUE(texts("prompt").empty()) << command;
    }
}

TEST_F(Starters, WithOneRasterTheBrushStartsAtOnceAndDespeckleWaitsForAPick) {
    oneRaster();
    key("pelmend brush");
    EXPECT_TRUE(texts("box").empty());
    EXPECT_EQ(std::find(texts("prompt").begin(), texts("prompt").end(), "Identify the raster"), texts("prompt").end())
        << "no pick";
    // The smaller side is 30 pixels, and 30 / 5 gives 6.
    EXPECT_EQ(s__globals.BrushSize, 6.0) << "a fifth of the smaller side (30 pixels)";
    // With a brush of 6 centred at (20,15), the outline is a closed square of five points with a
    // half-side of 3, which puts one corner at x 17 and the opposite one at y 18.
    key("cursor 20,15");
    EXPECT_EQ(ShapeCount, 5);
    EXPECT_DOUBLE_EQ(ShapePoints[0].x, 17.0);
    EXPECT_DOUBLE_EQ(ShapePoints[2].y, 18.0);
    key("point 20,15");  // ends the command without changing a pixel
    EXPECT_FALSE(toolRunning());

    hostsim::clearRecords();
    // With this mode the command asks for a raster before it does anything, unlike the brush.
    s__globals.DespeckleMode = 5;
    key("pelmend despeckle");
    EXPECT_EQ(lastPrompt(), "Identify the raster");
    EXPECT_TRUE(texts("box").empty());
    // A pick beside the raster goes on picking; one on it despeckles.
    keys({"point 100,100", "answer no", "point 10,10"});
    EXPECT_EQ(texts("box"), (std::vector<std::string>{
                                "Raster not found.", "PelMender has found 1 speckle. Would you like to remove it?"}));
}

TEST_F(Starters, BlockInARotatedViewIsARectangleInTheViewsAxes) {
    oneRaster();
    s__globals.DespeckleMode = 1;
    // View 1 is turned by 30, so a block picked in it has edges that are not parallel to the
    // design axes.
    key("view set 1 -50,-50 150,150 30");
    keys({"pelmend despeckle", "point 5,5", "point 30,25"});
    ASSERT_EQ(ShapeCount, 5);
    RotMatrix m;
    // The matrix takes design coordinates into the axes of view 1, and rotating each corner by it
    // gives the view-aligned check below.
    ASSERT_EQ(mdlRMatrix_fromView(&m, 1, false), 0);
    // In view axes the outline is axis-parallel: every edge runs along x or y.
    for (int i = 0; i < 4; ++i) {
        DPoint3d a = ShapePoints[i], b = ShapePoints[i + 1];
        mdlRMatrix_rotatePoint(&a, &m);
        mdlRMatrix_rotatePoint(&b, &m);
        EXPECT_TRUE(std::fabs(a.x - b.x) < 1e-9 || std::fabs(a.y - b.y) < 1e-9) << "edge " << i;
        // ... and in design axes it is turned: no edge is axis-parallel there.
        EXPECT_GT(std::fabs(ShapePoints[i].x - ShapePoints[i + 1].x), 1.0) << "edge " << i;
        EXPECT_GT(std::fabs(ShapePoints[i].y - ShapePoints[i + 1].y), 1.0) << "edge " << i;
    }
    // The two picks stay as the opposite corners 0 and 2, and the other two corners are worked out
    // in view axes. Point 4 repeats point 0 and closes the outline.
    EXPECT_DOUBLE_EQ(ShapePoints[0].x, 5.0);
    EXPECT_DOUBLE_EQ(ShapePoints[2].x, 30.0);
    EXPECT_DOUBLE_EQ(ShapePoints[2].y, 25.0);
    EXPECT_EQ(ShapePoints[4].x, ShapePoints[0].x);
}

TEST_F(Starters, LongFenceIsCutTo5000Points) {
    oneRaster();
    s__globals.DespeckleMode = 0;
    // A circle this large strokes (chord error 1 design unit) to far more than 5000 points.
    key("fence circle 20,15 20000000");
    MSElementDescr* descr = nullptr;
    ASSERT_EQ(mdlFence_toElement(&descr), 0);
    DPoint3d* stroked = nullptr;
    int count = 0;
    // The stroke with a chord error of 1 gives the reference outline and its full point count,
    // which must exceed kShapeMax for the cut to be tested.
    ASSERT_EQ(mdlElmdscr_stroke(&stroked, &count, descr, 1.0), 0);
    mdlElmdscr_freeAll(&descr);
    ASSERT_GT(count, kShapeMax);
    key("pelmend despeckle");
    EXPECT_EQ(FenceWasDefined, 1);
    ASSERT_EQ(ShapeCount, kShapeMax);
    // Sampling every 499th index, starting at 0, shows that the kept points are the leading points
    // of the stroke, in order, and not a thinned copy.
    for (int i = 0; i < kShapeMax; i += 499) {
        EXPECT_EQ(ShapePoints[i].x, stroked[i].x) << i;
        EXPECT_EQ(ShapePoints[i].y, stroked[i].y) << i;
    }
    // The stroke buffer came from the host, so it goes back through the host's free.
    dlmSystem_mdlFree(stroked);
}

TEST_F(Starters, AreaSettingsWithoutAnOperationStartNothing) {
    oneRaster();
    struct Case {
        const char* command;
        // A pointer to member, so one loop can set a different setting for each case. The values
        // stay in s__globals, so later cases run with the settings that earlier cases left behind.
        std::int32_t t_globals::*setting;
        int value;
    };
    const Case cases[] = {
        {"pelmend copy", &t_globals::ModifyMode, 4},   {"pelmend delete", &t_globals::ModifyMode, 6},
        {"pelmend crop", &t_globals::ModifyMode, 4},   {"pelmend despeckle", &t_globals::DespeckleMode, 4},
        {"pelmend stamp", &t_globals::StampMode, 6},
    };
    for (const Case& c : cases) {
        hostsim::clearRecords();
        s__globals.*c.setting = c.value;
        key(c.command);
        EXPECT_TRUE(texts("prompt").empty()) << c.command;
        EXPECT_TRUE(texts("box").empty()) << c.command;
        EXPECT_FALSE(toolRunning()) << c.command;
    }
}

TEST_F(Starters, ShapeFollowsTheCursorMovedOnlyForDelete) {
    // The shape is two points around the anchor (1,0). The destination is (10,10), with scales of
    // 2 and 3 and a turn of 90. The z of 5 on the shape points must become the destination's 0.
    ShapeCount = 2;
    ShapePoints[0] = DPoint3d{1, 0, 5};
    ShapePoints[1] = DPoint3d{3, 2, 5};
    AnchorPoint = DPoint3d{1, 0, 0};
    s__globals.RotationAngle = 90;
    s__globals.ScaleX = 2;
    s__globals.ScaleY = 3;
    const DPoint3d to{10, 10, 0};
    struct Case {
        int command;
        DPoint3d second;  // where ShapePoints[1] goes
    };
    // Delete: moved by (9, 10). Others: (2, 2) scaled to (4, 6), turned a quarter to (-6, 4).
    const Case cases[] = {{3, {12, 12, 0}}, {7, {4, 14, 0}}, {1, {4, 14, 0}}};
    for (const Case& c : cases) {
        CurrentCommand = c.command;
        DPoint3d out[2];
        // Point 0 sits on the anchor, so it always lands on the destination (10,10). Only point 1
        // shows how the command changes the offset from the anchor.
        v_shapeTransform(out, &to);
        EXPECT_NEAR(out[0].x, 10, 1e-9) << c.command;
        EXPECT_NEAR(out[0].y, 10, 1e-9) << c.command;
        EXPECT_NEAR(out[1].x, c.second.x, 1e-9) << c.command;
        EXPECT_NEAR(out[1].y, c.second.y, 1e-9) << c.command;
        EXPECT_EQ(out[1].z, 0.0);
    }
}

TEST_F(Starters, HybridModeEditsTheElementsInsideTheFence) {
    // A blank picture, because only the design elements are checked here.
    write("one.tif", picture(rowsWhere(40, 30, [](int, int) { return false; })));
    struct Case {
        const char* command;
        std::vector<std::vector<double>> lines;  // x0, y0, x1, y1 of the model's lines afterwards
    };
    // The line (2,2)-(4,4) inside the fence, (30,2)-(32,2) outside; anchor (0,0),
    // destination (10,0), a quarter turn.
    const Case cases[] = {
        {"pelmend copy", {{2, 2, 4, 4}, {30, 2, 32, 2}, {8, 2, 6, 4}}},
        {"pelmend move", {{8, 2, 6, 4}, {30, 2, 32, 2}}},
        {"pelmend delete", {{30, 2, 32, 2}}},
    };
    for (const Case& c : cases) {
        // The design file is written again for every case, so each command starts from the same
        // two lines.
        nlohmann::json d;
        d["models"] = nlohmann::json::array({nlohmann::json{
            {"name", "Default"},
            {"rasters", nlohmann::json::array({at("one.tif")})},
            {"elements", nlohmann::json::array({nlohmann::json{{"type", "line"}, {"points", {{2, 2}, {4, 4}}}},
                                                nlohmann::json{{"type", "line"}, {"points", {{30, 2}, {32, 2}}}}})}}});
        std::ofstream(path("design.json")) << d.dump();
        ASSERT_EQ(hostsim::openDesign(path("design.json")), "");
        key("mdl load pelmend");
        s__globals.ModifyMode = 0;
        s__globals.HybridMode = 1;
        s__globals.RotationAngle = 90;
        keys({"fence place 1,1 8,1 8,8 1,8", c.command});
        ASSERT_EQ(FenceWasDefined, 1) << c.command;
        // What a fence operation does after its raster part.
        ASSERT_TRUE(hostsim::callAs("pelmend", [] {
            AnchorPoint = DPoint3d{0, 0, 0};
            ElementDestination = DPoint3d{10, 0, 0};
            mdlFence_process(&ElementDestination);
        }));
        ASSERT_EQ(hostsim::saveDesign(path("saved.json")), "");
        nlohmann::json saved = nlohmann::json::parse(std::ifstream(path("saved.json")));
        const auto& elements = saved["models"][0]["elements"];
        ASSERT_EQ(elements.size(), c.lines.size()) << c.command;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const auto& p = elements[i]["points"];
            EXPECT_NEAR(p[0][0].get<double>(), c.lines[i][0], 1e-9) << c.command << " line " << i;
            EXPECT_NEAR(p[0][1].get<double>(), c.lines[i][1], 1e-9) << c.command << " line " << i;
            EXPECT_NEAR(p[1][0].get<double>(), c.lines[i][2], 1e-9) << c.command << " line " << i;
            EXPECT_NEAR(p[1][1].get<double>(), c.lines[i][3], 1e-9) << c.command << " line " << i;
        }
        // Everything is unloaded so the next case opens its design and loads the plug-in fresh.
        hostsim::unloadAll();
    }
}

TEST_F(Starters, StampingTheSelectionWithNothingSelectedIsRefused) {
    oneRaster();
    // With this stamp mode, the point asks for the selection, and none has been made.
    s__globals.StampMode = 3;
    keys({"pelmend stamp", "point 10,10"});
    EXPECT_EQ(texts("box"),
              std::vector<std::string>{"No elements are selected. Please select elements to stamp and re-run Stamp."});
}

}  // namespace
}  // namespace toolstest
