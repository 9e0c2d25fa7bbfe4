// The utility library the plug-in links against (zelLibNoMdl, and
// zelLibNoMdl64 for the pelmend64 build): the settings file's name, the PDF
// manual, opening files with the system's program, the about box and date
// texts. All text is narrow (UTF-8 here, the ANSI code page on Windows).
#pragma once

#include <cstddef>

#ifdef _WIN32
#define ZELLIB_API __declspec(dllexport)
#else
#define ZELLIB_API __attribute__((visibility("default")))
#endif

extern "C" {

// Fills the settings file name for application `appName`:
//   settingsName  (out, 256 bytes): full path of the per-user settings file,
//                 ${XDG_CONFIG_HOME:-$HOME/.config}/APP/APP.ini on Linux,
//                 %APPDATA%\APP\APP.ini on Windows; its folder is created.
//                 Empty when no such path can be made (no home folder, or
//                 longer than 255 characters).
//   companionName (out, 320 bytes): the companion file beside it (APP.dat).
//   reserved      (out): always 0.
//   companionUpdate (out): non-zero when the caller should call
//                 b_settingDllUpdateSettingsDatFile at unload; this library
//                 keeps no companion file, so always 0.
//   appFolder     (in): the caller's application folder; not used for the path.
ZELLIB_API void v_settingDllIniFileName(char* settingsName, char* companionName, int* reserved, int* companionUpdate,
                                        const char* appName, const char* appFolder);

// Brings the companion file up to date with the settings file (a copy).
// Returns true on success.
ZELLIB_API bool b_settingDllUpdateSettingsDatFile(const char* settingsName, const char* companionName);

// Shows the PDF manual `pdfPath` at the named destination `destination`
// through the host's launcher. Returns the host's status (0 shown).
ZELLIB_API int j_pdfHelp_displayNamedDest(const char* pdfPath, const char* destination);

// Opens a file with the system's program for its type, through the host's
// launcher. Returns the host's status (0 opened).
ZELLIB_API int j_OSOpenFile(const char* path);

// The modal about box: shows the product name, application name, version,
// description and the HTML body (line breaks "<br>" kept, other tags dropped)
// in a host message box. Returns the box's answer.
ZELLIB_API int j_htmabout2(const char* productName, const char* appName, const char* version,
                           const char* description, const char* htmlBody);

// Parses "Mmm d yyyy" (three-letter English month, day, four-digit year, as
// the compiler's __DATE__ writes it). Returns 0 with the outputs set, -1 when
// the text does not follow that form or names no real date.
ZELLIB_API int j_datenoParseDateString(const char* text, int* year, int* month, int* day);

// The day number of a date: 1 for 1 January of year 1 (Gregorian calendar).
ZELLIB_API void v_datenoYMDToDate(int year, int month, int day, long* dayNumber);

// Writes a day number as text into `text` (`size` bytes) and returns `text`.
// Styles: 0 "12/08/2026", 1 "08/12/2026", 2 "2026-12-08", 3 "Dec 8, 2026",
// 4 "8 Dec 2026", 5 "December 8, 2026", 6 "Tuesday, December 8, 2026",
// 7 "8 December 2026"; any other style writes style 2.
ZELLIB_API char* pc_datenoDateToString(char* text, std::size_t size, long dayNumber, int style);
}
