// Design files as JSON: models with their raster attachments and elements,
// and the eight views. Saving writes the JSON atomically.
#include "session.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>

// On Windows the colour chooser and the program-choice dialog are the
// system's own; the Linux Windows layer asks the host's answers instead.
#ifndef _WIN32
#include <win32sim.h>
#endif

using nlohmann::json;

void loadEnvironment();
void resetDialogs();
bool answerColorDialog(std::uint32_t initial, std::uint32_t* chosen);
bool answerOpenWithDialog(const std::string& file, std::string* command);
void notifyDesign(const std::string& file, int reason);
void endTool();
HostRaster* newRaster(const std::string& file, DgnModelRefP model);

namespace {

// Deepest nesting of arrays and objects a design file may have. A design
// needs 6 levels (models, a model, its rasters, a raster, its clip masks, a
// point); deeper files are refused while they are parsed, before a tree
// that the recursive copies and walks below could not take is built.
constexpr int kMaxDesignDepth = 64;

struct TooDeep : std::runtime_error {
    TooDeep()
        : std::runtime_error("nested deeper than " + std::to_string(kMaxDesignDepth) +
                             " levels") {}
};

// A whole number from member `name` of a design file, between `lo` and `hi`;
// anything else (text, a fraction, a number out of range) is refused with
// the member's name before it is converted.
long long wholeOf(const json& j, const std::string& name, long long lo, long long hi) {
    const std::string range = name + " must be a whole number from " + std::to_string(lo) + " to " +
                              std::to_string(hi);
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(hi) || static_cast<long long>(v) < lo) throw std::runtime_error(range);
        return static_cast<long long>(v);
    }
    if (j.is_number_integer()) {
        const auto v = j.get<std::int64_t>();
        if (v < lo || v > hi) throw std::runtime_error(range);
        return v;
    }
    if (j.is_number_float()) {
        const double v = j.get<double>();
        if (!(v >= static_cast<double>(lo) && v <= static_cast<double>(hi)) || v != std::floor(v))
            throw std::runtime_error(range);
        return static_cast<long long>(v);
    }
    throw std::runtime_error(range);
}

// Member `key` of object `j` as a whole number (`fallback` when absent).
long long wholeMember(const json& j, const char* key, const std::string& where, long long lo, long long hi,
                      long long fallback) {
    if (!j.contains(key)) return fallback;
    return wholeOf(j[key], where.empty() ? std::string(key) : where + "." + key, lo, hi);
}

std::string dirOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

DPoint3d pointOf(const json& j) {
    DPoint3d p{0, 0, 0};
    if (!j.is_array() || j.size() < 2) throw std::runtime_error("a point is an array of 2 or 3 numbers");
    p.x = j[0].get<double>();
    p.y = j[1].get<double>();
    if (j.size() > 2) p.z = j[2].get<double>();
    return p;
}

Polygon polygonOf(const json& j) {
    Polygon p;
    for (const auto& v : j) p.push_back(pointOf(v));
    if (p.size() < 3) throw std::runtime_error("a clip shape needs at least 3 points");
    if (p.front().x != p.back().x || p.front().y != p.back().y) p.push_back(p.front());
    return p;
}

json rgbJson(const std::uint8_t c[3]) { return json::array({c[0], c[1], c[2]}); }

void rgbOf(const json& j, std::uint8_t c[3], const std::string& name) {
    if (!j.is_array() || j.size() != 3) throw std::runtime_error(name + " must be 3 numbers (red, green, blue)");
    for (std::size_t k = 0; k < 3; ++k)
        c[k] = static_cast<std::uint8_t>(wholeOf(j[k], name + "[" + std::to_string(k) + "]", 0, 255));
}

int elemType(const std::string& t) {
    if (t == "line") return LINE_ELM;
    if (t == "linestring") return LINE_STRING_ELM;
    if (t == "shape") return SHAPE_ELM;
    throw std::runtime_error("unknown element type " + t);
}

const char* elemTypeName(int t) { return t == LINE_ELM ? "line" : t == LINE_STRING_ELM ? "linestring" : "shape"; }

}  // namespace

json polygonToJson(const Polygon& p) {
    json a = json::array();
    for (const auto& v : p) a.push_back(json::array({v.x, v.y, v.z}));
    return a;
}

