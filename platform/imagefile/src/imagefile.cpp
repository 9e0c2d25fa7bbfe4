// Dispatch by file type, image checks, and the atomic write.
#include "codecs.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

namespace {

// The system's names for opening a file not inherited by child processes and
// for flushing a file's data to the disk (Windows flushes only a file open
// for writing).
#ifdef _WIN32
constexpr int kNotInherited = O_NOINHERIT | O_BINARY;
constexpr int kSyncOpen = O_RDWR | O_BINARY;
int syncToDisk(int fd) { return ::_commit(fd); }
#else
constexpr int kNotInherited = O_CLOEXEC;
constexpr int kSyncOpen = O_RDONLY;
int syncToDisk(int fd) { return ::fsync(fd); }
#endif

}  // namespace

namespace imagefile {
namespace detail {

// Every check in the library reports failure through this: it throws Error with the message "name:
// what" and never returns.
void fail(const std::string& name, const std::string& what) { throw Error(name + ": " + what); }

// An errnum of 0 becomes a generic message, because a failed fwrite or fclose is not required to
// set errno.
void failErrno(const std::string& name, int errnum) {
    fail(name, errnum != 0 ? std::strerror(errnum) : "input/output error");
}

// Reads the whole file in 64 KiB pieces appended to one vector. A read error fails the call even
// after some data arrived, and an empty file gives an empty vector.
std::vector<std::uint8_t> readAll(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) failErrno(path, errno);
    std::vector<std::uint8_t> data;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    // Both the error flag and errno are taken before fclose, which may change errno.
    const bool bad = std::ferror(f) != 0;
    const int errnum = errno;
    std::fclose(f);
    if (bad) failErrno(path, errnum);
    return data;
}

// The bytes go to `path`, while messages name `name`, so a write into a temporary file reports the
// file the user asked for.
void writeAll(const std::string& path, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) failErrno(name, errno);
    // errno is cleared so that a stale value left by earlier calls is not reported as the cause.
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int errnum = errno;
    const bool closed = std::fclose(f) == 0;
    // The fwrite error is preferred; if it left errno at 0, the value after fclose is used, and
    // failErrno turns a remaining 0 into the generic text.
    if (!written || !closed) failErrno(name, errnum != 0 ? errnum : errno);
}

// Sizes must be positive and at most kMaxSide on each side. The byte total is computed in 64 bits
// so it cannot wrap before being compared with kMaxPixelBytes. The buffer is zero-filled.
void allocatePixels(Image& image, const std::string& name) {
    if (image.width <= 0 || image.height <= 0)
        fail(name, "image has no pixels (" + std::to_string(image.width) + " x " +
                       std::to_string(image.height) + ")");
    if (image.width > kMaxSide || image.height > kMaxSide)
        fail(name, "image is too large (" + std::to_string(image.width) + " x " +
                       std::to_string(image.height) + " pixels)");
    const std::uint64_t bytes = static_cast<std::uint64_t>(image.rowBytes()) *
                                static_cast<std::uint64_t>(image.height);
    if (bytes > kMaxPixelBytes)
        fail(name, "image is too large (" + std::to_string(bytes) + " bytes of pixels)");
    image.pixels.assign(static_cast<std::size_t>(bytes), 0);
}

// Clamps to UINT64_MAX on overflow, so a product compared with a limit is never wrongly small;
// 2^40 times 2^40 gives UINT64_MAX rather than a wrapped value.
std::uint64_t mulSaturated(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

std::uint64_t fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) failErrno(path, errno);
    return static_cast<std::uint64_t>(st.st_size);
}

// The budget starts at 4 bytes for each allowed pixel plus kCodecAllowanceBytes; the saturating
// multiply keeps a huge pixel limit from wrapping to a small budget.
Budget::Budget(const std::string& name)
    : name_(name), left_(mulSaturated(maxPixels(), 4) + kCodecAllowanceBytes) {}

// A charge that exceeds what is left throws TooLarge and leaves the budget unchanged. For example,
// with 100 bytes left, charging 150 throws and charging 60 leaves 40.
void Budget::charge(std::uint64_t bytes, const char* what) {
    if (bytes > left_)
        throw TooLarge(name_ + ": reading it needs more memory than the limit of " +
                       std::to_string(maxPixels()) + " pixels allows (" + what + ")");
    left_ -= bytes;
}

