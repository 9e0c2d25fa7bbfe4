// The edit command with real outside programs: a test "editor" that the
// desktop associates with TIFF files through private XDG folders (the shared
// MIME database gives the type, a desktop entry and mimeapps.list the
// program), one that keeps the file open for a while, a program chosen in the
// program-choice dialog, and a type whose program is missing.
#include "tools_fixture.h"

#include "blocks.h"
#include "edit.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace toolstest {
namespace {

// The exact text the tests expect in the box that asks the user to press Continue; each comparison
// with texts("box") matches it character for character.
const char* const kContinue =
    "Once you are done editing the raster file and have closed it in your external editor, please press "
    "<Continue> below. Your modified raster reference file will be reloaded into this DGN file.";
// Text of the box shown when Continue is pressed while the editor still holds the file; it is
// expected between two Continue boxes.
const char* const kBusy = "Raster file is still busy.";

// The desktop's associations for this test process: TIFF opens with the test
// editor, BMP with a program that does not exist, PNG with nothing. GIO reads
// the XDG folders once a process, so they are set before the first test.
struct Associations {
    // Temporary folder holding both XDG trees; the destructor deletes it when the static object is
    // destroyed at process exit.
    std::string root;
    Associations() {
        // mkdtemp replaces the trailing XXXXXX in place, so the template must be a writable array,
        // not a string literal.
        char tmpl[] = "/tmp/pelmend-xdg-XXXXXX";
        root = mkdtemp(tmpl);
        const std::string apps = root + "/data/applications";
        // Layout: root/data is the user's data home with its applications folder, and root/system
        // is the only system data folder.
        mkdir((root + "/data").c_str(), 0755);
        mkdir(apps.c_str(), 0755);
        mkdir((root + "/system").c_str(), 0755);
        // Only the system's MIME database, none of its programs.
        symlink("/usr/share/mime", (root + "/system/mime").c_str());
        // TEST_EDITOR is a string literal macro joined to the text at compile time; %f passes the
        // file path to the program, and NoDisplay keeps the entry out of menus.
        std::ofstream(apps + "/pelmend-test-editor.desktop")
            << "[Desktop Entry]\nType=Application\nName=PelMender test editor\nExec=" TEST_EDITOR
               " %f\nMimeType=image/tiff;\nNoDisplay=true\n";
        // An entry whose Exec program does not exist: ShellResultTexts expects plan.bmp to give
        // SE_ERR_NOASSOC, not a launch.
        std::ofstream(apps + "/pelmend-gone-editor.desktop")
            << "[Desktop Entry]\nType=Application\nName=Gone\nExec=/nonexistent/pelmend-gone %f\n"
               "MimeType=image/bmp;\nNoDisplay=true\n";
        // Defaults name each entry by its desktop file name; image/png gets no line, so PNG files
        // have no program and reach the program-choice dialog.
        std::ofstream(apps + "/mimeapps.list") << "[Default Applications]\nimage/tiff=pelmend-test-editor.desktop\n"
                                                  "image/bmp=pelmend-gone-editor.desktop\n";
        // The third argument 1 overwrites any value inherited from the environment that runs the
        // tests.
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root + "/system").c_str(), 1);
        // The launch sees no session bus address or display, whatever the environment running the
        // tests has.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("DISPLAY");
    }
    // root is quoted in single quotes; mkdtemp's name holds none, so the quoting holds.
    ~Associations() { std::system(("rm -rf '" + root + "'").c_str()); }
};
// A namespace-scope object is constructed before main and so before any test, which is the order
// the struct's comment requires.
const Associations associations;