std::string loadDesignJson(const std::string& pathIn) {
    std::string path = normalizePath(pathIn);
    std::ifstream in(path);
    if (!in) return path + ": cannot open the design file";
    json d;
    try {
        d = json::parse(in, [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxDesignDepth) throw TooDeep();
            return true;
        });
    } catch (const std::exception& e) {
        return path + ": not a design file: " + e.what();
    }
    if (!d.is_object()) return path + ": not a design file: it is not a JSON object";
    S().designFile = path;
    S().designExtra = json::object();
    std::string dir = dirOf(path);
    try {
        for (auto it = d.begin(); it != d.end(); ++it)
            if (it.key() != "models" && it.key() != "views" && it.key() != "activeModel") S().designExtra[it.key()] = it.value();
        json models = d.value("models", json::array());
        if (models.empty()) models.push_back(json{{"name", "Default"}});
        if (!models.is_array()) throw std::runtime_error("models must be an array");
        for (std::size_t mi = 0; mi < models.size(); ++mi) {
            const json& mj = models[mi];
            const std::string modelName = "models[" + std::to_string(mi) + "]";
            auto m = std::make_unique<HostModelRef>();
            m->name = mj.value("name", std::string("Default"));
            m->readOnly = mj.value("readOnly", false);
            HostModelRef* model = m.get();
            S().models.push_back(std::move(m));
            const json rasters = mj.value("rasters", json::array());
            for (std::size_t ri = 0; ri < rasters.size(); ++ri) {
                const json& rj = rasters[ri];
                const std::string where = modelName + ".rasters[" + std::to_string(ri) + "]";
                std::string name = rj.at("file").get<std::string>();
                std::string file = normalizePath(name);
                if (file.empty() || file[0] != '/') file = dir + file;
                HostRaster* r = newRaster(file, model);
                r->designName = name;
                if (!r->loaded) hostNotice("cannot read raster " + file + ": " + r->loadError);
                if (rj.contains("origin")) r->geo.origin = pointOf(rj["origin"]);
                if (rj.contains("extent")) {
                    r->geo.extentX = rj["extent"].at(0).get<double>();
                    r->geo.extentY = rj["extent"].at(1).get<double>();
                }
                r->geo.rotation = rj.value("rotation", 0.0);
                r->geo.affinity = rj.value("affinity", 0.0);
                if (!(r->geo.extentX > 0 && r->geo.extentY > 0) || std::fabs(r->geo.affinity) >= 89.0)
                    throw std::runtime_error(name + ": extents must be positive and the affinity below 89 degrees");
                if (rj.contains("display")) {
                    const auto& dj = rj["display"];
                    if (dj.contains("foreground")) rgbOf(dj["foreground"], r->render.foreground, where + ".display.foreground");
                    if (dj.contains("background")) rgbOf(dj["background"], r->render.background, where + ".display.background");
                    r->render.displayFlags = static_cast<std::uint16_t>(dj.value("negative", false) ? 1 : 0);
                    r->render.grayDisplay = dj.value("gray", false) ? 1 : 0;
                    r->render.backgroundOff = dj.value("backgroundOff", false) ? 1 : 0;
                    r->render.clipOn = dj.value("clip", true) ? 1 : 0;
                    r->render.transparency =
                        static_cast<std::uint8_t>(wholeMember(dj, "transparency", where + ".display", 0, 255, 0));
                    r->render.gamma = dj.value("gamma", 1.0);
                    r->render.contrast = dj.value("contrast", 0.0);
                }
                r->ext.backgroundIndex = static_cast<std::uint8_t>(wholeMember(rj, "backgroundIndex", where, 0, 255, 0));
                for (const auto& mask : rj.value("clipMasks", json::array())) r->masks.push_back(polygonOf(mask));
                if (rj.contains("clipBoundary")) r->boundary = polygonOf(rj["clipBoundary"]);
                r->attached = true;
                model->rasters.push_back(r);
            }
            const json elements = mj.value("elements", json::array());
            for (std::size_t ei = 0; ei < elements.size(); ++ei) {
                const json& ej = elements[ei];
                const std::string where = modelName + ".elements[" + std::to_string(ei) + "]";
                Elem e;
                e.type = elemType(ej.value("type", std::string("shape")));
                e.color = static_cast<std::uint32_t>(wholeMember(ej, "color", where, 0, UINT32_MAX, 0));
                e.weight = static_cast<std::uint32_t>(wholeMember(ej, "weight", where, 0, UINT32_MAX, 0));
                e.style = static_cast<std::int32_t>(wholeMember(ej, "style", where, INT32_MIN, INT32_MAX, 0));
                e.filled = ej.value("filled", false) ? 1 : 0;
                for (const auto& p : ej.at("points")) e.points.push_back(pointOf(p));
                if (e.points.size() < (e.type == SHAPE_ELM ? 3u : 2u))
                    throw std::runtime_error("an element has too few points");
                if (e.type == SHAPE_ELM && (e.points.front().x != e.points.back().x || e.points.front().y != e.points.back().y))
                    e.points.push_back(e.points.front());
                if (e.points.size() > static_cast<std::size_t>(MAX_VERTICES))
                    throw std::runtime_error("an element has more than 5000 points");
                model->elements.push_back(e);
            }
        }
        S().activeModel = static_cast<std::size_t>(
            wholeMember(d, "activeModel", "", 0, static_cast<long long>(S().models.size()) - 1, 0));
        for (std::size_t i = 0; i < 8; ++i) S().views[i] = View();
        S().views[0].open = true;
        // Default view 1: the extent of every raster of the active model.
        bool any = false;
        double lo[2] = {0, 0}, hi[2] = {100, 100};
        for (HostRaster* r : S().models[S().activeModel]->rasters) {
            double w = r->loaded ? r->image.width : 1, h = r->loaded ? r->image.height : 1;
            double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
            for (auto& c : corners) {
                double x, y;
                pixelToDesign(*r, c[0], c[1], &x, &y);
                if (!any) {
                    lo[0] = hi[0] = x, lo[1] = hi[1] = y;
                    any = true;
                }
                lo[0] = std::min(lo[0], x), lo[1] = std::min(lo[1], y);
                hi[0] = std::max(hi[0], x), hi[1] = std::max(hi[1], y);
            }
        }
        S().views[0].origin = DPoint3d{lo[0], lo[1], 0};
        S().views[0].extentX = std::max(hi[0] - lo[0], 1.0);
        S().views[0].extentY = std::max(hi[1] - lo[1], 1.0);
        const json views = d.value("views", json::array());
        for (std::size_t vi = 0; vi < views.size(); ++vi) {
            const json& vj = views[vi];
            const std::string where = "views[" + std::to_string(vi) + "]";
            if (!vj.contains("number")) throw std::runtime_error(where + ".number is missing");
            const int n = static_cast<int>(wholeOf(vj["number"], where + ".number", 1, 8));
            View& v = S().views[static_cast<std::size_t>(n - 1)];
            v.open = vj.value("open", true);
            if (vj.contains("origin")) v.origin = pointOf(vj["origin"]);
            if (vj.contains("extent")) {
                v.extentX = vj["extent"].at(0).get<double>();
                v.extentY = vj["extent"].at(1).get<double>();
            }
            if (!(v.extentX > 0 && v.extentY > 0)) throw std::runtime_error("view extents must be positive");
            v.rotation = vj.value("rotation", 0.0);
            v.fill = vj.value("fill", true);
        }
    } catch (const std::exception& e) {
        return path + ": " + e.what();
    }
    return "";
}

