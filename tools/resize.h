// The resize tool's commands besides its start (operations.h): the execute
// command of the shell and the tool settings' amount fields.
#pragma once

// Writes the resized raster of the running resize tool (through the output
// writer) and ends the tool; nothing when no raster is being resized.
void v_resizeExecute();

// The user typed the amount of `edge` (1 bottom, 2 top, 3 left, 4 right) in
// the tool settings: a later reset keeps it, a grabbed edge is dropped, and
// the new size is shown.
void v_resizeMarginChanged(int edge);
