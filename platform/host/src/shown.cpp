// The elements shown by mdlElement_display (dynamics), for the host's
// controller: a tool's rubber band can be checked against the cursor.
#include "session.h"

#include <host/shown.h>

namespace hostsim {

std::vector<ShownElement> shownElements() {
    std::vector<ShownElement> out;
    for (const Elem& e : S().displayed) out.push_back(ShownElement{e.type, e.points});
    return out;
}

}  // namespace hostsim
