// The plug-in shell inside the simulated host: start-up and unload, the
// settings file, the command table, the gating check and PELMEND_DISABLE.
// Every test runs with its own HOME and XDG_CONFIG_HOME, so the user's own
// settings are never touched.
#include "globals.h"
#include "private_home.h"

#include <host/mdl.h>
#include <host/simulator.h>
#include <host/simulator_apps.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Application name the build passes in, used for every "mdl load" and "mdl unload" key-in and for
// callAs, so all tests address the same plug-in.
const char* const kApp = PELMEND_APP;

// Reads the whole file as bytes. A missing or unreadable file gives an empty string rather than an
// error, so checks on absent files simply fail to match.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Splits on '\n' with getline, so a trailing newline adds no empty last entry, and any '\r' stays
// at the end of its line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// The settings file a first start writes, after its date line.
std::vector<std::string> factoryLines() {
    // The 29 fixed keys, then 32 LineWeight rows, then 8 LineStyle rows, 69 lines in all. They are
    // in the order the plug-in writes them, because tests compare whole vectors and a reordered
    // line counts as a difference.
    std::vector<std::string> out = {
        "Interface=2", "BorderColor=4", "ResizeCopy=0", "CropCopy=0", "EditCopy=0", "Backup=1",
        "DisplayPrompts=1", "ScratchDirOption=0", "ScratchDir=", "ModifyMode=1", "HybridMode=0", "StampMode=5",
        "StampDelete=1", "DeskewMode=0", "DeskewCorner=0", "DespeckleMode=5", "DespeckleX=1", "DespeckleY=1",
        "ClipMethod=1", "MaskMethod=1", "ShellAction=0", "ResizeDestination=1", "MergePixels=0", "CreateNewFile=0",
        "DontShowV8iWarning=0", "FirstRunUnderV10=1", "CanvasAuto=1", "CanvasColorIndex=0", "CanvasColor=0,0,0"};
    // Row i gets weight i + 1, so LineWeight0=1 up to LineWeight31=32.
    for (int i = 0; i < 32; ++i) out.push_back("LineWeight" + std::to_string(i) + "=" + std::to_string(i + 1));
    // Paired by position with LineStyle0 to LineStyle7, so LineStyle4=8,4,1,4.
    const char* styles[] = {"1", "1,6", "6,4", "10,4", "8,4,1,4", "3,4", "7,4,1,4,1,4", "9,4,3,4"};
    for (int i = 0; i < 8; ++i) out.push_back("LineStyle" + std::to_string(i) + "=" + styles[i]);
    return out;
}

// `lines` with the value of each key in `changes` replaced.
std::vector<std::string> withValues(std::vector<std::string> base, const std::vector<std::pair<std::string, std::string>>& changes) {
    // Every line whose key matches is replaced, so a duplicated key would change twice. A key that
    // matches no line fails the test, which catches a misspelt key in an expectation table.
    for (const auto& c : changes) {
        bool found = false;
        for (std::string& l : base)
            if (l.compare(0, c.first.size() + 1, c.first + "=") == 0) {
                l = c.first + "=" + c.second;
                found = true;
            }
        EXPECT_TRUE(found) << c.first;
    }
    return base;
}

// Exact text of the refusal an editing command gives in a read-only model; tests compare whole
// strings.
const std::string kReadOnlyText =
    "Active model is read-only. It is impossible for PelMender to modify rasters in this model.";
// Exact text of the refusal for a command switched off by PELMEND_DISABLE.
const std::string kDisabledText = "This command is disabled by your PELMEND_DISABLE variable.";
// Text of the preference warning (box 10), with its embedded newlines; it must match byte for
// byte.
const std::string kWarningText =
    "To properly operate PelMender, please make sure your\n\"File | Settings | User | Preferences | Raster Manager | "
    "\nUse Independent Process for Display\" preference is OFF.";

