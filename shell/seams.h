// Calls of the shell into the raster access layer, the editing tools and the
// settings dialog. Each is defined in seams.cpp until its own subsystem takes
// it over; the subsystem then removes the definition there.
#pragma once

// Starts the area tool (block or fence of a raster) of CurrentCommand.
// Returns 0 or kReported.
int j_toolStartArea();
// Starts the raster tool (a whole picked raster) of CurrentCommand.
// Returns 0 or kReported.
int j_toolStartRaster();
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
// Executes the resize of the running resize tool; nothing when no raster is
// being resized.
void v_resizeExecute();
