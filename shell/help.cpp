// Help: the PDF manual at a named destination, the help-file button and the
// tool settings help button.
#include "help.h"

#include "globals.h"
#include "messages.h"

#include <host/system.h>

#include <zellib/zellib.h>

#include <string>

namespace {

// Dialogs whose help-file button opens the help file "select".
constexpr int kFirstSelectDialog = 18000, kLastSelectDialog = 18002;
constexpr const char* kSelectHelp = "select";
// The click the help buttons answer: the button released.
constexpr int kButtonReleased = 2;

bool fileExists(const std::string& path) {
    WString wide(path.c_str());
    return mdlFile_find(nullptr, wide.c_str(), nullptr, nullptr) == 0;
}

// The help file `base` + `extension`: along ZEL_LOCAL, then ZEL_NETWORK, else
// the name in the application folder.
std::string helpFileName(const std::string& base, const char* extension) {
    std::string name = base + extension;
    WString wide(name.c_str()), found;
    for (const char16_t* variable : {u"ZEL_LOCAL", u"ZEL_NETWORK"})
        if (mdlFile_find(&found, wide.c_str(), variable, nullptr) == 0) return narrowText(found.c_str());
    return formatText("%s%s%s", pc_appFolder(), base.c_str(), extension);
}

}  // namespace

void v_helpManual(const char* destination) {
    std::string manual = formatText("%s%s", pc_appFolder(), kManualName);
    j_pdfHelp_displayNamedDest(manual.c_str(), destination ? destination : "");
}

void v_helpFileHook(DialogItemMessage* m) {
    if (m->messageType != DITEM_MESSAGE_BUTTON || m->buttonState != kButtonReleased) {
        m->msgUnderstood = false;
        return;
    }
    m->msgUnderstood = true;
    std::string base = m->dialogId >= kFirstSelectDialog && m->dialogId <= kLastSelectDialog
                           ? kSelectHelp
                           : narrowText(mdlSystem_getCurrTaskID());
    std::string name;
    for (const char* extension : {".chm", ".hlp"}) {
        name = helpFileName(base, extension);
        if (fileExists(name)) {
            j_OSOpenFile(name.c_str());
            return;
        }
    }
    j_msgBox(MSGBOX_OK, formatText("Cannot find the '%s' file.", name.c_str()).c_str(), MSGBOX_ICON_INFORMATION);
}

void v_toolSettingsHelpHook(DialogItemMessage* m) {
    if (m->messageType != DITEM_MESSAGE_BUTTON || m->buttonState != kButtonReleased) {
        m->msgUnderstood = false;
        return;
    }
    m->msgUnderstood = true;
    if (s__globals.CommandWord[0]) v_helpManual(s__globals.CommandWord);
}
