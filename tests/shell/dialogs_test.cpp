// The settings dialog as a user drives it through the host's dialog key-ins:
// sections, the two tables, cancel and OK, the title and the SaveOnUnload
// mark, and bad input that must change nothing.
#include "globals.h"
#include "private_home.h"

#include <host/simulator.h>
#include <host/simulator_apps.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {


// A 4 x 4 white 24-bit BMP, attached so that the editing commands start.
void attachRgbRaster(const std::string& dir) {
    // Builds a complete BMP in memory: a 54-byte header followed by 4 rows of 4 pixels at 3 bytes
    // each, 48 bytes in all. Each row is 12 bytes, already a multiple of 4, so no row padding is
    // needed. Filling with 0xFF makes every pixel white, and every header byte is overwritten
    // below.
    std::vector<unsigned char> bmp(54 + 4 * 4 * 3, 0xFF);
    // Writes v little-endian into bytes at..at+3, as the BMP header fields require.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) bmp[at + static_cast<std::size_t>(k)] = static_cast<unsigned char>(v >> (8 * k));
    };
    bmp[0] = 'B', bmp[1] = 'M';
    // The file size field: 54 + 48 = 102.
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(6, 0);
    // Pixel data starts right after the header, since a 24-bit image has no palette.
    put32(10, 54);
    put32(14, 40);
    put32(18, 4);
    put32(22, 4);
    // The two 16-bit fields at offset 26, planes = 1 and bits per pixel = 24, packed into one
    // 32-bit write.
    put32(26, 1 | 24u << 16);
    put32(30, 0);
    put32(34, 4 * 4 * 3);
    put32(38, 2835);
    put32(42, 2835);
    put32(46, 0);
    put32(50, 0);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the attach key-in reads the file.
    std::ofstream(dir + "/white.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                             static_cast<std::streamsize>(bmp.size()));
    // The path is relative to the design folder; the raster covers design points 0,0 to 4,4.
    EXPECT_EQ(hostsim::keyin("raster attach white.bmp 0,0 4,4"), "");
}

