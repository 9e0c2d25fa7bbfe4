// The scratch raster's file: its name and the check that it can be found or
// created, which the scratch commands and the settings dialog share.
#pragma once

// Builds the scratch file's name into s__scratchPath and makes sure the file
// exists (creating an empty one when it does not). Returns 0, or kReported
// after telling the user why the folder cannot hold it.
int j_scratchCreate();
// The name of the scratch file as last built (empty before the first build).
const char* pc_scratchPath();
