// File services: find, copy, create, name parsing and building, file lists.
#include "session.h"

#include <cerrno>

#include <algorithm>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Returns true when stat succeeds, for a file and a directory alike; any stat failure, such as a
// missing entry or a parent that cannot be searched, counts as absent.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Whether `name` matches the wildcard pattern `wild` ('*' any run, '?' any one
// character), without regard to case, as the host's file lists match.
bool wildcardMatch(const char* wild, const char* name) {
    // `star` holds the last '*' seen in the pattern and `resume` holds the name position it was
    // first tried at. On a mismatch the star takes one more name character and matching starts
    // again after it. For example "*.c" against "a.b.c" backtracks past the first dot and matches
    // at the second.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*wild == '*') {
            star = wild++;
            resume = name;
        } else if (*wild == '?' ||
                   std::tolower(static_cast<unsigned char>(*wild)) == std::tolower(static_cast<unsigned char>(*name))) {
            ++wild, ++name;
        } else if (star) {
            wild = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*wild == '*') ++wild;
    return *wild == 0;
}

// An empty directory leaves the name as it is, and a directory that already ends in '/' gets no
// second slash.
std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

int mdlFile_find(WString* expanded, WCharCP fileName, WCharCP envVar, WCharCP defaultExt) {
    if (!fileName || !*fileName) return fail(MDLERR_BADARG);
    std::string name = normalizePath(narrowOf(fileName));
    std::vector<std::string> candidates{name};
    // The base is everything after the last slash, so a dot in a directory name does not count as
    // an extension.
    std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    // The default extension is tried only when the base has no dot: with "dgn" or ".dgn", "plan"
    // also tries "plan.dgn", while "plan.v2" gets no second candidate.
    if (defaultExt && *defaultExt && base.find('.') == std::string::npos) {
        std::string ext = narrowOf(defaultExt);
        candidates.push_back(name + (ext[0] == '.' ? ext : "." + ext));
    }
    std::vector<std::string> tries;
    for (const auto& c : candidates) tries.push_back(c);
    // The search directories are used only for a bare name. They come from the config entry named
    // by `envVar`, split at ';' with empty pieces skipped, and each is tried after the plain
    // candidates, in list order.
    if (envVar && *envVar && name.find('/') == std::string::npos) {
        auto it = S().cfg.find(narrowOf(envVar));
        if (it != S().cfg.end()) {
            std::istringstream in(it->second);
            std::string dir;
            while (std::getline(in, dir, ';'))
                if (!dir.empty())
                    for (const auto& c : candidates) tries.push_back(join(normalizePath(dir), c));
        }
    }
    // The first existing path wins. If nothing is found the status is returned directly rather
    // than through fail.
    for (const auto& t : tries)
        if (exists(t)) {
            if (expanded) expanded->assign(wideOf(t));
            return 0;
        }
    return MDLERR_NOSUCHFILE;
}

// Defined further down. It takes the source first, while mdlFile_copy takes the destination first.
int copyFileBytes(const std::string& src, const std::string& dst);

int mdlFile_copy(WCharCP destination, WCharCP source) {
    if (!destination || !source) return fail(MDLERR_BADARG);
    // The copy is timed under the backup phase for as long as `timer` lives.
    PhaseTimer timer(hostsim::timings().backup);
    return copyFileBytes(normalizePath(narrowOf(source)), normalizePath(narrowOf(destination)));
}

int mdlFile_create(WString* created, WCharCP fileName, WCharCP, WCharCP defaultExt) {
    if (!fileName || !*fileName) return fail(MDLERR_BADARG);
    std::string name = normalizePath(narrowOf(fileName));
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole name is searched for a
    // dot.
    if (defaultExt && *defaultExt && name.substr(name.rfind('/') + 1).find('.') == std::string::npos) {
        std::string ext = narrowOf(defaultExt);
        name += ext[0] == '.' ? ext : "." + ext;
    }
    // The simulated disk-full fault is checked before the stream is opened, so no file is created
    // or emptied. The third argument is not used.
    if (S().faults.diskFull) return fail(MDLERR_DISKFULL);
    // trunc empties an existing file of the same name.
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (!out) return fail(MDLERR_WRITEFAILED);
    if (created) created->assign(wideOf(name));
    return 0;
}

