// Design files as JSON: models with their raster attachments and elements,
// and the eight views. Saving writes the JSON atomically.
#include "elem.h"

#include <algorithm>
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

// Thrown from the parse callback; loadDesignJson catches it as a std::exception and reports it
// after the path.
struct TooDeep : std::runtime_error {
    TooDeep()
        : std::runtime_error("nested deeper than " + std::to_string(kMaxDesignDepth) +
                             " levels") {}
};

// A whole number from member `name` of a design file, between `lo` and `hi`;
// anything else (text, a fraction, a number out of range) is refused with
// the member's name before it is converted.
long long wholeOf(const json& j, const std::string& name, long long lo, long long hi) {
    // The refusal message is built up front so that every branch reports the same range.
    const std::string range = name + " must be a whole number from " + std::to_string(lo) + " to " +
                              std::to_string(hi);
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        // Comparing as unsigned against hi first keeps a value above hi from being cast; only then
        // is it checked against lo.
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
        // The negated test also refuses NaN, and v != floor(v) refuses fractions, so 3.0 is taken
        // as 3 while 3.5 is refused.
        if (!(v >= static_cast<double>(lo) && v <= static_cast<double>(hi)) || v != std::floor(v))
            throw std::runtime_error(range);
        return static_cast<long long>(v);
    }
    // Strings, booleans, null, arrays and objects are all refused.
    throw std::runtime_error(range);
}

// Member `key` of object `j` as a whole number (`fallback` when absent).
long long wholeMember(const json& j, const char* key, const std::string& where, long long lo, long long hi,
                      long long fallback) {
    if (!j.contains(key)) return fallback;
    // The name in messages is the bare key when `where` is empty, or else where.key, for example
    // "levels.number".
    return wholeOf(j[key], where.empty() ? std::string(key) : where + "." + key, lo, hi);
}

// The trailing slash is kept, so "/a/b/c.json" gives "/a/b/". A name with no slash gives an empty
// string, which leaves relative names as they are.
std::string dirOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// z defaults to 0, and members after the third are ignored. A non-number throws from nlohmann's
// get, which loadDesignJson catches as a std::exception.
DPoint3d pointOf(const json& j) {
    DPoint3d p{0, 0, 0};
    if (!j.is_array() || j.size() < 2) throw std::runtime_error("a point is an array of 2 or 3 numbers");
    p.x = j[0].get<double>();
    p.y = j[1].get<double>();
    if (j.size() > 2) p.z = j[2].get<double>();
    return p;
}

// The count of 3 is taken before closing, so 3 open points become 4 once the first is repeated.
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

// One table serves both directions: elemType reads names from it and elemTypeName writes them.
const std::pair<const char*, int> kTypeNames[] = {
    {"cell", CELL_HEADER_ELM}, {"line", LINE_ELM}, {"linestring", LINE_STRING_ELM}, {"shape", SHAPE_ELM},
    {"textnode", TEXT_NODE_ELM}, {"curve", CURVE_ELM}, {"complexchain", CMPLX_STRING_ELM},
    {"complexshape", CMPLX_SHAPE_ELM}, {"ellipse", ELLIPSE_ELM}, {"arc", ARC_ELM}, {"text", TEXT_ELM},
    {"dimension", DIMENSION_ELM}, {"sharedcelldef", SHARED_CELL_DEF_ELM}, {"sharedcell", SHARED_CELL_ELM},
    {"multiline", MULTILINE_ELM}, {"rasterframe", RASTER_FRAME_ELM},
};
// The index into this list is the value stored in Elem::just; for example "CC" is stored as 4.
const char* const kJustNames[] = {"LB", "CB", "RB", "LC", "CC", "RC", "LT", "CT", "RT"};

int elemType(const std::string& t) {
    for (const auto& n : kTypeNames)
        if (t == n.first) return n.second;
    throw std::runtime_error("unknown element type " + t);
}

// Types missing from the table are written as "shape" and so read back as shapes.
const char* elemTypeName(int t) {
    for (const auto& n : kTypeNames)
        if (t == n.second) return n.first;
    return "shape";
}