// Waits (at most 20 s) until `file` exists.
bool waitFor(const std::string& file) {
    // 400 tries of 50 ms each give the 20 s limit; the file is checked before each sleep, so an
    // existing file returns at once.
    for (int i = 0; i < 400; ++i) {
        if (exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A 16 x 8 picture with one ink pixel at (9, 5); kEdited is the same picture plus the first four
// pixels of row 0, what each test expects after its editor has run.
const Rows kPaper = rowsWhere(16, 8, [](int x, int y) { return x == 9 && y == 5; });
const Rows kEdited = rowsWhere(16, 8, [](int x, int y) { return (y == 0 && x < 4) || (x == 9 && y == 5); });

class Edit : public ToolsFixture {
  protected:
    void SetUp() override {
        ToolsFixture::SetUp();
        // The environment is process-wide and the editor inherits it, so a hold or save-first
        // setting from one test would otherwise reach the editor in later tests.
        unsetenv("PELMEND_TEST_EDITOR_HOLD");
        unsetenv("PELMEND_TEST_EDITOR_SAVE_FIRST");
    }
    void TearDown() override {
        // The askers capture test locals such as `asked` by reference; resetting here keeps a
        // later box from calling a lambda whose captures are gone.
        hostsim::setTerminalAsker(nullptr);
        ToolsFixture::TearDown();
    }

    // Answers the Continue box once the editor has saved `file`; every
    // other box (the busy message) with OK.
    void continueWhenSaved(const std::string& file) {
        // `file` is captured by value since the lambda outlives this call; waitFor's result is
        // ignored, so a missing marker only delays the answer by 20 s and the box is still
        // answered.
        hostsim::setTerminalAsker([file](const std::string&) {
            waitFor(file + ".done");
            return std::string("ok");
        });
    }

    // The raster's pixels as the design shows them ('#' darker).
    Rows shown(const std::string& name) {
        Rows rows;
        // An ASSERT inside the lambda returns only from the lambda, leaving rows empty, so the
        // caller's comparison then fails too.
        as([&] {
            pv__raster = pv_rasterByFile(path(name).c_str());
            ps__raster = ps_rasterOpen(pv__raster, 1, 0);
            ASSERT_NE(ps__raster, nullptr);
            std::uint8_t* buffer = nullptr;
            MSRasterBlockFormat format{};
            format.colorMode = ps__raster->colorMode;
            Point2d size{};
            // Reads the whole raster into a freshly allocated buffer and gives its size in pixels
            // in `size`.
            ASSERT_EQ(j_blockRead(&buffer, &format, &ps__raster->whole, &size), 0);
            // Each row is packed 1 bit a pixel and padded to whole bytes: width 16 gives 2 bytes,
            // width 17 would give 3.
            const int stride = (size.x + 7) / 8;
            // Pixel x is bit 7 - x % 8 of byte x / 8, most significant bit first: x = 9 is byte 1
            // shifted right by 6.
            rows = rowsWhere(size.x, size.y, [&](int x, int y) { return (buffer[y * stride + x / 8] >> (7 - x % 8)) & 1; });
            v_blockFree(&buffer);
        });
        return rows;
    }
};

TEST_F(Edit, TheAssociatedEditorChangesTheFileWhichIsBackedUpShownAndUndone) {
    write("plan.tif", picture(kPaper));
    open(nlohmann::json::array({at("plan.tif")}));
    // Taken after the open and before the edit, so it is the file the backup and the undo must
    // reproduce.
    const auto original = fileBytes(path("plan.tif"));
    continueWhenSaved(path("plan.tif"));
    keys({"pelmend edit", "point 3,3"});
    EXPECT_EQ(texts("box"), std::vector<std::string>{kContinue});
    EXPECT_EQ(rowsOf(path("plan.tif")), kEdited);
    // The backup takes the file's name with -backup before the extension.
    EXPECT_EQ(fileBytes(path("plan-backup.tif")), original) << "the backup is the file before the edit";

    // Undo puts back both the file's bytes and what the design shows.
    key("undo");
    EXPECT_EQ(fileBytes(path("plan.tif")), original);
    EXPECT_EQ(shown("plan.tif"), kPaper);
    // Done again, the design shows the edited pixels.
    std::remove((path("plan.tif") + ".done").c_str());
    keys({"pelmend edit", "point 3,3"});
    EXPECT_EQ(shown("plan.tif"), kEdited) << "the design shows the edited pixels";
}

// With HOLD set to 2 the editor keeps the file open, and the asker times each box against its
// marker files.
TEST_F(Edit, ContinueWhileTheEditorHoldsTheFileSaysItIsBusyAndAsksAgain) {
    write("plan.tif", picture(kPaper));
    open(nlohmann::json::array({at("plan.tif")}));
    setenv("PELMEND_TEST_EDITOR_HOLD", "2", 1);
    const std::string file = path("plan.tif");
    int asked = 0;
    // Trace of `asked`: the first box (Continue) waits for .holding so the check finds the file
    // busy; the second (busy box) sees asked 2 and answers at once; the third (Continue) sees 3
    // and waits for .done.
    hostsim::setTerminalAsker([&](const std::string&) {
        // The first Continue comes while the editor holds the file.
        if (asked++ == 0) waitFor(file + ".holding");
        else if (asked >= 3) waitFor(file + ".done");
        return std::string("ok");
    });
    keys({"pelmend edit", "point 3,3"});
    EXPECT_EQ(texts("box"), (std::vector<std::string>{kContinue, kBusy, kContinue}));
    EXPECT_EQ(shown("plan.tif"), kEdited);
}

TEST_F(Edit, AReadOnlyAttachmentIsReloadedAfterContinueWithoutTheBusyTest) {
    // The editor saves and keeps the saved file open: Continue comes while it
    // still holds the file. A read-only attachment is not tested for that.
    for (const bool readOnly : {true, false}) {
        // The loop runs the same edit twice, so the trace names the failing case.
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        const std::string file = path(readOnly ? "ro.tif" : "rw.tif");
        write(readOnly ? "ro.tif" : "rw.tif", picture(kPaper));
        open(nlohmann::json::array({at(readOnly ? "ro.tif" : "rw.tif")}));
        // Marks only the first attachment read-only; the writable case keeps the default.
        if (readOnly) key("fault read-only " + file);
        // HOLD and SAVE_FIRST let the editor save and then keep the saved file open, so .saved
        // appears before .done.
        setenv("PELMEND_TEST_EDITOR_HOLD", "2", 1);
        setenv("PELMEND_TEST_EDITOR_SAVE_FIRST", "1", 1);
        int asked = 0;
        hostsim::setTerminalAsker([&](const std::string&) {
            // The first box waits only for the save; every later one (busy box and second Continue
            // in the writable case) waits for the editor to finish.
            waitFor(file + (asked++ == 0 ? ".saved" : ".done"));
            return std::string("ok");
        });
        keys({"pelmend edit", "point 3,3"});
        if (readOnly)
            EXPECT_EQ(texts("box"), std::vector<std::string>{kContinue});
        else
            EXPECT_EQ(texts("box"), (std::vector<std::string>{kContinue, kBusy, kContinue}));
        EXPECT_EQ(shown(readOnly ? "ro.tif" : "rw.tif"), kEdited) << "the saved pixels are reloaded";
        // Lets the editor end before the next round writes its own file with the same variables
        // still set.
        waitFor(file + ".done");
        // `asked` and `file` belong to this round; the next round installs its own asker.
        hostsim::setTerminalAsker(nullptr);
    }
}

TEST_F(Edit, ACopyTaggedEditedIsEditedAndAttachedInsteadOfTheFile) {
    write("plan.tif", picture(kPaper));
    open(nlohmann::json::array({at("plan.tif")}));
    const auto original = fileBytes(path("plan.tif"));
    // With EditCopy set, a copy named with -edited is made, handed to the editor and attached in
    // place of the original.
    s__globals.EditCopy = 1;
    // The editor works on the copy, so its .done marker is the one to wait for.
    continueWhenSaved(path("plan-edited.tif"));
    keys({"pelmend edit", "point 3,3"});
    EXPECT_EQ(fileBytes(path("plan.tif")), original);
    EXPECT_FALSE(exists(path("plan-backup.tif"))) << "the raster's own file is not touched";
    // rasterOf gives null for a file that is no longer attached.
    EXPECT_EQ(rasterOf("plan.tif"), nullptr);
    ASSERT_NE(rasterOf("plan-edited.tif"), nullptr);
    EXPECT_EQ(rowsOf(path("plan-edited.tif")), kEdited);
    key("undo");
    EXPECT_NE(rasterOf("plan.tif"), nullptr) << "undo gives the attachment back";
    EXPECT_EQ(rasterOf("plan-edited.tif"), nullptr);
}

TEST_F(Edit, WithoutAnAssociationTheProgramChoiceDialogStartsTheChosenProgram) {
    write("plan.png", picture(kPaper));
    open(nlohmann::json::array({at("plan.png")}));
    continueWhenSaved(path("plan.png"));
    // The answer is queued before the command, so the program-choice dialog finds the test editor
    // as the chosen program.
    keys({"answer program " TEST_EDITOR, "pelmend edit", "point 3,3"});
    auto dialogs = recordsOf("openwith");
    ASSERT_EQ(dialogs.size(), 1u);
    // The dialog records the file path it was opened for.
    EXPECT_EQ(dialogs[0].text, path("plan.png"));
    EXPECT_EQ(texts("box"), std::vector<std::string>{kContinue});
    EXPECT_EQ(shown("plan.png"), kEdited);
}

TEST_F(Edit, ACancelledProgramChoiceStillWaitsAndReloads) {
    write("plan.png", picture(kPaper));
    open(nlohmann::json::array({at("plan.png")}));
    // ShellAction is set to 1 here and in
    // TheProgramChoiceDialogStartsTheChosenProgramInBothBuilds, the tests that use the
    // program-choice dialog.
    s__globals.ShellAction = 1;
    // The cancel answers the dialog and "answer ok" the Continue box; no program runs, which is
    // why the pixels stay kPaper.
    keys({"answer program cancel", "answer ok", "pelmend edit", "point 3,3"});
    EXPECT_EQ(recordsOf("openwith").size(), 1u);
    EXPECT_EQ(texts("box"), std::vector<std::string>{kContinue}) << "the dialog returned: the file counts as handed over";
    EXPECT_EQ(shown("plan.png"), kPaper);
}

// pelhost with pelmend or pelmend64 on `design` (as nobody when `asUser`,
// since root writes anywhere), with `ini` as the settings file. Its output.
std::string runPelhost(const std::string& dir, const std::string& app, const std::string& ini, const std::string& keys,
                       bool asUser) {
    // Each app gets its own config folder, so one build's settings file does not reach the other.
    const std::string config = dir + "/config-" + app;
    // 0777 lets the run as nobody create and write its settings below the folder.
    std::system(("mkdir -p '" + config + "/PelMend' && chmod -R 0777 '" + config + "'").c_str());
    std::ofstream(config + "/PelMend/PelMend.ini") << ini;
    // The script loads the app, runs `keys`, lists the rasters and unloads; the raster list gives
    // the "1: path" line the callers look for.
    std::ofstream(dir + "/script-" + app + ".txt") << "mdl load " << app << "\n" << keys << "raster list\nmdl unload " << app << "\n";
    // setpriv is used only when both asked for and running as root; otherwise the run keeps the
    // current user.
    const std::string user = asUser && ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    const std::string out = dir + "/out-" + app + ".txt";
    // Both output streams go to `out`, and stdin from /dev/null gives the run no terminal input.
    const std::string cmd = "env XDG_CONFIG_HOME='" + config + "' " + user + PELHOST_PATH " '" + dir + "/design.json' '" + dir +
                            "/script-" + app + ".txt' > '" + out + "' 2>&1 < /dev/null";
    // A non-zero exit fails the test but the output is still read and returned for the checks
    // below.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << app;
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(Edit, AFailedHandOverIsStatusInPelmendAndSilentInPelmend64AndKeepsTheAttachment) {
    // The copy cannot be made in a folder the user may not write, so the
    // hand-over fails on the missing copy.
    const std::string folder = path("ro");
    // The test folder is opened to everyone so the run as nobody can write the config, script and
    // output files.
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "' && chmod 0777 '" + dir_ + "'").c_str()), 0);
    write("ro/plan.tif", picture(kPaper));
    const auto before = fileBytes(path("ro/plan.tif"));
    // Made read-only after the file is written, so the copy plan-edited.tif cannot be created next
    // to it.
    ASSERT_EQ(std::system(("chmod 0555 '" + folder + "'").c_str()), 0);
    std::ofstream(path("design.json")) << R"({"models": [{"name": "Default", "rasters": [{"file": "ro/plan.tif"}]}]})";
    for (const std::string app : {"pelmend", "pelmend64"}) {
        const std::string out = runPelhost(dir_, app, "EditCopy=1\n", "pelmend edit\npoint 3,3\n", true);
        EXPECT_NE(out.find("Unable to copy raster <" + path("ro/plan.tif") + "> to <" + path("ro/plan-edited.tif") + ">."),
                  std::string::npos) << out;
        // The status line must appear only for pelmend.
        EXPECT_EQ(out.find("dmsgs: status = -1") != std::string::npos, app == "pelmend") << out;
        EXPECT_EQ(out.find("Once you are done editing"), std::string::npos) << "no waiting after a failure\n" << out;
        // The raster list still shows the original file as attachment 1.
        EXPECT_NE(out.find("1: " + path("ro/plan.tif")), std::string::npos) << "the attachment stays\n" << out;
    }
    EXPECT_EQ(fileBytes(path("ro/plan.tif")), before);
    // Gives the folder its write bit back after the checks.
    std::system(("chmod 0755 '" + folder + "'").c_str());
}

TEST_F(Edit, TheProgramChoiceDialogStartsTheChosenProgramInBothBuilds) {
    // pelmend asks through OpenAs_RunDLL, pelmend64 through SHOpenWithDialog.
    std::ofstream(path("design.json")) << R"({"models": [{"name": "Default", "rasters": [{"file": "plan.tif"}]}]})";
    for (const std::string app : {"pelmend", "pelmend64"}) {
        SCOPED_TRACE(app);
        write("plan.tif", picture(kPaper));
        // Removes the previous build's marker so waitFor sees this run's editor.
        std::remove((path("plan.tif") + ".done").c_str());
        const std::string out =
            runPelhost(dir_, app, "ShellAction=1\n", "answer program " TEST_EDITOR "\nanswer ok\npelmend edit\npoint 3,3\n", false);
        EXPECT_NE(out.find("openwith: " + path("plan.tif")), std::string::npos) << out;
        EXPECT_NE(out.find("Once you are done editing"), std::string::npos) << "handed over\n" << out;
        // The editor runs as its own process and may outlive pelhost, so the file is awaited
        // before its pixels are read.
        ASSERT_TRUE(waitFor(path("plan.tif") + ".done")) << "the chosen program ran on the file";
        EXPECT_EQ(rowsOf(path("plan.tif")), kEdited);
    }
}

TEST_F(Edit, ShellResultTexts) {
    // plan.bmp must exist so its case reaches the association lookup.
    write("plan.bmp", picture(kPaper));
    struct Case {
        std::string file;
        int result;
        std::string text;
    };
    const std::vector<Case> cases = {
        {path("missing.tif"), -1, "Unknown error"},
        {path("missing/plan.tif"), -1, "Unknown error"},
    };
    for (const Case& c : cases) {
        // Zero-filled, so a call that writes nothing leaves an empty string.
        char message[kShellMessageSize] = {};
        // j_shellExecute gives -1 with "Unknown error" for both a missing file and a missing
        // folder.
        EXPECT_EQ(j_shellExecute(0, c.file.c_str(), message), c.result) << c.file;
        EXPECT_EQ(std::string(message), c.text) << c.file;
    }
    // ShellExecuteA tells the cases apart: a missing file in an existing folder gives SE_ERR_FNF,
    // a missing folder SE_ERR_PNF.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, "edit", path("missing.tif").c_str(), nullptr, nullptr, SW_SHOW)), SE_ERR_FNF);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, "edit", path("missing/plan.tif").c_str(), nullptr, nullptr, SW_SHOW)), SE_ERR_PNF);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, "edit", path("plan.bmp").c_str(), nullptr, nullptr, SW_SHOW)), SE_ERR_NOASSOC)
        << "a desktop entry whose program is missing is no association";
}

}  // namespace
}  // namespace toolstest
