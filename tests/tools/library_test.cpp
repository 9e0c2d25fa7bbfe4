// The despeckle library missing or incomplete: pelhost runs from a private
// copy of the build's program folder, with or without a libdotpurge.so of its
// own beside the plug-in, so the shared build's library is never touched.
#include "tools_fixture.h"

#include <sys/wait.h>

#include <sstream>

namespace toolstest {
namespace {

const char* const kProgramFiles[] = {"pelhost",           "libpelmend.so",   "pelmend.rsc.json",
                                     "libpelmend64.so",   "pelmend64.rsc.json", "libpelhost-host.so",
                                     "libpelwin32.so",    "libzelLibNoMdl.so", "libzelLibNoMdl64.so"};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The build's programs look for their libraries in the build folder; the
// copies look beside themselves ($ORIGIN, padded with slashes to the same length).
void pointLibraryPathsAtOwnFolder(const std::string& file) {
    std::string bytes = slurp(file);
    const std::string from = std::string(PELMEND_BIN_DIR) + '\0';
    std::string to = "$ORIGIN";
    to += std::string(from.size() - 1 - to.size(), '/');
    to += '\0';
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1))
        bytes.replace(at, from.size(), to);
    std::ofstream(file, std::ios::binary) << bytes;
}

class Library : public ToolsFixture {
  protected:
    // Copies the programs into "bin" (with `dotpurge` as libdotpurge.so when
    // given), writes a scan and a script, runs pelhost. Returns its output.
    std::string run(const std::string& dotpurge, const std::vector<std::string>& script, int* status,
                    const std::string& options = "", const std::string& tiltfix = "") {
        const std::string bin = path("bin");
        std::string cmd = "mkdir -p '" + bin + "'";
        for (const char* f : kProgramFiles) cmd += " && cp '" PELMEND_BIN_DIR "/" + std::string(f) + "' '" + bin + "/'";
        if (!dotpurge.empty()) cmd += " && cp '" + dotpurge + "' '" + bin + "/libdotpurge.so'";
        if (!tiltfix.empty()) cmd += " && cp '" + tiltfix + "' '" + bin + "/libtiltfix.so'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        for (const char* f : kProgramFiles) pointLibraryPathsAtOwnFolder(bin + "/" + f);
        EXPECT_EQ(std::system(("chmod +x '" + bin + "/pelhost'").c_str()), 0);

        std::ofstream design(path("design.json"));
        design << R"({"models": [{"name": "Default", "rasters": [{"file": "scan.tif"}]}]})";
        design.close();
        std::ofstream s(path("script.txt"));
        for (const auto& line : script) s << line << "\n";
        s.close();
        int rc = std::system(("cd '" + dir_ + "' && bin/pelhost " + options + " design.json script.txt > out.txt 2>&1").c_str());
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        return slurp(path("out.txt"));
    }
};

const Rows kSpecks = {"..........", "..#...#...", "..........", "....#.....", ".........."};

const std::vector<std::string> kScript = {
    "answer ok", "mdl load pelmend",
    // The whole raster, then a block twice.
    "pelmend despeckle", "point 1,1", "set s__globals.DespeckleMode 1", "pelmend despeckle", "point 0,0",
    "point 10,5", "point 2,2", "point 3,2", "reset", "reset", "set s__globals.DespeckleMode 5",
};

TEST_F(Library, MissingLibraryChangesNothing) {
    write("scan.tif", picture(kSpecks));
    const auto before = fileBytes(path("scan.tif"));
    int status = -1;
    std::string out = run("", kScript, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("box -121"), std::string::npos) << out;
    EXPECT_EQ(out.find("box -97"), std::string::npos) << out;
    EXPECT_NE(out.find("despeckle failed; nothing was changed."), std::string::npos) << out;
    EXPECT_NE(out.find("The despeckle library DOTPURGE.DLL cannot be loaded."), std::string::npos) << out;
    EXPECT_EQ(fileBytes(path("scan.tif")), before);
    EXPECT_FALSE(exists(path("scan-backup.tif")));
}

TEST_F(Library, LibraryWithoutTheRemovalEntryChangesNothing) {
    write("scan.tif", picture(kSpecks));
    const auto before = fileBytes(path("scan.tif"));
    int status = -1;
    std::string out = run(FAKE_DOTPURGE, kScript, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("box -121"), std::string::npos) << out;
    EXPECT_NE(out.find("despeckle failed; nothing was changed."), std::string::npos) << out;
    EXPECT_NE(out.find("no entry DESPECKLE_RemovePoints"), std::string::npos) << out;
    EXPECT_EQ(fileBytes(path("scan.tif")), before);
}

