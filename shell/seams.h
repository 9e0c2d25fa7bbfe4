// Calls of the shell (and the tool framework) into the parts that are not in
// this build yet: the tool settings items, the scratch raster, the settings
// dialog and the resize tool. Each is defined in seams.cpp until its own part
// takes it over; that part then declares it in its own header and removes it
// here and from seams.cpp.
#pragma once

#include "dialogs.h"  // the settings dialog, now in its own part
// Brings the canvas-colour items of the open tool settings window in line
// with the current raster and command; nothing when no window is open.
void v_toolSettingsRefresh();
// Detaches the scratch raster; unless `quiet`, a missing one is reported.
// Returns 0 or kReported.
int j_scratchDetach(int quiet);
// Executes the resize of the running resize tool; nothing when no raster is
// being resized.
void v_resizeExecute();
