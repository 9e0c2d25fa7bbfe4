// The outside-program launcher and the test access to loaded applications.
#include "session.h"

#include <host/launcher.h>
#include <host/simulator_apps.h>

#include <sys/stat.h>

int mdlSystem_openDocument(WCharCP fileName, WCharCP namedDestination) {
    if (!fileName || !*fileName) return fail(MDLERR_BADARG);
    std::string path = normalizePath(narrowOf(fileName));
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        hostNotice("cannot open " + path + ": no such file");
        return fail(MDLERR_NOSUCHFILE);
    }
    // The started program is outside the host: what the user would see is
    // recorded, with the destination it was asked to show.
    hostsim::Record r;
    r.kind = "open";
    r.detail = narrowOf(namedDestination);
    r.text = r.detail.empty() ? path : path + " at destination " + r.detail;
    record(r);
    return 0;
}

bool hostsim::callAs(const std::string& name, const std::function<void()>& f) {
    std::string n = toLower(name);
    for (auto& app : S().apps)
        if (app->name == n) {
            callApp(app.get(), f);
            return true;
        }
    return false;
}
