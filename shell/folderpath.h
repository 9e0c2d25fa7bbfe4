// The folder chooser's path rules, apart from the file system: where it
// starts, the chain of folders it shows, and the text it hands back. Windows
// paths have drives ("C:\"), network roots ("\\server\share\") and
// backslashes; the Linux build works on '/' paths with the one root "/".
#pragma once

#include <string>
#include <vector>

namespace folderpath {

enum class Style { windows, posix };
#ifdef _WIN32
constexpr Style kNative = Style::windows;
#else
constexpr Style kNative = Style::posix;
#endif

// The separator of a style: '\' or '/'.
char separator(Style style);

// The folder the chooser starts in, ending in a separator.
//   folder   the caller's text (may be empty)
//   current  the process's current directory, in the same style
// Windows: '/' becomes '\'; a folder without a drive whose directory part is
// longer than one character and does not begin with "\\" takes the drive of
// `current`; an empty folder is `current`. Posix: an empty folder is
// `current`, a relative one is taken from `current`.
std::string startFolder(const std::string& folder, const std::string& current, Style style);

// The root of a folder, with its separator: "C:\" (the text up to the first
// backslash), "\\server\share\" (up to the fourth backslash), "/".
std::string rootOf(const std::string& folder, Style style);

// The chain the chooser lists: the root, every folder on the way and the
// folder itself, each as a full path ending in a separator.
std::vector<std::string> chainOf(const std::string& folder, Style style);

// The last level's name ("sub" of "C:\a\sub\"); a root is its own name.
std::string levelName(const std::string& folder, Style style);

// The text handed back on OK: without the trailing separator, except for a
// root (Windows: 3 characters or fewer, such as "C:\"; posix: "/").
std::string chosenText(const std::string& folder, Style style);

}  // namespace folderpath
