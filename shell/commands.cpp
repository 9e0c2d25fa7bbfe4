// Command table, handlers, gating check, PELMEND_DISABLE and menus.
#include "commands.h"

#include "globals.h"
#include "help.h"
#include "messages.h"
#include "resources.h"
#include "scratch.h"
#include "seams.h"
#include "resize.h"
#include "settings.h"
#include "tools.h"

#include <host/dialog.h>
#include <host/element.h>
#include <host/launcher.h>
#include <host/system.h>

#include <zellib/zellib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

// Index of the editing command in progress; set before its tool starts, so tools such as the
// scratch attach, which passes it on to the host's primitive state, can read it; v_commandsReset
// sets it back to 0.
std::int32_t CurrentCommand = 0;
std::int32_t CurrentPrompt = 0;

namespace {

// One flag per command index, 1 when PELMEND_DISABLE names that command; filled by
// v_commandsDisable, cleared by v_commandsReset, read by j_commandDisabled.
std::int32_t n__disabled[kDisableTableSize];

// Longest value of PELMEND_DISABLE that is looked at (characters).
constexpr std::size_t kDisableValueMax = 255;

// About box contents.
constexpr const char* kVersion = "10.0a";
#ifdef PELMEND64
constexpr const char* kVersionFormat = "%s (Build %d)";
constexpr int kBuild = 13;
#else
constexpr const char* kVersionFormat = "%s (build %d)";
constexpr int kBuild = 8;
#endif
constexpr const char* kDescription =
    "Easily edit color, grayscale and monochrome raster reference files without leaving MicroStation!";
constexpr const char* kCredit = "Raster imaging: the PelMender imaging team.";

// Every refusal of the gating check is a critical message box with a single OK button.
void refuse(const char* text) { j_msgBox(MSGBOX_OK, text, MSGBOX_ICON_CRITICAL); }

// An editing command: the gating check, then its index, prompt and tool.
void startEditing(int index, const char* word, int prompt, int (*start)()) {
    // A refused command leaves CurrentCommand and CurrentPrompt as they were and starts no tool.
    if (!j_commandAllowed(index, word)) return;
    CurrentCommand = index;
    CurrentPrompt = prompt;
    // The tool starts last, after the index and prompt are set, so it sees this command's values.
    start();
}

void cmdCopy(WCharCP) { startEditing(kCmdCopy, "copy", kPromptCopyMove, j_toolStartArea); }
void cmdMove(WCharCP) { startEditing(kCmdMove, "move", kPromptCopyMove, j_toolStartArea); }
void cmdDelete(WCharCP) { startEditing(kCmdDelete, "delete", kPromptArea, j_toolStartArea); }
void cmdCrop(WCharCP) { startEditing(kCmdCrop, "crop", kPromptArea, j_toolStartArea); }
void cmdStamp(WCharCP) { startEditing(kCmdStamp, "stamp", kPromptPickRaster, j_toolStartArea); }
void cmdDespeckle(WCharCP) { startEditing(kCmdDespeckle, "despeckle", kPromptArea, j_toolStartArea); }
void cmdDeskew(WCharCP) { startEditing(kCmdDeskew, "deskew", kPromptPickRaster, j_toolStartRaster); }
void cmdBrush(WCharCP) { startEditing(kCmdBrush, "brush", kPromptPickRaster, j_toolStartRaster); }
void cmdEdit(WCharCP) { startEditing(kCmdEdit, "edit", kPromptPickRaster, j_toolStartRaster); }
// The attach starts with a raster pick: the picked raster's size becomes the scratch raster's size
// in j_scratchAttach.
void cmdScratchAttach(WCharCP) { startEditing(kCmdScratchAttach, "scratch", kPromptPickScratch, j_toolStartRaster); }

void cmdResize(WCharCP) {
    if (!j_commandAllowed(kCmdResize, "resize")) return;
    CurrentCommand = kCmdResize;
    CurrentPrompt = kPromptPickRaster;
    // Margins and both texts are cleared so each resize starts from zero, not from the previous
    // resize's values.
    std::memset(s__globals.ResizeMargins, 0, sizeof s__globals.ResizeMargins);
    s__globals.ResizeText1[0] = 0;
    s__globals.ResizeText2[0] = 0;
    j_toolStartRaster();
}

void cmdScratchDetach(WCharCP) {
    // Detach shares the word "scratch" with attach; it runs at once, without a tool, and reports
    // when no scratch raster is attached (quiet is 0).
    if (!j_commandAllowed(kCmdScratchDetach, "scratch")) return;
    CurrentCommand = kCmdScratchDetach;
    j_scratchDetach(0);
}

// The check-only command: the gating check and nothing else.
void cmdCheck(WCharCP) { j_commandAllowed(kCmdCheck, nullptr); }

// The resize tool's cancel: the host's default command ends the tool.
void cmdResizeCancel(WCharCP) { mdlState_startDefaultCommand(); }
void cmdResizeExecute(WCharCP) { v_resizeExecute(); }

// The unload is queued to the host for this task rather than done inside the handler.
void cmdUnload(WCharCP) { mdlDialog_cmdNumberQueue(false, kUnloadTaskCommand, mdlSystem_getCurrTaskID(), nullptr); }

void cmdToolBox(WCharCP) { mdlDialog_open(0, kToolBox); }

void cmdRasterTools(WCharCP) { mdlInput_sendCommand(u"dialog toolbox 113 rastmgr", mdlSystem_getCurrTaskID()); }

void cmdSaveOnUnload(WCharCP) {
    // A toggle: 0 becomes 1, and any other value becomes 0.
    s__globals.SaveOnUnload = s__globals.SaveOnUnload == 0 ? 1 : 0;
    v_saveOnUnloadMark();
}

void cmdSettingsDialog(WCharCP) { v_settingsDialogOpen(); }

void cmdAbout(WCharCP) {
    std::string version = formatText(kVersionFormat, kVersion, kBuild);
    int year = 0, month = 0, day = 0;
    char date[64] = "";
    // The build date is parsed, turned into a day number and then into text; when the parse fails
    // the date stays empty.
    if (j_datenoParseDateString(__DATE__, &year, &month, &day) == 0) {
        long dayNumber = 0;
        v_datenoYMDToDate(year, month, day, &dayNumber);
        pc_datenoDateToString(date, sizeof date, dayNumber, 7);
    }
    // Sixteen bytes, the size pc_buildTimeText requires.
    char time[16];
    std::string stamp = formatText("%s  %s %s", "Product built:", date, pc_buildTimeText(time, __TIME__));
    std::string body = stamp + "<br><br>" + kCredit;
    j_htmabout2(kProductName, kAppName, version.c_str(), kDescription, body.c_str());
}

// The PDF manual at a named destination.
void cmdHelp(WCharCP unparsed) {
    // The command text names the manual's destination; a command without text does nothing.
    if (unparsed) v_helpManual(narrowText(unparsed).c_str());
}

// The command table, in the order it is registered.
const MdlCommandNumber kCommands[] = {
    {cmdAbout, 0x0111010000000000ULL},
    {cmdHelp, 0x0111030000000000ULL},
    {cmdCheck, 0x0113000000000000ULL},
    {cmdUnload, 0x010F000000000000ULL},
    {cmdToolBox, 0x010E000000000000ULL},
    {cmdRasterTools, 0x010D000000000000ULL},
    {cmdScratchAttach, 0x010C010000000000ULL},
    {cmdScratchDetach, 0x010C020000000000ULL},
    {cmdEdit, 0x010B000000000000ULL},
    {cmdResize, 0x010A000000000000ULL},
    {cmdDeskew, 0x0107000000000000ULL},
    {cmdDespeckle, 0x0108000000000000ULL},
    {cmdStamp, 0x0104000000000000ULL},
    {cmdBrush, 0x0109000000000000ULL},
    {cmdCrop, 0x0105000000000000ULL},
    {cmdDelete, 0x0103000000000000ULL},
    {cmdMove, 0x0102000000000000ULL},
    {cmdCopy, 0x0101000000000000ULL},
    {cmdResizeExecute, 0x010A010000000000ULL},
    {cmdResizeCancel, 0x010A020000000000ULL},
    {v_cmdSettingsDefaults, 0x0110050000000000ULL},
    {v_cmdSettingsSaveAs, 0x0110030000000000ULL},
    {v_cmdSettingsSave, 0x0110020000000000ULL},
    {v_cmdSettingsLoad, 0x0110010000000000ULL},
    {cmdSaveOnUnload, 0x0110040000000000ULL},
    {cmdSettingsDialog, 0x0110060000000000ULL},
    {nullptr, 0},
};

// Bytes are cast to unsigned char before tolower so that negative char values stay in its domain;
// names from PELMEND_DISABLE and the resource list are compared in this form.
std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The time text of the about box from a build time "HH:MM[:SS]": "12:05pm",
// "9:30am"; empty when the text does not follow that form. `text` holds at
// least 16 bytes.
extern "C" char* pc_buildTimeText(char* text, const char* time) {
    // The text is emptied first so that every early return gives "".
    text[0] = 0;
    const char* p = time;
    while (*p == ' ') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return text;
    int hour = 0;
    // Accumulation stops once the value reaches 100, which keeps a long digit run from
    // overflowing; such an hour is then refused because it exceeds 23.
    for (; std::isdigit(static_cast<unsigned char>(*p)) && hour < 100; ++p) hour = hour * 10 + (*p - '0');
    while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
    // Text with no minute digits, or an hour above 23, gives empty text.
    if (!*p || hour > 23) return text;
    int minute = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)) && minute < 100; ++p) minute = minute * 10 + (*p - '0');
    // Minutes above 60 give empty text.
    if (minute > 60) return text;
    const char* half = hour < 12 ? "am" : "pm";
    // Example: "00:07" gives hour 0, shown as 12 with "am", and a minute below 10 takes the "0%d"
    // form, giving "12:07am"; "13:45:10" gives "1:45pm"; "12:05" stays 12 with "pm".
    int shown = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;
    std::snprintf(text, 16, minute >= 10 ? "%d:%d%s" : "%d:0%d%s", shown, minute, half);
    return text;
}

