// Dialogs: hooks, published records and the `set` key-in, dialogs and tool
// boxes from resource files, the command-window menu bar, the tool settings window.
#include "dialog_internal.h"

#include <algorithm>
#include <cstring>
#include <sstream>

// A single function-local DialogState is built on first use and shared by every function here:
// dialogs, the menu bar, published records, hooks, symbol sets, modal frames and the tool settings
// window all live in it.
DialogState& D() {
    static DialogState state;
    return state;
}

// Null when there is no app, the app has no resource of its own, or that resource is not loaded in
// S().resources; otherwise it points into that map's entry.
const nlohmann::json* appResource(App* app) {
    if (!app || !app->ownResource) return nullptr;
    auto it = S().resources.find(app->ownResource);
    return it == S().resources.end() ? nullptr : &it->second.data;
}

void openedDialogItems(HostDialog* db);
void closingDialogItems(HostDialog* db);
void synchItems(MSDialogP db);
void toolSettingsFollow(App* app, int commandId);

namespace {

// A zero size marks an unknown type name, which layout rejects.
std::size_t scalarSize(const std::string& t) {
    if (t == "int32" || t == "uint32" || t == "float") return 4;
    if (t == "int16" || t == "uint16") return 2;
    if (t == "int8" || t == "uint8" || t == "char") return 1;
    if (t == "double" || t == "int64" || t == "uint64") return 8;
    return 0;
}

// C layout of a record described as a list of fields in declaration order.
bool layout(const nlohmann::json& desc, std::map<std::string, PublishedField>* out, std::string* error) {
    // Each field is aligned to its own scalar size and placed after the previous one: for int8 a,
    // double b, int16 c with count 3, a sits at 0, b is rounded up from 1 to 8, and c starts at 16
    // and ends at 22.
    std::size_t offset = 0;
    for (const auto& f : desc) {
        PublishedField field;
        field.type = f.value("type", std::string());
        field.size = scalarSize(field.type);
        // A missing count means one element; a missing stride is 0, which setKeyin reads as a
        // plain (untabled) field.
        field.count = f.value("count", 1u);
        field.stride = f.value("stride", 0u);
        // One bad field fails the whole description, and the caller then drops the record.
        if (field.size == 0 || field.count == 0) {
            *error = "field " + f.value("name", std::string("?")) + " has an unknown type";
            return false;
        }
        // Rounds the offset up to a multiple of the field size, e.g. offset 5 with a 4-byte field
        // gives (5+3)/4*4 = 8.
        offset = (offset + field.size - 1) / field.size * field.size;
        field.offset = offset;
        offset += field.size * field.count;
        (*out)[f.value("name", std::string())] = field;
    }
    return true;
}

// Sends a dialog message; returns the message as the hook left it.
DialogMessage sendHook(HostDialog* db, int type, int closeReason, int actionType = 0) {
    // Value-initialised, so a message that reaches no hook comes back with zero interests and no
    // abandon flag set.
    DialogMessage m{};
    m.messageType = type;
    m.db = db;
    m.dialogId = db->id;
    if (type == DIALOG_MESSAGE_CREATE) {
        m.u.create.interests = 0;
    } else if (type == DIALOG_MESSAGE_ACTIONBUTTON) {
        m.u.actionButton.actionType = actionType;
    } else {
        m.u.destroy.actionType = actionType;
        m.u.destroy.closeReason = closeReason;
    }
    const nlohmann::json* rsc = appResource(db->app);
    // The hook is found in two steps: the hook id in the dialog's resource entry, then the
    // function the app published under that id; if either step is missing, the message returns
    // unchanged.
    if (!rsc || !rsc->contains("dialogs")) return m;
    auto key = std::to_string(db->id);
    if (!(*rsc)["dialogs"].contains(key)) return m;
    int hookId = (*rsc)["dialogs"][key].value("hook", 0);
    auto& hooks = D().appHooks[db->app];
    auto it = hooks.find(hookId);
    if (!hookId || it == hooks.end() || !it->second.dialog) return m;
    DialogHookFunc f = it->second.dialog;
    // The hook may change m, and the caller reads the reply fields from the returned copy.
    callApp(db->app, [&] { f(&m); });
    return m;
}

// Returns the first match; with openOnly false it also finds dialogs that are not open.
HostDialog* findDialog(App* app, int id, bool openOnly) {
    for (auto& d : D().dialogs)
        if (d->app == app && d->id == id && (d->open || !openOnly)) return d.get();
    return nullptr;
}

// Modal frames waiting on this dialog are marked closed first, with the last action copied and
// their db cleared, so the modal loop never touches the dialog after it is freed.
void eraseDialog(HostDialog* db) {
    for (ModalFrame* f : D().modal)
        if (f->db == db) {
            f->closed = true;
            f->action = db->lastAction;
            f->db = nullptr;
        }
    auto& v = D().dialogs;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->get() == db) {
            // Erasing the unique_ptr destroys the dialog, so db dangles after this call.
            v.erase(it);
            return;
        }
}

}  // namespace

