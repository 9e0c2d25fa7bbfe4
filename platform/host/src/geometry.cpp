// Geometry of the element types: stroking arcs, ellipses, curves and complex
// elements into points, ranges, transformations and the checks an element
// passes before it stands in a model.
#include "elem.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Most points one stroke may give.
constexpr std::size_t kMaxStrokePoints = 10000000;

// True only when all three coordinates are neither infinite nor NaN.
bool finite(const DPoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The `any` flag makes the first point set both corners. Without it a zero-initialised range would
// wrongly take in the origin, so a single point (5,5,0) would give 0..5 instead of 5..5.
void grow(DRange3d& r, bool& any, const DPoint3d& p) {
    if (!any) {
        r.low = r.high = p;
        any = true;
        return;
    }
    r.low.x = std::min(r.low.x, p.x), r.low.y = std::min(r.low.y, p.y), r.low.z = std::min(r.low.z, p.z);
    r.high.x = std::max(r.high.x, p.x), r.high.y = std::max(r.high.y, p.y), r.high.z = std::max(r.high.z, p.z);
}

// A box is the hull of its two corners, so growing by low and high is enough.
void growRange(DRange3d& r, bool& any, const DRange3d& o) {
    grow(r, any, o.low);
    grow(r, any, o.high);
}

// Points of the smooth curve through vertices 1 to n-2 (Catmull-Rom; vertices
// 0 and n-1 set the end directions), each cubic piece cut so that no chord
// lies farther than `tol` from it.
bool strokeCurve(const Polygon& v, double tol, Polygon* out) {
    // At least 4 vertices are needed. The output starts at v[1], and each of the size()-3 pieces
    // between v[i] and v[i+1] then appends its own points. For example 5 vertices give 2 pieces.
    if (v.size() < 4) return false;
    out->push_back(v[1]);
    for (std::size_t i = 1; i + 2 < v.size(); ++i) {
        const DPoint3d &p0 = v[i - 1], &p1 = v[i], &p2 = v[i + 1], &p3 = v[i + 2];
        // The piece as a cubic Bezier b0..b3.
        DPoint3d b0 = p1, b3 = p2;
        // A Catmull-Rom tangent at p1 is (p2 - p0) / 2, and a Bezier control lies a third of the
        // tangent away, hence the division by 6.
        DPoint3d b1{p1.x + (p2.x - p0.x) / 6, p1.y + (p2.y - p0.y) / 6, p1.z + (p2.z - p0.z) / 6};
        DPoint3d b2{p2.x - (p3.x - p1.x) / 6, p2.y - (p3.y - p1.y) / 6, p2.z - (p3.z - p1.z) / 6};
        auto second = [](const DPoint3d& a, const DPoint3d& b, const DPoint3d& c) {
            return std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y, a.z - 2 * b.z + c.z);
        };
        // A chord of 1/n of the piece lies within max|B''| / (8 n^2) of it, and |B''| <= 6 max(second differences).
        double m = 6 * std::max(second(b0, b1, b2), second(b1, b2, b3));
        // n is the number of chords for this piece. For example, with m = 8 and tol = 0.01, n is
        // the ceiling of sqrt(100), which is 10.
        double n = std::max(1.0, std::ceil(std::sqrt(m / (8 * tol))));
        // A NaN or infinite n, or one that would push the total past kMaxStrokePoints, makes the
        // whole stroke fail, not just this piece.
        if (!std::isfinite(n) || n > static_cast<double>(kMaxStrokePoints) ||
            out->size() + static_cast<std::size_t>(n) > kMaxStrokePoints)
            return false;
        auto count = static_cast<int>(n);
        // k starts at 1 because t = 0 is b0, the previous piece's last point (or v[1]), so each
        // join point appears once.
        for (int k = 1; k <= count; ++k) {
            double t = static_cast<double>(k) / count, u = 1 - t;
            double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
            out->push_back(DPoint3d{w0 * b0.x + w1 * b1.x + w2 * b2.x + w3 * b3.x,
                                    w0 * b0.y + w1 * b1.y + w2 * b2.y + w3 * b3.y,
                                    w0 * b0.z + w1 * b1.z + w2 * b2.z + w3 * b3.z});
        }
    }
    return true;
}