// Fixture that gives each test a private home and config folder, a fresh one-model design, and the
// plug-in loaded with a clean record log.
class SettingsDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        // The settings file is located through these variables, so it lands inside the private
        // folder (see the title test).
        setenv("HOME", (dir_ + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        // Cleared so that it cannot stop the plug-in from loading in this test.
        unsetenv("PELMEND_DISABLE");
        hostsim::reset();
        hostsim::setApplicationPath({PELMEND_BIN_DIR});
        // The smallest design the simulator opens: one model named Default.
        nlohmann::json d{{"models", nlohmann::json::array({nlohmann::json{{"name", "Default"}}})}};
        std::ofstream(dir_ + "/design.json") << d.dump();
        ASSERT_EQ(hostsim::openDesign(dir_ + "/design.json"), "");
        key(std::string("mdl load ") + PELMEND_APP);
        // Records from loading are dropped, so record scans in tests see only what the test itself
        // caused.
        hostsim::clearRecords();
    }
    void TearDown() override {
        hostsim::unloadAll();
        hostsim::reset();
    }

    // Every key-in that should succeed must return an empty string; on failure the key-in is
    // printed with it.
    void key(const std::string& line) { EXPECT_EQ(hostsim::keyin(line), "") << line; }

    // Reaches the plug-in's global state directly through its exported symbol.
    t_globals& g() {
        // RTLD_NOLOAD returns a handle only if the library is already loaded, which here means
        // loaded by the mdl load in SetUp.
        void* h = dlopen(PELMEND_LIB, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(h, nullptr);
        void* s = dlsym(h, "s__globals");
        // This dlclose only drops the reference taken just above, so the library stays loaded by
        // the host. The returned reference is valid only until the plug-in is unloaded in
        // TearDown.
        dlclose(h);
        return *static_cast<t_globals*>(s);
    }

    // The last host record that starts with `prefix` (what `dialog show` printed).
    std::string lastHost(const std::string& prefix) {
        // Returns "" when no record matches; later matches replace earlier ones.
        std::string out;
        for (const auto& r : hostsim::records())
            if (r.kind == "host" && r.text.rfind(prefix, 0) == 0) out = r.text;
        return out;
    }
    std::string shown() {
        // Asks the host to print the dialog and returns that printout, so a closed dialog makes
        // the key-in check fail.
        key("dialog show 144001");
        return lastHost("dialog 144001");
    }
    // Texts of every message box raised since the records were last cleared, oldest first.
    std::vector<std::string> boxTexts() {
        std::vector<std::string> out;
        for (const auto& r : hostsim::records())
            if (r.kind == "box") out.push_back(r.text);
        return out;
    }
    std::string lastTitle() {
        std::string out;
        // Keeps the last title set. 20 is the length of "dialog 144001 title ", so only the title
        // text remains.
        for (const auto& r : hostsim::records())
            if (r.kind == "dialog" && r.text.rfind("dialog 144001 title ", 0) == 0) out = r.text.substr(20);
        return out;
    }

    // Must stay declared before dir_, because dir_ is initialised from home_ and members are built
    // in declaration order.
    PrivateHome home_{"pelmend-dialogs", {"HOME", "XDG_CONFIG_HOME", "PELMEND_DISABLE"}};
    const std::string dir_ = home_.dir();
};

// Edits made in the open dialog go straight into the globals. Cancel must put back every value
// from before the dialog opened: despeckle 1 by 1, weight 6 for row 5, and table row 0 selected.
TEST_F(SettingsDialog, CancelRevertsEveryChange) {
    key("pelmend settings dialog");
    key("item row 144001 lBox 144001 1");  // Deskew and despeckle
    key("item type 144001 dTxt 2 9");
    key("item type 144001 dTxt 3 4");
    key("item row 144001 lBox 144001 2");  // Stamp
    key("item row 144001 lBox 144003 5");
    key("item type 144001 dTxt 144004 42");
    key("item click 144001 tBtn 4");
    EXPECT_EQ(g().DespeckleX, 9);
    EXPECT_EQ(g().DespeckleY, 4);
    EXPECT_EQ(g().LineWeight[5], 42);
    EXPECT_EQ(g().LineWeightSel, 5);
    key("dialog action 144001 cancel");
    EXPECT_EQ(g().DespeckleX, 1);
    EXPECT_EQ(g().DespeckleY, 1);
    EXPECT_EQ(g().LineWeight[5], 6);
    EXPECT_EQ(g().LineWeightSel, 0);
    key("dialog list");
    // "dialog list" prints one line per open dialog in a single record starting with the tool box
    // id 2. An exact match proves that no settings dialog line follows.
    EXPECT_EQ(lastHost("2 "), "2 \"PelMender\"") << "only the tool box stays open";
}

TEST_F(SettingsDialog, OkKeepsTheChanges) {
    key("pelmend settings dialog");
    key("item row 144001 lBox 144001 1");
    key("item type 144001 dTxt 2 5");
    key("dialog action 144001 ok");
    EXPECT_EQ(g().DespeckleX, 5);
    // OK closes the dialog, so showing it now fails with this error.
    EXPECT_EQ(hostsim::keyin("dialog show 144001"), "dialog 144001 is not open");
}

TEST_F(SettingsDialog, OkRefusedWithAnEmptyScratchFolder) {
    key("pelmend settings dialog");
    key("item row 144001 lBox 144001 5");  // Scratch area
    std::string pane = shown();
    // The folder field is disabled until the folder option (oBtn 5) is set to 2.
    EXPECT_NE(pane.find("dTxt 144003 \"Folder\" = \"\" disabled"), std::string::npos) << pane;
    key("item option 144001 oBtn 5 2");
    pane = shown();
    EXPECT_EQ(pane.find("dTxt 144003 \"Folder\" = \"\" disabled"), std::string::npos) << pane;
    key("dialog action 144001 ok");
    // OK with an empty folder raises exactly one message box and keeps the dialog open.
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"You haven't specified folder for scratch raster."});
    ASSERT_NE(shown(), "") << "the dialog stays open";

    // A folder that cannot hold the scratch file is refused too; a real one is taken.
    key("item type 144001 dTxt 144003 " + dir_ + "/no/such/folder");
    key("dialog action 144001 ok");
    // Only the newest box is checked, since the first one is still in the records.
    EXPECT_EQ(boxTexts().back(),
              "Folder for scratch raster \"" + dir_ + "/no/such/folder\" is not valid. Please specify valid folder.");
    ASSERT_NE(shown(), "");
    // With an existing folder OK succeeds and the scratch raster file is created there, named
    // after the design file design.json.
    mkdir((dir_ + "/scratch").c_str(), 0755);
    key("item type 144001 dTxt 144003 " + dir_ + "/scratch");
    key("dialog action 144001 ok");
    EXPECT_EQ(hostsim::keyin("dialog show 144001"), "dialog 144001 is not open");
    struct stat st;
    EXPECT_EQ(stat((dir_ + "/scratch/design_pelmend_scratch.tif").c_str(), &st), 0);
    EXPECT_STREQ(g().ScratchDir, (dir_ + "/scratch").c_str());
    EXPECT_EQ(g().ScratchDirOption, 2);
}

// The weight editor (dTxt 144004) edits the selected row of the weight table (lBox 144003).
TEST_F(SettingsDialog, WeightTableTakesOnlyWeightsFrom1To100) {
    key("pelmend settings dialog");
    key("item row 144001 lBox 144001 2");
    key("item row 144001 lBox 144003 3");
    // While typing, the row shows the text; a refused value puts the old weight back.
    key("item text 144001 dTxt 144004 10");
    EXPECT_NE(shown().find("* 3: 3 | 10"), std::string::npos);
    // Both bounds are exclusive tests: 0 and 101 must return an error, and row 3 must show its old
    // weight 4 again.
    for (const char* bad : {"0", "101"}) {
        EXPECT_NE(hostsim::keyin(std::string("item type 144001 dTxt 144004 ") + bad), "") << bad;
        std::string pane = shown();
        EXPECT_NE(pane.find("* 3: 3 | 4"), std::string::npos) << bad << "\n" << pane;
        EXPECT_EQ(g().LineWeight[3], 4);
    }
    // 100 is the inclusive upper bound and is accepted.
    key("item type 144001 dTxt 144004 100");
    EXPECT_EQ(g().LineWeight[3], 100);
    EXPECT_NE(shown().find("* 3: 3 | 100"), std::string::npos);
    // The style table works the same way, without a range.
    key("item row 144001 lBox 144004 2");
    key("item type 144001 dTxt 144005 5,5");
    EXPECT_STREQ(g().LineStyle[2], "5,5");
    EXPECT_NE(shown().find("* 2: 2 | 5,5"), std::string::npos);
}