// The table's last entry is null, marking its end.
void v_commandsRegister() { mdlSystem_registerCommandNumbers(kCommands); }

void v_commandsReset() {
    // Every flag is cleared, so a command disabled earlier runs again until v_commandsDisable is
    // applied anew.
    std::memset(n__disabled, 0, sizeof n__disabled);
    CurrentCommand = 0;
    CurrentPrompt = 0;
}

extern "C" int j_commandDisabled(int index) {
    // An index outside the table, such as -1 or 16, counts as enabled.
    return index >= 0 && index < kDisableTableSize && n__disabled[index] ? 1 : 0;
}

int j_commandAllowed(int index, const char* word) {
    // The read-only check comes before the disable check, so a disabled command in a read-only
    // model is refused with the read-only message.
    bool toolSettings = mdlDialog_getToolSettings() != nullptr;
    if (mdlModelRef_isReadOnly(mdlModelRef_getActive())) {
        refuse("Active model is read-only. It is impossible for PelMender to modify rasters in this model.");
        return 0;
    }
    if (j_commandDisabled(index)) {
        refuse("This command is disabled by your PELMEND_DISABLE variable.");
        return 0;
    }
    if (toolSettings && word) {
        // A word longer than the field is cut to kCommandWordSize - 1 characters and always ends
        // in a zero.
        std::strncpy(s__globals.CommandWord, word, kCommandWordSize - 1);
        s__globals.CommandWord[kCommandWordSize - 1] = 0;
    }
    return 1;
}

