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
std::string placeKeyin(const std::string& line);
std::string elementListKeyin();
std::string itemKeyin(const std::vector<std::string>& w, const std::string& line);
std::string dialogManagerKeyin(const std::vector<std::string>& w, const std::string& line, bool* handled);

// Succeeds only when strtod consumes the whole string and the result is finite. For example, "3.5"
// gives 3.5, while "3.5x", "inf" and "nan" fail. The empty check is needed because strtod on ""
// leaves end at the terminator and would otherwise pass with 0. A failed call may still have
// written *v.
bool keyinNumber(const std::string& s, double* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    *v = std::strtod(s.c_str(), &end);
    return *end == 0 && std::isfinite(*v);
}

// Splits on every comma, so an empty field such as "1,,2" fails in keyinNumber. Two or three
// fields are accepted: "1,2" gives z 0, while "1" and "1,2,3,4" fail. *p is written only on
// success.
bool keyinPoint(const std::string& s, DPoint3d* p) {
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
        if (!keyinNumber(parts[i], &v[i])) return false;
    *p = DPoint3d{v[0], v[1], v[2]};
    return true;
}

namespace {

// Splits on whitespace only, so quotes are not special here; place.cpp has its own splitter for
// quoted text.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Goes through keyinNumber, so "2.0" and "1e3" are accepted as 2 and 1000. The 1e9 bound keeps the
// cast within int range.
bool integer(const std::string& s, int* v) {
    double d;
    if (!keyinNumber(s, &d) || d != std::floor(d) || std::fabs(d) > 1e9) return false;
    *v = static_cast<int>(d);
    return true;
}

// w[0] is the key-in word itself and is echoed in the usage text. Syntax errors are reported
// before the design-open check. The view defaults to the session's cursor view, and its number is
// not range-checked here.
std::string pointKeyin(const std::vector<std::string>& w, bool cursor) {
    DPoint3d p;
    if (w.size() < 2 || w.size() > 3 || !keyinPoint(w[1], &p)) return "usage: " + w[0] + " X,Y[,Z] [VIEW]";
    int view = S().cursorView;
    if (w.size() == 3 && !integer(w[2], &view)) return "usage: " + w[0] + " X,Y[,Z] [VIEW]";
    if (!S().designOpen) return "no design file is open";
    return cursor ? inputCursor(p, view) : inputPoint(p, view);
}

// f refers to the session's fault settings, so every change persists until "fault clear" puts back
// a default-constructed Faults.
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
        // invert-writes is stored as a code: 0 for off, 1 for all, 2 for partial.
        if (w[2] == "off") f.invertWrites = 0;
        else if (w[2] == "all") f.invertWrites = 1;
        else if (w[2] == "partial") f.invertWrites = 2;
        else return usage;
        return "";
    }
    if (w[1] == "read-fail" || w[1] == "write-fail") {
        // A status of 0 is refused. When COUNT is omitted it stays -1. The conditional expressions
        // pick which field, read or write, receives each value.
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
    // Relative names are resolved against the design file's directory. For example, with design
    // "/d/a.dgn", "x.tif" becomes "/d/x.tif". With no design open, the normalized name is kept as
    // is. Entries accumulate, and repeats are kept.
    if (w[1] == "read-only" || w[1] == "file-type") {
        std::string file = normalizePath(w[2]);
        if (file[0] != '/' && !S().designFile.empty()) file = S().designFile.substr(0, S().designFile.rfind('/') + 1) + file;
        if (w[1] == "read-only") {
            f.readOnlyFiles.push_back(file);
            return "";
        }
        int code;
        // file-type needs exactly four words and a positive code.
        if (w.size() != 4 || !integer(w[3], &code) || code <= 0) return usage;
        f.fileTypes.emplace_back(file, code);
        return "";
    }
    return usage;
}