// Each test gets its own folder from PrivateHome. HOME and XDG_CONFIG_HOME point inside it, so the
// plug-in's settings file lands at dir_/config/PelMend/PelMend.ini and nothing outside the test is
// read or written.
class Shell : public ::testing::Test {
  protected:
    // The environment is set before the simulator reset and the first load, since the plug-in
    // finds its settings file through XDG_CONFIG_HOME when it starts.
    void SetUp() override {
        // An empty folder would turn every derived path into one at the file system root, such as
        // "/home" or "/config".
        ASSERT_FALSE(dir_.empty());
        setenv("HOME", (dir_ + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        // An inherited PELMEND_DISABLE would switch commands off in every test; the tests that
        // need it define it themselves.
        unsetenv("PELMEND_DISABLE");
        // Clears simulator state left by an earlier test. The application path must be set again
        // afterwards, because "mdl load" looks there for the plug-in and its resource file.
        hostsim::reset();
        hostsim::setApplicationPath({PELMEND_BIN_DIR});
        // Every test starts with a writable design already open, so a plain load takes the
        // immediate start-up path.
        design(false);
    }
    // Unloads every application before the reset, so the next test starts with no plug-in loaded.
    void TearDown() override {
        hostsim::unloadAll();
        hostsim::reset();
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    // Fixed under the XDG_CONFIG_HOME set in SetUp; it is only valid for tests that keep that
    // variable.
    std::string settingsFile() const { return dir_ + "/config/PelMend/PelMend.ini"; }

    // Opens an empty design whose one model is read-only or not.
    void design(bool readOnly, const std::string& name = "design.json") {
        // Writes {"models":[{"name":"Default","readOnly":...}]}, a design with exactly one model.
        nlohmann::json d{{"models", nlohmann::json::array({nlohmann::json{{"name", "Default"}, {"readOnly", readOnly}}})}};
        std::ofstream(path(name)) << d.dump();
        // openDesign returns an empty string on success and error text otherwise, which the
        // assertion prints.
        ASSERT_EQ(hostsim::openDesign(path(name)), "");
    }

    // keyin returns an empty string when the simulator accepts the line; anything else is reported
    // together with the offending key-in.
    void key(const std::string& line) { EXPECT_EQ(hostsim::keyin(line), "") << line; }

    // Records are cleared first, so boxes and dialogs looked at afterwards come only from this
    // load. A context such as "MS_DGNAPPS" is appended after the application name.
    void load(const std::string& context = "") {
        hostsim::clearRecords();
        key(std::string("mdl load ") + kApp + (context.empty() ? "" : " " + context));
    }

    // callAs with an empty body is used purely as a probe; its result tells whether the plug-in
    // can currently be run as kApp.
    bool loaded() { return hostsim::callAs(kApp, [] {}); }

    // A symbol of the loaded plug-in.
    void* symbol(const char* name) {
        // RTLD_NOLOAD only finds a library that is already in the process and never loads a second
        // copy, so a null handle means the plug-in is not loaded. dlclose then only drops the
        // reference this dlopen added.
        void* h = dlopen(lib_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(h, nullptr) << "the plug-in is not loaded";
        if (!h) return nullptr;
        void* s = dlsym(h, name);
        dlclose(h);
        EXPECT_NE(s, nullptr) << name;
        return s;
    }
    // The plug-in's live s__globals record, seen through the t_globals layout from globals.h.
    // Reads and writes go straight into the running plug-in, which is how tests inspect and seed
    // options.
    t_globals& g() { return *static_cast<t_globals*>(symbol("s__globals")); }
    // Read as 32-bit integers, the width the plug-in's CurrentCommand and CurrentPrompt have here.
    int currentCommand() { return *static_cast<std::int32_t*>(symbol("CurrentCommand")); }
    int currentPrompt() { return *static_cast<std::int32_t*>(symbol("CurrentPrompt")); }

    // Keeps the simulator's record order, so index 0 is the first box shown since the last
    // clearRecords.
    std::vector<hostsim::Record> recordsOf(const std::string& kind) {
        std::vector<hostsim::Record> out;
        for (const auto& r : hostsim::records())
            if (r.kind == kind) out.push_back(r);
        return out;
    }
    // Ids of message boxes in the order they appeared, such as {10} for the preference warning
    // alone.
    std::vector<int> boxIds() {
        std::vector<int> out;
        for (const auto& r : recordsOf("box")) out.push_back(r.id);
        return out;
    }
    // The tool box counts as opened only through the dialog record with id 2 and that exact text.
    bool toolBoxOpened() {
        for (const auto& r : recordsOf("dialog"))
            if (r.id == 2 && r.text == "PelMender opened") return true;
        return false;
    }
    // The settings file without its date line.
    std::vector<std::string> settingsBody(const std::string& file) {
        // The first line holds the creation date, which changes on every run, so it is dropped
        // before comparing. An empty or missing file gives an empty vector.
        std::vector<std::string> l = lines(slurp(file));
        if (!l.empty()) l.erase(l.begin());
        return l;
    }

    // Loads the plug-in from a copy in the test's folder (with its resource
    // file), so that files beside it belong to this test alone.
    std::string copyPlugin() {
        // Copies the library and its .rsc.json into dir_/app and points the application path
        // there. It must run before load() so the plug-in is loaded from the copy, and files such
        // as the manual can be placed beside it.
        std::string app = path("app");
        std::string cmd = "mkdir -p '" + app + "' && cp '" + PELMEND_LIB + "' '" + std::string(PELMEND_BIN_DIR) + "/" +
                          kApp + ".rsc.json' '" + app + "/'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        hostsim::setApplicationPath({app});
        // Must be the same file name the copied library has, or symbol() would find no loaded
        // library.
        lib_ = app + "/lib" + kApp + ".so";
        return app;
    }

    // Lists the three environment variables SetUp changes; the settings file test passes none.
    PrivateHome home_{"pelmend-shell", {"HOME", "XDG_CONFIG_HOME", "PELMEND_DISABLE"}};
    // Initialised from home_, so it must stay declared after home_; members are built in
    // declaration order.
    const std::string dir_ = home_.dir();
    // Replaced by copyPlugin so symbol() looks up the copy that was actually loaded.
    std::string lib_ = PELMEND_LIB;
};

// ------------------------------------------------------------ start-up

TEST_F(Shell, FirstStartWritesTheFactoryDefaultsAndASecondStartReadsThem) {
    // With no settings file present, this load is a first start.
    load();
    ASSERT_TRUE(loaded());
    // The date line comes first, then exactly the factory lines.
    std::vector<std::string> written = lines(slurp(settingsFile()));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written[0].rfind("Date created=", 0), 0u) << written[0];
    EXPECT_EQ(settingsBody(settingsFile()), factoryLines());
    // The first start says nothing about the file; only the preference warning shows.
    EXPECT_EQ(boxIds(), std::vector<int>{10});
    // The file holds FirstRunUnderV10=1, but the record in memory has it cleared after the first
    // start.
    EXPECT_EQ(g().FirstRunUnderV10, 0);
    key(std::string("mdl unload ") + kApp);
    // Loading the file just written leaves nothing changed, so the unload adds no question box.
    EXPECT_TRUE(boxIds() == std::vector<int>{10}) << "unchanged settings need no question";
    EXPECT_TRUE(recordsOf("error").empty()) << "the pull-down menu came off the menu bar";
    EXPECT_FALSE(loaded());

    // A second start takes the file as it is and does not write it.
    std::ofstream(settingsFile()) << "# kept by hand\nBackup=0\nLineStyle3=12,4,2,4\nDespeckleX=7\n";
    std::string before = slurp(settingsFile());
    load();
    EXPECT_EQ(g().Backup, 0);
    EXPECT_STREQ(g().LineStyle[3], "12,4,2,4");
    EXPECT_EQ(g().DespeckleX, 7);
    EXPECT_EQ(g().DespeckleY, 1);
    EXPECT_EQ(g().StampMode, 5);
    // The file is byte for byte as it was, so a start that finds a file does not rewrite it.
    EXPECT_EQ(slurp(settingsFile()), before);
}

// pc_appFolderOf writes into the caller's buffer and returns it. Separators become backslashes,
// runs of separators collapse into one, and the trailing separator is kept. A bare file name gives
// "", "D:name" keeps "D:", and a "node::" prefix before the drive is dropped.
TEST_F(Shell, ApplicationFolderOfProgramPaths) {
    load();
    using Fn = char* (*)(char*, const char*);
    auto folderOf = reinterpret_cast<Fn>(symbol("pc_appFolderOf"));
    ASSERT_NE(folderOf, nullptr);
    struct Case {
        const char* path;
        const char* folder;
    } cases[] = {
        {"C:/Program Files/PelMend/pelmend.dll", "C:\\Program Files\\PelMend\\"},
        {"\\\\server\\share\\apps\\pelmend.dll", "\\\\server\\share\\apps\\"},
        {"//server/share/apps/pelmend.dll", "\\\\server\\share\\apps\\"},
        {"C:\\apps\\\\pel\\\\\\pelmend.dll", "C:\\apps\\pel\\"},
        {"/opt/pel/libpelmend.so", "\\opt\\pel\\"},
        {"pelmend.dll", ""},
        {"D:pelmend.dll", "D:"},
        {"node::C:\\apps\\pelmend.dll", "C:\\apps\\"},
    };
    for (const Case& c : cases) {
        // 256 bytes is enough for every path in the table.
        char out[256];
        EXPECT_STREQ(folderOf(out, c.path), c.folder) << c.path;
    }
    // The loaded plug-in's own folder: where pelhost found it.
    std::string expected = PELMEND_BIN_DIR;
    for (char& ch : expected)
        if (ch == '/') ch = '\\';
    auto appFolder = reinterpret_cast<const char* (*)()>(symbol("pc_appFolder"));
    EXPECT_EQ(std::string(appFolder()), expected + "\\");
}

// With the MS_DGNAPPS context, loading registers the commands but defers the rest of start-up. The
// tool box stays closed, no warning shows and the disable table is still empty, until a design is
// opened.
TEST_F(Shell, DeferredStartWaitsForTheFirstOpenedDesign) {
    key("define PELMEND_DISABLE copy");
    load("MS_DGNAPPS");
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(toolBoxOpened());
    EXPECT_TRUE(boxIds().empty()) << "no preference warning on the deferred path";
    // Takes a command index and returns 1 when that command is switched off; index 1 is copy.
    auto disabled = reinterpret_cast<int (*)(int)>(symbol("j_commandDisabled"));
    EXPECT_EQ(disabled(1), 0);

    // The first design opened after the load finishes the deferred start, which reads
    // PELMEND_DISABLE at that point.
    design(false, "second.json");
    EXPECT_TRUE(toolBoxOpened());
    EXPECT_TRUE(boxIds().empty());
    EXPECT_EQ(disabled(1), 1);

    // Commands were registered at load all the same.
    hostsim::clearRecords();
    key("pelmend copy");
    // -97 is the box the refusal uses; its text is checked next.
    EXPECT_EQ(boxIds(), std::vector<int>{-97});
    EXPECT_EQ(recordsOf("box")[0].text, kDisabledText);

    // A later opened design changes nothing: the new value is not applied.
    key("define PELMEND_DISABLE move");
    design(false, "third.json");
    EXPECT_EQ(disabled(1), 1);
    EXPECT_EQ(disabled(2), 0);
}

// 08.09 and 08.10 never warn; 08.11 and 10.17 warn on a first start. With a file,
// DontShowV8iWarning=1 only suppresses the warning when FirstRunUnderV10 is 0. Any file with
// FirstRunUnderV10=1 makes the unload ask, on 08.10 too, because start-up clears the flag in
// memory.
TEST_F(Shell, PreferenceWarningDependsOnTheHostVersionAndTheOneShotFlag) {
    struct Case {
        const char* version;
        const char* file;  // settings file content ("" none)
        bool warned;
        bool changedAfter;  // the unload then asks about changed settings
    } cases[] = {
        {"08.09", "", false, false},
        {"08.10", "", false, false},
        {"08.11", "", true, false},
        {"10.17", "", true, false},
        {"08.11", "FirstRunUnderV10=0\nDontShowV8iWarning=1\n", false, false},
        {"08.11", "FirstRunUnderV10=1\nDontShowV8iWarning=1\n", true, true},
        {"08.10", "FirstRunUnderV10=1\nDontShowV8iWarning=1\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " with \"" + c.file + "\"");
        // Each case must start from its own file, or from none.
        std::remove(settingsFile().c_str());
        if (*c.file) {
            // The folder may not exist yet, since the first case runs with no file at all.
            std::system(("mkdir -p '" + dir_ + "/config/PelMend'").c_str());
            std::ofstream(settingsFile()) << c.file;
        }
        key(std::string("host version ") + c.version);
        load();
        std::vector<hostsim::Record> boxes = recordsOf("box");
        ASSERT_EQ(boxes.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(boxes[0].id, 10);
            EXPECT_EQ(boxes[0].icon, 3);
            EXPECT_EQ(boxes[0].text, kWarningText);
        }
        // The answer that in UnloadAsksAboutChangedSettings unloads without saving. It is queued
        // for the cases where the unload asks.
        key("answer 7");
        key(std::string("mdl unload ") + kApp);
        // The unload's question, when there is one, is one more box on top of the load's boxes.
        EXPECT_EQ(recordsOf("box").size(), boxes.size() + (c.changedAfter ? 1u : 0u));
        ASSERT_FALSE(loaded());
        // The reset also forgets the application path and the open design, so both are restored as
        // SetUp does.
        hostsim::reset();
        hostsim::setApplicationPath({PELMEND_BIN_DIR});
        design(false);
    }
}

// HostIsV809 is set from 08.09, HostIsV811 from 08.11 (09.00 included), and HostIsV10 from 10.00.
// HostIsV10 exists only in the 64-bit build.
TEST_F(Shell, HostVersionFlags) {
    struct Case {
        const char* version;
        int v809, v811, v10;
    } cases[] = {{"08.08", 0, 0, 0}, {"08.09", 1, 0, 0}, {"08.11", 1, 1, 0}, {"09.00", 1, 1, 0}, {"10.00", 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        key(std::string("host version ") + c.version);
        load();
        EXPECT_EQ(g().HostIsV809, c.v809);
        EXPECT_EQ(g().HostIsV811, c.v811);
#ifdef PELMEND64
        EXPECT_EQ(g().HostIsV10, c.v10);
#else
        (void)c.v10;
#endif
        // Factory defaults describe options, not the host: the flags stay.
        key("answer ok");
        key("pelmend settings defaults");
        EXPECT_EQ(g().HostIsV811, c.v811);
        // Unloads between cases so the next load starts again and reads the new host version.
        hostsim::unloadAll();
    }
}

// ------------------------------------------------------------ unload

TEST_F(Shell, UnloadAsksAboutChangedSettings) {
    // 3 saves to the default file and unloads. 11 saves to the picked file and unloads, leaving
    // the default file unchanged. 7 unloads without saving. cancel keeps the plug-in loaded. The
    // last row cancels the save-as picker and ends unloaded with the default file unchanged.
    struct Case {
        std::vector<std::string> keyins;  // answers queued before the unload
        bool staysLoaded;
        std::string backupInDefaultFile;  // "Backup=..." afterwards
        std::string otherFile;            // written by save as ("" none)
    } cases[] = {
        {{"answer 3"}, false, "Backup=0", ""},
        {{"answer 11", "file " + path("other.ini")}, false, "Backup=1", "other.ini"},
        {{"answer 7"}, false, "Backup=1", ""},
        {{"answer cancel"}, true, "Backup=1", ""},
        {{"answer 11", "file cancel", "answer 7"}, false, "Backup=1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyins.front() + (c.keyins.size() > 1 ? " " + c.keyins[1] : ""));
        load();
        // Makes memory differ from the file the first start wrote (Backup=1), so the unload has
        // something to ask about.
        key("set s__globals.Backup 0");
        for (const std::string& k : c.keyins) key(k);
        // The answers stay queued; only the records are cleared, so boxes holds what the unload
        // showed.
        hostsim::clearRecords();
        key(std::string("mdl unload ") + kApp);
        std::vector<hostsim::Record> boxes = recordsOf("box");
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].id, 144002);
        EXPECT_EQ(boxes[0].icon, 2);
        // The question names the settings file it would save to.
        EXPECT_EQ(boxes[0].text, "Your PelMender settings have changed.\nSettings file name: " + settingsFile());
        EXPECT_EQ(loaded(), c.staysLoaded);
        std::vector<std::string> body = settingsBody(settingsFile());
        EXPECT_NE(std::find(body.begin(), body.end(), c.backupInDefaultFile), body.end());
        if (!c.otherFile.empty()) {
            std::vector<std::string> other = settingsBody(path(c.otherFile));
            EXPECT_NE(std::find(other.begin(), other.end(), "Backup=0"), other.end());
        }
        // Unloads the case that stayed loaded. Removing the file makes the next case a first start
        // again, with Backup=1 written.
        hostsim::unloadAll();
        hostsim::clearRecords();
        std::remove(settingsFile().c_str());
    }
}

// PELMEND_DISABLE is defined only after the load, yet index 5 (stamp) is off afterwards. The
// refused unload therefore rebuilds the menus from the current value.
TEST_F(Shell, RefusedUnloadInstallsTheMenusAgain) {
    load();
    key("set s__globals.Backup 0");
    key("define PELMEND_DISABLE stamp");
    key("answer cancel");
    key(std::string("mdl unload ") + kApp);
    ASSERT_TRUE(loaded());
    auto disabled = reinterpret_cast<int (*)(int)>(symbol("j_commandDisabled"));
    EXPECT_EQ(disabled(5), 1);
}

// An unload the host starts through unloadAll shows the same question, but the plug-in unloads
// whatever was queued.
TEST_F(Shell, HostUnloadCannotBeCancelled) {
    load();
    key("set s__globals.Backup 0");
    hostsim::clearRecords();
    hostsim::keyin("answer cancel");
    hostsim::unloadAll();  // reason -1: the cancel button is disabled
    std::vector<hostsim::Record> boxes = recordsOf("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].id, 144002);
    // The recorded answer must differ from 4, and the plug-in must end unloaded.
    EXPECT_NE(boxes[0].answer, 4);
    EXPECT_FALSE(loaded());
}

// The answers, in order: 3 tries to save, ok dismisses the write error, and 7 answers the question
// shown again.
TEST_F(Shell, FailedSaveShowsTheBoxAgain) {
    load();
    key("set s__globals.Backup 0");
    // The settings folder becomes a file: no one can write into it, not even root.
    std::system(("rm -rf '" + dir_ + "/config/PelMend' && touch '" + dir_ + "/config/PelMend'").c_str());
    key("answer 3");
    key("answer ok");
    key("answer 7");
    hostsim::clearRecords();
    key(std::string("mdl unload ") + kApp);
    std::vector<hostsim::Record> boxes = recordsOf("box");
    // Three boxes in order: the question, the error (-97, icon 4) and the same question once more.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].id, 144002);
    EXPECT_EQ(boxes[1].id, -97);
    EXPECT_EQ(boxes[1].icon, 4);
    EXPECT_EQ(boxes[1].text, "Unable to write settings file " + settingsFile() + ".");
    EXPECT_EQ(boxes[2].id, 144002);
    EXPECT_FALSE(loaded());
}

// With SaveOnUnload set, the unload writes the file without any box, and the change to DespeckleX
// is in it.
TEST_F(Shell, SaveOnUnloadSavesWithoutAsking) {
    load();
    key("set s__globals.DespeckleX 9");
    key("pelmend settings saveonunload");
    EXPECT_EQ(g().SaveOnUnload, 1);
    hostsim::clearRecords();
    key(std::string("mdl unload ") + kApp);
    EXPECT_TRUE(recordsOf("box").empty());
    EXPECT_FALSE(loaded());
    std::vector<std::string> body = settingsBody(settingsFile());
    EXPECT_NE(std::find(body.begin(), body.end(), "DespeckleX=9"), body.end());
}

// Closing the design records nothing and leaves the plug-in loaded.
TEST_F(Shell, ClosingADesignSaysNothing) {
    load();
    hostsim::clearRecords();
    hostsim::closeDesign();
    EXPECT_TRUE(hostsim::records().empty());
    ASSERT_TRUE(loaded());
    // The immediate start already opened the tool box, so a newly opened design opens nothing.
    design(false);
    EXPECT_FALSE(toolBoxOpened()) << "only a deferred start waits for a design";
}

TEST_F(Shell, ClosingTheToolBoxUnloadsThePlugin) {
    load();
    ASSERT_TRUE(toolBoxOpened());
    // Closing the tool box dialog (id 2) unloads the plug-in.
    key("dialog close 2");
    EXPECT_FALSE(loaded());
}

// ------------------------------------------------------------ settings file

TEST_F(Shell, WrittenSettingsReadBackWithNoChange) {
    // Sets every saved option to a value other than its factory one, saves it, and checks that it
    // reads back unchanged. Blanks inside ScratchDir and a trailing blank in a line style must
    // survive the round trip.
    load();
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Interface", "1"}, {"BorderColor", "3"}, {"ResizeCopy", "2"}, {"CropCopy", "1"}, {"EditCopy", "1"},
        {"Backup", "0"}, {"DisplayPrompts", "0"}, {"ScratchDirOption", "2"}, {"ScratchDir", "/tmp/scratch place"},
        {"ModifyMode", "2"}, {"HybridMode", "1"}, {"StampMode", "3"}, {"StampDelete", "0"}, {"DeskewMode", "2"},
        {"DeskewCorner", "3"}, {"DespeckleMode", "1"}, {"DespeckleX", "12"}, {"DespeckleY", "-4"},
        {"ClipMethod", "0"}, {"MaskMethod", "0"}, {"ShellAction", "1"}, {"ResizeDestination", "0"},
        {"MergePixels", "1"}, {"CreateNewFile", "1"}, {"DontShowV8iWarning", "1"}, {"CanvasAuto", "0"},
        {"CanvasColorIndex", "200"}};
    for (const auto& v : values) key("set s__globals." + v.first + " " + v.second);
    key("set s__globals.CanvasColor[0] 10");
    key("set s__globals.CanvasColor[1] 20");
    key("set s__globals.CanvasColor[2] 255");
    for (int i = 0; i < 32; ++i) key("set s__globals.LineWeight[" + std::to_string(i) + "] " + std::to_string(100 - i));
    // Written straight into the record; the trailing blank is part of the expected value.
    std::snprintf(g().LineStyle[7], sizeof g().LineStyle[7], "%s", "2,2,2,2 ");
    key("pelmend settings saveas");  // cancelled: no file answer queued
    key("file " + path("mine.ini"));
    key("pelmend settings saveas");
    std::string written = slurp(path("mine.ini"));

    // FirstRunUnderV10 is 0 because the start-up cleared it before this save.
    std::vector<std::pair<std::string, std::string>> expected = values;
    expected.push_back({"FirstRunUnderV10", "0"});
    expected.push_back({"CanvasColor", "10,20,255"});
    for (int i = 0; i < 32; ++i) expected.push_back({"LineWeight" + std::to_string(i), std::to_string(100 - i)});
    expected.push_back({"LineStyle7", "2,2,2,2 "});
    EXPECT_EQ(settingsBody(path("mine.ini")), withValues(factoryLines(), expected));

    // ok confirms the factory defaults, which reset Backup to 1 before the file is loaded back.
    key("answer ok");
    key("pelmend settings defaults");
    EXPECT_EQ(g().Backup, 1);
    key("file " + path("mine.ini"));
    key("pelmend settings load");
    // Saving the loaded values again must give the same body as the first file.
    key("file " + path("again.ini"));
    key("pelmend settings saveas");
    EXPECT_EQ(settingsBody(path("again.ini")), settingsBody(path("mine.ini")));
    EXPECT_EQ(slurp(path("mine.ini")), written) << "loading does not write";

    // Nothing differs from the file just read: the unload asks nothing.
    hostsim::clearRecords();
    key(std::string("mdl unload ") + kApp);
    EXPECT_TRUE(recordsOf("box").empty());
    // The file dialogs showed the settings folder's pickers with their titles.
}

// b_settingsChanged compares the record with the last loaded or saved values. Toggling
// SaveOnUnload twice returns to unchanged. The save below makes "/Tmp/X" the new baseline for
// ScratchDir.
TEST_F(Shell, SaveOnUnloadToggleIsAChange) {
    load();
    auto changed = reinterpret_cast<bool (*)()>(symbol("b_settingsChanged"));
    ASSERT_NE(changed, nullptr);
    EXPECT_FALSE(changed());
    key("pelmend settings saveonunload");
    EXPECT_TRUE(changed());
    key("pelmend settings saveonunload");
    EXPECT_FALSE(changed());
    key("set s__globals.ScratchDir /Tmp/X");
    EXPECT_TRUE(changed());
    key("pelmend settings save");
    key("set s__globals.ScratchDir /tmp/x");
    EXPECT_FALSE(changed()) << "the scratch folder is compared ignoring case";
    key("set s__globals.FirstRunUnderV10 1");
    EXPECT_FALSE(changed()) << "the one-shot flag is not compared";
    key("set s__globals.RotationAngle 90");
    EXPECT_FALSE(changed()) << "working values are not compared";
}

TEST_F(Shell, MalformedSettingsLines) {
    // 300 exceeds the 255 characters ScratchDir keeps, 100 exceeds the 63 a style keeps, and 1100
    // exceeds the 1023 characters the reader takes as one line.
    const std::string longDir(300, 'd'), longStyle(100, '5'), hugeLine(1100, 'x');
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::pair<std::string, std::string>> changes;
    } cases[] = {
        {"one key", "Backup=0\n", {{"Backup", "0"}}},
        {"key in lower case", "backup=0\n", {}},
        {"blank before the key", " Backup=0\n", {}},
        {"no equals sign", "Backup 0\nDespeckleX\n", {}},
        {"comment", "#Backup=0\n", {}},
        {"line weight out of range", "LineWeight40=9\nLineWeight-1=9\nLineStyle8=1,1\n", {}},
        {"line style with a trailing blank", "LineStyle3=12,4,2,4 \n", {{"LineStyle3", "12,4,2,4 "}}},
        {"line weight without a number is row 0", "LineWeight=17\n", {{"LineWeight0", "17"}}},
        {"colour keeps the colour index", "CanvasColorIndex=7\nCanvasColor=10,20,30\n",
         {{"CanvasColorIndex", "7"}, {"CanvasColor", "10,20,30"}}},
        {"colour components are bytes", "CanvasColor=256,-1,7x\n", {{"CanvasColor", "0,255,7"}}},
        {"numbers as the C library reads them", "DespeckleX=  -12px\nDespeckleY=abc\nStampMode=99999999999\n",
         {{"DespeckleX", "-12"}, {"DespeckleY", "0"}, {"StampMode", "2147483647"}}},
        {"overlong folder", "ScratchDir=" + longDir + "\n", {{"ScratchDir", longDir.substr(0, 255)}}},
        {"overlong style", "LineStyle1=" + longStyle + "\n", {{"LineStyle1", longStyle.substr(0, 63)}}},
        {"a line longer than 1023 characters goes on as a line of its own",
         "ScratchDir=" + hugeLine + "=5\nBackup=0\n", {{"ScratchDir", hugeLine.substr(0, 255)}, {"Backup", "0"}}},
        {"carriage returns and the last value wins", "Backup=0\r\nBackup=1\r\nEditCopy=1\r\n", {{"EditCopy", "1"}}},
        {"value after the first equals sign", "ScratchDir=a=b\n", {{"ScratchDir", "a=b"}}},
        {"the date line is not read", "Date created=1\nInterface=0\n", {{"Interface", "0"}}},
    };
    // One load serves every case. Each case goes back to the defaults, loads its file and saves to
    // out.ini, so only that case's changes show in the output.
    load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        key("answer ok");
        key("pelmend settings defaults");
        std::ofstream(path("case.ini"), std::ios::binary) << c.content;
        key("file " + path("case.ini"));
        key("pelmend settings load");
        key("file " + path("out.ini"));
        key("pelmend settings saveas");
        std::vector<std::string> expected = withValues(factoryLines(), c.changes);
        // The loaded record was written after the start-up cleared the one-shot flag.
        expected = withValues(expected, {{"FirstRunUnderV10", "1"}});
        EXPECT_EQ(settingsBody(path("out.ini")), expected);
    }
}

// Both failures leave the record alone: Backup stays 0 after a missing file and after a folder
// given as the file.
TEST_F(Shell, ReadFailuresAreReportedAndChangeNothing) {
    load();
    key("set s__globals.Backup 0");
    key("file " + path("missing.ini"));
    hostsim::clearRecords();
    key("pelmend settings load");
    std::vector<hostsim::Record> boxes = recordsOf("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].id, -97);
    EXPECT_EQ(boxes[0].icon, 4);
    // A missing file and an unreadable one give different messages, in the same -97 box with icon
    // 4.
    EXPECT_EQ(boxes[0].text, "Settings file " + path("missing.ini") + " doesn't exist.");
    // A folder exists but cannot be read as a file, which gives the read error rather than the
    // missing-file one.
    std::system(("mkdir '" + path("folder.ini") + "'").c_str());
    key("file " + path("folder.ini"));
    key("pelmend settings load");
    boxes = recordsOf("box");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Unable to read settings file " + path("folder.ini") + ".");
    EXPECT_EQ(g().Backup, 0);
    // A cancelled picker reads nothing and says nothing.
    key("pelmend settings load");
    EXPECT_EQ(recordsOf("box").size(), 2u);
    std::vector<hostsim::Record> files = recordsOf("file");
    // Three pickers were shown, one per load; only the last had no queued file, so it recorded
    // "cancel".
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[2].text, "Select *.ini File");
    EXPECT_EQ(files[2].detail, "cancel");
}

// Cancel leaves the options as they were. After ok, both Backup and the one-shot FirstRunUnderV10
// are back at their factory values.
TEST_F(Shell, FactoryDefaultsAskFirst) {
    load();
    key("set s__globals.Backup 0");
    key("answer cancel");
    hostsim::clearRecords();
    key("pelmend settings defaults");
    std::vector<hostsim::Record> boxes = recordsOf("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].id, -13);
    EXPECT_EQ(boxes[0].icon, 3);
    EXPECT_EQ(boxes[0].text,
              "Are you sure you want to reload the factory defaults?\n\nNote: This will clear all of your changes to the options.");
    EXPECT_EQ(g().Backup, 0);
    key("answer ok");
    key("pelmend settings defaults");
    EXPECT_EQ(g().Backup, 1);
    EXPECT_EQ(g().FirstRunUnderV10, 1);
}

// pc_dateTextOf takes the weekday from tm_wday as given, and puts two blanks before the time. The
// hour is on the 12-hour clock without padding: 13 gives "1:49 pm", 0 gives "12:00 am" and 12
// gives "12:00 pm". Minutes keep two digits.
TEST_F(Shell, DateText) {
    load();
    auto dateTextOf = reinterpret_cast<char* (*)(char*, const std::tm*)>(symbol("pc_dateTextOf"));
    ASSERT_NE(dateTextOf, nullptr);
    struct Case {
        int wday, mday, mon, year, hour, min;
        const char* text;
    } cases[] = {
        {2, 8, 11, 2026, 13, 49, "Tuesday, 8 December 2026  1:49 pm"},
        {0, 1, 0, 2023, 0, 0, "Sunday, 1 January 2023  12:00 am"},
        {6, 30, 5, 2029, 12, 0, "Saturday, 30 June 2029  12:00 pm"},
        {3, 15, 2, 2000, 13, 5, "Wednesday, 15 March 2000  1:05 pm"},
        {5, 9, 8, 2011, 11, 59, "Friday, 9 September 2011  11:59 am"},
        {1, 31, 9, 1999, 23, 7, "Monday, 31 October 1999  11:07 pm"},
    };
    for (const Case& c : cases) {
        std::tm t{};
        t.tm_wday = c.wday;
        t.tm_mday = c.mday;
        t.tm_mon = c.mon;
        // tm_year counts from 1900, so 2026 is stored as 126.
        t.tm_year = c.year - 1900;
        t.tm_hour = c.hour;
        t.tm_min = c.min;
        char text[64];
        EXPECT_STREQ(dateTextOf(text, &t), c.text);
    }
}

// The input is an hh:mm:ss time text. Seconds are dropped and leading blanks are skipped, so "
// 11:00" gives "11:00am". An hour of 24, non-digits or a text shorter than hh:mm give "", and
// "00:07:00" becomes "12:07am".
TEST_F(Shell, BuildTimeText) {
    load();
    auto timeText = reinterpret_cast<char* (*)(char*, const char*)>(symbol("pc_buildTimeText"));
    ASSERT_NE(timeText, nullptr);
    struct Case {
        const char* time;
        const char* text;
    } cases[] = {{"12:05:33", "12:05pm"}, {"00:07:00", "12:07am"}, {"09:30:59", "9:30am"}, {"13:10:00", "1:10pm"},
                 {"23:59:59", "11:59pm"}, {"  11:00", "11:00am"}, {"24:00:00", ""}, {"ab:cd", ""}, {"12", ""},
                 {"", ""}};
    for (const Case& c : cases) {
        char text[16];
        EXPECT_STREQ(timeText(text, c.time), c.text) << c.time;
    }
}

// ------------------------------------------------------------ commands

TEST_F(Shell, EveryEditingCommandReachesItsHandler) {
    // Expected values of CurrentCommand and CurrentPrompt after each key-in. The indices do not
    // follow key-in order: edit is 15 and scratch attach is 11.
    struct Case {
        const char* keyin;
        int command, prompt;
    } cases[] = {
        {"pelmend copy", 1, 23},  {"pelmend move", 2, 23},      {"pelmend delete", 3, 25},
        {"pelmend crop", 4, 25},  {"pelmend stamp", 5, 26},     {"pelmend deskew", 6, 26},
        {"pelmend despeckle", 7, 25}, {"pelmend brush", 8, 26}, {"pelmend resize", 9, 26},
        {"pelmend edit", 15, 26}, {"pelmend scratch attach", 11, 27},
    };
    load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyin);
        hostsim::clearRecords();
        key(c.keyin);
        EXPECT_EQ(currentCommand(), c.command);
        EXPECT_EQ(currentPrompt(), c.prompt);
        // The gating check let it through: no refusal.
        for (const hostsim::Record& box : recordsOf("box")) {
            EXPECT_NE(box.text, kReadOnlyText);
            EXPECT_NE(box.text, kDisabledText);
        }
    }
    // Scratch detach sets its own index and leaves the prompt.
    key("pelmend scratch detach");
    EXPECT_EQ(currentCommand(), 12);
    EXPECT_EQ(currentPrompt(), 27);
    // The check-only command sets nothing.
    key("pelmend check");
    EXPECT_EQ(currentCommand(), 12);
    // Resize clears its working values first.
    key("set s__globals.ResizeMargins[2] 40");
    key("set s__globals.ResizeText1 100 x 200");
    key("pelmend resize");
    EXPECT_EQ(g().ResizeMargins[2], 0);
    EXPECT_STREQ(g().ResizeText1, "");
}

