// Key-ins that place elements in the active model and list them:
//   place line X,Y X,Y [OPTION...]
//   place linestring X,Y X,Y ... [OPTION...]
//   place shape X,Y X,Y X,Y ... [OPTION...]
//   place circle X,Y RADIUS [OPTION...]
//   place arc X,Y RADIUS START SWEEP [OPTION...]          (degrees)
//   place text X,Y "TEXT" [HEIGHT] [OPTION...]
//   place dimension X,Y X,Y X,Y [HEIGHT] [OPTION...]     (measured points, a point on the dimension line)
//   place multiline X,Y X,Y ... offsets=A,B,... [closed] [OPTION...]
// Options: color=N|R,G,B  weight=N  style=N  level=N  fill[=N|R,G,B]
//          hatch=SPACING[,ANGLE]  crosshatch=SPACING[,ANGLE]  just=LB|CB|...  rotation=DEGREES
// Each placed element is one undo step; the host names its position.
//   element list: the active model's elements (and those of the models it references).
#include "elem.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Words of a key-in; "..." is one word (without its quotes).
bool words(const std::string& line, std::vector<std::string>* out, std::vector<bool>* quoted) {
    // A quote starts quoted text only at the start of a word, so in a"b the quote is an ordinary
    // character. A missing closing quote fails the whole line. "" gives an empty word, and quoted
    // runs in step with out.
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size()) break;
        if (line[i] == '"') {
            std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos) return false;
            out->push_back(line.substr(i + 1, end - i - 1));
            quoted->push_back(true);
            i = end + 1;
        } else {
            std::size_t end = i;
            while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
            out->push_back(line.substr(i, end - i));
            quoted->push_back(false);
            i = end;
        }
    }
    return true;
}

// "R,G,B" gives a true colour, while a whole number 0 to 255 gives a colour index. For example,
// "7" and "7.0" both give index 7, and "1,2,3" gives a true colour.
bool colour(const std::string& s, std::uint32_t* c) {
    int r, g, b;
    char tail;
    if (std::sscanf(s.c_str(), "%d,%d,%d%c", &r, &g, &b, &tail) == 3 && r >= 0 && r <= 255 && g >= 0 && g <= 255 &&
        b >= 0 && b <= 255) {
        *c = trueColor(r, g, b);
        return true;
    }
    double v;
    if (!keyinNumber(s, &v) || v < 0 || v > 255 || v != std::floor(v)) return false;
    *c = static_cast<std::uint32_t>(v);
    return true;
}

// Any type not listed is shown as "element".
const char* typeName(int type) {
    switch (type) {
        case CELL_HEADER_ELM: return "cell";
        case LINE_ELM: return "line";
        case LINE_STRING_ELM: return "linestring";
        case SHAPE_ELM: return "shape";
        case TEXT_NODE_ELM: return "textnode";
        case CURVE_ELM: return "curve";
        case CMPLX_STRING_ELM: return "complexchain";
        case CMPLX_SHAPE_ELM: return "complexshape";
        case ELLIPSE_ELM: return "ellipse";
        case ARC_ELM: return "arc";
        case TEXT_ELM: return "text";
        case DIMENSION_ELM: return "dimension";
        case SHARED_CELL_DEF_ELM: return "sharedcelldef";
        case SHARED_CELL_ELM: return "sharedcell";
        case MULTILINE_ELM: return "multiline";
        case RASTER_FRAME_ELM: return "rasterframe";
        default: return "element";
    }
}

// bylevel is checked before the true-colour test. A value whose top byte marks true colour is
// printed as R,G,B, and anything else is printed as an index.
std::string colourText(std::uint32_t c) {
    if (c == COLOR_BYLEVEL) return "bylevel";
    if ((c & 0xff000000) == COLOR_TRUE)
        return std::to_string((c >> 16) & 0xff) + "," + std::to_string((c >> 8) & 0xff) + "," + std::to_string(c & 0xff);
    return std::to_string(c);
}

}  // namespace