// raster attach FILE [X,Y [W,H [ROTATION [AFFINITY]]]]: one undo step.
std::string attachKeyin(const std::vector<std::string>& w) {
    const char* usage = "usage: raster attach FILE [X,Y [W,H [ROTATION [AFFINITY]]]]";
    // "raster attach FILE" plus up to four optional words makes 3 to 7 words.
    if (w.size() < 3 || w.size() > 7) return usage;
    if (!S().designOpen) return "no design file is open";
    std::string file = normalizePath(w[2]);
    if (file[0] != '/') file = S().designFile.substr(0, S().designFile.rfind('/') + 1) + file;
    DPoint3d origin{0, 0, 0}, extent{0, 0, 0};
    double rotation = 0, affinity = 0;
    // The size tests make each optional word parsed only when present. The parse stops at the
    // first bad one, and the origin defaults to 0,0,0.
    if ((w.size() > 3 && !keyinPoint(w[3], &origin)) || (w.size() > 4 && !keyinPoint(w[4], &extent)) ||
        (w.size() > 5 && !keyinNumber(w[5], &rotation)) || (w.size() > 6 && !keyinNumber(w[6], &affinity)))
        return usage;
    DgnRasterP r = nullptr;
    std::u16string name = wideOf(file);
    // An open failure returns before any undo group is started.
    int rc = mdlRaster_fileOpen(&r, name.c_str(), mdlModelRef_getActive(), 3, RASTER_UPDATE_ALL);
    if (rc) return "cannot attach " + file + " (status " + std::to_string(rc) + ")";
    MSRasterGeoReferenceInfo geo;
    // The raster's current geo-reference is read first, so the extent it already has survives when
    // W,H is not given. Origin, rotation and affinity are always overwritten and default to 0.
    mdlRaster_geoReferenceInfoGet(&geo, r);
    geo.origin = origin;
    if (w.size() > 4) geo.extentX = extent.x, geo.extentY = extent.y;
    geo.rotation = rotation;
    geo.affinity = affinity;
    // An undo group that is already open is reused, so the attach joins it. Otherwise the set and
    // attach are wrapped in their own group, making one undo step. The group is ended even when
    // they fail.
    bool open = S().groupOpen;
    if (!open) mdlUndo_startGroup();
    rc = mdlRaster_geoReferenceInfoSet(r, &geo, 0);
    // The attach runs only when the geo-reference was set.
    if (rc == 0) rc = mdlRaster_attach(r, RASTER_UPDATE_ALL);
    if (!open) mdlUndo_endGroup();
    return rc ? "cannot attach " + file + " (status " + std::to_string(rc) + ")" : "";
}

// view set N X,Y W,H [ROTATION] | view open N | view close N
std::string viewKeyin(const std::vector<std::string>& w) {
    const char* usage = "usage: view set N X,Y W,H [ROTATION] | view open N | view close N";
    int n;
    // N is parsed before the subcommand is looked at. Views 1 to 8 map to indexes 0 to 7.
    if (w.size() < 3 || !integer(w[2], &n)) return usage;
    if (n < 1 || n > 8) return "view " + w[2] + " does not exist";
    View& v = S().views[static_cast<std::size_t>(n - 1)];
    // run sends only set, open and close here, so anything other than "set" opens on "open" and
    // closes otherwise.
    if (w[1] != "set") {
        if (w.size() != 3) return usage;
        v.open = w[1] == "open";
        return "";
    }
    DPoint3d origin, extent;
    double rotation = 0;
    if (w.size() < 5 || w.size() > 6 || !keyinPoint(w[3], &origin) || !keyinPoint(w[4], &extent) ||
        (w.size() == 6 && !keyinNumber(w[5], &rotation)))
        return usage;
    // Written as a negated test, so NaN extents are rejected too. A successful set also opens the
    // view.
    if (!(extent.x > 0 && extent.y > 0)) return "view extents must be positive";
    v.origin = origin;
    v.extentX = extent.x;
    v.extentY = extent.y;
    v.rotation = rotation;
    v.open = true;
    return "";
}

// ------------------------------------------ key-ins for a person at the terminal

