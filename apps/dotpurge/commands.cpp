// The subcommand table and the text made from it.
#include "commands.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>

namespace dotpurge_cli {
namespace {

// Largest speck width and height: 0 lets the library take half a millimetre
// at the image's resolution (2 pixels when the file states none).
constexpr std::int32_t kDefaultSpeck = 0;  // pixels
// A speck box larger than this is no speck: a sheet is at most this wide.
constexpr std::int32_t kLargestSpeck = 1 << 20;  // pixels

std::int64_t removePoints(DOTPURGE_SESSION* session, DOTPURGE_HANDLE bitmap, const std::vector<std::int32_t>& v) {
    return DESPECKLE_RemovePoints(session, bitmap, v[0], v[1]);
}

bool parseInt(const std::string& text, std::int32_t& value) {
    if (text.empty() || text.size() > 12) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::string valueText(const Parameter& p) {
    return p.kind == Parameter::Kind::Size ? std::to_string(p.defaults[0]) + "x" + std::to_string(p.defaults[1])
                                           : std::to_string(p.defaults[0]);
}

}  // namespace

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"despeckle",
         "remove every speck (8-connected blob of black) no larger than --max",
         {{"--max", Parameter::Kind::Size, 0, kLargestSpeck, {kDefaultSpeck, kDefaultSpeck}, "pixels",
           "largest speck, width x height; 0x0: half a millimetre at the image's resolution"}},
         removePoints,
         {"speck removed", "specks removed"}},
    };
    return table;
}

const Command* findCommand(const std::string& name) {
    for (const Command& c : commands())
        if (name == c.name) return &c;
    return nullptr;
}

std::string usage() {
    std::string text =
        "usage: dotpurge COMMAND IN OUT [options]\n"
        "       dotpurge --help\n"
        "\n"
        "Cleans a scanned image (TIFF, PNG or BMP of 1, 4, 8, 24 or 32 bits) with the\n"
        "dotpurge library and writes OUT in IN's file type, depth, palette and\n"
        "compression.\n"
        "\n"
        "commands:\n";
    for (const Command& c : commands()) {
        text += "  " + std::string(c.name) + " IN OUT";
        for (const Parameter& p : c.parameters)
            text += std::string(" [") + p.option + (p.kind == Parameter::Kind::Size ? " WxH]" : " N]");
        text += "\n      " + std::string(c.summary) + "\n";
        for (const Parameter& p : c.parameters)
            text += "      " + std::string(p.option) + ": " + p.help + " (" + p.units + ", " +
                    std::to_string(p.min) + " to " + std::to_string(p.max) + ", default " + valueText(p) + ")\n";
    }
    text += "\nExit status: 0 done, 1 failed (nothing written), 2 bad usage.\n";
    return text;
}

std::string parseParameters(const Command& command, const std::vector<std::string>& args,
                            std::vector<std::int32_t>& values) {
    values.clear();
    std::vector<bool> given(command.parameters.size(), false);
    std::vector<std::int32_t> parsed;
    for (const Parameter& p : command.parameters) {
        parsed.push_back(p.defaults[0]);
        if (p.kind == Parameter::Kind::Size) parsed.push_back(p.defaults[1]);
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::size_t slot = 0, k = 0;
        for (; k < command.parameters.size(); ++k) {
            if (args[i] == command.parameters[k].option) break;
            slot += command.parameters[k].kind == Parameter::Kind::Size ? 2 : 1;
        }
        if (k == command.parameters.size()) return "unknown option " + args[i] + " for " + command.name;
        const Parameter& p = command.parameters[k];
        if (given[k]) return std::string(p.option) + " given twice";
        if (i + 1 >= args.size()) return std::string(p.option) + " needs a value";
        const std::string text = args[++i];
        std::int32_t a = 0, b = 0;
        bool ok;
        if (p.kind == Parameter::Kind::Size) {
            const auto x = text.find_first_of("xX");
            ok = x != std::string::npos && parseInt(text.substr(0, x), a) && parseInt(text.substr(x + 1), b);
        } else {
            ok = parseInt(text, a);
        }
        if (!ok || a < p.min || a > p.max || b < p.min || b > p.max)
            return std::string(p.option) + " needs " + (p.kind == Parameter::Kind::Size ? "WxH" : "a number") +
                   " from " + std::to_string(p.min) + " to " + std::to_string(p.max) + ", not '" + text + "'";
        given[k] = true;
        parsed[slot] = a;
        if (p.kind == Parameter::Kind::Size) parsed[slot + 1] = b;
    }
    values = parsed;
    return {};
}

std::string failureText(std::int64_t result, DWORD systemCode) {
    std::string text = DotpurgeErrorText(result);
    if (result == DOTPURGE_E_SYSTEM) {
        char message[512] = "";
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
