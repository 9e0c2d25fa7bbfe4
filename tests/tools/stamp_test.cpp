// The stamp command end to end in the simulated host: designs with elements
// over small rasters, key-ins and answers, and the raster files read back.
//
// Rasters here have one design unit a pixel and their origin at (0, 0), so an
// element point (x, y) with whole coordinates lands on the pixel of column x
// and row (height - y) from the top. The expected pictures are worked out by
// hand from the GDI's rules for the pen the settings give: a one-pixel
// geometric pen paints a horizontal or vertical segment from its start up to
// but not including its end; a pen of width w paints the rows y - w/2 to
// y - w/2 + w - 1; a polygon fills the pixels whose corner point lies inside
// (left and top edges in, right and bottom out) and is then outlined.
#include "tools_fixture.h"

#include "bitmap.h"
#include "stamp.h"

#include <clocale>
#include <fstream>

namespace toolstest {
namespace {

using nlohmann::json;

const char* const kNothingOverRaster = "There are no elements overlapping this raster file to stamp.";

json line(double x0, double y0, double x1, double y1, json extra = json::object()) {
    extra["type"] = "line";
    extra["points"] = json::array({json::array({x0, y0}), json::array({x1, y1})});
    return extra;
}

json shape(const std::vector<std::pair<double, double>>& corners, json extra = json::object()) {
    extra["type"] = "shape";
    extra["points"] = json::array();
    for (const auto& c : corners) extra["points"].push_back(json::array({c.first, c.second}));
    return extra;
}

json rect(double x0, double y0, double x1, double y1, json extra = json::object()) {
    return shape({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, std::move(extra));
}

class Stamp : public ToolsFixture {
  protected:
    // Opens a design over the raster "scan.tif" (and more models when given)
    // whose active model holds `elements`; views as given.
    void openDesign(const json& elements, json extraModels = json::array(), json views = json::array(),
                    const json& more = json::object()) {
        json active{{"name", "Default"}, {"rasters", json::array({at("scan.tif")})}, {"elements", elements}};
        json models = json::array({active});
        for (const auto& m : extraModels) {
            models[0]["references"].push_back(m["name"]);
            models.push_back(m);
        }
        json d{{"models", models}};
        if (!views.empty()) d["views"] = views;
        for (auto it = more.begin(); it != more.end(); ++it) d[it.key()] = it.value();
        std::ofstream(path("design.json")) << d.dump(2);
        hostsim::unloadAll();
        ASSERT_EQ(hostsim::openDesign(path("design.json")), "");
        key("mdl load pelmend");
        s__globals.SaveOnUnload = 1;
        hostsim::clearRecords();
    }
    // A white 1-bit scan of w x h and a design with `elements` over it.
    void openBlank(int w, int h, const json& elements, json views = json::array()) {
        write("scan.tif", picture(Rows(static_cast<std::size_t>(h), std::string(static_cast<std::size_t>(w), '.'))));
        openDesign(elements, json::array(), views);
    }
    // Stamps every element over the raster, answering the question `answer`.
    void stampAll(const std::string& answer = "yes") {
        s__globals.StampMode = kAreaSettingWhole;
        keys({"pelmend stamp", "answer " + answer, "point 1,1"});
    }
    std::vector<std::string> questions() const {
        std::vector<std::string> out;
        for (const auto& r : recordsOf("box"))
            if (r.id == MSGBOX_YESNO) out.push_back(r.text);
        return out;
    }
    // The elements of model `index` as the saved design holds them.
    json savedElements(std::size_t index = 0) {
        key("design save");
        json d = json::parse(std::ifstream(path("design.json")));
        return d["models"][index].value("elements", json::array());
    }
};

// ------------------------------------------------------------ pens and styles

TEST_F(Stamp, WeightsAndStylesGiveThePenOfTheSettings) {
    struct Case {
        const char* what;
        json element;
        const char* styleTwo;  // LineStyle entry 2
        Rows expected;
    };
    const std::string blank(20, '.');
    const Case cases[] = {
        {"weight 0: one pixel, the end left out", line(2, 6, 17, 6), "6,4",
         {blank, blank, blank, blank, "..###############...", blank, blank, blank, blank, blank}},
        {"weight 2: LineWeight 3 pixels", line(2, 6, 17, 6, {{"weight", 2}}), "6,4",
         {blank, blank, blank, "..###############...", "..###############...", "..###############...", blank, blank,
          blank, blank}},
        {"style 2: the third LineStyle entry", line(2, 6, 17, 6, {{"style", 2}}), "3,2",
         {blank, blank, blank, blank, "..###..###..###.....", blank, blank, blank, blank, blank}},
        {"style 2 with a single number: solid", line(2, 6, 17, 6, {{"style", 2}}), "4",
         {blank, blank, blank, blank, "..###############...", blank, blank, blank, blank, blank}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openBlank(20, 10, json::array({c.element}));
        std::snprintf(s__globals.LineStyle[2], kLineStyleSize, "%s", c.styleTwo);
        stampAll();
        EXPECT_EQ(rowsOf(path("scan.tif")), c.expected);
        EXPECT_EQ(savedElements(), json::array()) << "StampDelete 1 removes what was stamped";
        hostsim::unloadAll();
    }
}

TEST_F(Stamp, CustomLineStyleIsStampedAsTheDashesItMakes) {
    // Style 8 of the design: dashes of 4 units, gaps of 2, each dash a solid
    // line of its own (x 2..6, 8..12, 14..17).
    write("scan.tif", picture(Rows(10, std::string(20, '.'))));
    openDesign(json::array({line(2, 6, 17, 6, {{"style", 8}})}), json::array(), json::array(),
               json{{"lineStyles", json::array({json{{"number", 8}, {"name", "dashed"}, {"dashes", {4, 2}}}})}});
    stampAll();
    EXPECT_EQ(rowsOf(path("scan.tif"))[4], "..####..####..###...");
}

TEST_F(Stamp, FilledShapeIsFilledOnlyWhenTheViewShowsFills) {
    const Rows filled = {
        "............", "............", "............", "...#######..", "...#######..",
        "...#######..", "...#######..", "...#######..", "...#######..", "............",
    };
    const Rows outline = {
        "............", "............", "............", "...#######..", "...#.....#..",
        "...#.....#..", "...#.....#..", "...#.....#..", "...#######..", "............",
    };
    for (bool fill : {true, false}) {
        SCOPED_TRACE(fill ? "fills shown" : "fills not shown");
        openBlank(12, 10, json::array({rect(3, 2, 9, 7, {{"filled", true}})}),
                  json::array({json{{"number", 1}, {"fill", fill}}}));
        stampAll();
        EXPECT_EQ(rowsOf(path("scan.tif")), fill ? filled : outline);
        hostsim::unloadAll();
    }
}

TEST_F(Stamp, GroupedHoleIsOneFilledRegionWithItsHoleOpen) {
    // A filled solid 11 x 10 with a hole 5 x 4: the region is filled once
    // with the hole taken out, then both outlines are drawn.
    json cell{{"type", "cell"},
              {"name", "PLATE"},
              {"origin", json::array({1, 1})},
              {"components", json::array({rect(1, 1, 12, 11, {{"filled", true}}), rect(4, 4, 9, 8, {{"hole", true}})})}};
    openBlank(14, 12, json::array({cell}));
    stampAll();
    const Rows expected = {
        "..............", ".############.", ".############.", ".############.", ".############.",
        ".####....####.", ".####....####.", ".####....####.", ".############.", ".############.",
        ".############.", ".############.",
    };
    EXPECT_EQ(rowsOf(path("scan.tif")), expected);
}

TEST_F(Stamp, PatternedShapeIsItsOutlineAndItsHatchLines) {
    // Hatching at 0 degrees every 3 units: lines at y 3 and 6 inside the
    // shape from y 1 to 9 (none on its edge at 9).
    openBlank(16, 10, json::array({rect(2, 1, 14, 9, {{"pattern", {{"kind", "hatch"}, {"spacing", 3}}}})}));
    stampAll();
    const Rows expected = {
        "................", "..#############.", "..#...........#.", "..#...........#.", "..#############.",
        "..#...........#.", "..#...........#.", "..#############.", "..#...........#.", "..#############.",
    };
    EXPECT_EQ(rowsOf(path("scan.tif")), expected);
}

TEST_F(Stamp, TextIsStampedAsItsGlyphOutlines) {
    // An "O" 40 pixels high: its outline rings, its inside stays paper.
    json text{{"type", "text"}, {"text", "O"}, {"origin", json::array({10, 10})}, {"height", 40}};
    openBlank(60, 60, json::array({text}));
    stampAll();
    const Rows rows = rowsOf(path("scan.tif"));
    int ink = 0, left = 60, right = -1, top = 60, bottom = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            if (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#') {
                ++ink;
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GT(ink, 0);
    // The glyph stands on the baseline at y 10 (row 50) and is about as high as the text.
    EXPECT_NEAR(bottom, 50, 2);
    EXPECT_GT(bottom - top, 30);
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    EXPECT_EQ(rows[static_cast<std::size_t>(cy)][static_cast<std::size_t>(cx)], '.') << "the counter of the O stays open";
    // Along the middle row: ink, paper, ink, paper, ink, paper (two rings).
    std::string middle = rows[static_cast<std::size_t>(cy)].substr(static_cast<std::size_t>(left),
                                                                   static_cast<std::size_t>(right - left + 1));
    int runs = 0;
    for (std::size_t i = 0; i < middle.size(); ++i)
        if (middle[i] == '#' && (i == 0 || middle[i - 1] == '.')) ++runs;
    EXPECT_EQ(runs, 4) << "outer and inner contour, each crossed twice: " << middle;
    EXPECT_EQ(savedElements(), json::array());
}

TEST_F(Stamp, DimensionMultiLineAndSharedCellAreStampedAsTheirComponents) {
    struct Case {
        const char* what;
        json elements;
    };
    json definition{{"type", "sharedcelldef"},
                    {"name", "MARK"},
                    {"components", json::array({line(0, 0, 10, 0), line(0, 0, 0, 10)})}};
    json dimension{{"type", "dimension"},
                   {"points", json::array({json::array({10, 10}), json::array({50, 10}), json::array({30, 25})})},
                   {"height", 5}};
    json multiline{{"type", "multiline"},
                   {"points", json::array({json::array({10, 30}), json::array({50, 30})})},
                   {"offsets", json::array({4, -4})}};
    json instance{{"type", "sharedcell"}, {"name", "MARK"}, {"origin", json::array({20, 20})}, {"scale", 2}};
    const Case cases[] = {
        {"dimension", json::array({dimension})},
        {"multi-line", json::array({multiline})},
        {"shared cell", json::array({definition, instance})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openBlank(60, 50, c.elements);
        stampAll();
        const Rows rows = rowsOf(path("scan.tif"));
        int ink = 0;
        for (const auto& r : rows) ink += static_cast<int>(std::count(r.begin(), r.end(), '#'));
        EXPECT_GT(ink, 20);
        if (std::string(c.what) == "multi-line") {
            // Its two lines 4 units either side of the work line, none on it.
            EXPECT_EQ(rows[20 - 4][30], '#');
            EXPECT_EQ(rows[20 + 4][30], '#');
            EXPECT_EQ(rows[20][30], '.');
        }
        if (std::string(c.what) == "shared cell") {
            // The definition's two legs at twice their size from (20, 20).
            EXPECT_EQ(rows[30].substr(20, 20), std::string(20, '#'));
            EXPECT_EQ(rows[15][20], '#');
        }
        hostsim::unloadAll();
    }
}

// ------------------------------------------------------------------- colours

TEST_F(Stamp, ColourRastersTakeTheElementsColoursNearestInThePalette) {
    // Palette: white, black, dark red, dark blue, the rest white.
    imagefile::Image pal = imagefile::blank(12, 6, 8);
    pal.palette.assign(256, imagefile::Color{255, 255, 255, 255});
    pal.palette[1] = {0, 0, 0, 255};
    pal.palette[2] = {200, 0, 0, 255};
    pal.palette[3] = {0, 0, 200, 255};
    write("scan.tif", pal);
    // Red goes to the dark red, blue to the dark blue, green (equally far from
    // everything but black) to black.
    openDesign(json::array({line(1, 5, 11, 5, {{"color", {255, 0, 0}}}), line(1, 3, 11, 3, {{"color", {0, 0, 255}}}),
                            line(1, 1, 11, 1, {{"color", {0, 255, 0}}})}));
    stampAll();
    imagefile::Image out = imagefile::read(path("scan.tif"));
    ASSERT_EQ(out.bitsPerPixel, 8);
    EXPECT_EQ(out.row(1)[5], 2);
    EXPECT_EQ(out.row(3)[5], 3);
    EXPECT_EQ(out.row(5)[5], 1);
    EXPECT_EQ(out.row(0)[5], 0) << "paper stays";

    // True colour: the element's colour itself, red first as the file stores it.
    write("rgb.tif", imagefile::blank(12, 6, 24));
    imagefile::Image rgb = imagefile::read(path("rgb.tif"));
    std::fill(rgb.pixels.begin(), rgb.pixels.end(), 255);
    write("scan.tif", rgb);
    openDesign(json::array({line(1, 5, 11, 5, {{"color", {250, 20, 10}}})}));
    stampAll();
    out = imagefile::read(path("scan.tif"));
    const std::uint8_t* p = out.row(1) + 3 * 5;
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2]}), (std::vector<int>{250, 20, 10}));
}

TEST_F(Stamp, MonochromeRastersGetInkWhateverTheElementsColour) {
    // A white element on 1-bit scans: every element is drawn as ink, in the
    // scan's own ink colour, whichever bit value the file gives its paper.
    // The raster layer reads with neutral colours in which ink is a set bit
    // (a file whose paper is mostly set bits is read with the colours swapped)
    // and the stamp draws set bits.
    struct Case {
        const char* what;
        imagefile::Color paper, ink;
        bool paperIsOne;  // the file stores paper as bit value 1
    };
    const Case cases[] = {{"black on white", kWhite, kBlack, false},
                          {"white on black", kBlack, kWhite, false},
                          {"black on white, paper stored as 1", kWhite, kBlack, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows rows(8, std::string(16, '.'));
        rows[1] = "##..............";  // some ink
        Rows stored = rows;
        if (c.paperIsOne)
            for (auto& r : stored)
                for (char& p : r) p = p == '#' ? '.' : '#';
        write("scan.tif", c.paperIsOne ? rastertest::bits(stored, c.ink, c.paper) : picture(rows, c.paper, c.ink));
        openDesign(json::array({line(2, 4, 14, 4, {{"color", {255, 255, 255}}})}));
        stampAll();
        Rows expected = rows;
        expected[4] = "..############..";
        EXPECT_EQ(rowsOf(path("scan.tif"), c.ink), expected);
        hostsim::unloadAll();
    }
}

// -------------------------------------------------------- areas and deletion

TEST_F(Stamp, ElementCrossingTheFenceLeavesItsOutsidePartWhichIsNotStampedAgain) {
    openBlank(20, 10, json::array({line(2, 5, 18, 5), line(14, 2, 18, 2)}));
    s__globals.StampMode = kAreaSettingFence;
    keys({"fence place 0,0 10,0 10,10 0,10", "pelmend stamp", "answer yes", "point 5,5"});
    ASSERT_EQ(questions(), std::vector<std::string>{"Stamp 1 fenced element to raster file?"});
    const std::string blank(20, '.');
    EXPECT_EQ(rowsOf(path("scan.tif")),
              (Rows{blank, blank, blank, blank, blank, "..########..........", blank, blank, blank, blank}));
    // The crossing line became its part outside the fence; the other line,
    // outside the fence, stays as it was.
    json elements = savedElements();
    ASSERT_EQ(elements.size(), 2u);
    std::vector<json> points;
    for (const auto& e : elements) points.push_back(e["points"]);
    EXPECT_NE(std::find(points.begin(), points.end(), json::array({json::array({14, 2, 0}), json::array({18, 2, 0})})),
              points.end());
    EXPECT_NE(std::find(points.begin(), points.end(), json::array({json::array({10, 5, 0}), json::array({18, 5, 0})})),
              points.end())
        << elements.dump();
}

TEST_F(Stamp, ElementLeavingTheRasterKeepsItsOutsidePartUnstamped) {
    // All elements over the raster: the area is the raster's outline. The
    // part beyond it is added behind the scan's end, so the same stamp neither
    // draws nor removes it.
    openBlank(20, 10, json::array({line(10, 5, 30, 5)}));
    stampAll();
    EXPECT_EQ(rowsOf(path("scan.tif"))[5], "..........##########");
    json elements = savedElements();
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0]["points"], json::array({json::array({20, 5, 0}), json::array({30, 5, 0})}));
}

TEST_F(Stamp, PixelsReadAndWrittenAreTheRectangleOfTheElementsOrTheArea) {
    // Modes 3 and 5: the elements' ranges grown by 5 pixels, cut to the
    // raster (the lines cover x 40..60, y 40 and x 8..20, y 2..6); modes 0
    // and 1: the area's rectangle.
    struct Case {
        const char* what;
        int mode;
        std::vector<std::string> keyins;
        t_pixelRect rect;
    };
    const Case cases[] = {
        {"all elements", kAreaSettingWhole, {"pelmend stamp", "answer yes", "point 1,1"}, {3, 0, 62, 45, 1}},
        {"the selection", kAreaSettingSelection, {"select 1", "pelmend stamp", "answer yes", "point 1,1"},
         {3, 0, 22, 11, 1}},
        {"a fence", kAreaSettingFence,
         {"fence place 30,30 70,30 70,50 30,50", "pelmend stamp", "answer yes", "point 40,40"}, {30, 30, 40, 20, 1}},
        {"a block", kAreaSettingBlock, {"pelmend stamp", "point 30,30", "point 70,50", "answer yes", "point 40,40"},
         {30, 30, 40, 20, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openBlank(100, 80, json::array({line(40, 40, 60, 40), line(8, 2, 20, 6)}));
        s__globals.StampMode = c.mode;
        keys(c.keyins);
        ASSERT_EQ(questions().size(), 1u);
        EXPECT_EQ(StampRect.x, c.rect.x);
        EXPECT_EQ(StampRect.y, c.rect.y);
        EXPECT_EQ(StampRect.width, c.rect.width);
        EXPECT_EQ(StampRect.height, c.rect.height);
        hostsim::unloadAll();
    }
}

TEST_F(Stamp, ReferencedModelsAreStampedButNeverChanged) {
    write("scan.tif", picture(Rows(10, std::string(20, '.'))));
    json reference{{"name", "Survey"}, {"elements", json::array({line(2, 3, 18, 3)})}};
    openDesign(json::array({line(2, 7, 18, 7)}), json::array({reference}));
    stampAll();
    ASSERT_EQ(questions(), std::vector<std::string>{"Stamp 2 overlapping elements to raster file?"});
    const Rows rows = rowsOf(path("scan.tif"));
    EXPECT_EQ(rows[3], "..################..");
    EXPECT_EQ(rows[7], "..################..");
    EXPECT_EQ(savedElements(0), json::array()) << "the active model's element is gone";
    EXPECT_EQ(savedElements(1).size(), 1u) << "the referenced model keeps its element";
}

TEST_F(Stamp, SelectionStampsOnlyTheSelectedElements) {
    openBlank(20, 10, json::array({line(2, 7, 18, 7), line(2, 3, 18, 3)}));
    s__globals.StampMode = kAreaSettingSelection;
    keys({"select 1", "pelmend stamp", "answer yes", "point 1,1"});
    ASSERT_EQ(questions(), std::vector<std::string>{"Stamp 1 selected element to raster file?"});
    const Rows rows = rowsOf(path("scan.tif"));
    EXPECT_EQ(rows[7], "..################..");
    EXPECT_EQ(rows[3], std::string(20, '.'));
    EXPECT_EQ(savedElements().size(), 1u);
}

TEST_F(Stamp, ExportedDrawingFunctionsDrawOnTheBridgesSection) {
    // Called as another application would: a 1-bit block made a DIB section
    // by the bitmap bridge, drawn on, and taken back.
    write("scan.tif", picture(Rows(6, std::string(16, '.'))));
    openDesign(json::array());
    Point2d size{16, 6};
    std::vector<std::uint8_t> block(2 * 6, 0);
    auto rows = [&] {
        return rowsWhere(16, 6, [&](int x, int y) { return (block[static_cast<std::size_t>(y * 2 + x / 8)] >> (7 - x % 8)) & 1; });
    };
    as([&] {
        ASSERT_EQ(j_bitmapInit(block.data(), &size, 1, nullptr, 1), 0);
        // A white pen of width 2 with round ends: rows 2 and 3, a 2 x 2 disc at each end.
        const POINT p0{3, 3}, p1{12, 3};
        v_stampDrawLine(&p0, &p1);
        v_bitmapRelease(block.data(), &size, 1);
    });
    EXPECT_EQ(rows(), (Rows{"................", "................", "..###########...", "..###########...",
                           "................", "................"}));

    // Two regions, the second a hole, with no fill: only their outlines.
    std::fill(block.begin(), block.end(), 0);
    as([&] {
        ASSERT_EQ(j_bitmapInit(block.data(), &size, 1, nullptr, 1), 0);
        t_stampSymbology white{};
        white.width = 1;
        std::memset(white.lineColor, 255, 3);
        const POINT outer[5] = {{1, 0}, {9, 0}, {9, 5}, {1, 5}, {1, 0}}, inner[5] = {{3, 2}, {6, 2}, {6, 4}, {3, 4}, {3, 2}};
        v_stampCreateRegion(outer, 5, &white, 0);
        v_stampCreateRegion(inner, 5, &white, 1);
        v_stampDrawRegions(nullptr);
        EXPECT_TRUE(StampRegions.empty());
        v_bitmapRelease(block.data(), &size, 1);
    });
    EXPECT_EQ(rows(), (Rows{".#########......", ".#.......#......", ".#.####..#......", ".#.#..#..#......",
                           ".#.####..#......", ".#########......"}));
}

// ------------------------------------------------------------ question, messages

TEST_F(Stamp, QuestionGroupsTheCountAndSaysElementForOne) {
    ASSERT_TRUE(groupingLocaleAvailable()) << "localedef cannot build en_US.UTF-8 here";
    json many = json::array();
    for (int i = 0; i < 1234; ++i) many.push_back(line(1 + i % 30, 1 + (i / 30) % 30, 2 + i % 30, 1 + (i / 30) % 30));
    struct Case {
        json elements;
        std::string question;
    };
    const Case cases[] = {
        {json::array({line(2, 2, 10, 2)}), "Stamp 1 overlapping element to raster file?"},
        {many, "Stamp 1,234 overlapping elements to raster file?"},
    };
    std::setlocale(LC_ALL, "en_US.UTF-8");
    for (const Case& c : cases) {
        openBlank(40, 40, c.elements);
        const auto before = fileBytes(path("scan.tif"));
        stampAll("no");
        EXPECT_EQ(questions(), std::vector<std::string>{c.question});
        EXPECT_EQ(fileBytes(path("scan.tif")), before) << "No writes nothing";
        EXPECT_FALSE(exists(path("scan-backup.tif")));
        EXPECT_EQ(savedElements().size(), c.elements.size()) << "No keeps the elements";
        hostsim::unloadAll();
    }
    std::setlocale(LC_ALL, "C");
}

TEST_F(Stamp, NothingToStampSaysWhyAndChangesNothing) {
    struct Case {
        const char* what;
        int mode;
        json elements;
        std::vector<std::string> keyins;
        std::string message;
    };
    const Case cases[] = {
        {"all elements, none over the raster", kAreaSettingWhole, json::array({line(40, 40, 50, 40)}),
         {"pelmend stamp", "point 1,1"}, kNothingOverRaster},
        {"a fence with nothing in it", kAreaSettingFence, json::array({line(15, 8, 18, 8)}),
         {"fence place 1,1 8,1 8,5 1,5", "pelmend stamp", "point 3,3"},
         "There are no elements overlapping the fence to be stamped."},
        {"one selected element off the raster", kAreaSettingSelection, json::array({line(40, 40, 50, 40)}),
         {"select 0", "pelmend stamp", "point 1,1"}, "Selected element is outside raster boundary."},
        {"two selected elements off the raster", kAreaSettingSelection,
         json::array({line(40, 40, 50, 40), line(40, 45, 50, 45)}), {"select 0 1", "pelmend stamp", "point 1,1"},
         "Selected elements are outside raster boundary."},
        {"selection mode with nothing selected", kAreaSettingSelection, json::array({line(2, 2, 8, 2)}),
         {"pelmend stamp", "point 1,1"}, "No elements are selected. Please select elements to stamp and re-run Stamp."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openBlank(20, 10, c.elements);
        const auto before = fileBytes(path("scan.tif"));
        s__globals.StampMode = c.mode;
        keys(c.keyins);
        EXPECT_EQ(boxes(), std::vector<std::string>{c.message});
        EXPECT_TRUE(questions().empty());
        EXPECT_EQ(fileBytes(path("scan.tif")), before);
        EXPECT_EQ(savedElements().size(), c.elements.size());
        hostsim::unloadAll();
    }
}

// ------------------------------------------------------------ the user's file

TEST_F(Stamp, UndoBringsBackTheFileBytesAndTheElements) {
    Rows rows(10, std::string(20, '.'));
    rows[8] = "####################";
    write("scan.tif", picture(rows));
    json elements = json::array({line(2, 5, 18, 5, {{"weight", 1}}), rect(3, 6, 9, 9, {{"filled", true}})});
    openDesign(elements);
    const auto original = fileBytes(path("scan.tif"));
    const json saved = savedElements();
    stampAll();
    ASSERT_NE(fileBytes(path("scan.tif")), original);
    EXPECT_EQ(fileBytes(path("scan-backup.tif")), original) << "the backup is the original byte for byte";
    EXPECT_EQ(savedElements(), json::array());
    key("undo");
    EXPECT_EQ(fileBytes(path("scan.tif")), original);
    EXPECT_EQ(savedElements(), saved);
}

TEST_F(Stamp, NoPixelChangedNoFileWritten) {
    // The line lies on ink already: nothing of the file changes, so nothing
    // is written and nothing backed up; the element is still stamped.
    Rows rows(10, std::string(20, '.'));
    rows[5] = "####################";
    write("scan.tif", picture(rows));
    openDesign(json::array({line(2, 5, 18, 5)}));
    const auto original = fileBytes(path("scan.tif"));
    stampAll();
    ASSERT_EQ(questions().size(), 1u);
    EXPECT_EQ(fileBytes(path("scan.tif")), original);
    EXPECT_FALSE(exists(path("scan-backup.tif")));
    EXPECT_EQ(savedElements(), json::array());
}

}  // namespace
}  // namespace toolstest
