// Dialog items: lookup by type and id, enabled and visible states, hooks'
// messages, bindings to published records, the tool settings window's items
// and the `item` key-ins that act as the user on them.
#include "dialog_internal.h"

#include <host/system.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

// Applies a value to the published field the access string names; callers treat an empty result as
// success and anything else as the error text to report.
std::string setKeyin(const std::string& target, const std::string& value);
// Copies the current bytes of the published field named by access into *bytes; false when it
// cannot be read, as valueText shows by returning "?".
bool publishedBytes(const std::string& access, std::vector<std::uint8_t>* bytes);

namespace {

// Unpacks a four-character type code, taking the first character from the highest byte: a code
// built from "abcd" puts 'a' in bits 24 to 31 and 'd' in bits 0 to 7.
std::string typeText(std::uint32_t t) {
    std::string s(4, ' ');
    for (int k = 0; k < 4; ++k) s[static_cast<std::size_t>(k)] = static_cast<char>((t >> (24 - 8 * k)) & 0xff);
    return s;
}

// Packs four characters the same way, first character highest, so typeText(typeCode(s)) gives s
// back; any string that is not exactly four long yields 0.
std::uint32_t typeCode(const std::string& s) {
    if (s.size() != 4) return 0;
    std::uint32_t t = 0;
    for (char c : s) t = t << 8 | static_cast<unsigned char>(c);
    return t;
}

// Bounds-checked access by vector position; the itemIndex of every item equals its position,
// because appendItems assigns it and mdlDialog_itemsFree renumbers after erasing.
HostItem* itemAt(MSDialogP db, int index) {
    if (!db || index < 0 || index >= static_cast<int>(db->items.size())) return nullptr;
    return &db->items[static_cast<std::size_t>(index)];
}

// Adds an "item" record whose text reads as dialog name, type, id and the change, so each state
// change can be traced to its item.
void noteItem(MSDialogP db, const HostItem& it, const std::string& what) {
    hostsim::Record r;
    r.kind = "item";
    r.id = it.item.id;
    r.text = db->name + " " + typeText(it.item.type) + " " + std::to_string(it.item.id) + " " + what;
    record(r);
}

// Sends an item message to the item's hook. Returns whether the hook handled it.
bool sendItem(MSDialogP db, int index, int type, int buttonState = 0, bool changed = false, double value = 0,
              int clickCount = 1) {
    // A null item, an item without a hook id or a dialog without an application ends here, before
    // any message is built.
    HostItem* it = itemAt(db, index);
    if (!it || !it->hookId || !db->app) return false;
    auto& hooks = D().appHooks[db->app];
    auto h = hooks.find(it->hookId);
    // The hook must be registered for the dialog's application and have an item function;
    // otherwise the message counts as not handled.
    if (h == hooks.end() || !h->second.item) return false;
    DialogItemMessage m{};
    m.messageType = type;
    m.db = db;
    m.dialogId = db->id;
    m.dialogItem = &it->item;
    m.itemArg = it->item.itemArg;
    m.buttonState = buttonState;
    m.reallyChanged = changed;
    m.value = value;
    m.clickCount = clickCount;
    DialogItemHookFunc f = h->second.item;
    // The hook runs through callApp on the local message, and its answer comes back in
    // m.msgUnderstood.
    callApp(db->app, [&] { f(&m); });
    return m.msgUnderstood;
}

// Every item gets CREATE before any item gets ALLCREATED, so a hook handling ALLCREATED can rely
// on all its sibling items having been created.
void createItems(MSDialogP db) {
    for (int i = 0; i < static_cast<int>(db->items.size()); ++i) sendItem(db, i, DITEM_MESSAGE_CREATE);
    for (int i = 0; i < static_cast<int>(db->items.size()); ++i) sendItem(db, i, DITEM_MESSAGE_ALLCREATED);
}

void destroyItems(MSDialogP db) {
    // DESTROY goes to every item while the items still exist; only after that is the vector
    // emptied.
    for (int i = 0; i < static_cast<int>(db->items.size()); ++i) sendItem(db, i, DITEM_MESSAGE_DESTROY);
    db->items.clear();
}

// "toolsettings" names the tool settings window, and only while it is open; any other name must be
// a whole decimal id (e.g. "12", not "12a" or "") and matches the first open dialog with that id.
MSDialogP dialogNamed(const std::string& name) {
    if (name == "toolsettings") return D().toolSettingsOpen ? &D().toolSettings : nullptr;
    char* end = nullptr;
    long id = std::strtol(name.c_str(), &end, 10);
    if (name.empty() || *end) return nullptr;
    for (auto& d : D().dialogs)
        if (d->open && d->id == id) return d.get();
    return nullptr;
}

}  // namespace

// A loaded resource: its type and its JSON.
struct HostResource {
    // Checked against "dilt" in mdlDialog_itemsLoad so that only item lists are appended.
    std::uint32_t type;
    nlohmann::json data;
};

// The menu bar of a dialog: the application's dialog menus ("dialogMenus") named by the item.
static std::shared_ptr<HostMenuBar> dialogMenuBar(App* app, const nlohmann::json& ids) {
    // Always returns a bar, which is empty when the application has no "dialogMenus"; ids naming
    // no entry there are skipped, so the bar can hold fewer menus than the item lists.
    auto bar = std::make_shared<HostMenuBar>();
    const nlohmann::json* rsc = appResource(app);
    if (!rsc || !rsc->contains("dialogMenus")) return bar;
    for (const auto& id : ids) {
        auto key = std::to_string(id.get<int>());
        if (!(*rsc)["dialogMenus"].contains(key)) continue;
        auto menu = std::make_unique<HostMenu>();
        menu->app = app;
        menu->id = id.get<int>();
        // Each resource item becomes an enabled, unmarked menu item carrying its label, search id
        // and key-in; missing fields default to empty text or 0.
        for (const auto& item : (*rsc)["dialogMenus"][key].value("items", nlohmann::json::array()))
            menu->items.push_back(HostMenuItem{item.value("label", std::string()), item.value("searchId", 0), true, false,
                                               item.value("keyin", std::string())});
        bar->menus.push_back(std::move(menu));
    }
    return bar;
}

