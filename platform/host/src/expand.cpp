// Elements as the simpler elements they stand for: area patterns, custom line
// styles, dimensions, multi-lines, shared cells and dropped text; the element
// handles and display handlers that offer them to applications.
#include "elem.h"

#include <host/handler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Most pieces (pattern lines, dashes) one element may give.
constexpr std::size_t kMaxPieces = 100000;
// Glyph outlines are stroked to this share of the text height.
constexpr double kGlyphTolerance = 1.0 / 200;

// A new element of `type` with the symbology and level of `e`.
Elem like(const Elem& e, int type) {
    Elem n;
    n.type = static_cast<std::uint16_t>(type);
    n.level = e.level;
    n.color = e.color;
    n.weight = e.weight;
    n.style = e.style;
    // Only the invisible bit of the source's properties carries over; every other property bit
    // starts cleared on the new element.
    n.props = static_cast<std::uint16_t>(e.props & ELEMENT_PROPS_INVISIBLE);
    return n;
}

Elem lineOf(const Elem& e, const DPoint3d& a, const DPoint3d& b) {
    Elem n = like(e, LINE_ELM);
    n.points = {a, b};
    // Ranges of derived pieces are computed with no model reference.
    updateRange(n, nullptr);
    return n;
}

Elem pathElem(const Elem& e, Polygon pts, bool closed) {
    // The type follows from the points: closed gives a shape, exactly two open points give a line,
    // and three or more open points give a line string.
    Elem n = like(e, closed ? SHAPE_ELM : pts.size() == 2 ? LINE_ELM : LINE_STRING_ELM);
    n.points = std::move(pts);
    updateRange(n, nullptr);
    return n;
}

// Returns a + b·k; with a unit vector b it steps k units from a in that direction.
DPoint3d add(const DPoint3d& a, const DPoint3d& b, double k) { return DPoint3d{a.x + b.x * k, a.y + b.y * k, a.z + b.z * k}; }

// Rings of an area: a closed element's outline, or every component of a grouped hole.
bool areaRings(const Elem& e, std::vector<Polygon>* rings) {
    // One tolerance, taken from the element itself, strokes every ring, including each component
    // of a grouped hole.
    const double tol = fineTolerance(e);
    std::vector<Path> paths;
    int error;
    if (isGroupedHole(e)) {
        // The first component that fails to stroke fails the whole area.
        for (const Elem& c : e.components)
            if (!strokePaths(c, tol, &paths, &error)) return false;
    } else if (isClosedElem(e) && e.type != MULTILINE_ELM) {
        if (!strokePaths(e, tol, &paths, &error)) return false;
    } else {
        // Open elements and multi-lines have no area here, so patternLines reports them as bad
        // elements.
        return false;
    }
    // Each stroked path becomes one ring; holes are not marked, since hatch's even-odd rule
    // separates them by crossing count alone.
    for (auto& p : paths) rings->push_back(std::move(p.pts));
    return true;
}

