// The session object that DESPECKLE_Init hands out.
#pragma once

#include <windows.h>

#include <string>

// Keeps the two texts given to DESPECKLE_Init as wide text. No removal call
// reads them; the session only has to be alive between Init and Done.
struct TQuillonDespeckle {
    std::basic_string<WCHAR> Text1;
    std::basic_string<WCHAR> Text2;
};
