// Controls of the Linux Windows layer that Windows itself does not have: they
// let tests make the system misbehave where real Windows can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace win32sim {

// Makes the global memory allocator fail: after `successes` more successful
// GlobalAlloc or growing GlobalReAlloc calls, every further one fails with
// ERROR_NOT_ENOUGH_MEMORY until resetAllocationFailures. A negative value
// switches the failure off.
void failAllocationsAfter(int successes);
void resetAllocationFailures();

// Number of live global memory blocks, for leak checks in tests.
std::size_t liveGlobalBlocks();

// Number of live GDI device contexts and bitmaps (stock objects left out),
// for leak checks in tests.
std::size_t liveGdiObjects();

// Answers the colour chooser: called with the initial colour (0x00BBGGRR);
// returns true with *chosen set when the user picks a colour, false when the
// dialog is cancelled. The host session installs one; an empty function
// removes it. Returns the answerer installed before.
using ColorDialogAnswerer = std::function<bool(std::uint32_t initial, std::uint32_t* chosen)>;
ColorDialogAnswerer setColorDialogAnswerer(ColorDialogAnswerer answerer);

// Answers the shell's program-choice dialog for `file`: returns true with
// *command set to the command line of the program the user chose ("gimp",
// "editor --wait"; the file is passed as its last argument unless the line
// holds %f), false when the dialog is cancelled. The host session installs
// one; without one the dialog is cancelled. Returns the answerer installed
// before.
using OpenWithAnswerer = std::function<bool(const std::string& file, std::string* command)>;
OpenWithAnswerer setOpenWithAnswerer(OpenWithAnswerer answerer);

// The program-choice dialog that shell32's OpenAs_RunDLL and SHOpenWithDialog
// show: asks the answerer and starts the chosen program on `file`. Returns 0
// when a program was started, 1 when the dialog was cancelled, 2 when the
// chosen program could not be started.
int openWithDialog(const char* file);

}  // namespace win32sim
