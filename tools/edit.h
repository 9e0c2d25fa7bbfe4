// Editing a raster's file in an outside image editor: the hand-over to the
// program the system associates with the file's type (or the one the user
// chooses).
#pragma once

extern "C" {
// Hands `fileName` (narrow) to a program. `action` is the ShellAction
// setting: 0 opens it with the program associated with its type for the verb
// "edit" (without one, the program-choice dialog is shown); any other value
// shows the program-choice dialog. Returns 0 when the file was handed over;
// -1 after a failure, with a short text in `message` (at least 20 bytes):
// "Out of memory", "Access denied", "File is busy", "Invalid association",
// "Unknown error" or "No association".
int j_shellExecute(int action, const char* fileName, char* message);
}

// Size of j_shellExecute's message buffer.
constexpr int kShellMessageSize = 20;
