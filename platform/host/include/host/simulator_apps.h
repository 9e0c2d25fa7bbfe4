// Control of the simulated host for tests: look at the host through the eyes
// of a loaded application. Applications never include this header.
#pragma once

#include <functional>
#include <string>

namespace hostsim {

// Runs `f` with the loaded application `name` (as given to `mdl load`) as the
// calling application, so that host calls that act for the caller (its
// dialogs, its menus, its resources) answer for that application. Returns
// false, without calling `f`, when no such application is loaded.
bool callAs(const std::string& name, const std::function<void()>& f);

}  // namespace hostsim
