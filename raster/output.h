// Output rasters, in-place conversion and backups: unique file names, the
// backup register, the output name dialog, image files made from blocks, and
// the writer that puts a whole block into a new file and attaches it.
#pragma once

#include "rasterinfo.h"

#include <host/basetypes.h>

#include <cstdint>

struct StringList;

// Pairs (edited file, its backup) made while the plug-in is loaded; files
// written as undoable outputs are their own pair.
extern StringList* pv__backups;

// A name of a file that does not exist yet, beside `fileName`, with `tag`
// after the base name: plan.tif + "backup" gives plan-backup.tif, then
// plan-backup2.tif; plan-backup2.tif gives plan-backup3.tif. `out` holds
// kFileNameSize bytes.
void v_fileNameUnique(char* out, const char* fileName, const char* tag);

// Backs `fileName` up once while the plug-in is loaded (again when its backup
// was deleted). With `closeAround` pv__raster's file is closed during the copy.
// Returns 0 when a backup was made (its name in `out` when given), 32768 when
// none was needed or wanted, else the copy status.
int j_backupMake(int closeAround, const char* fileName, char* out);

// Forgets the backup register.
void v_backupListFree();

// Asks for an output raster name, proposing `name` (kFileNameSize bytes, in
// and out). Returns 0 with the chosen name, 32768 when cancelled.
int j_outputRasterAsk(char* name);

// Writes a block of ps__raster's depth to a new image file. Returns the host
// status (32768 for a depth that has no file form).
int j_imageFileCreate(const char* fileName, int fileType, const std::uint8_t* buffer, const Point2d* size);

// Converts `raster`'s file in place to `colorMode`. Returns 0 or the export
// status (already reported).
// Notes: 1. The converted file ("-rasconv" after the base name) is renamed over
//           the raster's file in one step, so a failed rename leaves both.
int j_rasterConvert(DgnRasterP raster, int colorMode);

// Writes a whole block of the current raster to a new raster file and attaches
// it (pv__raster becomes the new attachment).
//   origin:   design point of the new raster's lower-left corner.
//   scale:    x and y factors of a copy (null: none).
//   name:     a fixed output name (TIFF), else one derived from the edited file and `tag`.
//   undoable: the edited file stays; else the output replaces it.
//   askName:  let the user choose the name.
//   replace:  the new attachment takes the place of the current one.
// Failures are reported; files already written stay on disk.
// Notes: 1. Monochrome bits are complemented in the caller's buffer when the
//           attachment shows ink lighter than paper, reversed for TIFF, RLE
//           and HMR files (whose set bit is white), and always for CIT files;
//           with the usual display (raw 1 dark) that is when the background
//           reads set. The new attachment's display colours are swapped when
//           its ink is the other raw value than before, so it shows ink and
//           paper as the edited one did. Nothing is complemented when the
//           write ends before the file is made.
//        2. An output that replaces the edited file is renamed over it in one
//           step (after the backup): a failed rename leaves the edited file
//           and the output file both on disk.
void v_outputRasterWrite(std::uint8_t* buffer, const Point2d* size, const DPoint3d* origin, const double* scale,
                         const char* name, const char* tag, int undoable, int askName, int replace);