TEST_F(Library, PrivateCopyWithTheRealLibraryDespeckles) {
    // The same copy with the build's own library works: the two tests above
    // fail for the library's absence, not for the copy.
    write("scan.tif", picture(kSpecks));
    int status = -1;
    std::string out = run(PELMEND_BIN_DIR "/libdotpurge.so", {"answer ok", "mdl load pelmend", "pelmend despeckle",
                                                               "answer yes", "point 1,1"},
                          &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("PelMender has found 3 speckles."), std::string::npos) << out;
    EXPECT_EQ(rowsOf(path("scan.tif")), libraryResult(kSpecks, 1, 1));
}

TEST_F(Library, Pelmend64ChoosesTheSessionTextsByHostRelease) {
    write("scan.tif", picture(kSpecks));
    const std::string log = path("init.log");
    setenv("FAKE_DOTPURGE_LOG", log.c_str(), 1);
    struct Case {
        const char* app;
        const char* version;
        const char* texts;
    };
    const Case cases[] = {
        {"pelmend64", "10.17", "PelMender|MicroStation CONNECT\n"},
        {"pelmend64", "08.11", "PelMender|MicroStation V8i\n"},
        {"pelmend", "10.17", "PelMender|MicroStation V8i\n"},
    };
    for (const Case& c : cases) {
        std::remove(log.c_str());
        int status = -1;
        std::string out = run(FAKE_DOTPURGE, {"answer ok", std::string("mdl load ") + c.app, "pelmend despeckle", "point 1,1"},
                              &status, std::string("--host-version ") + c.version);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(slurp(log), c.texts) << c.app << " on " << c.version;
    }
    unsetenv("FAKE_DOTPURGE_LOG");
}

// The deskew library missing: the detection ends without a word and leaves
// the angle as it was (so the accept explains the zero angle); a typed angle
// changes nothing. The same script with the library straightens the scan.
TEST_F(Library, MissingDeskewLibraryChangesNothing) {
    write("scan.tif", picture(rowsWhere(48, 32, [](int x, int y) { return x < 2 || y < 2 || x > 45 || y > 29; })));
    const auto before = fileBytes(path("scan.tif"));
    const std::vector<std::string> script = {
        "answer ok", "mdl load pelmend", "set s__globals.DeskewMode 0", "pelmend deskew", "point 1,1", "reset",
        "set s__globals.DeskewMode 2", "set s__globals.DeskewAngle 5", "pelmend deskew", "point 1,1"};
    int status = -1;
    std::string out = run("", script, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("does not need to be deskewed"), std::string::npos) << out;
    EXPECT_NE(out.find("Cannot deskew raster file based on a calculated skew angle of zero degrees."),
              std::string::npos) << out;
    EXPECT_EQ(fileBytes(path("scan.tif")), before);
    EXPECT_FALSE(exists(path("scan-backup.tif")));

    out = run("", script, &status, "", PELMEND_BIN_DIR "/libtiltfix.so");
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("does not need to be deskewed"), std::string::npos) << out;
    EXPECT_NE(fileBytes(path("scan.tif")), before) << out;
}

TEST_F(Library, ADetectionLeftUnappliedGivesWayToTheDespeckleLibrary) {
    // The deskew library stays loaded after a detection for the correction;
    // a despeckle that follows must still reach its own library, and the
    // unload closes whatever session is left.
    write("scan.tif", picture(kSpecks));
    int status = -1;
    std::string out = run(PELMEND_BIN_DIR "/libdotpurge.so",
                          {"answer ok", "mdl load pelmend", "set s__globals.DeskewMode 0", "pelmend deskew", "answer ok",
                           "point 1,1", "reset", "pelmend despeckle", "answer yes", "point 1,1", "pelmend deskew",
                           "answer ok", "point 1,1", "mdl unload pelmend"},
                          &status, "", PELMEND_BIN_DIR "/libtiltfix.so");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("despeckle failed"), std::string::npos) << out;
    EXPECT_NE(out.find("PelMender has found 3 speckles."), std::string::npos) << out;
    EXPECT_EQ(rowsOf(path("scan.tif")), libraryResult(kSpecks, 1, 1));
}

}  // namespace
}  // namespace toolstest