// Design files hold angles in degrees, and elements hold them in radians.
constexpr double kDegree = M_PI / 180.0;

// A colour member: an index 0 to 255, [R, G, B] (a true colour) or "bylevel".
std::uint32_t colorOf(const json& j, const std::string& where) {
    // Any string other than "bylevel" falls through to wholeOf and is refused there.
    if (j.is_string() && j.get<std::string>() == "bylevel") return COLOR_BYLEVEL;
    if (j.is_array()) {
        std::uint8_t c[3];
        rgbOf(j, c, where);
        return trueColor(c[0], c[1], c[2]);
    }
    return static_cast<std::uint32_t>(wholeOf(j, where, 0, 255));
}

json colorJson(std::uint32_t c) {
    if (c == COLOR_BYLEVEL) return "bylevel";
    // A true colour is recognised by its high byte, and its three channels are written from bits
    // 16–23, 8–15 and 0–7.
    if ((c & 0xff000000) == COLOR_TRUE) return json::array({(c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff});
    return c;
}

void copyText(char* to, std::size_t size, const std::string& text, const std::string& where) {
    // There must be room for the terminator, which is copied too: a buffer of 32 bytes takes at
    // most 31 characters.
    if (text.size() >= size) throw std::runtime_error(where + " is longer than " + std::to_string(size - 1) + " bytes");
    std::memcpy(to, text.c_str(), text.size() + 1);
}

// `depth` counts component nesting, 0 for a model's own elements, and tells checkElem whether the
// element is nested. It is not the JSON depth.
Elem elemOfJson(const json& ej, const std::string& where, int depth) {
    if (!ej.is_object()) throw std::runtime_error(where + " must be an object");
    Elem e;
    e.type = static_cast<std::uint16_t>(elemType(ej.value("type", std::string("shape"))));
    e.level = static_cast<std::uint32_t>(wholeMember(ej, "level", where, 1, 4095, 1));
    if (ej.contains("color")) e.color = colorOf(ej["color"], where + ".color");
    if (ej.contains("weight"))
        e.weight = ej["weight"].is_string() && ej["weight"] == "bylevel"
                       ? WEIGHT_BYLEVEL
                       : static_cast<std::uint32_t>(wholeOf(ej["weight"], where + ".weight", 0, 31));
    if (ej.contains("style"))
        e.style = ej["style"].is_string() && ej["style"] == "bylevel"
                      ? STYLE_BYLEVEL
                      : static_cast<std::int32_t>(wholeOf(ej["style"], where + ".style", 0, INT32_MAX - 1));
    e.filled = ej.value("filled", false) ? 1 : 0;
    // The colour is read before this line because fillColor defaults to it, and the pattern colour
    // does likewise further down.
    e.fillColor = ej.contains("fillColor") ? colorOf(ej["fillColor"], where + ".fillColor") : e.color;
    if (ej.value("hole", false)) e.props |= ELEMENT_PROPS_HOLE;
    if (ej.value("invisible", false)) e.props |= ELEMENT_PROPS_INVISIBLE;
    if (ej.value("locked", false)) e.props |= ELEMENT_PROPS_LOCKED;
    if (ej.contains("pattern")) {
        const json& pj = ej["pattern"];
        const std::string kind = pj.value("kind", std::string("hatch"));
        if (kind != "hatch" && kind != "crosshatch") throw std::runtime_error(where + ".pattern.kind must be hatch or crosshatch");
        e.patternKind = kind == "hatch" ? PATTERN_HATCH : PATTERN_CROSSHATCH;
        e.patternSpacing = pj.at("spacing").get<double>();
        e.patternAngle = pj.value("angle", 0.0) * kDegree;
        e.patternColor = pj.contains("color") ? colorOf(pj["color"], where + ".pattern.color") : e.color;
    }
    // Points are read for every type, but arcs, ellipses, texts and cells replace them with their
    // centre or origin below.
    if (ej.contains("points"))
        for (const auto& p : ej["points"]) e.points.push_back(pointOf(p));
    switch (e.type) {
        case ARC_ELM:
        case ELLIPSE_ELM: {
            e.points = {pointOf(ej.at("center")), DPoint3d{0, 0, 0}};
            // A single radius makes a circle; otherwise "radii" must hold two numbers.
            if (ej.contains("radius")) e.points[1].x = e.points[1].y = ej["radius"].get<double>();
            else e.points[1].x = ej.at("radii").at(0).get<double>(), e.points[1].y = ej.at("radii").at(1).get<double>();
            e.rotation = ej.value("rotation", 0.0) * kDegree;
            if (e.type == ARC_ELM) {
                e.startAngle = ej.value("start", 0.0) * kDegree;
                // The sweep is clamped to ±360 degrees before conversion; ellipses carry no start
                // or sweep.
                e.sweepAngle = std::clamp(ej.value("sweep", 360.0), -360.0, 360.0) * kDegree;
            }
            break;
        }
        case TEXT_ELM:
        case TEXT_NODE_ELM:
        case CELL_HEADER_ELM:
        case SHARED_CELL_ELM:
        case SHARED_CELL_DEF_ELM:
            e.points = {ej.contains("origin") ? pointOf(ej["origin"]) : DPoint3d{0, 0, 0}};
            e.rotation = ej.value("rotation", 0.0) * kDegree;
            break;
        default:
            break;
    }
    if (e.type == TEXT_ELM || e.type == TEXT_NODE_ELM) {
        if (e.type == TEXT_ELM) copyText(e.text, sizeof e.text, ej.at("text").get<std::string>(), where + ".text");
        copyText(e.font, sizeof e.font, ej.value("font", std::string()), where + ".font");
        e.height = ej.value("height", 1.0);
        e.widthFactor = ej.value("widthFactor", 1.0);
        const std::string just = ej.value("just", std::string("LB"));
        // -1 marks "no match", and the loop replaces it with the matching index.
        e.just = -1;
        for (int k = 0; k < 9; ++k)
            if (just == kJustNames[k]) e.just = k;
        if (e.just < 0) throw std::runtime_error(where + ".just must be one of LB CB RB LC CC RC LT CT RT");
    }
    if (e.type == CELL_HEADER_ELM || e.type == SHARED_CELL_ELM || e.type == SHARED_CELL_DEF_ELM)
        copyText(e.name, sizeof e.name, ej.value("name", std::string()), where + ".name");
    if (e.type == SHARED_CELL_ELM) e.scale = ej.value("scale", 1.0);
    if (e.type == DIMENSION_ELM) {
        e.height = ej.value("height", 1.0);
        e.precision = static_cast<std::int32_t>(wholeMember(ej, "precision", where, 0, 8, 2));
    }
    if (e.type == MULTILINE_ELM) {
        const json offsets = ej.value("offsets", json::array({0.5, -0.5}));
        if (!offsets.is_array() || offsets.empty() || offsets.size() > MAX_MLINE_LINES)
            throw std::runtime_error(where + ".offsets must hold 1 to 16 numbers");
        e.mlineCount = static_cast<std::int32_t>(offsets.size());
        for (std::size_t k = 0; k < offsets.size(); ++k) e.mlineOffsets[k] = offsets[k].get<double>();
        e.closed = ej.value("closed", false) ? 1 : 0;
    }
    // Shapes and raster frames are closed by repeating the first point, which cutPolyline relies
    // on when it joins a ring's first and last pieces.
    if ((e.type == SHAPE_ELM || e.type == RASTER_FRAME_ELM) && e.points.size() >= 3 &&
        (e.points.front().x != e.points.back().x || e.points.front().y != e.points.back().y))
        e.points.push_back(e.points.front());
    if (ej.contains("components")) {
        const json& cj = ej["components"];
        // Component recursion is bounded because the parse already refused anything deeper than
        // kMaxDesignDepth.
        for (std::size_t i = 0; i < cj.size(); ++i)
            e.components.push_back(elemOfJson(cj[i], where + ".components[" + std::to_string(i) + "]", depth + 1));
    }
    try {
        checkElem(e, depth > 0);
    } catch (const std::runtime_error& x) {
        // Errors are prefixed with the element's place, such as "models[0].elements[3]: ...", so
        // an error in a component carries every enclosing prefix.
        throw std::runtime_error(where + ": " + x.what());
    }
    return e;
}

json elemToJson(const Elem& e) {
    json j{{"type", elemTypeName(e.type)}, {"level", e.level}, {"color", colorJson(e.color)}};
    j["weight"] = e.weight == WEIGHT_BYLEVEL ? json("bylevel") : json(e.weight);
    j["style"] = e.style == STYLE_BYLEVEL ? json("bylevel") : json(e.style);
    // fillColor is written only for filled elements; when read back it then defaults to the
    // element's colour.
    if (e.filled) {
        j["filled"] = true;
        j["fillColor"] = colorJson(e.fillColor);
    }
    if (e.props & ELEMENT_PROPS_HOLE) j["hole"] = true;
    if (e.props & ELEMENT_PROPS_INVISIBLE) j["invisible"] = true;
    if (e.props & ELEMENT_PROPS_LOCKED) j["locked"] = true;
    if (e.patternKind != PATTERN_NONE)
        j["pattern"] = json{{"kind", e.patternKind == PATTERN_HATCH ? "hatch" : "crosshatch"},
                            {"spacing", e.patternSpacing},
                            {"angle", e.patternAngle / kDegree},
                            {"color", colorJson(e.patternColor)}};
    auto point = [](const DPoint3d& p) { return json::array({p.x, p.y, p.z}); };
    switch (e.type) {
        case ARC_ELM:
        case ELLIPSE_ELM:
            j["center"] = point(e.points[0]);
            j["radii"] = json::array({e.points[1].x, e.points[1].y});
            j["rotation"] = e.rotation / kDegree;
            if (e.type == ARC_ELM) {
                j["start"] = e.startAngle / kDegree;
                j["sweep"] = e.sweepAngle / kDegree;
            }
            break;
        case TEXT_ELM:
        case TEXT_NODE_ELM:
        case CELL_HEADER_ELM:
        case SHARED_CELL_ELM:
        case SHARED_CELL_DEF_ELM:
            j["origin"] = point(e.points[0]);
            j["rotation"] = e.rotation / kDegree;
            break;
        default:
            // Every type not named above writes its point list.
            j["points"] = polygonToJson(e.points);
    }
    if (e.type == TEXT_ELM || e.type == TEXT_NODE_ELM) {
        if (e.type == TEXT_ELM) j["text"] = std::string(e.text);
        j["font"] = std::string(e.font);
        j["height"] = e.height;
        j["widthFactor"] = e.widthFactor;
        // The clamp keeps an out-of-range `just` from indexing past the nine names.
        j["just"] = kJustNames[std::clamp(e.just, 0, 8)];
    }
    if (e.type == CELL_HEADER_ELM || e.type == SHARED_CELL_ELM || e.type == SHARED_CELL_DEF_ELM) j["name"] = std::string(e.name);
    if (e.type == SHARED_CELL_ELM) j["scale"] = e.scale;
    if (e.type == DIMENSION_ELM) {
        j["height"] = e.height;
        j["precision"] = e.precision;
    }
    if (e.type == MULTILINE_ELM) {
        json o = json::array();
        for (int k = 0; k < e.mlineCount; ++k) o.push_back(e.mlineOffsets[k]);
        j["offsets"] = o;
        j["closed"] = e.closed != 0;
    }
    if (!e.components.empty()) {
        json c = json::array();
        for (const Elem& x : e.components) c.push_back(elemToJson(x));
        j["components"] = c;
    }
    return j;
}

}  // namespace

