// The shell's headers that the other parts of the plug-in include for the
// dialogs: the settings dialog with its folder chooser, and the tool settings items.
#pragma once

#include "dialogs.h"       // the settings dialog and the folder chooser
#include "toolsettings.h"  // the tool settings items
