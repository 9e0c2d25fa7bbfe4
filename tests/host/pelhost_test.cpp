// pelhost as people and scripts use it: a script that attaches rasters,
// places a fence, exports a view and undoes; script errors; and the test
// application loaded through `mdl load`.
#include "host_fixture.h"

#include <cmath>
#include <cstdio>
#include <sstream>

using hosttest::bitImage;
using hosttest::HostFixture;
using nlohmann::json;

namespace {

// Result of one pelhost run: the exit code, or -1 when the process did not exit normally, and the
// full text of its stdout and stderr.
struct Outcome {
    int status;
    std::string out, err;
};

// Reads a whole file as text; a file that cannot be opened yields an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the pelhost binary at PELHOST_PATH as a child process, with its script, output and error
// files in the test's folder.
class Pelhost : public HostFixture {
  protected:
    // The script is written on every call, even when args do not name it, and stdin comes from
    // /dev/null so any read from it gets end of file rather than waiting.
    Outcome run(const std::string& args, const std::string& script) {
        std::ofstream(path("script.txt")) << script;
        std::string cmd = std::string(PELHOST_PATH) + " " + args + " > '" + path("out.txt") + "' 2> '" +
                          path("err.txt") + "' < /dev/null";
        int rc = std::system(cmd.c_str());
        // std::system returns a wait status, so the exit code is taken with WIFEXITED and
        // WEXITSTATUS.
        return Outcome{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(path("out.txt")), slurp(path("err.txt"))};
    }
    // One empty model, view 1 covering 0..100 in x and y, and a "units" member the host does not
    // know, which a later test expects back in a saved design.
    void emptyDesign() {
        json d{{"models", json::array({json{{"name", "Default"}}})},
               {"units", "mm"},
               {"views", json::array({json{{"number", 1}, {"origin", {0, 0, 0}}, {"extent", {100, 100}}}})}};
        std::ofstream(path("design.json")) << d.dump(2);
    }
    // Images here are 3 bytes per pixel, so column x starts at byte 3 * x of row y.
    std::array<int, 3> pixel(const imagefile::Image& img, int x, int y) {
        const std::uint8_t* p = img.row(y) + 3 * static_cast<std::size_t>(x);
        return {p[0], p[1], p[2]};
    }
};

const std::array<int, 3> kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{255, 0, 0}, kBlue{0, 0, 255},
    kMagenta{255, 0, 255};

}  // namespace

// Exit codes seen here: 0 for help and version, 1 for a usage error such as no design or a
// malformed host version, and 2 when the design file cannot be opened.
TEST_F(Pelhost, HelpVersionAndUsage) {
    Outcome help = run("--help", "");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: pelhost [options] DESIGN [SCRIPT]"), std::string::npos);
    Outcome version = run("--version", "");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "pelhost 0.1.0\n");
    EXPECT_EQ(run("", "").status, 1);
    EXPECT_EQ(run("--host-version 8x " + path("design.json"), "").status, 1);
    Outcome missing = run(path("none.json"), "");
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("none.json: cannot open the design file"), std::string::npos);
}