TEST_F(Shell, NonEditingCommands) {
    // Loaded from the copy so the manual can be created beside it without touching the build
    // folder.
    std::string appFolder = copyPlugin();
    load();
    hostsim::clearRecords();
    key("pelmend about");
    std::vector<hostsim::Record> boxes = recordsOf("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].id, -97);
    // The build number differs between the 64-bit and the 32-bit build; only the start of the text
    // is fixed.
    EXPECT_EQ(boxes[0].text.rfind(std::string("About PelMender\nPelMend 10.0a ") +
#ifdef PELMEND64
                                      "(Build 13)"
#else
                                      "(build 8)"
#endif
                                      "\nEasily edit color, grayscale and monochrome raster reference files without "
                                      "leaving MicroStation!\nProduct built:  ",
                                  0),
              0u)
        << boxes[0].text;
    // The build stamp: the build date in the utility library's style 7 and the time on the 12-hour clock.
    EXPECT_TRUE(std::regex_search(boxes[0].text, std::regex("Product built:  [1-9][0-9]? [A-Z][a-z]+ [0-9]{4} "
                                                             "(1[0-2]|[1-9]):[0-5][0-9](am|pm)\n\n[^<>]+$")))
        << boxes[0].text;

    // The manual beside the plug-in opens at the key-in's destination.
    key("pelmend help despeckle");
    // With no manual beside the plug-in, the host only reports that it cannot open the file.
    std::vector<hostsim::Record> notices = recordsOf("host");
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().text, "cannot open " + appFolder + "/ZazOziri8.pdf: no such file");
    std::ofstream(appFolder + "/ZazOziri8.pdf") << "%PDF-1.4\n";
    key("pelmend help despeckle");
    key("pelmend help");
    // A topic opens the manual at that destination; a bare help key-in opens it with no
    // destination.
    std::vector<hostsim::Record> opened = recordsOf("open");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].text, appFolder + "/ZazOziri8.pdf at destination despeckle");
    EXPECT_EQ(opened[0].detail, "despeckle");
    EXPECT_EQ(opened[1].text, appFolder + "/ZazOziri8.pdf");

    key("pelmend rastertools");
    std::vector<hostsim::Record> dialogs = recordsOf("dialog");
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().text, "host tool box 113 of rastmgr opened");

    // Both resize key-ins must be accepted even though no resize is running.
    key("pelmend resize cancel");
    key("pelmend resize apply");
    hostsim::clearRecords();
    key("pelmend settings dialog");
    // The settings dialog is opened without being centred.
    EXPECT_TRUE(recordsOf("center").empty());
    std::vector<hostsim::Record> settings = recordsOf("dialog");
    ASSERT_FALSE(settings.empty());
    EXPECT_EQ(settings[0].text, "PelMender Settings opened");
    key("dialog action 144001 cancel");
    key("pelmend toolbox");
    // The tool box is still open from the load, so opening it again records nothing.
    EXPECT_FALSE(toolBoxOpened()) << "already open";
    key("pelmend unload");
    EXPECT_FALSE(loaded());
}

