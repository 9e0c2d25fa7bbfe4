// The plug-in's dialogs: the settings dialog and the helpers its hooks and
// the tool settings items share.
#pragma once

#include <host/items.h>

#include <cstdint>

// Opens the settings dialog (publishing its hooks first) and sets its title.
void v_settingsDialogOpen();
// When the settings dialog is open: refresh its title (and with `items` its
// items) after a load, save, save as or factory defaults.
void v_settingsDialogRefresh(bool items);
// When the settings dialog is open and a text item has the focus: commit the
// item's pending edit.
void v_settingsDialogCommitEdit();
// Sets the SaveOnUnload check mark of the settings dialog's menu; nothing
// when the dialog is closed.
void v_saveOnUnloadMark();
// The settings dialog's title: "PelMender Settings - " and the settings file.
void v_settingsTitle(MSDialogP db);
// Enables or disables (shows or hides) the item of that type and id; nothing
// when the dialog has no such item.
void v_itemSetEnabled(MSDialogP db, std::uint32_t type, int id, bool enabled);
void v_itemSetVisible(MSDialogP db, std::uint32_t type, int id, bool visible);
// The folder chooser on `folder` (at most 255 characters and its zero):
// returns 1 and replaces the folder on OK, 0 otherwise. `title` may be null.
int j_folderChoose(char* folder, const char* title);