void appendJoined(Polygon& to, const Polygon& from) {
    for (std::size_t i = 0; i < from.size(); ++i) {
        // The first point of `from` is dropped only when it equals the last point of `to` exactly,
        // so pieces that merely nearly touch keep both points.
        if (i == 0 && !to.empty() && to.back().x == from[0].x && to.back().y == from[0].y && to.back().z == from[0].z)
            continue;
        to.push_back(from[i]);
    }
}

// Range of an arc or ellipse: its ends and the angles where x or y turn.
void arcRange(const Elem& e, DRange3d& r, bool& any) {
    // points[1] holds the two radii, a along the rotated x axis and b along y.
    const double a = e.points[1].x, b = e.points[1].y, c = std::cos(e.rotation), s = std::sin(e.rotation);
    const bool full = e.type == ELLIPSE_ELM || std::fabs(e.sweepAngle) >= 2 * M_PI;
    auto within = [&](double t) {
        if (full) return true;
        // `from` is the lower end of the sweep, so a negative sweep is handled like a positive
        // one. For start 0 and sweep -pi/2, from is -pi/2, and t = -pi/4 gives d = pi/4 <= pi/2,
        // which lies on the arc.
        double from = e.sweepAngle >= 0 ? e.startAngle : e.startAngle + e.sweepAngle;
        double d = std::fmod(t - from, 2 * M_PI);
        if (d < 0) d += 2 * M_PI;
        return d <= std::fabs(e.sweepAngle);
    };
    // These are the angles where dx/dt = 0 (tan t = -b s / (a c)) and where dy/dt = 0 (tan t = b c
    // / (a s)). Each repeats at t + pi, giving four extreme points, of which only those on the arc
    // count.
    const double turns[2] = {std::atan2(-b * s, a * c), std::atan2(b * c, a * s)};
    for (double t0 : turns)
        for (double t : {t0, t0 + M_PI})
            if (within(t)) grow(r, any, arcPoint(e, t));
    // An open arc also needs its end points, since its extent may stop short of any turning point.
    if (!full) {
        grow(r, any, arcPoint(e, e.startAngle));
        grow(r, any, arcPoint(e, e.startAngle + e.sweepAngle));
    }
}

}  // namespace

bool isComplexType(int type) {
    return type == CELL_HEADER_ELM || type == TEXT_NODE_ELM || type == CMPLX_STRING_ELM || type == CMPLX_SHAPE_ELM ||
           type == SHARED_CELL_DEF_ELM;
}

bool isClosedElem(const Elem& e) {
    return e.type == SHAPE_ELM || e.type == ELLIPSE_ELM || e.type == CMPLX_SHAPE_ELM ||
           (e.type == MULTILINE_ELM && e.closed);
}

// Holds for a cell of at least two closed components, none of them a multi-line, where the first
// carries no hole flag and each later one carries it.
bool isGroupedHole(const Elem& e) {
    if (e.type != CELL_HEADER_ELM || e.components.size() < 2) return false;
    for (std::size_t i = 0; i < e.components.size(); ++i) {
        const Elem& c = e.components[i];
        if (!isClosedElem(c) || c.type == MULTILINE_ELM) return false;
        if (((c.props & ELEMENT_PROPS_HOLE) != 0) != (i > 0)) return false;
    }
    return true;
}

bool isAreaElem(const Elem& e) {
    // For a grouped hole the fill comes from the first (outer) component, while a pattern may sit
    // on the cell or on that component.
    if (isGroupedHole(e)) return e.components[0].filled != 0 || e.patternKind != PATTERN_NONE ||
                                 e.components[0].patternKind != PATTERN_NONE;
    return isClosedElem(e) && e.type != MULTILINE_ELM && (e.filled != 0 || e.patternKind != PATTERN_NONE);
}

