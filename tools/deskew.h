// The deskew tool's binding to the deskew library "TILTFIX.DLL", loaded at
// run time from the detection (or the correction) to the end of the
// correction, and the tool's own operations.
#pragma once

#include <host/items.h>

#include <cstdint>

extern "C" {
// Loads the library and opens its session. Returns 0 when it is (or already
// was) loaded, -1 when it cannot be loaded.
//   pelmend64: `hostIsV10` (the shell's HostIsV10) chooses the second pair of
//   session texts; pelmend passes the first pair.
#ifdef PELMEND64
int j_deskewInit(int hostIsV10);
#else
int j_deskewInit();
#endif

// The skew in degrees the library finds in the bridge's current packed
// bitmap (pv__bitmapHandle), searched up to `maxAngle`; 0 when it finds none
// (or lacks the entry), -1.0 when no library is loaded.
double d_deskewDetect(double maxAngle);

// Rotates the bridge's current packed bitmap by `angle` degrees in place
// (positive: the content turns clockwise as displayed, about its top-left
// corner); pixels the rotation uncovers become 0.
void v_deskewCorrect(double angle);

// Over `bytes` bytes of both buffers, gives the pixels whose mask bytes are
// all 0 the colour: 8 bits an index (colour[0]), 24 bits R, G, B, 32 bits
// R, G, B with the fourth byte kept. Other depths: nothing.
void v_deskewFillCanvas(std::uint8_t* pixels, const std::uint8_t* mask, std::int32_t bytes,
                        const std::uint8_t* colour, std::int32_t bitsPerPixel);

// Closes the session and unloads the library; nothing when none is loaded.
void v_deskewRelease();
}

// Starts (again: restarts after a reset or a change of mode) the deskew of
// the current raster in the mode `DeskewMode` names. Returns 0.
int j_deskewStart(bool again);

// Detects the skew of the whole current raster into DeskewAngle and
// DeskewAngleSaved (`detectOnly`), or straightens the raster by DeskewAngle.
void v_deskewRun(bool detectOnly);

// Item hook of the deskew tool settings (hook 17): restarts the deskew when
// the mode changes and lets the user type the angle only in mode 2.
void v_deskewHook(DialogItemMessage* message);
