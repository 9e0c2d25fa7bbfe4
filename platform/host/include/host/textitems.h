// Text items of dialogs: their attributes (whether the user may type into
// them). Part of the dialog manager (<host/items.h>).
#pragma once

#include <host/items.h>

// Text item attributes (bits). A text item with TEXT_ATTR_READONLY shows its
// value but takes no typing; TEXT_ATTR_NOFOCUS keeps the keyboard focus away.
enum TextItemAttributes : int { TEXT_ATTR_READONLY = 0x04, TEXT_ATTR_NOFOCUS = 0x40 };

extern "C" {
// Sets the attributes of the text item at `itemIndex` ('dTxt'); the host
// records a change. MDLERR_BADARG for an item that is not a text item.
int mdlDialog_textSetInfo(MSDialogP db, int itemIndex, int attributes);
// The attributes of a text item (0 for a fresh item); -1 for no text item.
int mdlDialog_textGetInfo(MSDialogP db, int itemIndex);
}