void v_commandsDisable() {
    // Without a menu bar the table is left as it was.
    MSMenuBarP bar = mdlDialog_menuBarGetCmdWinP();
    if (!bar) return;
    MSMenuP menu = mdlDialog_menuBarFindMenu(bar, RTYPE_PulldownMenu, kPulldownMenu);
    MSDialogP toolBox = mdlDialog_find(kToolBox, 0);
    WString wideValue;
    // When the variable is not set, the function returns before the table is cleared, so flags
    // from an earlier call remain.
    if (mdlSystem_getCfgVar(&wideValue, u"PELMEND_DISABLE") != 0) return;
    std::string value = lowerCase(wideValue.GetUtf8());
    // A value cut at the limit can split its last name, which then matches nothing.
    if (value.size() > kDisableValueMax) value.resize(kDisableValueMax);
    StringList* names = mdlStringList_loadResource(0, kDisableNames);
    std::memset(n__disabled, 0, sizeof n__disabled);
    std::size_t start = 0;
    // Using <= visits the empty piece after a trailing comma, which is then skipped. For example,
    // "copy, move" gives "copy" and "move", because leading blanks are removed, while "copy ,move"
    // gives "copy ", which matches nothing.
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string piece = value.substr(start, comma - start);
        start = comma + 1;
        std::size_t first = 0;
        while (first < piece.size() && std::isspace(static_cast<unsigned char>(piece[first]))) ++first;
        piece.erase(0, first);  // a trailing blank stays part of the name
        if (piece.empty()) continue;
        for (long i = 0; i < mdlStringList_size(names); ++i) {
            WCharCP text = nullptr;
            InfoField* info = nullptr;
            // Rows with fewer than two info fields are skipped: the first field is the tool box
            // child index and the second is the command index.
            if (mdlStringList_getMember(&text, &info, names, i) != 0 || mdlStringList_infoFieldsPerString(names) < 2)
                continue;
            // Every matching row is applied, so a repeated name only sets the same flags again.
            if (lowerCase(narrowText(text)) != piece) continue;
            InfoField toolBoxIndex = info[0], index = info[1];
            // An index outside the table is not stored, but the tool box child and menu item are
            // still disabled.
            if (index >= 0 && index < kDisableTableSize) n__disabled[index] = 1;
            // A tool box index of -1 marks a command without a tool box child.
            if (toolBox && toolBoxIndex != -1)
                mdlDialog_toolBoxChildSetEnabledByIndex(toolBox, static_cast<int>(toolBoxIndex), false);
            // The command index also serves as the menu item's search identifier.
            MSMenuItemP item = menu ? mdlDialog_menuBarFindItem(bar, menu, static_cast<int>(index)) : nullptr;
            if (item) mdlDialog_textPDMItemSetEnabled(item, false);
        }
    }
    mdlStringList_destroy(names);
}

void v_menusInstall(bool install) {
    MSMenuBarP bar = mdlDialog_menuBarGetCmdWinP();
    if (!bar) return;
    MSMenuP menu = mdlDialog_menuBarFindMenu(bar, RTYPE_PulldownMenu, kPulldownMenu);
    if (install) {
        // The tool box is opened before the disable runs, so that its children can be disabled.
        if (!mdlDialog_find(kToolBox, 0)) mdlDialog_open(0, kToolBox);
        v_commandsDisable();
        return;
    }
    // Only a failed deletion is reported; a missing menu is passed over silently.
    if (menu && mdlDialog_menuBarDeleteMenu(bar, menu) != 0) mdlOutput_printf(MSG_ERROR, "Unable to remove pulldown menu");
}
