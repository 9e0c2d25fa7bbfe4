// Calls of the shell into the parts that are not in this build yet: the
// folder chooser of the settings dialog. Each is defined in seams.cpp until
// its own part takes it over; that part then declares it in its own header and
// removes it here and from seams.cpp.
#pragma once

#include "dialogs.h"       // the settings dialog, now in its own part
#include "toolsettings.h"  // the tool settings items, now in their own part
