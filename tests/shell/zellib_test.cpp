// The utility library stand-in on its own: the settings file name, dates,
// the about box and opening documents through the host.
#include <zellib/zellib.h>

#include "private_home.h"

#include <host/simulator.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Each test runs against its own private home folder, registered under the HOME and
// XDG_CONFIG_HOME names, and the host simulator is reset both before and after the test so that no
// reply or record carries over into the next one.
class ZelLib : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every path the tests build starts with dir_, so stop here if it is empty, before
        // anything is set or written.
        ASSERT_FALSE(dir_.empty());
        hostsim::reset();
    }
    void TearDown() override { hostsim::reset(); }

    PrivateHome home_{"zellib", {"HOME", "XDG_CONFIG_HOME"}};
    // This is initialised from home_, which works only because home_ is declared first and so is
    // constructed first.
    const std::string dir_ = home_.dir();
};

// Returns true only when stat succeeds and the entry is a directory, so a missing path or a plain
// file both give false.
bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An unset, empty or relative XDG_CONFIG_HOME falls back to HOME/.config, and only an absolute
// value is used as it stands; absolute values and every home are put under dir_ so that nothing
// lands outside the private folder.
TEST_F(ZelLib, SettingsFileNameFollowsTheXdgRules) {
    struct Case {
        const char* home;
        const char* xdg;  // null: unset
        std::string expected;
    } cases[] = {
        {"/h1", nullptr, "/h1/.config/PelMend/PelMend.ini"},
        {"/h2", "", "/h2/.config/PelMend/PelMend.ini"},
        {"/h3", "relative/config", "/h3/.config/PelMend/PelMend.ini"},
        {"/h4", "/x4", "/x4/PelMend/PelMend.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        setenv("HOME", (dir_ + c.home).c_str(), 1);
        if (c.xdg && c.xdg[0] == '/')
            setenv("XDG_CONFIG_HOME", (dir_ + c.xdg).c_str(), 1);
        else if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // The buffers start as "old" and the integers as 7, so every later check sees a value that
        // the call actually wrote.
        char settings[256] = "old", companion[320] = "old";
        int reserved = 7, update = 7;
        v_settingDllIniFileName(settings, companion, &reserved, &update, "PelMend", "C:\\apps\\");
        EXPECT_EQ(std::string(settings), dir_ + c.expected);
        // The expected folder is the settings path up to its last slash, for example dir_ +
        // "/h1/.config/PelMend", and the companion .dat file goes into that same folder.
        std::string folder = dir_ + c.expected.substr(0, c.expected.rfind('/'));
        EXPECT_EQ(std::string(companion), folder + "/PelMend.dat");
        EXPECT_TRUE(isFolder(folder)) << "the folder is made for the caller";
        EXPECT_EQ(reserved, 0);
        EXPECT_EQ(update, 0);
    }
    // A path that does not fit the caller's 256 bytes is no path at all.
    setenv("XDG_CONFIG_HOME", (dir_ + "/" + std::string(240, 'l')).c_str(), 1);
    char settings[256] = "old", companion[320] = "old";
    int reserved = 0, update = 0;
    // dir_, a slash and 240 characters, followed by "/PelMend/PelMend.ini", cannot fit in 256
    // bytes, so the result must be an empty string rather than a cut path.
    v_settingDllIniFileName(settings, companion, &reserved, &update, "PelMend", "");
    EXPECT_STREQ(settings, "");
}

TEST_F(ZelLib, CompanionUpdateCopiesTheSettings) {
    // The .dat file must receive the .ini file's content; a missing source and an empty source
    // name both return false.
    std::ofstream(dir_ + "/a.ini") << "Backup=0\n";
    EXPECT_TRUE(b_settingDllUpdateSettingsDatFile((dir_ + "/a.ini").c_str(), (dir_ + "/a.dat").c_str()));
    std::ifstream in(dir_ + "/a.dat");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "Backup=0");
    EXPECT_FALSE(b_settingDllUpdateSettingsDatFile((dir_ + "/missing.ini").c_str(), (dir_ + "/b.dat").c_str()));
    EXPECT_FALSE(b_settingDllUpdateSettingsDatFile("", (dir_ + "/b.dat").c_str()));
}

