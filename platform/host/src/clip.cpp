// Clip descriptors of the fence: whether an element lies inside the fence,
// and cutting elements by it into inside and outside parts. Lines are cut
// where they cross the fence outline, arcs at the angles where they cross it
// (their parts stay arcs), and areas (filled or patterned closed elements and
// grouped holes) by polygon clipping (Clipper).
#include "elem.h"

#include <host/clip.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>

// The fence as a clip: `ring` is the fence outline, closed so its last point repeats the first,
// and `box` holds its x/y bounds. mdlClip_getFence builds it and mdlClip_free deletes it.
struct HostClip {
    Polygon ring;   // closed
    int view = 1;
    // cutElem compares element ranges against this box first and sends anything that misses it to
    // the outside without testing the outline.
    DRange3d box{};
};

namespace {

// Collects the results of one cut. The cut functions only append to `in` and `out`, so a caller
// starts with an empty Cut and reads both lists afterwards.
struct Cut {
    std::vector<Elem> in, out;
};

// Only x and y take part; z is ignored, so an element is judged by its plan position.
bool inside(const HostClip& c, const DPoint3d& p) { return pointInPolygon(c.ring, p.x, p.y); }

// Linear interpolation of all three coordinates: t = 0 gives a, t = 1 gives b.
DPoint3d lerp(const DPoint3d& a, const DPoint3d& b, double t) {
    return DPoint3d{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// Parameters in (0, 1) where segment a-b crosses the clip outline.
void crossings(const HostClip& c, const DPoint3d& a, const DPoint3d& b, std::vector<double>* ts) {
    // Each ring edge p-q is intersected with a-b by Cramer's rule, with t the parameter along a-b
    // and s the parameter along the edge. For example, a=(0,0), b=(2,0) and an edge from (1,-1) to
    // (1,1) give den = 4, t = 0.5 and s = 0.5.
    const double dx = b.x - a.x, dy = b.y - a.y;
    for (std::size_t i = 0; i + 1 < c.ring.size(); ++i) {
        const DPoint3d &p = c.ring[i], &q = c.ring[i + 1];
        const double ex = q.x - p.x, ey = q.y - p.y;
        const double den = dx * ey - dy * ex;
        if (den == 0) continue;  // parallel: the midpoints decide
        const double t = ((p.x - a.x) * ey - (p.y - a.y) * ex) / den;
        const double s = ((p.x - a.x) * dy - (p.y - a.y) * dx) / den;
        // t is strict, so a crossing at either end of the segment never splits it. s is inclusive,
        // so a crossing at a ring vertex can be reported twice; callers skip such repeats.
        if (t > 0 && t < 1 && s >= 0 && s <= 1) ts->push_back(t);
    }
    // Ascending order lets cutPolyline walk the sub-pieces from a to b.
    std::sort(ts->begin(), ts->end());
}

// Copies only the MSElementBase part of e, so members that Elem adds beyond it keep their
// defaults. It keeps only the invisible and locked flags, which drops the hole flag, and it clears
// fill and pattern; areaElem sets those again where an area needs them.
Elem like(const Elem& e, int type) {
    Elem n;
    static_cast<MSElementBase&>(n) = e;
    n.type = static_cast<std::uint16_t>(type);
    n.props = static_cast<std::uint16_t>(e.props & (ELEMENT_PROPS_INVISIBLE | ELEMENT_PROPS_LOCKED));
    n.filled = 0;
    n.patternKind = PATTERN_NONE;
    return n;
}

// Pieces of a polyline (or ring) on each side of the outline.
void cutPolyline(const Elem& e, const Polygon& pts, bool closed, const HostClip& c, Cut* cut) {
    struct Piece {
        Polygon pts;
        bool in;
    };
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        std::vector<double> ts;
        crossings(c, pts[i], pts[i + 1], &ts);
        // The closing 1 makes the last sub-piece reach the segment's end.
        ts.push_back(1);
        double prev = 0;
        for (double t : ts) {
            // This skips repeated crossings, which would otherwise make empty sub-pieces.
            if (t <= prev) continue;
            // The midpoint is tested rather than the ends, because the ends lie on the outline
            // itself.
            const bool in = inside(c, lerp(pts[i], pts[i + 1], (prev + t) / 2));
            // At t == 1 the exact vertex is used, not an interpolated one, so consecutive segments
            // share identical points.
            const DPoint3d from = lerp(pts[i], pts[i + 1], prev), to = t == 1 ? pts[i + 1] : lerp(pts[i], pts[i + 1], t);
            // A new piece starts at `from`. A continuing piece already ends at `from`, so only
            // `to` is appended.
            if (pieces.empty() || pieces.back().in != in) pieces.push_back(Piece{{from}, in});
            pieces.back().pts.push_back(to);
            prev = t;
        }
    }
    // This happens when the points give no segment. The whole element then goes by its first
    // point.
    if (pieces.empty()) {  // a single point
        (inside(c, pts[0]) ? cut->in : cut->out).push_back(e);
        return;
    }
    // A single piece means the element lies wholly on one side, and the original element is passed
    // on unchanged.
    if (pieces.size() == 1) {
        (pieces[0].in ? cut->in : cut->out).push_back(e);
        return;
    }
    // On a ring the first and last pieces meet at the start point, so when they are on the same
    // side they form one piece. The first piece's points are appended without its first point,
    // which repeats the last piece's end.
    if (closed && pieces.front().in == pieces.back().in) {
        Piece& last = pieces.back();
        last.pts.insert(last.pts.end(), pieces.front().pts.begin() + 1, pieces.front().pts.end());
        pieces.erase(pieces.begin());
    }
    for (Piece& p : pieces) {
        // Pieces become open lines or line strings. Because `like` cleared fill and pattern, cut
        // shapes lose them.
        Elem n = like(e, p.pts.size() == 2 ? LINE_ELM : LINE_STRING_ELM);
        n.points = std::move(p.pts);
        // The points are split into chunks of MAX_VERTICES points, and each chunk shares its last
        // point with the next. With N = MAX_VERTICES and N+5 points, the head takes N points and
        // the rest keeps the 6 points from index N-1 on.
        while (n.points.size() > static_cast<std::size_t>(MAX_VERTICES)) {
            Elem head = n;
            head.points.assign(n.points.begin(), n.points.begin() + MAX_VERTICES);
            n.points.erase(n.points.begin(), n.points.begin() + MAX_VERTICES - 1);
            (p.in ? cut->in : cut->out).push_back(std::move(head));
        }
        // The type was chosen before the split, and the remainder may have shrunk to 2 points.
        if (n.points.size() == 2) n.type = LINE_ELM;
        (p.in ? cut->in : cut->out).push_back(std::move(n));
    }
}

// Pieces of an arc or ellipse: arcs of the same ellipse.
void cutArc(const Elem& e, const HostClip& c, Cut* cut) {
    // points[0] is the centre, and points[1].x and points[1].y are the two radii.
    const DPoint3d& ctr = e.points[0];
    const double a = e.points[1].x, b = e.points[1].y, cr = std::cos(e.rotation), sr = std::sin(e.rotation);
    const bool full = e.type == ELLIPSE_ELM;
    // A full ellipse is treated as an arc that starts at 0 and sweeps a whole turn.
    const double start = full ? 0 : e.startAngle, sweep = full ? 2 * M_PI : e.sweepAngle;
    // Angles below are distances from `start` measured in the sweep's direction, so negative
    // sweeps need no separate case.
    const double dir = sweep >= 0 ? 1 : -1, span = std::fabs(sweep);
    // Unit-circle coordinates of a design point.
    auto unit = [&](const DPoint3d& p) {
        const double x = p.x - ctr.x, y = p.y - ctr.y;
        return DPoint3d{(cr * x + sr * y) / a, (-sr * x + cr * y) / b, 0};
    };
    std::vector<double> along;  // distances along the sweep, radians, in (0, span)
    for (std::size_t i = 0; i + 1 < c.ring.size(); ++i) {
        const DPoint3d p = unit(c.ring[i]), q = unit(c.ring[i + 1]);
        const double dx = q.x - p.x, dy = q.y - p.y;
        // These are the coefficients of |p + s(q-p)|² = 1. For p=(-2,0) and q=(2,0) they are
        // qa=16, qb=-16 and qc=3, so disc=64 and s is 0.25 and 0.75, which are the points (-1,0)
        // and (1,0).
        const double qa = dx * dx + dy * dy, qb = 2 * (p.x * dx + p.y * dy), qc = p.x * p.x + p.y * p.y - 1;
        const double disc = qb * qb - 4 * qa * qc;
        // A zero discriminant is a touch without a crossing, and it is skipped just like a miss.
        if (qa == 0 || disc <= 0) continue;
        for (double sgn : {-1.0, 1.0}) {
            const double s = (-qb + sgn * std::sqrt(disc)) / (2 * qa);
            if (s < 0 || s > 1) continue;
            const double t = std::atan2(p.y + s * dy, p.x + s * dx);
            // The angle is folded into [0, 2π). For example, start=π/2, dir=-1 and t=0 give d=π/2.
            double d = std::fmod((t - start) * dir, 2 * M_PI);
            if (d < 0) d += 2 * M_PI;
            // Crossings exactly at the arc's ends are excluded, so they never split it.
            if (d > 0 && d < span) along.push_back(d);
        }
    }
    std::sort(along.begin(), along.end());
    // Appending the span makes the last piece reach the arc's end.
    along.push_back(span);
    struct Piece {
        double from, to;
        bool in;
    };
    std::vector<Piece> pieces;
    double prev = 0;
    for (double d : along) {
        if (d <= prev) continue;
        // Each stretch is judged by the design point at its middle angle.
        const bool in = inside(c, arcPoint(e, start + dir * (prev + d) / 2));
        if (pieces.empty() || pieces.back().in != in) pieces.push_back(Piece{prev, d, in});
        else pieces.back().to = d;
        prev = d;
    }
    // With a zero sweep no piece is made, and the element counts as inside.
    if (pieces.size() <= 1) {
        (pieces.empty() || pieces[0].in ? cut->in : cut->out).push_back(e);
        return;
    }
    // Only a full ellipse wraps, so its last piece continues into the first past `span`. For
    // example, pieces [0,1] in, [1,5] out and [5,2π] in become [1,5] out and [5,2π+1] in.
    if (full && pieces.front().in == pieces.back().in) {
        pieces.back().to = span + pieces.front().to;
        pieces.erase(pieces.begin());
    }
    for (const Piece& p : pieces) {
        Elem n = like(e, ARC_ELM);
        // The centre and radii are copied unchanged, so every piece lies on the same ellipse, and
        // pieces of an ellipse are arcs too.
        n.points = e.points;
        n.startAngle = start + dir * p.from;
        n.sweepAngle = dir * (p.to - p.from);
        (p.in ? cut->in : cut->out).push_back(std::move(n));
    }
}

// Rings of an area element (solid first, holes after) stroked finely.
bool ringsOf(const Elem& e, std::vector<Polygon>* rings) {
    // A grouped hole is stroked component by component; any other area is stroked as itself. The
    // function fails if any stroke fails or if no ring results.
    const double tol = fineTolerance(e);
    int error;
    std::vector<Path> paths;
    const std::vector<Elem> self{e};
    const std::vector<Elem>& parts = isGroupedHole(e) ? e.components : self;
    for (const Elem& p : parts)
        if (!strokePaths(p, tol, &paths, &error)) return false;
    for (auto& p : paths) rings->push_back(std::move(p.pts));
    return !rings->empty();
}

// A ring as a shape, or as a complex shape of line strings when it has more points than a shape holds.
void setRing(Elem& e, const Polygon& ring) {
    if (ring.size() <= static_cast<std::size_t>(MAX_VERTICES)) {
        e.type = SHAPE_ELM;
        e.points = ring;
        return;
    }
    e.type = CMPLX_SHAPE_ELM;
    e.points.clear();
    for (std::size_t from = 0; from + 1 < ring.size(); from += MAX_VERTICES - 1) {
        Elem piece = like(e, LINE_STRING_ELM);
        // The component line strings carry no flags; the invisible and locked flags stay on the
        // complex shape.
        piece.props = 0;
        const std::size_t to = std::min(ring.size(), from + MAX_VERTICES);
        piece.points.assign(ring.begin() + static_cast<std::ptrdiff_t>(from), ring.begin() + static_cast<std::ptrdiff_t>(to));
        e.components.push_back(std::move(piece));
    }
}

// An area piece (outer ring with hole rings) as a filled shape or a grouped hole.
Elem areaElem(const Elem& e, const Polygon& outer, const std::vector<Polygon>& holes) {
    const Elem& solidOf = isGroupedHole(e) ? e.components[0] : e;
    Elem solid = like(solidOf, SHAPE_ELM);
    setRing(solid, outer);
    solid.filled = solidOf.filled;
    solid.fillColor = solidOf.fillColor;
    if (holes.empty()) {
        solid.patternKind = e.patternKind != PATTERN_NONE ? e.patternKind : solidOf.patternKind;
        const Elem& pat = e.patternKind != PATTERN_NONE ? e : solidOf;
        solid.patternSpacing = pat.patternSpacing, solid.patternAngle = pat.patternAngle, solid.patternColor = pat.patternColor;
        return solid;
    }
    // With holes the result is a cell whose first component is the solid, filled but unpatterned,
    // followed by the hole shapes flagged ELEMENT_PROPS_HOLE. The pattern goes on the cell, and
    // its origin is the outer ring's first point.
    Elem cell = like(e, CELL_HEADER_ELM);
    cell.points = {outer[0]};
    cell.patternKind = e.patternKind;
    if (cell.patternKind == PATTERN_NONE && solidOf.patternKind != PATTERN_NONE) {
        cell.patternKind = solidOf.patternKind;
        cell.patternSpacing = solidOf.patternSpacing, cell.patternAngle = solidOf.patternAngle, cell.patternColor = solidOf.patternColor;
    }
    cell.components.push_back(solid);
    for (const Polygon& h : holes) {
        Elem hole = like(solidOf, SHAPE_ELM);
        setRing(hole, h);
        hole.props |= ELEMENT_PROPS_HOLE;
        cell.components.push_back(hole);
    }
    return cell;
}

void cutArea(const Elem& e, const HostClip& c, Cut* cut) {
    std::vector<Polygon> rings;
    if (!ringsOf(e, &rings)) throw std::runtime_error("an area that cannot be stroked");
    // Starting at 1 keeps the scale at or below 1e15, so tiny coordinates are not blown up.
    double maxAbs = 1;
    for (const auto* set : {&rings}) 
        for (const auto& r : *set)
            for (const auto& p : r) maxAbs = std::max({maxAbs, std::fabs(p.x), std::fabs(p.y)});
    for (const auto& p : c.ring) maxAbs = std::max({maxAbs, std::fabs(p.x), std::fabs(p.y)});
    // Clipper works in whole numbers: scale so the largest coordinate becomes about 1e15.
    const double scale = 1e15 / maxAbs;
    // Every output ring takes the z of the first input point, so results are flat.
    const double z = rings[0].empty() ? 0 : rings[0][0].z;
    auto toPath = [&](const Polygon& r) {
        ClipperLib::Path p;
        for (const auto& q : r) p.emplace_back(static_cast<ClipperLib::cInt>(std::llround(q.x * scale)),
                                               static_cast<ClipperLib::cInt>(std::llround(q.y * scale)));
        return p;
    };
    ClipperLib::Paths subject, clip{toPath(c.ring)};
    for (const auto& r : rings) subject.push_back(toPath(r));
    // Runs one Clipper operation with even-odd filling, so hole rings subtract from the solid. The
    // tree is then turned into area elements.
    auto run = [&](ClipperLib::ClipType type, std::vector<Elem>* to) {
        ClipperLib::Clipper k;
        k.AddPaths(subject, ClipperLib::ptSubject, true);
        k.AddPaths(clip, ClipperLib::ptClip, true);
        ClipperLib::PolyTree tree;
        k.Execute(type, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
        auto ring = [&](const ClipperLib::Path& p) {
            Polygon r;
            for (const auto& q : p) r.push_back(DPoint3d{static_cast<double>(q.X) / scale, static_cast<double>(q.Y) / scale, z});
            // The ring is closed by repeating its first point, as shapes here expect.
            if (!r.empty()) r.push_back(r.front());
            return r;
        };
        std::vector<const ClipperLib::PolyNode*> outers;
        for (const ClipperLib::PolyNode* n : tree.Childs) outers.push_back(n);
        // `outers` grows while the loop runs: islands inside a hole are appended and become area
        // pieces of their own.
        for (std::size_t i = 0; i < outers.size(); ++i) {
            const ClipperLib::PolyNode* n = outers[i];
            std::vector<Polygon> holes;
            for (const ClipperLib::PolyNode* h : n->Childs) {
                holes.push_back(ring(h->Contour));
                for (const ClipperLib::PolyNode* island : h->Childs) outers.push_back(island);
            }
            to->push_back(areaElem(e, ring(n->Contour), holes));
        }
        return !to->empty();
    };
    std::vector<Elem> in, out;
    const bool anyIn = run(ClipperLib::ctIntersection, &in);
    const bool anyOut = run(ClipperLib::ctDifference, &out);
    // If no part lies outside, the original element goes in whole rather than its reshaped copy,
    // and the same holds for the outside. Only a real split emits the pieces.
    if (!anyOut) {
        cut->in.push_back(e);
    } else if (!anyIn) {
        cut->out.push_back(e);
    } else {
        for (auto& x : in) cut->in.push_back(std::move(x));
        for (auto& x : out) cut->out.push_back(std::move(x));
    }
}

// Declared ahead because cutParts and cutElem call each other.
void cutElem(const Elem& e, const HostClip& c, HostModelRef* model, Cut* cut);

// A composite is cut by its parts; when they all lie on one side the element stays whole.
void cutParts(const Elem& e, const std::vector<Elem>& parts, const HostClip& c, HostModelRef* model, Cut* cut) {
    // Parts are cut into a scratch Cut so the composite can be kept whole when nothing is split.
    // When it is split, the pieces are emitted loose and the composite header is dropped. Empty
    // parts count as inside.
    Cut inner;
    for (const Elem& p : parts) cutElem(p, c, model, &inner);
    if (inner.out.empty()) {
        cut->in.push_back(e);
    } else if (inner.in.empty()) {
        cut->out.push_back(e);
    } else {
        for (auto& x : inner.in) cut->in.push_back(std::move(x));
        for (auto& x : inner.out) cut->out.push_back(std::move(x));
    }
}

// Only x and y are compared, and touching boxes count as meeting.
bool boxesMeet(const DRange3d& a, const DRange3d& b) {
    return a.low.x <= b.high.x && b.low.x <= a.high.x && a.low.y <= b.high.y && b.low.y <= a.high.y;
}

void cutElem(const Elem& e, const HostClip& c, HostModelRef* model, Cut* cut) {
    if (!boxesMeet(e.range, c.box)) {
        cut->out.push_back(e);
        return;
    }
    // Areas are tested before the type switch, so a filled shape is clipped as a region, not as
    // its outline.
    if (isAreaElem(e)) {
        cutArea(e, c, cut);
        return;
    }
    std::vector<Elem> parts;
    switch (e.type) {
        case LINE_ELM:
        case LINE_STRING_ELM:
            cutPolyline(e, e.points, false, c, cut);
            return;
        case SHAPE_ELM:
        case RASTER_FRAME_ELM:
            cutPolyline(e, e.points, true, c, cut);
            return;
        case CURVE_ELM: {
            std::vector<Path> paths;
            int error;
            if (!strokePaths(e, fineTolerance(e), &paths, &error)) throw std::runtime_error("a curve that cannot be stroked");
            // The curve is stroked and only its first path is cut, so the pieces are lines, not
            // curves.
            cutPolyline(e, paths[0].pts, false, c, cut);
            return;
        }
        case ARC_ELM:
        case ELLIPSE_ELM:
            cutArc(e, c, cut);
            return;
        case TEXT_ELM:
        case TEXT_NODE_ELM: {
            std::vector<std::vector<Elem>> glyphs;
            // Text is cut as glyph geometry; a nonzero result means the font could not be read.
            int rc = dropText(e, &glyphs);
            if (rc) throw std::runtime_error("a text whose font cannot be read");
            for (auto& g : glyphs)
                for (auto& s : g) parts.push_back(std::move(s));
            break;
        }
        case DIMENSION_ELM:
            if (dimensionParts(e, &parts)) throw std::runtime_error("a bad dimension");
            break;
        case MULTILINE_ELM:
            if (mlineParts(e, &parts)) throw std::runtime_error("a bad multi-line");
            break;
        case SHARED_CELL_ELM: {
            Elem cell;
            if (sharedCellAsCell(e, model, &cell)) throw std::runtime_error("a shared cell without its definition");
            parts = cell.components;
            break;
        }
        default:
            // Any other type is cut through its components.
            parts = e.components;
    }
    cutParts(e, parts, c, model, cut);
}

int cutDescr(const MSElementDescr* descr, DgnModelRefP model, ClipDescrP clip, Cut* cut) {
    // A null model is allowed, but a non-null one must be one modelOf knows.
    if (!descr || !clip || (model && !modelOf(model))) return fail(MDLERR_BADARG);
    return firewall([&] {
        Elem e = elemOfDescr(descr);
        HostModelRef* m = modelOf(model);
        // The range is brought up to date first because cutElem's box test reads it.
        updateRange(e, m);
        try {
            cutElem(e, *clip, m, cut);
        } catch (const std::runtime_error&) {
            return fail(MDLERR_BADELEMENT);
        }
        // Each result's range is recomputed from its new geometry.
        for (Elem& x : cut->in) updateRange(x, m);
        for (Elem& x : cut->out) updateRange(x, m);
        return 0;
    });
}

}  // namespace

int mdlClip_getFence(ClipDescrP* clip) {
    if (!clip) return fail(MDLERR_BADARG);
    *clip = nullptr;
    // A fence needs tcb.fence above 0 and at least 4 points; closeDesign resets the tcb so that no
    // fence remains. *clip has been set to null before this, so on failure the caller sees null.
    if (S().tcb.fence <= 0 || S().fence.size() < 4) return fail(MDLERR_NOFENCE);
    return firewall([&] {
        auto* c = new HostClip;
        c->ring = S().fence;
        if (c->ring.front().x != c->ring.back().x || c->ring.front().y != c->ring.back().y) c->ring.push_back(c->ring.front());
        c->view = S().fenceView;
        // The box is seeded with the first point and then grown over the whole ring. The caller
        // owns the result and releases it with mdlClip_free.
        c->box = DRange3d{c->ring[0], c->ring[0]};
        for (const auto& p : c->ring) {
            c->box.low.x = std::min(c->box.low.x, p.x), c->box.low.y = std::min(c->box.low.y, p.y);
            c->box.high.x = std::max(c->box.high.x, p.x), c->box.high.y = std::max(c->box.high.y, p.y);
        }
        *clip = c;
        return 0;
    });
}

void mdlClip_free(ClipDescrP* clip) {
    // The pointee is set to null after the delete, so a second free of the same handle deletes
    // nothing.
    if (!clip) return;
    delete *clip;
    *clip = nullptr;
}

bool mdlClip_isElemInside(const MSElementDescr* descr, ClipDescrP clip, int view, bool overlap) {
    // `view` is only range-checked. Cutting runs without a model, and any failure reads as not
    // inside.
    if (view < 1 || view > MAX_VIEWS) return false;
    Cut cut;
    if (cutDescr(descr, nullptr, clip, &cut)) return false;
    // With overlap, any inside part is enough; without it, nothing may lie outside.
    return overlap ? !cut.in.empty() : !cut.in.empty() && cut.out.empty();
}

int mdlClip_element(MSElementDescr** inside, MSElementDescr** outside, const MSElementDescr* descr, DgnModelRefP model,
                    ClipDescrP clip, int view) {
    // Chains are built only for the outputs the caller asked for. If building throws, both partial
    // chains are freed before the exception goes on, and outputs are written only on success.
    if (view < 1 || view > MAX_VIEWS) return fail(MDLERR_BADARG);
    Cut cut;
    int rc = cutDescr(descr, model, clip, &cut);
    if (rc) return rc;
    return firewall([&] {
        MSElementDescr *in = nullptr, *out = nullptr;
        try {
            if (inside) appendChain(&in, cut.in);
            if (outside) appendChain(&out, cut.out);
        } catch (...) {
            mdlElmdscr_freeAll(&in);
            mdlElmdscr_freeAll(&out);
            throw;
        }
        if (inside) *inside = in;
        if (outside) *outside = out;
        return 0;
    });
}