// copy is also switched off here, yet it gets the read-only text, because the read-only check
// comes first. Commands that do not edit still run in a read-only model.
TEST_F(Shell, ReadOnlyModelRefusesEditingCommandsOnly) {
    design(true);
    key("define PELMEND_DISABLE copy");
    load();
    const char* editing[] = {"copy", "move", "delete", "crop", "stamp", "deskew", "despeckle", "brush", "resize",
                             "edit", "scratch attach", "scratch detach", "check"};
    for (const char* word : editing) {
        SCOPED_TRACE(word);
        hostsim::clearRecords();
        key(std::string("pelmend ") + word);
        std::vector<hostsim::Record> boxes = recordsOf("box");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].id, -97);
        EXPECT_EQ(boxes[0].icon, 4);
        EXPECT_EQ(boxes[0].text, kReadOnlyText) << "read-only is checked before the disable table";
        // Index 0: no tool was started.
        EXPECT_EQ(currentCommand(), 0) << "no tool starts";
        EXPECT_TRUE(recordsOf("prompt").empty());
    }
    hostsim::clearRecords();
    key("pelmend about");
    key("pelmend settings save");
    key("pelmend rastertools");
    // About shows the only box; the settings save and the raster tools show no refusal.
    EXPECT_EQ(recordsOf("box").size(), 1u);  // the about box
    EXPECT_EQ(recordsOf("dialog").size(), 1u);
    key("pelmend unload");
    EXPECT_FALSE(loaded());
}