// Whether a button of message dialog `id` may be pressed (a created instance
// may have it disabled); the instance closes with the box.
bool messageDialogButtonEnabled(App* app, int id, int item, int answer) {
    // With no instance, every button counts as enabled.
    HostDialog* db = findDialog(app, id, false);
    if (!db) return true;
    // A push button is named by its item id (its answer code unless the resource
    // file names another) or, as in resource files, by the negative of its answer.
    auto it = db->itemEnabled.find(item);
    // Falls back to the negative-answer key, so an entry made under either name takes effect.
    if (it == db->itemEnabled.end()) it = db->itemEnabled.find(-answer);
    // Items never given a state stay enabled.
    return it == db->itemEnabled.end() || it->second;
}

void messageDialogClosed(App* app, int id) {
    HostDialog* db = findDialog(app, id, false);
    // Only a dialog that is not open is erased here; open dialogs close through closeDialog.
    if (db && !db->open) eraseDialog(db);
}

// Installs the pull-down menus of an application's resource file on the menu bar.
void installAppMenus(App* app) {
    const nlohmann::json* rsc = appResource(app);
    if (!rsc || !rsc->contains("menus")) return;
    // Menu ids are the object keys, parsed with stoi; each item starts enabled and unmarked.
    for (auto it = (*rsc)["menus"].begin(); it != (*rsc)["menus"].end(); ++it) {
        auto menu = std::make_unique<HostMenu>();
        menu->app = app;
        menu->id = std::stoi(it.key());
        for (const auto& item : it.value().value("items", nlohmann::json::array()))
            menu->items.push_back(HostMenuItem{item.value("label", std::string()), item.value("searchId", 0), true, false, item.value("keyin", std::string())});
        D().menuBar.menus.push_back(std::move(menu));
    }
}

// An application that unloads has its open dialogs closed by the host first:
// items and dialog hooks get their destroy messages (close reason: by host).
void closeAppDialogs(App* app) {
    // The scan restarts after every close because closeDialog erases from D().dialogs; the loop
    // ends when no open dialog of the app remains.
    for (;;) {
        HostDialog* db = nullptr;
        for (auto& d : D().dialogs)
            if (d->app == app && d->open) db = d.get();
        if (!db) break;
        closeDialog(db, DIALOG_CLOSE_BYHOST, db->lastAction);
    }
    // The tool settings window is not in the dialog list; its items get the closing notice, but no
    // destroy hook is sent.
    if (D().toolSettings.app == app) closingDialogItems(&D().toolSettings);
}

// Drops everything the app owns without sending any messages; the messages come from
// closeAppDialogs.
void forgetAppDialogs(App* app) {
    auto& ds = D().dialogs;
    ds.erase(std::remove_if(ds.begin(), ds.end(), [&](const auto& d) { return d->app == app; }), ds.end());
    auto& ms = D().menuBar.menus;
    ms.erase(std::remove_if(ms.begin(), ms.end(), [&](const auto& m) { return m->app == app; }), ms.end());
    auto& ps = D().published;
    ps.erase(std::remove_if(ps.begin(), ps.end(), [&](const Published& p) { return p.app == app; }), ps.end());
    D().appHooks.erase(app);
    if (D().toolSettings.app == app) {
        D().toolSettings.items.clear();
        D().toolSettings.app = nullptr;
        D().toolSettings.id = 0;
    }
}

