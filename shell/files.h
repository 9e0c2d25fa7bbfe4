// Files the plug-in writes as a whole: the settings file, output rasters and
// converted rasters are written beside the file they replace and then put in
// its place in one step, so that the user always has one of the two.
#pragma once

// Puts the file `from` in the place of `to` in one step: `to` is replaced
// when it exists, on every platform.
//   from: the file written beside `to` (narrow name).
//   to:   the file it replaces (narrow name).
// Returns true when `from` now is `to`; false when the rename failed, with
// both files as they were.
// Notes: 1. Under Windows std::rename fails over an existing file; the
//           filesystem library's rename replaces it (MoveFileEx with
//           replace), as rename does on Linux.
bool b_fileReplace(const char* from, const char* to);

// Whether two file names name the same file as the file system compares
// names: without regard to case under Windows, exactly on Linux, where
// Scan.tif and scan.tif are two files.
bool b_sameFileName(const char* a, const char* b);