// Point at parameter t on the ellipse centred on points[0], rotated about z by `rotation`. The
// result keeps the centre's z.
DPoint3d arcPoint(const Elem& e, double t) {
    const DPoint3d& c = e.points[0];
    const double a = e.points[1].x, b = e.points[1].y, cr = std::cos(e.rotation), sr = std::sin(e.rotation);
    const double x = a * std::cos(t), y = b * std::sin(t);
    return DPoint3d{c.x + cr * x - sr * y, c.y + sr * x + cr * y, c.z};
}

Polygon strokeArc(const Elem& e, double tol) {
    if (e.points.size() < 2) return {};
    const double r = std::max(std::fabs(e.points[1].x), std::fabs(e.points[1].y));
    if (!(r > 0) || !(tol > 0) || !std::isfinite(r)) return {};
    const bool full = e.type == ELLIPSE_ELM;
    const double sweep = full ? 2 * M_PI : std::clamp(e.sweepAngle, -2 * M_PI, 2 * M_PI);
    const double start = full ? 0 : e.startAngle;
    // The chord spanning angle step lies within tol of a circle of radius r. For r = 1 and tol =
    // 0.01, step = 2·acos(0.99), about 0.283, so a full turn takes ceil(22.2) = 23 chords. A
    // tolerance as large as the radius uses quarter turns.
    double step = tol >= r ? M_PI / 2 : 2 * std::acos(1 - tol / r);
    double n = std::ceil(std::fabs(sweep) / step);
    // A full ellipse gets at least 4 chords, and any sweep gets at least 1, even a zero sweep.
    if (full) n = std::max(n, 4.0);
    n = std::max(n, 1.0);
    // Returns an empty polygon, the failure signal for callers, when n is NaN or too large.
    if (!(n >= 1) || n > static_cast<double>(kMaxStrokePoints)) return {};
    auto count = static_cast<std::size_t>(n);
    Polygon p;
    p.reserve(count + 1);
    for (std::size_t i = 0; i <= count; ++i) {
        // The closing point is a copy of the first, so a full ellipse closes exactly despite
        // rounding in cos and sin.
        if (full && i == count) {
            p.push_back(p.front());
            break;
        }
        p.push_back(arcPoint(e, start + sweep * static_cast<double>(i) / static_cast<double>(count)));
    }
    return p;
}

double fineTolerance(const Elem& e) {
    // 1e-4 of the larger range side, widened to the diameter for arcs and ellipses. For example, a
    // 200-unit element gets 0.02. An empty or non-finite size falls back to 1e-6.
    double size = std::max({e.range.high.x - e.range.low.x, e.range.high.y - e.range.low.y, 0.0});
    if (e.type == ARC_ELM || e.type == ELLIPSE_ELM)
        size = std::max(size, 2 * std::max(std::fabs(e.points[1].x), std::fabs(e.points[1].y)));
    return size > 0 && std::isfinite(size) ? size * 1e-4 : 1e-6;
}

