// The settings dialog (dialog 144001): its eight hooks, the section panes,
// the line-weight and line-style tables, the scratch folder controls, the
// title naming the settings file and the SaveOnUnload check mark. Every item
// is bound to a field of s__globals by the resource file; cancel puts back
// the record as it was when the dialog opened.
#include "commands.h"
#include "globals.h"
#include "messages.h"
#include "resources.h"
#include "scratch.h"
#include "seams.h"
#include "settings.h"

#include <host/items.h>
#include <host/system.h>

#include <cstdio>
#include <cstring>

namespace {

// Hooks of the dialog and its items.
constexpr int kHookSettings = 144001, kHookSections = 144002, kHookWeightTable = 144003, kHookStyleTable = 144004,
              kHookScratchFolder = 144005, kHookFolderButton = 144006, kHookWeightField = 144007,
              kHookStyleField = 144008;
// Items the hooks refer to.
constexpr int kSectionList = 144001;     // string list of the sections
// Several item ids share a number (144003 is both a table and this text item; 144001 is the
// section list, the button and the menu bar), which works because every lookup passes the item
// type along with the id.
constexpr int kWeightTable = 144003;     // 'lBox' of the line weights
constexpr int kStyleTable = 144004;      // 'lBox' of the line styles
constexpr int kScratchFolderText = 144003;  // 'dTxt'
constexpr int kFolderButton = 144001;       // 'pBtn'
constexpr int kMenuBar = 144001;            // 'mBar', its menu and the SaveOnUnload item's search id
// The section row remembered before any was selected: the first selection always loads.
constexpr int kNoSection = -99;
// The weight field's range, pixels.
constexpr int kWeightMin = 1, kWeightMax = 100;
// Titles longer than this are abbreviated by pelmend64.
constexpr int kTitleNameMax = 56;

// Row of the section whose pane is loaded now, so that reselecting the same row does not reload
// it; reset to kNoSection when the list is destroyed so the next opening loads again.
int n__lastSection = kNoSection;
// Number of items the dialog has before any pane is added; items from this index on belong to the
// current pane and are freed when the section changes.
int n__fixedItems = 0;
// Lists owned by this file: each is created in its item's create handling and destroyed, then
// nulled, in that item's destroy handling.
StringList* pv__sections = nullptr;
StringList* pv__weights = nullptr;
StringList* pv__styles = nullptr;

// snprintf cuts a longer topic to the field's size and always ends it with a null.
void setTopic(const char* topic) {
    std::snprintf(s__globals.SettingsTopic, sizeof s__globals.SettingsTopic, "%s", topic);
}

// The help topic of a section (null: the section keeps the previous topic).
const char* sectionTopic(long id) {
    // Ids are the pane resource ids stored with the section rows; any other id, such as 144005,
    // returns null and the help topic of the pane shown before stays.
    switch (id) {
    case 144003: return "settingsInterface";
    case 144004: return "settingsDeskew";
    case 144006: return "settingsBackup";
    case 144007: return "settingsFileNames";
    case 144008: return "settingsScratch";
    default: return nullptr;
    }
}

// Create clears the help topic and snapshots s__globals for a later cancel. OK with
// ScratchDirOption 2 first runs j_scratchCreate, and any nonzero result abandons the OK so the
// dialog stays open. Help queues the help command with the current topic.
void settingsHook(DialogMessage* m) {
    m->msgUnderstood = true;
    switch (m->messageType) {
    case DIALOG_MESSAGE_CREATE:
        s__globals.SettingsTopic[0] = 0;
        *ps_settingsDialogState() = s__globals;
        m->u.create.interests |= DIALOG_INTEREST_UPDATES;
        break;
    case DIALOG_MESSAGE_ACTIONBUTTON:
        if (m->u.actionButton.actionType == ACTIONBUTTON_OK && s__globals.ScratchDirOption == 2 &&
            j_scratchCreate() != 0)
            m->u.actionButton.abandon = true;
        if (m->u.actionButton.actionType == ACTIONBUTTON_HELP) {
            WString topic(s__globals.SettingsTopic);
            mdlDialog_cmdNumberQueue(false, kHelpCommand, mdlSystem_getCurrTaskID(), topic.c_str());
            m->u.actionButton.abandon = true;  // help leaves the dialog open
        }
        break;
    case DIALOG_MESSAGE_DESTROY:
        // Any close other than OK (cancel, the window's close box) copies the snapshot back,
        // discarding all edits; OK reinstalls the menus with the accepted record.
        if (m->u.destroy.actionType != ACTIONBUTTON_OK) s__globals = *ps_settingsDialogState();
        else v_menusInstall(true);
        m->msgUnderstood = false;  // the host closes the dialog as usual
        break;
    default:
        m->msgUnderstood = false;
    }
}

// Returns the first selected row, or -1 when nothing is selected.
int selectedRow(MSDialogP db, int index) {
    bool found = false;
    int row = -1, column = 0;
    mdlDialog_listBoxGetNextSelection(db, index, &found, &row, &column);
    return found ? row : -1;
}

void sectionsHook(DialogItemMessage* m) {
    m->msgUnderstood = true;
    MSDialogP db = m->db;
    int index = m->dialogItem->itemIndex;
    switch (m->messageType) {
    case DITEM_MESSAGE_CREATE:
        pv__sections = mdlStringList_loadResource(0, kSectionList);
        // One column: each string in the list is a section row.
        mdlDialog_listBoxSetStrListP(db, index, pv__sections, 1);
        break;
    case DITEM_MESSAGE_ALLCREATED:
        // Counted after all items exist and before any pane is loaded, so this is the dialog's own
        // item count.
        n__fixedItems = mdlDialog_itemsGetCount(db);
        break;
    case DITEM_MESSAGE_SELECTIONCHANGED:
    case DITEM_MESSAGE_STATECHANGED: {
        int row = selectedRow(db, index);
        // Both selection and state messages can arrive for one click; the row check turns the
        // second into a no-op.
        if (row < 0 || row == n__lastSection) break;
        n__lastSection = row;
        WCharCP text = nullptr;
        InfoField* info = nullptr;
        if (mdlStringList_getMember(&text, &info, pv__sections, row) != 0) break;
        // The second info field of a row holds the resource id of its pane's item list.
        long id = static_cast<long>(info[1]);
        // The previous pane goes even when the new one cannot be loaded.
        if (mdlDialog_itemsGetCount(db) > n__fixedItems) mdlDialog_itemsFree(db, n__fixedItems, -1);
        void* list = mdlResource_load(0, rtype("dilt"), static_cast<int>(id));
        if (!list) break;
        mdlDialog_itemsLoad(db, list);
        mdlResource_free(list);
        if (const char* topic = sectionTopic(id)) setTopic(topic);
        break;
    }
    case DITEM_MESSAGE_DESTROY:
        // Frees the list and forgets the loaded row, so reopening the dialog shows the first
        // selection's pane afresh.
        n__lastSection = kNoSection;
        mdlStringList_destroy(pv__sections);
        pv__sections = nullptr;
        break;
    default:
        m->msgUnderstood = false;
    }
}

// A two-column table: row number and value.
struct Table {
    // Holds 2 * rows strings: string row*2 is the row number, row*2+1 the value.
    StringList** list;
    int rows;
    // Points into s__globals, so the field below the table edits the record entry of this row.
    std::int32_t* selection;
    const char* topic;
    // Formats the record's value of a row as it appears in the value column.
    std::string (*value)(int row);
};

std::string weightText(int row) { return std::to_string(s__globals.LineWeight[row]); }
std::string styleText(int row) { return s__globals.LineStyle[row]; }

const Table kWeights{&pv__weights, kLineWeightCount, &s__globals.LineWeightSel, "settingsStampLineWeights", weightText};
const Table kStyles{&pv__styles, kLineStyleCount, &s__globals.LineStyleSel, "settingsStampLineStyles", styleText};

void setCell(StringList* list, int row, const std::string& text) {
    WString wide(text.c_str());
    // Writes the value column: row 3 is string 7.
    mdlStringList_setString(list, row * 2 + 1, wide.c_str());
}

void fillTable(const Table& t, MSDialogP db, int index) {
    // The list is created only once per item lifetime; later synchronizes rewrite every cell from
    // s__globals.
    if (!*t.list) *t.list = mdlStringList_create(t.rows * 2, 0);
    for (int row = 0; row < t.rows; ++row) {
        WString number(std::to_string(row).c_str());
        mdlStringList_setString(*t.list, row * 2, number.c_str());
        setCell(*t.list, row, t.value(row));
    }
    mdlDialog_listBoxSetStrListP(db, index, *t.list, 2);
    *t.selection = 0;
    mdlDialog_listBoxSelectCells(db, index, 0, 0, true);
}

void tableHook(const Table& t, DialogItemMessage* m) {
    m->msgUnderstood = true;
    MSDialogP db = m->db;
    int index = m->dialogItem->itemIndex;
    switch (m->messageType) {
    case DITEM_MESSAGE_CREATE:
    case DITEM_MESSAGE_SYNCHRONIZE:
        fillTable(t, db, index);
        break;
    case DITEM_MESSAGE_SELECTIONCHANGED:
    case DITEM_MESSAGE_STATECHANGED: {
        int row = selectedRow(db, index);
        // With no row selected, the earlier selection stays.
        if (row >= 0) *t.selection = row;
        mdlDialog_itemSynch(db, index + 1);  // the field of the selected row
        break;
    }
    case DITEM_MESSAGE_FOCUSIN:
        setTopic(t.topic);
        break;
    case DITEM_MESSAGE_DESTROY:
        mdlStringList_destroy(*t.list);
        *t.list = nullptr;
        break;
    default:
        m->msgUnderstood = false;
    }
}

void weightTableHook(DialogItemMessage* m) { tableHook(kWeights, m); }
void styleTableHook(DialogItemMessage* m) { tableHook(kStyles, m); }

// The field below a table shows its edit in the table's selected row.
void fieldHook(const Table& t, int tableId, bool ranged, DialogItemMessage* m) {
    MSDialogP db = m->db;
    DialogItem* table = mdlDialog_itemGetByTypeAndId(db, rtype("lBox"), tableId, 0);
    if (!table || !*t.list || (m->messageType != DITEM_MESSAGE_TEXTEDITED && !(ranged && m->messageType == DITEM_MESSAGE_SETVALUE)))
        return;
    int row = *t.selection;
    if (row < 0 || row >= t.rows) return;
    if (m->messageType == DITEM_MESSAGE_TEXTEDITED) {
        WString text;
        mdlDialog_itemGetText(db, m->dialogItem->itemIndex, &text);
        setCell(*t.list, row, narrowText(text.c_str()));
    } else {
        bool inRange = m->value >= kWeightMin && m->value <= kWeightMax;
        setCell(*t.list, row, inRange ? std::to_string(static_cast<int>(m->value)) : t.value(row));
    }
    mdlDialog_listBoxDrawContents(db, table->itemIndex, row, -1);
    m->msgUnderstood = true;
}

void weightFieldHook(DialogItemMessage* m) { fieldHook(kWeights, kWeightTable, true, m); }
void styleFieldHook(DialogItemMessage* m) { fieldHook(kStyles, kStyleTable, false, m); }

void scratchFolderHook(DialogItemMessage* m) {
    if (m->messageType != DITEM_MESSAGE_SYNCHRONIZE && m->messageType != DITEM_MESSAGE_STATECHANGED &&
        m->messageType != DITEM_MESSAGE_ALLCREATED)
        return;
    // The folder text and its button are usable only for ScratchDirOption 2.
    bool enabled = s__globals.ScratchDirOption == 2;
    v_itemSetEnabled(m->db, rtype("dTxt"), kScratchFolderText, enabled);
    v_itemSetEnabled(m->db, rtype("pBtn"), kFolderButton, enabled);
    m->msgUnderstood = true;
}

void folderButtonHook(DialogItemMessage* m) {
    // Only button state 2 is handled; any other state is left to the host.
    if (m->messageType != DITEM_MESSAGE_BUTTON || m->buttonState != 2) return;
    m->msgUnderstood = true;
    // Only a result of 1 resynchronizes the folder text from s__globals.ScratchDir.
    if (j_folderChoose(s__globals.ScratchDir, "Select folder") != 1) return;
    if (DialogItem* text = mdlDialog_itemGetByTypeAndId(m->db, rtype("dTxt"), kScratchFolderText, 0))
        mdlDialog_itemSynch(m->db, text->itemIndex);
}

// Published anew at each opening, before the dialog is created.
const DialogHookInfo kSettingsHooks[] = {
    {kHookSettings, settingsHook},         {kHookSections, sectionsHook},
    {kHookWeightTable, weightTableHook},   {kHookStyleTable, styleTableHook},
    {kHookScratchFolder, scratchFolderHook}, {kHookFolderButton, folderButtonHook},
    {kHookWeightField, weightFieldHook},   {kHookStyleField, styleFieldHook},
};

}  // namespace

