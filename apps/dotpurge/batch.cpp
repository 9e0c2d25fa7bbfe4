// dotpurge over many files.
#include "batch.h"

#include "dib.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <tiffio.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dotpurge_cli {
namespace {

// The one-line usage appended to every usage error in runCommandLine, after the specific message.
const char* const kUsageLine =
    "usage: dotpurge COMMAND IN OUT [options] | dotpurge COMMAND FILE|DIR... (--out-dir DIR | --in-place | "
    "--suffix TEXT | --dry-run) [options]";

// Accepts only 1 to 6 decimal digits, so std::stoi can neither overflow nor throw. "", "-3", "2x"
// and "1234567" all return false and leave value untouched; "0012" gives 12.
bool parseCount(const std::string& text, int& value) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoi(text);
    return true;
}

// Each byte goes through unsigned char because passing a negative char to std::tolower is
// undefined behaviour.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Chooses folder entries by extension alone, case-insensitively, so "SCAN.TIF" counts. JPEG names
// are taken here and refused later by processFile with its own message.
bool isImageName(const fs::path& p) {
    const std::string ext = lower(p.extension().string());
    return ext == ".tif" || ext == ".tiff" || ext == ".png" || ext == ".bmp" || ext == ".jpg" || ext == ".jpeg";
}

// The system's text for an errno value; safe on the worker threads.
std::string errorText(int code) { return std::generic_category().message(code); }

// Swallows libtiff's errors and warnings for this probe only; by the time it runs, processFile has
// already read the page through imagefile::read, which reports a bad file.
int quietTiff(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// How a page is stored: bits per pixel and what they hold ("16-bit gray"),
// from the file itself, for TIFF and PNG; 0 bits when it cannot be told.
std::pair<int, std::string> storedDepth(const std::string& path, imagefile::FileType type, int page) {
    // Each call opens its own libtiff handle, so calls from different worker threads share no TIFF
    // state.
    if (type == imagefile::FileType::Tiff) {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, quietTiff, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, quietTiff, nullptr);
        TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
        TIFFOpenOptionsFree(options);
        if (tif == nullptr) return {0, ""};
        // TIFFGetFieldDefaulted fills the TIFF default when a tag is absent. Photometric is read
        // without a default and stays 0 when missing, which the chain below counts as gray.
        std::uint16_t bits = 1, samples = 1, photometric = 0, compression = 1;
        // The tags are read even when the directory cannot be selected, but the result is then
        // dropped and 0 bits returned.
        const bool ok = TIFFSetDirectory(tif, static_cast<tdir_t>(page)) != 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFClose(tif);
        if (!ok) return {0, ""};
        // The TIFF values for min-is-white and min-is-black are 0 and 1, so both count as gray.
        std::string what = photometric <= PHOTOMETRIC_MINISBLACK ? "gray"
                           : photometric == PHOTOMETRIC_PALETTE   ? "palette"
                           : photometric == PHOTOMETRIC_YCBCR     ? "YCbCr"
                                                                  : "colour";
        // With 8 bits and 4 samples this gives {32, "8-bit colour with alpha"}, given RGB
        // photometric.
        if (samples == 2 || samples == 4) what += " with alpha";
        if (compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG) what += ", JPEG-compressed";
        // processFile compares bits times samples with the reader's bitsPerPixel. For example, a
        // 16-bit gray page gives 16; if the reader delivered 8, the file is refused.
        return {bits * samples, std::to_string(bits) + "-bit " + what};
    }
    if (type == imagefile::FileType::Png) {
        // The IHDR chunk: bit depth and colour type at bytes 24 and 25.
        std::ifstream in(path, std::ios::binary);
        // The signature (8), chunk length (4), "IHDR" (4), width (4) and height (4) put bit depth
        // at 24 and colour type at 25. A file shorter than 26 bytes gives {0, ""}, so no depth
        // check is made.
        unsigned char head[26] = {};
        if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return {0, ""};
        const int depth = head[24], colourType = head[25];
        // Channels per PNG colour type: 2 (RGB) gives 3, 4 (gray with alpha) gives 2, 6 (RGBA)
        // gives 4, and 0 and 3 give 1. Colour type 2 at depth 8 gives {24, "8-bit colour"}; type 3
        // at depth 4 gives {4, "4-bit palette"}.
        const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
        const char* what = colourType == 0 ? "gray" : colourType == 3 ? "palette" : colourType == 4 ? "gray with alpha"
                           : colourType == 6 ? "colour with alpha" : "colour";
        return {depth * channels, std::to_string(depth) + "-bit " + what};
    }
    if (type == imagefile::FileType::Bmp) {
        // biBitCount of the BITMAPINFOHEADER behind the 14-byte file header.
        std::ifstream in(path, std::ios::binary);
        // The 14-byte file header plus biSize, biWidth, biHeight (4 each) and biPlanes (2) place
        // biBitCount at bytes 28 and 29, little-endian. Bytes 0x18 0x00 give 24.
        unsigned char head[30] = {};
        if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return {0, ""};
        const int bits = head[28] | head[29] << 8;
        return {bits, std::to_string(bits) + "-bit BMP"};
    }
    // Any other type gives 0 bits, which makes the caller skip the depth comparison.
    return {0, ""};
}

