// The host's own key-ins; every other key-in goes to the loaded applications'
// command tables.
#include "session.h"

#include <cmath>
#include <cstdio>
#include <sstream>

std::string loadApp(const std::string& name, const std::string& context);
std::string unloadAppNamed(const std::string& name);
bool dispatchAppKeyin(const std::string& line, std::string* error);
std::string inputPoint(const DPoint3d& p, int view);
std::string inputCursor(const DPoint3d& p, int view);
std::string inputReset();
std::string runQueued();
std::string setKeyin(const std::string& target, const std::string& value);
std::string dialogKeyin(const std::vector<std::string>& w);
std::string selectKeyin(const std::vector<std::string>& w);
std::string itemKeyin(const std::vector<std::string>& w, const std::string& line);

namespace {

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

bool number(const std::string& s, double* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    return *end == 0 && std::isfinite(*v);
}

bool integer(const std::string& s, int* v) {
    double d;
    if (!number(s, &d) || d != std::floor(d) || std::fabs(d) > 1e9) return false;
    *v = static_cast<int>(d);
    return true;
}

// "X,Y" or "X,Y,Z".
bool pointText(const std::string& s, DPoint3d* p) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == ',') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(cur);
    if (parts.size() < 2 || parts.size() > 3) return false;
    double v[3] = {0, 0, 0};
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!number(parts[i], &v[i])) return false;
    *p = DPoint3d{v[0], v[1], v[2]};
    return true;
}

std::string pointKeyin(const std::vector<std::string>& w, bool cursor) {
    DPoint3d p;
    if (w.size() < 2 || w.size() > 3 || !pointText(w[1], &p)) return "usage: " + w[0] + " X,Y[,Z] [VIEW]";
    int view = S().cursorView;
    if (w.size() == 3 && !integer(w[2], &view)) return "usage: " + w[0] + " X,Y[,Z] [VIEW]";
    if (!S().designOpen) return "no design file is open";
    return cursor ? inputCursor(p, view) : inputPoint(p, view);
}

std::string faultKeyin(const std::vector<std::string>& w) {
    auto& f = S().faults;
    auto usage = "usage: fault invert-writes off|all|partial | fault read-fail STATUS [COUNT] | "
                 "fault write-fail STATUS [COUNT] | fault disk-full on|off | fault read-only FILE | "
                 "fault file-type FILE CODE | fault clear";
    if (w.size() == 2 && w[1] == "clear") {
        f = hostsim::Faults();
        return "";
    }
    if (w.size() < 3) return usage;
    if (w[1] == "invert-writes") {
        if (w[2] == "off") f.invertWrites = 0;
        else if (w[2] == "all") f.invertWrites = 1;
        else if (w[2] == "partial") f.invertWrites = 2;
        else return usage;
        return "";
    }
    if (w[1] == "read-fail" || w[1] == "write-fail") {
        int status, count = -1;
        if (!integer(w[2], &status) || status == 0 || (w.size() > 3 && !integer(w[3], &count)) || w.size() > 4)
            return usage;
        (w[1] == "read-fail" ? f.readFailStatus : f.writeFailStatus) = status;
        (w[1] == "read-fail" ? f.readFailCount : f.writeFailCount) = count;
        return "";
    }
    if (w[1] == "disk-full" && (w[2] == "on" || w[2] == "off")) {
        f.diskFull = w[2] == "on";
        return "";
    }
    if (w[1] == "read-only" || w[1] == "file-type") {
        std::string file = normalizePath(w[2]);
        if (file[0] != '/' && !S().designFile.empty()) file = S().designFile.substr(0, S().designFile.rfind('/') + 1) + file;
        if (w[1] == "read-only") {
            f.readOnlyFiles.push_back(file);
            return "";
        }
        int code;
        if (w.size() != 4 || !integer(w[3], &code) || code <= 0) return usage;
        f.fileTypes.emplace_back(file, code);
        return "";
    }
    return usage;
}