std::string placeKeyin(const std::string& line) {
    const char* usage =
        "usage: place line|linestring|shape X,Y X,Y ... | place circle X,Y RADIUS | place arc X,Y RADIUS START SWEEP | "
        "place text X,Y \"TEXT\" [HEIGHT] | place dimension X,Y X,Y X,Y [HEIGHT] | "
        "place multiline X,Y X,Y ... [offsets=A,B,...] [closed] [color=C weight=W style=S level=L fill[=C] hatch=SPACING[,ANGLE] "
        "crosshatch=SPACING[,ANGLE] just=LB|CB|... rotation=DEGREES]";
    std::vector<std::string> w;
    std::vector<bool> quoted;
    // At least "place KIND" and one more word are needed before options and arguments are
    // separated.
    if (!words(line, &w, &quoted) || w.size() < 3) return usage;
    if (!S().designOpen) return "no design file is open";
    const std::string kind = toLower(w[1]);
    // Options first: every word with '=' or the word fill.
    std::uint32_t color = 0, weight = 0, level = 1, fillColor = 0;
    std::int32_t style = 0, just = TXTJUST_LB;
    bool fill = false, fillGiven = false;
    int pattern = PATTERN_NONE;
    bool closed = false;
    std::vector<double> offsets{0.5, -0.5};
    double spacing = 0, angle = 0, rotation = 0;
    std::vector<std::string> args;
    std::vector<bool> argQuoted;
    for (std::size_t i = 2; i < w.size(); ++i) {
        const std::string& a = w[i];
        auto eq = a.find('=');
        // Quoted words are always arguments, so text may contain '='. Words with '=', and the bare
        // words fill and closed, are options, wherever they stand among the arguments.
        if (quoted[i] || (eq == std::string::npos && a != "fill" && a != "closed")) {
            args.push_back(a);
            argQuoted.push_back(quoted[i]);
            continue;
        }
        // Keys are case-insensitive, but values keep their case, so just=lb is refused.
        const std::string key = toLower(a.substr(0, eq)), value = eq == std::string::npos ? "" : a.substr(eq + 1);
        double v;
        if (key == "color" || key == "colour") {
            if (!colour(value, &color)) return "bad colour " + value + ": an index 0 to 255 or R,G,B";
        } else if (key == "weight") {
            if (!keyinNumber(value, &v) || v < 0 || v > 31 || v != std::floor(v)) return "bad weight " + value + ": 0 to 31";
            weight = static_cast<std::uint32_t>(v);
        } else if (key == "style") {
            if (!keyinNumber(value, &v) || v < 0 || v > 1e9 || v != std::floor(v)) return "bad style " + value;
            style = static_cast<std::int32_t>(v);
        } else if (key == "level") {
            if (!keyinNumber(value, &v) || v < 1 || v > 4095 || v != std::floor(v)) return "bad level " + value + ": 1 to 4095";
            level = static_cast<std::uint32_t>(v);
        } else if (key == "fill") {
            // A bare fill takes its colour from the element colour later on.
            fill = true;
            if (!value.empty()) {
                if (!colour(value, &fillColor)) return "bad fill colour " + value;
                fillGiven = true;
            }
        } else if (key == "hatch" || key == "crosshatch") {
            // A later hatch or crosshatch replaces an earlier one. ANGLE is in degrees and is
            // converted when applied.
            pattern = key == "hatch" ? PATTERN_HATCH : PATTERN_CROSSHATCH;
            auto comma = value.find(',');
            if (!keyinNumber(value.substr(0, comma), &spacing) || !(spacing > 0) ||
                (comma != std::string::npos && !keyinNumber(value.substr(comma + 1), &angle)))
                return "bad " + key + " " + value + ": SPACING[,ANGLE]";
        } else if (key == "just") {
            const char* names[] = {"LB", "CB", "RB", "LC", "CC", "RC", "LT", "CT", "RT"};
            just = -1;
            for (int k = 0; k < 9; ++k)
                if (value == names[k]) just = k;
            if (just < 0) return "bad justification " + value + ": LB CB RB LC CC RC LT CT RT";
        } else if (key == "offsets") {
            // Given offsets replace the default 0.5,-0.5. An empty field or more than
            // MAX_MLINE_LINES values fails. For example, "offsets=1,0,-1" gives three lines.
            offsets.clear();
            std::size_t from = 0;
            while (from <= value.size()) {
                std::size_t comma = value.find(',', from);
                if (!keyinNumber(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from), &v) ||
                    offsets.size() >= static_cast<std::size_t>(MAX_MLINE_LINES))
                    return "bad offsets " + value + ": 1 to 16 numbers";
                offsets.push_back(v);
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
        } else if (key == "closed" && value.empty()) {
            closed = true;
        } else if (key == "rotation") {
            if (!keyinNumber(value, &rotation)) return "bad rotation " + value;
        } else {
            return usage;
        }
    }
    auto el = std::make_unique<MSElement>();
    MSElement symbology;
    // The symbology element carries colour, weight, style and level into the create calls.
    symbology.color = color, symbology.weight = weight, symbology.style = style, symbology.level = level;
    std::vector<DPoint3d> pts;
    int rc = 0;
    const double degree = M_PI / 180;
    if (kind == "line" || kind == "linestring" || kind == "shape") {
        for (std::size_t i = 0; i < args.size(); ++i) {
            DPoint3d p;
            if (argQuoted[i] || !keyinPoint(args[i], &p)) return usage;
            pts.push_back(p);
        }
        // A line needs exactly two points. Otherwise MDLERR_BADARG is reported as a failed
        // placement with its status.
        if (kind == "line") rc = pts.size() == 2 ? mdlLine_create(el.get(), &symbology, pts.data()) : MDLERR_BADARG;
        else if (kind == "linestring") rc = mdlLineString_create(el.get(), &symbology, pts.data(), static_cast<int>(pts.size()));
        else rc = mdlShape_create(el.get(), &symbology, pts.data(), static_cast<int>(pts.size()), fill ? 1 : 0);
    } else if (kind == "circle" || kind == "arc") {
        DPoint3d c;
        double r, start = 0, sweep = 0;
        // A circle takes centre and radius. An arc also takes start and sweep. rotation and the
        // angles are converted from degrees to radians.
        if (args.size() != (kind == "circle" ? 2u : 4u) || !keyinPoint(args[0], &c) || !keyinNumber(args[1], &r) ||
            (kind == "arc" && (!keyinNumber(args[2], &start) || !keyinNumber(args[3], &sweep))))
            return usage;
        rc = kind == "circle" ? mdlEllipse_create(el.get(), &symbology, &c, r, r, rotation * degree, fill ? 1 : 0)
                              : mdlArc_create(el.get(), &symbology, &c, r, r, rotation * degree, start * degree, sweep * degree);
    } else if (kind == "text") {
        DPoint3d o;
        double height = 1;
        // The text itself must be the quoted second argument. The height defaults to 1.
        if (args.size() < 2 || args.size() > 3 || !keyinPoint(args[0], &o) || !argQuoted[1] ||
            (args.size() == 3 && !keyinNumber(args[2], &height)))
            return usage;
        rc = mdlText_create(el.get(), &symbology, args[1].c_str(), &o, height, rotation * degree, just);
    } else if (kind == "dimension" || kind == "multiline") {
        double height = 1;
        for (std::size_t i = 0; i < args.size(); ++i) {
            DPoint3d p;
            if (argQuoted[i]) return usage;
            if (keyinPoint(args[i], &p)) pts.push_back(p);
            else if (kind == "dimension" && i == 3 && i + 1 == args.size() && keyinNumber(args[i], &height)) continue;
            else return usage;
        }
        if ((kind == "dimension" && pts.size() != 3) || (kind == "multiline" && pts.size() < 2) ||
            pts.size() > static_cast<std::size_t>(MAX_VERTICES))
            return usage;
        // These kinds are filled in directly, with no create call, so rc stays 0. Only the base
        // part receives the symbology.
        static_cast<MSElementBase&>(*el) = symbology;
        el->type = kind == "dimension" ? DIMENSION_ELM : MULTILINE_ELM;
        el->numVerts = static_cast<int>(pts.size());
        std::copy(pts.begin(), pts.end(), el->vertex);
        el->height = height;
        el->closed = closed ? 1 : 0;
        el->mlineCount = static_cast<std::int32_t>(offsets.size());
        std::copy(offsets.begin(), offsets.end(), el->mlineOffsets);
    } else {
        return usage;
    }
    if (rc) return "cannot place the " + kind + " (status " + std::to_string(rc) + ")";
    // Fill and hatch are checked after creation because the element's type decides them. A line
    // with fill is therefore refused at this point. The fill colour defaults to the element
    // colour.
    if (fill) {
        if (el->type != SHAPE_ELM && el->type != ELLIPSE_ELM) return "only shapes and circles are filled";
        el->fillColor = fillGiven ? fillColor : color;
    }
    if (pattern != PATTERN_NONE) {
        if (el->type != SHAPE_ELM && el->type != ELLIPSE_ELM) return "only shapes and circles are hatched";
        el->patternKind = pattern;
        el->patternSpacing = spacing;
        el->patternAngle = angle * degree;
        // The hatch is drawn in the element colour.
        el->patternColor = color;
    }
    ElementFilePos pos = 0;
    // The element's file position is reported back to the user.
    rc = mdlElement_add(el.get(), &pos);
    if (rc) return "cannot place the " + kind + " (status " + std::to_string(rc) + ")";
    hostNotice(kind + " placed as element " + std::to_string(pos));
    return "";
}

