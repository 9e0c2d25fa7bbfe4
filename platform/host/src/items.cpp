// Dialog items: lookup by type and id, enabled and visible states, hooks'
// messages, bindings to published records, the tool settings window's items
// and the `item` key-ins that act as the user on them.
#include "dialog_internal.h"

#include <sstream>

std::string setKeyin(const std::string& target, const std::string& value);
bool publishedBytes(const std::string& access, std::vector<std::uint8_t>* bytes);

namespace {

std::string typeText(std::uint32_t t) {
    std::string s(4, ' ');
    for (int k = 0; k < 4; ++k) s[static_cast<std::size_t>(k)] = static_cast<char>((t >> (24 - 8 * k)) & 0xff);
    return s;
}

std::uint32_t typeCode(const std::string& s) {
    if (s.size() != 4) return 0;
    std::uint32_t t = 0;
    for (char c : s) t = t << 8 | static_cast<unsigned char>(c);
    return t;
}

HostItem* itemAt(MSDialogP db, int index) {
    if (!db || index < 0 || index >= static_cast<int>(db->items.size())) return nullptr;
    return &db->items[static_cast<std::size_t>(index)];
}

void noteItem(MSDialogP db, const HostItem& it, const std::string& what) {
    hostsim::Record r;
    r.kind = "item";
    r.id = it.item.id;
    r.text = db->name + " " + typeText(it.item.type) + " " + std::to_string(it.item.id) + " " + what;
    record(r);
}

// Sends an item message to the item's hook. Returns whether the hook handled it.
bool sendItem(MSDialogP db, int index, int type, int buttonState = 0, bool changed = false) {
    HostItem* it = itemAt(db, index);
    if (!it || !it->hookId || !db->app) return false;
    auto& hooks = D().appHooks[db->app];
    auto h = hooks.find(it->hookId);
    if (h == hooks.end() || !h->second.item) return false;
    DialogItemMessage m{};
    m.messageType = type;
    m.db = db;
    m.dialogItem = &it->item;
    m.itemArg = it->item.itemArg;
    m.buttonState = buttonState;
    m.reallyChanged = changed;
    DialogItemHookFunc f = h->second.item;
    callApp(db->app, [&] { f(&m); });
    return m.msgUnderstood;
}

void createItems(MSDialogP db) {
    for (int i = 0; i < static_cast<int>(db->items.size()); ++i) sendItem(db, i, DITEM_MESSAGE_CREATE);
    for (int i = 0; i < static_cast<int>(db->items.size()); ++i) sendItem(db, i, DITEM_MESSAGE_ALLCREATED);
}

void destroyItems(MSDialogP db) {
    for (int i = 0; i < static_cast<int>(db->items.size()); ++i) sendItem(db, i, DITEM_MESSAGE_DESTROY);
    db->items.clear();
}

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
    std::uint32_t type;
    nlohmann::json data;
};

static void appendItems(HostDialog* db, const nlohmann::json& items) {
    for (const auto& j : items) {
        HostItem it;
        it.item.type = typeCode(j.value("type", std::string()));
        it.item.id = j.value("id", 0);
        it.item.itemIndex = static_cast<int>(db->items.size());
        it.item.itemArg = j.value("arg", 0);
        it.hookId = j.value("hook", 0);
        it.access = j.value("access", std::string());
        db->items.push_back(it);
    }
}

void loadItems(HostDialog* db, App* app, int id) {
    db->items.clear();
    const nlohmann::json* rsc = appResource(app);
    auto key = std::to_string(id);
    if (!rsc || !rsc->contains("dialogs") || !(*rsc)["dialogs"].contains(key)) return;
    appendItems(db, (*rsc)["dialogs"][key].value("items", nlohmann::json::array()));
}

const nlohmann::json* resourceData(RscFileHandle handle);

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
    if (!db || !r || r->type != rtype("dilt")) return fail(MDLERR_BADARG);
    int first = static_cast<int>(db->items.size());
    appendItems(db, r->data);
    for (int i = first; i < static_cast<int>(db->items.size()); ++i) sendItem(db, i, DITEM_MESSAGE_CREATE);
    for (int i = first; i < static_cast<int>(db->items.size()); ++i) sendItem(db, i, DITEM_MESSAGE_ALLCREATED);
    return 0;
}

int mdlDialog_itemsFree(MSDialogP db, int firstIndex, int lastIndex) {
    if (!db) return fail(MDLERR_BADARG);
    int n = static_cast<int>(db->items.size());
    if (lastIndex < 0 || lastIndex >= n) lastIndex = n - 1;
    if (firstIndex < 0 || firstIndex > lastIndex) return firstIndex == n ? 0 : fail(MDLERR_BADARG);
    for (int i = firstIndex; i <= lastIndex; ++i) sendItem(db, i, DITEM_MESSAGE_DESTROY);
    db->items.erase(db->items.begin() + firstIndex, db->items.begin() + lastIndex + 1);
    for (int i = 0; i < static_cast<int>(db->items.size()); ++i) db->items[static_cast<std::size_t>(i)].item.itemIndex = i;
    return 0;
}

// Sends the created messages of a dialog's items (after mdlDialog_open).
void openedDialogItems(HostDialog* db) { createItems(db); }
void closingDialogItems(HostDialog* db) { destroyItems(db); }