// Words match regardless of case and leading blanks are skipped, but a blank before a comma spoils
// the word, so "copy ,move" switches off only move. Empty items and unknown words are ignored, and
// "scratch" covers both scratch commands (11 and 12).
TEST_F(Shell, PelmendDisableSwitchesCommandsOff) {
    struct Case {
        const char* value;
        std::vector<int> disabled;  // command indices
    } cases[] = {
        {" Copy,MOVE", {1, 2}},
        {"copy ,move", {2}},
        {"scratchdetach", {12}},
        {"scratchattach,,", {11}},
        {"scratch", {11, 12}},
        {"EDIT, despeckle,deskew", {6, 7, 15}},
        {"nonsense", {}},
        {"", {}},
    };
    // Tool box children and menu items of the commands (string list 100).
    const std::map<int, int> toolBoxChild = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {7, 5}, {6, 6},
                                             {8, 7}, {9, 8}, {15, 9}, {11, 10}, {12, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\"");
        // Defined through the host's configuration call as UTF-16, the form the plug-in reads.
        mdlSystem_defineCfgVar(u"PELMEND_DISABLE", hostsim::widen(c.value).c_str());
        load();
        auto disabled = reinterpret_cast<int (*)(int)>(symbol("j_commandDisabled"));
        // All 16 indices are checked, so a command switched off by mistake shows up as well.
        for (int index = 0; index < 16; ++index) {
            bool expectOff = std::find(c.disabled.begin(), c.disabled.end(), index) != c.disabled.end();
            EXPECT_EQ(disabled(index), expectOff ? 1 : 0) << index;
        }
        // Runs as the plug-in so the dialog and menu calls see its tool box (dialog 2) and its
        // pull-down menu (111).
        hostsim::callAs(kApp, [&] {
            MSDialogP toolBox = mdlDialog_find(2, 0);
            ASSERT_NE(toolBox, nullptr);
            MSMenuBarP bar = mdlDialog_menuBarGetCmdWinP();
            MSMenuP menu = mdlDialog_menuBarFindMenu(bar, RTYPE_PulldownMenu, 111);
            ASSERT_NE(menu, nullptr);
            for (const auto& tc : toolBoxChild) {
                bool off = std::find(c.disabled.begin(), c.disabled.end(), tc.first) != c.disabled.end();
                EXPECT_EQ(mdlDialog_toolBoxChildIsEnabled(toolBox, tc.second), !off) << tc.first;
                EXPECT_EQ(mdlDialog_textPDMItemIsEnabled(mdlDialog_menuBarFindItem(bar, menu, tc.first)), !off)
                    << tc.first;
            }
        });
        hostsim::clearRecords();
        // move is refused exactly when it is in the list. delete is in no list, so it runs and
        // leaves CurrentCommand at 3.
        key("pelmend move");
        key("pelmend delete");
        bool moveOff = std::find(c.disabled.begin(), c.disabled.end(), 2) != c.disabled.end();
        std::size_t refusals = 0;
        for (const hostsim::Record& box : recordsOf("box")) refusals += box.text == kDisabledText;
        EXPECT_EQ(refusals, moveOff ? 1u : 0u);
        EXPECT_EQ(currentCommand(), 3) << "delete is never switched off here";
        // Unloading makes the next case's load read the new value.
        hostsim::unloadAll();
    }
}

