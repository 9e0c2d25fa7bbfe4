// The folder chooser (modal dialog 5700) and its six hooks: the chain of the
// current folder with its sub-folders in a list, the drive choice, the folder
// name field, OK and Cancel. The path rules are in folderpath.cpp; here they
// meet the host's file list and dialogs.
#include "dialogs.h"
#include "folderpath.h"
#include "messages.h"

#include <host/items.h>
#include <host/system.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

using folderpath::kNative;

constexpr int kChooserDialog = 5700;
enum ChooserHook : int {
    kHookChooser = 5708, kHookFolderList = 5709, kHookDrive = 5710, kHookCancel = 5711, kHookOk = 5712,
    kHookFolderName = 5713,
};
// Items of dialog 5700 the hooks refer to.
constexpr int kFolderList = 1;   // 'lBox'
constexpr int kDriveChoice = 1;  // 'oBtn'
constexpr int kFolderName = 1;   // 'dTxt'
// A level of the chain is indented this many units more than the one above.
constexpr int kIndentPerLevel = 5;
// Longest folder name the field shows before abbreviating it (characters).
constexpr int kFolderNameShown = 40;
// The caller's folder text holds this many characters and its zero.
constexpr std::size_t kFolderMax = 255;
// Info fields of a row: its indent and what it shows.
enum RowKind : int { kRowOpen = 0, kRowCurrent = 1, kRowSubFolder = 2 };

// The one chooser that can be open (it is modal).
struct Chooser {
    std::string title;
    std::string current;            // ends in a separator
    std::vector<std::string> rows;  // the folder of each list row
    StringList* list = nullptr;
};
Chooser s__chooser;

