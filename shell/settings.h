// The settings record's factory defaults, the settings file (read, write,
// file picker), the change check used at unload, and the load, save, save-as
// and factory-defaults commands.
//
// Settings file: one "Key=value" line per keyed field, after a first
// "Date created=..." line that is never read back. Lines starting with '#'
// are comments; lines without '=' and unknown keys are skipped.
#pragma once

#include "globals.h"

#include <host/basetypes.h>

#include <ctime>

// Longest settings file name (characters) and companion name.
constexpr int kSettingsNameSize = 256;
constexpr int kCompanionNameSize = 320;

// Results of j_settingsRead besides 0 and kReported.
constexpr int kSettingsMissing = -1;     // the file does not exist
constexpr int kSettingsUnreadable = -2;  // the file cannot be opened or read

// Fills s__globals with the factory defaults. The host-version flags keep
// their values: they describe the host, not an option.
void v_settingsFactoryDefaults();

// Reads the current settings file into s__globals.
//   askForName: first let the user pick the file (open mode); a cancelled pick
//               returns kReported. The picked file becomes the current one.
//   report:     show the failures in an OK box with the error icon.
// Returns 0, kSettingsMissing, kSettingsUnreadable or kReported. A failed read
// leaves s__globals unchanged.
int j_settingsRead(bool askForName, bool report);

// The read at start-up: a missing file is written with the record's values;
// an unreadable one is said once and left alone (the record keeps the
// factory defaults). The record as it then stands counts as saved. Returns
// what j_settingsRead returned.
int j_settingsStartupRead();

// Writes s__globals to the current settings file (replacing it as a whole:
// the old file stays intact if the write fails).
//   saveAs: first let the user pick the file (save mode); a cancelled pick
//           returns kReported without a message. The picked file becomes the current one.
//   report: show a failure in an OK box with the error icon.
// Returns 0 or kReported.
int j_settingsWrite(bool saveAs, bool report);

// True when a saved field (or SaveOnUnload) differs from the state last read
// from or written to the settings file.
extern "C" bool b_settingsChanged();

// The settings file picker, opened in the current file's folder with the
// filter "*.ini". Returns the chosen name (valid until the next pick), or null
// when the user cancels.
const char* pc_settingsPick(bool save);

// The current settings file name (at most kSettingsNameSize - 1 characters),
// and the companion name and update flag from the utility library. Set at start-up.
char* pc_settingsFileName();
char* pc_settingsCompanionName();
int* pn_settingsCompanionUpdate();

// The copy of the record the settings dialog restores on cancel.
t_globals* ps_settingsDialogState();

// Forgets the file picked last (a new start of the plug-in).
void v_settingsPickerReset();

extern "C" {
// The date text of the date line, from the local clock, into `text` (at least
// 64 bytes), e.g. "Tuesday, 8 December 2026  1:49 pm". Returns `text`.
char* pc_dateText(char* text);
// The same for a given local time (fields tm_wday, tm_mday, tm_mon, tm_year,
// tm_hour, tm_min).
char* pc_dateTextOf(char* text, const std::tm* time);
}

// Command handlers.
void v_cmdSettingsLoad(WCharCP unparsed);
void v_cmdSettingsSave(WCharCP unparsed);
void v_cmdSettingsSaveAs(WCharCP unparsed);
void v_cmdSettingsDefaults(WCharCP unparsed);