// For "c:/maps/plan.dgn" the parts are "c:", "/maps/", "plan" and "dgn": the directory keeps its
// trailing separator and the extension loses its dot. Only the last dot splits, so "a.tar.gz"
// gives "a.tar" and "gz", and ".profile" gives an empty name.
int mdlFile_parseName(WCharCP fileName, WString* device, WString* directory, WString* name, WString* extension) {
    if (!fileName) return fail(MDLERR_BADARG);
    std::u16string f = fileName;
    std::u16string dev, dir, base, ext;
    std::size_t start = 0;
    if (f.size() >= 2 && f[1] == u':') {
        dev = f.substr(0, 2);
        start = 2;
    }
    std::size_t slash = f.find_last_of(u"/\\");
    if (slash != std::u16string::npos && slash >= start) {
        dir = f.substr(start, slash + 1 - start);
        start = slash + 1;
    }
    std::u16string rest = f.substr(start);
    std::size_t dot = rest.rfind(u'.');
    if (dot != std::u16string::npos) {
        base = rest.substr(0, dot);
        ext = rest.substr(dot + 1);
    } else {
        base = rest;
    }
    if (device) device->assign(dev);
    if (directory) directory->assign(dir);
    if (name) name->assign(base);
    if (extension) extension->assign(ext);
    return 0;
}

// Each separator is added only when missing. For example "c", "maps", "plan" and "dgn" build
// "c:maps/plan.dgn", and so do "c:", "maps/" and ".dgn". A null or empty part is left out.
int mdlFile_buildName(WString* fileName, WCharCP device, WCharCP directory, WCharCP name, WCharCP extension) {
    if (!fileName) return fail(MDLERR_BADARG);
    std::u16string out;
    if (device && *device) {
        out += device;
        if (out.back() != u':') out += u':';
    }
    if (directory && *directory) {
        out += directory;
        if (out.back() != u'/' && out.back() != u'\\') out += u'/';
    }
    if (name) out += name;
    if (extension && *extension) {
        if (extension[0] != u'.') out += u'.';
        out += extension;
    }
    fileName->assign(out);
    return 0;
}

// maxChars must be at least 5, so each side keeps at least one character around the "...".
int mdlFile_abbreviateName(WString* abbreviated, WCharCP fileName, int maxChars) {
    if (!abbreviated || !fileName || maxChars < 5) return fail(MDLERR_BADARG);
    std::u16string f = fileName;
    if (static_cast<int>(f.size()) <= maxChars) {
        abbreviated->assign(f);
        return 0;
    }
    // For maxChars 10, keep is 7, so head is 3 and tail is 4. The result is the first 3
    // characters, "...", then the last 4, which is exactly 10.
    std::size_t keep = static_cast<std::size_t>(maxChars) - 3;
    std::size_t head = keep / 2, tail = keep - head;
    abbreviated->assign(f.substr(0, head) + u"..." + f.substr(f.size() - tail));
    return 0;
}