// raster attach FILE [X,Y [W,H [ROTATION [AFFINITY]]]]: one undo step.
std::string attachKeyin(const std::vector<std::string>& w) {
    const char* usage = "usage: raster attach FILE [X,Y [W,H [ROTATION [AFFINITY]]]]";
    if (w.size() < 3 || w.size() > 7) return usage;
    if (!S().designOpen) return "no design file is open";
    std::string file = normalizePath(w[2]);
    if (file[0] != '/') file = S().designFile.substr(0, S().designFile.rfind('/') + 1) + file;
    DPoint3d origin{0, 0, 0}, extent{0, 0, 0};
    double rotation = 0, affinity = 0;
    if ((w.size() > 3 && !pointText(w[3], &origin)) || (w.size() > 4 && !pointText(w[4], &extent)) ||
        (w.size() > 5 && !number(w[5], &rotation)) || (w.size() > 6 && !number(w[6], &affinity)))
        return usage;
    DgnRasterP r = nullptr;
    std::u16string name = wideOf(file);
    int rc = mdlRaster_fileOpen(&r, name.c_str(), mdlModelRef_getActive(), 3, RASTER_UPDATE_ALL);
    if (rc) return "cannot attach " + file + " (status " + std::to_string(rc) + ")";
    MSRasterGeoReferenceInfo geo;
    mdlRaster_geoReferenceInfoGet(&geo, r);
    geo.origin = origin;
    if (w.size() > 4) geo.extentX = extent.x, geo.extentY = extent.y;
    geo.rotation = rotation;
    geo.affinity = affinity;
    bool open = S().groupOpen;
    if (!open) mdlUndo_startGroup();
    rc = mdlRaster_geoReferenceInfoSet(r, &geo, 0);
    if (rc == 0) rc = mdlRaster_attach(r, RASTER_UPDATE_ALL);
    if (!open) mdlUndo_endGroup();
    return rc ? "cannot attach " + file + " (status " + std::to_string(rc) + ")" : "";
}

// view set N X,Y W,H [ROTATION] | view open N | view close N
std::string viewKeyin(const std::vector<std::string>& w) {
    const char* usage = "usage: view set N X,Y W,H [ROTATION] | view open N | view close N";
    int n;
    if (w.size() < 3 || !integer(w[2], &n)) return usage;
    if (n < 1 || n > 8) return "view " + w[2] + " does not exist";
    View& v = S().views[static_cast<std::size_t>(n - 1)];
    if (w[1] != "set") {
        if (w.size() != 3) return usage;
        v.open = w[1] == "open";
        return "";
    }
    DPoint3d origin, extent;
    double rotation = 0;
    if (w.size() < 5 || w.size() > 6 || !pointText(w[3], &origin) || !pointText(w[4], &extent) ||
        (w.size() == 6 && !number(w[5], &rotation)))
        return usage;
    if (!(extent.x > 0 && extent.y > 0)) return "view extents must be positive";
    v.origin = origin;
    v.extentX = extent.x;
    v.extentY = extent.y;
    v.rotation = rotation;
    v.open = true;
    return "";
}