bool strokePaths(const Elem& e, double tol, std::vector<Path>* out, int* error) {
    *error = MDLERR_BADELEMENT;
    switch (e.type) {
        case LINE_ELM:
        case LINE_STRING_ELM:
        case RASTER_FRAME_ELM:
            if (e.points.empty()) return false;
            // A raster frame is stored as a closed path, while lines and line strings stay open.
            out->push_back(Path{e.points, e.type == RASTER_FRAME_ELM});
            return true;
        case SHAPE_ELM:
            if (e.points.empty()) return false;
            out->push_back(Path{e.points, true});
            return true;
        case CURVE_ELM: {
            Path p;
            if (!strokeCurve(e.points, tol, &p.pts)) {
                *error = e.points.size() < 4 ? MDLERR_BADELEMENT : MDLERR_BADARG;
                return false;
            }
            out->push_back(std::move(p));
            return true;
        }
        case ARC_ELM:
        case ELLIPSE_ELM: {
            Path p{strokeArc(e, tol), e.type == ELLIPSE_ELM};
            if (p.pts.empty()) {
                *error = MDLERR_BADARG;
                return false;
            }
            out->push_back(std::move(p));
            return true;
        }
        case CMPLX_STRING_ELM:
        case CMPLX_SHAPE_ELM: {
            Path joined;
            for (const Elem& c : e.components) {
                std::vector<Path> part;
                // A nested complex element fails the whole chain. The parts are merged into one
                // path with shared join points removed.
                if (isComplexType(c.type) || !strokePaths(c, tol, &part, error)) return false;
                for (const Path& q : part) appendJoined(joined.pts, q.pts);
            }
            if (joined.pts.empty()) return false;
            if (e.type == CMPLX_SHAPE_ELM) {
                joined.closed = true;
                const DPoint3d &f = joined.pts.front(), &l = joined.pts.back();
                // A complex shape is closed by repeating its first point, unless it already ends
                // there.
                if (f.x != l.x || f.y != l.y || f.z != l.z) joined.pts.push_back(f);
            }
            out->push_back(std::move(joined));
            return true;
        }
        case CELL_HEADER_ELM:
        case SHARED_CELL_DEF_ELM:
        case TEXT_NODE_ELM:
            // Cells and text nodes add one path per stroked component directly to `out`, and the
            // first failing component stops the walk.
            for (const Elem& c : e.components)
                if (!strokePaths(c, tol, out, error)) return false;
            return !e.components.empty();
        default:
            return false;  // text, dimensions, multi-lines, shared cells: dropped first
    }
}

void updateRange(Elem& e, HostModelRef* model) {
    // Components are updated first so that their ranges are current when they are merged further
    // down.
    for (Elem& c : e.components) updateRange(c, model);
    DRange3d r{};
    bool any = false;
    switch (e.type) {
        case ARC_ELM:
        case ELLIPSE_ELM:
            if (e.points.size() >= 2) arcRange(e, r, any);
            break;
        case TEXT_ELM: {
            DPoint3d box[4];
            if (textBox(e, box))
                for (const auto& p : box) grow(r, any, p);
            else if (!e.points.empty())
                grow(r, any, e.points[0]);
            break;
        }
        case DIMENSION_ELM:
        case MULTILINE_ELM: {
            std::vector<Elem> parts;
            // Dimensions and multi-lines take the union of the ranges of the parts they expand
            // into. A failing expansion adds nothing here.
            if ((e.type == DIMENSION_ELM ? dimensionParts(e, &parts) : mlineParts(e, &parts)) == 0)
                for (const Elem& p : parts) growRange(r, any, p.range);
            break;
        }
        case SHARED_CELL_ELM: {
            Elem cell;
            // A shared cell is measured through its definition, which needs a model. Without one,
            // or if resolving fails, only its origin is used further down.
            if (model && sharedCellAsCell(e, model, &cell) == 0) growRange(r, any, cell.range);
            break;
        }
        case CURVE_ELM: {
            double size = 0;
            for (std::size_t i = 1; i < e.points.size(); ++i) {
                // The tolerance comes from the largest x or y offset from the first vertex, the
                // same 1e-4 scale that fineTolerance uses.
                size = std::max({size, std::fabs(e.points[i].x - e.points[0].x), std::fabs(e.points[i].y - e.points[0].y)});
            }
            Polygon p;
            if (strokeCurve(e.points, size > 0 ? size * 1e-4 : 1e-6, &p))
                for (const auto& q : p) grow(r, any, q);
            break;
        }
        default:
            break;
    }
    // Plain elements that no case above measured fall back to their own vertices. Complex elements
    // and shared cells are measured by their components or definition only.
    if (!isComplexType(e.type) && !any && e.type != SHARED_CELL_ELM)
        for (const auto& p : e.points) grow(r, any, p);
    for (const Elem& c : e.components) growRange(r, any, c.range);
    // The last resort is the first point as a zero-size range. An element with no points and no
    // components ends with an all-zero range.
    if (!any && !e.points.empty()) grow(r, any, e.points[0]);
    e.range = r;
}