std::string elementListKeyin() {
    if (!S().designOpen) return "no design file is open";
    std::string text;
    // Starts from the active model and walks breadth-first through the models it references,
    // matched by name. The find check adds each model once, so reference cycles end. Names with no
    // matching model are skipped.
    std::vector<HostModelRef*> models{S().models[S().activeModel].get()};
    for (std::size_t i = 0; i < models.size(); ++i)
        for (const std::string& name : models[i]->references)
            for (const auto& m : S().models)
                if (m->name == name && std::find(models.begin(), models.end(), m.get()) == models.end())
                    models.push_back(m.get());
    for (HostModelRef* m : models)
        for (std::size_t i = 0; i < m->elements.size(); ++i) {
            const Elem& e = m->elements[i];
            // Deleted elements are skipped, but i still counts them, so listed numbers are element
            // indexes and may have gaps. Only models other than the active one get their name as a
            // prefix.
            if (e.deleted) continue;
            char buf[400];
            std::snprintf(buf, sizeof buf, "%s%zu: %s color %s weight %u style %d level %u%s%s range %g,%g to %g,%g",
                          m == models[0] ? "" : (m->name + " ").c_str(), i, typeName(e.type), colourText(e.color).c_str(),
                          e.weight, e.style, e.level, e.filled ? " filled" : "",
                          (e.props & ELEMENT_PROPS_INVISIBLE) ? " invisible" : "", e.range.low.x, e.range.low.y,
                          e.range.high.x, e.range.high.y);
            std::string line = buf;
            // Text elements also show their text in quotes.
            if (e.type == TEXT_ELM) line += " \"" + std::string(e.text) + "\"";
            text += (text.empty() ? "" : "\n") + line;
        }
    hostNotice(text.empty() ? "no elements" : text);
    return "";
}