// The pixel count is checked against maxPixels, and the bytes are charged to the budget, before
// the plain checks run. A zero or negative size skips both steps, so the plain version reports it
// as an image with no pixels.
void allocatePixels(Image& image, const std::string& name, Budget& budget) {
    if (image.width > 0 && image.height > 0) {
        const std::uint64_t pixels = static_cast<std::uint64_t>(image.width) *
                                     static_cast<std::uint64_t>(image.height);
        if (pixels > maxPixels())
            throw TooLarge(name + ": image of " + std::to_string(image.width) + " x " +
                           std::to_string(image.height) +
                           " pixels is larger than the limit of " + std::to_string(maxPixels()) +
                           " pixels");
        budget.charge(static_cast<std::uint64_t>(image.rowBytes()) *
                          static_cast<std::uint64_t>(image.height),
                      "pixels");
    }
    allocatePixels(image, name);
}

void checkImage(const Image& image, const std::string& name) {
    const int bits = image.bitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        fail(name, "cannot write " + std::to_string(bits) + " bits per pixel");
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxSide ||
        image.height > kMaxSide)
        fail(name, "cannot write an image of " + std::to_string(image.width) + " x " +
                       std::to_string(image.height) + " pixels");
    if (bits <= 8) {
        // The palette may hold from 1 to 2^bits colours; for 4 bits that is 1 to 16.
        const std::size_t entries = std::size_t{1} << bits;
        if (image.palette.empty() || image.palette.size() > entries)
            fail(name, "a " + std::to_string(bits) + "-bit image needs a palette of 1 to " +
                           std::to_string(entries) + " colours, not " +
                           std::to_string(image.palette.size()));
    }
    // The buffer must hold exactly rowBytes() bytes for each row, with no extra bytes and none
    // missing.
    if (image.pixels.size() != image.rowBytes() * static_cast<std::size_t>(image.height))
        fail(name, "pixel buffer holds " + std::to_string(image.pixels.size()) +
                       " bytes, the image needs " +
                       std::to_string(image.rowBytes() * static_cast<std::size_t>(image.height)));
    // NaN passes both "< 0" tests, so the isfinite checks are what reject NaN and infinity.
    if (image.xDpi < 0 || image.yDpi < 0 || !std::isfinite(image.xDpi) ||
        !std::isfinite(image.yDpi))
        fail(name, "resolution must be positive or 0");
}

// Spaces the 2^bits grays evenly from black to white using integer division; for 2 bits that gives
// 0, 85, 170, 255, and for 4 bits it gives steps of 17.
std::vector<Color> grayRamp(int bits) {
    const int n = 1 << bits;
    std::vector<Color> ramp(static_cast<std::size_t>(n));
    for (int v = 0; v < n; ++v) {
        const auto g = static_cast<std::uint8_t>(v * 255 / (n - 1));
        ramp[static_cast<std::size_t>(v)] = Color{g, g, g, 255};
    }
    return ramp;
}

// The same ramp reversed, so index 0 is white and the last index is black.
std::vector<Color> invertedGrayRamp(int bits) {
    auto ramp = grayRamp(bits);
    std::reverse(ramp.begin(), ramp.end());
    return ramp;
}

// Pads the palette with opaque black up to 2^bits entries; a 3-colour 4-bit palette gains 13 black
// entries.
std::vector<Color> fullPalette(const std::vector<Color>& palette, int bits) {
    std::vector<Color> full = palette;
    full.resize(std::size_t{1} << bits, Color{0, 0, 0, 255});
    return full;
}

// Rounds to two decimals, so 76.19999 becomes 76.2.
static double hundredths(double v) { return std::round(v * 100.0) / 100.0; }

double dpiFromPerMetre(double perMetre) {
    // Whole pixels per metre cannot hold most whole dpi exactly (150 dpi is
    // 5905.5 per metre, stored as 5906): a count that a whole dpi rounds to
    // reads back as that dpi.
    const double whole = std::round(perMetre * 0.0254);
    // 5906 per metre gives whole = 150, and perMetreFromDpi(150) is 5906, so the result is exactly
    // 150. For 3000 per metre, whole = 76 maps back to 2992, not 3000, so the result is 76.2
    // instead.
    if (whole > 0 && static_cast<double>(perMetreFromDpi(whole)) == perMetre) return whole;
    return hundredths(perMetre * 0.0254);
}