// Segments of lines at `angle`, `spacing` apart (through the origin), that
// lie inside the rings by the even-odd rule.
bool hatch(const std::vector<Polygon>& rings, double angle, double spacing, const Elem& e, std::vector<Elem>* out) {
    const double c = std::cos(angle), s = std::sin(angle);
    // Turned so that the lines run along x: u = x c + y s, v = -x s + y c.
    double vmin = INFINITY, vmax = -INFINITY;
    // The v range over all ring points bounds which hatch lines can meet the area.
    for (const auto& r : rings)
        for (const auto& p : r) {
            double v = -p.x * s + p.y * c;
            vmin = std::min(vmin, v), vmax = std::max(vmax, v);
        }
    // Line k lies at v = k·spacing. For example, v from -0.3 to 2.5 with spacing 1 gives first 0
    // and last 2: three lines.
    const double first = std::ceil(vmin / spacing), last = std::floor(vmax / spacing);
    // The negated test also rejects a zero or non-finite spacing, whose line count comes out
    // infinite or NaN.
    if (!(last - first < static_cast<double>(kMaxPieces))) return false;
    // Every hatch line is flat at the height of the first ring's first point.
    const double z = rings.empty() || rings[0].empty() ? 0 : rings[0][0].z;
    for (double k = first; k <= last; ++k) {
        const double v = k * spacing;
        std::vector<double> xs;
        for (const auto& r : rings)
            for (std::size_t i = 0; i + 1 < r.size(); ++i) {
                // Both edge ends are turned into the frame where hatch lines run along u.
                const double ua = r[i].x * c + r[i].y * s, va = -r[i].x * s + r[i].y * c;
                const double ub = r[i + 1].x * c + r[i + 1].y * s, vb = -r[i + 1].x * s + r[i + 1].y * c;
                if ((va <= v) == (vb <= v)) continue;  // half-open: a vertex on the line counts once
                // Linear interpolation gives the u where the edge crosses the line v.
                xs.push_back(ua + (v - va) / (vb - va) * (ub - ua));
            }
        // Sorted crossings pair up as enter/leave spans by the even-odd rule.
        std::sort(xs.begin(), xs.end());
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
            // A span of zero length, from a touching pair, gives no line.
            if (xs[i + 1] <= xs[i]) continue;
            // Turning back from (u, v): x = u·c − v·s, y = u·s + v·c.
            DPoint3d a{xs[i] * c - v * s, xs[i] * s + v * c, z}, b{xs[i + 1] * c - v * s, xs[i + 1] * s + v * c, z};
            out->push_back(lineOf(e, a, b));
            // The cap counts everything in out, including lines from an earlier pass or call.
            if (out->size() > kMaxPieces) return false;
        }
    }
    return true;
}

}  // namespace

int patternLines(const Elem& e, std::vector<Elem>* out) {
    // A grouped hole's pattern is its header's (a pattern of its solid alone covers the holes too).
    const Elem* carrier = &e;
    // Elements without a pattern fail here; walkPieces relies on that to add no lines.
    if (carrier->patternKind == PATTERN_NONE) return MDLERR_BADELEMENT;
    std::vector<Polygon> rings;
    if (!areaRings(e, &rings)) return MDLERR_BADELEMENT;
    // Hatch lines take the pattern colour and are always drawn solid.
    Elem sym = like(e, LINE_ELM);
    sym.color = carrier->patternColor;
    sym.weight = carrier->weight;
    sym.style = 0;
    if (!hatch(rings, carrier->patternAngle, carrier->patternSpacing, sym, out)) return MDLERR_BADARG;
    // Cross-hatching adds a second set at right angles with the same spacing.
    if (carrier->patternKind == PATTERN_CROSSHATCH &&
        !hatch(rings, carrier->patternAngle + M_PI / 2, carrier->patternSpacing, sym, out))
        return MDLERR_BADARG;
    return 0;
}

