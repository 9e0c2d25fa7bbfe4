// Calls of the shell (and the tool framework) into the parts that are not in
// this build yet: the tool settings items, the scratch raster, the settings
// dialog and the resize tool. Each is defined in seams.cpp until its own part
// takes it over; that part then declares it in its own header and removes it
// here and from seams.cpp.
#pragma once

#include "dialogs.h"       // the settings dialog, now in its own part
#include "toolsettings.h"  // the tool settings items, now in their own part
// Detaches the scratch raster; unless `quiet`, a missing one is reported.
// Returns 0 or kReported.
int j_scratchDetach(int quiet);
// Executes the resize of the running resize tool; nothing when no raster is
// being resized.
void v_resizeExecute();
