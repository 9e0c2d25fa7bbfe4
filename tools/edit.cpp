// The edit command: the raster's file (or a copy) goes to an outside image
// editor; the plug-in waits in a Continue box until the editor has closed it
// and then shows the edited pixels. The whole edit is one undo step.
#include "edit.h"
#include "operations.h"

#include "blocks.h"
#include "globals.h"
#include "guards.h"
#include "messages.h"
#include "output.h"
#include "rasterinfo.h"
#include "resources.h"

#include <host/dialog.h>
#include <host/element.h>
#include <host/system.h>

#include <share.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The program-choice entries of "shell32.dll", looked up by name.
using OpenAsRunDll = void (*)(HWND, HINSTANCE, LPCSTR, int);
using ShOpenWithDialog = HRESULT (*)(HWND, const OPENASINFO*);

// An entry of a loaded module, typed (null when the module lacks it).
template <typename Entry>
Entry entryOf(HMODULE module, const char* name) {
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

void setMessage(char* message, const char* text) {
    if (message) std::snprintf(message, kShellMessageSize, "%s", text);
}

// The text of a ShellExecuteA failure.
const char* failureText(std::intptr_t code) {
    switch (code) {
        case 0: case SE_ERR_OOM: return "Out of memory";
        case SE_ERR_ACCESSDENIED: return "Access denied";
        case SE_ERR_SHARE: return "File is busy";
        case SE_ERR_ASSOCINCOMPLETE: return "Invalid association";
        default: return "Unknown error";
    }
}

// The program-choice dialog of the shell for `fileName`. 0 when the dialog
// ran (pelmend64: SHOpenWithDialog's result), -1 when shell32 has neither entry.
int openWithDialog(const char* fileName, char* message) {
    HMODULE shell = LoadLibraryA("shell32.dll");
    int status = -1;
#ifdef PELMEND64
    if (shell) {
        if (auto dialog = entryOf<ShOpenWithDialog>(shell, "SHOpenWithDialog")) {
            WCHAR wide[MAX_PATH] = {};
            MultiByteToWideChar(CP_ACP, 0, fileName, -1, wide, MAX_PATH);
            wide[MAX_PATH - 1] = 0;
            OPENASINFO info{wide, nullptr, OAIF_EXEC};
            status = static_cast<int>(dialog(nullptr, &info));
            FreeLibrary(shell);
            return status;
        }
    }
#endif
    if (shell) {
        if (auto dialog = entryOf<OpenAsRunDll>(shell, "OpenAs_RunDLL")) {
            dialog(nullptr, nullptr, fileName, 0);
            status = 0;
        }
        FreeLibrary(shell);
    }
    if (status != 0) setMessage(message, "No association");
    return status;
}

// True when the outside editor no longer holds the file: it can be opened
// for appending without sharing.
bool fileFree(const char* fileName) {
    std::FILE* f = _fsopen(fileName, "a", _SH_DENYRW);
    if (!f) return false;
    std::fclose(f);
    return true;
}

const char* const kContinueText =
    "Once you are done editing the raster file and have closed it in your external editor, please press "
    "<Continue> below. Your modified raster reference file will be reloaded into this DGN file.";

}  // namespace

extern "C" int j_shellExecute(int action, const char* fileName, char* message) {
    if (action == 0) {
        HINSTANCE handle = ShellExecuteA(nullptr, "edit", fileName, nullptr, nullptr, SW_SHOW);
        auto code = reinterpret_cast<std::intptr_t>(handle);
        if (code > 32) return 0;
        if (code != SE_ERR_NOASSOC) {
            setMessage(message, failureText(code));
            return -1;
        }
    }
    return openWithDialog(fileName, message);
}

void v_editStart() {
    UndoGroup undo;
    t_rasterInfo* rec = ps__raster;
    const int readOnly = rec->readOnly;
    std::string rasterFile = rec->fileName;
    mdlRaster_fileClose(pv__raster, kUpdateAll);

    std::string edited = rasterFile;
    bool copied = false;
    if (s__globals.EditCopy == 1) {
        char copy[kFileNameSize];
        v_fileNameUnique(copy, rasterFile.c_str(), "edited");
        WString wideCopy(copy), wideFile(rasterFile.c_str());
        const int rc = mdlFile_copy(wideCopy.c_str(), wideFile.c_str());
        // Without the copy there is nothing to edit and nothing to attach in
        // the raster's place: the hand-over below fails on the missing file.
        copied = rc == 0;
        if (!copied) {
            std::string text = formatText("Unable to copy raster <%s> to <%s>. rc=%d.", rasterFile.c_str(), copy, rc);
            j_messageCenter(OUTPUTMESSAGE_ERROR, text.c_str(), "", true);
        }
        edited = copy;
    } else {
        // The backup holds the file as it was before the editor had it.
        j_backupMake(0, rasterFile.c_str(), nullptr);
    }

    char message[kShellMessageSize] = {};
    int status = j_shellExecute(s__globals.ShellAction, edited.c_str(), message);
    if (status != 0) {
#ifndef PELMEND64
        WString text(formatText("status = %d", status).c_str());
        mdlDialog_dmsgsPrint(text.c_str());
#endif
    } else {
        for (;;) {
            j_msgBox(kEditContinue, kContinueText, MSGBOX_ICON_INFORMATION);
            if (readOnly) break;
            if (fileFree(edited.c_str())) break;
            j_msgBox(MSGBOX_OK, "Raster file is still busy.", MSGBOX_ICON_CRITICAL);
        }
    }

    if (s__globals.EditCopy != 1) {
        if (t_rasterInfo* r = ps_rasterFind(pv__raster)) r->known = 0;  // polarity and background again
    }
    mdlRaster_fileSourceOpen(pv__raster, kUpdateAll);
    if (s__globals.EditCopy == 1) {
        if (copied) j_rasterReopen(&pv__raster, edited.c_str(), readOnly);
    }
    else if (readOnly)
        mdlRaster_fileReload(pv__raster, kUpdateAll);
    mdlState_startDefaultCommand();
}
