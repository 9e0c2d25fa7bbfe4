// The subcommand table and the text made from it.
#include "commands.h"

#include "firewall.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>

namespace dotpurge_cli {
namespace {

// Largest speck width and height when none is asked for: -1 stands for 0.2 mm
// at the page's resolution (defaultSpeck, page.h). The library's own default
// (0x0, half a millimetre) takes the dots of i and j on a clean A4 sheet.
constexpr std::int32_t kDefaultSpeck = -1;  // pixels
// A speck box larger than this is no speck: a sheet is at most this wide.
constexpr std::int32_t kLargestSpeck = 1 << 20;  // pixels

// Iterations of the gray noise filter when none are asked for.
constexpr std::int32_t kDefaultIterations = 1;
// Upper bound of --iterations; the gray command's range starts at 0, so zero rounds is accepted at
// parse time.
constexpr std::int32_t kMostIterations = 1000;
// A zone must hold pixels; the library refuses a zone size of 0.
constexpr std::int32_t kLargestZone = 1 << 20;  // pixels

// values[0] and values[1] are the --max width and height; cleanPage has already replaced a -1
// default with the page's 0.2 mm, so no negative size reaches the library.
std::int64_t removePoints(DOTPURGE_SESSION* session, DOTPURGE_HANDLE bitmap, const std::vector<std::int32_t>& v) {
    return DESPECKLE_RemovePoints(session, bitmap, v[0], v[1]);
}

// The library's export never removes rows of dots beside text; --inline asks
// the image object's method for it directly.
std::int64_t removePointsSmart(DOTPURGE_SESSION* session, DOTPURGE_HANDLE bitmap,
                               const std::vector<std::int32_t>& v) {
    // v[2] is the --inline switch (1 when given, else 0), and v[0], v[1] the --noise width and
    // height. Without the switch the library export runs; with it the image object's method runs
    // with its third argument true, and its return value stands as the library result.
    if (!v[2]) return DESPECKLE_RemovePointsSmart(session, bitmap, v[0], v[1]);
    return dotpurge::RunOnBitmap(bitmap, [&](dotpurge::TDIB& image) { return image.DespeckleSmart(v[0], v[1], true); });
}

// v holds --max width, --max height, --min-points, --zone, in the order of the zonal parameters,
// because parseParameters gives a Size two slots.
std::int64_t removePointsZonal(DOTPURGE_SESSION* session, DOTPURGE_HANDLE bitmap,
                               const std::vector<std::int32_t>& v) {
    return DESPECKLE_RemovePointsZonal(session, bitmap, v[0], v[1], v[2], v[3]);
}

std::int64_t removeGrayNoise(DOTPURGE_SESSION* session, DOTPURGE_HANDLE bitmap,
                             const std::vector<std::int32_t>& v) {
    return DESPECKLE_RemoveGrayNoise(session, bitmap, v[0]);
}

// The singular is used only for exactly 1, so 0 takes the plural: 1 gives "1 speck removed", 1234
// gives "1,234 specks removed".
std::string counted(std::int64_t n, const char* one, const char* many) {
    return groupedNumber(n) + " " + (n == 1 ? one : many);
}

std::string specksRemoved(std::int64_t result, const std::vector<std::int32_t>&) {
    return counted(result, "speck removed", "specks removed");
}

std::string rectanglesPainted(std::int64_t result, const std::vector<std::int32_t>&) {
    return counted(result, "speck rectangle painted", "speck rectangles painted");
}

// The library result is not shown; the text reports the rounds asked for, e.g. "gray noise
// filtered, 3 iterations".
std::string filtered(std::int64_t, const std::vector<std::int32_t>& v) {
    return "gray noise filtered, " + counted(v[0], "iteration", "iterations");
}

// Only a whole base-10 number passes: "5px" fails because strtol stops before the end, an empty or
// over-12-character text fails up front, and overflow fails through errno or the int32 bounds.
// strtol's leading whitespace and sign are accepted, so "+5" gives 5. On failure `value` is left
// as it was.
bool parseInt(const std::string& text, std::int32_t& value) {
    if (text.empty() || text.size() > 12) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// A negative first default marks the resolution-dependent speck (defaultSpeck in page.cpp, 2
// pixels at 300 dpi); otherwise a Size shows both defaults, e.g. "0x0", and an Integer only the
// first.
std::string valueText(const Parameter& p) {
    if (p.defaults[0] < 0) return "0.2 mm at the image's resolution, 2 at 300 dpi";
    return p.kind == Parameter::Kind::Size ? std::to_string(p.defaults[0]) + "x" + std::to_string(p.defaults[1])
                                           : std::to_string(p.defaults[0]);
}

// One synopsis word: " [--max WxH]" for despeckle's optional Size, " --zone N" for a required
// Integer; a Switch gets no value word.
std::string synopsis(const Parameter& p) {
    std::string text = p.option;
    if (p.kind == Parameter::Kind::Size) text += " WxH";
    if (p.kind == Parameter::Kind::Integer) text += " N";
    return p.required ? " " + text : " [" + text + "]";
}

// Switches stop after their help; others add units, range and either "required" or the default,
// e.g. "(rounds, 0 to 1000, default 1)".
std::string description(const Parameter& p) {
    std::string text = "      " + std::string(p.option) + ": " + p.help;
    if (p.kind == Parameter::Kind::Switch) return text + "\n";
    text += " (" + std::string(p.units) + ", " + std::to_string(p.min) + " to " + std::to_string(p.max);
    return text + (p.required ? ", required)\n" : ", default " + valueText(p) + ")\n");
}

}  // namespace

// A function-local static built on first call, so all callers share one table and pointers from
// findCommand stay valid for the program's life.
const std::vector<Command>& commands() {
    using Kind = Parameter::Kind;
    const Parameter largest{"--max", Kind::Size, false, 0, kLargestSpeck, {kDefaultSpeck, kDefaultSpeck}, "pixels",
                            "largest speck, width x height; 0x0: the library's half millimetre"};
    // Only despeckle sets blackAsZero, so the other commands' 8-bit images reach the library with
    // their values unchanged.
    static const std::vector<Command> table = {
        {"despeckle",
         "remove every speck (8-connected blob of black) no larger than --max",
         {largest},
         removePoints,
         specksRemoved,
         true},
        {"smart",
         "remove groups made only of small blobs; specks chained to text and lines stay (1 bit only)",
         {{"--noise", Kind::Size, false, 0, kLargestSpeck, {0, 0}, "pixels",
           "largest noise is one pixel more than this; 0x0: one millimetre at the image's resolution"},
          {"--inline", Kind::Switch, false, 0, 1, {0, 0}, "",
           "also remove rows of small dots inside groups that hold larger blobs"}},
         removePointsSmart,
         rectanglesPainted,
         false},
        {"zonal",
         "remove specks only in square zones that hold at least --min-points of them (1 bit only)",
         {{"--max", Kind::Size, true, 0, kLargestSpeck, {0, 0}, "pixels", "largest speck, width x height"},
          {"--min-points", Kind::Integer, true, INT32_MIN, INT32_MAX, {0, 0}, "specks",
           "specks a zone must hold to be cleaned"},
          {"--zone", Kind::Integer, true, 1, kLargestZone, {0, 0}, "pixels", "side of the square zones"}},
         removePointsZonal,
         specksRemoved,
         false},
        {"gray",
         "reduce speckle noise in an 8-bit gray image with Crimmins' filter (8 bits only)",
         {{"--iterations", Kind::Integer, false, 0, kMostIterations, {kDefaultIterations, 0}, "rounds",
           "rounds of 32 passes"}},
         removeGrayNoise,
         filtered,
         false},
    };
    return table;
}

// Exact, case-sensitive comparison with each name in table order.
const Command* findCommand(const std::string& name) {
    for (const Command& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

std::string usage(const Command& c) {
    std::string text = std::string(c.name) + " IN OUT";
    for (const Parameter& p : c.parameters) text += synopsis(p);
    text += "\n      " + std::string(c.summary) + "\n";
    for (const Parameter& p : c.parameters) text += description(p);
    return text;
}

std::string usage() {
    std::string text =
        "usage: dotpurge COMMAND IN OUT [options]\n"
        "       dotpurge COMMAND FILE|DIR... (--out-dir DIR | --in-place | --suffix TEXT | --dry-run) [options]\n"
        "       dotpurge [COMMAND] --help\n"
        "       dotpurge --version\n"
        "\n"
        "Cleans scanned images (TIFF, PNG or BMP of 1, 4, 8, 24 or 32 bits) with the\n"
        "dotpurge library. OUT, a new file, gets IN's file type, pages, depth, palette,\n"
        "compression and tags.\n"
        "\n"
        "commands:\n";
    for (const Command& c : commands()) text += "  " + usage(c);
    return text;
}

// `values` is cleared first and filled only on success, so every error leaves it empty. Defaults
// are laid out first, one slot per Integer or Switch and two per Size; each option then overwrites
// its own slots.
std::string parseParameters(const Command& command, const std::vector<std::string>& args,
                            std::vector<std::int32_t>& values) {
    values.clear();
    std::vector<bool> given(command.parameters.size(), false);
    std::vector<std::int32_t> parsed;
    for (const Parameter& p : command.parameters) {
        parsed.push_back(p.defaults[0]);
        if (p.kind == Parameter::Kind::Size) parsed.push_back(p.defaults[1]);
    }
    // Run only after every word parsed, so a missing option is reported only when nothing else was
    // wrong; the first missing one in table order is named.
    auto required = [&]() -> std::string {
        for (std::size_t k = 0; k < command.parameters.size(); ++k)
            if (command.parameters[k].required && !given[k])
                return std::string(command.name) + " needs " + command.parameters[k].option;
        return {};
    };
    // Finds the parameter named by the word and its first slot: for zonal, --max fills 0 and 1,
    // --min-points 2, --zone 3.
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::size_t slot = 0, k = 0;
        for (; k < command.parameters.size(); ++k) {
            if (args[i] == command.parameters[k].option) break;
            slot += command.parameters[k].kind == Parameter::Kind::Size ? 2 : 1;
        }
        // Any word that is no option name, including a stray value, ends the parse with this
        // message.
        if (k == command.parameters.size()) return "unknown option " + args[i] + " for " + command.name;
        const Parameter& p = command.parameters[k];
        if (given[k]) return std::string(p.option) + " given twice";
        if (p.kind == Parameter::Kind::Switch) {
            given[k] = true;
            parsed[slot] = 1;
            continue;
        }
        // A value option as the last word has nothing to read; otherwise the next word is consumed
        // as its value.
        if (i + 1 >= args.size()) return std::string(p.option) + " needs a value";
        const std::string text = args[++i];
        std::int32_t a = 0, b = 0;
        bool ok;
        if (p.kind == Parameter::Kind::Size) {
            // Split at the first x or X: "3x4" gives 3 and 4; "3x" fails because parseInt refuses
            // an empty side, and "3x4x5" because "4x5" is no number.
            const auto x = text.find_first_of("xX");
            ok = x != std::string::npos && parseInt(text.substr(0, x), a) && parseInt(text.substr(x + 1), b);
        } else {
            ok = parseInt(text, a);
        }
        // For a Size both sides must be in range; a and b start at 0, but ok is tested too, so a
        // parse failure is never taken as in range.
        const bool inRange = a >= p.min && a <= p.max && (p.kind != Parameter::Kind::Size || (b >= p.min && b <= p.max));
        if (!ok || !inRange)
            return std::string(p.option) + " needs " + (p.kind == Parameter::Kind::Size ? "WxH" : "a number") +
                   " from " + std::to_string(p.min) + " to " + std::to_string(p.max) + ", not '" + text + "'";
        given[k] = true;
        parsed[slot] = a;
        if (p.kind == Parameter::Kind::Size) parsed[slot + 1] = b;
    }
    const std::string missing = required();
    if (!missing.empty()) return missing;
    values = parsed;
    return {};
}

std::string failureText(std::int64_t result, DWORD systemCode) {
    std::string text = DotpurgeErrorText(result);
    if (result == DOTPURGE_E_SYSTEM) {
        char message[512] = "";
        // FormatMessageA returns the characters written, 0 when it finds no text, in which case
        // only the code is appended; trailing CR and LF are then stripped.
        const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                       systemCode, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), message,
                                       sizeof message, nullptr);
        std::string system(message, n);
        while (!system.empty() && (system.back() == '\n' || system.back() == '\r')) system.pop_back();
        text += ": system error " + std::to_string(systemCode);
        if (!system.empty()) text += ", " + system;
    }
    return text;
}

// The magnitude's digits get a comma wherever a multiple of three digits remain: 1234567 has 7
// digits, so commas go before indexes 1 and 4, giving "1,234,567"; a minus sign is put back in
// front.
std::string groupedNumber(std::int64_t n) {
    const std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

}  // namespace dotpurge_cli