json polygonToJson(const Polygon& p) {
    json a = json::array();
    // z is always written, even where it is 0.
    for (const auto& v : p) a.push_back(json::array({v.x, v.y, v.z}));
    return a;
}

// Returns an empty string on success, or else a message that begins with the path.
std::string loadDesignJson(const std::string& pathIn) {
    std::string path = normalizePath(pathIn);
    std::ifstream in(path);
    if (!in) return path + ": cannot open the design file";
    json d;
    try {
        // The callback sees every parse event, so a file nested too deeply stops at the first
        // event past the limit.
        d = json::parse(in, [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxDesignDepth) throw TooDeep();
            return true;
        });
    } catch (const std::exception& e) {
        return path + ": not a design file: " + e.what();
    }
    if (!d.is_object()) return path + ": not a design file: it is not a JSON object";
    // Session state is reset before the content is checked. If loading fails later, openDesign
    // clears the models, rasters and file name.
    S().designFile = path;
    S().designExtra = json::object();
    defaultColorTableOf(S().colorTable);
    S().levels.clear();
    S().lineStyles.clear();
    S().selection.clear();
    std::string dir = dirOf(path);
    try {
        // Top-level members that are not read here are kept in designExtra, and saveDesignJson
        // writes them back.
        for (auto it = d.begin(); it != d.end(); ++it)
            if (it.key() != "models" && it.key() != "views" && it.key() != "activeModel" && it.key() != "colorTable" &&
                it.key() != "levels" && it.key() != "lineStyles")
                S().designExtra[it.key()] = it.value();
        const json table = d.value("colorTable", json::array());
        // Entries beyond those in the file keep the default colours set above.
        if (!table.is_array() || table.size() > 256) throw std::runtime_error("colorTable holds at most 256 colours");
        for (std::size_t i = 0; i < table.size(); ++i)
            rgbOf(table[i], S().colorTable[i].data(), "colorTable[" + std::to_string(i) + "]");
        for (const auto& lj : d.value("levels", json::array())) {
            Level l;
            const auto n = static_cast<std::uint32_t>(wholeMember(lj, "number", "levels", 1, 4095, 1));
            l.name = lj.value("name", std::string());
            if (lj.contains("color")) l.color = colorOf(lj["color"], "levels.color");
            l.weight = static_cast<std::uint32_t>(wholeMember(lj, "weight", "levels", 0, 31, 0));
            l.style = static_cast<std::int32_t>(wholeMember(lj, "style", "levels", 0, INT32_MAX - 1, 0));
            // Levels are keyed by number, so a repeated number replaces the earlier entry; an
            // entry with no number is level 1.
            S().levels[n] = l;
        }
        for (const auto& sj : d.value("lineStyles", json::array())) {
            LineStyleDef ls;
            // Line style numbers start at 8, and an entry with no number takes 8.
            const auto n = static_cast<std::int32_t>(wholeMember(sj, "number", "lineStyles", 8, INT32_MAX - 1, 8));
            ls.name = sj.value("name", std::string());
            for (const auto& v : sj.at("dashes")) {
                const double x = v.get<double>();
                if (!(x >= 0) || !std::isfinite(x)) throw std::runtime_error("lineStyles dashes must not be negative");
                ls.dashes.push_back(x);
            }
            S().lineStyles[n] = ls;
        }
        json models = d.value("models", json::array());
        // A design with no models gets one model named "Default".
        if (models.empty()) models.push_back(json{{"name", "Default"}});
        if (!models.is_array()) throw std::runtime_error("models must be an array");
        for (std::size_t mi = 0; mi < models.size(); ++mi) {
            const json& mj = models[mi];
            const std::string modelName = "models[" + std::to_string(mi) + "]";
            auto m = std::make_unique<HostModelRef>();
            m->name = mj.value("name", std::string("Default"));
            m->readOnly = mj.value("readOnly", false);
            HostModelRef* model = m.get();
            // The model joins the session before its rasters are read, so newRaster gets its
            // owner.
            S().models.push_back(std::move(m));
            const json rasters = mj.value("rasters", json::array());
            for (std::size_t ri = 0; ri < rasters.size(); ++ri) {
                const json& rj = rasters[ri];
                const std::string where = modelName + ".rasters[" + std::to_string(ri) + "]";
                std::string name = rj.at("file").get<std::string>();
                std::string file = normalizePath(name);
                // Relative raster names are resolved against the design file's directory, and
                // designName keeps the name as it was written.
                if (file.empty() || file[0] != '/') file = dir + file;
                HostRaster* r = newRaster(file, model);
                r->designName = name;
                // A raster that cannot be read is still attached after the notice, and the default
                // view then counts it as 1 by 1 pixels.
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
            for (std::size_t ei = 0; ei < elements.size(); ++ei)
                model->elements.push_back(
                    elemOfJson(elements[ei], modelName + ".elements[" + std::to_string(ei) + "]", 0));
            for (const auto& rj : mj.value("references", json::array()))
                model->references.push_back(rj.is_string() ? rj.get<std::string>() : rj.at("model").get<std::string>());
        }
        // References are checked only after every model is read, so a model may name one that
        // comes later in the file.
        for (const auto& m : S().models)
            for (const auto& r : m->references) {
                bool known = false;
                for (const auto& o : S().models) known = known || o->name == r;
                if (!known) throw std::runtime_error("model " + m->name + " references a model " + r + " the design does not hold");
            }
        // Ranges last: shared cells need their definitions.
        for (const auto& m : S().models)
            for (std::size_t i = 0; i < m->elements.size(); ++i) {
                updateRange(m->elements[i], m.get());
                if (!rangeFinite(m->elements[i]))
                    throw std::runtime_error("model " + m->name + " element " + std::to_string(i) + " reaches beyond the design's numbers");
            }
        S().activeModel = static_cast<std::size_t>(
            wholeMember(d, "activeModel", "", 0, static_cast<long long>(S().models.size()) - 1, 0));
        // All eight views are reset and only view 1 is open unless the file says otherwise.
        for (std::size_t i = 0; i < 8; ++i) S().views[i] = View();
        S().views[0].open = true;
        // Default view 1: the extent of every raster of the active model.
        bool any = false;
        // With no rasters, view 1 covers 0 to 100 on both axes.
        double lo[2] = {0, 0}, hi[2] = {100, 100};
        for (HostRaster* r : S().models[S().activeModel]->rasters) {
            double w = r->loaded ? r->image.width : 1, h = r->loaded ? r->image.height : 1;
            double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
            for (auto& c : corners) {
                double x, y;
                // Each raster's four pixel corners are mapped into design coordinates, and the
                // view is grown to their bounds.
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
        // Extents are kept at least 1, so a single point still gives a usable view.
        S().views[0].extentX = std::max(hi[0] - lo[0], 1.0);
        S().views[0].extentY = std::max(hi[1] - lo[1], 1.0);
        const json views = d.value("views", json::array());
        for (std::size_t vi = 0; vi < views.size(); ++vi) {
            const json& vj = views[vi];
            const std::string where = "views[" + std::to_string(vi) + "]";
            if (!vj.contains("number")) throw std::runtime_error(where + ".number is missing");
            const int n = static_cast<int>(wholeOf(vj["number"], where + ".number", 1, 8));
            // Views are placed by number, so a repeated number overwrites the same view; views
            // left out keep their defaults.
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
            v.levelSymbology = vj.value("levelSymbology", false);
            for (const auto& l : vj.value("levelsOff", json::array()))
                v.levelsOff.push_back(static_cast<std::uint32_t>(wholeOf(l, where + ".levelsOff", 1, 4095)));
        }
    } catch (const std::exception& e) {
        // Every failure inside, nlohmann's own included, is returned with the path rather than
        // thrown.
        return path + ": " + e.what();
    }
    return "";
}

std::string saveDesignJson(const std::string& pathIn) {
    std::string path = normalizePath(pathIn);
    std::string dir = dirOf(path);
    // Starting from designExtra keeps the top-level members that loading did not read.
    json d = S().designExtra.is_object() ? S().designExtra : json::object();
    json models = json::array();
    for (const auto& m : S().models) {
        json mj{{"name", m->name}, {"readOnly", m->readOnly}};
        json rasters = json::array();
        for (HostRaster* r : m->rasters) {
            std::string file = r->file;
            // Raster files inside the design's directory are written relative to it, the reverse
            // of what loading does.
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
            if (!e.deleted) els.push_back(elemToJson(e));
        mj["elements"] = els;
        if (!m->references.empty()) mj["references"] = m->references;
        models.push_back(mj);
    }
    d["models"] = models;
    json table = json::array();
    for (const auto& c : S().colorTable) table.push_back(json::array({c[0], c[1], c[2]}));
    d["colorTable"] = table;
    // Levels and line styles are written only when there are some, while the colour table and all
    // eight views are always written.
    if (!S().levels.empty()) {
        json levels = json::array();
        for (const auto& [n, l] : S().levels)
            levels.push_back(json{{"number", n}, {"name", l.name}, {"color", colorJson(l.color)}, {"weight", l.weight}, {"style", l.style}});
        d["levels"] = levels;
    }
    if (!S().lineStyles.empty()) {
        json styles = json::array();
        for (const auto& [n, ls] : S().lineStyles) styles.push_back(json{{"number", n}, {"name", ls.name}, {"dashes", ls.dashes}});
        d["lineStyles"] = styles;
    }
    d["activeModel"] = S().activeModel;
    json views = json::array();
    for (std::size_t i = 0; i < 8; ++i) {
        const View& v = S().views[i];
        views.push_back(json{{"number", i + 1},
                             {"open", v.open},
                             {"origin", json::array({v.origin.x, v.origin.y, v.origin.z})},
                             {"extent", json::array({v.extentX, v.extentY})},
                             {"rotation", v.rotation},
                             {"fill", v.fill},
                             {"levelSymbology", v.levelSymbology},
                             {"levelsOff", v.levelsOff}});
    }
    d["views"] = views;
    std::string text = d.dump(2) + "\n";
    int rc = writeFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    // A nonzero status from writeFileBytes becomes the error message; an empty string means the
    // design was saved.
    if (rc) return path + ": cannot write the design file (status " + std::to_string(rc) + ")";
    return "";
}

namespace hostsim {

void reset() {
    // Closing first sends the closing notice while the design is still present. The environment is
    // loaded last, after every queue and dialog has been reset.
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
    // The open design is closed first. If loading fails, whatever loadDesignJson set up is cleared
    // and designOpen stays false.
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
    // Listeners are told only after the design is fully in place.
    notifyDesign(S().designFile, NEWDESIGN_OPENED);
    return "";
}

std::string saveDesign(const std::string& path) {
    if (!S().designOpen) return "no design file is open";
    // An empty path saves to the open file. Saving elsewhere does not change designFile.
    std::string target = path.empty() ? S().designFile : path;
    std::string err = saveDesignJson(target);
    if (err.empty()) hostNotice("design saved to " + target);
    return err;
}

void closeDesign() {
    if (!S().designOpen) return;
    // Listeners are told before anything is cleared, so they still see the design.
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
    // The tcb is reset with its fence at 0, so mdlClip_getFence refuses until a new fence exists.
    s.tcb = TerminalControlBlock{0, 1, 1};
    s.selection.clear();
    s.undo.clear();
    s.groupOpen = false;
    s.designFile.clear();
}

std::string designPath() { return S().designFile; }

}  // namespace hostsim

DgnModelRefP mdlModelRef_getActive() {
    // Returns null when no design is open.
    if (!S().designOpen || S().models.empty()) return nullptr;
    return S().models[S().activeModel].get();
}

bool mdlModelRef_isReadOnly(DgnModelRefP model) {
    for (auto& m : S().models)
        if (m.get() == model) return m->readOnly;
    // A model that is not in the session, null included, counts as read-only.
    return true;
}

bool mdlModelRef_isActiveModel(DgnModelRefP model) { return model && model == mdlModelRef_getActive(); }

int mdlModelRef_getFileName(DgnModelRefP model, WString* fileName) {
    if (!fileName) return fail(MDLERR_BADARG);
    if (!S().designOpen) return fail(MDLERR_NODESIGN);
    // A null model stands for the open design; every model reports the same design file name.
    bool known = !model;
    for (auto& m : S().models) known = known || m.get() == model;
    if (!known) return fail(MDLERR_BADARG);
    fileName->assign(wideOf(S().designFile));
    return 0;
}
