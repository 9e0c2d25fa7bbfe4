// The shell (shell32): opening a file with the program associated with its
// type, and the dialog that lets the user choose a program for a file.
//
// On Linux the associations are the desktop's: the shared MIME database gives
// the file's type and the XDG MIME application lists (mimeapps.list, desktop
// entries under XDG_DATA_HOME, XDG_DATA_DIRS and XDG_CONFIG_HOME) its
// program, read through GLib's GIO as desktops do. The program-choice dialog
// lives in the shell32 stand-in library (libshell32.so, loaded with
// LoadLibraryA("shell32.dll")); it is answered by the host session's answerer
// (win32sim::setOpenWithAnswerer).
#pragma once

#include "types.h"

struct HWND__;
using HWND = HWND__*;
using HRESULT = LONG;

// ShellExecuteA results up to 32 are errors.
#define SE_ERR_FNF 2               // file not found
#define SE_ERR_PNF 3               // path not found
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27  // the associated program cannot be started
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31          // no program is associated with the file's type

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// Performs `lpOperation` ("open", "edit" or null for the default) on the file:
// starts the program the desktop associates with its type on it and returns
// without waiting. A value above 32 is success; otherwise a SE_ERR_* code or
// 0 (out of memory). Other verbs give SE_ERR_NOASSOC.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        INT nShowCmd);

// SHOpenWithDialog's flags and record.
#define OAIF_ALLOW_REGISTRATION 0x00000001
#define OAIF_REGISTER_EXT 0x00000002
#define OAIF_EXEC 0x00000004
#define OAIF_FORCE_REGISTRATION 0x00000008
struct OPENASINFO {
    LPCWSTR pcszFile;
    LPCWSTR pcszClass;
    int oaifInFlags;
};

// The shell32 entries a program finds with GetProcAddress (no import
// library declares them):
//   void OpenAs_RunDLL(HWND, HINSTANCE, LPCSTR fileName, int show): shows the
//        program-choice dialog for the file and starts the chosen program.
//   HRESULT SHOpenWithDialog(HWND, const OPENASINFO*): the same for a wide
//        name; S_OK when a program was chosen (and started with OAIF_EXEC).

#define S_OK 0L
