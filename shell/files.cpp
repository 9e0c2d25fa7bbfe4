// Replacing a file in one step.
#include "files.h"

#include <cstring>
#include <filesystem>

#include <system_error>

bool b_fileReplace(const char* from, const char* to) {
    std::error_code ec;
    // With the error_code overload a failure sets ec instead of throwing, so it comes back as
    // false.
    std::filesystem::rename(std::filesystem::path(from), std::filesystem::path(to), ec);
    return !ec;
}

bool b_sameFileName(const char* a, const char* b) {
    // A null name matches nothing, not even another null.
    if (!a || !b) return false;
#ifdef _WIN32
    return _stricmp(a, b) == 0;
#else
    return std::strcmp(a, b) == 0;
#endif
}
