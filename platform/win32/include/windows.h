// The Windows API subset that PelMender's sources use, for Linux builds.
//
// On Windows the real <windows.h> is used and this folder is not compiled. Each
// family of calls has a header of its own under win32/; this file only gathers
// them, in the way the real header does.
#pragma once

#include "win32/types.h"
#include "win32/errors.h"
#include "win32/bitmap.h"
#include "win32/globalmem.h"
#include "win32/module.h"
#include "win32/text.h"
#include "win32/numberfmt.h"
// NOGDI leaves the drawing calls out, as it does on Windows.
#ifndef NOGDI
#include "win32/gdi.h"
#endif
#include "win32/commdlg.h"
#include "win32/shellapi.h"
