// The despeckle command end to end: key-ins, points and answers in the
// simulated host, the raster file read back, and the despeckle library called
// directly for the pixels it should have produced.
#include "tools_fixture.h"

#include <clocale>

namespace toolstest {
namespace {

// A drawing with a solid bar (never a speck) and single-pixel specks.
const Rows kDrawing = {
    "........................",
    "..#..........#..........",
    "........................",
    "....##########......#...",
    "....##########..........",
    "....##########..........",
    ".#......................",
    "..........#.........##..",
    "....................##..",
    "......#.................",
};
// Counted from the rows: two in row 1 and one each in rows 3, 6, 7 and 9. The 2 x 2 dot at columns
// 20-21, rows 7-8 is the seventh speck that LargerSpecksWithLargerSizes expects once DespeckleX/Y
// are 2.
constexpr int kDrawingSpecks = 6;  // 1 x 1 pixel each; the 2 x 2 dot stays at DespeckleX/Y 1

// The box text is compared whole, so the embedded line break must match exactly.
const char* const kNoPixels =
    "PelMender found no pixels to despeckle. Try Despeckle again\nwith a larger number of contiguous pixels defined.";

class Despeckle : public ToolsFixture {
  protected:
    // One raster "scan.tif" of `rows`; despeckle of the whole raster.
    void openScan(const Rows& rows) {
        write("scan.tif", picture(rows));
        open(nlohmann::json::array({at("scan.tif")}));
        // The fence tests below set mode 0 and the block tests mode 1, each after opening its own
        // file rather than through this helper.
        s__globals.DespeckleMode = 5;
    }
    // Only yes/no boxes count as questions, so the information and critical boxes of other paths
    // are filtered out.
    std::vector<hostsim::Record> questions() const {
        std::vector<hostsim::Record> out;
        for (const auto& r : recordsOf("box"))
            if (r.id == MSGBOX_YESNO) out.push_back(r);
        return out;
    }
};

TEST_F(Despeckle, CountQuestionIsSingularOrPluralWithGrouping) {
    // The thousands separator in "1,200" comes from the C locale, so without en_US.UTF-8 the
    // plural case could not match.
    ASSERT_TRUE(groupingLocaleAvailable()) << "localedef cannot build en_US.UTF-8 here";
    // The second case marks one pixel in every 4 x 4 cell: 160 / 4 = 40 columns times 120 / 4 = 30
    // rows gives 1,200 isolated pixels.
    struct Case {
        Rows rows;
        std::string question;
    };
    // 1 speck; and 1,200 specks on a 4-pixel grid.
    const Case cases[] = {
        {{"......", "..#...", "......"}, "PelMender has found 1 speckle. Would you like to remove it?"},
        {rowsWhere(160, 120, [](int x, int y) { return x % 4 == 1 && y % 4 == 1 && y < 120; }),
         "PelMender has found 1,200 speckles. Would you like to remove them?"},
    };
    // The process-wide locale is switched only around the loop and set back to "C" afterwards, so
    // other tests keep unseparated numbers.
    std::setlocale(LC_ALL, "en_US.UTF-8");
    for (const Case& c : cases) {
        openScan(c.rows);
        // The answer is keyed ahead of the point that brings the question, so it is waiting when
        // the box comes up.
        keys({"pelmend despeckle", "answer no", "point 1,1"});
        ASSERT_EQ(questions().size(), 1u);
        EXPECT_EQ(questions()[0].text, c.question);
        EXPECT_EQ(questions()[0].icon, MSGBOX_ICON_QUESTION);
        // Unloading between cases lets the next openScan start from a fresh host and empty
        // records.
        hostsim::unloadAll();
    }
    std::setlocale(LC_ALL, "C");
}

TEST_F(Despeckle, NoLeavesTheFileUntouched) {
    openScan(kDrawing);
    const auto before = fileBytes(path("scan.tif"));
    keys({"pelmend despeckle", "answer no", "point 3,3"});
    ASSERT_EQ(questions().size(), 1u);
    EXPECT_EQ(fileBytes(path("scan.tif")), before);
    // The backup name is the file name with "-backup" before the extension; declining must not
    // create it.
    EXPECT_FALSE(exists(path("scan-backup.tif"))) << "nothing changed, nothing backed up";
    EXPECT_EQ(pv__libraryModule, nullptr) << "a whole-raster despeckle unloads the library at once";
    // With no change made, the last prompt is still the one the whole-raster run showed.
    EXPECT_EQ(lastPrompt(), "Working on the raster...");
}

TEST_F(Despeckle, YesWritesWhatTheLibraryMakesBacksUpAndUndoes) {
    openScan(kDrawing);
    const auto before = fileBytes(path("scan.tif"));
    keys({"pelmend despeckle", "answer yes", "point 3,3"});
    ASSERT_EQ(questions().size(), 1u);
    EXPECT_EQ(questions()[0].text, "PelMender has found " + std::to_string(kDrawingSpecks) +
                                       " speckles. Would you like to remove them?");
    // The library is called directly on the same rows and sizes, so the file must hold exactly
    // what it produces. The next check guards against passing with an untouched file.
    const Rows expected = libraryResult(kDrawing, 1, 1);
    EXPECT_EQ(rowsOf(path("scan.tif")), expected);
    EXPECT_NE(expected, kDrawing);
    // The backup holds the bytes from before the write, while a single undo restores the raster
    // file itself.
    EXPECT_EQ(fileBytes(path("scan-backup.tif")), before) << "the backup is the file before the change";
    EXPECT_EQ(pv__libraryModule, nullptr);

    key("undo");
    EXPECT_EQ(fileBytes(path("scan.tif")), before);
}

TEST_F(Despeckle, LargerSpecksWithLargerSizes) {
    openScan(kDrawing);
    s__globals.DespeckleX = 2;
    s__globals.DespeckleY = 2;
    keys({"pelmend despeckle", "answer yes", "point 3,3"});
    // Six single pixels plus the 2 x 2 dot, which now fits the 2 x 2 size.
    EXPECT_EQ(questions().at(0).text, "PelMender has found 7 speckles. Would you like to remove them?");
    EXPECT_EQ(rowsOf(path("scan.tif")), libraryResult(kDrawing, 2, 2));
}

TEST_F(Despeckle, DisplayPromptsZeroRemovesWithoutAsking) {
    openScan(kDrawing);
    // With prompts off, no question is asked and the removal goes ahead as if answered yes.
    s__globals.DisplayPrompts = 0;
    keys({"pelmend despeckle", "point 3,3"});
    EXPECT_TRUE(questions().empty());
    EXPECT_EQ(rowsOf(path("scan.tif")), libraryResult(kDrawing, 1, 1));
}

TEST_F(Despeckle, NothingFoundIsToldAndNothingWritten) {
    // The only ink is a 4 x 2 bar, larger than the 1 x 1 speck size, so nothing is found.
    const Rows clean = {"........", "..####..", "..####..", "........"};
    // The "nothing found" box appears even with DisplayPrompts 0; only the yes/no question is
    // suppressed.
    for (int prompts : {1, 0}) {
        openScan(clean);
        s__globals.DisplayPrompts = prompts;
        const auto before = fileBytes(path("scan.tif"));
        keys({"pelmend despeckle", "point 3,3"});
        auto boxes = recordsOf("box");
        ASSERT_EQ(boxes.size(), 1u) << "DisplayPrompts " << prompts;
        EXPECT_EQ(boxes[0].text, kNoPixels);
        EXPECT_EQ(boxes[0].icon, MSGBOX_ICON_INFORMATION);
        EXPECT_EQ(fileBytes(path("scan.tif")), before);
        EXPECT_FALSE(exists(path("scan-backup.tif")));
        hostsim::unloadAll();
    }
}

TEST_F(Despeckle, ColourRasterIsRefused) {
    imagefile::Image gray = imagefile::blank(8, 8, 8);
    gray.gray = true;
    write("gray.png", gray);
    open(nlohmann::json::array({at("gray.png")}));
    const auto before = fileBytes(path("gray.png"));
    key("pelmend despeckle");
    EXPECT_EQ(texts("box"), std::vector<std::string>{"Despeckle only supports monochrome raster files."});
    EXPECT_EQ(recordsOf("box").at(0).icon, MSGBOX_ICON_CRITICAL);
    // The refusal comes before any prompt, so the later point finds no running command and the
    // file keeps its bytes.
    EXPECT_TRUE(texts("prompt").empty()) << "nothing starts";
    key("point 3,3");
    EXPECT_EQ(fileBytes(path("gray.png")), before);
}

TEST_F(Despeckle, WhiteOnBlackScanKeepsItsInk) {
    // White ink on black paper: value 1 is white.
    const Rows ink = {
        "..........",
        "..#.......",
        "....####..",
        "....####..",
        ".......#..",
        "..........",
    };
    write("night.png", picture(ink, kBlack, kWhite));
    open(nlohmann::json::array({at("night.png")}));
    s__globals.DespeckleMode = 5;
    // The pixel at (7,4) touches the bar at (7,3), so only (2,1) is a speck, which is why the
    // question is singular.
    keys({"pelmend despeckle", "answer yes", "point 2,2"});
    ASSERT_EQ(texts("box").size(), 1u);
    EXPECT_EQ(texts("box")[0], "PelMender has found 1 speckle. Would you like to remove it?");
    // Rows are read with white as ink, so '#' marks the white pixels the library treats as set.
    EXPECT_EQ(rowsOf(path("night.png"), kWhite), libraryResult(ink, 1, 1)) << "white specks go, white ink stays";
    imagefile::Image after = imagefile::read(path("night.png"));
    ASSERT_EQ(after.palette.size(), 2u);
    EXPECT_EQ(after.palette[0].red, 0) << "the file stays white on black";
}

// ------------------------------------------------------------ fence and block

// Specks on a 4-pixel grid over a 40 x 40 raster.
const Rows kField = rowsWhere(40, 40, [](int x, int y) { return x % 4 == 2 && y % 4 == 2; });

// Design point of the centre of pixel column x, row y (top row 0) of a 40-row raster at the origin.
DPoint3d centre(int x, int y) { return DPoint3d{x + 0.5, 40 - y - 0.5, 0}; }

// Whether a design point lies inside a polygon (even-odd).
bool inside(const std::vector<DPoint3d>& poly, const DPoint3d& p) {
    // Even-odd crossing test: j trails i, starting at the last vertex to close the polygon. Edges
    // that do not straddle p.y are skipped before the division, so horizontal edges never divide
    // by zero.
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
        if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
            p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            in = !in;
    return in;
}

TEST_F(Despeckle, OutsideANonRectangularFenceNothingChanges) {
    write("field.tif", picture(kField));
    open(nlohmann::json::array({at("field.tif")}));
    s__globals.DespeckleMode = 0;
    // A triangle: its bounding rectangle holds many specks outside it.
    const std::vector<DPoint3d> fence = {{4, 4, 0}, {36, 4, 0}, {4, 36, 0}};
    // The fence is placed before the command starts, which makes it the user's own fence rather
    // than one the tool draws.
    keys({"fence place 4,4 36,4 4,36", "pelmend despeckle", "answer yes", "point 10,10"});
    ASSERT_EQ(texts("box").size(), 1u);
    const Rows after = rowsOf(path("field.tif"));
    int removed = 0, keptOutside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            if (kField[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] != '#') continue;
            // For example, the speck at column 6, row 30 has centre (6.5, 9.5), inside the
            // triangle whose hypotenuse is x + y = 40. The speck at column 30, row 6 has centre
            // (30.5, 33.5), whose sum of 64 puts it outside.
            bool in = inside(fence, centre(x, y));
            char now = after[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            if (in) {
                EXPECT_EQ(now, '.') << "speck inside at " << x << "," << y;
                ++removed;
            } else {
                EXPECT_EQ(now, '#') << "speck outside at " << x << "," << y;
                ++keptOutside;
            }
        }
    // Both counts must be large, so a run that cleared the whole bounding rectangle, or nothing at
    // all, fails.
    EXPECT_GT(removed, 20);
    EXPECT_GT(keptOutside, 20) << "the bounding rectangle held specks outside the fence";
    EXPECT_EQ(texts("box")[0], "PelMender has found " + std::to_string(removed) +
                                   " speckles. Would you like to remove them?")
        << "the library found the specks inside only";
    EXPECT_GT(tcb->fence, 0) << "the user's fence stays";
}

TEST_F(Despeckle, BlockRepeatsAtTheMovedPlaceWithOneLoadOfTheLibrary) {
    write("field.tif", picture(kField));
    open(nlohmann::json::array({at("field.tif")}));
    s__globals.DespeckleMode = 1;
    s__globals.DisplayPrompts = 0;
    // The corners (0,30) and (10,40) cover design x 0 to 10 and y 30 to 40, which on a 40-row
    // raster are columns 0 to 9 and rows 0 to 9: the `first` square checked below.
    keys({"pelmend despeckle", "point 0,30", "point 10,40"});
    ASSERT_EQ(AreaMode, kAreaBlock);
    ASSERT_EQ(ShapeCount, 5);
    // A point inside the block runs the first despeckle, and with prompts off it loads the library
    // without asking.
    key("point 5,35");
    HMODULE module = pv__libraryModule;
    void* session = pv__librarySession;
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(libraryLoaded());
    // The second point moves the block 20 to the right and 20 down.
    key("point 25,15");
    EXPECT_EQ(pv__libraryModule, module);
    // Matching module and session pointers show that the second run reused the loaded library.
    EXPECT_EQ(pv__librarySession, session) << "the same session: the library was not loaded again";
    const Rows after = rowsOf(path("field.tif"));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            if (kField[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] != '#') continue;
            bool first = x < 10 && y < 10, second = x >= 20 && x < 30 && y >= 20 && y < 30;
            EXPECT_EQ(after[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)], first || second ? '.' : '#')
                << x << "," << y;
        }
    // Reset once: back to the operation's first point, the shape kept; again: a new block.
    key("reset");
    EXPECT_EQ(PointCount, 0);
    // After the first reset the library is still held for another repeat; only the second reset,
    // which leaves the command, lets it go.
    EXPECT_NE(pv__libraryModule, nullptr);
    EXPECT_EQ(lastPrompt(), "Enter the first corner of the block, or a point in the fence");
    key("reset");
    EXPECT_EQ(lastPrompt(), "Enter the first corner of the block");
    EXPECT_EQ(pv__libraryModule, nullptr) << "the command's cleanup unloads the library";
    EXPECT_FALSE(libraryLoaded());
}