// Turns each JSON item into a HostItem appended at the end; its itemIndex is its vector position
// at that moment.
static void appendItems(HostDialog* db, const nlohmann::json& items) {
    // Room for section panes, so that items loaded by a hook leave the
    // pointers of the message being handled valid.
    db->items.reserve(std::max<std::size_t>(db->items.size() + items.size(), 256));
    for (const auto& j : items) {
        HostItem it;
        it.item.type = typeCode(j.value("type", std::string()));
        it.item.id = j.value("id", 0);
        it.item.itemIndex = static_cast<int>(db->items.size());
        it.item.itemArg = j.value("arg", 0);
        it.hookId = j.value("hook", 0);
        it.access = j.value("access", std::string());
        it.label = j.value("label", std::string());
        // -1 means the list box has no indent field; rowIndent then returns no indent.
        it.indentInfo = j.value("indentInfo", -1);
        it.command = j.value("keyin", std::string());
        // Range checking happens only when both "min" and "max" are given; either one alone is
        // ignored.
        if (j.contains("min") && j.contains("max")) {
            it.ranged = true;
            it.minimum = j["min"].get<double>();
            it.maximum = j["max"].get<double>();
        }
        // A rect with other than four numbers leaves the item's default rect.
        if (j.contains("rect") && j["rect"].size() == 4)
            it.rect = BSIRect{j["rect"][0].get<int>(), j["rect"][1].get<int>(), j["rect"][2].get<int>(), j["rect"][3].get<int>()};
        if (it.item.type == rtype("mBar")) it.menuBar = dialogMenuBar(db->app, j.value("menus", nlohmann::json::array()));
        db->items.push_back(it);
    }
}

// Existing items are cleared without DESTROY messages, so callers that need those
// (toolSettingsFollow) send them first through destroyItems.
void loadItems(HostDialog* db, App* app, int id) {
    db->items.clear();
    const nlohmann::json* rsc = appResource(app);
    auto key = std::to_string(id);
    // A missing resource or dialog entry leaves the dialog with no items.
    if (!rsc || !rsc->contains("dialogs") || !(*rsc)["dialogs"].contains(key)) return;
    appendItems(db, (*rsc)["dialogs"][key].value("items", nlohmann::json::array()));
}

// Gives the JSON behind a resource file handle; the callers treat null as having no resources.
const nlohmann::json* resourceData(RscFileHandle handle);

// Only "dilt" item lists are served; any other type or a missing id fails with MDLERR_NOMORE. The
// returned object belongs to the caller, who releases it with mdlResource_free.
void* mdlResource_load(RscFileHandle handle, std::uint32_t type, int id) {
    const nlohmann::json* d = resourceData(handle);
    auto key = std::to_string(id);
    if (!d || type != rtype("dilt") || !d->contains("itemLists") || !(*d)["itemLists"].contains(key)) {
        fail(MDLERR_NOMORE);
        return nullptr;
    }
    return new HostResource{type, (*d)["itemLists"][key]};
}

void mdlResource_free(void* resource) { delete static_cast<HostResource*>(resource); }

int mdlDialog_itemsLoad(MSDialogP db, const void* itemList) {
    const auto* r = static_cast<const HostResource*>(itemList);
    // Only a list loaded by mdlResource_load with type "dilt" is accepted.
    if (!db || !r || r->type != rtype("dilt")) return fail(MDLERR_BADARG);
    // The new items start at this index, so only they get the CREATE and ALLCREATED messages;
    // earlier items are not messaged again.
    int first = static_cast<int>(db->items.size());
    appendItems(db, r->data);
    for (int i = first; i < static_cast<int>(db->items.size()); ++i) sendItem(db, i, DITEM_MESSAGE_CREATE);
    for (int i = first; i < static_cast<int>(db->items.size()); ++i) sendItem(db, i, DITEM_MESSAGE_ALLCREATED);
    return 0;
}

// Removes the items from firstIndex to lastIndex inclusive, after each has received DESTROY.
int mdlDialog_itemsFree(MSDialogP db, int firstIndex, int lastIndex) {
    if (!db) return fail(MDLERR_BADARG);
    int n = static_cast<int>(db->items.size());
    // A negative or too-large lastIndex means up to the last item: with 5 items, (2, -1) frees
    // indices 2 to 4.
    if (lastIndex < 0 || lastIndex >= n) lastIndex = n - 1;
    // Freeing from exactly the end is a no-op that succeeds: with 5 items, (5, -1) becomes (5, 4)
    // and returns 0, and an empty dialog with (0, -1) does the same; other empty or reversed
    // ranges fail.
    if (firstIndex < 0 || firstIndex > lastIndex) return firstIndex == n ? 0 : fail(MDLERR_BADARG);
    for (int i = firstIndex; i <= lastIndex; ++i) sendItem(db, i, DITEM_MESSAGE_DESTROY);
    db->items.erase(db->items.begin() + firstIndex, db->items.begin() + lastIndex + 1);
    // Items after the erased range move down, so their itemIndex is rewritten to keep matching
    // their new positions.
    for (int i = 0; i < static_cast<int>(db->items.size()); ++i) db->items[static_cast<std::size_t>(i)].item.itemIndex = i;
    return 0;
}

// Sends the created messages of a dialog's items (after mdlDialog_open).
void openedDialogItems(HostDialog* db) { createItems(db); }
// Sends DESTROY to each item and then empties the list.
void closingDialogItems(HostDialog* db) { destroyItems(db); }

