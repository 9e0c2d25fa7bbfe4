// The numbers of the plug-in's own resource file (resources/pelmend.rsc.json):
// its dialogs, message dialogs, string lists, menu and prompts. Every part of
// the plug-in names a resource by these constants; the host's own numbers come
// from <host/*.h>.
#pragma once

// ------------------------------------------------------------------- dialogs

constexpr int kToolBox = 2;               // the plug-in's tool box dialog
constexpr int kSettingsDialog = 144001;   // the settings dialog

// Dialog hooks the plug-in publishes.
constexpr int kHookToolBox = 12;          // the tool box: closing it unloads the plug-in
constexpr int kHookDeskew = 17;           // deskew tool settings: the mode and the angle field
constexpr int kHookHelpFile = 9;          // the help-file button
constexpr int kHookToolSettingsHelp = 18; // the tool settings help button

// Message dialogs (ids passed to j_msgBox).
constexpr int kEditContinue = 7;         // the edit command's wait: Continue (3)
constexpr int kPreferenceWarning = 10;    // start-up preference warning: OK
constexpr int kSettingsChanged = 144002;  // settings changed: 3 save, 11 save as, 7 don't save, cancel
// The answers of kSettingsChanged, and the item id of its Cancel push button.
constexpr int kAnswerSave = 3, kAnswerSaveAs = 11, kAnswerDontSave = 7;
constexpr int kCancelButton = -4;

// --------------------------------------------------------- lists and menus

constexpr int kPulldownMenu = 111;        // 'pdMn' on the command-window menu bar
constexpr int kDisableNames = 100;        // string list: names PELMEND_DISABLE may give

// ------------------------------------------------------------------ prompts

// The prompt list (message list 1) and its members.
constexpr int kPromptList = 1;
enum ToolPrompt : int {
    kPromptFenceFirst = 21,   // first corner of a fence
    kPromptFenceSecond = 22,  // second corner of a fence
    kPromptCopyMove = 23,     // copy and move: the block's first corner or a point in the fence
    kPromptCopyDestination = 24,  // copy and move: the destination point
    kPromptArea = 25,         // the block's first corner or a point in the fence
    kPromptPickRaster = 26,   // identify the raster
    kPromptPickScratch = 27,  // scratch attach: the raster pick
    kPromptScratchFirst = 30,   // scratch attach: first corner of the scratch area
    kPromptScratchSecond = 31,  // scratch attach: opposite corner of the scratch area
    kPromptBlockFirst = 32,   // first corner of a block
    kPromptBlockSecond = 33,  // second corner of a block
    kPromptWorking = 35,      // the area processor is at work
};