// 59 per centimetre gives 149.86 dpi.
double dpiFromPerCentimetre(double perCentimetre) { return hundredths(perCentimetre * 2.54); }

// The inverse, rounded to a whole count: 300 dpi gives 11811 per metre.
long perMetreFromDpi(double dpi) { return std::lround(dpi / 0.0254); }

}  // namespace detail

using namespace detail;

// 0: not set by setMaxPixels.
static std::atomic<std::uint64_t> maxPixelsSet{0};

// Accepts only decimal digits, with no sign or spaces. Stopping once the value passes 2^48 keeps v
// * 10 + 9 from overflowing. Zero is refused, so 0 stays free to mean "not set".
bool parsePixelCount(const char* text, std::uint64_t* pixels) {
    if (!text || !*text) return false;
    std::uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        if (v > (std::uint64_t{1} << 48)) return false;
    }
    if (v == 0) return false;
    *pixels = v;
    return true;
}

// A value from setMaxPixels wins, then a valid environment value, then the default. The
// environment is read again on each call, so a change to the variable takes effect when no value
// has been set.
std::uint64_t maxPixels() {
    if (const std::uint64_t set = maxPixelsSet.load()) return set;
    std::uint64_t fromEnvironment = 0;
    if (parsePixelCount(std::getenv(kMaxPixelsVariable), &fromEnvironment)) return fromEnvironment;
    return kDefaultMaxPixels;
}

// Passing 0 clears the set value, so the environment and the default apply again.
void setMaxPixels(std::uint64_t pixels) { maxPixelsSet.store(pixels); }

// A dot before the last '/' belongs to a folder name, so "a.b/c" has no extension, while
// "scan.TIF" gives "tif" and "x." gives an empty string.
static std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Any other extension throws, so a returned value is always one of the four types.
FileType typeFromName(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == "tif" || ext == "tiff") return FileType::Tiff;
    if (ext == "png") return FileType::Png;
    if (ext == "bmp") return FileType::Bmp;
    if (ext == "jpg" || ext == "jpeg") return FileType::Jpeg;
    fail(path, "unknown image file type (use .tif, .png, .bmp or .jpg)");
}

// The text after the switch is used only for a value outside the four enumerators.
static const char* typeText(FileType type) {
    switch (type) {
        case FileType::Tiff: return "TIFF";
        case FileType::Png: return "PNG";
        case FileType::Bmp: return "BMP";
        case FileType::Jpeg: return "JPEG";
    }
    return "image";
}

// The type the file's first bytes announce; false when none of ours.
static bool sniff(const std::string& path, FileType& type) {
    // At most 8 bytes are read. A shorter file is matched only against the signatures it is long
    // enough to hold.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) failErrno(path, errno);
    unsigned char b[8] = {};
    const std::size_t n = std::fread(b, 1, sizeof b, f);
    // A short read is not an error; errno is kept only when the stream's error flag is set.
    const int errnum = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (errnum != 0) failErrno(path, errnum);  // a folder, an unreadable device
    // TIFF: "II" is little-endian and "MM" big-endian, with 42 for classic TIFF and 43 for
    // BigTIFF.
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43)))) {
        type = FileType::Tiff;
        return true;
    }
    if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) {
        type = FileType::Png;
        return true;
    }
    // BMP is recognised by its first two bytes alone.
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') {
        type = FileType::Bmp;
        return true;
    }
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        type = FileType::Jpeg;
        return true;
    }
    return false;
}

Image read(const std::string& path, int page) {
    // The content decides, not the name: a PNG saved as .tif still reads.
    FileType type{};
    // When the content matches none of the types but the name has a known extension, the message
    // names that type. typeFromName cannot throw here, because the extension was just checked.
    if (!sniff(path, type)) {
        std::string ext = lowerExtension(path);
        if (ext == "tif" || ext == "tiff" || ext == "png" || ext == "bmp" || ext == "jpg" ||
            ext == "jpeg")
            fail(path, std::string("not a ") + typeText(typeFromName(path)) + " file");
        fail(path, "not an image file (TIFF, PNG, BMP or JPEG)");
    }
    // Only TIFF has pages. Any other type accepts page 0 alone, and the message counts pages from
    // 1.
    switch (type) {
        case FileType::Tiff: return readTiff(path, page);
        default:
            if (page != 0) fail(path, "has no page " + std::to_string(page + 1));
            break;
    }
    switch (type) {
        case FileType::Tiff: break;
        case FileType::Png: return readPng(path);
        case FileType::Bmp: return readBmp(path);
        case FileType::Jpeg: return readJpeg(path);
    }
    // Reached only for a value outside the enumerators.
    fail(path, "not an image file");
}

