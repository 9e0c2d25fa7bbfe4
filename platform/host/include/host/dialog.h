// Dialogs of applications: hooks, the published record that dialog items
// change, dialogs and tool boxes from the application's resource file, the
// command-window menu bar and the tool settings window.
#pragma once

#include <host/basetypes.h>

typedef struct HostDialog* MSDialogP;
typedef struct HostMenuBar* MSMenuBarP;
typedef struct HostMenu* MSMenuP;
typedef struct HostMenuItem* MSMenuItemP;
typedef struct HostSymbolSet* SymbolSetP;

// Dialog messages a hook receives.
enum DialogMessageType : int { DIALOG_MESSAGE_CREATE = 1, DIALOG_MESSAGE_DESTROY = 2,
                               DIALOG_MESSAGE_ACTIONBUTTON = 7 };
// Interests a dialog hook asks for in the create message: the host then
// reports the dialog's item commits to the dialog hook too.
enum DialogInterest : int { DIALOG_INTEREST_UPDATES = 8 };
// The help action button (OK 3 and cancel 4: <host/system.h>).
constexpr int ACTIONBUTTON_HELP = 10;
// Why a dialog is destroyed (second field of the destroy details).
enum DialogCloseReason : int { DIALOG_CLOSE_BYHOST = 0, DIALOG_CLOSE_BYAPPLICATION = 1,
                               DIALOG_CLOSE_BYACTION = 2, DIALOG_CLOSE_BYUSER = 4 };

struct DialogMessage {
    int messageType;       // DialogMessageType
    bool msgUnderstood;    // the hook sets it when it handled the message
    MSDialogP db;
    int dialogId;
    union {
        struct {
            int actionType;   // the action button that closed the dialog (0: none)
            int closeReason;  // DialogCloseReason
        } destroy;
        struct {
            int actionType;   // the action button pressed (3 OK, 4 cancel, 10 help, ...)
            bool abandon;     // the hook sets it to keep the dialog open
        } actionButton;
        struct {
            int interests;    // DialogInterest flags the hook asks for (it may add to them)
        } create;
    } u;
};
typedef void (*DialogHookFunc)(DialogMessage* message);

struct DialogItemMessage;
typedef void (*DialogItemHookFunc)(DialogItemMessage* message);

// A published hook: a dialog hook or an item hook ({id, function} either way).
struct DialogHookInfo {
    DialogHookInfo(int id, DialogHookFunc f) : hookId(id), hookFunc(f) {}
    DialogHookInfo(int id, DialogItemHookFunc f) : hookId(id), itemHookFunc(f) {}
    int hookId;
    DialogHookFunc hookFunc = nullptr;
    DialogItemHookFunc itemHookFunc = nullptr;
};

extern "C" {
// Publishes the caller's dialog hooks (hooks named by its dialogs' "hook" ids).
int mdlDialog_hookPublish(int count, const DialogHookInfo* hooks);

// A symbol set for published variables; the arguments are kept, not interpreted.
SymbolSetP mdlCExpression_initializeSet(int visibility, int unused1, int unused2);
// Publishes a variable of a record type the caller's resource file describes
// ("types"), so that key-ins `set NAME.FIELD VALUE` (dialog items) change its fields.
int mdlDialog_publishComplexVariable(SymbolSetP set, const char* typeName, const char* variableName, void* address);

// Opens dialog `id` of the caller's resources (its hook gets DIALOG_MESSAGE_CREATE).
// Returns 0, or MDLERR_NOMORE when the resources have no such dialog.
int mdlDialog_open(RscFileHandle handle, int id);
// Opens dialog `id` of the caller's resources as a modal dialog and returns
// when it has closed: until then the host takes only the user's input to that
// dialog. *lastActionType (may be null) gets the action that closed it
// (ACTIONBUTTON_OK 3, ACTIONBUTTON_CANCEL 4, ...); a dialog the user leaves by
// its close box, or at the end of the user's input, closes with cancel.
// Returns 0, or MDLERR_NOMORE when the resources have no such dialog.
int mdlDialog_openModal(int* lastActionType, RscFileHandle handle, int id);
// Sets the action a dialog reports when it closes (a modal dialog's result).
int mdlDialog_lastActionTypeSet(MSDialogP db, int actionType);
// Closes a dialog once the message being handled is done (its items and its
// hook get their destroy messages then; close reason: by the application).
int mdlDialog_closeCommandQueue(MSDialogP db);
// The open dialog `id` of the caller, or null.
MSDialogP mdlDialog_find(int id, RscFileHandle handle);
// Sets a dialog's window title (the host records it).
int mdlWindow_titleSet(MSDialogP db, WCharCP title);
// Creates (without showing) a dialog of the caller's resources; message dialogs
// created so are the ones the next mdlDialog_openMessageBox of that id shows.
MSDialogP mdlDialog_create(std::uint32_t resourceType, int id);
// Enables or disables the item (push buttons by their answer code, e.g. -4 the
// cancel button of a message dialog) of a created or open dialog.
int mdlDialog_itemSetEnabledByTypeAndId(MSDialogP db, int itemId, bool enabled);
int mdlDialog_toolBoxChildSetEnabledByIndex(MSDialogP toolBox, int index, bool enabled);
bool mdlDialog_toolBoxChildIsEnabled(MSDialogP toolBox, int index);
// Brings the items of a dialog up to date with the published values.
int mdlDialog_itemsSynch(MSDialogP db);
// Sets the range of a slider item (by its index in the dialog) and the label
// at its largest value; any of them may be null. The host records the change.
int mdlDialog_scaleSetInfo(MSDialogP db, int itemIndex, const double* minimum, const double* maximum,
                           WCharCP maximumLabel);
// The tool settings window when it is open (key-in `dialog toolsettings`), else null.
MSDialogP mdlDialog_getToolSettings();
// Adds a line to the host's message list (recorded as kind "dmsgs").
void mdlDialog_dmsgsPrint(WCharCP message);

// The command-window menu bar (always present in this host).
MSMenuBarP mdlDialog_menuBarGetCmdWinP();
// A pull-down menu ('pdMn' and its id) on the menu bar, or null.
MSMenuP mdlDialog_menuBarFindMenu(MSMenuBarP bar, std::uint32_t type, int id);
// The item of a menu with that search identifier, or null.
MSMenuItemP mdlDialog_menuBarFindItem(MSMenuBarP bar, MSMenuP menu, int searchId);
int mdlDialog_textPDMItemSetEnabled(MSMenuItemP item, bool enabled);
// Sets a menu item's check mark: 2 checked, anything else unchecked.
int mdlDialog_textPDMItemSetMark(MSMenuItemP item, int mark);
// The enabled state and the check mark of a menu item (false for a null item).
bool mdlDialog_textPDMItemIsEnabled(MSMenuItemP item);
bool mdlDialog_textPDMItemIsMarked(MSMenuItemP item);
// The menu bar of a dialog (its 'mBar' item at itemIndex), or null.
MSMenuBarP mdlDialog_menuBarGetP(MSDialogP db, int itemIndex);
// Removes a menu from the menu bar. MDLERR_NOMORE when it is not on it.
int mdlDialog_menuBarDeleteMenu(MSMenuBarP bar, MSMenuP menu);
}

constexpr std::uint32_t RTYPE_PulldownMenu = 0x70644D6E;  // 'pdMn'
constexpr std::uint32_t RTYPE_DialogBox = 0x64426F78;     // 'dBox'