TEST_F(SettingsDialog, SectionsAndHelpTopics) {
    // Help asks for the manual at the current topic: the topic the user would
    // see is the one of the help command that the button queues.
    std::vector<std::string> topics;
    // ASSERT_NE inside the lambda ends only the lambda on failure, not the test. The topic is read
    // right after the help action, before anything else changes it.
    auto help = [&] {
        key("dialog action 144001 help");
        topics.push_back(g().SettingsTopic);
        ASSERT_NE(shown(), "") << "help leaves the dialog open";
    };
    // With no section chosen yet, the first topic expected is the empty string.
    key("pelmend settings dialog");
    help();
    key("item row 144001 lBox 144001 3");  // Backup
    key("item click 144001 tBtn 5");
    EXPECT_EQ(g().Backup, 0);
    help();
    // A section without a topic leaves the previous one, so settingsBackup is expected twice in a
    // row.
    key("item row 144001 lBox 144001 2");  // Stamp: no topic of its own
    help();
    key("item row 144001 lBox 144003 5");  // the weight table becomes the current item
    help();
    // Selecting the same section again does not reload its pane: the table
    // keeps its selected row (a new table would start at row 0).
    key("item row 144001 lBox 144001 2");
    EXPECT_EQ(g().LineWeightSel, 5);
    EXPECT_NE(shown().find("* 5: 5 | 6"), std::string::npos);
    // Selecting a row of the style table (lBox 144004) makes it current and gives the style topic.
    key("item row 144001 lBox 144004 0");
    help();
    EXPECT_EQ(topics, (std::vector<std::string>{"", "settingsBackup", "settingsBackup", "settingsStampLineWeights",
                                                "settingsStampLineStyles"}));
}

TEST_F(SettingsDialog, TitleAndSaveOnUnloadMark) {
    key("pelmend settings dialog");
    // The settings file path is derived from XDG_CONFIG_HOME, set in SetUp.
    std::string file = dir_ + "/config/PelMend/PelMend.ini";
    EXPECT_EQ(lastTitle(), "PelMender Settings - " + file);
    EXPECT_NE(shown().find("[ ] 144001 Save Settings on Unload"), std::string::npos);
    // The menu item toggles SaveOnUnload; the key-in below toggles it back.
    key("item menu 144001 144001");
    EXPECT_EQ(g().SaveOnUnload, 1);
    EXPECT_NE(shown().find("[x] 144001 Save Settings on Unload"), std::string::npos);
    key("pelmend settings saveonunload");
    EXPECT_NE(shown().find("[ ] 144001 Save Settings on Unload"), std::string::npos);
    // Save as names another file in the title (pelmend64 abbreviates long names).
    std::string other = dir_ + "/a-settings-file-with-a-rather-long-name-to-see-the-title-abbreviated.ini";
    // The file name given here is the one that saveas writes to and puts in the title.
    key("file " + other);
    key("pelmend settings saveas");
#ifdef PELMEND64
    std::string title = lastTitle();
    // Under PELMEND64 the name part must be exactly 56 characters and contain "..." in place of
    // the cut text.
    EXPECT_EQ(title.size(), std::string("PelMender Settings - ").size() + 56) << title;
    EXPECT_NE(title.find("..."), std::string::npos) << title;
#else
    EXPECT_EQ(lastTitle(), "PelMender Settings - " + other);
#endif
}

TEST_F(SettingsDialog, BadInputIsRefusedAndChangesNothing) {
    key("pelmend settings dialog");
    key("item row 144001 lBox 144001 1");
    // Each case pairs a key-in with the exact error it must return; none of them may touch the
    // despeckle fields or the dialog state.
    struct Case {
        std::string keyin, error;
    } cases[] = {
        {"item type 144001 dTxt 2 seven", "dTxt 2 takes a number, not \"seven\""},
        {"item type 144001 dTxt 2 0", "dTxt 2 takes 1 to 1000, not 0"},
        {"item row 144001 lBox 144001 6", "row 6 is past the end of the list (6 rows)"},
        {"item row 144001 lBox 144001 -1", "row -1 is past the end of the list (6 rows)"},
        {"item row 144002 lBox 144001 1", "dialog 144002 is not open"},
        {"item click 144001 tBtn 99", "no item tBtn 99 in dialog 144001"},
        {"dialog action 144001 maybe", "no action button maybe (ok, cancel, help or a number)"},
        {"item menu 144001 77", "no menu item 77 in dialog 144001"},
    };
    for (const Case& c : cases) EXPECT_EQ(hostsim::keyin(c.keyin), c.error) << c.keyin;
    // After all the refused input the width keeps its starting value 1 in the globals and in the
    // field.
    EXPECT_EQ(g().DespeckleX, 1);
    EXPECT_NE(shown().find("dTxt 2 \"Largest speck width\" = \"1\""), std::string::npos);
}


// ------------------------------------------------------- tool settings items

