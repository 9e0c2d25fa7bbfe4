// Inner state of the host's dialogs, shared by dialog.cpp and items.cpp.
#pragma once

#include "session.h"

#include <host/items.h>

struct HostMenuItem {
    std::string label;
    int searchId = 0;
    bool enabled = true, marked = false;
    std::string command;     // the key-in it sends, or empty
};
struct HostMenu {
    App* app = nullptr;
    int id = 0;
    std::vector<HostMenuItem> items;
};
struct HostMenuBar {
    std::vector<std::unique_ptr<HostMenu>> menus;
};

struct HostItem {
    DialogItem item{};
    int hookId = 0;
    std::string access;      // "variable.field" of the published record, or empty
    bool enabled = true, visible = true;
    std::u16string text;     // what the user typed (text items)
    bool pending = false;    // `text` is an edit not committed yet
    std::string label;
    bool ranged = false;     // a numeric text item with a range
    double minimum = 0, maximum = 0;
    StringList* list = nullptr;  // list boxes: the caller's string list
    int columns = 1;
    int selectedRow = -1;
    std::string command;         // push buttons: the key-in a click runs ("keyin"), or empty
    int indentInfo = -1;         // list boxes: the info field holding a row's indent, or -1
    std::shared_ptr<HostMenuBar> menuBar;  // 'mBar' items
    BSIRect rect{0, 0, 0, 0};
    int textAttributes = 0;  // text items: TEXT_ATTR_* (textitems.cpp)
};

struct HostDialog {
    App* app = nullptr;
    int id = 0;
    bool open = false;                 // shown (mdlDialog_open); else only created
    std::map<int, bool> itemEnabled;   // push button item id -> enabled (message dialogs)
    std::vector<bool> toolChildren;    // tool box children, enabled flags
    std::vector<HostItem> items;
    std::string name;                  // how records name it
    std::string title;
    int interests = 0;                 // DialogInterest flags of the create message
    int focus = -1;                    // the item the user types into
    bool modal = false;                // opened by mdlDialog_openModal
    int lastAction = 0;                // the action it reports when it closes
    bool closeQueued = false;          // mdlDialog_closeCommandQueue: close after the message
};
// A modal dialog the host is running: its input loop ends when it closes.
struct ModalFrame {
    HostDialog* db = nullptr;
    bool closed = false;
    int action = 0;                    // the action that closed it
};
struct HostSymbolSet {
    App* app = nullptr;
};

struct PublishedField {
    std::string type;
    std::size_t offset = 0, size = 0, count = 1;
    std::size_t stride = 0;  // text fields: a table of texts of this many chars
};
struct Published {
    App* app;
    std::string name;
    void* address;
    std::map<std::string, PublishedField> fields;
};
struct HookFuncs {
    DialogHookFunc dialog = nullptr;
    DialogItemHookFunc item = nullptr;
};

struct DialogState {
    std::vector<std::unique_ptr<HostDialog>> dialogs;
    HostMenuBar menuBar;
    std::vector<std::unique_ptr<HostSymbolSet>> sets;
    std::vector<Published> published;
    std::map<App*, std::map<int, HookFuncs>> appHooks;
    bool toolSettingsOpen = false;
    HostDialog toolSettings;
    App* toolSettingsApp = nullptr;
    int toolSettingsCommand = 0;
    std::vector<ModalFrame*> modal;    // innermost last
    hostsim::KeyinInput input;         // where a modal dialog reads the user's key-ins
};

DialogState& D();
const nlohmann::json* appResource(App* app);
// Loads the items of dialog `id` of the application's resources into `db`.
void loadItems(HostDialog* db, App* app, int id);
// Closes an open dialog: its items and its hook get their destroy messages.
void closeDialog(HostDialog* db, int closeReason, int actionType);
// Closes the dialogs whose hooks asked for it (mdlDialog_closeCommandQueue).
void closeQueuedDialogs();
// The modal dialog the user must answer first, or null.
HostDialog* modalDialog();