// Does nothing when the dialog has no such item.
void v_itemSetEnabled(MSDialogP db, std::uint32_t type, int id, bool enabled) {
    if (DialogItem* item = mdlDialog_itemGetByTypeAndId(db, type, id, 0))
        mdlDialog_itemSetEnabledState(db, item->itemIndex, enabled, true);
}

void v_itemSetVisible(MSDialogP db, std::uint32_t type, int id, bool visible) {
    DialogItem* item = mdlDialog_itemGetByTypeAndId(db, type, id, 0);
    if (!item) return;
    if (visible) mdlDialog_itemShow(db, item->itemIndex);
    else mdlDialog_itemHide(db, item->itemIndex, true);
}

// Mark 2 when SaveOnUnload is above 0, else 1. Does nothing when the dialog is closed or any of
// the menu bar, menu or item is not found; all three are looked up by kMenuBar.
void v_saveOnUnloadMark() {
    MSDialogP db = mdlDialog_find(kSettingsDialog, 0);
    if (!db) return;
    DialogItem* bar = mdlDialog_itemGetByTypeAndId(db, rtype("mBar"), kMenuBar, 0);
    MSMenuBarP menuBar = bar ? mdlDialog_menuBarGetP(db, bar->itemIndex) : nullptr;
    MSMenuP menu = menuBar ? mdlDialog_menuBarFindMenu(menuBar, RTYPE_PulldownMenu, kMenuBar) : nullptr;
    MSMenuItemP item = menu ? mdlDialog_menuBarFindItem(menuBar, menu, kMenuBar) : nullptr;
    if (item) mdlDialog_textPDMItemSetMark(item, s__globals.SaveOnUnload > 0 ? 2 : 1);
}

