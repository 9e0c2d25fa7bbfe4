// Control of the simulated host (like <host/simulator.h>): the elements an
// application showed for a moment (dynamics, highlights) since the last view
// update, oldest first, at most the last 64. Applications never include it.
#pragma once

#include <host/basetypes.h>

#include <vector>

namespace hostsim {

struct ShownElement {
    int type;                      // LINE_ELM, SHAPE_ELM, ...
    std::vector<DPoint3d> points;  // its vertices
};

std::vector<ShownElement> shownElements();

}  // namespace hostsim