int mdlFileList_get(StringList** list, WCharCP pattern, int attributes) {
    if (!list || !pattern) return fail(MDLERR_BADARG);
    std::string p = normalizePath(narrowOf(pattern));
    std::size_t slash = p.rfind('/');
    // The directory part is kept with its slash and used literally, and only the last component is
    // matched. With no slash the current directory is listed, and a trailing slash lists
    // everything.
    std::string dir = slash == std::string::npos ? "." : p.substr(0, slash + 1);
    std::string wild = slash == std::string::npos ? p : p.substr(slash + 1);
    if (wild.empty()) wild = "*";
    std::error_code error;
    std::filesystem::directory_iterator entries(dir, error), end;
    if (error) return fail(MDLERR_NOSUCHFILE);
    std::vector<std::string> names;
    for (; entries != end; entries.increment(error)) {
        std::string n = entries->path().filename().string();
        if (!wildcardMatch(wild.c_str(), n.c_str())) continue;
        struct stat st;
        std::string full = join(dir, n);
        // stat follows links, so a link to a directory counts as a directory. An entry that cannot
        // be stat'ed, for instance one removed meanwhile, is skipped.
        if (::stat(full.c_str(), &st) != 0) continue;
        bool isDir = S_ISDIR(st.st_mode);
        if ((isDir && (attributes & FILELIST_DIRECTORIES)) || (!isDir && (attributes & FILELIST_FILES)))
            names.push_back(full);
    }
    // The full paths are sorted bytewise, which makes the order independent of the directory
    // iterator.
    std::sort(names.begin(), names.end());
    *list = mdlStringList_create(0, 0);
    for (const auto& n : names) {
        long idx;
        // Each name is appended at the end (-1) as one new member and then given its string.
        mdlStringList_insertMember(&idx, *list, -1, 1);
        std::u16string w = wideOf(n);
        mdlStringList_setString(*list, idx, w.c_str());
    }
    return 0;
}

// Reads a whole file. Returns false when it cannot be read.
bool readFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes) {
    // If open fails, `bytes` is left untouched. It is cleared only once the file is open.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    struct stat st;
    // Reserving is only a size hint, taken for regular files. Pipes and devices grow the vector
    // chunk by chunk.
    if (::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) bytes->reserve(static_cast<std::size_t>(st.st_size));
    // A 64 KiB stack buffer. Reading stops at end of file or at an error, and the error is told
    // apart afterwards with ferror.
    std::uint8_t chunk[1 << 16];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// Writes a whole file atomically (temporary file beside it, then rename).
// The host status of a failed file write, from the system's reason.
static int writeStatus(int errnum) {
    // Maps errno after a failed write: a full disk or quota gives MDLERR_DISKFULL, a permission or
    // read-only refusal gives MDLERR_FILEREADONLY, and anything else, including errno 0, gives
    // MDLERR_WRITEFAILED.
    switch (errnum) {
    case ENOSPC:
#ifdef EDQUOT  // no disk quotas on Windows
    case EDQUOT:
#endif
        return MDLERR_DISKFULL;
    case EACCES:
    case EPERM:
    case EROFS: return MDLERR_FILEREADONLY;
    default: return MDLERR_WRITEFAILED;
    }
}

// The target is never opened for writing. Data goes to a temporary file beside it, so a failure
// before the rename leaves the old contents in place.
int writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (S().faults.diskFull) return fail(MDLERR_DISKFULL);
    std::string tmp = path + ".pelhost-tmp";
    {
        // errno is cleared so that a stale value is not taken as the open's reason when the stream
        // sets none.
        errno = 0;
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return fail(writeStatus(errno));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            // errno is saved before close and remove can overwrite it.
            const int errnum = errno;
            out.close();
            std::remove(tmp.c_str());
            return fail(writeStatus(errnum));
        }
    }
    // A replaced file keeps its permissions.
    struct stat old;
    // Only the permission bits are copied, and only when the target already exists. A failing
    // chmod is ignored.
    if (::stat(path.c_str(), &old) == 0) ::chmod(tmp.c_str(), old.st_mode & 07777);
    // std::rename does not replace an existing file on Windows.
    std::error_code renamed;
    // std::filesystem::rename replaces an existing target. On failure the temporary file is
    // removed and the target keeps its old contents.
    std::filesystem::rename(tmp, path, renamed);
    if (renamed) {
        std::remove(tmp.c_str());
        return fail(MDLERR_WRITEFAILED);
    }
    return 0;
}

int copyFileBytes(const std::string& src, const std::string& dst) {
    std::vector<std::uint8_t> bytes;
    // Any read failure, not only a missing source, is reported as MDLERR_NOSUCHFILE.
    if (!readFileBytes(src, &bytes)) return fail(MDLERR_NOSUCHFILE);
    return writeFileBytes(dst, bytes);
}
