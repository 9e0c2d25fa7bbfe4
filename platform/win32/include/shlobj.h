// The shell's object header (<shlobj.h> on Windows), where the program-choice
// dialog's OPENASINFO and its flags are declared. Here they are part of the
// shell's subset (win32/shellapi.h), which <windows.h> gathers.
#pragma once

#include "windows.h"