// The tool settings window shows the items of the dialog the running tool
// names in its application's resources ("toolSettings": {"ID": DIALOG}) by
// the command id of its state or, when that names none, by the command
// number of the key-in that started it ("0x010A000000000000").
void toolSettingsFollow(App* app, int commandId) {
    // The dialog is looked up only while the tool settings window is open and an application is
    // given; otherwise dialogId stays 0 and the window is emptied.
    DialogState& d = D();
    HostDialog& ts = d.toolSettings;
    int dialogId = 0;
    const nlohmann::json* rsc = d.toolSettingsOpen && app ? appResource(app) : nullptr;
    if (rsc && rsc->contains("toolSettings")) {
        const nlohmann::json& table = (*rsc)["toolSettings"];
        char number[24];
        // The command number is formatted as 0x and sixteen upper-case hex digits, e.g. 0x10A
        // becomes "0x000000000000010A", to match the resource key exactly.
        std::snprintf(number, sizeof number, "0x%016llX", static_cast<unsigned long long>(app->lastCommand));
        // The command id key is tried before the command number, and the first key present wins.
        for (const std::string& key : {std::to_string(commandId), std::string(number)})
            if (!dialogId && table.contains(key)) dialogId = table[key].get<int>();
    }
    // A tool of the same application naming the same dialog keeps its items, with no DESTROY or
    // CREATE.
    if (dialogId && ts.app == app && ts.id == dialogId) return;  // the same items stay
    // Items are destroyed only while an application owns them; when ts.app is null there are no
    // live items to message.
    if (ts.app) destroyItems(&ts);
    ts.app = dialogId ? app : nullptr;
    ts.id = dialogId;
    ts.name = "tool settings";
    if (!dialogId) return;
    loadItems(&ts, app, dialogId);
    createItems(&ts);
}

// Returns the first item in vector order whose itemIndex is at least startIndex and whose type and
// id match, or null.
DialogItem* mdlDialog_itemGetByTypeAndId(MSDialogP db, std::uint32_t type, int id, int startIndex) {
    if (!db) return nullptr;
    for (auto& it : db->items)
        if (it.item.itemIndex >= startIndex && it.item.type == type && it.item.id == id) return &it.item;
    return nullptr;
}

int mdlDialog_itemSetEnabledState(MSDialogP db, int index, bool enabled, bool) {
    HostItem* it = itemAt(db, index);
    if (!it) return fail(MDLERR_BADARG);
    // A record is made only when the state actually changes; repeated calls with the same value
    // leave no trace.
    if (it->enabled != enabled) noteItem(db, *it, enabled ? "enabled" : "disabled");
    it->enabled = enabled;
    return 0;
}

int mdlDialog_itemShow(MSDialogP db, int index) {
    HostItem* it = itemAt(db, index);
    if (!it) return fail(MDLERR_BADARG);
    // Shows and hides are recorded only on a real change, as for the enabled state.
    if (!it->visible) noteItem(db, *it, "shown");
    it->visible = true;
    return 0;
}

int mdlDialog_itemHide(MSDialogP db, int index, bool) {
    HostItem* it = itemAt(db, index);
    if (!it) return fail(MDLERR_BADARG);
    if (it->visible) noteItem(db, *it, "hidden");
    it->visible = false;
    return 0;
}

bool mdlDialog_itemIsEnabled(MSDialogP db, int index) {
    HostItem* it = itemAt(db, index);
    return it && it->enabled;
}

bool mdlDialog_itemIsVisible(MSDialogP db, int index) {
    HostItem* it = itemAt(db, index);
    return it && it->visible;
}

// The item's hook gets SYNCHRONIZE; whether it handled the message does not change the result.
int mdlDialog_itemSynch(MSDialogP db, int index) {
    if (!itemAt(db, index)) return fail(MDLERR_BADARG);
    sendItem(db, index, DITEM_MESSAGE_SYNCHRONIZE);
    return 0;
}

// Synchronizes every item of a dialog.
void synchItems(MSDialogP db) {
    // Each item gets SYNCHRONIZE in index order; the dialog must not be null.
    for (int i = 0; i < static_cast<int>(db->items.size()); ++i) sendItem(db, i, DITEM_MESSAGE_SYNCHRONIZE);
}

int mdlDialog_itemGetText(MSDialogP db, int index, WString* text) {
    HostItem* it = itemAt(db, index);
    if (!it || !text) return fail(MDLERR_BADARG);
    // Returns the item's stored text, which is not read through its access string.
    text->assign(it->text);
    return 0;
}

// rgb holds count triples of red, green and blue bytes, up to 256 colours.
int mdlDialog_colorPickerSetColorTable(MSDialogP db, int index, const std::uint8_t* rgb, int count) {
    HostItem* it = itemAt(db, index);
    if (!it || !rgb || count < 0 || count > 256) return fail(MDLERR_BADARG);
    // The record names the first colours, so that one can tell whose palette it is.
    std::string first;
    for (int c = 0; c < std::min(count, 3); ++c)
        first += (c ? " " : "") + std::to_string(rgb[3 * c]) + "," + std::to_string(rgb[3 * c + 1]) + "," +
                 std::to_string(rgb[3 * c + 2]);
    // For example, count 5 starting with 255,0,0 0,255,0 0,0,255 records "colours 5 (255,0,0
    // 0,255,0 0,0,255 ...)"; count 0 records "colours 0 ()".
    noteItem(db, *it, "colours " + std::to_string(count) + (count > 3 ? " (" + first + " ...)" : " (" + first + ")"));
    return 0;
}

int mdlDialog_adjustPopDownHeight(MSDialogP db) { return db ? 0 : fail(MDLERR_BADARG); }