TEST_F(Despeckle, OutsideTheRasterIsToldAndTheAreaStartsAgain) {
    write("field.tif", picture(kField));
    open(nlohmann::json::array({at("field.tif")}));
    const auto before = fileBytes(path("field.tif"));
    struct Case {
        int mode;
        std::vector<std::string> keys;
        std::string message, promptAfter;
    };
    const Case cases[] = {
        {1, {"pelmend despeckle", "point 50,50", "point 60,60", "point 55,55"}, "Block is outside raster boundary.",
         "Enter the first corner of the block"},
        {0, {"fence place 50,50 60,50 55,60", "pelmend despeckle", "point 55,55"}, "Fence is outside raster boundary.",
         "Enter the first corner of the block, or a point in the fence"},
    };
    for (const Case& c : cases) {
        // Clearing records per case makes texts("box") hold only this case's message.
        hostsim::clearRecords();
        s__globals.DespeckleMode = c.mode;
        keys(c.keys);
        EXPECT_EQ(texts("box"), std::vector<std::string>{c.message});
        EXPECT_EQ(lastPrompt(), c.promptAfter);
        EXPECT_EQ(pv__libraryModule, nullptr);
        // Clearing after each case means no fence carries into the next case or into the final
        // byte check.
        key("fence clear");
    }
    EXPECT_EQ(fileBytes(path("field.tif")), before);
}

