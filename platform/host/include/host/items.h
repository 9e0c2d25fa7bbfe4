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
    DITEM_MESSAGE_STATECHANGED = 71,  // a value was committed
    DITEM_MESSAGE_ALLCREATED = 73,
};

struct DialogItemMessage {
    int messageType;       // DialogItemMessageType
    bool msgUnderstood;    // the hook sets it when it handled the message
    MSDialogP db;
    DialogItem* dialogItem;
    int itemArg;
    int buttonState;       // DITEM_MESSAGE_BUTTON: 1 pressed, 2 released (a click)
    bool reallyChanged;    // DITEM_MESSAGE_STATECHANGED: the committed value differs from the old one
};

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
// Fits a pop-down window's height to its visible items.
int mdlDialog_adjustPopDownHeight(MSDialogP db);
}