// item set|click|text DIALOG TYPE ID [VALUE]: the user acts on an item of an
// open dialog (DIALOG: toolsettings or a dialog id).
std::string itemKeyin(const std::vector<std::string>& w, const std::string& line) {
    // w is the line split into words: w[1] the verb, w[2] the dialog, w[3] the four-character
    // type, w[4] the decimal id.
    const char* usage = "usage: item set|click|text DIALOG TYPE ID [VALUE]";
    if (w.size() < 5) return usage;
    MSDialogP db = dialogNamed(w[2]);
    if (!db) return "dialog " + w[2] + " is not open";
    char* end = nullptr;
    long id = std::strtol(w[4].c_str(), &end, 10);
    if (*end) return usage;
    // A type of other than four characters becomes code 0, and only an item whose type is also 0
    // can match it.
    DialogItem* item = mdlDialog_itemGetByTypeAndId(db, typeCode(w[3]), static_cast<int>(id), 0);
    if (!item) return "no item " + w[3] + " " + w[4] + " in " + db->name;
    // itemIndex equals the vector position, so this reaches the item's host state.
    HostItem& it = db->items[static_cast<std::size_t>(item->itemIndex)];
    // When an item is both disabled and hidden, the message reports it as disabled.
    if (!it.enabled || !it.visible) return "item " + w[3] + " " + w[4] + " is " + (it.enabled ? "hidden" : "disabled");
    if (w[1] != "click" && (it.textAttributes & 0x04)) return "item " + w[3] + " " + w[4] + " is read-only";
    // The value: the rest of the line after the id.
    std::string value;
    {
        // The first five words are skipped and the rest is kept with its inner spaces, so "item
        // set 12 abcd 3 two words" gives "two words".
        std::istringstream in(line);
        std::string skip;
        for (int k = 0; k < 5; ++k) in >> skip;
        std::getline(in, value);
        std::size_t b = value.find_first_not_of(" \t");
        value = b == std::string::npos ? "" : value.substr(b);
    }
    if (w[1] == "click") {
        if (!value.empty()) return usage;
        // A push button's key-in in the resource file runs unless its hook handles the click.
        std::string command = it.command;
        // The button is pressed (state 1), then released (state 2); only the release decides
        // whether the key-in is queued.
        sendItem(db, item->itemIndex, DITEM_MESSAGE_BUTTON, 1);
        if (!sendItem(db, item->itemIndex, DITEM_MESSAGE_BUTTON, 2) && !command.empty())
            S().queuedKeyins.push_back(command);
        return "";
    }
    if (w[1] == "text") {
        // The text is stored and the hook told of the edit; nothing is committed to a bound field.
        it.text = wideOf(value);
        sendItem(db, item->itemIndex, DITEM_MESSAGE_TEXTEDITED);
        return "";
    }
    if (w[1] != "set" || value.empty()) return usage;
    bool changed = true;
    // The item's text takes the value even if setting the bound field fails below.
    it.text = wideOf(value);
    if (!it.access.empty()) {
        std::vector<std::uint8_t> before, after;
        // Bytes are compared before and after the write, so setting a field to the value it
        // already holds reports reallyChanged as false.
        publishedBytes(it.access, &before);
        std::string err = setKeyin(it.access, value);
        if (!err.empty()) return err;
        publishedBytes(it.access, &after);
        changed = before != after;
    }
    sendItem(db, item->itemIndex, DITEM_MESSAGE_STATECHANGED, 0, changed);
    return "";
}

// ------------------------------------------------------------- list boxes

namespace {

// Rows are the list's strings divided by the column count, truncating: 7 strings in 2 columns make
// 3 rows. The max guards against a column count of zero.
int rowCount(const HostItem& it) {
    if (!it.list) return 0;
    return static_cast<int>(mdlStringList_size(it.list)) / std::max(1, it.columns);
}

// A row's indent (one blank a unit) from the info field the list box's
// resource names ("indentInfo"), as a tree of rows shows its levels.
std::string rowIndent(const HostItem& it, int row) {
    // The item must name an info field that the list's strings actually carry.
    if (it.indentInfo < 0 || mdlStringList_infoFieldsPerString(it.list) <= it.indentInfo) return "";
    WCharCP text = nullptr;
    InfoField* info = nullptr;
    // The indent comes from the first cell of the row, at member row * columns.
    if (mdlStringList_getMember(&text, &info, it.list, static_cast<long>(row) * it.columns) != 0 || !info) return "";
    long units = static_cast<long>(info[it.indentInfo]);
    // The unit count is clamped to 0 to 200 blanks, so a negative value gives none and 500 gives
    // 200.
    return std::string(static_cast<std::size_t>(std::clamp(units, 0L, 200L)), ' ');
}

std::string cellText(const HostItem& it, int row, int column) {
    WCharCP text = nullptr;
    InfoField* info = nullptr;
    // Cells are stored row by row: with 3 columns, row 2 column 1 is member 7. A failed lookup
    // shows as empty text.
    if (mdlStringList_getMember(&text, &info, it.list, static_cast<long>(row) * it.columns + column) != 0) return "";
    return narrowOf(text);
}

}  // namespace

// The list is stored by pointer, not copied, so it must stay valid while the item uses it.
int mdlDialog_listBoxSetStrListP(MSDialogP db, int index, StringList* list, int columns) {
    HostItem* it = itemAt(db, index);
    if (!it || columns < 1) return fail(MDLERR_BADARG);
    it->list = list;
    it->columns = columns;
    // A selection past the end of the new list is dropped.
    if (it->selectedRow >= rowCount(*it)) it->selectedRow = -1;
    return 0;
}

StringList* mdlDialog_listBoxGetStrListP(MSDialogP db, int index) {
    HostItem* it = itemAt(db, index);
    return it ? it->list : nullptr;
}

// Only one row can be selected, so starting with *row at -1 returns the selected row and a second
// call with that row returns not found; *column is written only when a row is found.
int mdlDialog_listBoxGetNextSelection(MSDialogP db, int index, bool* found, int* row, int* column) {
    HostItem* it = itemAt(db, index);
    if (!it || !found || !row) return fail(MDLERR_BADARG);
    *found = it->selectedRow >= 0 && it->selectedRow > *row && it->selectedRow < rowCount(*it);
    if (*found) *row = it->selectedRow;
    if (*found && column) *column = 0;
    return 0;
}

int mdlDialog_listBoxSelectCells(MSDialogP db, int index, int firstRow, int lastRow, bool select) {
    HostItem* it = itemAt(db, index);
    // The whole range must lie within the current rows.
    if (!it || firstRow < 0 || lastRow < firstRow || lastRow >= rowCount(*it)) return fail(MDLERR_BADARG);
    // One row is selected at a time: the last of the range.
    if (select) it->selectedRow = lastRow;
    else if (it->selectedRow >= firstRow && it->selectedRow <= lastRow) it->selectedRow = -1;
    return 0;
}

// Row -1 means all rows; otherwise the record shows the text of the row's last column.
int mdlDialog_listBoxDrawContents(MSDialogP db, int index, int row, int) {
    HostItem* it = itemAt(db, index);
    if (!it || row < -1 || row >= rowCount(*it)) return fail(MDLERR_BADARG);
    noteItem(db, *it, row < 0 ? "rows redrawn" : "row " + std::to_string(row) + " redrawn: " + cellText(*it, row, it->columns - 1));
    return 0;
}