void transformElem(Elem& e, const Transform& t, double scale, double rotation) {
    const auto& f = t.form3d;
    for (auto& p : e.points) {
        if (e.type == ARC_ELM || e.type == ELLIPSE_ELM) {
            // For arcs and ellipses only the centre, points[0], goes through the matrix. The radii
            // in the other point are multiplied by `scale` and never translated.
            if (&p != &e.points[0]) {
                p.x *= scale, p.y *= scale;
                continue;
            }
        }
        DPoint3d q = p;
        p = DPoint3d{f[0][0] * q.x + f[0][1] * q.y + f[0][2] * q.z + f[0][3],
                     f[1][0] * q.x + f[1][1] * q.y + f[1][2] * q.z + f[1][3],
                     f[2][0] * q.x + f[2][1] * q.y + f[2][2] * q.z + f[2][3]};
    }
    // Only these types carry their own rotation angle. Pattern angles, heights, spacings and
    // multi-line offsets are adjusted on every element.
    if (e.type == ARC_ELM || e.type == ELLIPSE_ELM || e.type == TEXT_ELM || e.type == TEXT_NODE_ELM ||
        e.type == SHARED_CELL_ELM || e.type == CELL_HEADER_ELM)
        e.rotation += rotation;
    e.height *= scale;
    if (e.type == SHARED_CELL_ELM) e.scale *= scale;
    // Only the first mlineCount offsets are scaled, and never more than MAX_MLINE_LINES.
    for (int i = 0; i < e.mlineCount && i < MAX_MLINE_LINES; ++i) e.mlineOffsets[i] *= scale;
    e.patternSpacing *= scale;
    e.patternAngle += rotation;
    for (Elem& c : e.components) transformElem(c, t, scale, rotation);
}