// CommandWord is only set while the tool settings window is open, and the check-only command
// leaves it alone. After the window closes, crop keeps the last word.
TEST_F(Shell, CommandWordFollowsTheToolSettingsWindow) {
    load();
    key("pelmend copy");
    EXPECT_STREQ(g().CommandWord, "");
    key("dialog toolsettings open");
    key("pelmend despeckle");
    EXPECT_STREQ(g().CommandWord, "despeckle");
    key("pelmend check");
    EXPECT_STREQ(g().CommandWord, "despeckle") << "the check-only command has no word";
    key("dialog toolsettings close");
    key("pelmend crop");
    EXPECT_STREQ(g().CommandWord, "despeckle");
}

// Values keyed in through the host land at the offsets of the published record. Reading them back
// through t_globals checks that globals.h has the same layout. HostIsV10 is part of the record
// only in the 64-bit build.
TEST_F(Shell, PublishedRecordMatchesTheResourceLayout) {
    load();
    key("set s__globals.CommandWord brush");
    key("set s__globals.SettingsTopic settingsScratch");
    key("set s__globals.LineWeight[31] 77");
    key("set s__globals.HostIsV811 5");
    key("set s__globals.BrushSize 2.5");
    EXPECT_STREQ(g().CommandWord, "brush");
    EXPECT_STREQ(g().SettingsTopic, "settingsScratch");
    EXPECT_EQ(g().LineWeight[31], 77);
    EXPECT_EQ(g().HostIsV811, 5);
    EXPECT_EQ(g().BrushSize, 2.5);
#ifdef PELMEND64
    key("set s__globals.HostIsV10 3");
    EXPECT_EQ(g().HostIsV10, 3);
#endif
}