// ------------------------------------------------------------- text items

namespace {

// The published field an access string names, with an index that may itself
// be a published field ("s.LineWeight[s.LineWeightSel]"): "var.field[N]".
std::string resolvedAccess(const std::string& access) {
    // Only an access ending in "]" with a non-numeric index is rewritten; any other access is
    // returned unchanged.
    auto br = access.find('[');
    if (br == std::string::npos || access.back() != ']') return access;
    std::string inner = access.substr(br + 1, access.size() - br - 2);
    if (!inner.empty() && inner.find_first_not_of("0123456789") == std::string::npos) return access;
    std::vector<std::uint8_t> bytes;
    // The index field must be exactly 4 bytes; it is then read as a 32-bit integer in host byte
    // order, so if s.LineWeightSel holds 3 the result is "s.LineWeight[3]".
    if (!publishedBytes(inner, &bytes) || bytes.size() != 4) return access;
    std::int32_t n;
    std::memcpy(&n, bytes.data(), 4);
    return access.substr(0, br) + "[" + std::to_string(n) + "]";
}

// Splits at the first dot into variable and field, drops any index from the field, and searches
// only the first published record with that variable name.
const PublishedField* fieldOf(const std::string& access) {
    auto dot = access.find('.');
    if (dot == std::string::npos) return nullptr;
    std::string var = access.substr(0, dot), field = access.substr(dot + 1);
    field = field.substr(0, field.find('['));
    for (const Published& p : D().published)
        if (p.name == var) {
            auto it = p.fields.find(field);
            return it == p.fields.end() ? nullptr : &it->second;
        }
    return nullptr;
}

// The bound value as the item shows it.
std::string valueText(const HostItem& it) {
    // An unbound item shows its own text.
    if (it.access.empty()) return narrowOf(it.text.c_str());
    std::string access = resolvedAccess(it.access);
    const PublishedField* f = fieldOf(access);
    std::vector<std::uint8_t> bytes;
    if (!f || !publishedBytes(access, &bytes)) return "?";
    std::size_t index = 0;
    auto br = access.find('[');
    // The index is read from the resolved access, so a field-valued index has already been
    // replaced by its number.
    if (br != std::string::npos) index = std::stoul(access.substr(br + 1));
    if (f->type == "char") {
        // Text fields are stride bytes per element; with stride 0 the whole field is one string.
        // The text ends at the first NUL within the element.
        std::size_t at = f->stride ? index * f->stride : 0, room = f->stride ? f->stride : bytes.size();
        if (at + room > bytes.size()) return "?";
        const char* t = reinterpret_cast<const char*>(bytes.data()) + at;
        return std::string(t, strnlen(t, room));
    }
    // An index at or past the field's element count shows "?".
    if (index >= f->count) return "?";
    const std::uint8_t* b = bytes.data() + index * f->size;
    char out[64];
    if (f->type == "double") {
        double v;
        std::memcpy(&v, b, 8);
        std::snprintf(out, sizeof out, "%g", v);
    } else if (f->type == "float") {
        float v;
        std::memcpy(&v, b, 4);
        std::snprintf(out, sizeof out, "%g", static_cast<double>(v));
    } else {
        long long v = 0;
        // A type starting with 'i' is read as signed, any other as unsigned: two bytes holding
        // 0xFFFF show as -1 or 65535.
        bool isSigned = f->type[0] == 'i';
        if (f->size == 1) v = isSigned ? static_cast<std::int8_t>(b[0]) : b[0];
        else if (f->size == 2) {
            std::int16_t x;
            std::memcpy(&x, b, 2);
            v = isSigned ? x : static_cast<std::uint16_t>(x);
        } else if (f->size == 4) {
            std::int32_t x;
            std::memcpy(&x, b, 4);
            v = isSigned ? x : static_cast<std::uint32_t>(x);
        } else {
            // Any size other than 1, 2 or 4 is read as 8 bytes into a signed long long.
            std::memcpy(&v, b, 8);
        }
        std::snprintf(out, sizeof out, "%lld", v);
    }
    return out;
}

bool numericField(const HostItem& it) {
    // An item is numeric when its bound field exists and is not text; unbound items never count as
    // numeric.
    const PublishedField* f = it.access.empty() ? nullptr : fieldOf(resolvedAccess(it.access));
    return f && f->type != "char";
}

// Commits a text item's pending edit; an error text when it is refused.
std::string commitEdit(MSDialogP db, int index) {
    HostItem* it = itemAt(db, index);
    if (!it || !it->pending) return "";
    // Pending is cleared before validating, so a refused edit is not retried and its text is
    // replaced by the bound value.
    it->pending = false;
    std::string text = narrowOf(it->text.c_str());
    std::size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
    // Blanks and tabs at both ends are dropped; text that is all blanks becomes empty.
    text = b == std::string::npos ? "" : text.substr(b, e - b + 1);
    std::string name = typeText(it->item.type) + " " + std::to_string(it->item.id);
    if (numericField(*it)) {
        char* end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        // The whole text must parse as a finite number, so "", "3x" and "inf" are refused.
        if (text.empty() || *end || !std::isfinite(v)) {
            it->text = wideOf(valueText(*it));
            return name + " takes a number, not \"" + text + "\"";
        }
        // SETVALUE reaches the hook before the range check. The item is looked up again after it
        // because the hook may load or free items.
        sendItem(db, index, DITEM_MESSAGE_SETVALUE, 0, false, v);
        it = itemAt(db, index);
        if (!it) return "";
        // With min 0 and max 10, "12" is answered "… takes 0 to 10, not 12" and the text reverts
        // to the bound value.
        if (it->ranged && (v < it->minimum || v > it->maximum)) {
            it->text = wideOf(valueText(*it));
            char range[96];
            std::snprintf(range, sizeof range, " takes %g to %g, not %s", it->minimum, it->maximum, text.c_str());
            return name + range;
        }
    }
    bool changed = true;
    if (!it->access.empty()) {
        // Writes go to the resolved access, so an indexed field updates the element the index
        // field currently selects.
        std::string access = resolvedAccess(it->access);
        std::vector<std::uint8_t> before, after;
        publishedBytes(access, &before);
        std::string err = setKeyin(access, text);
        if (!err.empty()) {
            it->text = wideOf(valueText(*it));
            return name + ": " + err;
        }
        publishedBytes(access, &after);
        // reallyChanged is true for unbound items and otherwise only when the field's bytes differ
        // after the write.
        changed = before != after;
    }
    sendItem(db, index, DITEM_MESSAGE_STATECHANGED, 0, changed);
    return "";
}

}  // namespace