void checkElem(const Elem& e, bool component) {
    // Each failed check throws std::runtime_error carrying its reason, so the first failure found
    // is the one reported.
    auto bad = [&](const std::string& why) { throw std::runtime_error(why); };
    for (const auto& p : e.points)
        if (!finite(p)) bad("a point is not finite");
    if (e.points.size() > static_cast<std::size_t>(MAX_VERTICES)) bad("more than 5000 points");
    // A colour passes as an index 0 to 255, a value whose top byte is COLOR_TRUE, or
    // COLOR_BYLEVEL.
    if (!((e.color <= 255) || (e.color & 0xff000000) == COLOR_TRUE || e.color == COLOR_BYLEVEL))
        bad("colour " + std::to_string(e.color) + " is neither an index, a true colour nor by level");
    if (!(e.weight <= 31 || e.weight == WEIGHT_BYLEVEL)) bad("weight must be 0 to 31");
    if (e.style < 0) bad("style must not be negative");
    if (e.level < 1 || e.level > 4095) bad("level must be 1 to 4095");
    // The spacing is checked only when a pattern is set. NaN fails the comparison and so counts as
    // not positive.
    if (e.patternKind != PATTERN_NONE && !(e.patternSpacing > 0 && std::isfinite(e.patternSpacing)))
        bad("a pattern needs a positive spacing");
    const std::size_t n = e.points.size();
    switch (e.type) {
        case LINE_ELM:
            if (n != 2) bad("a line has 2 points");
            break;
        case LINE_STRING_ELM:
            if (n < 2) bad("a line string has at least 2 points");
            break;
        case SHAPE_ELM:
        case RASTER_FRAME_ELM:
            if (n < 4) bad("a shape has at least 3 points");
            break;
        case CURVE_ELM:
            if (n < 4) bad("a curve has at least 4 points");
            break;
        case ARC_ELM:
        case ELLIPSE_ELM:
            if (n != 2 || !(e.points[1].x > 0) || !(e.points[1].y > 0)) bad("an arc or ellipse needs positive radii");
            if (!std::isfinite(e.rotation) || !std::isfinite(e.startAngle) || !std::isfinite(e.sweepAngle))
                bad("an arc's angles must be finite");
            break;
        case TEXT_ELM:
            if (n != 1 || !(e.height > 0) || !std::isfinite(e.height) || e.text[0] == 0)
                bad("a text needs an origin, a positive height and some text");
            if (!(e.widthFactor > 0) || !std::isfinite(e.rotation)) bad("a text's width factor must be positive");
            break;
        case TEXT_NODE_ELM:
            if (n != 1 || e.components.empty()) bad("a text node needs an origin and texts");
            for (const Elem& c : e.components)
                if (c.type != TEXT_ELM) bad("a text node holds texts only");
            break;
        case CELL_HEADER_ELM:
        case SHARED_CELL_DEF_ELM:
            if (e.components.empty()) bad("a cell needs components");
            if (e.type == SHARED_CELL_DEF_ELM && component) bad("a shared cell definition is not a component");
            break;
        case CMPLX_STRING_ELM:
        case CMPLX_SHAPE_ELM:
            if (e.components.empty()) bad("a complex chain or shape needs components");
            for (const Elem& c : e.components)
                if (c.type != LINE_ELM && c.type != LINE_STRING_ELM && c.type != ARC_ELM && c.type != CURVE_ELM)
                    bad("a complex chain or shape holds lines, line strings, arcs and curves");
            break;
        case SHARED_CELL_ELM:
            if (n != 1 || e.name[0] == 0 || !(e.scale > 0)) bad("a shared cell needs an origin, a name and a scale");
            break;
        case DIMENSION_ELM:
            if (n != 3 || !(e.height > 0) || (e.points[0].x == e.points[1].x && e.points[0].y == e.points[1].y))
                bad("a dimension needs 3 points, two of them apart, and a positive height");
            if (e.precision < 0 || e.precision > 8) bad("a dimension's precision is 0 to 8");
            break;
        case MULTILINE_ELM:
            if (n < 2 || e.mlineCount < 1 || e.mlineCount > MAX_MLINE_LINES)
                bad("a multi-line needs 2 points and 1 to 16 lines");
            break;
        default:
            bad("unknown element type " + std::to_string(e.type));
    }
    if (!isComplexType(e.type) && !e.components.empty()) bad("only complex elements have components");
    // These limits hold for every type, so stray angles on a non-arc element are also rejected.
    if (!std::isfinite(e.height) || !std::isfinite(e.scale) || !std::isfinite(e.rotation) ||
        !std::isfinite(e.patternAngle) || std::fabs(e.startAngle) > 1e6 || std::fabs(e.sweepAngle) > 2 * M_PI + 1e-9)
        bad("sizes and angles must be finite, an arc's sweep at most a full turn");
    for (int k = 0; k < e.mlineCount && k < MAX_MLINE_LINES; ++k)
        if (!std::isfinite(e.mlineOffsets[k])) bad("a multi-line's offsets must be finite");
    if (e.type == SHARED_CELL_DEF_ELM) {
        // Breadth-first walk over every nested level. Indexing by position keeps `i` valid while
        // pushes grow the vector, and the pointers stay valid because they point into the
        // components, which are not changed.
        std::vector<const Elem*> inner{&e};
        for (std::size_t i = 0; i < inner.size(); ++i)
            for (const Elem& c : inner[i]->components) {
                if (c.type == SHARED_CELL_ELM) bad("a shared cell definition holds no shared cells");
                inner.push_back(&c);
            }
    }
    // Components are checked as components, which rejects a shared cell definition nested inside
    // another element.
    for (const Elem& c : e.components) checkElem(c, true);
}

// Checks the element's stored range only, which updateRange sets.
bool rangeFinite(const Elem& e) {
    return finite(e.range.low) && finite(e.range.high);
}
