// The folder chooser's path rules (folderpath.h).
#include "folderpath.h"

namespace folderpath {

namespace {

// Only the second character is checked, so any "X:" prefix counts as a drive.
bool hasDrive(const std::string& s) { return s.size() >= 2 && s[1] == ':'; }

// Appends `sep` only when it is missing; an empty string becomes just the separator.
std::string withSeparator(std::string s, char sep) {
    if (s.empty() || s.back() != sep) s += sep;
    return s;
}

}  // namespace

char separator(Style style) { return style == Style::windows ? '\\' : '/'; }

std::string startFolder(const std::string& folder, const std::string& current, Style style) {
    char sep = separator(style);
    if (style == Style::posix) {
        if (folder.empty()) return withSeparator(current, sep);
        // A relative folder is joined under `current`: "a" with "/home" gives "/home/a/".
        if (folder[0] != '/') return withSeparator(withSeparator(current, sep) + folder, sep);
        return withSeparator(folder, sep);
    }
    std::string f = folder;
    for (char& c : f)
        if (c == '/') c = '\\';
    if (f.empty()) return withSeparator(current, sep);
    // The directory part runs up to and including the last backslash. "\a\b" with current "D:\x"
    // has "\a\", so it becomes "D:\a\b\". "\x" has just "\", a network "\\srv\s" starts with "\\",
    // and a bare name has none; all three keep no drive.
    if (!hasDrive(f)) {
        std::string::size_type last = f.rfind('\\');
        std::string directory = last == std::string::npos ? "" : f.substr(0, last + 1);
        if (directory.size() > 1 && directory.compare(0, 2, "\\\\") != 0 && hasDrive(current))
            f = current.substr(0, 2) + f;
    }
    return withSeparator(f, sep);
}

std::string rootOf(const std::string& folder, Style style) {
    if (style == Style::posix) return "/";
    std::string::size_type end = std::string::npos;
    // For a network path the loop finds the fourth backslash: in "\\srv\sh\x" that is the one
    // after "sh", giving "\\srv\sh\". With fewer backslashes, `end` is npos.
    if (folder.compare(0, 2, "\\\\") == 0) {
        end = 0;
        for (int n = 0; n < 4 && end != std::string::npos; ++n) end = folder.find('\\', n ? end + 1 : 0);
    } else {
        end = folder.find('\\');
    }
    // When no closing backslash is found, the whole folder becomes the root.
    return end == std::string::npos ? withSeparator(folder, '\\') : folder.substr(0, end + 1);
}

std::vector<std::string> chainOf(const std::string& folder, Style style) {
    char sep = separator(style);
    std::string root = rootOf(folder, style);
    std::vector<std::string> chain{root};
    std::string path = root;
    // "C:\a\b\" yields "C:\", "C:\a\" and "C:\a\b\". The `end > start` test skips the empty part
    // between doubled separators.
    std::string rest = folder.size() > root.size() ? folder.substr(root.size()) : "";
    std::string::size_type start = 0;
    while (start < rest.size()) {
        std::string::size_type end = rest.find(sep, start);
        if (end == std::string::npos) end = rest.size();
        if (end > start) {
            path += rest.substr(start, end - start) + sep;
            chain.push_back(path);
        }
        start = end + 1;
    }
    return chain;
}

std::string levelName(const std::string& folder, Style style) {
    char sep = separator(style);
    std::string root = rootOf(folder, style);
    // A folder no longer than its root names itself.
    if (folder.size() <= root.size()) return root;
    std::string f = folder.back() == sep ? folder.substr(0, folder.size() - 1) : folder;
    return f.substr(f.rfind(sep) + 1);
}

std::string chosenText(const std::string& folder, Style style) {
    char sep = separator(style);
    // The root's separator is kept, so "C:\" and "/" are returned whole, while "C:\a\" becomes
    // "C:\a".
    std::string::size_type keep = style == Style::windows ? 3 : 1;
    if (folder.size() <= keep || folder.back() != sep) return folder;
    return folder.substr(0, folder.size() - 1);
}

}  // namespace folderpath