std::string run(const std::string& line) {
    std::vector<std::string> w = split(line);
    if (w.empty()) return "";
    std::string k = toLower(w[0]);
    std::string k2 = w.size() > 1 ? toLower(w[1]) : "";
    if (k == "mdl" && k2 == "load") {
        if (w.size() < 3 || w.size() > 4) return "usage: mdl load NAME [CONTEXT]";
        return loadApp(w[2], w.size() == 4 ? w[3] : "");
    }
    if (k == "mdl" && k2 == "unload") {
        if (w.size() != 3) return "usage: mdl unload NAME";
        return unloadAppNamed(w[2]);
    }
    if (k == "point" || k == "cursor") {
        std::string err = pointKeyin(w, k == "cursor");
        return err.empty() ? runQueued() : err;
    }
    if (k == "reset") {
        if (w.size() != 1) return "usage: reset";
        std::string err = inputReset();
        return err.empty() ? runQueued() : err;
    }
    if (k == "answer" && w.size() >= 2 && toLower(w[1]) == "program") {
        // answer program COMMAND: the program-choice dialog's choice (the
        // rest of the line), or `answer program cancel`.
        std::string rest = line.substr(line.find(w[1]) + w[1].size());
        std::size_t b = rest.find_first_not_of(" \t");
        if (b == std::string::npos) return "usage: answer program COMMAND|cancel";
        rest = rest.substr(b);
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
        S().programAnswers.push_back(rest);
        return "";
    }
    if (k == "answer") {
        if (w.size() != 2) return "usage: answer CODE|yes|no|ok|cancel";
        std::string a = toLower(w[1]);
        int code;
        if (a != "yes" && a != "no" && a != "ok" && a != "cancel" && !integer(a, &code))
            return "usage: answer CODE|yes|no|ok|cancel";
        S().answers.push_back(a);
        return "";
    }
    if (k == "file") {
        std::string rest = line.substr(line.find(w[0]) + w[0].size());
        std::size_t b = rest.find_first_not_of(" \t");
        if (b == std::string::npos) return "usage: file NAME|cancel";
        rest = rest.substr(b);
        while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
        S().fileAnswers.push_back(rest);
        return "";
    }
    if (k == "color" || k == "colour") {
        if (w.size() != 2) return "usage: color R,G,B|cancel";
        std::string a = toLower(w[1]);
        int r, g, b;
        char tail;
        if (a != "cancel" && (std::sscanf(a.c_str(), "%d,%d,%d%c", &r, &g, &b, &tail) != 3 || r < 0 || r > 255 ||
                              g < 0 || g > 255 || b < 0 || b > 255))
            return "usage: color R,G,B|cancel";
        S().colorAnswers.push_back(a);
        return "";
    }
    if (k == "define") {
        if (w.size() < 2) return "usage: define VARIABLE [VALUE]";
        std::string rest = line.substr(line.find(w[1]) + w[1].size());
        std::size_t b = rest.find_first_not_of(" \t");
        S().cfg[w[1]] = b == std::string::npos ? "" : rest.substr(b);
        return "";
    }
    if (k == "undo") {
        if (w.size() != 1) return "usage: undo";
        if (S().groupOpen) mdlUndo_endGroup();
        if (S().undo.empty()) return "nothing to undo";
        undoLast();
        return "";
    }
    if (k == "fence") {
        if (k2 == "clear" && w.size() == 2) {
            mdlFence_clear(true);
            return "";
        }
        if (k2 == "place") {
            Polygon pts;
            for (std::size_t i = 2; i < w.size(); ++i) {
                DPoint3d p;
                if (!pointText(w[i], &p)) return "usage: fence place X,Y X,Y X,Y ...";
                pts.push_back(p);
            }
            if (pts.size() < 3) return "a fence needs at least 3 points";
            if (pts.front().x != pts.back().x || pts.front().y != pts.back().y) pts.push_back(pts.front());
            if (pts.size() > static_cast<std::size_t>(MAX_VERTICES)) return "a fence has at most 5000 points";
            S().fence = pts;
            S().fenceCircle = false;
            S().fenceView = S().cursorView;
            S().tcb.fence = static_cast<int>(pts.size());
            S().tcb.fenceView = S().cursorView;
            return "";
        }
        if (k2 == "circle") {
            DPoint3d c;
            double r;
            if (w.size() != 4 || !pointText(w[2], &c) || !number(w[3], &r) || !(r > 0) || r > 1e12)
                return "usage: fence circle X,Y RADIUS";
            setCircleFence(c, r, S().cursorView);
            return "";
        }
        return "usage: fence place X,Y X,Y X,Y ... | fence circle X,Y RADIUS | fence clear";
    }
    if (k == "view" && (k2 == "set" || k2 == "open" || k2 == "close")) return viewKeyin(w);
    if (k == "view" && k2 == "export") {
        int view, width = 0, height = 0;
        if ((w.size() != 4 && w.size() != 6) || !integer(w[2], &view) ||
            (w.size() == 6 && (!integer(w[4], &width) || !integer(w[5], &height))))
            return "usage: view export N FILE.png [WIDTH HEIGHT]";
        return hostsim::exportView(view, w[3], width, height);
    }
    if (k == "design") {
        if (k2 == "save" && w.size() <= 3) return hostsim::saveDesign(w.size() == 3 ? w[2] : "");
        if (k2 == "close" && w.size() == 2) {
            hostsim::closeDesign();
            return "";
        }
        if (k2 == "open" && w.size() == 3) return hostsim::openDesign(w[2]);
        return "usage: design save [FILE] | design close | design open FILE";
    }
    if (k == "host" && k2 == "version") {
        if (w.size() != 3 || !hostsim::setHostVersion(w[2])) return "usage: host version RR.MM[.mm[.ss]]";
        return "";
    }
    if (k == "fault") return faultKeyin(w);
    if (k == "raster" && k2 == "attach") return attachKeyin(w);
    if (k == "dialog") {
        std::string err = dialogKeyin(w);
        return err.empty() ? runQueued() : err;
    }
    if (k == "select") return selectKeyin(w);
    if (k == "item") {
        std::string err = itemKeyin(w, line);
        return err.empty() ? runQueued() : err;
    }
    if (k == "set") {
        if (w.size() < 3) return "usage: set VARIABLE.FIELD VALUE";
        std::string rest = line.substr(line.find(w[1]) + w[1].size());
        rest = rest.substr(rest.find_first_not_of(" \t"));
        return setKeyin(w[1], rest);
    }
    std::string error;
    if (dispatchAppKeyin(line, &error)) return error;
    return "unknown key-in: " + line;
}

}  // namespace

std::string hostsim::keyin(const std::string& line) {
    // A key-in the host runs from the queue inside another keeps the outer one's pending error.
    std::string outer = std::move(S().pendingError);
    S().pendingError.clear();
    std::string err = run(line);
    if (err.empty() && !S().pendingError.empty()) err = S().pendingError;
    S().pendingError = std::move(outer);
    return err;
}
