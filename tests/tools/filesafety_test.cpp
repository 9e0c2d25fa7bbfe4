// What an edit must leave of the user's file: No writes nothing, the backup
// is the file as it was, the result keeps its pages, tags, compression and
// chunks, pixels hidden by clip masks or outside the clip boundary stay, and
// a file another program changed is never overwritten with the old content.
#include "tools_fixture.h"

#include "../common/keptfiles.h"

#include <functional>

#include <unistd.h>

namespace toolstest {
namespace {

// Fixture shared by the safety tests, with the despeckle call and the filter for its question.
class FileSafety : public ToolsFixture {
  protected:
    // Keeps only the yes/no boxes from every box record, which is how the tests count the
    // despeckle question.
    std::vector<hostsim::Record> questions() const {
        std::vector<hostsim::Record> out;
        for (const auto& r : recordsOf("box"))
            if (r.id == MSGBOX_YESNO) out.push_back(r);
        return out;
    }
    void despeckleWhole(const std::string& answer) {
        // Mode 5 with 1 x 1 sizes is what these tests use to despeckle the whole raster; the
        // answer is queued before the data point so the question finds it.
        s__globals.DespeckleMode = 5;
        s__globals.DespeckleX = s__globals.DespeckleY = 1;
        keys({"pelmend despeckle", "answer " + answer, "point 3,3"});
    }
};

// A scan format to check: its file name, its expected backup name and a function that writes the
// file at the given path.
struct KeptCase {
    const char* file;
    const char* backup;
    std::function<void(const std::string&)> make;
};

class KeptFiles : public FileSafety, public testing::WithParamInterface<KeptCase> {};

TEST_P(KeptFiles, NoWritesNothingYesKeepsEverythingButTheSpecksAndUndoGivesTheBytesBack) {
    const KeptCase& c = GetParam();
    c.make(path(c.file));
    const auto original = fileBytes(path(c.file));
    // PNG files are checked chunk by chunk, all others as TIFF directories.
    const bool png = std::string(c.file).find(".png") != std::string::npos;

    // Opened again before each run, so the Yes run starts from the file the No run left.
    open(nlohmann::json::array({at(c.file)}));
    despeckleWhole("no");
    ASSERT_EQ(questions().size(), 1u) << "the specks were found and the user asked";
    EXPECT_EQ(fileBytes(path(c.file)), original) << "No: the file as it was, the write test included";
    EXPECT_FALSE(exists(path(c.backup)));

    open(nlohmann::json::array({at(c.file)}));
    const Rows before = rowsOf(path(c.file));
    despeckleWhole("yes");
    EXPECT_EQ(fileBytes(path(c.backup)), original) << "the backup is the user's file byte for byte";
    EXPECT_EQ(rowsOf(path(c.file)), libraryResult(before, 1, 1));
    EXPECT_NE(rowsOf(path(c.file)), before);
    const auto result = fileBytes(path(c.file));
    // Chunks are compared without their image data, which the despeckle changes.
    if (png) {
        EXPECT_EQ(kept::pngChunksButData(result), kept::pngChunksButData(original));
    } else {
        const auto was = kept::tiffDirectories(original), is = kept::tiffDirectories(result);
        ASSERT_EQ(is.size(), was.size()) << "every page stays";
        // Tags are compared without data offsets; raw data is compared only from the second page
        // on, since only the first page is edited.
        for (std::size_t d = 0; d < was.size(); ++d) {
            EXPECT_EQ(kept::withoutDataPlaces(is[d]), kept::withoutDataPlaces(was[d])) << "page " << d + 1;
            if (d > 0) {
                EXPECT_EQ(kept::rawData(result, is[d]), kept::rawData(original, was[d])) << "page " << d + 1;
            }
        }
    }

    key("undo");
    EXPECT_EQ(fileBytes(path(c.file)), original);
}

// Four formats, named by their index in the list.
INSTANTIATE_TEST_SUITE_P(
    Scans, KeptFiles,
    testing::Values(KeptCase{"plan-g4-2pages-geotiff.tif", "plan-g4-2pages-geotiff-backup.tif", [](const std::string& p) { kept::writeG4TwoPages(p); }},
                    KeptCase{"plan-g3-2d-lsb.tif", "plan-g3-2d-lsb-backup.tif", [](const std::string& p) { kept::writeG3(p); }},
                    KeptCase{"plan-tiled-lzw-minisblack.tif", "plan-tiled-lzw-minisblack-backup.tif",
                             [](const std::string& p) { kept::writeTiledLzw(p, 80, 48, 1); }},
                    KeptCase{"plan-text.png", "plan-text-backup.png", [](const std::string& p) { kept::writePngWithText(p); }}),
    [](const testing::TestParamInfo<KeptCase>& i) { return std::to_string(i.index); });

// ---------------------------------------------------------- hidden pixels

// 40 x 30 pixels of single-pixel specks on a 4-pixel grid, clear of the
// raster's edges.
const Rows kSpecks = rowsWhere(40, 30, [](int x, int y) { return x % 4 == 1 && y % 4 == 1 && x < 38 && y < 28; });

// `rows` as a 1-bit image stored in either photometric sense, ink black.
imagefile::Image stored(const Rows& rows, bool minIsBlack) {
    imagefile::Image img = picture(rows);
    // Inverting every byte and swapping the palette order stores the same pixels with ink still
    // black.
    if (minIsBlack) {
        for (auto& b : img.pixels) b = static_cast<std::uint8_t>(~b);
        img.palette = {kBlack, kWhite};
    }
    return img;
}

// The columns from `x0` to `x1` (excluded) of every row.
Rows columns(const Rows& rows, std::size_t x0, std::size_t x1) {
    Rows out;
    // substr takes x1 - x0 characters from x0: columns(rows, 0, 20) gives each row's first 20.
    for (const auto& r : rows) out.push_back(r.substr(x0, x1 - x0));
    return out;
}

struct HiddenCase {
    bool mask;        // a clip mask over the left half, or a boundary around the right half
    bool fence;       // a fence over the raster, or the whole raster
    bool minIsBlack;  // the file's photometric sense
};

class HiddenPixels : public FileSafety, public testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenPixels, StayAsTheyWereWhileTheVisibleSpecksGo) {
    const HiddenCase& c = GetParam();
    write("scan.tif", stored(kSpecks, c.minIsBlack));
    // Either setup hides the left 20 columns: a mask covers them, or the boundary keeps only the
    // right half visible.
    const nlohmann::json leftHalf = {{0, 0}, {20, 0}, {20, 30}, {0, 30}};
    const nlohmann::json rightHalf = {{20, 0}, {40, 0}, {40, 30}, {20, 30}};
    nlohmann::json raster = at("scan.tif");
    if (c.mask)
        raster["clipMasks"] = nlohmann::json::array({leftHalf});
    else
        raster["clipBoundary"] = rightHalf;
    open(nlohmann::json::array({raster}));
    s__globals.DespeckleX = s__globals.DespeckleY = 1;
    if (c.fence) {
        s__globals.DespeckleMode = 0;
        // The fence covers the raster just inside its edges; the point at 30,15 lies in the right,
        // visible half.
        keys({"fence place 0.5,0.5 39.5,0.5 39.5,29.5 0.5,29.5", "pelmend despeckle", "answer yes", "point 30,15"});
    } else {
        despeckleWhole("yes");
    }
    ASSERT_EQ(questions().size(), 1u);
    const Rows after = rowsOf(path("scan.tif"));
    // The left 20 columns must keep all their specks; the right 20 must be blank in all 30 rows.
    EXPECT_EQ(columns(after, 0, 20), columns(kSpecks, 0, 20)) << "hidden: as they were";
    EXPECT_EQ(columns(after, 20, 40), Rows(30, std::string(20, '.'))) << "visible: despeckled";
}

// All eight combinations of mask, fence and photometric sense, each named after its three
// settings.
INSTANTIATE_TEST_SUITE_P(Clips, HiddenPixels,
                         testing::Values(HiddenCase{true, false, false}, HiddenCase{true, false, true},
                                         HiddenCase{true, true, false}, HiddenCase{true, true, true},
                                         HiddenCase{false, false, false}, HiddenCase{false, false, true},
                                         HiddenCase{false, true, false}, HiddenCase{false, true, true}),
                         [](const testing::TestParamInfo<HiddenCase>& i) {
                             return std::string(i.param.mask ? "Mask" : "Boundary") + (i.param.fence ? "Fence" : "Whole") +
                                    (i.param.minIsBlack ? "MinIsBlack" : "MinIsWhite");
                         });

TEST_F(FileSafety, TheWriteTestTouchesNoHiddenCornerAndWritesNothing) {
    // Ink in the lower-left corner, where the polarity write test works,
    // outside the clip boundary.
    const Rows corner = rowsWhere(40, 30, [](int x, int y) { return x < 10 && y >= 20; });
    for (bool minIsBlack : {false, true}) {
        write("corner.tif", stored(corner, minIsBlack));
        const auto before = fileBytes(path("corner.tif"));
        nlohmann::json raster = at("corner.tif");
        raster["clipBoundary"] = nlohmann::json{{12, 0}, {40, 0}, {40, 30}, {12, 30}};
        open(nlohmann::json::array({raster}));
        // Starting the brush alone must write nothing to the file, in either photometric sense.
        key("pelmend brush");
        EXPECT_EQ(fileBytes(path("corner.tif")), before) << (minIsBlack ? "min-is-black" : "min-is-white");
        // Unloads everything so the second round opens the rewritten file afresh.
        hostsim::unloadAll();
    }
}

TEST_F(FileSafety, AFileReplacedWhileAttachedKeepsTheReplacement) {
    write("scan.tif", picture(kSpecks));
    open(nlohmann::json::array({at("scan.tif")}));
    despeckleWhole("yes");
    // After the first despeckle every speck is gone.
    ASSERT_EQ(rowsOf(path("scan.tif")), Rows(30, std::string(40, '.')));

    // Another program draws a box and a speck into the file.
    const Rows box = rowsWhere(40, 30, [](int x, int y) {
        // The box's sides lie at x 5 and 30 and y 5 and 25; the lone pixel at (36, 2) is the speck
        // the filter should remove.
        return ((x == 5 || x == 30) && y >= 5 && y <= 25) || ((y == 5 || y == 25) && x >= 5 && x <= 30) || (x == 36 && y == 2);
    });
    write("scan.tif", picture(box));
    despeckleWhole("yes");
    EXPECT_EQ(rowsOf(path("scan.tif")), libraryResult(box, 1, 1)) << "the box stays, the speck goes";
    key("undo");
    // Undo restores the file as the other program wrote it, not the copy from before the first
    // despeckle.
    EXPECT_EQ(rowsOf(path("scan.tif")), box) << "undo gives back the replacement, not the host's old copy";
}

TEST_F(FileSafety, ARasterInAFolderTheUserCannotWriteIsReadOnly) {
    // pelhost as an ordinary user: root would write anywhere.
    const std::string folder = path("ro"), config = path("config-nobody");
    // The test folder and the config folder are opened to everyone so the run as nobody can write
    // its files.
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "' '" + config + "' && chmod 0777 '" + dir_ + "' '" + config + "'").c_str()), 0);
    write("ro/scan.tif", picture(kSpecks));
    const auto before = fileBytes(path("ro/scan.tif"));
    ASSERT_EQ(std::system(("chmod 0555 '" + folder + "'").c_str()), 0);
    std::ofstream(path("ro-design.json")) << R"({"models": [{"name": "Default", "rasters": [{"file": "ro/scan.tif"}]}]})";
    std::ofstream(path("ro-script.txt")) << "mdl load pelmend\npelmend despeckle\npoint 3,3\nmdl unload pelmend\n";
    // Run as nobody when root, since root could write into the read-only folder.
    const std::string user = ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    const std::string cmd = "env XDG_CONFIG_HOME='" + config + "' " + user + PELHOST_PATH " '" + path("ro-design.json") +
                            "' '" + path("ro-script.txt") + "' > '" + path("ro-out.txt") + "' 2>&1 < /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(path("ro-out.txt"));
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The run must name the attachment read-only and not report an unknown host error.
    EXPECT_NE(out.find("Raster attachment is read-only."), std::string::npos) << out;
    EXPECT_EQ(out.find("unknown MicroStation error"), std::string::npos) << out;
    EXPECT_EQ(fileBytes(path("ro/scan.tif")), before);
    // Gives the folder its write bit back after the checks.
    std::system(("chmod 0755 '" + folder + "'").c_str());
}

}  // namespace
}  // namespace toolstest
