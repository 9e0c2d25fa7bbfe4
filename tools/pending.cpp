// The operations of the editing tools that are not part of this build yet.
// Each tells the user so in the message center and ends the command, so the
// host is back in its default command; the tool that takes an operation over
// removes its definition here.
#include "operations.h"

#include "commands.h"
#include "globals.h"
#include "messages.h"

#include <host/element.h>

namespace {

// `what` is also the command's key-in word.
void notAvailable(const char* what) {
    j_notInThisBuild(what, what);
    mdlState_startDefaultCommand();
}

}  // namespace

void v_stampOperation(const DPoint3d*, int) { notAvailable("stamp"); }
