// The two ways every part of the plug-in talks to the user: a message box and
// the host's message center. Both take narrow text and hand it to the host as
// wide text; the wording, the box kind and the icon belong to the caller.
#pragma once

#include <host/basetypes.h>

#include <string>

// Shows `text` in message box `dialogId` (a host kind such as -97, or one of
// the plug-in's own message dialogs) with `icon` (1 information, 2 question,
// 3 warning, 4 error). Returns the host's answer code (3 OK, 4 cancel, 6 yes,
// 7 no, or the plug-in dialog's own codes), unchanged.
int j_msgBox(int dialogId, const char* text, int icon);

// Adds an entry to the host's message center: `priority` (an
// OutputMessagePriority of <host/system.h>: 10 error, 11 warning, 12 information), a brief and a detail text (either may be null),
// and whether the alert opens. Returns the host's result, unchanged.
int j_messageCenter(int priority, const char* brief, const char* detail, bool openAlert);

// Tells the user in the message center (a warning) that `what` ("the
// settings dialog", "copy") is not part of this build; the detail names
// `command`, the key-in words of the command that was asked for ("settings
// dialog", "copy"). Returns kReported.
int j_notInThisBuild(const char* what, const char* command);

// Narrow text of a host wide text (empty for null).
std::string narrowText(WCharCP wide);

// printf into a std::string.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