const char* const kHostKeyins[] = {
    "mdl load NAME [CONTEXT]", "mdl unload NAME", "point X,Y[,Z] [VIEW]", "cursor X,Y[,Z] [VIEW]", "reset",
    "answer CODE|yes|no|ok|cancel", "file NAME|cancel", "color R,G,B|cancel", "define VAR [VALUE]",
    "set VARIABLE.FIELD VALUE", "fence place X,Y X,Y X,Y ...", "fence circle X,Y RADIUS", "fence clear",
    "select all|none|N...", "place line|linestring|shape X,Y X,Y ... [OPTION...]",
    "place circle X,Y RADIUS [OPTION...]", "place arc X,Y RADIUS START SWEEP [OPTION...]",
    "place text X,Y \"TEXT\" [HEIGHT] [OPTION...]", "place dimension X,Y X,Y X,Y [HEIGHT] [OPTION...]",
    "place multiline X,Y X,Y ... [offsets=A,B,...] [closed] [OPTION...]", "element list", "undo", "raster attach FILE [X,Y [W,H [ROTATION [AFFINITY]]]]", "raster list",
    "view set N X,Y W,H [ROTATION]", "view open|close N", "view fit N",
    "view export N FILE.png|FILE.tif|FILE.bmp [WIDTH HEIGHT]", "design save [FILE]", "design close",
    "design open FILE", "host version RR.MM[.mm[.ss]]", "fault ...", "dialog list", "dialog show ID|toolsettings",
    "dialog action ID ok|cancel|help|CODE", "dialog close ID", "dialog toolsettings open|close",
    "dialog open ID [APPLICATION]",
    "dialog toolbox ID [TASK]", "item set|text|type|click DIALOG TYPE ID [VALUE]",
    "item row|open DIALOG TYPE ID ROW", "item option DIALOG TYPE ID VALUE", "item menu DIALOG SEARCHID", "help",
};

// help: the host's key-ins and the loaded applications' key-ins.
std::string helpKeyin() {
    // The host table is listed first. Each application's key-ins follow, with their command words
    // lowercased and joined by spaces. The text goes out as a notice, and the empty return means
    // no error.
    std::string text = "host key-ins:";
    for (const char* k : kHostKeyins) text += std::string("\n  ") + k;
    for (const auto& app : S().apps) {
        text += "\n" + app->name + " key-ins:";
        for (const auto& k : app->keyins) {
            std::string words;
            for (const auto& word : k.first) words += (words.empty() ? "" : " ") + toLower(word);
            text += "\n  " + words;
        }
    }
    hostNotice(text);
    return "";
}

// Design extent of a raster's four corners.
void rasterCorners(const HostRaster& r, DPoint3d out[4]) {
    // An unloaded raster has zero width and height, so all four corners map to its pixel origin.
    // Corners go (0,0), (w,0), (w,h), (0,h) in pixels.
    double w = r.loaded ? r.image.width : 0, h = r.loaded ? r.image.height : 0;
    const double px[4] = {0, w, w, 0}, py[4] = {0, 0, h, h};
    for (int k = 0; k < 4; ++k) {
        pixelToDesign(r, px[k], py[k], &out[k].x, &out[k].y);
        out[k].z = 0;
    }
}

// raster list: the active model's attached rasters with size, depth, file and extent.
std::string rasterListKeyin() {
    if (!S().designOpen) return "no design file is open";
    HostModelRef* model = S().models[S().activeModel].get();
    if (model->rasters.empty()) {
        hostNotice("no rasters attached");
        return "";
    }
    std::string text;
    int n = 0;
    for (HostRaster* r : model->rasters) {
        char line[512];
        // Unreadable rasters are still listed and numbered, with their load error, so n counts
        // every attached raster.
        if (!r->loaded) {
            std::snprintf(line, sizeof line, "%d: %s (cannot be read: %s)", ++n, r->file.c_str(), r->loadError.c_str());
        } else {
            DPoint3d c[4];
            rasterCorners(*r, c);
            // Takes the axis-aligned box of the four design corners, which is larger than the
            // raster itself when the raster is rotated. snprintf cuts lines at 511 characters.
            double x0 = c[0].x, y0 = c[0].y, x1 = c[0].x, y1 = c[0].y;
            for (const auto& p : c) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            std::snprintf(line, sizeof line, "%d: %s %dx%d %d-bit, extent %g,%g to %g,%g", ++n, r->file.c_str(),
                          r->image.width, r->image.height, r->image.bitsPerPixel, x0, y0, x1, y1);
        }
        text += (text.empty() ? "" : "\n") + std::string(line);
    }
    hostNotice(text);
    return "";
}

