// The tool settings items: their hooks (published at start-up) and the
// refresh the tools call when the current raster or command changes.
#pragma once

// Publishes the item hooks of the tool settings windows.
void v_toolSettingsHooksPublish();
// Brings the canvas-colour items of the open tool settings window in line
// with the current raster and command; nothing when no window is open.
void v_toolSettingsRefresh();