MSMenuBarP mdlDialog_menuBarGetP(MSDialogP db, int index) {
    HostItem* it = itemAt(db, index);
    return it ? it->menuBar.get() : nullptr;
}

int mdlDialog_itemsGetCount(MSDialogP db) { return db ? static_cast<int>(db->items.size()) : 0; }

int mdlDialog_itemSetText(MSDialogP db, int index, WCharCP text) {
    HostItem* it = itemAt(db, index);
    if (!it || !text) return fail(MDLERR_BADARG);
    // Sets the shown text only, with no message to the hook and no commit to a bound field.
    it->text = text;
    return 0;
}

int mdlDialog_focusItemIndexGet(MSDialogP db) { return db ? db->focus : -1; }

// A refused commit is shown to the user through hostNotice and also returned as MDLERR_BADARG; an
// item with no pending edit succeeds at once.
int mdlDialog_itemValidateAndCommit(MSDialogP db, int index) {
    if (!itemAt(db, index)) return fail(MDLERR_BADARG);
    std::string err = commitEdit(db, index);
    if (err.empty()) return 0;
    hostNotice(err);
    return fail(MDLERR_BADARG);
}

int mdlDialog_itemSetLabel(MSDialogP db, int index, WCharCP label) {
    HostItem* it = itemAt(db, index);
    if (!it || !label) return fail(MDLERR_BADARG);
    it->label = narrowOf(label);
    return 0;
}

// ---------------------------------------------------------------- drawing

namespace {

// Adds a "draw" record under the dialog's id, with its name followed by the drawn shape.
void noteDraw(MSDialogP db, const std::string& what) {
    hostsim::Record r;
    r.kind = "draw";
    r.id = db->id;
    r.text = db->name + " " + what;
    record(r);
}

}  // namespace

struct HostIcon {
    int id, width, height;
};

int mdlDialog_itemDraw(MSDialogP db, int index) {
    // The item's hook does the drawing on DRAW; this host only delivers the message.
    if (!itemAt(db, index)) return fail(MDLERR_BADARG);
    sendItem(db, index, DITEM_MESSAGE_DRAW);
    return 0;
}

int mdlDialog_itemGetRect(MSDialogP db, int index, BSIRect* rect) {
    HostItem* it = itemAt(db, index);
    if (!it || !rect) return fail(MDLERR_BADARG);
    *rect = it->rect;
    return 0;
}

int mdlWindow_lineDraw(MSDialogP db, int x1, int y1, int x2, int y2, int color, int style) {
    if (!db) return fail(MDLERR_BADARG);
    noteDraw(db, "line " + std::to_string(x1) + "," + std::to_string(y1) + " " + std::to_string(x2) + "," +
                     std::to_string(y2) + " colour " + std::to_string(color) + " style " + std::to_string(style));
    return 0;
}

int mdlDialog_rectDrawBeveled(MSDialogP db, const BSIRect* r, bool raised) {
    if (!db || !r) return fail(MDLERR_BADARG);
    noteDraw(db, std::string(raised ? "raised" : "sunken") + " bevel " + std::to_string(r->left) + "," +
                     std::to_string(r->top) + " " + std::to_string(r->right) + "," + std::to_string(r->bottom));
    return 0;
}

int mdlWindow_rectFillByRGB(MSDialogP db, const BSIRect* r, int red, int green, int blue) {
    // Each colour channel must lie from 0 to 255.
    if (!db || !r || red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255) return fail(MDLERR_BADARG);
    noteDraw(db, "fill " + std::to_string(r->left) + "," + std::to_string(r->top) + " " + std::to_string(r->right) + "," +
                     std::to_string(r->bottom) + " rgb " + std::to_string(red) + "," + std::to_string(green) + "," +
                     std::to_string(blue));
    return 0;
}

// The icon keeps only its id and size from the resource's "icons" entry, with missing sizes as 0;
// it belongs to the caller until mdlResource_iconFree.
IconP mdlResource_iconLoad(RscFileHandle handle, int id) {
    const nlohmann::json* d = resourceData(handle);
    auto key = std::to_string(id);
    if (!d || !d->contains("icons") || !(*d)["icons"].contains(key)) {
        fail(MDLERR_NOMORE);
        return nullptr;
    }
    const auto& icon = (*d)["icons"][key];
    return new HostIcon{id, icon.value("width", 0), icon.value("height", 0)};
}

void mdlResource_iconFree(IconP icon) { delete icon; }

int mdlIcon_getSize(IconP icon, int* width, int* height) {
    if (!icon || !width || !height) return fail(MDLERR_BADARG);
    *width = icon->width;
    *height = icon->height;
    return 0;
}

int mdlWindow_iconDraw(MSDialogP db, IconP icon, int x, int y, int color) {
    if (!db || !icon) return fail(MDLERR_BADARG);
    noteDraw(db, "icon " + std::to_string(icon->id) + " at " + std::to_string(x) + "," + std::to_string(y) + " colour " +
                     std::to_string(color));
    return 0;
}

// -------------------------------------------------------------- key-ins

std::string dialogKeyin(const std::vector<std::string>& w);

