// Control of the simulated host: what pelhost and the host tests use to open
// designs, run key-ins, queue answers, read back what applications showed and
// inject faults. Applications never include this header.
#pragma once

#include <host/basetypes.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace hostsim {

// One thing the host showed the user. kind: "box" (message box; id, icon,
// answer), "prompt", "status", "error", "message", "command" (output fields),
// "center" (message center; id is the priority, text "brief", detail in
// `detail`), "file" (file dialog; text the title, detail the answer or
// "cancel"), "host" (the host's own notices and errors).
struct Record {
    std::string kind;
    int id = 0;
    int icon = 0;
    std::string text;
    std::string detail;
    int answer = 0;
};

// Faults the host can be told to show. Each is documented in docs/host.md.
struct Faults {
    int invertWrites = 0;        // 0 off, 1 every written block stored complemented, 2 only some bytes
    int readFailStatus = 0;      // block reads fail with this status ...
    int readFailCount = 0;       // ... this many times (-1: always)
    int writeFailStatus = 0;     // block writes fail with this status ...
    int writeFailCount = 0;      // ... this many times (-1: always)
    bool diskFull = false;       // every file write fails with MDLERR_DISKFULL
    std::vector<std::string> readOnlyFiles;  // raster files the host treats as read-only
    // Raster files the host reports as another file type (its drivers read
    // formats such as CIT 19, IMGMAPPED 11 or HMR 30 that this host stores as TIFF, PNG or BMP).
    std::vector<std::pair<std::string, int>> fileTypes;
};

// A block write the host carried out: the rectangle the application gave, in
// the file's pixel coordinates (x to the right and y up from the lower-left
// corner; the host stores only the part on the raster). For tests that check
// where applications write.
struct BlockWrite {
    std::string file;  // full path of the raster file
    int x, y, width, height;
};
// The block writes since the session was reset, oldest first.
const std::vector<BlockWrite>& blockWrites();

// Processor time (seconds of the calling thread, user and system) the host
// spent on raster files and blocks since they were last cleared: for the
// benchmark's table of where a command's time goes.
struct Timings {
    double decode = 0;        // reading raster files into pixels
    double blockRead = 0;     // mdlRaster_bitmapGet
    double blockWrite = 0;    // mdlRaster_bitmapSet: the pixels put in place and compared
    double undoSnapshot = 0;  // what an undo step keeps of a raster's pixels
    double backup = 0;        // mdlFile_copy
    double encode = 0;        // writing changed pixels to their file
};
Timings& timings();

// Formats a record the way pelhost prints it (one or more lines, no final newline).
std::string formatRecord(const Record& record);

// Resets the whole session (closes the design, unloads nothing: call
// unloadAll first). Configuration variables are read from the environment again.
void reset();

// Host version reported to applications, "RR.MM[.mm[.ss]]". Returns false for a malformed text.
bool setHostVersion(const std::string& version);

// Everything shown is printed here too (null: only recorded). Default null.
void setEcho(std::ostream* out);
// Asks the user when the answer queue is empty (null: the default button is
// used). The asker returns the line typed, or kEndOfInput when there is no
// more input. A message box asks "TEXT\n[Yes/no] " (the default button
// capitalised) and takes y, n, yes, no, a button's name or its number; an
// empty line is the default button; anything else asks again. At the end of
// input it takes Cancel or No when the box has one (they change nothing),
// else its default.
void setTerminalAsker(std::function<std::string(const std::string& question)> asker);
inline const std::string kEndOfInput = "\x04";
// Where the host reads the user's next key-ins while an application holds a
// modal dialog open (the script or the terminal that the other key-ins come
// from). `next` gets a prompt and returns one key-in (kEndOfInput when there
// is no more input: the dialog closes with cancel); `refused` gets the error
// of a key-in the host could not take. Without an input a modal dialog closes
// with cancel at once. reset() forgets the input.
struct KeyinInput {
    std::function<std::string(const std::string& prompt)> next;
    std::function<void(const std::string& error)> refused;
};
void setKeyinInput(KeyinInput input);
// Folders searched by `mdl load NAME` for libNAME.so, in order.
void setApplicationPath(const std::vector<std::string>& folders);

const std::vector<Record>& records();
void clearRecords();
Faults& faults();

// Opens a design file (JSON). Missing file: an error. Raster files that cannot
// be read are reported ("host" records) and their attachments stay, unreadable.
// Returns "" or the error text.
std::string openDesign(const std::string& path);
// Writes the design (to `path`, or its own file when empty), atomically.
std::string saveDesign(const std::string& path = "");
// Closes the design (applications get the closing event).
void closeDesign();
std::string designPath();

// Runs one key-in (host key-in or an application's). Returns "" or the
// error text (the key-in could not be taken).
std::string keyin(const std::string& line);
// Unloads every application (unload reason UNLOAD_EXIT, which cannot refuse).
void unloadAll();

// Renders view `view` (1 to 8) to a PNG file of width x height pixels (0: from
// the view's aspect, 512 on the longer side). Returns "" or the error text.
std::string exportView(int view, const std::string& pngPath, int width = 0, int height = 0);

// Helper: narrow and wide text.
std::u16string widen(const std::string& utf8);
std::string narrow(const std::u16string& utf16);

}  // namespace hostsim
