// The folder chooser's path rules as pure functions: Windows paths (drives,
// network roots, backslashes) and the Linux build's '/' paths.
#include "folderpath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using folderpath::Style;

// Each case gives the configured folder, the current directory and the expected start folder,
// which always ends in a backslash; for example "\\data\\scans\\" with current "D:\\work" takes
// the drive "D:" from the current directory, giving "D:\\data\\scans\\".
TEST(FolderPath, StartFolderOnWindows) {
    struct Case {
        const char *folder, *current, *start;
    } cases[] = {
        {"C:\\", "D:\\work", "C:\\"},                                // a drive root stays
        {"C:/data/scans", "D:\\work", "C:\\data\\scans\\"},          // slashes turned, backslash added
        {"\\data\\scans\\", "D:\\work", "D:\\data\\scans\\"},        // no drive: the current one
        {"\\scans", "D:\\work", "\\scans\\"},                        // directory part of one character: kept
        {"\\\\server\\share\\scans", "D:\\work", "\\\\server\\share\\scans\\"},  // network path: no drive
        {"scans", "D:\\work", "scans\\"},                            // no directory part
        {"", "D:\\work", "D:\\work\\"},                              // empty: the current directory
    };
    // Streaming c.folder into the failure message names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(folderpath::startFolder(c.folder, c.current, Style::windows), c.start) << c.folder;
}

// chainOf lists every level from the root down to the folder, each ending in a backslash;
// levelName gives the last name, or the whole root when the folder is a root.
TEST(FolderPath, RootsChainsAndNamesOnWindows) {
    EXPECT_EQ(folderpath::rootOf("C:\\data\\scans\\", Style::windows), "C:\\");
    EXPECT_EQ(folderpath::rootOf("\\\\server\\share\\scans\\", Style::windows), "\\\\server\\share\\");
    EXPECT_EQ(folderpath::chainOf("C:\\data\\scans\\", Style::windows),
              (std::vector<std::string>{"C:\\", "C:\\data\\", "C:\\data\\scans\\"}));
    // A network path's chain starts at the share, so "\\\\server\\" alone is never a level.
    EXPECT_EQ(folderpath::chainOf("\\\\server\\share\\scans\\", Style::windows),
              (std::vector<std::string>{"\\\\server\\share\\", "\\\\server\\share\\scans\\"}));
    EXPECT_EQ(folderpath::chainOf("C:\\", Style::windows), std::vector<std::string>{"C:\\"});
    EXPECT_EQ(folderpath::levelName("C:\\data\\scans\\", Style::windows), "scans");
    EXPECT_EQ(folderpath::levelName("C:\\", Style::windows), "C:\\");
}

// chosenText drops the trailing separator, except for a drive root; a network root such as
// "\\\\server\\share\\" loses it too.
TEST(FolderPath, ChosenTextKeepsTheBackslashOfADriveRootOnly) {
    struct Case {
        const char *folder, *chosen;
    } cases[] = {
        {"C:\\", "C:\\"},
        {"C:\\data\\", "C:\\data"},
        {"C:\\data\\scans\\", "C:\\data\\scans"},
        {"\\\\server\\share\\", "\\\\server\\share"},
    };
    for (const Case& c : cases) EXPECT_EQ(folderpath::chosenText(c.folder, Style::windows), c.chosen) << c.folder;
}

// Unlike Windows, a relative folder is joined onto the current directory: "scans" with "/home/me"
// gives "/home/me/scans/". The single root "/" keeps its slash in chosenText and levelName.
TEST(FolderPath, PosixPathsHaveOneRoot) {
    EXPECT_EQ(folderpath::startFolder("", "/home/me", Style::posix), "/home/me/");
    EXPECT_EQ(folderpath::startFolder("scans", "/home/me", Style::posix), "/home/me/scans/");
    EXPECT_EQ(folderpath::startFolder("/srv/scans", "/home/me", Style::posix), "/srv/scans/");
    EXPECT_EQ(folderpath::chainOf("/srv/scans/", Style::posix),
              (std::vector<std::string>{"/", "/srv/", "/srv/scans/"}));
    EXPECT_EQ(folderpath::chosenText("/", Style::posix), "/");
    EXPECT_EQ(folderpath::chosenText("/srv/", Style::posix), "/srv");
    EXPECT_EQ(folderpath::levelName("/", Style::posix), "/");
}

}  // namespace