namespace {

// Commits the edit of the item the user was typing into (as leaving it does).
std::string leaveFocus(MSDialogP db, int next) {
    // Nothing is committed when no item has focus or the focus stays on the same item.
    if (db->focus < 0 || db->focus == next) return "";
    int old = db->focus;
    // Focus is cleared before committing, so it stays cleared even when the commit is refused.
    db->focus = -1;
    return commitEdit(db, old);
}

// Skips skipWords blank-separated words and returns the rest of the line without its leading
// blanks and tabs.
std::string restOfLine(const std::string& line, int skipWords) {
    std::istringstream in(line);
    std::string skip, value;
    for (int k = 0; k < skipWords; ++k) in >> skip;
    std::getline(in, value);
    std::size_t b = value.find_first_not_of(" \t");
    return b == std::string::npos ? "" : value.substr(b);
}

}  // namespace

// What the user sees of a dialog: each item with type, id, label, value and
// states; list boxes with their rows; menu bars with their items.
std::string dialogText(MSDialogP db) {
    std::ostringstream out;
    out << db->name;
    if (!db->title.empty()) out << " \"" << db->title << "\"";
    for (const HostItem& it : db->items) {
        out << "\n  " << it.item.itemIndex << " " << typeText(it.item.type) << " " << it.item.id;
        if (!it.label.empty()) out << " \"" << it.label << "\"";
        // List boxes show their row count and menu bars their menu count instead of a value; other
        // items show a value only when they are bound or have text.
        if (it.item.type == rtype("lBox")) {
            out << " rows " << rowCount(it);
        } else if (it.item.type == rtype("mBar")) {
            out << " menus " << (it.menuBar ? it.menuBar->menus.size() : 0);
        } else if (!it.access.empty() || !it.text.empty()) {
            // While an edit is pending the typed text is shown, not the bound value.
            out << " = \"" << (it.pending || it.access.empty() ? narrowOf(it.text.c_str()) : valueText(it)) << "\"";
            if (it.pending) out << " (editing)";
        }
        if (!it.enabled) out << " disabled";
        if (!it.visible) out << " hidden";
        if (db->focus == it.item.itemIndex) out << " focused";
        for (int r = 0; r < rowCount(it); ++r) {
            // The selected row is marked "*", and its cells follow the indent, separated by " | ".
            out << "\n      " << (r == it.selectedRow ? "* " : "  ") << r << ":" << rowIndent(it, r);
            for (int c = 0; c < it.columns; ++c) out << (c ? " | " : " ") << cellText(it, r, c);
        }
        if (it.menuBar)
            for (const auto& m : it.menuBar->menus)
                for (const auto& mi : m->items)
                    out << "\n      [" << (mi.marked ? "x" : " ") << "] " << mi.searchId << " " << mi.label
                        << (mi.enabled ? "" : " (disabled)");
    }
    return out.str();
}

std::string dialogManagerKeyinNow(const std::vector<std::string>& w, const std::string& line, bool* handled);

// The dialog manager's key-ins (the others of `dialog` and `item` stay with
// dialogKeyin and itemKeyin): *handled tells whether this was one of them.
// Dialogs that a hook asked to close close once the key-in is done.
std::string dialogManagerKeyin(const std::vector<std::string>& w, const std::string& line, bool* handled) {
    // Queued closes run even when the key-in failed.
    std::string err = dialogManagerKeyinNow(w, line, handled);
    closeQueuedDialogs();
    return err;
}

