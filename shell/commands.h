// The plug-in's command numbers and their handlers, the gating check every
// editing command runs, the per-user switch PELMEND_DISABLE, and the tool box
// and pull-down menu.
#pragma once

#include <host/basetypes.h>

#include <cstdint>

// Command indices of the editing commands: the value of CurrentCommand, the
// index of the disable table and the search identifier of the command's
// pull-down menu item.
enum CommandIndex : int {
    kCmdCopy = 1, kCmdMove = 2, kCmdDelete = 3, kCmdCrop = 4, kCmdStamp = 5, kCmdDeskew = 6, kCmdDespeckle = 7,
    kCmdBrush = 8, kCmdResize = 9, kCmdScratchAttach = 11, kCmdScratchDetach = 12, kCmdCheck = 14, kCmdEdit = 15,
};
constexpr int kDisableTableSize = 16;

// The host's own command number that unloads the task it is queued for.
constexpr CommandNumber kUnloadTaskCommand = 0x7902000000000000ULL;
// The help command: opens the PDF manual at the named destination of its text.
constexpr CommandNumber kHelpCommand = 0x0111030000000000ULL;

// Registers the command table with the host (last step of the start-up).
void v_commandsRegister();

// Returns 1 when editing command `index` may run, 0 after telling the user
// why not (read-only model, or switched off by PELMEND_DISABLE). While the
// host's tool settings window is open, a non-null `word` becomes CommandWord.
int j_commandAllowed(int index, const char* word);

// Install: open the tool box and apply PELMEND_DISABLE. Remove: delete the
// pull-down menu from the menu bar. Nothing happens without a menu bar.
void v_menusInstall(bool install);

// Applies PELMEND_DISABLE to the disable table, the tool box and the menu.
void v_commandsDisable();

// Forgets every disabled command (a new start of the plug-in).
void v_commandsReset();

extern "C" {
// Whether editing command `index` is switched off (0 or 1).
int j_commandDisabled(int index);
// The about box's time text of a build time "HH:MM[:SS]" ("12:05pm", "9:30am"),
// empty when the text does not follow that form. `text` holds at least 16 bytes.
char* pc_buildTimeText(char* text, const char* time);
}
