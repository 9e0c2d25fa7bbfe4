// The colour chooser of the Windows layer, answered from the session's answer
// queue like a message box: `answer cancel` cancels, `answer ok` keeps the
// initial colour, `answer N` chooses the colour N (0x00BBGGRR, as Windows
// writes a COLORREF: 255 is red, 65280 green, 16711680 blue). With an empty
// queue the terminal is asked when there is one; otherwise the dialog is
// cancelled. Every dialog is recorded as a "color" record whose detail is the
// chosen "R,G,B" or "cancel".
#include "session.h"

#include <host/simulator.h>

#include <win32sim.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::string rgbText(std::uint32_t c) {
    return std::to_string(c & 0xff) + "," + std::to_string((c >> 8) & 0xff) + "," + std::to_string((c >> 16) & 0xff);
}

bool answerColour(std::uint32_t initial, std::uint32_t* chosen) {
    hostsim::Record r;
    r.kind = "color";
    r.text = "Color";
    std::string given;
    if (!S().answers.empty()) {
        given = S().answers.front();
        S().answers.pop_front();
    } else if (S().asker) {
        given = S().asker("Color " + rgbText(initial) + " (ok, cancel or a colour 0xBBGGRR): ");
    } else {
        given = "cancel";
    }
    given = toLower(given);
    char* end = nullptr;
    unsigned long value = std::strtoul(given.c_str(), &end, 0);
    bool number = !given.empty() && end && *end == '\0' && value <= 0xffffff;
    if (given == "ok" || given == "yes" || number) {
        *chosen = number ? static_cast<std::uint32_t>(value) : initial;
        r.detail = rgbText(*chosen);
        record(r);
        return true;
    }
    r.detail = "cancel";
    record(r);
    return false;
}

// Installed when the host library is loaded; the answer queue belongs to the session.
struct Install {
    Install() { win32sim::setColorDialogAnswerer(answerColour); }
} install;

}  // namespace
