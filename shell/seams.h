// Calls of the shell (and the tool framework) into the parts that are not in
// this build yet: the tool settings items, the scratch raster, the settings
// dialog. Each is defined in seams.cpp until its own part
// takes it over; that part then declares it in its own header and removes it
// here and from seams.cpp.
#pragma once
// Brings the canvas-colour items of the open tool settings window in line
// with the current raster and command; nothing when no window is open.
void v_toolSettingsRefresh();
// Detaches the scratch raster; unless `quiet`, a missing one is reported.
// Returns 0 or kReported.
int j_scratchDetach(int quiet);
// When the settings dialog is open: refresh its title (and with `items` its
// items) after a load, save, save as or factory defaults.
void v_settingsDialogRefresh(bool items);
// When the settings dialog is open and a text item has the focus: commit the
// item's pending edit.
void v_settingsDialogCommitEdit();
// Opens the settings dialog (publishing its hooks first).
void v_settingsDialogOpen();
// Sets the SaveOnUnload check mark of the settings dialog's menu.
void v_saveOnUnloadMark();