std::string saveDesignJson(const std::string& pathIn) {
    std::string path = normalizePath(pathIn);
    std::string dir = dirOf(path);
    json d = S().designExtra.is_object() ? S().designExtra : json::object();
    json models = json::array();
    for (const auto& m : S().models) {
        json mj{{"name", m->name}, {"readOnly", m->readOnly}};
        json rasters = json::array();
        for (HostRaster* r : m->rasters) {
            std::string file = r->file;
            if (!dir.empty() && file.compare(0, dir.size(), dir) == 0) file = file.substr(dir.size());
            json rj{{"file", file},
                    {"origin", json::array({r->geo.origin.x, r->geo.origin.y, r->geo.origin.z})},
                    {"extent", json::array({r->geo.extentX, r->geo.extentY})},
                    {"rotation", r->geo.rotation},
                    {"affinity", r->geo.affinity},
                    {"backgroundIndex", r->ext.backgroundIndex}};
            rj["display"] = json{{"foreground", rgbJson(r->render.foreground)},
                                 {"background", rgbJson(r->render.background)},
                                 {"negative", (r->render.displayFlags & 1) != 0},
                                 {"gray", r->render.grayDisplay != 0},
                                 {"backgroundOff", r->render.backgroundOff != 0},
                                 {"clip", r->render.clipOn != 0},
                                 {"transparency", r->render.transparency},
                                 {"gamma", r->render.gamma},
                                 {"contrast", r->render.contrast}};
            json masks = json::array();
            for (const auto& mask : r->masks) masks.push_back(polygonToJson(mask));
            rj["clipMasks"] = masks;
            if (!r->boundary.empty()) rj["clipBoundary"] = polygonToJson(r->boundary);
            rasters.push_back(rj);
        }
        mj["rasters"] = rasters;
        json els = json::array();
        for (const auto& e : m->elements)
            if (!e.deleted)
                els.push_back(json{{"type", elemTypeName(e.type)}, {"color", e.color}, {"weight", e.weight},
                               {"style", e.style}, {"filled", e.filled != 0}, {"points", polygonToJson(e.points)}});
        mj["elements"] = els;
        models.push_back(mj);
    }
    d["models"] = models;
    d["activeModel"] = S().activeModel;
    json views = json::array();
    for (std::size_t i = 0; i < 8; ++i) {
        const View& v = S().views[i];
        views.push_back(json{{"number", i + 1},
                             {"open", v.open},
                             {"origin", json::array({v.origin.x, v.origin.y, v.origin.z})},
                             {"extent", json::array({v.extentX, v.extentY})},
                             {"rotation", v.rotation},
                             {"fill", v.fill}});
    }
    d["views"] = views;
    std::string text = d.dump(2) + "\n";
    int rc = writeFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    if (rc) return path + ": cannot write the design file (status " + std::to_string(rc) + ")";
    return "";
}