// NAME-backup.EXT, or NAME-backup2.EXT, 3, ... when taken: the plug-in's rule.
fs::path backupName(const fs::path& file, int n) {
    // scan.tif gives scan-backup.tif for n = 1 and scan-backup2.tif for n = 2, always in the
    // file's own folder.
    const std::string tag = n == 1 ? "-backup" : "-backup" + std::to_string(n);
    return file.parent_path() / (file.stem().string() + tag + file.extension().string());
}

// Writes `bytes` of `from` to the open `fd`; false with errno on failure.
bool copyInto(std::ifstream& in, int fd) {
    // A 64 KiB buffer on the stack. The last read may come back short at end of file; gcount says
    // how much arrived.
    char buffer[1 << 16];
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize got = in.gcount();
        // write may accept fewer bytes than asked, so the rest is sent again. A return of 0 or -1
        // ends the copy as failed, with errno as write left it.
        for (std::streamsize done = 0; done < got;) {
            const ssize_t w = ::write(fd, buffer + done, static_cast<std::size_t>(got - done));
            if (w <= 0) return false;
            done += w;
        }
    }
    // End of file stops the loop without counting as an error; only badbit does. fsync flushes the
    // data to storage before the caller closes and renames.
    return !in.bad() && ::fsync(fd) == 0;
}

// `to` as a byte-for-byte copy of `from`, atomically (a temporary file beside
// it, then a rename): the result of a file whose pixels did not change.
void copyAtomically(const fs::path& from, const fs::path& to) {
    // Shared by all worker threads. The atomic counter gives each temporary in this process its
    // own number, and the pid separates concurrent runs.
    static std::atomic<unsigned> serial{0};
    std::ifstream in(from, std::ios::binary);
    // The temporary sits in the target's folder, hidden by a leading dot. This keeps the rename on
    // one file system, so it replaces the target in one step.
    if (!in) throw std::runtime_error(from.string() + ": " + errorText(errno));
    // Created with 0666 so that the system applies the umask, as to any new file.
    const std::string temp = (to.parent_path() / ("." + to.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                                                  "-" + std::to_string(serial++)))
                                 .string();
    // O_EXCL makes the open fail rather than write into a file that already has this name.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) throw std::runtime_error(to.string() + ": " + errorText(errno));
    const bool ok = copyInto(in, fd);
    // errno is saved before close, which may change it, so the message names the write or fsync
    // failure.
    const int savedErrno = errno;
    ::close(fd);
    // rename is tried only after a successful copy. On either failure the temporary is unlinked so
    // no half-written file remains. The reported error is the copy's if the copy failed, otherwise
    // the rename's.
    if (!ok || std::rename(temp.c_str(), to.c_str()) != 0) {
        const int why = ok ? errno : savedErrno;
        ::unlink(temp.c_str());
        throw std::runtime_error(to.string() + ": " + errorText(why));
    }
}

// Copies `from` byte for byte to the first free backup name; returns it.
fs::path makeBackup(const fs::path& from) {
    // The source is opened once, before the name search. A taken name leaves the stream unread, so
    // the copy starts at byte 0 whichever name wins.
    std::ifstream in(from, std::ios::binary);
    if (!in) throw std::runtime_error(from.string() + ": cannot be read for its backup: " + errorText(errno));
    // O_EXCL claims each name atomically, so an existing backup is never overwritten, even one
    // created meanwhile by another process. After names 1 to 9999 are all taken, it gives up.
    for (int n = 1; n < 10000; ++n) {
        const fs::path name = backupName(from, n);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        // Only EEXIST moves on to the next number; any other error, such as a folder that cannot
        // be written, ends the search.
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw std::runtime_error(name.string() + ": " + errorText(errno));
        }
        const bool ok = copyInto(in, fd);
        const int savedErrno = errno;
        ::close(fd);
        // A failed copy removes its partial backup so no incomplete backup stays under that name.
        if (!ok) {
            fs::remove(name);
            throw std::runtime_error(name.string() + ": " + errorText(savedErrno));
        }
        return name;
    }
    throw std::runtime_error(from.string() + ": no free backup name");
}

// The output of `input` found under `root` (empty: given as a file).
fs::path outputPath(const Options& o, const fs::path& input, const fs::path& root) {
    // Input /scans/a/p.tif with suffix "-clean" gives p-clean.tif; without a suffix the name is
    // unchanged. With --in-place the input itself is the target.
    const std::string name = input.stem().string() + o.suffix + input.extension().string();
    if (o.inPlace) return input;
    if (!o.outDir.empty()) {
        // With root /scans and input /scans/a/p.tif, the relative part is "a", giving OUT/a/p.tif.
        // A file directly in root yields ".", which is cleared. A file given by name (empty root)
        // goes straight into OUT.
        fs::path relative = root.empty() ? fs::path() : input.parent_path().lexically_relative(root);
        if (relative == ".") relative.clear();
        return fs::path(o.outDir) / relative / name;
    }
    // Without --out-dir the result goes beside the input; without a suffix this path equals the
    // input.
    return input.parent_path() / name;
}

