// The host's launcher of outside programs: hands a document to the program
// the system associates with its type (a PDF viewer, an image editor, a help
// viewer), optionally opened at a named destination inside it.
#pragma once

#include <host/basetypes.h>

// Opens `fileName` with the system's program for its type. `namedDestination`
// (may be null or empty) names the place to show, e.g. a PDF named
// destination. Returns 0 when the program was started, MDLERR_BADARG for a
// null or empty name, MDLERR_NOSUCHFILE when the file does not exist.
extern "C" int mdlSystem_openDocument(WCharCP fileName, WCharCP namedDestination);
