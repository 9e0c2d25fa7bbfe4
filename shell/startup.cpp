// The plug-in's entry MdlMain and its start-up sequence, the unload and
// new-design-file callbacks, and dialog hook 12 (the tool box).
#include "commands.h"
#include "globals.h"
#include "help.h"
#include "messages.h"
#include "output.h"
#include "rasterinfo.h"
#include "resources.h"
#include "scratch.h"
#include "seams.h"
#include "settings.h"

#include "deskew.h"
#include "library.h"

#include <host/dialog.h>
#include <host/raster.h>
#include <host/system.h>

#include <zellib/zellib.h>

#include <cstring>
#include <string>

namespace {

constexpr std::size_t kAppFolderMax = 255;  // characters

char pc__appFolder[kAppFolderMax + 1];
int n__reserved = 0;     // the utility library's unused output
bool b__deferredStart = false;

constexpr const char* kDesignAppsContext = "MS_DGNAPPS";

// Dialog hook 12: closing the tool box by the user (destroy message, close
// reason 4) unloads the plug-in.
void toolBoxHook(DialogMessage* message) {
    if (message->messageType != DIALOG_MESSAGE_DESTROY) {
        message->msgUnderstood = false;
        return;
    }
    message->msgUnderstood = true;
    if (message->u.destroy.closeReason == DIALOG_CLOSE_BYUSER)
        mdlDialog_cmdNumberQueue(false, kUnloadTaskCommand, mdlSystem_getCurrTaskID(), nullptr);
}

// The dialog hooks published at start-up (the tool settings item hooks are
// published with them, by v_toolSettingsHooksPublish).
const DialogHookInfo kHooks[] = {
    {kHookToolBox, toolBoxHook},
    {kHookDeskew, v_deskewHook},
    {kHookHelpFile, v_helpFileHook},
    {kHookToolSettingsHelp, v_toolSettingsHelpHook},
};

void preferenceWarning() {
    t_globals& g = s__globals;
    if (g.FirstRunUnderV10 != 0) g.DontShowV8iWarning = 0;
    g.FirstRunUnderV10 = 0;
    if (g.HostIsV811 && g.DontShowV8iWarning == 0)
        j_msgBox(kPreferenceWarning,
                 "To properly operate PelMender, please make sure your\n\"File | Settings | User | Preferences | "
                 "Raster Manager | \nUse Independent Process for Display\" preference is OFF.",
                 MSGBOX_ICON_WARNING);
}

// Asks what to do with changed settings. Returns true when the user cancels
// the unload.
bool askAboutChangedSettings(int reason) {
    std::string text = formatText("Your %s settings have changed.\nSettings file name: %s", kProductName,
                                  pc_settingsFileName());
    for (;;) {
        MSDialogP box = mdlDialog_create(RTYPE_DialogBox, kSettingsChanged);
        mdlDialog_itemSetEnabledByTypeAndId(box, kCancelButton, reason > 0);
        int answer = j_msgBox(kSettingsChanged, text.c_str(), MSGBOX_ICON_QUESTION);
        if (answer == kAnswerSave) {
            if (j_settingsWrite(false, true) == 0) return false;
        } else if (answer == kAnswerSaveAs) {
            if (j_settingsWrite(true, true) == 0) return false;
        } else if (answer == kAnswerDontSave) {
            return false;
        } else {
            return true;
        }
    }
}

bool onUnload(int reason) {
    if (b_settingsChanged()) {
        if (s__globals.SaveOnUnload != 0) {
            j_settingsWrite(false, false);
        } else if (askAboutChangedSettings(reason)) {
            v_menusInstall(true);
            return true;
        }
    }
    if (*pn_settingsCompanionUpdate())
        b_settingDllUpdateSettingsDatFile(pc_settingsFileName(), pc_settingsCompanionName());
    v_rasterFreeAll();
    mdlRaster_terminate();
    v_menusInstall(false);
    v_backupListFree();
    v_libraryReleaseLoaded();  // the deskew library stays loaded after a detection
    return false;
}

void onNewDesignFile(WCharCP, int reason) {
    if (reason == NEWDESIGN_CLOSING) {
        j_scratchDetach(1);
        v_rasterFreeAll();
    } else if (reason == NEWDESIGN_OPENED && b__deferredStart) {
        v_menusInstall(true);
        b__deferredStart = false;
    }
}

void noteHostVersion() {
    VersionNumber host{}, api{};
    mdlVersion_getVersionNumbers(&host, &api);
    int release = host.release, major = host.major;
    s__globals.HostIsV809 = release > 8 || (release == 8 && major >= 9);
    s__globals.HostIsV811 = release > 8 || (release == 8 && major >= 11);
#ifdef PELMEND64
    if (release >= 10) s__globals.HostIsV10 = 1;
#endif
}

}  // namespace