// Follows outputPath's folder layout under the --mark folder, always as .png. A multi-page file
// gets one picture per page, numbered from 1: page index 2 of doc.tif gives doc-p3.png, while a
// one-page file gives doc.png.
fs::path markPath(const Options& o, const fs::path& input, const fs::path& root, int page, int pages) {
    fs::path relative = root.empty() ? fs::path() : input.parent_path().lexically_relative(root);
    if (relative == ".") relative.clear();
    std::string name = input.stem().string();
    if (pages > 1) name += "-p" + std::to_string(page + 1);
    return fs::path(o.markDir) / relative / (name + ".png");
}

std::string json(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += std::string("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20) {
            char u[8];
            // c is below 0x20 here, so it is non-negative even where char is signed, and it prints
            // as four hex digits.
            std::snprintf(u, sizeof u, "\\u%04x", c);
            out += u;
        } else out += c;
    }
    return out + "\"";
}

std::string csv(const std::string& s) {
    // Quotes only fields holding a comma, quote or newline, doubling any inner quotes: a,b becomes
    // "a,b", and say "x" becomes "say ""x""".
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// "1px:120 2px:30": removed specks by the larger side of their box.
std::string sizesText(const std::map<int, std::int64_t>& sizes) {
    std::string text;
    // std::map iterates in ascending key order, so the smallest sides come first; an empty map
    // gives "".
    for (const auto& [side, n] : sizes) text += (text.empty() ? "" : " ") + std::to_string(side) + "px:" + std::to_string(n);
    return text;
}

// Rounds as printf does: fixed(299.6, 0) gives "300", and fixed(12.345, 1) gives "12.3".
std::string fixed(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// The column order must match csvRow field for field.
const char* const kCsvHeader =
    "file,output,status,pages,width,height,bits,dpi,bytes,max_speck,specks,pixels_changed,sizes,ms,note,error";

// status is not passed through csv, since processFile and runCommandLine set it only to fixed
// words. max_speck is empty when speckWidth is 0; otherwise it reads like "3x2".
std::string csvRow(const FileResult& r) {
    return csv(r.input) + "," + csv(r.output) + "," + r.status + "," + std::to_string(r.pages) + "," +
           std::to_string(r.width) + "," + std::to_string(r.height) + "," + std::to_string(r.bits) + "," +
           fixed(r.dpi, 0) + "," + std::to_string(r.bytes) + "," +
           (r.speckWidth ? std::to_string(r.speckWidth) + "x" + std::to_string(r.speckHeight) : "") + "," +
           std::to_string(r.count) + "," + std::to_string(r.pixelsChanged) + "," + csv(sizesText(r.sizes)) + "," +
           fixed(r.ms, 1) + "," + csv(r.note) + "," + csv(r.error);
}

// JSON object keys must be strings, so each side is quoted: sizes {1:120, 2:30} become
// {"1":120,"2":30}. The caller writes one object per line for both .json and .jsonl.
std::string jsonRow(const FileResult& r) {
    std::string sizes = "{";
    for (const auto& [side, n] : r.sizes)
        sizes += (sizes.size() > 1 ? "," : "") + json(std::to_string(side)) + ":" + std::to_string(n);
    sizes += "}";
    return "{\"file\":" + json(r.input) + ",\"output\":" + json(r.output) + ",\"status\":" + json(r.status) +
           ",\"pages\":" + std::to_string(r.pages) + ",\"width\":" + std::to_string(r.width) +
           ",\"height\":" + std::to_string(r.height) + ",\"bits\":" + std::to_string(r.bits) +
           ",\"dpi\":" + fixed(r.dpi, 0) + ",\"bytes\":" + std::to_string(r.bytes) + ",\"max_speck\":" +
           json(r.speckWidth ? std::to_string(r.speckWidth) + "x" + std::to_string(r.speckHeight) : "") +
           ",\"specks\":" + std::to_string(r.count) + ",\"pixels_changed\":" + std::to_string(r.pixelsChanged) +
           ",\"sizes\":" + sizes + ",\"ms\":" + fixed(r.ms, 1) + ",\"note\":" + json(r.note) +
           ",\"error\":" + json(r.error) + "}";
}

// A failed result gives just the input and its error. runCommandLine sends failures to stderr and
// calls this only for other results.
std::string tableRow(const FileResult& r) {
    char line[512];
    if (r.status == "failed") return r.input + "  failed: " + r.error;
    // The fixed-width columns keep rows aligned for sides up to five digits. The counts are
    // grouped by groupedNumber before padding, and snprintf truncates at 512 bytes.
    std::snprintf(line, sizeof line, "%-9s %5dx%-5d %3d bit %4.0f dpi %10s specks %12s px  %8.1f ms", r.status.c_str(),
                  r.width, r.height, r.bits, r.dpi, groupedNumber(r.count).c_str(),
                  groupedNumber(r.pixelsChanged).c_str(), r.ms);
    std::string text = r.input + "  " + line;
    if (!r.sizes.empty()) text += "  sizes " + sizesText(r.sizes);
    if (!r.note.empty()) text += "  (" + r.note + ")";
    return text;
}

}  // namespace

// Two passes over args. The first looks only for --help/-h and --version, so these win even next
// to bad options. Otherwise every argument is parsed, returning the first error text or an empty
// string. Command parameters are collected and given to parseParameters after the loop, so they
// may appear anywhere after the command.
std::string parseCommandLine(const std::vector<std::string>& args, Options& o, bool& help, bool& version) {
    help = version = false;
    std::vector<std::string> parameters;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") help = true;
        if (a == "--version") version = true;
    }
    if (help || version) {
        // The first word without a leading dash is looked up as the command, so "dotpurge COMMAND
        // --help" shows that command's usage.
        for (const std::string& a : args)
            if (a.rfind("-", 0) != 0) {
                o.command = findCommand(a);
                break;
            }
        return {};
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        // A lone "-" or any word without a leading dash is positional: the first is the command,
        // the rest are files or folders.
        if (a.size() < 2 || a[0] != '-') {
            if (o.command == nullptr) {
                o.command = findCommand(a);
                if (o.command == nullptr) return "unknown command '" + a + "'";
            } else {
                o.operands.push_back(a);
            }
            continue;
        }
        std::optional<std::string> value;
        if (a.rfind("--", 0) == 0) {
            const auto eq = a.find('=');
            // Only long options accept an inline value: "--jobs=4" splits into "--jobs" and "4".
            // Short options always take the next argument.
            if (eq != std::string::npos) value = a.substr(eq + 1), a = a.substr(0, eq);
        }
        // take prefers the inline value; otherwise it consumes the next argument, moving i past
        // it. At the end of args it returns false.
        auto take = [&](std::string& into) -> bool {
            if (value) {
                into = *value;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        // flag refuses an inline value, so "--in-place=yes" is an error rather than quietly true.
        auto flag = [&](bool& into, bool to) -> std::string {
            if (value) return a + " takes no value";
            into = to;
            return {};
        };
        std::string text, wrong;
        if (a == "--out-dir") {
            if (!take(o.outDir) || o.outDir.empty()) return "--out-dir needs a folder";
        } else if (a == "--in-place") {
            wrong = flag(o.inPlace, true);
        } else if (a == "--no-backup") {
            wrong = flag(o.backup, false);
        } else if (a == "--suffix") {
            if (!take(o.suffix) || o.suffix.empty() || o.suffix.find('/') != std::string::npos)
                return "--suffix needs a text without '/', such as -clean";
        } else if (a == "--recursive" || a == "-r") {
            wrong = flag(o.recursive, true);
        } else if (a == "--jobs" || a == "-j") {
            // parseCount rejects signs and more than six digits first, so the range check sees a
            // real number. The message shows what was typed, or '' when no value followed.
            if (!take(text) || !parseCount(text, o.jobs) || o.jobs < 1 || o.jobs > 1024)
                return "--jobs needs a number from 1 to 1024, not '" + text + "'";
        } else if (a == "--max-pixels") {
            std::uint64_t pixels = 0;
            if (!take(text) || !imagefile::parsePixelCount(text.c_str(), &pixels))
                return "--max-pixels needs a whole number of pixels above 0, not '" + text + "'";
            // The pixel limit is set in imagefile as soon as the option is seen, not kept in
            // Options.
            imagefile::setMaxPixels(pixels);
        } else if (a == "--quiet" || a == "-q") {
            wrong = flag(o.quiet, true);
        } else if (a == "--report") {
            if (!take(o.report)) return "--report needs a file name ending in .csv, .json or .jsonl";
            // The report format follows the extension case-insensitively, so "R.CSV" writes CSV.
            const std::string ext = lower(fs::path(o.report).extension().string());
            if (ext != ".csv" && ext != ".json" && ext != ".jsonl")
                return "--report needs a file name ending in .csv, .json or .jsonl, not '" + o.report + "'";
        } else if (a == "--mark") {
            if (!take(o.markDir) || o.markDir.empty()) return "--mark needs a folder";
        } else if (a == "--dry-run" || a == "-n") {
            wrong = flag(o.dryRun, true);
        } else if (a == "--ink") {
            // text starts empty on each pass through the loop, so a missing value reaches the
            // error message as ''.
            take(text);
            if (text == "black") o.ink = Ink::Black;
            else if (text == "white") o.ink = Ink::White;
            else if (text == "auto") o.ink = Ink::Auto;
            else return "--ink needs black, white or auto, not '" + text + "'";
        } else {
            // Any other dashed word must be a parameter of the chosen command; if the command
            // lists the same option twice, the later entry is used.
            if (o.command == nullptr) return "the command comes first, before " + a;
            const Parameter* p = nullptr;
            for (const Parameter& candidate : o.command->parameters)
                if (a == candidate.option) p = &candidate;
            if (p == nullptr) return "unknown option " + a + " for " + o.command->name;
            // Parameters are kept as a flat list of each option followed by its value, if any, for
            // parseParameters to read in one go.
            parameters.push_back(a);
            if (p->kind == Parameter::Kind::Switch) {
                if (value) return a + " takes no value";
            } else {
                if (!take(text)) return a + " needs a value";
                parameters.push_back(text);
            }
        }
        // wrong holds the error from flag, checked once after all the branches.
        if (!wrong.empty()) return wrong;
    }
    if (o.command == nullptr) return "no command";
    const std::string wrong = parseParameters(*o.command, parameters, o.values);
    if (!wrong.empty()) return wrong;
    // These cross-checks run only after every option is read, so the order of options on the line
    // does not matter.
    if (o.inPlace && (!o.outDir.empty() || !o.suffix.empty()))
        return "--in-place writes over the inputs; it goes with neither --out-dir nor --suffix";
    if (!o.backup && !o.inPlace) return "--no-backup goes with --in-place only";
    if (o.operands.empty()) return std::string(o.command->name) + " needs files or folders to clean";
    // With no destination option, the two-operand form IN OUT is the only form left, e.g.
    // "dotpurge COMMAND a.tif b.tif".
    const bool destination = o.inPlace || !o.outDir.empty() || !o.suffix.empty() || o.dryRun;
    if (!destination) {
        if (o.operands.size() != 2 || o.recursive)
            return "say where the results go: --out-dir DIR, --in-place or --suffix TEXT (or IN OUT for one file)";
        std::error_code ec;
        // Failures of is_directory and exists go into ec and count as false, so an unreadable path
        // is treated as a file and reported when it is processed.
        if (fs::is_directory(o.operands[0], ec)) return o.operands[0] + " is a folder: give --out-dir DIR for the results";
        if (fs::exists(o.operands[1], ec))
            return o.operands[1] + " exists and dotpurge does not write over it; for several files give --out-dir "
                                   "DIR, --in-place or --suffix TEXT";
        // singleFile makes processFile write straight to the second operand, and makes
        // runCommandLine skip listing, clash checks and the report.
        o.singleFile = true;
    }
    return {};
}

// An operand that is not a folder is passed through as given, whatever its name. Each folder's
// images are sorted and appended in operand order. The first folder that cannot be listed returns
// an empty list with error set.
std::vector<std::string> inputFiles(const Options& o, std::string& error) {
    std::vector<std::string> files;
    for (const std::string& operand : o.operands) {
        std::error_code ec;
        if (!fs::is_directory(operand, ec)) {
            files.push_back(operand);
            continue;
        }
        std::vector<std::string> found;
        auto consider = [&](const fs::directory_entry& e) {
            // directory_entry::is_regular_file follows symbolic links, so a link to an image file
            // is taken too.
            if (e.is_regular_file(ec) && isImageName(e.path())) found.push_back(e.path().string());
        };
        if (o.recursive) {
            for (auto it = fs::recursive_directory_iterator(operand, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                // The results and review pictures of an earlier run are no inputs.
                std::error_code same;
                // disable_recursion_pending keeps the walk out of the output or mark folder when
                // it lies inside an input folder. The folder entry itself still reaches consider,
                // which skips it as not a regular file.
                if (!o.outDir.empty() && fs::equivalent(it->path(), o.outDir, same)) it.disable_recursion_pending();
                if (!o.markDir.empty() && fs::equivalent(it->path(), o.markDir, same)) it.disable_recursion_pending();
                consider(*it);
            }
        } else {
            for (auto it = fs::directory_iterator(operand, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
                consider(*it);
        }
        if (ec) {
            error = operand + ": " + ec.message();
            return {};
        }
        // Sorting by path string gives a stable order for results and report whatever order the
        // directory lists.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

// Called from worker threads, one call per file. Any std::exception becomes status "failed" with
// an error starting with the input's name. It reads and checks every page, cleans each, then
// either writes only the changed pages through imagefile::update or copies the file unchanged;
// review pictures come last.
FileResult processFile(const Options& o, const std::string& input, const std::string& root) {
    FileResult r;
    r.input = input;
    const auto start = std::chrono::steady_clock::now();
    fs::path backupMade;
    try {
        std::error_code ec;
        // An error here is not fatal; the readers below report what is wrong with the file.
        r.bytes = fs::file_size(input, ec);
        const imagefile::FileType type = imagefile::typeFromName(input);
        if (type == imagefile::FileType::Jpeg)
            throw std::runtime_error(input + ": JPEG files cannot be written back; convert it to TIFF or PNG first");
        const fs::path target = o.singleFile ? fs::path(o.operands[1]) : outputPath(o, input, root);
        // A read-only input fails before any cleaning or backup. Only EACCES is treated so; other
        // access failures carry on.
        if (o.inPlace && !o.dryRun && ::access(input.c_str(), W_OK) != 0 && errno == EACCES)
            throw std::runtime_error(input + ": the file is read-only; dotpurge does not replace it");
        // A dry run reports no output path, except in the IN OUT form, where the named output is
        // shown.
        if (!o.dryRun || o.singleFile) r.output = target.string();
        // Refuses a target that is the input itself under another spelling, such as a link or
        // "./a.tif" for "a.tif".
        if (!o.inPlace && !o.dryRun && fs::exists(target, ec) && fs::equivalent(target, input, ec))
            throw std::runtime_error(input + ": the result would be written over the input; give --in-place for that");

        // The first page first: its reader names what is wrong with a file
        // most precisely ("not a TIFF file").
        std::vector<imagefile::Image> images;
        images.push_back(imagefile::read(input, 0));
        const int pages = imagefile::pageCount(input);
        r.pages = pages;
        std::vector<PageOutcome> outcomes;
        // Room for every page is reserved up front, since all pages stay in memory until writing.
        images.reserve(static_cast<std::size_t>(pages));
        for (int p = 0; p < pages; ++p) {
            if (p > 0) images.push_back(imagefile::read(input, p));
            imagefile::Image& page = images.back();
            // Page 0's width, height, depth and resolution stand for the whole file in the report.
            if (p == 0) r.width = page.width, r.height = page.height, r.bits = page.bitsPerPixel, r.dpi = page.xDpi;
            // A page the reader had to convert could only be written back in
            // another depth or colour type: leave such a file alone.
            const auto [bits, what] = storedDepth(input, type, p);
            // 0 bits means the stored depth could not be told, which skips the check. A 16-bit
            // gray TIFF delivered as 8 bits per pixel fails here, before anything is cleaned or
            // written.
            if (bits != 0 && bits != page.bitsPerPixel)
                throw std::runtime_error(input + (pages > 1 ? ": page " + std::to_string(p + 1) : std::string()) +
                                         ": " + what + " cannot be cleaned and written back as it is stored; "
                                         "the file is left alone");
            // Errors from cleanPage are rethrown prefixed with the file and, for multi-page files,
            // the 1-based page: "doc.tif: page 3: ...".
            try {
                outcomes.push_back(cleanPage(*o.command, o.values, page, o.ink, !o.markDir.empty()));
            } catch (const std::runtime_error& e) {
                throw std::runtime_error(input + (pages > 1 ? ": page " + std::to_string(p + 1) : std::string()) +
                                         ": " + e.what());
            }
            const PageOutcome& out = outcomes.back();
            r.count += out.count;
            r.pixelsChanged += out.pixelsChanged;
            for (const auto& [side, n] : out.sizes) r.sizes[side] += n;
            // The largest speck size is overwritten per page, so the last page's value is
            // reported; the note keeps the first non-empty one.
            r.speckWidth = out.speckWidth, r.speckHeight = out.speckHeight;
            if (r.note.empty()) r.note = out.note;
        }
        // Only pages with changed pixels become edits. Their pointers into images stay valid
        // because images does not grow after this.
        std::vector<imagefile::PageEdit> edits;
        for (int p = 0; p < pages; ++p)
            if (outcomes[static_cast<std::size_t>(p)].pixelsChanged > 0)
                edits.push_back({p, &images[static_cast<std::size_t>(p)]});

        // A dry run has cleaned and counted every page in memory but writes no result and no
        // backup; review pictures are still written when --mark is given.
        if (o.dryRun) {
            r.status = "dry-run";
        } else if (o.inPlace && edits.empty()) {
            r.status = "unchanged";
            r.output.clear();
        } else {
            // The backup is made just before writing; if the write then fails, the catch below
            // removes it again.
            if (o.inPlace && o.backup) backupMade = makeBackup(input);
            // Errors creating the folder go to ec; a folder that cannot be made shows up as the
            // write's own error.
            if (!o.inPlace && !target.parent_path().empty()) fs::create_directories(target.parent_path(), ec);
            try {
                // A file with no edits still gets its result at the target, as a byte copy, so
                // every input has an output.
                if (edits.empty())
                    copyAtomically(input, target);
                else
                    imagefile::update(input, target.string(), edits);
            } catch (const imagefile::UnsupportedEdit& e) {
                // Rethrown as runtime_error so the catch below records it like any other failure,
                // with a note that the file is left as it is.
                throw std::runtime_error(std::string(e.what()) + "; dotpurge leaves such a file as it is");
            }
            r.status = edits.empty() ? "unchanged" : "cleaned";
        }
        // Each outcome's mark is requested from cleanPage only when --mark is given.
        if (!o.markDir.empty()) {
            for (int p = 0; p < pages; ++p) {
                const fs::path mark = markPath(o, input, root, p, pages);
                fs::create_directories(mark.parent_path(), ec);
                imagefile::write(mark.string(), *outcomes[static_cast<std::size_t>(p)].mark);
            }
        }
    } catch (const std::exception& e) {
        r.status = "failed";
        // bad_alloc gets a readable message; any other exception's text is used as it is.
        r.error = dynamic_cast<const std::bad_alloc*>(&e) ? "not enough memory to read it" : e.what();
        r.count = r.pixelsChanged = 0;  // nothing was removed from any file
        r.sizes.clear();
        // Prefixes the input unless the message already starts with it, so every error names its
        // file exactly once at the front.
        if (r.error.rfind(input, 0) != 0) r.error = input + ": " + r.error;
        if (!backupMade.empty()) {
            std::error_code ignored;
            fs::remove(backupMade, ignored);
        }
        // No output is reported for a failed file, even in the IN OUT form.
        r.output.clear();
    }
    // The time covers the whole call, failure paths included.
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return r;
}

namespace {

// With a command given, prints only that command's usage; otherwise prints the general usage
// followed by the batch options.
std::string helpText(const Command* only) {
    if (only) return "usage: dotpurge " + usage(*only) + "\nThe batch options of dotpurge --help apply too.\n";
    std::string text = usage();
    text +=
        "\n"
        "Many files at once:\n"
        "  dotpurge COMMAND FILE|DIR... --out-dir DIR   write each result into DIR (same name)\n"
        "  dotpurge COMMAND FILE|DIR... --in-place      replace each file; NAME-backup.EXT keeps the original\n"
        "  dotpurge COMMAND FILE|DIR... --suffix TEXT   write NAME+TEXT.EXT beside each file (with --out-dir: into DIR)\n"
        "  dotpurge COMMAND FILE|DIR... --dry-run       count what would be removed, write nothing\n"
        "\n"
        "batch options:\n"
        "  --no-backup       with --in-place: keep no backup\n"
        "  --recursive, -r   walk the folders given, and their folders (TIFF, PNG, BMP, JPEG names)\n"
        "  --jobs N, -j N    files cleaned at the same time (default: one per core); results stay in input order\n"
        "  --report FILE     write the per-file report to FILE.csv, or FILE.json / FILE.jsonl (JSON lines)\n"
        "                    instead of the table on standard output\n"
        "  --mark DIR        for each page, DIR/NAME.png: the result with every removed pixel in red\n"
        "  --ink black|white|auto\n"
        "                    which pixels are ink: black (default), white (white-on-black scans), or auto:\n"
        "                    the colour fewer pixels have\n"
        "  --max-pixels N    refuse an input of more than N pixels (default 600000000, or the environment\n"
        "                    variable PELMEND_MAX_PIXELS)\n"
        "  --quiet, -q       no progress and no table (errors are still reported)\n"
        "  --version         the version of dotpurge\n"
        "  Options take their value as --max 3x3 or --max=3x3.\n"
        "\n"
        "The default largest speck of despeckle is 0.2 mm at the file's resolution (2 pixels at 300 dpi, 2\n"
        "when the file states none): dust goes, the dots of i and j stay. Results are written atomically\n"
        "and keep the input's pages, compression, tags and colour type; a file that cannot be kept so is\n"
        "left alone and reported as failed. Nothing is ever written over an input without --in-place.\n"
        "\n"
        "Exit status: 0 every file done, 1 at least one file failed (nothing written for it; the others\n"
        "are done), 2 bad usage (nothing read or written).\n";
    return text;
}

// A progress line on stderr, rewritten in place by a leading carriage return. Files per second are
// measured from when this object is made, after the workers have started.
struct Progress {
    bool on = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    void show(std::size_t done, std::size_t total, std::int64_t specks) const {
        if (!on) return;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\r%zu/%zu files, %s specks removed, %.1f files/s ", done, total,
                     groupedNumber(specks).c_str(), s > 0 ? double(done) / s : 0.0);
        std::fflush(stderr);
    }
    void end() const {
        // "\r\033[K" returns to the start of the line and erases it, so the next row or error does
        // not mix with progress text.
        if (on) std::fputs("\r\033[K", stderr);
    }
};

}  // namespace

// Either handles the IN OUT form with one processFile call and one summary line, or runs the
// batch. The batch lists files, pairs each with its root, finds output clashes, then runs a worker
// pool. Results are printed in input order as they become available.
int runCommandLine(const std::vector<std::string>& args) {
    Options o;
    bool help = false, version = false;
    const std::string wrong = parseCommandLine(args, o, help, version);
    if (version) {
        // --version is answered before help or any usage error.
        std::printf("dotpurge %s (library ABI %d)\n", DOTPURGE_PROGRAM_VERSION, 1);
        return kExitDone;
    }
    if (help) {
        std::fputs(helpText(o.command).c_str(), stdout);
        return kExitDone;
    }
    if (!wrong.empty()) {
        std::fprintf(stderr, "dotpurge: %s (%s; see dotpurge --help)\n", wrong.c_str(), kUsageLine);
        return kExitUsage;
    }

    if (o.singleFile) {
        imagefile::FileType inType, outType;
        try {
            // typeFromName throws imagefile::Error for a name it does not know; this counts as a
            // usage error before anything is read.
            outType = imagefile::typeFromName(o.operands[1]);
            inType = imagefile::typeFromName(o.operands[0]);
        } catch (const imagefile::Error& e) {
            std::fprintf(stderr, "dotpurge: %s (%s; see dotpurge --help)\n", e.what(), kUsageLine);
            return kExitUsage;
        }
        // A JPEG input may become another type; any other input must keep its type, so a.tif to
        // b.png is refused.
        if (inType != outType && inType != imagefile::FileType::Jpeg) {
            std::fprintf(stderr, "dotpurge: %s: the result keeps the type of %s; name it so (%s; see dotpurge --help)\n",
                         o.operands[1].c_str(), o.operands[0].c_str(), kUsageLine);
            return kExitUsage;
        }
        const FileResult r = processFile(o, o.operands[0], "");
        if (r.status == "failed") {
            std::fprintf(stderr, "dotpurge: %s\n", r.error.c_str());
            return kExitFailed;
        }
        // outcome words the count in the command's own terms.
        std::printf("%s: %s in %.1f ms\n", r.input.c_str(), o.command->outcome(r.count, o.values).c_str(), r.ms);
        if (!r.note.empty()) std::printf("%s: %s\n", r.input.c_str(), r.note.c_str());
        return kExitDone;
    }

    std::string listError;
    std::vector<std::string> files = inputFiles(o, listError);
    if (!listError.empty()) {
        std::fprintf(stderr, "dotpurge: %s\n", listError.c_str());
        return kExitUsage;
    }
    // The folder each file was found under, for its place in --out-dir.
    std::vector<std::string> roots;
    // roots must line up index for index with files. Each folder operand is listed again on its
    // own to learn how many files came from it, and that many copies of its path are added; a
    // plain file gets an empty root.
    for (const std::string& operand : o.operands) {
        std::error_code ec;
        if (!fs::is_directory(operand, ec)) {
            roots.push_back("");
            continue;
        }
        std::string e2;
        Options one = o;
        one.operands = {operand};
        // This relies on the second listing yielding the same count as the first.
        for (std::size_t k = inputFiles(one, e2).size(); k > 0; --k) roots.push_back(operand);
    }

    std::FILE* report = nullptr;
    // Computed even without --report; an empty path gives an empty extension.
    const std::string reportExt = lower(fs::path(o.report).extension().string());
    if (!o.report.empty()) {
        std::error_code ec;
        if (fs::path(o.report).has_parent_path()) fs::create_directories(fs::path(o.report).parent_path(), ec);
        // The report is opened before any file is processed, so a bad report path stops the run as
        // a usage error before anything is cleaned.
        report = std::fopen(o.report.c_str(), "w");
        if (!report) {
            std::fprintf(stderr, "dotpurge: %s: %s\n", o.report.c_str(), errorText(errno).c_str());
            return kExitUsage;
        }
        // .json and .jsonl get no header; each row is one JSON object on its own line.
        if (reportExt == ".csv") std::fprintf(report, "%s\n", kCsvHeader);
    }

    const std::size_t total = files.size();
    // Two inputs with one output (the same name from two folders given as
    // files, or a file given twice): the later one fails, nothing is lost.
    std::vector<std::string> clash(total);
    // Checked only when results go to new paths: in place, each file is its own target, and a dry
    // run writes nothing. Targets are normalised so "a/./p.tif" equals "a/p.tif", and the earliest
    // file in input order keeps the target.
    if (!o.inPlace && !o.dryRun) {
        std::map<std::string, std::size_t> firstFor;
        for (std::size_t k = 0; k < total; ++k) {
            const std::string target = outputPath(o, files[k], roots[k]).lexically_normal().string();
            const auto [it, fresh] = firstFor.emplace(target, k);
            if (!fresh)
                clash[k] = files[k] + ": its result " + target + " would replace that of " + files[it->second] +
                           "; clean them in separate runs or give the folder with --recursive";
        }
    }
    // hardware_concurrency may return 0, hence the floor of 1. Workers never outnumber files, so
    // an empty list starts no thread.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min<std::size_t>(total, o.jobs > 0 ? std::size_t(o.jobs) : cores);
    std::vector<std::optional<FileResult>> results(total);
    std::mutex mutex;
    std::condition_variable ready;
    // next hands out file indices; the atomic increment gives each index to exactly one worker.
    // Files start roughly in order but may finish out of order.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w)
        pool.emplace_back([&] {
            for (std::size_t k; (k = next++) < total;) {
                FileResult r;
                if (clash[k].empty()) {
                    r = processFile(o, files[k], roots[k]);
                } else {
                    r.input = files[k];
                    r.status = "failed";
                    r.error = clash[k];
                }
                // The lock guards results, which the main thread reads. notify_one wakes it, the
                // only waiter.
                std::lock_guard<std::mutex> lock(mutex);
                results[k] = std::move(r);
                ready.notify_one();
            }
        });

    Progress progress;
    progress.on = !o.quiet && ::isatty(STDERR_FILENO);
    int failed = 0;
    std::int64_t specks = 0;
    // The main thread takes results strictly by index, waiting for each. Output stays in input
    // order even when later files finish first, and a slow file delays printing but not the other
    // workers.
    for (std::size_t k = 0; k < total; ++k) {
        FileResult r;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return results[k].has_value(); });
            r = std::move(*results[k]);
            // reset frees each result as soon as it has been taken.
            results[k].reset();
        }
        specks += r.count;
        // The progress line is cleared before any row or error is printed, then redrawn below it.
        progress.end();
        if (r.status == "failed") {
            ++failed;
            std::fprintf(stderr, "dotpurge: %s\n", r.error.c_str());
        }
        // With a report, rows of every status go to the file and no table goes to stdout; failures
        // still also go to stderr.
        if (report) {
            std::fprintf(report, "%s\n", (reportExt == ".csv" ? csvRow(r) : jsonRow(r)).c_str());
        } else if (!o.quiet && r.status != "failed") {
            std::printf("%s\n", tableRow(r).c_str());
            std::fflush(stdout);
        }
        progress.show(k + 1, total, specks);
    }
    // Every result has been taken, so each worker has left its loop; join only waits for the
    // threads to end.
    for (std::thread& t : pool) t.join();
    progress.end();
    // fclose flushes the buffered rows, so a write error may show only here; the run then counts
    // as failed.
    if (report && std::fclose(report) != 0) {
        std::fprintf(stderr, "dotpurge: %s: %s\n", o.report.c_str(), errorText(errno).c_str());
        return kExitFailed;
    }
    // The last word of the summary depends on the command's name.
    if (!o.quiet && !report)
        std::printf("%zu files, %d failed, %s %s\n", total, failed, groupedNumber(specks).c_str(),
                    std::string(o.command->name) == "gray" ? "filtered" : "specks removed");
    // Any failed file makes the whole run exit with the failure status.
    return failed > 0 ? kExitFailed : kExitDone;
}

}  // namespace dotpurge_cli
