// The parts of the raster access layer, the editing tools and the settings
// dialog that the shell calls and that are not in this build yet. Each
// function says so where the user would expect an action, and does nothing
// where the missing part has nothing to act on (no raster records, no scratch
// raster, no settings dialog can exist without it).
#include "seams.h"

#include "globals.h"
#include "messages.h"
#include "resources.h"

#include <host/dialog.h>

int j_scratchDetach(int quiet) { return quiet ? 0 : j_notInThisBuild("the scratch raster area", "scratch detach"); }

void v_settingsDialogRefresh(bool items) {
    MSDialogP db = mdlDialog_find(kSettingsDialog, 0);
    if (!db) return;
    v_saveOnUnloadMark();
    if (items) mdlDialog_itemsSynch(db);
}

void v_settingsDialogCommitEdit() {}

void v_settingsDialogOpen() {
    if (mdlDialog_open(0, kSettingsDialog) != 0) j_notInThisBuild("the settings dialog", "settings dialog");
}

void v_saveOnUnloadMark() {}

// The tool settings items come with their own part; until then the window
// shows the running command's items as bound, and a refresh only brings them
// up to date.
void v_toolSettingsRefresh() {
    if (MSDialogP db = mdlDialog_getToolSettings()) mdlDialog_itemsSynch(db);
}
