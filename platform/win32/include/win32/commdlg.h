// The colour chooser of the common dialogs (comdlg32).
//
// On Linux there is no window system: the dialog is answered by the answerer
// the host session installs (win32sim::setColorDialogAnswerer); without one
// it is cancelled, as a dialog nobody can see would be.
#pragma once

#include "types.h"

struct HWND__;
using HWND = HWND__*;
using LPARAM = LONG_PTR;
using LPCCHOOKPROC = UINT_PTR (*)(HWND, UINT, UINT_PTR, LPARAM);

#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SHOWHELP 0x00000008
#define CC_ENABLEHOOK 0x00000010
#define CC_SOLIDCOLOR 0x00000080
#define CC_ANYCOLOR 0x00000100

#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002

struct CHOOSECOLORA {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF* lpCustColors;
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};
using LPCHOOSECOLORA = CHOOSECOLORA*;

// Shows the colour chooser. TRUE with rgbResult set when the user chose a
// colour; FALSE when cancelled (CommDlgExtendedError 0) or for a bad
// structure (CDERR_STRUCTSIZE, CDERR_INITIALIZATION for a missing custom colour array).
BOOL ChooseColorA(LPCHOOSECOLORA choose);
DWORD CommDlgExtendedError();
