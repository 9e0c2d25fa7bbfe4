// Help: the PDF manual at a named destination, and the item hooks of the help
// buttons (9, the help-file button; 18, the tool settings help button) that
// start-up publishes.
#pragma once

#include <host/items.h>

// The manual's file name in the application folder: "PelMend" "v8.pdf".
constexpr const char* kManualName = "ZazOziri8.pdf";

// Shows the PDF manual at `destination` (a command word or a settings topic).
void v_helpManual(const char* destination);

// Item hook 9: the help-file button finds "select" (dialogs 18000 to 18002)
// or the plug-in's task name as ".chm", then ".hlp", along ZEL_LOCAL and
// ZEL_NETWORK or in the application folder, and opens it.
void v_helpFileHook(DialogItemMessage* message);
// Item hook 18: the tool settings help button opens the manual at the
// running command's word.
void v_toolSettingsHelpHook(DialogItemMessage* message);
