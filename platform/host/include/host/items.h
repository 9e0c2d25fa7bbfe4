// Dialog items: found by resource type and id, enabled, shown or hidden,
// synchronized with the published record they are bound to, and their hooks'
// messages. The tool settings window shows the items of the dialog the
// running command names in its resource file ("toolSettings").
#pragma once

#include <host/dialog.h>

// A resource type code from its four characters: rtype("dTxt").
constexpr std::uint32_t rtype(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

// An item of a dialog, as applications see it.
struct DialogItem {
    std::uint32_t type;  // resource type ('dTxt', 'oBtn', 'tBtn', 'pBtn', 'cPck', 'gnrc', ...)
    int id;              // item id in the resource file
    int itemIndex;       // position in its dialog
    int itemArg;         // the item's argument in the resource file (0 when none)
};

// Item messages (the host's numbers).
enum DialogItemMessageType : int {
    DITEM_MESSAGE_CREATE = 50,
    DITEM_MESSAGE_DESTROY = 51,
    DITEM_MESSAGE_DRAW = 52,
    DITEM_MESSAGE_BUTTON = 54,
    DITEM_MESSAGE_SYNCHRONIZE = 56,
    DITEM_MESSAGE_TEXTEDITED = 59,
    DITEM_MESSAGE_SELECTIONCHANGED = 60,  // a list box row was selected
    DITEM_MESSAGE_SETVALUE = 61,     // a text item is about to take `value`
    DITEM_MESSAGE_STATECHANGED = 71,  // a value was committed
    DITEM_MESSAGE_ALLCREATED = 73,
    DITEM_MESSAGE_FOCUSIN = 121,     // the item became the user's current item
};

struct DialogItemMessage {
    int messageType;       // DialogItemMessageType
    bool msgUnderstood;    // the hook sets it when it handled the message
    MSDialogP db;
    int dialogId;          // the id of the item's dialog in its resource file
    DialogItem* dialogItem;
    int itemArg;
    int buttonState;       // DITEM_MESSAGE_BUTTON: 1 pressed, 2 released (a click)
    bool reallyChanged;    // DITEM_MESSAGE_STATECHANGED: the committed value differs from the old one
    double value;          // DITEM_MESSAGE_SETVALUE: the number about to be taken
    int clickCount;        // DITEM_MESSAGE_BUTTON: 2 for a double click
};

struct StringList;

// The area of an item in its window, in window pixels.
struct BSIRect {
    int left, top, right, bottom;
};
typedef struct HostIcon* IconP;

extern "C" {
// The first item of that type and id at or after `startIndex`, or null.
DialogItem* mdlDialog_itemGetByTypeAndId(MSDialogP db, std::uint32_t type, int id, int startIndex);
int mdlDialog_itemSetEnabledState(MSDialogP db, int itemIndex, bool enabled, bool redraw);
int mdlDialog_itemShow(MSDialogP db, int itemIndex);
int mdlDialog_itemHide(MSDialogP db, int itemIndex, bool clearFirst);
bool mdlDialog_itemIsEnabled(MSDialogP db, int itemIndex);
bool mdlDialog_itemIsVisible(MSDialogP db, int itemIndex);
// Brings one item up to date with its published value (its hook gets DITEM_MESSAGE_SYNCHRONIZE).
int mdlDialog_itemSynch(MSDialogP db, int itemIndex);
// The text the user typed into a text item (key-in `item text`).
int mdlDialog_itemGetText(MSDialogP db, int itemIndex, WString* text);
// Gives a colour picker item its colours (R, G, B triples); the host records the count.
int mdlDialog_colorPickerSetColorTable(MSDialogP db, int itemIndex, const std::uint8_t* rgb, int count);
// Adds the items of an item list (a resource of type 'dilt' loaded with
// mdlResource_load) to the end of a dialog; they get their created messages.
int mdlDialog_itemsLoad(MSDialogP db, const void* itemList);
// Removes the items firstIndex to lastIndex (-1: the last item) of a dialog;
// they get their destroyed messages first.
int mdlDialog_itemsFree(MSDialogP db, int firstIndex, int lastIndex);
// The number of items of a dialog.
int mdlDialog_itemsGetCount(MSDialogP db);
// Fits a pop-down window's height to its visible items.
int mdlDialog_adjustPopDownHeight(MSDialogP db);

// List boxes. A list box shows a string list in `columns` columns: member
// row * columns + column is the cell's text. The list stays the caller's.
int mdlDialog_listBoxSetStrListP(MSDialogP db, int itemIndex, StringList* list, int columns);
StringList* mdlDialog_listBoxGetStrListP(MSDialogP db, int itemIndex);
// The selected row (and column 0) after *row; *found false when there is none.
int mdlDialog_listBoxGetNextSelection(MSDialogP db, int itemIndex, bool* found, int* row, int* column);
int mdlDialog_listBoxSelectCells(MSDialogP db, int itemIndex, int firstRow, int lastRow, bool select);
// Redraws one row (-1: all rows); the host records the redraw.
int mdlDialog_listBoxDrawContents(MSDialogP db, int itemIndex, int row, int column);

// Text items: the edit of the focused item, and its commit.
int mdlDialog_itemSetText(MSDialogP db, int itemIndex, WCharCP text);
// The index of the item the user is typing into, or -1.
int mdlDialog_focusItemIndexGet(MSDialogP db);
// Commits the pending edit of a text item into its bound field; MDLERR_BADARG
// when the text is no value of the field (the field and the text are left).
int mdlDialog_itemValidateAndCommit(MSDialogP db, int itemIndex);
// Sets an item's label (title of buttons and fields).
int mdlDialog_itemSetLabel(MSDialogP db, int itemIndex, WCharCP label);

// Redraws an item: its hook gets DITEM_MESSAGE_DRAW (52).
int mdlDialog_itemDraw(MSDialogP db, int itemIndex);
// Drawing into an item, in window pixels; the host records each call.
int mdlDialog_itemGetRect(MSDialogP db, int itemIndex, BSIRect* rect);
int mdlWindow_lineDraw(MSDialogP db, int x1, int y1, int x2, int y2, int color, int style);
int mdlDialog_rectDrawBeveled(MSDialogP db, const BSIRect* rect, bool raised);
int mdlWindow_rectFillByRGB(MSDialogP db, const BSIRect* rect, int red, int green, int blue);
// Icons of the application's resources ('icon' id); null when there is none.
IconP mdlResource_iconLoad(RscFileHandle handle, int id);
void mdlResource_iconFree(IconP icon);
int mdlIcon_getSize(IconP icon, int* width, int* height);
int mdlWindow_iconDraw(MSDialogP db, IconP icon, int x, int y, int color);
}
