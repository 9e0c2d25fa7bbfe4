// Message box and message center helpers.
#include "messages.h"

#include "globals.h"

#include <host/system.h>

#include <cstdarg>
#include <cstdio>

int j_msgBox(int dialogId, const char* text, int icon) {
    // Null text is shown as an empty message rather than passed to the host.
    WString wide(text ? text : "");
    return mdlDialog_openMessageBox(dialogId, wide.c_str(), icon);
}

int j_messageCenter(int priority, const char* brief, const char* detail, bool openAlert) {
    WString wideBrief(brief ? brief : ""), wideDetail(detail ? detail : "");
    return mdlOutput_messageCenter(priority, wideBrief.c_str(), wideDetail.c_str(), openAlert);
}

int j_notInThisBuild(const char* what, const char* command) {
    j_messageCenter(OUTPUTMESSAGE_WARNING, formatText("%s: %s is not available in this build.", kProductName, what).c_str(),
                    formatText("The %s command was accepted; this part of it is not in this build.", command).c_str(),
                    false);
    // Returns kReported so callers can pass it straight on as their own result.
    return kReported;
}

std::string narrowText(WCharCP wide) { return wide ? WString(wide).GetUtf8() : std::string(); }

std::string formatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf consumes its list, so it measures with a copy and keeps `args` for the
    // real write.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    // A zero or negative length, from empty output or a formatting error, leaves the result empty.
    if (n > 0) {
        // One extra byte gives vsnprintf room for its terminating zero; the next resize drops it.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), format, args);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}
