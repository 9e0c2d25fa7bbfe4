// The session object that DESKEW_Init hands out.
#pragma once

#include <string>

#include "tiltfix.h"

// Keeps the two texts given to DESKEW_Init and the result of the last call
// made with the session.
struct TTiltfixSession {
    std::string Text1;
    std::string Text2;
    int32_t LastError = TILTFIX_OK;
};