namespace hostsim {

void reset() {
    closeDesign();
    Session& s = S();
    s.records.clear();
    s.answers.clear();
    s.fileAnswers.clear();
    s.colorAnswers.clear();
#ifndef _WIN32
    win32sim::setColorDialogAnswerer(answerColorDialog);
#endif
    s.programAnswers.clear();
#ifndef _WIN32
    win32sim::setOpenWithAnswerer(answerOpenWithDialog);
#endif
    s.pendingError.clear();
    s.faults = Faults();
    s.blockWrites.clear();
    s.version = VersionNumber{10, 17, 0, 0};
    s.queuedCommands.clear();
    s.queuedKeyins.clear();
    resetDialogs();
    loadEnvironment();
}

std::string openDesign(const std::string& path) {
    if (S().designOpen) closeDesign();
    std::string err = loadDesignJson(path);
    if (!err.empty()) {
        S().models.clear();
        S().rasters.clear();
        S().designFile.clear();
        return err;
    }
    S().designOpen = true;
    S().undo.clear();
    S().groupOpen = false;
    notifyDesign(S().designFile, NEWDESIGN_OPENED);
    return "";
}

std::string saveDesign(const std::string& path) {
    if (!S().designOpen) return "no design file is open";
    std::string target = path.empty() ? S().designFile : path;
    std::string err = saveDesignJson(target);
    if (err.empty()) hostNotice("design saved to " + target);
    return err;
}

void closeDesign() {
    if (!S().designOpen) return;
    notifyDesign(S().designFile, NEWDESIGN_CLOSING);
    endTool();
    Session& s = S();
    s.designOpen = false;
    s.models.clear();
    s.rasters.clear();
    s.transients.clear();
    s.displayed.clear();
    s.fence.clear();
    s.fenceCircle = false;
    s.tcb = TerminalControlBlock{0, 1, 1};
    s.undo.clear();
    s.groupOpen = false;
    s.designFile.clear();
}

std::string designPath() { return S().designFile; }

}  // namespace hostsim

DgnModelRefP mdlModelRef_getActive() {
    if (!S().designOpen || S().models.empty()) return nullptr;
    return S().models[S().activeModel].get();
}

bool mdlModelRef_isReadOnly(DgnModelRefP model) {
    for (auto& m : S().models)
        if (m.get() == model) return m->readOnly;
    return true;
}

bool mdlModelRef_isActiveModel(DgnModelRefP model) { return model && model == mdlModelRef_getActive(); }

int mdlModelRef_getFileName(DgnModelRefP model, WString* fileName) {
    if (!fileName) return fail(MDLERR_BADARG);
    if (!S().designOpen) return fail(MDLERR_NODESIGN);
    bool known = !model;
    for (auto& m : S().models) known = known || m.get() == model;
    if (!known) return fail(MDLERR_BADARG);
    fileName->assign(wideOf(S().designFile));
    return 0;
}