// The tool settings window shows the items of the dialog the running command
// names in its application's resources ("toolSettings": {"COMMAND": DIALOG}).
void toolSettingsFollow(App* app, int commandId) {
    DialogState& d = D();
    HostDialog& ts = d.toolSettings;
    int dialogId = 0;
    if (d.toolSettingsOpen && app) {
        const nlohmann::json* rsc = appResource(app);
        auto key = std::to_string(commandId);
        if (rsc && rsc->contains("toolSettings") && (*rsc)["toolSettings"].contains(key))
            dialogId = (*rsc)["toolSettings"][key].get<int>();
    }
    if (dialogId && ts.app == app && ts.id == dialogId) return;  // the same items stay
    if (ts.app) destroyItems(&ts);
    ts.app = dialogId ? app : nullptr;
    ts.id = dialogId;
    ts.name = "tool settings";
    if (!dialogId) return;
    loadItems(&ts, app, dialogId);
    createItems(&ts);
}

DialogItem* mdlDialog_itemGetByTypeAndId(MSDialogP db, std::uint32_t type, int id, int startIndex) {
    if (!db) return nullptr;
    for (auto& it : db->items)
        if (it.item.itemIndex >= startIndex && it.item.type == type && it.item.id == id) return &it.item;
    return nullptr;
}

int mdlDialog_itemSetEnabledState(MSDialogP db, int index, bool enabled, bool) {
    HostItem* it = itemAt(db, index);
    if (!it) return fail(MDLERR_BADARG);
    if (it->enabled != enabled) noteItem(db, *it, enabled ? "enabled" : "disabled");
    it->enabled = enabled;
    return 0;
}

int mdlDialog_itemShow(MSDialogP db, int index) {
    HostItem* it = itemAt(db, index);
    if (!it) return fail(MDLERR_BADARG);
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

int mdlDialog_itemSynch(MSDialogP db, int index) {
    if (!itemAt(db, index)) return fail(MDLERR_BADARG);
    sendItem(db, index, DITEM_MESSAGE_SYNCHRONIZE);
    return 0;
}

// Synchronizes every item of a dialog.
void synchItems(MSDialogP db) {
    for (int i = 0; i < static_cast<int>(db->items.size()); ++i) sendItem(db, i, DITEM_MESSAGE_SYNCHRONIZE);
}

int mdlDialog_itemGetText(MSDialogP db, int index, WString* text) {
    HostItem* it = itemAt(db, index);
    if (!it || !text) return fail(MDLERR_BADARG);
    text->assign(it->text);
    return 0;
}

int mdlDialog_colorPickerSetColorTable(MSDialogP db, int index, const std::uint8_t* rgb, int count) {
    HostItem* it = itemAt(db, index);
    if (!it || !rgb || count < 0 || count > 256) return fail(MDLERR_BADARG);
    noteItem(db, *it, "colours " + std::to_string(count));
    return 0;
}

int mdlDialog_adjustPopDownHeight(MSDialogP db) { return db ? 0 : fail(MDLERR_BADARG); }

// item set|click|text DIALOG TYPE ID [VALUE]: the user acts on an item of an
// open dialog (DIALOG: toolsettings or a dialog id).
std::string itemKeyin(const std::vector<std::string>& w, const std::string& line) {
    const char* usage = "usage: item set|click|text DIALOG TYPE ID [VALUE]";
    if (w.size() < 5) return usage;
    MSDialogP db = dialogNamed(w[2]);
    if (!db) return "dialog " + w[2] + " is not open";
    char* end = nullptr;
    long id = std::strtol(w[4].c_str(), &end, 10);
    if (*end) return usage;
    DialogItem* item = mdlDialog_itemGetByTypeAndId(db, typeCode(w[3]), static_cast<int>(id), 0);
    if (!item) return "no item " + w[3] + " " + w[4] + " in " + db->name;
    HostItem& it = db->items[static_cast<std::size_t>(item->itemIndex)];
    if (!it.enabled || !it.visible) return "item " + w[3] + " " + w[4] + " is " + (it.enabled ? "hidden" : "disabled");
    if (w[1] != "click" && (it.textAttributes & 0x04)) return "item " + w[3] + " " + w[4] + " is read-only";
    // The value: the rest of the line after the id.
    std::string value;
    {
        std::istringstream in(line);
        std::string skip;
        for (int k = 0; k < 5; ++k) in >> skip;
        std::getline(in, value);
        std::size_t b = value.find_first_not_of(" \t");
        value = b == std::string::npos ? "" : value.substr(b);
    }
    if (w[1] == "click") {
        if (!value.empty()) return usage;
        sendItem(db, item->itemIndex, DITEM_MESSAGE_BUTTON, 1);
        sendItem(db, item->itemIndex, DITEM_MESSAGE_BUTTON, 2);
        return "";
    }
    if (w[1] == "text") {
        it.text = wideOf(value);
        sendItem(db, item->itemIndex, DITEM_MESSAGE_TEXTEDITED);
        return "";
    }
    if (w[1] != "set" || value.empty()) return usage;
    bool changed = true;
    it.text = wideOf(value);
    if (!it.access.empty()) {
        std::vector<std::uint8_t> before, after;
        publishedBytes(it.access, &before);
        std::string err = setKeyin(it.access, value);
        if (!err.empty()) return err;
        publishedBytes(it.access, &after);
        changed = before != after;
    }
    sendItem(db, item->itemIndex, DITEM_MESSAGE_STATECHANGED, 0, changed);
    return "";
}
