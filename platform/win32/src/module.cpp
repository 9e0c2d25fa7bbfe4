// Module loading over the dynamic linker.
#include <windows.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

// True when s ends with tail; a tail longer than s gives false instead of a negative offset into
// compare.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// "C:\Apps\DOTPURGE.DLL" -> folder "C:/Apps/", file "libdotpurge.so".
void mapModuleName(const std::string& windowsName, std::string& folder, std::string& file) {
    std::string name = windowsName;
    // Backslashes become slashes first, so the split below treats Windows and Linux separators
    // alike. The folder keeps its trailing slash so it can be joined straight to the file name.
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::size_t slash = name.rfind('/');
    folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // A name already ending in ".so" passes through unchanged, case included. Any other name is
    // lowercased, loses a ".dll" suffix and gains the "lib" prefix, so "zlib" gives "libzlib.so".
    if (endsWith(base, ".so")) {
        file = base;
        return;
    }
    std::transform(base.begin(), base.end(), base.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (endsWith(base, ".dll")) base.resize(base.size() - 4);
    file = "lib" + base + ".so";
}

std::string folderOfModuleAt(const void* address) {
    Dl_info info{};
    // dladdr names the loaded object that contains address. The result is that object's folder
    // with its trailing slash, or empty when no object is found or its path has no slash.
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void* openIfPresent(const std::string& path) {
    // Existence is checked first so a missing file gives null without a dlopen, letting the caller
    // fall back. RTLD_NOW resolves every symbol at load; RTLD_LOCAL keeps them out of the global
    // scope.
    if (access(path.c_str(), F_OK) != 0) return nullptr;
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
    if (lpLibFileName == nullptr || *lpLibFileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string folder, file;
    mapModuleName(lpLibFileName, folder, file);
    void* handle = nullptr;
    // A name with a folder is tried only in that folder. A bare name is tried first beside the
    // module that called LoadLibraryA, whose code the return address points into, then by the
    // dynamic linker's own search.
    if (!folder.empty()) {
        handle = openIfPresent(folder + file);
    } else {
        const std::string callerFolder = folderOfModuleAt(__builtin_return_address(0));
        if (!callerFolder.empty()) handle = openIfPresent(callerFolder + file);
        if (handle == nullptr) handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (hModule == nullptr || lpProcName == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Clears any pending dlerror state before the lookup.
    dlerror();
    void* symbol = dlsym(hModule, lpProcName);
    // A symbol whose address is null is also reported as not found.
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE hLibModule) {
    if (hLibModule == nullptr || dlclose(hLibModule) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    std::string path;
    if (hModule == nullptr) {
        char buffer[4096];
        // readlink writes no terminator, so only the n bytes it reports are kept.
        const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n > 0) path.assign(buffer, static_cast<std::size_t>(n));
    } else {
        link_map* map = nullptr;
        if (dlinfo(hModule, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr)
            path = map->l_name;
    }
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (nSize == 0 || lpFilename == nullptr) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // On a short buffer the path is cut to nSize - 1 characters plus the terminator, and nSize is
    // returned. A 6-character path in a 5-byte buffer copies 4 characters and returns 5. A path
    // that fits returns its length without the terminator.
    const std::size_t n = std::min<std::size_t>(path.size(), nSize - 1);
    std::memcpy(lpFilename, path.data(), n);
    lpFilename[n] = '\0';
    if (n < path.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    return static_cast<DWORD>(n);
}