TEST_F(SettingsDialog, LockedScaleCopiesXIntoYAndTheLockToggles) {
    // A raster must be attached before the editing commands start.
    attachRgbRaster(dir_);
    key("dialog toolsettings open");
    key("pelmend copy");
    // The copy command starts with the scale locked.
    ASSERT_EQ(g().ScaleLocked, 1);
    // While locked, typing into either field sets both. 2.5 typed into dTxt 1 shows up in ScaleY,
    // and 4 typed into dTxt 2 shows up in ScaleX.
    key("item type toolsettings dTxt 1 2.5");
    EXPECT_EQ(g().ScaleY, 2.5);
    key("item type toolsettings dTxt 2 4");
    EXPECT_EQ(g().ScaleX, 4.0);
    // Records are cleared so that only the redraw caused by the click is compared below.
    hostsim::clearRecords();
    key("item click toolsettings gnrc 1");
    EXPECT_EQ(g().ScaleLocked, 0);
    // The lock is drawn again: the bracket and the unlocked picture, centred in the item.
    std::vector<std::string> drawn;
    for (const auto& r : hostsim::records())
        if (r.kind == "draw") drawn.push_back(r.text);
    EXPECT_EQ(drawn, (std::vector<std::string>{
                         "tool settings line 120,10 111,10 colour 0 style 0",
                         "tool settings line 120,10 120,13 colour 0 style 0",
                         "tool settings line 120,33 111,33 colour 0 style 0",
                         "tool settings line 120,33 120,29 colour 0 style 0",
                         "tool settings icon 31 at 122,12 colour 0"}));
    // Unlocked, 3 typed into dTxt 1 sets ScaleX only, and ScaleY keeps the 4 copied while locked.
    key("item type toolsettings dTxt 1 3");
    EXPECT_EQ(g().ScaleX, 3.0);
    EXPECT_EQ(g().ScaleY, 4.0) << "unlocked, the fields change independently";
}

TEST_F(SettingsDialog, NewFileAndEnlargeExcludeEachOther) {
    attachRgbRaster(dir_);
    key("dialog toolsettings open");
    key("pelmend move");
    // The move command starts with ResizeDestination set.
    ASSERT_EQ(g().ResizeDestination, 1);
    // tBtn 2 is the new file toggle and tBtn 4 the enlarge toggle. Setting one clears the other,
    // while clearing one leaves the other off.
    key("item click toolsettings tBtn 2");
    EXPECT_EQ(g().CreateNewFile, 1);
    EXPECT_EQ(g().ResizeDestination, 0);
    key("item click toolsettings tBtn 4");
    EXPECT_EQ(g().ResizeDestination, 1);
    EXPECT_EQ(g().CreateNewFile, 0);
    key("item click toolsettings tBtn 4");
    EXPECT_EQ(g().ResizeDestination, 0);
    EXPECT_EQ(g().CreateNewFile, 0) << "clearing one never sets the other";
}

TEST_F(SettingsDialog, HybridModeOnlyInFenceMode) {
    attachRgbRaster(dir_);
    key("dialog toolsettings open");
    key("pelmend delete");
    // oBtn 1 picks the area mode: 0 is fence and 1 is block. oBtn 2 is the hybrid option.
    key("item option toolsettings oBtn 1 0");  // fence
    key("item option toolsettings oBtn 2 1");
    EXPECT_EQ(g().HybridMode, 1);
    // Switching to block clears HybridMode and disables its button, so choosing it again is
    // refused.
    key("item option toolsettings oBtn 1 1");  // block
    EXPECT_EQ(g().HybridMode, 0);
    EXPECT_EQ(hostsim::keyin("item option toolsettings oBtn 2 1"), "item oBtn 2 is disabled");
    // Before a raster is picked the canvas items are hidden and the mask option is off limits.
    EXPECT_EQ(hostsim::keyin("item option toolsettings oBtn 11 0"), "item oBtn 11 is disabled");
    key("dialog show toolsettings");
    std::string text;
    // Keeps the last tool settings printout, the one from the show above.
    for (const auto& r : hostsim::records())
        if (r.kind == "host" && r.text.rfind("tool settings", 0) == 0) text = r.text;
    EXPECT_NE(text.find("cPck 1 \"Canvas colour\" = \"0\" hidden"), std::string::npos) << text;
    EXPECT_NE(text.find("gnrc 3 \"Canvas colour\" hidden"), std::string::npos) << text;
}

}  // namespace

namespace {

// A 4 x 4 8-bit palette BMP of three colours, attached like the white one.
void attachPaletteRaster(const std::string& dir) {
    const int colours = 3;
    // 54 header bytes, 3 palette entries of 4 bytes each (12 bytes), then 4 rows of 4 one-byte
    // indices. The fill value 1 survives only in the 16 pixel bytes, so every pixel uses palette
    // entry 1.
    std::vector<unsigned char> bmp(54 + 4 * colours + 4 * 4, 1);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) bmp[at + static_cast<std::size_t>(k)] = static_cast<unsigned char>(v >> (8 * k));
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(6, 0);
    // Pixel data starts after the header and the 12-byte palette, at byte 66.
    put32(10, 54 + 4 * colours);
    put32(14, 40);
    put32(18, 4);
    put32(22, 4);
    // Planes 1 and 8 bits per pixel, packed as in the 24-bit file.
    put32(26, 1 | 8u << 16);
    put32(30, 0);
    // Pixel data size: 4 rows of 4 bytes, each row already a multiple of 4.
    put32(34, 16);
    put32(38, 2835);
    put32(42, 2835);
    // The colours-used field, so only 3 palette entries are stored.
    put32(46, colours);
    put32(50, 0);
    // Palette entries are stored blue, green, red, then a zero byte. The third entry is therefore
    // read as red 200, green 0, blue 0, matching "200,0,0" in the picker test.
    const unsigned char bgr0[colours][4] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 0, 200, 0}};
    for (int c = 0; c < colours; ++c)
        for (int k = 0; k < 4; ++k) bmp[54 + static_cast<std::size_t>(4 * c + k)] = bgr0[c][k];
    std::ofstream(dir + "/palette.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                               static_cast<std::streamsize>(bmp.size()));
    EXPECT_EQ(hostsim::keyin("raster attach palette.bmp 0,0 4,4"), "");
}