// Clears everything except D().modal, whose frames live on the stacks of running
// mdlDialog_openModal calls.
void resetDialogs() {
    D().dialogs.clear();
    D().menuBar.menus.clear();
    D().published.clear();
    D().appHooks.clear();
    D().sets.clear();
    D().toolSettingsOpen = false;
    D().toolSettings = HostDialog();
    D().input = hostsim::KeyinInput();
}

void hostsim::setKeyinInput(KeyinInput input) { D().input = std::move(input); }

void closeDialog(HostDialog* db, int closeReason, int actionType) {
    // lastAction is set before eraseDialog so that a waiting modal frame copies this action; db is
    // freed when the call returns.
    db->lastAction = actionType;
    db->closeQueued = false;
    closingDialogItems(db);
    sendHook(db, DIALOG_MESSAGE_DESTROY, closeReason, actionType);
    eraseDialog(db);
}

// Restarts after each close because erasure invalidates the iteration, and hooks run during a
// close may queue more; it stops after a pass that closes nothing.
void closeQueuedDialogs() {
    for (bool again = true; again;) {
        again = false;
        for (auto& d : D().dialogs)
            if (d->open && d->closeQueued) {
                closeDialog(d.get(), DIALOG_CLOSE_BYAPPLICATION, d->lastAction);
                again = true;
                break;
            }
    }
}

// The innermost frame still waiting decides; null when there is no frame or every frame has
// closed.
HostDialog* modalDialog() {
    for (auto it = D().modal.rbegin(); it != D().modal.rend(); ++it)
        if (!(*it)->closed) return (*it)->db;
    return nullptr;
}

int mdlDialog_hookPublish(int count, const DialogHookInfo* hooks) {
    App* app = currentApp();
    if (!app || count < 0 || (count && !hooks)) return fail(MDLERR_BADARG);
    // Hooks are stored per calling app by hook id; publishing the same id again replaces the
    // earlier functions. A count of 0 with null hooks is accepted.
    for (int i = 0; i < count; ++i) D().appHooks[app][hooks[i].hookId] = HookFuncs{hooks[i].hookFunc, hooks[i].itemHookFunc};
    return 0;
}

// The arguments are ignored; D().sets owns the set, so the pointer stays valid until resetDialogs.
SymbolSetP mdlCExpression_initializeSet(int, int, int) {
    auto set = std::make_unique<HostSymbolSet>();
    set->app = currentApp();
    D().sets.push_back(std::move(set));
    return D().sets.back().get();
}

// The record keeps the raw address, and the set key-in later reads and writes those bytes in
// place, so the memory must outlive the app's use of the record.
int mdlDialog_publishComplexVariable(SymbolSetP set, const char* typeName, const char* name, void* address) {
    App* app = currentApp();
    if (!set || !typeName || !name || !address || !app) return fail(MDLERR_BADARG);
    const nlohmann::json* rsc = appResource(app);
    if (!rsc || !rsc->contains("types") || !(*rsc)["types"].contains(typeName)) {
        hostNotice(std::string("type ") + typeName + " is not described in the resources of " + app->name);
        return fail(MDLERR_NOMORE);
    }
    // With the same name published twice, lookups by name find the earliest record.
    Published p{app, name, address, {}};
    std::string error;
    if (!layout((*rsc)["types"][typeName], &p.fields, &error)) {
        hostNotice(std::string("type ") + typeName + ": " + error);
        return fail(MDLERR_BADARG);
    }
    D().published.push_back(std::move(p));
    return 0;
}

