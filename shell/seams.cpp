// The parts of the raster access layer, the editing tools and the settings
// dialog that the shell calls and that are not in this build yet. Each
// function says so where the user would expect an action, and does nothing
// where the missing part has nothing to act on (no settings dialog can exist
// without it).
#include "seams.h"

#include "globals.h"
#include "messages.h"
#include "resources.h"

#include <host/dialog.h>

// The folder chooser (dialog 5700) comes with its own part; until then the
// scratch folder is typed into its field.
int j_folderChoose(char*, const char*) {
    j_notInThisBuild("the folder chooser", "settings dialog");
    return 0;
}