TEST_F(Pelhost, ScriptAttachesFencesExportsUndoesAndSaves) {
    imagefile::Image mono = imagefile::blank(10, 10, 1);
    // Every bit of the 1-bit image is set; in the export its area shows black.
    std::fill(mono.pixels.begin(), mono.pixels.end(), 0xFF);
    writeImage("mono.tif", mono);
    imagefile::Image map = imagefile::blank(10, 10, 8);
    // Palette entry 1 is red and every pixel uses index 1, so the attached map shows red.
    map.gray = false;
    map.palette[1] = imagefile::Color{255, 0, 0, 255};
    std::fill(map.pixels.begin(), map.pixels.end(), 1);
    writeImage("map.png", map);
    imagefile::Image rgb = imagefile::blank(20, 10, 24);
    // Each pixel's third byte is 255 and the others 0, which the export shows as blue.
    for (std::size_t i = 0; i < rgb.pixels.size(); i += 3) rgb.pixels[i + 2] = 255;
    writeImage("rgb.bmp", rgb);
    imagefile::Image green = imagefile::blank(4, 4, 24);
    // A green raster covering the whole view, attached and then undone, so b.png is expected to
    // match a.png.
    for (std::size_t i = 0; i < green.pixels.size(); i += 3) green.pixels[i + 1] = 255;
    writeImage("green.png", green);
    emptyDesign();
    // The mono raster spans x and y 10..30 and the map x 50..70, y 10..30; the rgb raster's origin
    // is 40,50, its size 20 by 10, turned 30 degrees.
    Outcome r = run(path("design.json") + " " + path("script.txt"),
                "# three rasters, one turned by 30 degrees\n"
                "raster attach mono.tif 10,10 20,20\n"
                "raster attach map.png 50,10 20,20\n"
                "raster attach rgb.bmp 40,50 20,10 30\n"
                "fence place 5,5 95,5 95,95 5,95\n"
                "view export 1 " + path("a.png") + " 100 100\n"
                "raster attach green.png 0,0 100,100\n"
                "undo\n"
                "view export 1 " + path("b.png") + " 100 100\n"
                "design save " + path("saved.json") + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    imagefile::Image a = imagefile::read(path("a.png"));
    ASSERT_EQ(a.width, 100);
    ASSERT_EQ(a.height, 100);
    // Image row y shows design y = 100 - y - 0.5.
    EXPECT_EQ(pixel(a, 10, 89), kBlack);
    // Column 29 is design x 29.5 and row 70 is design y 29.5, the mono raster's top-right inside
    // corner; column 30 and row 69 fall just outside it.
    EXPECT_EQ(pixel(a, 29, 70), kBlack);
    EXPECT_EQ(pixel(a, 30, 80), kWhite);
    EXPECT_EQ(pixel(a, 20, 69), kWhite);
    // The map starts at column 50 (design x 50.5) and its last column is 69.
    EXPECT_EQ(pixel(a, 50, 89), kRed);
    EXPECT_EQ(pixel(a, 69, 70), kRed);
    EXPECT_EQ(pixel(a, 70, 80), kWhite);
    // The rotated raster: points inside and outside its turned outline.
    double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    auto at = [&](double u, double v) {
        double x = 40 + c * u - s * v, y = 50 + s * u + c * v;
        return pixel(a, static_cast<int>(x), static_cast<int>(100 - y));
    };
    EXPECT_EQ(at(10, 5), kBlue);
    EXPECT_EQ(at(18, 8), kBlue);
    EXPECT_EQ(at(1.5, 1.5), kBlue);
    // Column 59, row 48 is design 59.5, 51.5: relative to the origin that is 19.5, 1.5, whose
    // turned-back v = -0.5 * 19.5 + 0.866 * 1.5 = -8.45 is below 0.
    EXPECT_EQ(pixel(a, 59, 48), kWhite) << "inside the unturned outline, outside the turned one";
    // The fence on top.
    EXPECT_EQ(pixel(a, 50, 95), kMagenta);
    EXPECT_EQ(pixel(a, 5, 50), kMagenta);
    EXPECT_EQ(pixel(a, 50, 50), kWhite);
    // After undoing the fourth attachment the view is as before.
    EXPECT_EQ(imagefile::read(path("b.png")).pixels, a.pixels);
    // The undone attachment is gone from the saved design, and the turned raster keeps its
    // 30-degree rotation.
    json saved = json::parse(slurp(path("saved.json")));
    ASSERT_EQ(saved["models"][0]["rasters"].size(), 3u);
    EXPECT_EQ(saved["models"][0]["rasters"][2]["file"], "rgb.bmp");
    EXPECT_EQ(saved["models"][0]["rasters"][2]["rotation"], 30.0);
    EXPECT_EQ(saved["units"], "mm") << "members the host does not know are kept";
}

TEST_F(Pelhost, ScriptErrorNamesItsLineAndExitsTwo) {
    emptyDesign();
    // Error line numbers count comment and blank lines: frobnicate is the fourth line of the
    // script.
    Outcome r = run(path("design.json") + " " + path("script.txt"), "# comment\n\nfence clear\nfrobnicate now\nundo\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("script.txt:4: unknown key-in: frobnicate now"), std::string::npos) << r.err;
    // A semicolon instead of a comma between coordinates gets the point key-in's usage text.
    Outcome bad = run(path("design.json") + " " + path("script.txt"), "point 1;2\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("script.txt:1: usage: point X,Y[,Z] [VIEW]"), std::string::npos) << bad.err;
    // The library looked for is lib, then the application name, then .so.
    Outcome noApp = run(path("design.json") + " " + path("script.txt"), "fence clear\nmdl load nosuchapp\n");
    EXPECT_EQ(noApp.status, 2);
    EXPECT_NE(noApp.err.find("script.txt:2: application nosuchapp not found (libnosuchapp.so)"), std::string::npos)
        << noApp.err;
    // A key-in the application hands back runs after it; a wrong answer to its box still fails the line.
    Outcome relay = run(path("design.json") + " " + path("script.txt"),
                        "mdl load hosttestapp\ntestapp relay fence place 0,0 1,0 1,1\nanswer 7\ntestapp relay fence clear\n");
    EXPECT_EQ(relay.status, 2);
    EXPECT_NE(relay.out.find("> testapp relay fence place 0,0 1,0 1,1\nbox -97 information: Relayed.\n  answer 3\n"),
              std::string::npos)
        << relay.out;
    EXPECT_NE(relay.err.find("script.txt:4: answer 7 is not a button of message box -97"), std::string::npos) << relay.err;
    // An answer the box cannot take (its cancel button is disabled) stops the script at the box's key-in.
    Outcome cancel = run(path("design.json") + " " + path("script.txt"), "mdl load hosttestapp\nanswer cancel\ntestapp save\n");
    EXPECT_EQ(cancel.status, 2);
    EXPECT_NE(cancel.err.find("script.txt:3: answer cancel is not a button of message box 144002"), std::string::npos)
        << cancel.err;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Defined only when building with AddressSanitizer; the memory-limited run below is then left out.
#define PELHOST_TEST_ASAN 1
#endif
#endif

// Running out of memory in a key-in stops the script at that line with the
// key-in named, and the design file past the pixel limit is named too.
TEST_F(Pelhost, OutOfMemoryAndThePixelLimitAreNamed) {
    emptyDesign();
#ifndef PELHOST_TEST_ASAN
    // An 8192 x 8192 view export needs 200 MB; the program gets far less.
    std::ofstream(path("script.txt")) << "fence clear\nview export 1 " << path("v.png") << " 8192 8192\n";
    // ulimit -v counts kilobytes, so the child gets about 150 MB of address space, below the 8192
    // * 8192 * 3 = 201 MB an RGB export needs; exec makes pelhost take the shell's place and its
    // limit.
    const std::string cmd = "ulimit -v 150000; exec " + std::string(PELHOST_PATH) + " --quiet " + path("design.json") +
                            " " + path("script.txt") + " > '" + path("out.txt") + "' 2> '" + path("err.txt") + "'";
    // The command runs under sh -c in double quotes, with the paths inside it in single quotes.
    const int rc = std::system(("sh -c \"" + cmd + "\"").c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 2);
    // The whole stderr text is compared: one line naming the program, the script line and the
    // key-in that ran out of memory.
    EXPECT_EQ(slurp(path("err.txt")),
              "pelhost: " + path("script.txt") + ":2: not enough memory for view export 1 " + path("v.png") + " 8192 8192\n");
#endif
    writeImage("wide.png", imagefile::blank(50, 2, 8));
    // 50 by 2 is 100 pixels, one over --max-pixels 99, so the attach fails with status -116.
    Outcome limited = run("--quiet --max-pixels 99 " + path("design.json") + " " + path("script.txt"),
                          "raster attach wide.png\n");
    EXPECT_EQ(limited.status, 2);
    EXPECT_NE(limited.err.find("script.txt:1: cannot attach " + path("wide.png") + " (status -116)"), std::string::npos)
        << limited.err;
    // A limit of 0 is a usage error, exit 1.
    EXPECT_EQ(run("--max-pixels 0 " + path("design.json"), "").status, 1);
}

TEST_F(Pelhost, LoadsTheTestApplicationAndDrivesItsTool) {
    emptyDesign();
    // With --quiet the echoed key-ins and their status lines are not written, so stdout stays
    // empty.
    Outcome r = run("--host-version 08.11.09 --quiet " + path("design.json") + " " + path("script.txt"),
                "mdl load hosttestapp\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // Without --quiet each key-in is echoed after "> " and followed by what it reports; without
    // --host-version the application reports host 10.17.
    r = run(path("design.json") + " " + path("script.txt"),
            "mdl load hosttestapp\n"
            "testapp version\n"
            "define PELMEND_DISABLE copy, move\n"
            "testapp cfg PELMEND_DISABLE\n"
            "testapp cfg NOT_DEFINED_HERE\n"
            "answer no\n"
            "testapp ask Keep the result?\n"
            "testapp hello\n"
            "testapp block\n"
            "point 1,2\n"
            "cursor 3,4\n"
            "reset\n"
            "point 5,6\n"
            "point 7,8 2\n"
            "fence place 0,0 10,0 10,10\n"
            "testapp fence\n"
            "reset\n"
            "reset\n"
            "testapp unload\n"
            "testapp hello\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("script.txt:20: unknown key-in: testapp hello"), std::string::npos) << r.err;
    // Each queued answer serves one box: answer no reaches the question box as 7, and the hello
    // box after it, with nothing queued, takes 3. cursor only reports and leaves the tool waiting;
    // the first reset forgets the corner, a later one reports cleanup and the one after prints
    // nothing.
    EXPECT_EQ(r.out,
              "> mdl load hosttestapp\n"
              "status: loaded with 1 arguments\n"
              "> testapp version\n"
              "status: host 10.17\n"
              "> define PELMEND_DISABLE copy, move\n"
              "> testapp cfg PELMEND_DISABLE\n"
              "status: PELMEND_DISABLE=copy, move\n"
              "> testapp cfg NOT_DEFINED_HERE\n"
              "status: NOT_DEFINED_HERE undefined\n"
              "> answer no\n"
              "> testapp ask Keep the result?\n"
              "box -121 question: Keep the result?\n"
              "  answer 7\n"
              "status: ask answered 7\n"
              "> testapp hello\n"
              "box -97 information: Hello from the test application.\n"
              "  answer 3\n"
              "status: hello answered 3\n"
              "> testapp block\n"
              "command: Test block\n"
              "prompt: Block: enter the first corner\n"
              "> point 1,2\n"
              "prompt: Block: enter the opposite corner\n"
              "> cursor 3,4\n"
              "status: cursor 3,4 view 1\n"
              "> reset\n"
              "status: corner forgotten\n"
              "prompt: Block: enter the first corner\n"
              "> point 5,6\n"
              "prompt: Block: enter the opposite corner\n"
              "> point 7,8 2\n"
              "status: block 5,6 to 7,8 in view 2\n"
              "prompt: Block: enter the first corner\n"
              "> fence place 0,0 10,0 10,10\n"
              "> testapp fence\n"
              "status: fence of 4 points in view 2\n"
              "> reset\n"
              "status: cleanup\n"
              "> reset\n"
              "> testapp unload\n"
              "status: unload reason 1\n"
              "host: application unloaded\n"
              "> testapp hello\n");
}

TEST_F(Pelhost, HostVersionAndDesignEvents) {
    emptyDesign();
    // Loading with MS_DGNAPPS passes a second argument and a context; --host-version 08.11.09 is
    // reported as major and minor, 08.11.
    Outcome r = run("--host-version 08.11.09 " + path("design.json") + " " + path("script.txt"),
                "mdl load hosttestapp MS_DGNAPPS\n"
                "testapp version\n"
                "design close\n"
                "design open " + path("design.json") + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("status: loaded with 2 arguments, context MS_DGNAPPS\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status: host 08.11\n"), std::string::npos);
    // Closing the design sends event 0 before the open key-in runs, and reopening sends event 1.
    EXPECT_NE(r.out.find("> design close\nstatus: design event 0\n> design open"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status: design event 1\n"), std::string::npos);
    // Unloading at program exit reports reason -1, unlike testapp unload's reason 1.
    EXPECT_NE(r.out.find("status: unload reason -1\n"), std::string::npos) << "unloaded at exit";
}

TEST_F(Pelhost, DialogsPublishedRecordMenusSelectionAndFenceContents) {
    json d{{"models", json::array({json{{"name", "Default"},
                                        {"elements", json::array({json{{"type", "line"}, {"points", {{1, 1}, {2, 2}}}},
                                                                  json{{"type", "line"}, {"points", {{50, 50}, {60, 60}}}}})}}})}};
    std::ofstream(path("design.json")) << d.dump(2);
    Outcome r = run(path("design.json") + " " + path("script.txt"),
                    "mdl load hosttestapp\n"
                    "set s__state.Count 42\n"
                    "set s__state.Scale 2.5\n"
                    "set s__state.Word hello there\n"
                    "set s__state.Color[2] 200\n"
                    "testapp show\n"
                    "testapp brush\n"
                    "dialog toolsettings open\n"
                    "testapp brush\n"
                    "dialog toolsettings close\n"
                    "testapp menu 2\n"
                    "testapp menu 9\n"
                    "testapp menu 0\n"
                    "testapp save\n"
                    "answer 11\n"
                    "testapp save\n"
                    "answer 4\n"
                    "testapp save cancel\n"
                    "select 1 0\n"
                    "testapp selected\n"
                    "testapp selected\n"
                    "fence place 0,0 10,0 10,10 0,10\n"
                    "testapp copyfence\n"
                    "point 10,0\n"
                    "design save " + path("saved.json") + "\n"
                    "undo\n"
                    "design save " + path("undone.json") + "\n"
                    "testapp toolbox\n"
                    "dialog action 2 4\n"
                    "dialog action 2 3\n"
                    "testapp toolbox\n"
                    "dialog close 2\n"
                    "testapp show\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("script.txt:33: unknown key-in: testapp show"), std::string::npos) << r.err;
    auto has = [&](const std::string& text) { return r.out.find(text) != std::string::npos; };
    // Color=0,0,200 shows that only the element at index 2 was set.
    EXPECT_TRUE(has("status: Count=42 Scale=2.5 Word=hello there Color=0,0,200\n")) << r.out;
    EXPECT_TRUE(has("> testapp brush\nstatus: no tool settings\n"));
    // Scale 2.5 appears in the tool settings item as 250.
    EXPECT_TRUE(has("> testapp brush\ndialog: tool settings item 0 scale to 250 labelled 250\n")) << r.out;
    EXPECT_TRUE(has("status: menu item 2 disabled\n"));
    EXPECT_TRUE(has("status: menu item 9 not found\n"));
    // Removing menu item 0 succeeds once; the second removal answers -111.
    EXPECT_TRUE(has("status: menu removed 0, again -111\n"));
    // Without an answer the box takes its default button.
    EXPECT_TRUE(has("box 144002 question: Your settings have changed.\n  answer 3\nstatus: save answered 3\n")) << r.out;
    // Each queued answer goes to the next save box: 11, then 4 for the save cancel run.
    EXPECT_TRUE(has("status: save answered 11\n"));
    EXPECT_TRUE(has("status: save answered 4\n"));
    // The two queries after select 1 0 differ: the first reports active 1, the second active 0.
    EXPECT_TRUE(has("status: selected 1 0, active 1\n> testapp selected\nstatus: selected, active 0\n")) << r.out;
    // The fence 0..10 holds the first line; point 10,0 places the copy, whose first point the
    // saved design shows at 11,1, the original 1,1 moved by 10,0.
    EXPECT_TRUE(has("> point 10,0\nstatus: copied element 0\n")) << r.out;
    EXPECT_TRUE(has("dialog: Test tools opened\ndialog: dialog 2 title Test tools - ready\nstatus: toolbox children 101\n"))
        << r.out;
    // Action 4 leaves the toolbox open; action 3 closes it with reason 2, while dialog close gives
    // reason 4.
    EXPECT_TRUE(has("> dialog action 2 4\nstatus: toolbox action 4, stays open\n"
                    "> dialog action 2 3\nstatus: toolbox action 3\nstatus: toolbox destroyed, reason 2\n"))
        << r.out;
    EXPECT_TRUE(has("> dialog close 2\nstatus: toolbox destroyed, reason 4\nstatus: unload reason 1\nhost: application unloaded\n"))
        << r.out;
    json saved = json::parse(slurp(path("saved.json")));
    ASSERT_EQ(saved["models"][0]["elements"].size(), 3u);
    EXPECT_EQ(saved["models"][0]["elements"][2]["points"][0], json({11.0, 1.0, 0.0}));
    // undo removed the copy, so the undone design keeps the two lines.
    EXPECT_EQ(json::parse(slurp(path("undone.json")))["models"][0]["elements"].size(), 2u);
}

TEST_F(Pelhost, ToolSettingsItemsFollowTheCommandAndTheUser) {
    emptyDesign();
    // The scale item lives with the block command: created when it starts and destroyed by the
    // reset that ends it.
    Outcome r = run(path("design.json") + " " + path("script.txt"),
                    "mdl load hosttestapp\n"
                    "dialog toolsettings open\n"
                    "testapp block\n"
                    "item set toolsettings dTxt 1 2.5\n"
                    "item set toolsettings dTxt 1 2.5\n"
                    "item set toolsettings oBtn 11 3\n"
                    "testapp show\n"
                    "item text toolsettings dTxt 10 1.5\n"
                    "item click toolsettings gnrc 3\n"
                    "reset\n"
                    "testapp block\n"
                    "item click toolsettings gnrc 3\n"
                    "item set toolsettings oBtn 11 4\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("script.txt:13: item oBtn 11 is hidden"), std::string::npos) << r.err;
    auto has = [&](const std::string& text) { return r.out.find(text) != std::string::npos; };
    EXPECT_TRUE(has("> testapp block\ncommand: Test block\nprompt: Block: enter the first corner\nstatus: scale item created\n"))
        << r.out;
    // Setting the same value twice commits both times but reports a change only the first time.
    EXPECT_TRUE(has("> item set toolsettings dTxt 1 2.5\nstatus: scale committed, changed 1, now 2.5\n"
                    "> item set toolsettings dTxt 1 2.5\nstatus: scale committed, changed 0, now 2.5\n"));
    // oBtn 11 set to 3 shows in the record as Count=3.
    EXPECT_TRUE(has("status: Count=3 Scale=2.5"));
    EXPECT_TRUE(has("status: angle text 1.5, argument 7\n"));
    EXPECT_TRUE(has("> item click toolsettings gnrc 3\nitem: tool settings oBtn 11 hidden\n"
                    "item: tool settings gnrc 3 disabled\n"));
    EXPECT_TRUE(has("> reset\nstatus: cleanup\nstatus: scale item destroyed\n")) << r.out;
}

TEST_F(Pelhost, ColourChooserIsAnsweredByTheHost) {
    emptyDesign();
    // The chooser opens with 10,20,30; a queued colour replaces it, a queued cancel cancels, and
    // with nothing queued the initial colour comes back.
    Outcome r = run(path("design.json") + " " + path("script.txt"),
                    "mdl load hosttestapp\n"
                    "color 1,2,3\n"
                    "testapp color\n"
                    "color cancel\n"
                    "testapp color\n"
                    "testapp color\n"
                    "color 300,0,0\n");
    EXPECT_EQ(r.status, 2);
    // A component of 300 is refused with the usage text.
    EXPECT_NE(r.err.find("script.txt:7: usage: color R,G,B|cancel"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("> testapp color\ncolour chooser 10,20,30: 1,2,3\nstatus: colour 1,2,3\n"
                         "> color cancel\n> testapp color\ncolour chooser 10,20,30: cancel\nstatus: colour cancelled\n"
                         "> testapp color\ncolour chooser 10,20,30: 10,20,30\nstatus: colour 10,20,30\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Pelhost, DialogPanesSwapTheirItems) {
    emptyDesign();
    Outcome r = run(path("design.json") + " " + path("script.txt"),
                    "mdl load hosttestapp\n"
                    "testapp toolbox\n"
                    "testapp pane 9\n"
                    "item set 2 tBtn 2 5\n"
                    "testapp pane 8\n"
                    "item set 2 tBtn 2 1\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("script.txt:6: no item tBtn 2 in dialog 2"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("> testapp pane 9\nstatus: scale item created\n"
                         "status: pane 9 loaded, toggle at 1\n"
                         "> item set 2 tBtn 2 5\nstatus: scale committed, changed 1, now 1\n"
                         "> testapp pane 8\nstatus: scale item destroyed\nstatus: no item list 8\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Pelhost, KeyinsForAPersonAtTheTerminal) {
    imagefile::Image gray = imagefile::blank(40, 20, 8);
    std::fill(gray.pixels.begin(), gray.pixels.end(), 0);
    writeImage("gray.png", gray);
    emptyDesign();
    // The raster lies at 200..240, 300..320, outside view 1's 0..100; view fit moves the view onto
    // it, so a 40 by 20 export is one pixel per unit and every pixel comes from the all-0 gray
    // raster.
    Outcome r = run(path("design.json") + " " + path("script.txt"),
                    "raster attach gray.png 200,300 40,20   # far outside view 1\n"
                    "raster list\n"
                    "view fit 1 # now it shows the raster\n"
                    "view export 1 " + path("fit.tif") + " 40 20\n"
                    "undo\n"
                    "design save " + path("saved.json") + "\n"
                    "help\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // Two script lines carry comments after whitespace, and the run exits 0, so the text after
    // each '#' was dropped.
    for (const char* said : {"gray.png 40x20 8-bit, extent 200,300 to 240,320", "view 1 shows 200,300, 40 by 20",
                             "view 1 exported to", "the last change is undone", "design saved to",
                             "host key-ins:", "  dialog show ID|toolsettings"})
        EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
    // The name asks for TIFF and gets TIFF: the fitted view is all raster.
    imagefile::Image fit = imagefile::read(path("fit.tif"));
    EXPECT_EQ(fit.type, imagefile::FileType::Tiff);
    ASSERT_EQ(fit.width, 40);
    EXPECT_EQ(pixel(fit, 0, 0), kBlack);
    EXPECT_EQ(pixel(fit, 39, 19), kBlack);

    // A name of another type is refused, with its line; '#' inside a word is no comment.
    r = run(path("design.json") + " " + path("script.txt"), "view export 1 " + path("view.jpg") + "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("script.txt:1: " + path("view.jpg") + ": a view is exported as .png, .tif or .bmp"),
              std::string::npos) << r.err;
    // Here '#' is inside the file name, so the whole name is kept and the file appears.
    r = run(path("design.json") + " " + path("script.txt"), "view export 1 " + path("a#b.png") + " 10 10\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::ifstream(path("a#b.png")).good());
}

// A user draws annotations with place key-ins, lists and selects them, sees
// them in an export and keeps them in the saved design.
TEST_F(Pelhost, PlacedElementsAreListedExportedAndSaved) {
    emptyDesign();
    // fill=3 and color=1 come out red and blue in the export; the text takes its quoted words, and
    // the last line's unterminated quote fails with the usage text.
    Outcome r = run(path("design.json") + " " + path("script.txt"),
                    "place shape 10,10 40,10 40,40 10,40 fill=3 color=1 weight=1\n"
                    "place text 50,50 \"Rev B\" 8 color=3 just=CC\n"
                    "place circle 75,25 10 hatch=2,45\n"
                    "element list\n"
                    "select 2 0\n"
                    "view export 1 " + path("v.png") + " 100 100\n"
                    "design save " + path("saved.json") + "\n"
                    "place text 1,1 \"unterminated 5\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("script.txt:8: usage: place"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("host: shape placed as element 0\n"), std::string::npos) << r.out;
    // Options not given are listed with their defaults: weight 0, style 0, level 1.
    EXPECT_NE(r.out.find("1: text color 3 weight 0 style 0 level 1 range "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Rev B\""), std::string::npos) << r.out;
    const imagefile::Image img = imagefile::read(path("v.png"));
    // Column 20, row 80 is design 20.5, 19.5, inside the square 10..40; column 10, row 70 is 10.5,
    // 29.5 on its left edge.
    EXPECT_EQ(pixel(img, 20, 80), kRed) << "the shape's fill (colour 3) inside it";
    EXPECT_EQ(pixel(img, 10, 70), kBlue) << "its outline (colour 1, two pixels wide)";
    EXPECT_EQ(pixel(img, 90, 10), kWhite);
    const json saved = json::parse(std::ifstream(path("saved.json")));
    const json& els = saved["models"][0]["elements"];
    ASSERT_EQ(els.size(), 3u);
    EXPECT_EQ(els[0]["fillColor"], 3);
    EXPECT_EQ(els[1]["text"], "Rev B");
    EXPECT_EQ(els[1]["just"], "CC");
    // The circle is saved as an ellipse, and hatch=2,45 as a pattern of kind hatch.
    EXPECT_EQ(els[2]["type"], "ellipse");
    EXPECT_EQ(els[2]["pattern"]["kind"], "hatch");
}