// The key-ins a user types while a modal dialog is open, in order; what is
// left when the dialog closes stays for the next one.
struct TypedInput {
    std::vector<std::string> lines;
    std::vector<std::string> refused;
    std::size_t next = 0;
    void install() {
        hostsim::setKeyinInput({[this](const std::string&) {
                                    // Hands out the lines in order, then the end marker that
                                    // closes the modal dialog.
                                    return next < lines.size() ? lines[next++] : hostsim::kEndOfInput;
                                },
                                [this](const std::string& error) { refused.push_back(error); }});
    }
};

// Fixture that leaves the settings dialog on the scratch section with the folder enabled, ready
// for Browse... to open the folder chooser (dialog 5700).
class Chooser : public SettingsDialog {
  protected:
    void SetUp() override {
        SettingsDialog::SetUp();
        key("pelmend settings dialog");
        key("item row 144001 lBox 144001 5");  // Scratch area
        key("item option 144001 oBtn 5 2");
        // Installed last, so that only the chooser's modal loop reads the typed lines and the
        // SetUp key-ins do not.
        input_.install();
    }
    // Clicks Browse... with `lines` typed into the chooser; returns what the chooser showed.
    std::string browse(std::vector<std::string> lines) {
        // The leading show prints the chooser's first state. lastHost then returns the last
        // printout the lines asked for.
        lines.insert(lines.begin(), "dialog show 5700");
        input_.lines = lines;
        input_.next = 0;
        // Clearing here means lastHost sees only this chooser's printouts.
        hostsim::clearRecords();
        key("item click 144001 pBtn 144001");
        return lastHost("dialog 5700");
    }
    std::string folderField() {
        std::string pane = shown();
        std::size_t at = pane.find("dTxt 144003 \"Folder\" = \"");
        if (at == std::string::npos) return "?";
        // 24 is the length of the searched text up to and including the opening quote; the value
        // runs to the next quote.
        at += 24;
        return pane.substr(at, pane.find('"', at) - at);
    }
    TypedInput input_;
};

TEST_F(Chooser, ShowsTheChainAndReturnsTheChosenSubFolder) {
    // Builds /a with sub-folders b1 and b2, plus /a/b1/c, which is not listed while /a is current.
    for (const char* d : {"/a", "/a/b1", "/a/b2", "/a/b1/c"}) mkdir((dir_ + d).c_str(), 0755);
    key("item type 144001 dTxt 144003 " + dir_ + "/a");
    std::string first = browse({"item open 5700 lBox 1 LAST", "dialog show 5700", "item click 5700 pBtn 2"});
    // The chain from the root, each level 5 units further in, the current folder selected, then its sub-folders.
    std::vector<std::string> levels;
    // One entry per ancestor of dir_. For example, dir_ "/tmp/x" gives "/tmp" here and then
    // "/tmp/x" below.
    for (std::size_t at = 0; (at = dir_.find('/', at + 1)) != std::string::npos;) levels.push_back(dir_.substr(0, at));
    levels.push_back(dir_);
    // The rows are the root, the ancestors, "a", then b1 and b2, so there are levels + 4 rows. For
    // "/tmp/x" that is rows 0 "/", 1 "tmp", 2 "x", 3 "a", 4 "b1" and 5 "b2", 6 in all.
    std::string expected = "  1 lBox 1 \"Folders\" rows " + std::to_string(levels.size() + 4) + "\n        0: /";
    std::size_t level = 1;
    for (const std::string& l : levels) {
        // Row n is indented 5 * n spaces after the colon, then one space and the folder's last
        // name.
        expected += "\n        " + std::to_string(level) + ":" + std::string(5 * level, ' ') + " " + l.substr(l.rfind('/') + 1);
        ++level;
    }
    // After the loop, level is the row of "a", the selected current folder.
    expected += "\n      * " + std::to_string(level) + ":" + std::string(5 * level, ' ') + " a";
    EXPECT_NE(first.find(expected), std::string::npos) << first;
    EXPECT_NE(first.find("dTxt 1 \"Folder\" = \"" + dir_ + "/a/\""), std::string::npos) << first;
    EXPECT_NE(first.find("oBtn 1 \"Drive\" = \"/\""), std::string::npos) << first;
    // "LAST" is no row: the chooser stays open with the error reported, then b1 is opened.
    EXPECT_EQ(input_.refused, std::vector<std::string>{"usage: item open DIALOG TYPE ID ROW"});
    // The chooser's own field showed "/a/" with a slash, but the value handed back has none.
    EXPECT_EQ(folderField(), dir_ + "/a") << "the first chooser ended with OK on the same folder";

    // Sub-folders follow the current folder's row, so b1 is at level + 1.
    std::string row = std::to_string(level + 1);  // b1, the first sub-folder
    browse({"item open 5700 lBox 1 " + row, "dialog show 5700", "item click 5700 pBtn 2"});
    EXPECT_NE(lastHost("dialog 5700").find("* " + row + ":" + std::string(5 * (level + 1), ' ') + " b1"),
              std::string::npos)
        << lastHost("dialog 5700");
    EXPECT_EQ(folderField(), dir_ + "/a/b1") << "a sub-folder comes back without its trailing slash";
    EXPECT_STREQ(g().ScratchDir, (dir_ + "/a/b1").c_str());
}