int lineStyleGeometry(const Elem& e, std::vector<Elem>* out) {
    // Styles below 8 and the by-level style are not looked up in the custom style table.
    if (e.style < 8 || e.style == STYLE_BYLEVEL) return MDLERR_BADELEMENT;
    auto it = S().lineStyles.find(e.style);
    if (it == S().lineStyles.end()) return MDLERR_BADELEMENT;
    switch (e.type) {
        case LINE_ELM: case LINE_STRING_ELM: case SHAPE_ELM: case CURVE_ELM: case ARC_ELM: case ELLIPSE_ELM:
        case CMPLX_STRING_ELM: case CMPLX_SHAPE_ELM: break;
        default: return MDLERR_BADELEMENT;
    }
    const std::vector<double>& dashes = it->second.dashes;
    double period = 0;
    for (double d : dashes) period += d;
    // A dash table that is empty, sums to zero or sums to NaN is rejected, so each pattern period
    // covers some length.
    if (dashes.empty() || !(period > 0)) return MDLERR_BADELEMENT;
    std::vector<Path> paths;
    int error;
    // A stroking failure returns the stroke's own error code.
    if (!strokePaths(e, fineTolerance(e), &paths, &error)) return error;
    Elem sym = like(e, LINE_STRING_ELM);
    sym.style = 0;
    for (const Path& path : paths) {
        std::size_t k = 0;           // current entry: even dash, odd gap
        double left = dashes[0];     // length left of it
        // Each stroked path restarts the pattern at the start of the first dash.
        Polygon piece;
        if (k % 2 == 0) piece.push_back(path.pts.front());
        // Emits the open piece: two or more points as a line or line string, one point as a
        // zero-length line, and nothing when empty.
        auto flush = [&] {
            if (piece.size() >= 2) out->push_back(pathElem(sym, piece, false));
            else if (piece.size() == 1) out->push_back(pathElem(sym, {piece[0], piece[0]}, false));
            piece.clear();
        };
        for (std::size_t i = 0; i + 1 < path.pts.size(); ++i) {
            DPoint3d a = path.pts[i];
            const DPoint3d& b = path.pts[i + 1];
            double seg = std::hypot(b.x - a.x, b.y - a.y, b.z - a.z);
            // Splits the segment wherever an entry ends. With dashes {2, 1} on a segment from x=0
            // to 5: the split at 2 emits dash 0–2, the split at 3 starts a piece, and vertex 5
            // extends it. That dash is emitted at 5 when the next segment begins.
            while (seg > left) {
                const double t = left / seg;
                a = DPoint3d{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
                seg -= left;
                // Leaving a dash: the split point closes the piece, which is emitted.
                if (k % 2 == 0) {
                    piece.push_back(a);
                    flush();
                } else {
                    // Leaving a gap: the split point opens the next dash.
                    piece.push_back(a);
                }
                k = (k + 1) % dashes.size();
                left = dashes[k];
                if (k % 2 == 0 && left == 0) {  // a dot
                    // Pushing the split point again makes a two-point zero-length line, and the
                    // walk moves straight on to the following gap.
                    piece.push_back(a);
                    flush();
                    k = (k + 1) % dashes.size();
                    left = dashes[k];
                    piece.clear();
                }
                if (out->size() > kMaxPieces) return MDLERR_BADARG;
            }
            // The rest of this entry is used up by the rest of the segment.
            left -= seg;
            // Inside a dash, each vertex extends the piece, so dashes follow corners.
            if (k % 2 == 0) piece.push_back(b);
        }
        // A path that ends inside a dash emits that partial dash. In a gap the piece is already
        // empty.
        if (k % 2 == 0) flush();
    }
    return 0;
}

int dimensionParts(const Elem& e, std::vector<Elem>* out) {
    // Point 0 and point 1 are measured; point 2 places the dimension line.
    if (e.type != DIMENSION_ELM || e.points.size() != 3 || !(e.height > 0)) return MDLERR_BADELEMENT;
    const DPoint3d &p0 = e.points[0], &p1 = e.points[1], &p2 = e.points[2];
    // The length is measured in XY only.
    const double len = std::hypot(p1.x - p0.x, p1.y - p0.y);
    if (!(len > 0)) return MDLERR_BADELEMENT;
    const DPoint3d u{(p1.x - p0.x) / len, (p1.y - p0.y) / len, 0}, n{-u.y, u.x, 0};
    // d is p2's signed offset from the measured line. For p0 (0,0), p1 (10,0), p2 (3,4): u=(1,0),
    // n=(0,1), d=4, so a=(0,4) and b=(10,4).
    const double d = (p2.x - p0.x) * n.x + (p2.y - p0.y) * n.y, h = e.height;
    const double side = d >= 0 ? 1 : -1;
    const DPoint3d a = add(p0, n, d), b = add(p1, n, d);
    // Extension lines: from a small gap off the measured points to a little past the dimension line.
    if (std::fabs(d) > h / 4) {
        out->push_back(lineOf(e, add(p0, n, side * h / 4), add(a, n, side * h / 2)));
        out->push_back(lineOf(e, add(p1, n, side * h / 4), add(b, n, side * h / 2)));
    }
    out->push_back(lineOf(e, a, b));
    // Arrowheads: filled triangles h long, h/3 wide, their tips on the extension lines.
    for (int end = 0; end < 2; ++end) {
        const DPoint3d tip = end ? b : a;
        const double dir = end ? -1 : 1;
        // The base lies h back along the line: from a toward b, and from b toward a.
        DPoint3d base = add(tip, u, dir * h);
        Elem arrow = like(e, SHAPE_ELM);
        // The tip is repeated to close the triangle.
        arrow.points = {tip, add(base, n, h / 6), add(base, n, -h / 6), tip};
        arrow.filled = 1;
        arrow.fillColor = e.color;
        updateRange(arrow, nullptr);
        out->push_back(arrow);
    }
    // The measured length, centred above the dimension line and readable (never upside down).
    Elem text = like(e, TEXT_ELM);
    double angle = std::atan2(u.y, u.x);
    // Directions pointing left, or straight down, are turned by π. A line along (−1, 0) gets angle
    // 2π, which reads left to right.
    if (std::cos(angle) < -1e-12 || (std::fabs(std::cos(angle)) <= 1e-12 && std::sin(angle) < 0)) angle += M_PI;
    const DPoint3d up{-std::sin(angle), std::cos(angle), 0};
    DPoint3d mid{(a.x + b.x) / 2, (a.y + b.y) / 2, a.z};
    // The text origin sits h/4 above the midpoint, and centre-bottom justification centres the
    // text over the line.
    text.points = {add(mid, up, h / 4)};
    text.height = h;
    text.rotation = angle;
    text.just = TXTJUST_CB;
    // The length is printed with the element's precision digits, and snprintf truncates it to the
    // buffer. A length of 10 at precision 2 gives "10.00".
    std::snprintf(text.text, sizeof text.text, "%.*f", e.precision, len);
    std::memcpy(text.font, e.font, sizeof text.font);
    updateRange(text, nullptr);
    out->push_back(text);
    return 0;
}

int mlineParts(const Elem& e, std::vector<Elem>* out) {
    if (e.type != MULTILINE_ELM || e.points.size() < 2 || e.mlineCount < 1 || e.mlineCount > MAX_MLINE_LINES)
        return MDLERR_BADELEMENT;
    Polygon work = e.points;
    const bool closed = e.closed != 0;
    // A repeated closing point is dropped, so the wrap-around segment from the last point to the
    // first is not zero length.
    if (closed && work.size() > 2 && work.front().x == work.back().x && work.front().y == work.back().y) work.pop_back();
    const std::size_t n = work.size();
    auto normal = [&](std::size_t i) {  // left normal of segment i -> i+1
        const DPoint3d &a = work[i], &b = work[(i + 1) % n];
        double l = std::hypot(b.x - a.x, b.y - a.y);
        // A zero-length segment gives a zero normal.
        return l > 0 ? DPoint3d{-(b.y - a.y) / l, (b.x - a.x) / l, 0} : DPoint3d{0, 0, 0};
    };
    std::vector<Polygon> lines;
    for (int k = 0; k < e.mlineCount; ++k) {
        const double o = e.mlineOffsets[k];
        Polygon line;
        for (std::size_t i = 0; i < n; ++i) {
            DPoint3d n1, n2;
            if (closed) {
                // Closed: each vertex joins its wrapping neighbours. Open: each end uses its one
                // segment's normal twice.
                n1 = normal((i + n - 1) % n), n2 = normal(i);
            } else {
                n1 = i == 0 ? normal(0) : normal(i - 1);
                n2 = i + 1 == n ? normal(n - 2) : normal(i);
            }
            DPoint3d m{n1.x + n2.x, n1.y + n2.y, 0};
            double ml = std::hypot(m.x, m.y);
            // m bisects the two normals, and dot is the cosine of the half-angle between them.
            double dot = ml > 0 ? (m.x * n1.x + m.y * n1.y) / ml : 0;
            // The mitre length o/dot keeps the line at distance o from both segments. At a right
            // angle with n1=(0,1) and n2=(1,0), off=(o,o). Near reversals, or with zero normals,
            // the fallback offset o·n1 avoids a huge spike.
            DPoint3d off = dot > 1e-3 ? DPoint3d{m.x / ml * o / dot, m.y / ml * o / dot, 0} : DPoint3d{n1.x * o, n1.y * o, 0};
            line.push_back(add(work[i], off, 1));
        }
        // Closed offset lines repeat their first point and become shapes.
        if (closed) line.push_back(line.front());
        lines.push_back(line);
        out->push_back(pathElem(e, line, closed));
    }
    if (!closed && e.mlineCount >= 2) {
        // End caps join the lowest-offset and highest-offset lines. When all offsets are equal,
        // both searches return the first index, so no caps are drawn.
        auto lo = std::min_element(e.mlineOffsets, e.mlineOffsets + e.mlineCount) - e.mlineOffsets;
        auto hi = std::max_element(e.mlineOffsets, e.mlineOffsets + e.mlineCount) - e.mlineOffsets;
        if (lo != hi) {
            out->push_back(lineOf(e, lines[static_cast<std::size_t>(lo)].front(), lines[static_cast<std::size_t>(hi)].front()));
            out->push_back(lineOf(e, lines[static_cast<std::size_t>(lo)].back(), lines[static_cast<std::size_t>(hi)].back()));
        }
    }
    return 0;
}

int sharedCellAsCell(const Elem& e, HostModelRef* model, Elem* cell) {
    if (e.type != SHARED_CELL_ELM || e.points.empty() || !model) return MDLERR_BADELEMENT;
    const Elem* def = nullptr;
    // Every model element is scanned without stopping, so the last live definition with a matching
    // name wins. Names are compared up to the field's size.
    for (const Elem& d : model->elements)
        if (!d.deleted && d.type == SHARED_CELL_DEF_ELM && std::strncmp(d.name, e.name, sizeof d.name) == 0) def = &d;
    if (!def) return MDLERR_BADELEMENT;
    *cell = like(e, CELL_HEADER_ELM);
    std::memcpy(cell->name, e.name, sizeof cell->name);
    cell->points = {e.points[0]};
    cell->rotation = e.rotation;
    // The definition's first point is its base; a definition without points is based at the
    // origin.
    const DPoint3d base = def->points.empty() ? DPoint3d{0, 0, 0} : def->points[0];
    const double c = std::cos(e.rotation) * e.scale, s = std::sin(e.rotation) * e.scale;
    const DPoint3d& o = e.points[0];
    // Rotates and scales about the base, then moves the base onto the placement point: x' =
    // c(x−bx) − s(y−by) + o.x. z is scaled about the base's z.
    Transform t{{{c, -s, 0, o.x - c * base.x + s * base.y}, {s, c, 0, o.y - s * base.x - c * base.y},
                 {0, 0, e.scale, o.z - e.scale * base.z}}};
    // The definition's components are copied, then transformed; the definition itself stays as it
    // was.
    cell->components = def->components;
    for (Elem& comp : cell->components) transformElem(comp, t, e.scale, e.rotation);
    updateRange(*cell, model);
    return 0;
}

int dropText(const Elem& e, std::vector<std::vector<Elem>>* out) {
    if (e.type == TEXT_NODE_ELM) {
        for (const Elem& t : e.components) {
            // The first failing child ends the walk, but chains from earlier children stay in out.
            int rc = dropText(t, out);
            if (rc) return rc;
        }
        return 0;
    }
    std::vector<std::vector<GlyphContour>> glyphs;
    int error;
    // Glyphs are stroked to 1/200 of the text height: height 2 gives a tolerance of 0.01.
    if (!textGlyphs(e, e.height * kGlyphTolerance, &glyphs, &error)) return error;
    for (const auto& g : glyphs) {
        std::vector<Elem> chain;
        // Each glyph becomes one chain of closed shapes, with holes flagged by the hole property.
        for (const auto& c : g) {
            Elem s = pathElem(e, c.pts, true);
            if (c.hole) s.props |= ELEMENT_PROPS_HOLE;
            chain.push_back(std::move(s));
        }
        out->push_back(std::move(chain));
    }
    return 0;
}

static void walkElement(const Elem& e, HostModelRef* model, std::vector<DrawPiece>* out, int region, int* counter);

// An element, then its pattern on top of its fill.
static void walkPieces(const Elem& e, HostModelRef* model, std::vector<DrawPiece>* out, int region, int* counter) {
    // The element is drawn first, then its pattern lines, which belong to no fill region (−1).
    walkElement(e, model, out, region, counter);
    std::vector<Elem> parts;
    if (patternLines(e, &parts) == 0)
        for (const Elem& p : parts) walkPieces(p, model, out, -1, counter);
}

static void walkElement(const Elem& e, HostModelRef* model, std::vector<DrawPiece>* out, int region, int* counter) {
    std::vector<Elem> parts;
    switch (e.type) {
        case CELL_HEADER_ELM: {
            int r = region;
            // A grouped hole whose first component is filled takes a fresh region id, shared by
            // all its components so they fill as one area.
            if (isGroupedHole(e) && e.components[0].filled) r = (*counter)++;
            for (const Elem& c : e.components) walkPieces(c, model, out, r, counter);
            return;
        }
        case TEXT_NODE_ELM:
        case TEXT_ELM: {
            std::vector<std::vector<Elem>> glyphs;
            // Text is drawn as its glyph outlines; failed text draws nothing.
            if (dropText(e, &glyphs) == 0)
                for (const auto& g : glyphs)
                    for (const Elem& s : g) walkPieces(s, model, out, region, counter);
            return;
        }
        case DIMENSION_ELM:
        case MULTILINE_ELM:
            // If a dimension or multi-line fails to expand, nothing is drawn for it.
            if ((e.type == DIMENSION_ELM ? dimensionParts(e, &parts) : mlineParts(e, &parts)) == 0)
                for (const Elem& p : parts) walkPieces(p, model, out, region, counter);
            return;
        case SHARED_CELL_ELM: {
            Elem cell;
            if (sharedCellAsCell(e, model, &cell) == 0) walkPieces(cell, model, out, region, counter);
            return;
        }
        case SHARED_CELL_DEF_ELM:
        // Definitions and raster frames add no pieces.
        case RASTER_FRAME_ELM:
            return;
        default:
            // A custom line style draws as its dash pieces. Otherwise the element itself becomes
            // one piece in the current region.
            if (lineStyleGeometry(e, &parts) == 0) {
                for (const Elem& p : parts) walkPieces(p, model, out, region, counter);
                return;
            }
            out->push_back(DrawPiece{e, region});
    }
}

void drawPieces(const Elem& e, HostModelRef* model, std::vector<DrawPiece>* out, int* regionCounter) {
    // The counter is read and advanced, so region ids keep growing across calls that share it.
    walkPieces(e, model, out, -1, regionCounter);
}

// ------------------------------------------------------- component calls

namespace {

int chainOut(MSElementDescr** out, std::vector<Elem>& elems, HostModelRef* model) {
    // Ranges are computed against the model before chaining, and out starts empty so appendChain
    // builds a new chain.
    for (Elem& e : elems) updateRange(e, model);
    *out = nullptr;
    appendChain(out, elems);
    return 0;
}

template <class F> int componentCall(MSElementDescr** out, const MSElementDescr* descr, DgnModelRefP model, F&& f) {
    // Runs inside firewall. Null arguments give BADARG, the expander's error code is passed to
    // fail, and any parts are returned as one chain.
    return firewall([&] {
        if (!out || !descr) return fail(MDLERR_BADARG);
        HostModelRef* m = modelOf(model);
        Elem e = elemOfDescr(descr);
        std::vector<Elem> parts;
        int rc = f(e, m, &parts);
        if (rc) return fail(rc);
        return chainOut(out, parts, m);
    });
}

}  // namespace

int mdlPattern_getElementDescr(MSElementDescr** out, const MSElementDescr* descr, DgnModelRefP model) {
    return componentCall(out, descr, model, [](const Elem& e, HostModelRef*, std::vector<Elem>* p) { return patternLines(e, p); });
}

int mdlLineStyle_getElementDescr(MSElementDescr** out, const MSElementDescr* descr, DgnModelRefP model) {
    return componentCall(out, descr, model,
                         [](const Elem& e, HostModelRef*, std::vector<Elem>* p) { return lineStyleGeometry(e, p); });
}

int mdlDim_getElementDescr(MSElementDescr** out, const MSElementDescr* descr, DgnModelRefP model) {
    return componentCall(out, descr, model, [](const Elem& e, HostModelRef*, std::vector<Elem>* p) { return dimensionParts(e, p); });
}

int mdlMline_getElementDescr(MSElementDescr** out, const MSElementDescr* descr, DgnModelRefP model) {
    return componentCall(out, descr, model, [](const Elem& e, HostModelRef*, std::vector<Elem>* p) { return mlineParts(e, p); });
}

int mdlSharedCell_toNormalCell(MSElementDescr** out, const MSElementDescr* descr, DgnModelRefP model) {
    return componentCall(out, descr, model, [](const Elem& e, HostModelRef* m, std::vector<Elem>* p) {
        // Result is a single cell header carrying the transformed components.
        Elem cell;
        int rc = sharedCellAsCell(e, m, &cell);
        if (rc == 0) p->push_back(std::move(cell));
        return rc;
    });
}

// --------------------------------------------------------- element handles

ElementHandle::ElementHandle(MSElementDescr* descr, bool owned, bool, DgnModelRefP model)
    : descr_(descr), owned_(owned), model_(model ? model : mdlModelRef_getActive()) {}

// The handle owns the descriptor only when the read succeeds.
ElementHandle::ElementHandle(ElementFilePos filePos, DgnModelRefP model) : model_(model) {
    MSElementDescr* d = nullptr;
    if (mdlElmdscr_readToMaster(&d, filePos, model, 0, nullptr) == 0) {
        descr_ = d;
        owned_ = true;
    }
}

ElementHandle::~ElementHandle() {
    // Only owned descriptors are freed.
    if (owned_) mdlElmdscr_freeAll(&descr_);
}

ElementHandle::ElementHandle(ElementHandle&& o) noexcept : descr_(o.descr_), owned_(o.owned_), model_(o.model_) {
    // The source gives up ownership, so only one handle frees the descriptor.
    o.descr_ = nullptr;
    o.owned_ = false;
}

ElementHandle& ElementHandle::operator=(ElementHandle&& o) noexcept {
    if (this != &o) {
        // The current owned descriptor is freed before the new one is taken.
        if (owned_) mdlElmdscr_freeAll(&descr_);
        descr_ = o.descr_, owned_ = o.owned_, model_ = o.model_;
        o.descr_ = nullptr;
        o.owned_ = false;
    }
    return *this;
}

MSElementDescr* EditElementHandle::ExtractElementDescr() {
    // Ownership passes to the caller, and the handle forgets the descriptor.
    MSElementDescr* d = descr_;
    descr_ = nullptr;
    owned_ = false;
    return d;
}

EditElementHandle& ElementAgenda::Insert(MSElementDescr* descr, DgnModelRefP model) {
    // Agenda entries own the descriptors inserted into them.
    entries_.emplace_back(descr, true, false, model);
    return entries_.back();
}

namespace {

Handler& handlerOf(int type) {
    // Display handlers are made once per type, on first request, and kept in the static map.
    // Definitions get one fixed handler, and every other type shares a plain one.
    static Handler plain(0), definition(SHARED_CELL_DEF_ELM);
    static std::map<int, std::unique_ptr<DisplayHandler>> display;
    switch (type) {
        case CELL_HEADER_ELM: case LINE_ELM: case LINE_STRING_ELM: case SHAPE_ELM: case TEXT_NODE_ELM: case CURVE_ELM:
        case CMPLX_STRING_ELM: case CMPLX_SHAPE_ELM: case ELLIPSE_ELM: case ARC_ELM: case TEXT_ELM: case DIMENSION_ELM:
        case SHARED_CELL_ELM: case MULTILINE_ELM: case RASTER_FRAME_ELM: {
            auto& h = display[type];
            if (!h) h = std::make_unique<DisplayHandler>(type);
            return *h;
        }
        case SHARED_CELL_DEF_ELM: return definition;
        default: return plain;
    }
}

}  // namespace

// A handle without a descriptor asks for type 0, which gets the plain handler.
Handler& ElementHandle::GetHandler() const { return handlerOf(descr_ ? descr_->el.type : 0); }

DisplayHandler* ElementHandle::GetDisplayHandler() const { return descr_ ? GetHandler().GetDisplayHandler() : nullptr; }

StatusInt DisplayHandler::Drop(const ElementHandle& eh, ElementAgenda& agenda, const DropGeometry& geometry) {
    return firewall([&] {
        const MSElementDescr* d = eh.GetElementDescrCP();
        if (!d) return fail(MDLERR_BADARG);
        HostModelRef* model = modelOf(eh.GetModelRef());
        Elem e = elemOfDescr(d);
        const unsigned o = geometry.GetOptions();
        std::vector<std::vector<Elem>> entries;
        std::vector<Elem> parts;
        int rc = MDLERR_BADELEMENT;
        // The option bits choose which kind of element may drop. A type whose option is clear
        // keeps BADELEMENT.
        if ((e.type == TEXT_ELM || e.type == TEXT_NODE_ELM) && (o & DropGeometry::OPTION_Text)) {
            // Text drops one chain per glyph; other kinds give each part its own one-element
            // chain.
            rc = dropText(e, &entries);
        } else if (e.type == DIMENSION_ELM && (o & DropGeometry::OPTION_Dimensions)) {
            rc = dimensionParts(e, &parts);
        } else if (e.type == MULTILINE_ELM && (o & DropGeometry::OPTION_Mlines)) {
            rc = mlineParts(e, &parts);
        } else if (e.type == SHARED_CELL_ELM && (o & DropGeometry::OPTION_SharedCells)) {
            Elem cell;
            rc = sharedCellAsCell(e, model, &cell);
            // A shared cell drops as its transformed components, without the cell header.
            if (rc == 0) parts = cell.components;
        } else if (isComplexType(e.type) && e.type != SHARED_CELL_DEF_ELM && (o & DropGeometry::OPTION_Complex)) {
            // Other complex elements drop to their components as they stand.
            parts = e.components;
            rc = 0;
        }
        if (rc) return fail(rc);
        for (Elem& p : parts) entries.push_back({std::move(p)});
        for (auto& chain : entries) {
            MSElementDescr* head = nullptr;
            for (Elem& x : chain) updateRange(x, model);
            appendChain(&head, chain);
            // Each chain goes into the agenda under the handle's own model reference, and the
            // agenda owns it.
            agenda.Insert(head, eh.GetModelRef());
        }
        return 0;
    });
}
