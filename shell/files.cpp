// Replacing a file in one step.
#include "files.h"

#include <filesystem>
#include <system_error>

bool b_fileReplace(const char* from, const char* to) {
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from), std::filesystem::path(to), ec);
    return !ec;
}