TEST_F(Chooser, ReturnsTheRootUnchangedAndCancelKeepsTheFolder) {
    key("item type 144001 dTxt 144003 " + dir_);
    browse({"item open 5700 lBox 1 0", "dialog show 5700", "item click 5700 pBtn 2"});
    std::string root = lastHost("dialog 5700");
    // Row 0 is the root, and it comes back as "/" itself rather than an empty string.
    EXPECT_NE(root.find("      * 0: /\n"), std::string::npos) << root;
    EXPECT_EQ(folderField(), "/");
    // Cancel, the close box and the end of the input leave the folder as it was.
    key("item type 144001 dTxt 144003 " + dir_);
    // Three ways to leave: the cancel button (pBtn 3), the close box, and running out of input
    // lines.
    for (std::vector<std::string> leave : {std::vector<std::string>{"item open 5700 lBox 1 0", "item click 5700 pBtn 3"},
                                           std::vector<std::string>{"item open 5700 lBox 1 0", "dialog close 5700"},
                                           std::vector<std::string>{"item open 5700 lBox 1 0"}}) {
        browse(leave);
        EXPECT_EQ(folderField(), dir_) << leave.back();
        EXPECT_EQ(hostsim::keyin("dialog show 5700"), "dialog 5700 is not open");
    }
}

TEST_F(Chooser, TypedFolderAndDriveChoiceAndTheMsdirFallback) {
    mkdir((dir_ + "/typed").c_str(), 0755);
    key("item type 144001 dTxt 144003 " + dir_);
    // A folder typed into the name field becomes current; one that cannot be listed is put back.
    browse({"item type 5700 dTxt 1 " + dir_ + "/nowhere", "item type 5700 dTxt 1 " + dir_ + "/typed",
            "item option 5700 oBtn 1 C:", "dialog show 5700", "item click 5700 pBtn 2"});
    std::string shownChooser = lastHost("dialog 5700");
    EXPECT_NE(shownChooser.find("oBtn 1 \"Drive\" = \"/\""), std::string::npos) << "no drive C: on this system";
    EXPECT_EQ(folderField(), dir_ + "/typed");
    // A start folder that cannot be listed falls back to MSDIR.
    key("define MSDIR " + dir_ + "/typed");
    key("item type 144001 dTxt 144003 " + dir_ + "/gone/away");
    browse({"dialog action 5700 ok"});
    EXPECT_EQ(folderField(), dir_ + "/typed");
}

TEST_F(Chooser, TakesOnlyKeyinsForItselfWhileOpen) {
    key("item type 144001 dTxt 144003 " + dir_);
    // While the chooser is modal only key-ins for it, and listing the dialogs, are taken. The copy
    // command and both key-ins for dialog 144001 are refused with the same message.
    browse({"dialog list", "pelmend copy", "item click 144001 pBtn 144001", "dialog action 144001 cancel",
            "dialog action 5700 cancel"});
    std::string modal = "dialog 5700 \"Select folder\" is modal: finish it first (dialog action 5700 ok|cancel)";
    EXPECT_EQ(input_.refused, std::vector<std::string>(3, modal));
    // The chooser appears last in the list and is marked modal.
    EXPECT_EQ(lastHost("2 "), "2 \"PelMender\"\n144001 \"PelMender Settings - " + dir_ +
                                  "/config/PelMend/PelMend.ini\"\n5700 \"Select folder\" (modal)");
    EXPECT_EQ(g().CommandWord[0], 0) << "the copy command did not run";
    ASSERT_NE(shown(), "") << "the settings dialog stays open";
    // Without any input the chooser closes with cancel at once.
    hostsim::setKeyinInput({});
    key("item click 144001 pBtn 144001");
    EXPECT_EQ(folderField(), dir_);
}

// --------------------------------------------------------------------- help

class Help : public SettingsDialog {
  protected:
    // Paths of every file the host was asked to open, in order.
    std::vector<std::string> opened() {
        std::vector<std::string> out;
        for (const auto& r : hostsim::records())
            if (r.kind == "open") out.push_back(r.text);
        return out;
    }
    // The application folder as the plug-in writes it: with backslashes.
    std::string appFolder() {
        // PELMEND_BIN_DIR with a trailing separator and each '/' turned into '\\'.
        std::string folder = std::string(PELMEND_BIN_DIR) + "/";
        for (char& c : folder)
            if (c == '/') c = '\\';
        return folder;
    }
};

TEST_F(Help, HelpFileSearchPrefersChmAlongTheNetworkFolders) {
    std::string task = PELMEND_APP;
    // The settings help file is named after the application in upper case.
    for (char& c : task) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* d : {"/local", "/network"}) mkdir((dir_ + d).c_str(), 0755);
    // Dialog 18000 uses select as its help file name, and the settings dialog uses the upper-case
    // application name; each has a help button pBtn 9.
    key("dialog open 18000");
    key("pelmend settings dialog");
    // Nothing anywhere: the .hlp name in the application folder is the one named.
    key("item click 18000 pBtn 9");
    // With no help file anywhere, both boxes name the .hlp file in the application folder.
    key("item click 144001 pBtn 9");
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Cannot find the '" + appFolder() + "select.hlp' file.",
                                                    "Cannot find the '" + appFolder() + task + ".hlp' file."}));
    // A .hlp along ZEL_LOCAL, then a .chm along ZEL_NETWORK: the .chm wins.
    key("define ZEL_LOCAL " + dir_ + "/local");
    key("define ZEL_NETWORK " + dir_ + "/network");
    std::ofstream(dir_ + "/local/select.hlp") << "hlp";
    key("item click 18000 pBtn 9");
    // Once select.chm exists along ZEL_NETWORK it is opened in place of the select.hlp along
    // ZEL_LOCAL.
    std::ofstream(dir_ + "/network/select.chm") << "chm";
    key("item click 18000 pBtn 9");
    std::ofstream(dir_ + "/local/" + task + ".chm") << "chm";
    key("item click 144001 pBtn 9");
    EXPECT_EQ(opened(), (std::vector<std::string>{dir_ + "/local/select.hlp", dir_ + "/network/select.chm",
                                                  dir_ + "/local/" + task + ".chm"}));
}