extern "C" const char* pc_appFolder() { return pc__appFolder; }

// The application folder of a program path: drive and directory, with
// backslashes only, one at the end, and the two leading backslashes of a
// network path kept. Writes at most kAppFolderMax characters into `folder`.
extern "C" char* pc_appFolderOf(char* folder, const char* programPath) {
    std::string path = programPath ? programPath : "";
    for (char& c : path)
        if (c == '/') c = '\\';
    std::size_t at = 0;
    std::size_t node = path.find("::");
    if (node != std::string::npos) at = node + 2;  // a node name is not part of the folder
    std::string drive, directory;
    std::size_t colon = path.find(':', at);
    if (colon != std::string::npos) {
        drive = path.substr(at, colon + 1 - at);
        at = colon + 1;
    }
    std::size_t slash = path.rfind('\\');
    if (slash != std::string::npos && slash >= at) directory = path.substr(at, slash + 1 - at);
    if (!drive.empty() && drive.back() != ':') drive += ':';
    if (!directory.empty() && directory.back() != '\\') directory += '\\';
    std::string result = drive + directory;
    for (std::size_t i = 1; i + 1 < result.size();) {
        if (result[i] == '\\' && result[i + 1] == '\\')
            result.erase(i + 1, 1);
        else
            ++i;
    }
    if (result.size() > kAppFolderMax) result.resize(kAppFolderMax);
    std::memcpy(folder, result.c_str(), result.size() + 1);
    return folder;
}

extern "C" void MdlMain(int argc, WCharCP argv[]) {
    // A plug-in loaded again starts from nothing, whatever the loader kept.
    b__deferredStart = false;
    v_commandsReset();
    v_settingsPickerReset();
    std::memset(&s__globals, 0, sizeof s__globals);

    pc_appFolderOf(pc__appFolder, argc > 0 ? narrowText(argv[0]).c_str() : "");

    RscFileHandle resources = 0;
    mdlResource_openFile(&resources, nullptr, 0);
    mdlParse_loadCommandTable(0);
    mdlDialog_hookPublish(static_cast<int>(sizeof kHooks / sizeof kHooks[0]), kHooks);
    v_toolSettingsHooksPublish();
    SymbolSetP symbols = mdlCExpression_initializeSet(4, 0, 0);
    mdlDialog_publishComplexVariable(symbols, "t_globals", "s__globals", &s__globals);

    v_settingDllIniFileName(pc_settingsFileName(), pc_settingsCompanionName(), &n__reserved,
                            pn_settingsCompanionUpdate(), kAppName, pc__appFolder);
    v_settingsFactoryDefaults();
    j_settingsStartupRead();
    noteHostVersion();

    SystemCallback::SetUnloadProgramFunction(onUnload);
    SystemCallback::SetNewDesignFileFunction(onNewDesignFile);
    mdlRaster_initialize();

    std::string context = argc > 1 ? narrowText(argv[1]) : std::string();
    if (context == kDesignAppsContext) {
        b__deferredStart = true;
    } else {
        v_menusInstall(true);
        preferenceWarning();
    }
    v_commandsRegister();
}