// The name falls back to "dialog ID" when empty.
int mdlWindow_titleSet(MSDialogP db, WCharCP title) {
    if (!db || !title) return fail(MDLERR_BADARG);
    hostsim::Record r;
    r.kind = "dialog";
    r.id = db->id;
    db->title = narrowOf(title);
    r.text = (db->name.empty() ? "dialog " + std::to_string(db->id) : db->name) + " title " + db->title;
    record(r);
    return 0;
}

namespace {

// Opens dialog `id` of the application's resources; *opened gets it (null
// when it was open already).
int openDialog(App* app, int id, bool modal, HostDialog** opened) {
    *opened = nullptr;
    const nlohmann::json* rsc = appResource(app);
    auto key = std::to_string(id);
    if (!rsc || !rsc->contains("dialogs") || !(*rsc)["dialogs"].contains(key)) return fail(MDLERR_NOMORE);
    if (findDialog(app, id, true)) return 0;
    auto db = std::make_unique<HostDialog>();
    db->app = app;
    db->id = id;
    db->open = true;
    db->modal = modal;
    // One enabled flag for each tool box child named by the resource's children count.
    db->toolChildren.assign((*rsc)["dialogs"][key].value("children", 0u), true);
    db->name = "dialog " + key;
    db->title = (*rsc)["dialogs"][key].value("title", std::string());
    loadItems(db.get(), app, id);
    HostDialog* raw = db.get();
    D().dialogs.push_back(std::move(db));
    hostsim::Record r;
    r.kind = "dialog";
    r.id = id;
    r.text = (*rsc)["dialogs"][key].value("title", std::string()) + (modal ? " opened (modal)" : " opened");
    record(r);
    // The create hook runs after the dialog is listed and recorded, and item open notices follow
    // it, so the stored interests are in place first.
    raw->interests = sendHook(raw, DIALOG_MESSAGE_CREATE, 0).u.create.interests;
    openedDialogItems(raw);
    *opened = raw;
    return 0;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// A key-in the user types while modal dialog `db` is open: only what acts on
// that dialog, shows the dialogs, or answers a box the dialog may ask goes through.
std::string modalKeyin(HostDialog* db, const std::string& line) {
    std::vector<std::string> w = words(line);
    if (w.empty()) return "";
    std::string k = toLower(w[0]), k2 = w.size() > 1 ? toLower(w[1]) : "", id = std::to_string(db->id);
    bool allowed = k == "answer" || k == "file" || k == "color" || (k == "help" && w.size() == 1) ||
                   (k == "dialog" && (k2 == "list" || k2 == "show")) ||
                   (k == "dialog" && (k2 == "action" || k2 == "close") && w.size() > 2 && w[2] == id) ||
                   (k == "item" && w.size() > 2 && w[2] == id);
    if (!allowed)
        return "dialog " + id + " \"" + db->title + "\" is modal: finish it first (dialog action " + id +
               " ok|cancel)";
    return hostsim::keyin(line);
}

}  // namespace

int mdlDialog_open(RscFileHandle, int id) {
    HostDialog* db = nullptr;
    // Opening a dialog that is already open returns 0 and does nothing.
    return openDialog(currentApp(), id, false, &db);
}

int mdlDialog_openModal(int* lastActionType, RscFileHandle, int id) {
    App* app = currentApp();
    if (lastActionType) *lastActionType = 0;
    // Unlike mdlDialog_open, opening an already open dialog modally is an error.
    if (findDialog(app, id, true)) return fail(MDLERR_BADARG);  // a dialog is opened once
    HostDialog* db = nullptr;
    if (int status = openDialog(app, id, true, &db)) return status;
    // The frame lives on this stack; eraseDialog marks it closed and clears its db once the dialog
    // goes away.
    ModalFrame frame;
    frame.db = db;
    D().modal.push_back(&frame);
    closeQueuedDialogs();  // a create hook may close it at once
    while (!frame.closed) {
        // A copy, because a key-in may replace D().input while its next function is still running.
        hostsim::KeyinInput input = D().input;  // a key-in may replace it
        std::string prompt = "dialog " + std::to_string(id) + "> ";
        std::string line = input.next ? input.next(prompt) : hostsim::kEndOfInput;
        if (line == hostsim::kEndOfInput) {
            // End of input closes the dialog as cancelled by the host, unless a hook has already
            // closed it.
            if (frame.db) closeDialog(frame.db, DIALOG_CLOSE_BYHOST, ACTIONBUTTON_CANCEL);
            break;
        }
        std::string err = frame.db ? modalKeyin(frame.db, line) : "";
        if (!err.empty()) {
            if (input.refused) input.refused(err);
            else hostNotice(err);
        }
        closeQueuedDialogs();
    }
    // Nested modal calls remove their own frames, so this frame is found here.
    D().modal.erase(std::find(D().modal.begin(), D().modal.end(), &frame));
    if (lastActionType) *lastActionType = frame.action;
    return 0;
}

int mdlDialog_lastActionTypeSet(MSDialogP db, int actionType) {
    // Only open dialogs accept this.
    if (!db || !db->open) return fail(MDLERR_BADARG);
    db->lastAction = actionType;
    return 0;
}

int mdlDialog_closeCommandQueue(MSDialogP db) {
    if (!db || !db->open) return fail(MDLERR_BADARG);
    // Only marks the dialog; it is closed later by closeQueuedDialogs, with close reason by
    // application and the last action set.
    db->closeQueued = true;
    return 0;
}

MSDialogP mdlDialog_find(int id, RscFileHandle) { return findDialog(currentApp(), id, true); }

// The flags are ignored. The instance is listed without being opened, loading items or sending
// hooks, so only findDialog with openOnly false finds it; messageDialogClosed erases it.
MSDialogP mdlDialog_create(std::uint32_t, int id) {
    App* app = currentApp();
    if (!app) return nullptr;
    auto db = std::make_unique<HostDialog>();
    db->app = app;
    db->id = id;
    D().dialogs.push_back(std::move(db));
    return D().dialogs.back().get();
}

int mdlDialog_itemSetEnabledByTypeAndId(MSDialogP db, int itemId, bool enabled) {
    if (!db) return fail(MDLERR_BADARG);
    // The key is the item id or the negative answer, as messageDialogButtonEnabled looks them up.
    db->itemEnabled[itemId] = enabled;
    return 0;
}

int mdlDialog_toolBoxChildSetEnabledByIndex(MSDialogP tb, int index, bool enabled) {
    if (!tb || index < 0 || index >= static_cast<int>(tb->toolChildren.size())) return fail(MDLERR_BADARG);
    tb->toolChildren[static_cast<std::size_t>(index)] = enabled;
    return 0;
}

bool mdlDialog_toolBoxChildIsEnabled(MSDialogP tb, int index) {
    return tb && index >= 0 && index < static_cast<int>(tb->toolChildren.size()) &&
           tb->toolChildren[static_cast<std::size_t>(index)];
}

int mdlDialog_itemsSynch(MSDialogP db) {
    if (!db) return fail(MDLERR_BADARG);
    synchItems(db);
    return 0;
}

int mdlDialog_scaleSetInfo(MSDialogP db, int itemIndex, const double* minimum, const double* maximum,
                           WCharCP maximumLabel) {
    if (!db || itemIndex < 0) return fail(MDLERR_BADARG);
    std::ostringstream text;
    // e.g. dialog 5, item 2, minimum 0 and maximum 10 record "dialog 5 item 2 scale from 0 to 10".
    text << (db == &D().toolSettings ? std::string("tool settings") : "dialog " + std::to_string(db->id)) << " item "
         << itemIndex << " scale";
    if (minimum) text << " from " << *minimum;
    if (maximum) text << " to " << *maximum;
    if (maximumLabel) text << " labelled " << narrowOf(maximumLabel);
    hostsim::Record r;
    r.kind = "dialog";
    r.id = db->id;
    r.text = text.str();
    record(r);
    return 0;
}

MSDialogP mdlDialog_getToolSettings() { return D().toolSettingsOpen ? &D().toolSettings : nullptr; }

MSMenuBarP mdlDialog_menuBarGetCmdWinP() { return &D().menuBar; }

MSMenuP mdlDialog_menuBarFindMenu(MSMenuBarP bar, std::uint32_t type, int id) {
    // Only pull-down menus of the calling app are found.
    if (!bar || type != RTYPE_PulldownMenu) return nullptr;
    for (auto& m : bar->menus)
        if (m->id == id && m->app == currentApp()) return m.get();
    return nullptr;
}

MSMenuItemP mdlDialog_menuBarFindItem(MSMenuBarP bar, MSMenuP menu, int searchId) {
    if (!bar || !menu) return nullptr;
    for (auto& item : menu->items)
        if (item.searchId == searchId) return &item;
    return nullptr;
}

int mdlDialog_textPDMItemSetEnabled(MSMenuItemP item, bool enabled) {
    if (!item) return fail(MDLERR_BADARG);
    item->enabled = enabled;
    return 0;
}

int mdlDialog_textPDMItemSetMark(MSMenuItemP item, int mark) {
    if (!item) return fail(MDLERR_BADARG);
    // Only mark value 2 sets the mark; any other value clears it.
    item->marked = mark == 2;
    return 0;
}

bool mdlDialog_textPDMItemIsEnabled(MSMenuItemP item) { return item && item->enabled; }
bool mdlDialog_textPDMItemIsMarked(MSMenuItemP item) { return item && item->marked; }

int mdlDialog_menuBarDeleteMenu(MSMenuBarP bar, MSMenuP menu) {
    if (!bar) return fail(MDLERR_BADARG);
    for (auto it = bar->menus.begin(); it != bar->menus.end(); ++it)
        if (it->get() == menu) {
            // Erasing destroys the menu, so pointers to its items dangle.
            bar->menus.erase(it);
            return 0;
        }
    return fail(MDLERR_NOMORE);
}

// ------------------------------------------------------------------ key-ins

// The bytes of a published field ("variable.field"); false when there is none.
bool publishedBytes(const std::string& access, std::vector<std::uint8_t>* bytes) {
    auto dot = access.find('.');
    if (dot == std::string::npos) return false;
    std::string var = access.substr(0, dot), field = access.substr(dot + 1);
    // The index is dropped: the whole field, all count elements, is copied.
    field = field.substr(0, field.find('['));
    for (const Published& p : D().published) {
        if (p.name != var) continue;
        auto it = p.fields.find(field);
        // The first record with that name decides, even when a later one has the field.
        if (it == p.fields.end()) return false;
        auto* base = static_cast<const std::uint8_t*>(p.address) + it->second.offset;
        bytes->assign(base, base + it->second.size * it->second.count);
        return true;
    }
    return false;
}

// set NAME.FIELD[INDEX] VALUE: as a dialog item bound to the field would.
std::string setKeyin(const std::string& target, const std::string& value) {
    auto dot = target.find('.');
    if (dot == std::string::npos) return "usage: set VARIABLE.FIELD VALUE";
    std::string var = target.substr(0, dot), fieldName = target.substr(dot + 1);
    std::size_t index = 0;
    bool indexed = false;
    auto br = fieldName.find('[');
    if (br != std::string::npos) {
        if (fieldName.back() != ']') return "usage: set VARIABLE.FIELD[INDEX] VALUE";
        std::string n = fieldName.substr(br + 1, fieldName.size() - br - 2);
        // Digits only, so a sign or spaces give "bad index".
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) return "bad index " + n;
        index = std::stoul(n);
        indexed = true;
        fieldName = fieldName.substr(0, br);
    }
    for (const Published& p : D().published) {
        if (p.name != var) continue;
        auto it = p.fields.find(fieldName);
        if (it == p.fields.end()) return var + " has no field " + fieldName;
        const PublishedField& f = it->second;
        auto* base = static_cast<unsigned char*>(p.address) + f.offset;
        if (f.type == "char") {
            std::size_t room = f.count;
            // With a stride, a char field is a table of fixed-width texts: count 64 and stride 16
            // give 4 entries, and index 2 starts at byte 32 with 16 bytes of room.
            if (f.stride) {
                if (!indexed) return fieldName + " is a table of texts: set " + var + "." + fieldName + "[INDEX]";
                if (index >= f.count / f.stride) return "index out of range for " + fieldName;
                base += index * f.stride;
                room = f.stride;
            } else if (indexed) {
                return fieldName + " is text";
            }
            // Room must also hold the terminator, so 16 bytes take at most 15 characters; the rest
            // is zeroed.
            if (value.size() + 1 > room) return "text too long for " + fieldName;
            std::memset(base, 0, room);
            std::memcpy(base, value.data(), value.size());
            return "";
        }
        // Numeric fields index whole elements; an unindexed set writes element 0.
        if (index >= f.count) return "index out of range for " + fieldName;
        base += index * f.size;
        char* end = nullptr;
        if (f.type == "double" || f.type == "float") {
            double v = std::strtod(value.c_str(), &end);
            // The whole value must parse; trailing text is refused.
            if (value.empty() || *end) return "not a number: " + value;
            if (f.type == "double") std::memcpy(base, &v, 8);
            else {
                float fv = static_cast<float>(v);
                std::memcpy(base, &fv, 4);
            }
            return "";
        }
        // Base 0 takes 0x hex and leading-zero octal.
        long long v = std::strtoll(value.c_str(), &end, 0);
        if (value.empty() || *end) return "not a whole number: " + value;
        // Only f.size bytes are kept, e.g. 300 into an int8 stores 44.
        std::memcpy(base, &v, f.size);  // little-endian: the low bytes
        return "";
    }
    return "no published variable " + var;
}