TEST_F(Help, ToolSettingsHelpOpensTheManualAtTheCommand) {
    attachRgbRaster(dir_);
    // The copy command ran before any tool settings window existed, so no command word is set yet.
    key("pelmend copy");  // passed the gating check with no tool settings window: no word yet
    key("dialog toolsettings open");
    key("item click toolsettings pBtn 18");
    // Help with no command word opens nothing.
    EXPECT_EQ(opened(), std::vector<std::string>{});
    // After the delete command runs, the same help button opens the manual at that command's
    // destination.
    key("pelmend delete");
    key("item click toolsettings pBtn 18");
    key("pelmend help settingsScratch");
    std::string manual = std::string(PELMEND_BIN_DIR) + "/ZazOziri8.pdf";
    EXPECT_EQ(opened(), (std::vector<std::string>{manual + " at destination delete",
                                                  manual + " at destination settingsScratch"}));
}

// ----------------------------------------------- tool settings with a raster

std::string toolSettingsShown() {
    // Free function, not a fixture member, so it records failures with EXPECT rather than key().
    EXPECT_EQ(hostsim::keyin("dialog show toolsettings"), "");
    std::string text;
    for (const auto& r : hostsim::records())
        if (r.kind == "host" && r.text.rfind("tool settings", 0) == 0) text = r.text;
    return text;
}

TEST_F(SettingsDialog, RgbRasterShowsTheSwatchAndAPaletteRasterThePicker) {
    struct Case {
        bool palette;
        std::string swatch, picker;
    } cases[] = {
        {false, "gnrc 3 \"Canvas colour\"\n", "cPck 1 \"Canvas colour\" = \"0\" hidden"},
        {true, "gnrc 3 \"Canvas colour\" hidden", "cPck 1 \"Canvas colour\" = \"0\"\n"},
    };
    for (const Case& c : cases) {
        // A fresh design for each case, so only that case's raster is attached.
        key("design close");
        nlohmann::json d{{"models", nlohmann::json::array({nlohmann::json{{"name", "Default"}}})}};
        std::ofstream(dir_ + "/design.json") << d.dump();
        ASSERT_EQ(hostsim::openDesign(dir_ + "/design.json"), "");
        c.palette ? attachPaletteRaster(dir_) : attachRgbRaster(dir_);
        key("dialog toolsettings open");
        key("set s__globals.CanvasAuto 0");
        // Cleared so that the palette record searched below can only come from this case.
        hostsim::clearRecords();
        key("pelmend resize");  // the one raster is taken at once
        std::string text = toolSettingsShown();
        EXPECT_NE(text.find(c.swatch), std::string::npos) << text;
        EXPECT_NE(text.find(c.picker), std::string::npos) << text;
        bool coloursGiven = false;
        for (const auto& r : hostsim::records())
            coloursGiven = coloursGiven || r.text == "tool settings cPck 1 colours 256 (0,0,0 255,255,255 200,0,0 ...)";
        EXPECT_EQ(coloursGiven, c.palette) << "the picker gets the raster's palette";
        // The tool settings window is closed and the command cancelled so that the next case
        // starts from the same state.
        key("dialog toolsettings close");
        key("pelmend resize cancel");
    }
}

TEST_F(SettingsDialog, ResizeMarginsShowTheNewSizeAndEnableApply) {
    attachRgbRaster(dir_);
    key("dialog toolsettings open");
    key("pelmend resize");
    // Apply is disabled until a margin changes the size.
    EXPECT_EQ(hostsim::keyin("item click toolsettings pBtn 1"), "item pBtn 1 is disabled");
    // The raster is 4 x 4 pixels. A left margin of 6 widens it to 4 + 6 = 10.
    key("item type toolsettings dTxt 13 6");  // left margin
    EXPECT_STREQ(g().ResizeText2, "10 x 4");
    // A bottom margin of -1 makes the height 4 - 1 = 3.
    key("item type toolsettings dTxt 11 -1");  // bottom margin
    EXPECT_STREQ(g().ResizeText2, "10 x 3");
    EXPECT_EQ(toolSettingsShown().find("pBtn 1 \"Apply\" disabled"), std::string::npos);
    // Apply runs the resize: the raster is 10 x 3 pixels now.
    hostsim::clearRecords();
    key("item click toolsettings pBtn 1");
    key("raster list");
    EXPECT_NE(lastHost("1: ").find(" 10x3 24-bit"), std::string::npos) << lastHost("1: ");
}