// view fit N: the view shows every attached raster (rotation kept), and opens.
std::string viewFitKeyin(const std::vector<std::string>& w) {
    int n;
    if (w.size() != 3 || !integer(w[2], &n)) return "usage: view fit N";
    if (n < 1 || n > 8) return "view " + w[2] + " does not exist";
    if (!S().designOpen) return "no design file is open";
    View& v = S().views[static_cast<std::size_t>(n - 1)];
    // Corners are turned into the view's own axes, u = c·x + s·y and t = −s·x + c·y, which is a
    // rotation by −rot. The box is taken there. At rot 90°, the point (1,0) gives u 0 and t −1.
    double rot = v.rotation * M_PI / 180.0, c = std::cos(rot), s = std::sin(rot);
    bool any = false;
    double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    // Only loaded rasters of the active model count.
    for (HostRaster* r : S().models[S().activeModel]->rasters) {
        if (!r->loaded) continue;
        DPoint3d p[4];
        rasterCorners(*r, p);
        for (const auto& q : p) {
            double u = c * q.x + s * q.y, t = -s * q.x + c * q.y;
            if (!any) u0 = u1 = u, v0 = v1 = t, any = true;
            u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, t), v1 = std::max(v1, t);
        }
    }
    // An empty or zero-area union is rejected and leaves the view untouched.
    if (!any || !(u1 > u0) || !(v1 > v0)) return "no raster to fit view " + w[2] + " to";
    // The box's low corner is rotated back by +rot into design coordinates. The view keeps its
    // rotation.
    v.origin = DPoint3d{c * u0 - s * v0, s * u0 + c * v0, 0};
    v.extentX = u1 - u0;
    v.extentY = v1 - v0;
    v.open = true;
    char line[200];
    std::snprintf(line, sizeof line, "view %d shows %g,%g, %g by %g", n, v.origin.x, v.origin.y, v.extentX, v.extentY);
    hostNotice(line);
    return "";
}