std::string baseName(const std::string& path) {
    std::string::size_type cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The sub-folders of `folder` (full paths ending in a separator); false when
// the host cannot list the folder.
bool subFolders(const std::string& folder, std::vector<std::string>* out) {
    StringList* list = nullptr;
    WString pattern((folder + "*").c_str());
    if (mdlFileList_get(&list, pattern.c_str(), FILELIST_DIRECTORIES) != 0 || !list) return false;
    char sep = folderpath::separator(kNative);
    for (long i = 0; i < mdlStringList_size(list); ++i) {
        WCharCP text = nullptr;
        InfoField* info = nullptr;
        if (mdlStringList_getMember(&text, &info, list, i) == 0 && text)
            out->push_back(folder + baseName(narrowText(text)) + sep);
    }
    mdlStringList_destroy(list);
    return true;
}

bool listable(const std::string& folder) {
    std::vector<std::string> ignored;
    return subFolders(folder, &ignored);
}

void addRow(StringList* list, const std::string& text, int indent, int kind) {
    long index = 0;
    mdlStringList_insertMember(&index, list, -1, 1);
    WString wide(text.c_str());
    mdlStringList_setString(list, index, wide.c_str());
    mdlStringList_setInfoField(list, index, 0, indent);
    mdlStringList_setInfoField(list, index, 1, kind);
}

DialogItem* chooserItem(MSDialogP db, const char (&type)[5], int id) {
    return mdlDialog_itemGetByTypeAndId(db, rtype(type), id, 0);
}

// Fills the list with the chain of the current folder and its sub-folders,
// the current folder selected, and brings the name field and drive up to date.
void showFolder(MSDialogP db) {
    Chooser& c = s__chooser;
    std::vector<std::string> chain = folderpath::chainOf(c.current, kNative), subs;
    subFolders(c.current, &subs);
    StringList* list = mdlStringList_create(0, 2);
    c.rows.clear();
    int level = 0;
    for (const std::string& folder : chain) {
        bool current = level + 1 == static_cast<int>(chain.size());
        addRow(list, folderpath::levelName(folder, kNative), level * kIndentPerLevel, current ? kRowCurrent : kRowOpen);
        c.rows.push_back(folder);
        ++level;
    }
    for (const std::string& folder : subs) {
        addRow(list, folderpath::levelName(folder, kNative), level * kIndentPerLevel, kRowSubFolder);
        c.rows.push_back(folder);
    }
    if (DialogItem* item = chooserItem(db, "lBox", kFolderList)) {
        mdlDialog_listBoxSetStrListP(db, item->itemIndex, list, 1);
        mdlDialog_listBoxSelectCells(db, item->itemIndex, static_cast<int>(chain.size()) - 1,
                                     static_cast<int>(chain.size()) - 1, true);
    }
    mdlStringList_destroy(c.list);
    c.list = list;
    if (DialogItem* item = chooserItem(db, "dTxt", kFolderName)) mdlDialog_itemSynch(db, item->itemIndex);
    if (DialogItem* item = chooserItem(db, "oBtn", kDriveChoice)) mdlDialog_itemSynch(db, item->itemIndex);
}

// Makes `folder` current when the host can list it.
bool goTo(MSDialogP db, const std::string& folder) {
    if (!listable(folder)) return false;
    s__chooser.current = folder;
    showFolder(db);
    return true;
}

void chooserHook(DialogMessage* m) {
    m->msgUnderstood = true;
    switch (m->messageType) {
    case DIALOG_MESSAGE_CREATE: {
        WString title(s__chooser.title.c_str());
        mdlWindow_titleSet(m->db, title.c_str());
        break;
    }
    case DIALOG_MESSAGE_DESTROY:
        mdlStringList_destroy(s__chooser.list);
        s__chooser.list = nullptr;
        s__chooser.rows.clear();
        m->msgUnderstood = false;  // the host closes the dialog as usual
        break;
    default:
        m->msgUnderstood = false;
    }
}

void folderListHook(DialogItemMessage* m) {
    if (m->messageType == DITEM_MESSAGE_CREATE) {
        m->msgUnderstood = true;
        showFolder(m->db);
        return;
    }
    if (m->messageType != DITEM_MESSAGE_BUTTON || m->clickCount != 2) return;
    // A double click makes the folder of the row current.
    m->msgUnderstood = true;
    bool found = false;
    int row = -1, column = 0;
    mdlDialog_listBoxGetNextSelection(m->db, m->dialogItem->itemIndex, &found, &row, &column);
    if (!found || row < 0 || row >= static_cast<int>(s__chooser.rows.size())) return;
    std::string folder = s__chooser.rows[static_cast<std::size_t>(row)];
    if (!goTo(m->db, folder)) showFolder(m->db);  // a folder that cannot be listed: the list stays
}

// The drive choice: the root of the current folder; choosing another drive
// goes to its root.
void driveHook(DialogItemMessage* m) {
    MSDialogP db = m->db;
    int index = m->dialogItem->itemIndex;
    std::string root = folderpath::rootOf(s__chooser.current, kNative);
    switch (m->messageType) {
    case DITEM_MESSAGE_CREATE:
    case DITEM_MESSAGE_SYNCHRONIZE: {
        WString text(root.c_str());
        mdlDialog_itemSetText(db, index, text.c_str());
        break;
    }
    case DITEM_MESSAGE_STATECHANGED: {
        WString chosen;
        mdlDialog_itemGetText(db, index, &chosen);
        std::string drive = narrowText(chosen.c_str());
        if (kNative == folderpath::Style::windows && drive.size() == 1) drive += ':';
        std::string start = folderpath::startFolder(drive, s__chooser.current, kNative);
        if (drive.empty() || folderpath::rootOf(start, kNative) != start || !goTo(db, start)) {
            WString text(root.c_str());
            mdlDialog_itemSetText(db, index, text.c_str());
        }
        break;
    }
    default:
        return;
    }
    m->msgUnderstood = true;
}

// The folder name field shows the current folder, abbreviated; a folder
// typed into it becomes current when it can be listed.
void folderNameHook(DialogItemMessage* m) {
    MSDialogP db = m->db;
    int index = m->dialogItem->itemIndex;
    if (m->messageType == DITEM_MESSAGE_STATECHANGED) {
        WString typed;
        mdlDialog_itemGetText(db, index, &typed);
        std::string folder = folderpath::startFolder(narrowText(typed.c_str()), s__chooser.current, kNative);
        if (!goTo(db, folder)) mdlDialog_itemSynch(db, index);
        m->msgUnderstood = true;
        return;
    }
    if (m->messageType != DITEM_MESSAGE_CREATE && m->messageType != DITEM_MESSAGE_SYNCHRONIZE) return;
    WString full(s__chooser.current.c_str()), shown;
    if (mdlFile_abbreviateName(&shown, full.c_str(), kFolderNameShown) != 0) shown = full;
    mdlDialog_itemSetText(db, index, shown.c_str());
    m->msgUnderstood = true;
}

void endWith(DialogItemMessage* m, int action) {
    if (m->messageType != DITEM_MESSAGE_BUTTON || m->buttonState != 2) return;
    m->msgUnderstood = true;
    mdlDialog_lastActionTypeSet(m->db, action);
    mdlDialog_closeCommandQueue(m->db);
}

void cancelHook(DialogItemMessage* m) { endWith(m, ACTIONBUTTON_CANCEL); }
void okHook(DialogItemMessage* m) { endWith(m, ACTIONBUTTON_OK); }

const DialogHookInfo kChooserHooks[] = {
    {kHookChooser, chooserHook}, {kHookFolderList, folderListHook}, {kHookDrive, driveHook},
    {kHookCancel, cancelHook},   {kHookOk, okHook},                 {kHookFolderName, folderNameHook},
};

std::string currentDirectory() {
    std::error_code ec;
    std::string dir = std::filesystem::current_path(ec).string();
    return ec ? std::string(1, folderpath::separator(kNative)) : dir;
}

}  // namespace

int j_folderChoose(char* folder, const char* title) {
    if (!folder) return 0;
    mdlDialog_hookPublish(static_cast<int>(sizeof kChooserHooks / sizeof kChooserHooks[0]), kChooserHooks);
    Chooser& c = s__chooser;
    c.title = title && *title ? title : "Select Directory";
    std::string cwd = currentDirectory();
    c.current = folderpath::startFolder(folder, cwd, kNative);
    if (!listable(c.current)) {
        // A folder the host cannot list: the chooser starts in the host's own folder.
        WString msdir;
        if (mdlSystem_getCfgVar(&msdir, u"MSDIR") == 0)
            c.current = folderpath::startFolder(narrowText(msdir.c_str()), cwd, kNative);
    }
    int action = 0;
    if (mdlDialog_openModal(&action, 0, kChooserDialog) != 0 || action != ACTIONBUTTON_OK) return 0;
    std::string chosen = folderpath::chosenText(c.current, kNative);
    if (chosen.size() > kFolderMax) return 0;
    std::memcpy(folder, chosen.c_str(), chosen.size() + 1);
    return 1;
}