// MaskMethod 1 is the canvas colour method, so the swatch shows once a raster is current.
// Switching oBtn 11 to 0, the clip mask, hides both canvas items whatever the raster.
TEST_F(SettingsDialog, DeleteWithClipMaskHidesTheCanvasItemsWhateverTheRaster) {
    attachRgbRaster(dir_);
    key("dialog toolsettings open");
    key("set s__globals.CanvasAuto 0");
    key("set s__globals.MaskMethod 1");
    key("pelmend delete");
    key("item option toolsettings oBtn 1 1");  // block
    key("point 1,1");
    // The block from 1,1 to 3,3 lies over the 4 x 4 raster, which makes it current.
    key("point 3,3");  // the block lies over the raster: it is current now
    std::string text = toolSettingsShown();
    EXPECT_NE(text.find("gnrc 3 \"Canvas colour\"\n"), std::string::npos) << text;
    key("item option toolsettings oBtn 11 0");
    text = toolSettingsShown();
    EXPECT_NE(text.find("gnrc 3 \"Canvas colour\" hidden"), std::string::npos) << text;
    EXPECT_NE(text.find("cPck 1 \"Canvas colour\" = \"0\" hidden"), std::string::npos) << text;
    EXPECT_NE(text.find("oBtn 11 \"Method (0 clip mask, 1 canvas colour)\" = \"0\" disabled"), std::string::npos)
        << text;
}

TEST_F(SettingsDialog, DeskewApplyStaysDisabledWhileTheAngleIsZero) {
    attachRgbRaster(dir_);
    key("dialog toolsettings open");
    // Mode 2 takes the angle typed into dTxt 9.
    key("set s__globals.DeskewMode 2");  // a typed angle
    key("pelmend deskew");
    // Apply (pBtn -3) stays disabled while the angle is 0, and also after an uncommitted edit back
    // to 0.
    key("item type toolsettings dTxt 9 0");
    EXPECT_NE(toolSettingsShown().find("pBtn -3 \"Apply\" disabled"), std::string::npos);
    // Typing without committing already sets DeskewAngle and enables Apply.
    key("item text toolsettings dTxt 9 1.5");
    EXPECT_EQ(toolSettingsShown().find("pBtn -3 \"Apply\" disabled"), std::string::npos);
    EXPECT_EQ(g().DeskewAngle, 1.5);
    key("item text toolsettings dTxt 9 0");
    EXPECT_NE(toolSettingsShown().find("pBtn -3 \"Apply\" disabled"), std::string::npos);
}

}  // namespace

namespace {

// pelhost itself: the chooser takes the script's next lines as its input.
class PelhostChooser : public SettingsDialog {
  protected:
    // Runs pelhost on the design with `script` (or `stdinText` piped in); returns the exit status.
    int run(const std::string& script, const std::string& stdinText = "") {
        // A pelhost script runs one key-in per line against the design.
        std::ofstream(dir_ + "/script.txt") << script;
        std::ofstream(dir_ + "/stdin.txt") << stdinText;
        // With piped input no script path is passed, so pelhost reads the key-ins from standard
        // input. Standard output and standard error go to files for the checks.
        std::string cmd = std::string(PELHOST_PATH) + " --app-path " + PELMEND_BIN_DIR + " " + dir_ + "/design.json " +
                          (stdinText.empty() ? dir_ + "/script.txt" : "") + " > " + dir_ + "/out.txt 2> " + dir_ +
                          "/err.txt < " + dir_ + "/stdin.txt";
        int rc = std::system(cmd.c_str());
        out_ = slurp(dir_ + "/out.txt");
        err_ = slurp(dir_ + "/err.txt");
        // Returns the exit status, or -1 when pelhost did not exit normally (for example, killed
        // by a signal).
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    static std::string slurp(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string out_, err_;
};

const char* const kOpenChooser =
    "mdl load " PELMEND_APP "\n"
    "answer ok\n"
    "pelmend settings dialog\n"
    "item row 144001 lBox 144001 5\n"
    "item option 144001 oBtn 5 2\n"
    "item click 144001 pBtn 144001\n";

// The chooser reads the script's next lines; a trailing "#" comment on a line is allowed. The
// settings folder must become "/" after choosing the root and OK.
TEST_F(PelhostChooser, ScriptLinesAnswerTheChooser) {
    std::string script = std::string(kOpenChooser) +
                         "item open 5700 lBox 1 0    # the root\n"
                         "item click 5700 pBtn 2\n"
                         "dialog show 144001\n"
                         "dialog action 144001 cancel\n"
                         "answer 7\n";
    EXPECT_EQ(run(script), 0) << err_;
    EXPECT_NE(out_.find("dialog: Select Directory opened (modal)"), std::string::npos) << out_;
    EXPECT_NE(out_.find("> item click 5700 pBtn 2"), std::string::npos) << out_;
    EXPECT_NE(out_.find("dTxt 144003 \"Folder\" = \"/\""), std::string::npos) << out_;
}

TEST_F(PelhostChooser, RefusedLineStopsTheScriptAndCancelsTheChooser) {
    std::string script = std::string(kOpenChooser) + "pelmend copy\nitem click 5700 pBtn 2\n";
    EXPECT_EQ(run(script), 2);
    EXPECT_NE(err_.find("script.txt:7: dialog 5700 \"Select folder\" is modal: finish it first"), std::string::npos)
        << err_;
    EXPECT_EQ(out_.find("> item click 5700 pBtn 2"), std::string::npos) << "nothing runs after the refused line";
}

TEST_F(PelhostChooser, PipedInputEndsTheChooserWithCancel) {
    // The piped input ends after the show, so the chooser is cancelled and pelhost still exits
    // with status 0 and writes nothing to standard error.
    std::string typed = std::string(kOpenChooser) + "dialog show 5700\n";
    EXPECT_EQ(run("", typed), 0) << err_;
    EXPECT_NE(out_.find("dialog 5700 \"Select folder\""), std::string::npos) << out_;
    EXPECT_EQ(err_, "");
}

}  // namespace
