// Text item attributes. They belong to the item: an item list reloaded for
// another command (the tool settings window) starts without them. A read-only
// text item refuses the user's typing (`item set` and `item text`, items.cpp).
#include "dialog_internal.h"

#include <host/textitems.h>

#include <cstdio>

namespace {

HostItem* textItem(MSDialogP db, int index) {
    if (!db || index < 0 || index >= static_cast<int>(db->items.size())) return nullptr;
    HostItem* it = &db->items[static_cast<std::size_t>(index)];
    return it->item.type == rtype("dTxt") ? it : nullptr;
}

}  // namespace

int mdlDialog_textSetInfo(MSDialogP db, int itemIndex, int attributes) {
    HostItem* it = textItem(db, itemIndex);
    if (!it) return fail(MDLERR_BADARG);
    if (it->textAttributes != attributes) {
        char text[64];
        std::snprintf(text, sizeof text, " dTxt %d attributes 0x%02x", it->item.id, attributes);
        hostsim::Record r;
        r.kind = "item";
        r.id = it->item.id;
        r.text = db->name + text;
        record(r);
    }
    it->textAttributes = attributes;
    return 0;
}

int mdlDialog_textGetInfo(MSDialogP db, int itemIndex) {
    HostItem* it = textItem(db, itemIndex);
    return it ? it->textAttributes : -1;
}