// dialog close ID: the user closes an application's dialog.
// dialog toolsettings open|close: the host's tool settings window.
std::string dialogKeyin(const std::vector<std::string>& w) {
    // The flag changes first so that toolSettingsFollow sees the new state for the current tool.
    if (w.size() == 3 && w[1] == "toolsettings" && (w[2] == "open" || w[2] == "close")) {
        D().toolSettingsOpen = w[2] == "open";
        toolSettingsFollow(S().tool.app, S().tool.commandId);
        return "";
    }
    if ((w.size() == 3 || w.size() == 4) && w[1] == "toolbox") {
        // One of the host's own tool boxes (e.g. `dialog toolbox 113 rastmgr`).
        hostsim::Record r;
        r.kind = "dialog";
        // Only records the opening; no dialog is created.
        r.id = std::atoi(w[2].c_str());
        r.text = "host tool box " + w[2] + (w.size() == 4 ? " of " + w[3] : std::string()) + " opened";
        record(r);
        return "";
    }
    if (w.size() == 4 && w[1] == "action") {
        int id = std::atoi(w[2].c_str()), action = std::atoi(w[3].c_str());
        for (auto& d : D().dialogs)
            if (d->open && d->id == id) {
                HostDialog* db = d.get();
                // The action button hook may set abandon to keep the dialog open; a non-numeric id
                // or action reads as 0.
                if (sendHook(db, DIALOG_MESSAGE_ACTIONBUTTON, 0, action).u.actionButton.abandon) return "";
                closeDialog(db, DIALOG_CLOSE_BYACTION, action);
                return "";
            }
        return "dialog " + w[2] + " is not open";
    }
    if (w.size() == 3 && w[1] == "close") {
        int id = std::atoi(w[2].c_str());
        for (auto& d : D().dialogs)
            if (d->open && d->id == id) {
                // The close box: a modal dialog reports cancel.
                closeDialog(d.get(), DIALOG_CLOSE_BYUSER, d->modal ? ACTIONBUTTON_CANCEL : 0);
                return "";
            }
        return "dialog " + w[2] + " is not open";
    }
    return "usage: dialog close ID | dialog action ID BUTTON | dialog toolsettings open|close | dialog toolbox ID [TASK]";
}