TEST_F(Despeckle, ResetKeepsTheUsersFenceAndRemovesTheToolsOwn) {
    write("field.tif", picture(kField));
    open(nlohmann::json::array({at("field.tif")}));
    s__globals.DespeckleMode = 0;
    // The user's fence: a reset in the operation ends the command, the fence stays.
    keys({"fence place 4,4 20,4 20,20 4,20", "pelmend despeckle"});
    // FenceWasDefined is 1 because the fence existed before the command; with it, a reset ends the
    // command instead of removing the fence.
    EXPECT_EQ(FenceWasDefined, 1);
    key("reset");
    EXPECT_EQ(tcb->fence, 5);
    key("point 10,10");
    // The point after the reset finds no command, so no question box appears.
    EXPECT_TRUE(texts("box").empty()) << "the command has ended";

    // No fence: the tool draws one; a reset removes it and asks for a new one.
    keys({"fence clear", "pelmend despeckle"});
    EXPECT_EQ(lastPrompt(), "Enter the first corner of the fence");
    key("point 4,4");
    EXPECT_EQ(lastPrompt(), "Enter the opposite corner of the fence");
    key("point 20,20");
    // A fence drawn by the tool itself leaves FenceWasDefined at 0, and this is what lets the
    // reset below delete it.
    EXPECT_EQ(FenceWasDefined, 0);
    EXPECT_EQ(tcb->fence, 5);
    key("reset");
    EXPECT_EQ(tcb->fence, 0);
    EXPECT_EQ(lastPrompt(), "Enter the first corner of the fence");
    // A reset after a first corner forgets it; a second one leaves the command.
    keys({"point 4,4", "reset"});
    EXPECT_EQ(lastPrompt(), "Enter the first corner of the fence");
    key("reset");
    key("point 10,10");
    EXPECT_TRUE(texts("box").empty());
}

TEST_F(Despeckle, BlockReachingBeyondTheRasterSeesOnlyTheRaster) {
    // Specks on the raster's left and top edges; the block reaches 5 units beyond both.
    const Rows edge = {"..#.....", "........", "#.......", "........", "........", "........"};
    write("edge.tif", picture(edge));
    open(nlohmann::json::array({at("edge.tif")}));
    s__globals.DespeckleMode = 1;
    // Corners (-5,11) and (5,3) span design y 3 to 11 on a 6-row raster, which clips to rows 0 to
    // 2 and columns 0 to 4. Both specks, at (2,0) and (0,2), fall inside. The count of 2 shows
    // that nothing beyond the raster was counted.
    keys({"pelmend despeckle", "point -5,11", "point 5,3", "answer yes", "point 1,5"});
    EXPECT_EQ(texts("box"),
              std::vector<std::string>{"PelMender has found 2 speckles. Would you like to remove them?"});
    EXPECT_EQ(rowsOf(path("edge.tif")), rowsWhere(8, 6, [](int, int) { return false; }));
}

}  // namespace
}  // namespace toolstest
