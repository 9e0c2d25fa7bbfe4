// The host's side of the shell's program-choice dialog (answered from the
// queue with `answer program COMMAND`, or at the terminal) and the message
// list (mdlDialog_dmsgsPrint).
#include "session.h"

#include <host/dialog.h>
#include <host/system.h>
// On Windows the colour chooser and the program-choice dialog are the
// system's own; the Linux Windows layer asks the host's answers instead.
#ifndef _WIN32
#include <win32sim.h>
#endif

bool answerOpenWithDialog(const std::string& file, std::string* command) {
    hostsim::Record r;
    r.kind = "openwith";
    r.text = file;
    std::string given;
    if (!S().programAnswers.empty()) {
        given = S().programAnswers.front();
        S().programAnswers.pop_front();
    } else if (S().asker) {
        given = S().asker("program to open " + file + " with (a command line, or cancel): ");
        if (given == hostsim::kEndOfInput) given = "cancel";
    } else {
        given = "cancel";  // the dialog's default: nobody chose a program
    }
    const bool chosen = !given.empty() && given != "cancel";
    r.detail = chosen ? given : "cancel";
    record(r);
    if (chosen && command) *command = given;
    return chosen;
}

void mdlDialog_dmsgsPrint(WCharCP message) {
    hostsim::Record r;
    r.kind = "dmsgs";
    r.text = narrowOf(message);
    record(r);
}

namespace {
struct InstallOpenWithAnswerer {
    InstallOpenWithAnswerer() {
#ifndef _WIN32
        win32sim::setOpenWithAnswerer(answerOpenWithDialog);
#endif
    }
} installOpenWithAnswerer;
}  // namespace