// Allows, for each type, the compressions its writer supports. CCITT G4 is allowed only for 1-bit
// TIFF, and JPEG always fails.
static void checkCompression(const std::string& path, const Image& image) {
    const Compression c = image.compression;
    bool ok = false;
    switch (image.type) {
        case FileType::Tiff:
            ok = c == Compression::None || c == Compression::PackBits || c == Compression::Lzw ||
                 c == Compression::Deflate || (c == Compression::CcittG4 && image.bitsPerPixel == 1);
            break;
        case FileType::Png: ok = c == Compression::None || c == Compression::Deflate; break;
        case FileType::Bmp: ok = c == Compression::None; break;
        case FileType::Jpeg: fail(path, "JPEG files cannot be written");
    }
    if (!ok) {
        // Indexed by the numeric value of the Compression.
        static const char* const names[] = {"no", "PackBits", "LZW", "Deflate", "CCITT G4", "JPEG"};
        fail(path, std::string("a ") + std::to_string(image.bitsPerPixel) + "-bit " +
                       typeText(image.type) + " file cannot have " +
                       names[static_cast<int>(c)] + " compression");
    }
}

// Creates an empty temporary file beside `path` and returns its name. It is
// created with mode 0666 so that the system applies the process umask, as
// for any new file (mkstemp would make it 0600, and reading the umask means
// changing it, which is not safe with other threads running).
static std::string createTemporary(const std::string& path, const std::string& name) {
    // The shared atomic counter makes names differ between threads of one process that read the
    // same clock count.
    static std::atomic<unsigned> counter{0};
    // Only EEXIST leads to another try, up to 100 of them; any other error fails at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned long stamp = static_cast<unsigned long>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        char suffix[64];
        // The suffix combines the process id, the low 24 bits of the clock count and the counter.
        std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%lx-%u", static_cast<long>(::getpid()), stamp & 0xFFFFFF,
                      counter++);
        const std::string temp = path + suffix;
        // O_EXCL makes the call fail if the name already exists, so an existing file or link is
        // never opened.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | kNotInherited, 0666);
        if (fd >= 0) {
            ::close(fd);
            return temp;
        }
        if (errno != EEXIST) failErrno(name, errno);
    }
    fail(name, "cannot create a temporary file beside it");
}

// The file a write replaces: a symbolic link's target, so that the link
// stays and points at the new content; otherwise the path itself.
static std::string replacedFile(const std::string& path) {
    // The error_code form of is_symlink returns false instead of throwing when the path cannot be
    // checked, so such a path is treated as a plain file.
    std::error_code error;
    if (!std::filesystem::is_symlink(path, error)) return path;
    // canonical follows every link in a chain, so the file replaced is the final target.
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error) return path;  // a dangling link: replaced like a file
    return target.string();
}

// Writes `name` through a temporary file beside it that `fill` writes, then
// renames it into place.
static void replaceAtomically(const std::string& name, const std::function<void(const std::string&)>& fill) {
    const std::string path = replacedFile(name);
    // A replaced file keeps its permissions; a new one gets the umask's.
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    // The temporary file is made beside the resolved path, so the rename stays within one folder.
    const std::string temp = createTemporary(path, name);
    try {
        fill(temp);
        // The data reaches the disk before the name points at it, so a crash
        // leaves the old file or the new one, never a torn one.
        const int sync = ::open(temp.c_str(), kSyncOpen);
        if (sync < 0) failErrno(name, errno);
        const int synced = syncToDisk(sync);
        // errno is captured before close can change it.
        const int syncErr = errno;
        ::close(sync);
        if (synced != 0) failErrno(name, syncErr);
        // Copies the permission bits together with setuid, setgid and sticky, and only when a file
        // is being replaced.
        if (replacing && ::chmod(temp.c_str(), old.st_mode & 07777) != 0) failErrno(name, errno);
        // std::rename does not replace an existing file on Windows.
        std::error_code renamed;
        std::filesystem::rename(temp, path, renamed);
        if (renamed) fail(name, renamed.message());
    } catch (...) {
        ::unlink(temp.c_str());
        // Any failure removes the temporary file and rethrows; the existing file has not been
        // touched at that point.
        throw;
    }
}