// pelhost as a user runs it: a script that loads the plug-in and keys in commands.
TEST_F(Shell, PelhostScript) {
    // pelhost runs as a child process. It inherits the HOME and XDG_CONFIG_HOME this test set, so
    // it writes only into the test's folder.
    std::ofstream(path("script.txt")) << "mdl load " << kApp << "\npelmend copy\nanswer 7\nset s__globals.Backup 0\n";
    std::string cmd = std::string(PELHOST_PATH) + " " + path("design.json") + " " + path("script.txt") + " > " +
                      path("out.txt") + " 2>&1 < /dev/null";
    // The script has no unload line, yet the output shows the changed-settings question and the
    // unload, so pelhost unloads the plug-in when the script ends.
    int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0) << slurp(path("out.txt"));
    std::string out = slurp(path("out.txt"));
    // pelhost prints each record as a line such as "box 10 warning: ...", which these searches
    // look for.
    EXPECT_NE(out.find("dialog: PelMender opened"), std::string::npos) << out;
    EXPECT_NE(out.find("box 10 warning: To properly operate PelMender"), std::string::npos) << out;
    EXPECT_NE(out.find("box 144002 question: Your PelMender settings have changed."), std::string::npos) << out;
    EXPECT_NE(out.find("host: application unloaded"), std::string::npos) << out;
}

}  // namespace