TEST_F(ZelLib, DatesParsedNumberedAndWritten) {
    int y = 0, m = 0, d = 0;
    ASSERT_EQ(j_datenoParseDateString("Dec  8 2026", &y, &m, &d), 0);
    EXPECT_EQ(y, 2026);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 8);
    // The rejected inputs cover an unknown month, a day the month lacks, 2100 (a century year that
    // is not a leap year), a year with trailing junk, a missing year, empty text and a lowercase
    // month.
    for (const char* bad : {"Foo 1 2020", "Feb 30 2023", "Feb 29 2100", "Dec 8 26x", "Dec 8", "", "dec 8 2026"})
        EXPECT_EQ(j_datenoParseDateString(bad, &y, &m, &d), -1) << bad;
    EXPECT_EQ(j_datenoParseDateString("Feb 29 2024", &y, &m, &d), 0);

    // Day numbers count from 1 January of year 1 as day 1, so consecutive dates differ by one,
    // even across a leap day.
    long first = 0, next = 0, leap = 0, after = 0;
    v_datenoYMDToDate(1, 1, 1, &first);
    EXPECT_EQ(first, 1);
    v_datenoYMDToDate(1, 1, 2, &next);
    EXPECT_EQ(next, 2);
    v_datenoYMDToDate(2024, 2, 29, &leap);
    v_datenoYMDToDate(2024, 3, 1, &after);
    EXPECT_EQ(after, leap + 1);

    long day = 0;
    v_datenoYMDToDate(2026, 12, 8, &day);
    // Styles 0 to 7 each have their own form, and an unknown style such as 99 falls back to the
    // same text as style 2.
    struct Case {
        int style;
        const char* text;
    } cases[] = {{0, "12/08/2026"}, {1, "08/12/2026"}, {2, "2026-12-08"}, {3, "Dec 8, 2026"}, {4, "8 Dec 2026"},
                 {5, "December 8, 2026"}, {6, "Tuesday, December 8, 2026"}, {7, "8 December 2026"}, {99, "2026-12-08"}};
    for (const Case& c : cases) {
        char text[64];
        EXPECT_STREQ(pc_datenoDateToString(text, sizeof text, day, c.style), c.text) << c.style;
    }
    char text[64];
    EXPECT_STREQ(pc_datenoDateToString(text, sizeof text, leap, 6), "Thursday, February 29, 2024");
    // Six bytes hold the five characters of "8 Dec" plus the terminator, so the longer style-7
    // text is cut at that point.
    char small[6];
    EXPECT_STREQ(pc_datenoDateToString(small, sizeof small, day, 7), "8 Dec") << "cut to the caller's buffer";
}

TEST_F(ZelLib, AboutBoxAndDocumentsGoThroughTheHost) {
    // The queued reply answers the box; the HTML in the last argument becomes plain text, with
    // <br> and <BR> turned into line breaks and the <b> tags dropped.
    hostsim::keyin("answer ok");
    EXPECT_EQ(j_htmabout2("PelMender", "PelMend", "10.0a (build 8)", "Edits rasters.",
                          "Product built:  8 December 2026 1:49pm<br><BR><b>Credits</b> line"),
              3);
    ASSERT_EQ(hostsim::records().size(), 1u);
    const hostsim::Record& box = hostsim::records()[0];
    EXPECT_EQ(box.kind, "box");
    EXPECT_EQ(box.id, -97);
    EXPECT_EQ(box.icon, 1);
    EXPECT_EQ(box.text,
              "About PelMender\nPelMend 10.0a (build 8)\nEdits rasters.\nProduct built:  8 December 2026 1:49pm\n\nCredits line");

    hostsim::clearRecords();
    std::string pdf = dir_ + "/manual.pdf";
    EXPECT_EQ(j_pdfHelp_displayNamedDest(pdf.c_str(), "copy"), -102);
    std::ofstream(pdf) << "%PDF-1.4\n";
    EXPECT_EQ(j_pdfHelp_displayNamedDest(pdf.c_str(), "copy"), 0);
    EXPECT_EQ(j_OSOpenFile(pdf.c_str()), 0);
    EXPECT_EQ(j_OSOpenFile(""), -101);
    // There are exactly three records: a host entry followed by the two opens, so the empty name
    // returns -101 without adding a record after them.
    const auto& r = hostsim::records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].kind, "host");
    EXPECT_EQ(r[1].kind, "open");
    EXPECT_EQ(r[1].text, pdf + " at destination copy");
    EXPECT_EQ(r[2].kind, "open");
    EXPECT_EQ(r[2].text, pdf);
}

}  // namespace
