// ShellExecuteA and the program-choice dialog over the desktop's file
// associations (GLib's GIO: the shared MIME database and the XDG MIME
// application lists), and _fsopen's deny modes kept with write leases.
#include <share.h>
#include <windows.h>
#include <win32sim.h>

#include <gio/gio.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// What ShellExecuteA returns on success: any value above 32.
constexpr std::intptr_t kShellSuccess = 42;

HINSTANCE result(std::intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

// A path as Linux takes it: backslashes become slashes.
std::string linuxPath(const char* path) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// The Windows result for a file that cannot be opened, from errno of stat.
std::intptr_t missingFileResult(const std::string& file, int error) {
    if (error == EACCES) return SE_ERR_ACCESSDENIED;
    std::string::size_type slash = file.rfind('/');
    std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + (slash == 0 ? 1 : 0));
    struct stat st {};
    if (error == ENOTDIR || (error == ENOENT && (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))))
        return SE_ERR_PNF;
    return SE_ERR_FNF;
}

// Starts `app` on `file`. False when the program cannot be started.
bool launch(GAppInfo* app, const std::string& file) {
    GFile* target = g_file_new_for_path(file.c_str());
    GList files{target, nullptr, nullptr};
    GError* error = nullptr;
    gboolean ok = g_app_info_launch(app, &files, nullptr, &error);
    if (error) g_error_free(error);
    g_object_unref(target);
    return ok;
}

struct ShellState {
    std::mutex mutex;
    win32sim::OpenWithAnswerer answerer;
};

ShellState& shellState() {
    static ShellState* instance = new ShellState;  // lives as long as the process
    return *instance;
}

}  // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR, LPCSTR lpDirectory, INT) {
    if (!lpFile || !*lpFile) return result(SE_ERR_FNF);
    std::string file = linuxPath(lpFile);
    if (file[0] != '/' && lpDirectory && *lpDirectory) file = linuxPath(lpDirectory) + "/" + file;
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) return result(missingFileResult(file, errno));
    if (access(file.c_str(), R_OK) != 0) return result(SE_ERR_ACCESSDENIED);
    // Desktops associate one program with a type for opening and editing alike.
    std::string verb = lpOperation ? lpOperation : "open";
    if (verb != "open" && verb != "edit") return result(SE_ERR_NOASSOC);

    GFile* target = g_file_new_for_path(file.c_str());
    GFileInfo* info = g_file_query_info(target, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                        nullptr, nullptr);
    g_object_unref(target);
    if (!info) return result(SE_ERR_ACCESSDENIED);
    const char* type = g_file_info_get_content_type(info);
    GAppInfo* app = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    g_object_unref(info);
    if (!app) return result(SE_ERR_NOASSOC);
    bool started = launch(app, file);
    g_object_unref(app);
    return result(started ? kShellSuccess : SE_ERR_ASSOCINCOMPLETE);
}

std::FILE* _fsopen(const char* fileName, const char* mode, int shareFlag) {
    if (!fileName || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    std::string name = linuxPath(fileName);
    if (shareFlag == _SH_DENYNO) return std::fopen(name.c_str(), mode);
    int flags = O_CLOEXEC;
    switch (mode[0]) {
        case 'r': flags |= std::strchr(mode, '+') ? O_RDWR : O_RDONLY; break;
        case 'w': flags |= (std::strchr(mode, '+') ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
        case 'a': flags |= (std::strchr(mode, '+') ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
        default: errno = EINVAL; return nullptr;
    }
    int fd = open(name.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    // A write lease is granted only while no other descriptor has the file
    // open; a read lease only while none has it open for writing.
    int lease = (flags & (O_WRONLY | O_RDWR)) ? F_WRLCK : F_RDLCK;
    if (shareFlag == _SH_DENYRW || shareFlag == _SH_DENYWR) {
        if (fcntl(fd, F_SETLEASE, shareFlag == _SH_DENYRW ? F_WRLCK : lease) == 0) {
            fcntl(fd, F_SETLEASE, F_UNLCK);
        } else if (errno == EAGAIN || errno == EBUSY) {
            close(fd);
            errno = EACCES;  // a sharing violation, as the Windows runtime reports it
            return nullptr;
        }
    }
    std::FILE* f = fdopen(fd, mode);
    if (!f) close(fd);
    return f;
}

namespace win32sim {

OpenWithAnswerer setOpenWithAnswerer(OpenWithAnswerer answerer) {
    ShellState& s = shellState();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::swap(s.answerer, answerer);
    return answerer;
}

int openWithDialog(const char* file) {
    OpenWithAnswerer answerer;
    {
        ShellState& s = shellState();
        std::lock_guard<std::mutex> lock(s.mutex);
        answerer = s.answerer;
    }
    std::string command;
    std::string path = linuxPath(file);
    if (!answerer || !answerer(path, &command) || command.empty()) return 1;
    if (command.find("%f") == std::string::npos && command.find("%F") == std::string::npos) command += " %f";
    GAppInfo* app = g_app_info_create_from_commandline(command.c_str(), nullptr, G_APP_INFO_CREATE_NONE, nullptr);
    if (!app) return 2;
    bool started = launch(app, path);
    g_object_unref(app);
    return started ? 0 : 2;
}

}  // namespace win32sim