std::string dialogManagerKeyinNow(const std::vector<std::string>& w, const std::string& line, bool* handled) {
    *handled = true;
    std::string verb = w.size() > 1 ? toLower(w[1]) : "";
    if (w[0] == "dialog" && verb == "list") {
        if (w.size() != 2) return "usage: dialog list";
        std::string text;
        // Lists one line per open dialog with its id, quoted title and any "(modal)", and adds
        // "toolsettings" at the end while that window is open.
        for (auto& d : D().dialogs)
            if (d->open)
                text += (text.empty() ? "" : "\n") + std::to_string(d->id) + " \"" + d->title + "\"" +
                        (d->modal ? " (modal)" : "");
        if (D().toolSettingsOpen) text += (text.empty() ? "" : "\n") + std::string("toolsettings");
        hostNotice(text.empty() ? "no dialogs open" : text);
        return "";
    }
    if (w[0] == "dialog" && verb == "open") {
        // The user opens an application's dialog, as its menu item or tool box button would.
        if (w.size() != 3 && w.size() != 4) return "usage: dialog open ID [APPLICATION]";
        char* end = nullptr;
        long id = std::strtol(w[2].c_str(), &end, 10);
        if (w[2].empty() || *end) return "usage: dialog open ID [APPLICATION]";
        // The first application, or only the named one, whose resources hold the dialog id opens
        // it; the id is looked up as it was typed.
        for (auto& app : S().apps) {
            if (w.size() == 4 && app->name != toLower(w[3])) continue;
            const nlohmann::json* rsc = appResource(app.get());
            if (!rsc || !rsc->contains("dialogs") || !(*rsc)["dialogs"].contains(w[2])) continue;
            callApp(app.get(), [&] { mdlDialog_open(0, static_cast<int>(id)); });
            return "";
        }
        return "no application has a dialog " + w[2];
    }
    if (w[0] == "dialog" && verb == "show") {
        if (w.size() != 3) return "usage: dialog show ID|toolsettings";
        MSDialogP db = dialogNamed(w[2]);
        if (!db) return "dialog " + w[2] + " is not open";
        hostNotice(dialogText(db));
        return "";
    }
    if (w[0] == "dialog" && verb == "action") {
        if (w.size() != 4) return "usage: dialog action ID ok|cancel|help|CODE";
        MSDialogP db = dialogNamed(w[2]);
        // The tool settings window takes no actions.
        if (!db || db == &D().toolSettings) return "dialog " + w[2] + " is not open";
        std::string a = toLower(w[3]);
        // "ok" becomes 3, "cancel" 4 and "help" ACTIONBUTTON_HELP; any other word must be a number
        // from 1 to 1000.
        int code = a == "ok" ? 3 : a == "cancel" ? 4 : a == "help" ? ACTIONBUTTON_HELP : 0;
        if (!code) {
            char* end = nullptr;
            long v = std::strtol(a.c_str(), &end, 10);
            if (a.empty() || *end || v <= 0 || v > 1000) return "no action button " + w[3] + " (ok, cancel, help or a number)";
            code = static_cast<int>(v);
        }
        if (code != 4) {  // cancel leaves an edit uncommitted
            std::string err = leaveFocus(db, -1);
            if (!err.empty()) return err;
        }
        // The action itself is passed on to dialogKeyin with its numeric code.
        return dialogKeyin({"dialog", "action", w[2], std::to_string(code)});
    }
    if (w[0] == "item" && verb == "menu") {
        if (w.size() != 4) return "usage: item menu DIALOG SEARCHID";
        MSDialogP db = dialogNamed(w[2]);
        if (!db) return "dialog " + w[2] + " is not open";
        char* end = nullptr;
        long searchId = std::strtol(w[3].c_str(), &end, 10);
        if (*end || w[3].empty()) return "usage: item menu DIALOG SEARCHID";
        // Only visible menu bars are searched, and the first menu item with the search id decides;
        // one without a key-in does nothing.
        for (const HostItem& it : db->items)
            if (it.menuBar && it.visible)
                for (const auto& m : it.menuBar->menus)
                    for (const auto& mi : m->items)
                        if (mi.searchId == searchId) {
                            if (!mi.enabled) return "menu item " + w[3] + " is disabled";
                            if (mi.command.empty()) return "";
                            S().queuedKeyins.push_back(mi.command);
                            return "";
                        }
        return "no menu item " + w[3] + " in " + db->name;
    }
    if (w[0] != "item" || (verb != "type" && verb != "text" && verb != "row" && verb != "open" && verb != "option" &&
                           verb != "click" && verb != "set")) {
        *handled = false;
        return "";
    }
    // Row and open take a ROW, click takes nothing, the rest take a VALUE.
    const std::string usage = "usage: item " + verb + " DIALOG TYPE ID " +
                              (verb == "row" || verb == "open" ? "ROW" : verb == "click" ? "" : "VALUE");
    if (w.size() < 5) return usage;
    MSDialogP db = dialogNamed(w[2]);
    if (!db) return "dialog " + w[2] + " is not open";
    char* end = nullptr;
    long id = std::strtol(w[4].c_str(), &end, 10);
    if (*end) return usage;
    DialogItem* item = mdlDialog_itemGetByTypeAndId(db, typeCode(w[3]), static_cast<int>(id), 0);
    if (!item) return "no item " + w[3] + " " + w[4] + " in " + db->name;
    int index = item->itemIndex;
    HostItem* it = itemAt(db, index);
    if (!it->enabled || !it->visible) return "item " + w[3] + " " + w[4] + " is " + (it->enabled ? "hidden" : "disabled");
    // The value keeps its inner spaces, as in itemKeyin.
    std::string value = restOfLine(line, 5);
    if (verb == "click" || verb == "set" || verb == "option") {
        // Leaving a text item commits its edit; then the item acts.
        std::string err = leaveFocus(db, -1);
        if (!err.empty()) return err;
        // Only a bound toggle button clicked without a value gets this path; the item is looked up
        // again after the hook because the hook may change the items.
        if (verb == "click" && value.empty() && it->item.type == rtype("tBtn") && !it->access.empty()) {
            // A toggle button flips its field unless its hook handles the click.
            sendItem(db, index, DITEM_MESSAGE_BUTTON, 1);
            if (sendItem(db, index, DITEM_MESSAGE_BUTTON, 2)) return "";
            it = itemAt(db, index);
            if (!it) return "";
            std::vector<std::string> v{"item", "set", w[2], w[3], w[4]};
            // The flip reads the shown value: "0" becomes "1" and anything else becomes "0".
            return itemKeyin(v, "item set " + w[2] + " " + w[3] + " " + w[4] + " " + (valueText(*it) == "0" ? "1" : "0"));
        }
        std::vector<std::string> v(w);
        // "option" is carried out as "set".
        v[1] = verb == "option" ? "set" : verb;
        *handled = true;
        return itemKeyin(v, line);
    }
    if (verb == "text" || verb == "type") {
        // "type" needs a value word, while "text" may set empty text.
        if (w.size() < 6 && verb == "type") return usage;
        // Another item's pending edit is committed before the focus moves here; FOCUSIN goes only
        // to an item gaining focus.
        std::string err = leaveFocus(db, index);
        if (!err.empty()) return err;
        if (db->focus != index) {
            db->focus = index;
            sendItem(db, index, DITEM_MESSAGE_FOCUSIN);
        }
        it = itemAt(db, index);
        if (!it) return "";
        it->text = wideOf(value);
        // The text stays pending until focus leaves or "type" commits it, and dialogText shows it
        // as editing.
        it->pending = true;
        sendItem(db, index, DITEM_MESSAGE_TEXTEDITED);
        // "type" commits at once, so the number and range checks of commitEdit apply; "text"
        // leaves the edit open.
        return verb == "type" ? commitEdit(db, index) : "";
    }
    // row / open: select a list row (and double-click it).
    if (w.size() != 6) return usage;
    if (it->item.type != rtype("lBox")) return "item " + w[3] + " " + w[4] + " is no list box";
    long row = std::strtol(w[5].c_str(), &end, 10);
    if (*end || w[5].empty()) return usage;
    int rows = rowCount(*it);
    // Rows count from 0, so with 3 rows, row 3 is refused.
    if (row < 0 || row >= rows)
        return "row " + w[5] + " is past the end of the list (" + std::to_string(rows) + " rows)";
    std::string err = leaveFocus(db, index);
    if (!err.empty()) return err;
    if (db->focus != index) {
        db->focus = index;
        sendItem(db, index, DITEM_MESSAGE_FOCUSIN);
    }
    it = itemAt(db, index);
    if (!it) return "";
    // Choosing the row already selected still sends both messages, with reallyChanged false.
    bool changed = it->selectedRow != row;
    it->selectedRow = static_cast<int>(row);
    sendItem(db, index, DITEM_MESSAGE_SELECTIONCHANGED);
    sendItem(db, index, DITEM_MESSAGE_STATECHANGED, 0, changed);
    // "open" adds a release with a click count of 2, as a double-click on the row.
    if (verb == "open") sendItem(db, index, DITEM_MESSAGE_BUTTON, 2, false, 0, 2);
    return "";
}