// Both checks run before any temporary file exists, so an invalid image creates nothing on disk.
void write(const std::string& name, const Image& image) {
    checkImage(image, name);
    checkCompression(name, image);
    replaceAtomically(name, [&](const std::string& temp) {
        switch (image.type) {
            case FileType::Tiff: writeTiff(temp, name, image); break;
            case FileType::Png: writePng(temp, name, image); break;
            case FileType::Bmp: writeBmp(temp, name, image); break;
            case FileType::Jpeg: fail(name, "JPEG files cannot be written");
        }
    });
}

// Formats other than TIFF count as one page.
int pageCount(const std::string& path) {
    FileType type{};
    if (!sniff(path, type)) fail(path, "not an image file (TIFF, PNG, BMP or JPEG)");
    return type == FileType::Tiff ? tiffPageCount(path) : 1;
}

// The same update with no row ranges.
void update(const std::string& source, const std::string& target, const std::vector<PageEdit>& edits) {
    update(source, target, edits, {});
}

void update(const std::string& source, const std::string& target, const std::vector<PageEdit>& edits,
            const std::vector<RowRanges>& rows) {
    FileType type{};
    if (!sniff(source, type)) fail(source, "not an image file (TIFF, PNG, BMP or JPEG)");
    for (const PageEdit& e : edits) {
        // Every edit must carry pixels and name a page the format can have. PNG and BMP have only
        // page 0, and pages are reported counting from 1.
        if (!e.image) fail(target, "no pixels for page " + std::to_string(e.page + 1));
        if (e.page < 0 || (type != FileType::Tiff && e.page != 0))
            fail(source, "has no page " + std::to_string(e.page + 1));
    }
    // Checked after the edits, with a separate exception type, UnsupportedEdit, for the format
    // itself.
    if (type == FileType::Jpeg) throw UnsupportedEdit(target + ": JPEG files cannot be written");
    // No page changes: the target is the source's bytes.
    const Image* only = edits.empty() ? nullptr : edits.front().image;
    // The new content is made from the source's bytes, so a source that is
    // also the target is read whole before the target is replaced.
    std::vector<std::uint8_t> bytes = readAll(source);
    replaceAtomically(target, [&](const std::string& temp) {
        switch (type) {
            case FileType::Tiff:
                // TIFF copies the source into the temporary file first, and updateTiff then edits
                // that copy.
                writeAll(temp, target, bytes);
                updateTiff(temp, target, edits, rows);
                break;
            // PNG and BMP use only the first edit. With no edits, the source's bytes are written
            // unchanged.
            case FileType::Png: writeAll(temp, target, only ? updatePng(bytes, target, *only) : bytes); break;
            case FileType::Bmp: writeAll(temp, target, only ? updateBmp(bytes, target, *only) : bytes); break;
            // Unreachable, because JPEG throws before the replace.
            case FileType::Jpeg: break;
        }
    });
}

// Builds a zero-filled image of the given size and depth, giving it a palette when the depth is 8
// or less.
Image blank(int width, int height, int bitsPerPixel) {
    Image image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bitsPerPixel;
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24 &&
        bitsPerPixel != 32)
        throw Error("blank image: " + std::to_string(bitsPerPixel) + " bits per pixel");
    // This goes through the allocation without a budget, so only kMaxSide and kMaxPixelBytes limit
    // it, not maxPixels.
    allocatePixels(image, "blank image");
    if (bitsPerPixel == 1) {
        // With zeroed pixels, a blank 1-bit image is white, because index 0 is white here, while a
        // blank 4- or 8-bit image is black on its rising ramp.
        image.palette = {Color{255, 255, 255, 255}, Color{0, 0, 0, 255}};
        image.gray = true;
    } else if (bitsPerPixel <= 8) {
        image.palette = grayRamp(bitsPerPixel);
        image.gray = true;
    }
    return image;
}

}  // namespace imagefile