// Also refreshes the SaveOnUnload mark. Under PELMEND64 a name longer than 56 characters is
// abbreviated, and a failed abbreviation keeps the full name.
void v_settingsTitle(MSDialogP db) {
    if (!db) return;
    v_saveOnUnloadMark();
    WString name(pc_settingsFileName());
#ifdef PELMEND64
    if (static_cast<int>(name.size()) > kTitleNameMax) {
        WString shortName;
        if (mdlFile_abbreviateName(&shortName, name.c_str(), kTitleNameMax) == 0) name = shortName;
    }
#else
    (void)kTitleNameMax;
#endif
    WString title(formatText("%s - %s", "PelMender Settings", narrowText(name.c_str()).c_str()).c_str());
    mdlWindow_titleSet(db, title.c_str());
}

// Always refreshes title and mark; items true also resynchronizes every item from s__globals.
void v_settingsDialogRefresh(bool items) {
    MSDialogP db = mdlDialog_find(kSettingsDialog, 0);
    if (!db) return;
    v_settingsTitle(db);
    if (items) mdlDialog_itemsSynch(db);
}

// Validates and commits whatever is being edited in the focused item, so a value still being typed
// is written to its bound field of s__globals; without an open dialog or a focused item nothing
// happens.
void v_settingsDialogCommitEdit() {
    MSDialogP db = mdlDialog_find(kSettingsDialog, 0);
    if (!db) return;
    int focus = mdlDialog_focusItemIndexGet(db);
    if (focus >= 0) mdlDialog_itemValidateAndCommit(db, focus);
}

void v_settingsDialogOpen() {
    mdlDialog_hookPublish(static_cast<int>(sizeof kSettingsHooks / sizeof kSettingsHooks[0]), kSettingsHooks);
    // The title is set only after a successful open, which returns 0.
    if (mdlDialog_open(0, kSettingsDialog) != 0) return;
    v_settingsTitle(mdlDialog_find(kSettingsDialog, 0));
}