std::string run(const std::string& line) {
    std::vector<std::string> w = split(line);
    // A blank line does nothing and is not an error.
    if (w.empty()) return "";
    // Only the first two words are lowercased for matching. Arguments keep their case.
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
        // After a successful point, cursor or reset, queued work runs, and its error becomes the
        // result.
        return err.empty() ? runQueued() : err;
    }
    if (k == "reset") {
        if (w.size() != 1) return "usage: reset";
        std::string err = inputReset();
        return err.empty() ? runQueued() : err;
    }
    // Must come before the general answer branch, which needs exactly two words. The choice is the
    // rest of the line, with its inner spacing and case kept and its ends trimmed.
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
        // Answers are stored lowercased. Any integer code is accepted, negative ones included.
        if (w.size() != 2) return "usage: answer CODE|yes|no|ok|cancel";
        std::string a = toLower(w[1]);
        int code;
        if (a != "yes" && a != "no" && a != "ok" && a != "cancel" && !integer(a, &code))
            return "usage: answer CODE|yes|no|ok|cancel";
        S().answers.push_back(a);
        return "";
    }
    if (k == "file") {
        // The name is the rest of the line, with spaces and case kept. "cancel" is queued as text
        // like any name.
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
        // sscanf returns 3 only when nothing follows B. "1,2,3x" also fills tail and returns 4, so
        // it is refused.
        if (a != "cancel" && (std::sscanf(a.c_str(), "%d,%d,%d%c", &r, &g, &b, &tail) != 3 || r < 0 || r > 255 ||
                              g < 0 || g > 255 || b < 0 || b > 255))
            return "usage: color R,G,B|cancel";
        S().colorAnswers.push_back(a);
        return "";
    }
    if (k == "define") {
        if (w.size() < 2) return "usage: define VARIABLE [VALUE]";
        // The value is the rest of the line after the variable, with leading blanks dropped and
        // trailing ones kept. "define X" sets X to the empty string, and an existing value is
        // overwritten.
        std::string rest = line.substr(line.find(w[1]) + w[1].size());
        std::size_t b = rest.find_first_not_of(" \t");
        S().cfg[w[1]] = b == std::string::npos ? "" : rest.substr(b);
        return "";
    }
    if (k == "undo") {
        if (w.size() != 1) return "usage: undo";
        // An open group is closed first so that its changes count as the last step to undo.
        if (S().groupOpen) mdlUndo_endGroup();
        if (S().undo.empty()) return "nothing to undo";
        undoLast();
        hostNotice("the last change is undone");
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
                if (!keyinPoint(w[i], &p)) return "usage: fence place X,Y X,Y X,Y ...";
                pts.push_back(p);
            }
            if (pts.size() < 3) return "a fence needs at least 3 points";
            // The fence is closed by repeating the first point when needed. "0,0 1,0 1,1" is
            // stored as 4 points, and the size limit is checked after closing.
            if (pts.front().x != pts.back().x || pts.front().y != pts.back().y) pts.push_back(pts.front());
            if (pts.size() > static_cast<std::size_t>(MAX_VERTICES)) return "a fence has at most 5000 points";
            S().fence = pts;
            S().fenceCircle = false;
            // The fence is tied to the current cursor view. The tcb copy mirrors the point count
            // and view.
            S().fenceView = S().cursorView;
            S().tcb.fence = static_cast<int>(pts.size());
            S().tcb.fenceView = S().cursorView;
            return "";
        }
        if (k2 == "circle") {
            DPoint3d c;
            double r;
            // The radius must be positive and at most 1e12. The !(r > 0) form also rejects NaN.
            if (w.size() != 4 || !keyinPoint(w[2], &c) || !keyinNumber(w[3], &r) || !(r > 0) || r > 1e12)
                return "usage: fence circle X,Y RADIUS";
            setCircleFence(c, r, S().cursorView);
            return "";
        }
        return "usage: fence place X,Y X,Y X,Y ... | fence circle X,Y RADIUS | fence clear";
    }
    // Order matters: help, raster list and view fit are matched before the dialog manager. If the
    // manager leaves a dialog or item key-in unhandled, it falls through to the later dialog and
    // item branches.
    if (k == "help" && w.size() == 1) return helpKeyin();
    if (k == "raster" && k2 == "list" && w.size() == 2) return rasterListKeyin();
    if (k == "view" && k2 == "fit") return viewFitKeyin(w);
    if (k == "dialog" || k == "item") {
        bool handled = false;
        std::string err = dialogManagerKeyin(w, line, &handled);
        if (handled) return err.empty() ? runQueued() : err;
    }
    if (k == "view" && (k2 == "set" || k2 == "open" || k2 == "close")) return viewKeyin(w);
    if (k == "view" && k2 == "export") {
        // Needs 4 or 6 words. Width and height stay 0 when omitted, and the view number is not
        // range-checked here.
        int view, width = 0, height = 0;
        if ((w.size() != 4 && w.size() != 6) || !integer(w[2], &view) ||
            (w.size() == 6 && (!integer(w[4], &width) || !integer(w[5], &height))))
            return "usage: view export N FILE.png|FILE.tif|FILE.bmp [WIDTH HEIGHT]";
        return hostsim::exportView(view, w[3], width, height);
    }
    if (k == "design") {
        // "design save" with no file passes an empty name.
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
    if (k == "place") return placeKeyin(line);
    if (k == "element" && k2 == "list" && w.size() == 2) return elementListKeyin();
    if (k == "item") {
        std::string err = itemKeyin(w, line);
        return err.empty() ? runQueued() : err;
    }
    if (k == "set") {
        if (w.size() < 3) return "usage: set VARIABLE.FIELD VALUE";
        // The value is the rest of the line from its first non-blank after the variable. Having
        // three or more words guarantees such a blank exists.
        std::string rest = line.substr(line.find(w[1]) + w[1].size());
        rest = rest.substr(rest.find_first_not_of(" \t"));
        return setKeyin(w[1], rest);
    }
    std::string error;
    // Anything unmatched goes to the applications' key-in tables. A true return means an
    // application took the line, and its error may be empty.
    if (dispatchAppKeyin(line, &error)) return error;
    return "unknown key-in: " + line;
}

}  // namespace

std::string hostsim::keyin(const std::string& line) {
    // A key-in the host runs from the queue inside another keeps the outer one's pending error.
    std::string outer = std::move(S().pendingError);
    S().pendingError.clear();
    std::string err = run(line);
    // A pending error set while running becomes the result only when run itself returned none. The
    // outer value is then put back.
    if (err.empty() && !S().pendingError.empty()) err = S().pendingError;
    S().pendingError = std::move(outer);
    return err;
}
