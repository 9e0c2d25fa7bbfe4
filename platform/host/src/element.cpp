// Elements: conversion between the host's compact elements and the
// application's element records and descriptors, the element creation,
// checking, reading, adding and deleting calls, symbology and colours,
// transients, the fence, the selection set and the tool states.
#include "elem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

// Points at the session's terminal control block, so the fence, fenceView and lastView values
// written through S().tcb below are the ones an application reads through tcb.
TerminalControlBlock* tcb = &S().tcb;

// Views are numbered from 1 to MAX_VIEWS; 0 and negative numbers are rejected.
static bool viewOk(int view) { return view >= 1 && view <= MAX_VIEWS; }

// A null model means the active model. Any other pointer must be one of the session's models,
// compared by address, so a pointer the session does not hold gives null. Null is also the result
// while no design is open, and callers report it as a bad argument.
HostModelRef* modelOf(DgnModelRefP model) {
    if (!S().designOpen || S().models.empty()) return nullptr;
    if (!model) return S().models[S().activeModel].get();
    for (auto& m : S().models)
        if (m.get() == model) return m.get();
    return nullptr;
}

// The vertex count is clamped to 0..MAX_VERTICES, so a negative count copies nothing and an
// oversized one copies at most MAX_VERTICES. The last char of text, name and font is forced to
// nul, so later string reads stop inside their buffers even when the record held no terminator.
Elem elemOf(const MSElement& el) {
    Elem e;
    static_cast<MSElementBase&>(e) = el;
    int n = std::max(0, std::min(el.numVerts, MAX_VERTICES));
    e.points.assign(el.vertex, el.vertex + n);
    e.text[MAX_TEXT_LENGTH - 1] = 0;
    e.name[sizeof e.name - 1] = 0;
    e.font[sizeof e.font - 1] = 0;
    return e;
}

// Points past MAX_VERTICES are dropped: an Elem holding MAX_VERTICES + 3 points gives a record of
// exactly MAX_VERTICES vertices.
void elemToMs(const Elem& e, MSElement* el) {
    static_cast<MSElementBase&>(*el) = e;
    el->numVerts = static_cast<int>(std::min<std::size_t>(e.points.size(), MAX_VERTICES));
    std::copy(e.points.begin(), e.points.begin() + el->numVerts, el->vertex);
}

// Builds a tree whose children hang from `components` and are linked through `next`; the tail
// pointer keeps their order. If a nested allocation throws, the part already built is freed before
// rethrowing, so nothing is left half-linked. The caller owns the result and frees it with
// mdlElmdscr_freeAll.
MSElementDescr* descrOf(const Elem& e) {
    auto* d = new MSElementDescr;
    elemToMs(e, &d->el);
    MSElementDescr** tail = &d->components;
    try {
        for (const Elem& c : e.components) {
            *tail = descrOf(c);
            tail = &(*tail)->next;
        }
    } catch (...) {
        mdlElmdscr_freeAll(&d);
        throw;
    }
    return d;
}

// Follows `components` recursively but never `d->next`, so given the head of a chain it returns
// only the first element, with its subtree.
Elem elemOfDescr(const MSElementDescr* d) {
    Elem e = elemOf(d->el);
    for (const MSElementDescr* c = d->components; c; c = c->next) e.components.push_back(elemOfDescr(c));
    return e;
}

// Walks to the end of the existing chain, then links each new descriptor as a sibling. Each
// element's components become that descriptor's children, not further siblings.
void appendChain(MSElementDescr** head, const std::vector<Elem>& elems) {
    MSElementDescr** tail = head;
    while (*tail) tail = &(*tail)->next;
    for (const Elem& e : elems) {
        *tail = descrOf(e);
        tail = &(*tail)->next;
    }
}

// The polygon is taken as given: no closing point is added here. The range is computed without a
// model. *out is set only when descrOf succeeds; a throw inside firewall becomes a status.
int descrOfPolygon(MSElementDescr** out, const Polygon& p) {
    Elem e;
    e.type = SHAPE_ELM;
    e.points = p;
    updateRange(e, nullptr);
    return firewall([&] {
        *out = descrOf(e);
        return 0;
    });
}

// A new element's header and symbology: those of `in` when given.
static void header(MSElement* out, const MSElement* in, int type) {
    // Starts from a default base. When `in` is given, only level, colour, weight, style and the
    // invisible bit of props are inherited, so hole and locked flags never carry over. Assigning
    // base over *out resets every base field of out, which is why the creators set their per-type
    // fields after calling this.
    MSElementBase base;
    if (in) {
        base.level = in->level;
        base.color = in->color;
        base.weight = in->weight;
        base.style = in->style;
        base.props = static_cast<std::uint16_t>(in->props & ELEMENT_PROPS_INVISIBLE);
    }
    base.type = static_cast<std::uint16_t>(type);
    static_cast<MSElementBase&>(*out) = base;
}

// Sets the range of a newly made element.
static int finish(MSElement* out) {
    // Round-trips through Elem so checkElem and updateRange see the element exactly as an added
    // element would. A throw from checkElem becomes a status through firewall. Only the range is
    // written back into the record.
    return firewall([&] {
        Elem e = elemOf(*out);
        checkElem(e, false);
        updateRange(e, nullptr);
        if (!rangeFinite(e)) return fail(MDLERR_BADARG);
        out->range = e.range;
        return 0;
    });
}

// Any failure of finish, whether a throw from checkElem or a non-finite range, is reported as
// MDLERR_BADARG.
static int finishOrBad(MSElement* out) {
    int rc = finish(out);
    return rc ? fail(MDLERR_BADARG) : 0;
}

// Closure is tested by exact equality of first and last point in x, y and z. An open shape gets
// its first point appended, which needs a spare slot, so an open shape of MAX_VERTICES points is
// refused. Example: an open square of 4 points becomes 5 vertices. The points are copied first so
// the input may overlap out->vertex.
int mdlShape_create(MSElement* out, const MSElement* in, const DPoint3d* points, int numVerts, int fillMode) {
    if (!out || !points || numVerts < 3 || numVerts > MAX_VERTICES) return fail(MDLERR_BADARG);
    bool closed = points[0].x == points[numVerts - 1].x && points[0].y == points[numVerts - 1].y &&
                  points[0].z == points[numVerts - 1].z;
    if (!closed && numVerts == MAX_VERTICES) return fail(MDLERR_BADARG);
    std::vector<DPoint3d> copy(points, points + numVerts);
    header(out, in, SHAPE_ELM);
    // The fill colour starts as the element's colour; mdlElement_setFill can change it later.
    out->filled = fillMode > 0 ? 1 : 0;
    out->fillColor = out->color;
    std::copy(copy.begin(), copy.end(), out->vertex);
    out->numVerts = numVerts;
    if (!closed) out->vertex[out->numVerts++] = copy[0];
    return finishOrBad(out);
}

// Exactly two points are read. They are copied before out is written, so `points` may be out's own
// vertices.
int mdlLine_create(MSElement* out, const MSElement* in, const DPoint3d* points) {
    if (!out || !points) return fail(MDLERR_BADARG);
    DPoint3d p[2] = {points[0], points[1]};
    header(out, in, LINE_ELM);
    out->vertex[0] = p[0];
    out->vertex[1] = p[1];
    out->numVerts = 2;
    return finishOrBad(out);
}

// Between 2 and MAX_VERTICES points; unlike a shape, nothing is appended.
int mdlLineString_create(MSElement* out, const MSElement* in, const DPoint3d* points, int numVerts) {
    if (!out || !points || numVerts < 2 || numVerts > MAX_VERTICES) return fail(MDLERR_BADARG);
    std::vector<DPoint3d> copy(points, points + numVerts);
    header(out, in, LINE_STRING_ELM);
    std::copy(copy.begin(), copy.end(), out->vertex);
    out->numVerts = numVerts;
    return finishOrBad(out);
}

// Vertex 0 is the centre. Vertex 1 is not a point: its x and y hold the primary and secondary
// radii, which is why pointCount and the transforms treat it apart.
int mdlEllipse_create(MSElement* out, const MSElement* in, const DPoint3d* centre, double primary, double secondary,
                      double rotation, int fillMode) {
    if (!out || !centre) return fail(MDLERR_BADARG);
    DPoint3d c = *centre;
    header(out, in, ELLIPSE_ELM);
    out->vertex[0] = c;
    out->vertex[1] = DPoint3d{primary, secondary, 0};
    out->numVerts = 2;
    out->rotation = rotation;
    out->filled = fillMode > 0 ? 1 : 0;
    out->fillColor = out->color;
    return finishOrBad(out);
}

// `!(fabs > 0)` rejects both a zero sweep and NaN. The sweep is clamped to ±2π, so 7 radians is
// stored as 2π and -7 as -2π.
int mdlArc_create(MSElement* out, const MSElement* in, const DPoint3d* centre, double primary, double secondary,
                  double rotation, double startAngle, double sweepAngle) {
    if (!out || !centre || !(std::fabs(sweepAngle) > 0)) return fail(MDLERR_BADARG);
    DPoint3d c = *centre;
    header(out, in, ARC_ELM);
    out->vertex[0] = c;
    out->vertex[1] = DPoint3d{primary, secondary, 0};
    out->numVerts = 2;
    out->rotation = rotation;
    out->startAngle = startAngle;
    out->sweepAngle = std::clamp(sweepAngle, -2 * M_PI, 2 * M_PI);
    return finishOrBad(out);
}

int mdlText_create(MSElement* out, const MSElement* in, const char* text, const DPoint3d* origin, double height,
                   double rotation, int just) {
    // The length must stay below MAX_TEXT_LENGTH so the terminating nul fits. Justification must
    // lie in 0..TXTJUST_RT.
    if (!out || !text || !origin || std::strlen(text) >= static_cast<std::size_t>(MAX_TEXT_LENGTH) || just < 0 ||
        just > TXTJUST_RT)
        return fail(MDLERR_BADARG);
    DPoint3d o = *origin;
    // A std::string copy lets `text` point into out->text itself without being overwritten by
    // header.
    std::string t = text;
    header(out, in, TEXT_ELM);
    // The font is taken from `in` only when `in` is given.
    if (in) std::memcpy(out->font, in->font, sizeof out->font);
    std::memcpy(out->text, t.c_str(), t.size() + 1);
    out->vertex[0] = o;
    out->numVerts = 1;
    out->height = height;
    out->rotation = rotation;
    out->just = just;
    return finishOrBad(out);
}

int mdlCell_create(MSElement* out, const char* name, const DPoint3d* origin) {
    // The name is optional, but when given it must fit with its nul.
    if (!out || !origin || (name && std::strlen(name) >= sizeof out->name)) return fail(MDLERR_BADARG);
    DPoint3d o = *origin;
    // Unlike the other creators, a cell header skips finish. Its range is just the origin point
    // and checkElem never runs on it.
    header(out, nullptr, CELL_HEADER_ELM);
    if (name) std::strcpy(out->name, name);
    out->vertex[0] = o;
    out->numVerts = 1;
    out->range = DRange3d{o, o};
    return 0;
}

int mdlElement_setSymbology(MSElement* el, const std::uint32_t* color, const std::uint32_t* weight,
                            const std::int32_t* style) {
    if (!el) return fail(MDLERR_BADARG);
    // Colour indexes up to 255, COLOR_BYLEVEL and true colours (top byte equal to COLOR_TRUE) are
    // kept as they are. Anything else keeps only its low byte, so 0x1234 becomes 0x34.
    if (color) el->color = *color <= 255 || *color == COLOR_BYLEVEL || (*color & 0xff000000) == COLOR_TRUE ? *color : *color & 0xff;
    // Weights other than WEIGHT_BYLEVEL are masked to 0..31, so 33 becomes 1.
    if (weight) el->weight = *weight == WEIGHT_BYLEVEL ? *weight : *weight & 31;
    // STYLE_BYLEVEL and styles from 8 up are kept as they are. Smaller styles are masked to 0..7.
    if (style) el->style = *style == STYLE_BYLEVEL || *style >= 8 ? *style : *style & 7;
    return 0;
}

int mdlElement_setFill(MSElement* el, int fillMode, std::uint32_t fillColor) {
    // Only shapes, ellipses and complex shapes take a fill; any other type is a bad argument.
    if (!el || (el->type != SHAPE_ELM && el->type != ELLIPSE_ELM && el->type != CMPLX_SHAPE_ELM)) return fail(MDLERR_BADARG);
    el->filled = fillMode > 0 ? 1 : 0;
    el->fillColor = fillColor;
    return 0;
}

int mdlElement_display(const MSElement* el, int drawMode) {
    if (!el) return fail(MDLERR_BADARG);
    // Erasing draws nothing. Any other mode records the element in S().displayed.
    if (drawMode == DRAW_MODE_Erase) return 0;
    S().displayed.push_back(elemOf(*el));
    // Only the latest 64 displayed elements are kept; the oldest is dropped first.
    if (S().displayed.size() > 64) S().displayed.erase(S().displayed.begin());
    return 0;
}

// Adds an element to the end of the active model, undoably.
static int addElem(Elem e, ElementFilePos* filePos) {
    // Elements always go to the active model, and a read-only model refuses them.
    if (!S().designOpen) return fail(MDLERR_NODESIGN);
    HostModelRef* m = S().models[S().activeModel].get();
    if (m->readOnly) return fail(MDLERR_FILEREADONLY);
    // Any throw from checkElem is reported as MDLERR_BADELEMENT.
    int rc = firewall([&] {
        checkElem(e, false);
        return 0;
    });
    if (rc) return fail(MDLERR_BADELEMENT);
    // An open shape is closed by appending its first point; only x and y are compared here. A
    // shape already holding MAX_VERTICES points cannot take the extra point and is refused.
    if (e.type == SHAPE_ELM && (e.points.front().x != e.points.back().x || e.points.front().y != e.points.back().y)) {
        if (e.points.size() >= static_cast<std::size_t>(MAX_VERTICES)) return fail(MDLERR_BADELEMENT);
        e.points.push_back(e.points.front());
    }
    // The deleted flag is cleared, so a record copied from a deleted element comes back live.
    e.deleted = false;
    updateRange(e, m);
    if (!rangeFinite(e)) return fail(MDLERR_BADELEMENT);
    // The scope is opened on the model before the push, so the addition falls inside it.
    ChangeScope scope;
    scope.elements(m);
    m->elements.push_back(std::move(e));
    // The new element's position is its index, which is the old element count.
    if (filePos) *filePos = m->elements.size() - 1;
    return 0;
}

int mdlElement_add(const MSElement* el, ElementFilePos* filePos) {
    if (!el) return fail(MDLERR_BADARG);
    // A complex header record carries no components, so it is refused; the whole element must come
    // in as a descriptor through mdlElmdscr_add.
    if (isComplexType(el->type)) return fail(MDLERR_BADELEMENT);  // a header alone: add the descriptor
    return firewall([&] { return addElem(elemOf(*el), filePos); });
}

bool mdlElement_isFilled(const MSElement* el) {
    // The filled flag counts only on the three fillable types; on any other type it reads as
    // false.
    return el && el->filled != 0 && (el->type == SHAPE_ELM || el->type == ELLIPSE_ELM || el->type == CMPLX_SHAPE_ELM);
}

int mdlElement_getProperties(std::uint32_t* level, int* solidHole, bool* locked, bool* invisible, const MSElement* el) {
    if (!el) return fail(MDLERR_BADARG);
    const bool closed = el->type == SHAPE_ELM || el->type == ELLIPSE_ELM || el->type == CMPLX_SHAPE_ELM;
    if (level) *level = el->level;
    // The hole bit is reported only for closed types; on any other type solidHole is 0 even when
    // the bit is set.
    if (solidHole) *solidHole = closed && (el->props & ELEMENT_PROPS_HOLE) ? 1 : 0;
    if (locked) *locked = (el->props & ELEMENT_PROPS_LOCKED) != 0;
    if (invisible) *invisible = (el->props & ELEMENT_PROPS_INVISIBLE) != 0;
    return 0;
}

int mdlElement_extractRange(DRange3d* range, const MSElement* el) {
    if (!range || !el) return fail(MDLERR_BADARG);
    *range = el->range;
    return 0;
}

int mdlElement_getEffectiveSymbology(std::uint32_t* color, std::uint32_t* weight, std::int32_t* style,
                                     std::uint32_t* fillColor, const MSElement* el, DgnModelRefP model, int view) {
    // A model, when given, must be one of the session's; beyond that check it plays no part here.
    if (!el || view < 1 || view > MAX_VIEWS || (model && !modelOf(model))) return fail(MDLERR_BADARG);
    return firewall([&] {
        Elem e;
        // Only the base fields are copied, since symbology needs no vertices.
        static_cast<MSElementBase&>(e) = *el;
        effectiveSymbology(e, view, color, weight, style, fillColor);
        return 0;
    });
}

// -------------------------------------------------------------- descriptors

// Copies an element record: its fields and the vertices it uses (not the whole 5000).
static void copyElement(MSElement* to, const MSElement* from) {
    // Clamps the vertex count like elemOf, so a corrupt count never reads past the vertex array.
    static_cast<MSElementBase&>(*to) = *from;
    to->numVerts = std::max(0, std::min(from->numVerts, MAX_VERTICES));
    std::memcpy(static_cast<void*>(to->vertex), from->vertex, sizeof(DPoint3d) * static_cast<std::size_t>(to->numVerts));
}

// With headerDescr given, the new descriptor is linked as the last sibling of that chain, not as a
// component, and *out is set to headerDescr. Without it, *out is the new single descriptor.
int mdlElmdscr_new(MSElementDescr** out, MSElementDescr* headerDescr, const MSElement* el) {
    if (!out || !el) return fail(MDLERR_BADARG);
    return firewall([&] {
        auto* d = new MSElementDescr;
        copyElement(&d->el, el);
        if (headerDescr) {
            MSElementDescr* last = headerDescr;
            while (last->next) last = last->next;
            last->next = d;
            *out = headerDescr;
        } else {
            *out = d;
        }
        return 0;
    });
}

int mdlElmdscr_appendDscr(MSElementDescr* header, MSElementDescr* component) {
    // The header must be a complex type. The component becomes its last child and passes into the
    // header's ownership, together with any siblings it already links through next.
    if (!header || !component || !isComplexType(header->el.type)) return fail(MDLERR_BADARG);
    MSElementDescr** tail = &header->components;
    while (*tail) tail = &(*tail)->next;
    *tail = component;
    return 0;
}

int mdlElmdscr_appendElement(MSElementDescr* header, const MSElement* el) {
    if (!header || !el || !isComplexType(header->el.type)) return fail(MDLERR_BADARG);
    MSElementDescr* d = nullptr;
    // A failure to create the descriptor is returned before anything is appended.
    int rc = mdlElmdscr_new(&d, nullptr, el);
    return rc ? rc : mdlElmdscr_appendDscr(header, d);
}

void mdlElmdscr_freeAll(MSElementDescr** descr) {
    // Frees siblings in a loop and each one's components recursively, then nulls the caller's
    // pointer. A null argument or an empty chain is harmless.
    if (!descr) return;
    MSElementDescr* d = *descr;
    while (d) {
        MSElementDescr* next = d->next;
        mdlElmdscr_freeAll(&d->components);
        delete d;
        d = next;
    }
    *descr = nullptr;
}

// Copies the descriptor and its whole component subtree, but not its next siblings. When a nested
// copy fails, the partial copy is freed and that status returned, leaving *out untouched.
int mdlElmdscr_duplicateSingle(MSElementDescr** out, const MSElementDescr* descr) {
    if (!out || !descr) return fail(MDLERR_BADARG);
    return firewall([&] {
        auto* d = new MSElementDescr;
        copyElement(&d->el, &descr->el);
        MSElementDescr** tail = &d->components;
        for (const MSElementDescr* c = descr->components; c; c = c->next) {
            MSElementDescr* copy = nullptr;
            int rc = mdlElmdscr_duplicateSingle(&copy, c);
            if (rc) {
                mdlElmdscr_freeAll(&d);
                return rc;
            }
            *tail = copy;
            tail = &copy->next;
        }
        *out = d;
        return 0;
    });
}

// Writes the element's fields and ranges back into the descriptor tree.
static void writeBack(MSElementDescr* d, const Elem& e) {
    // Components are paired by position. If the tree and the element differ in count, the extra
    // ones on either side are left as they are.
    elemToMs(e, &d->el);
    std::size_t i = 0;
    for (MSElementDescr* c = d->components; c && i < e.components.size(); c = c->next, ++i) writeBack(c, e.components[i]);
}

int mdlElmdscr_validate(MSElementDescr* descr, DgnModelRefP model) {
    // A null model makes modelOf yield the active model, so the range is computed against it.
    if (!descr || (model && !modelOf(model))) return fail(MDLERR_BADARG);
    int rc = firewall([&] {
        Elem e = elemOfDescr(descr);
        try {
            checkElem(e, false);
        } catch (const std::runtime_error&) {
            // A checkElem failure is reported as MDLERR_BADELEMENT rather than the general status
            // firewall would give.
            return fail(MDLERR_BADELEMENT);
        }
        // Open shapes are closed as in addElem, and the closed form is written back into the
        // caller's descriptor.
        if (e.type == SHAPE_ELM && (e.points.front().x != e.points.back().x || e.points.front().y != e.points.back().y)) {
            if (e.points.size() >= static_cast<std::size_t>(MAX_VERTICES)) return fail(MDLERR_BADELEMENT);
            e.points.push_back(e.points.front());
        }
        updateRange(e, modelOf(model));
        writeBack(descr, e);
        return 0;
    });
    return rc;
}

int mdlElmdscr_add(MSElementDescr* descr, ElementFilePos* filePos) {
    if (!descr) return fail(MDLERR_BADARG);
    // Only the head of `descr` and its components are added; siblings linked through next are not.
    return firewall([&] { return addElem(elemOfDescr(descr), filePos); });
}

bool mdlElmdscr_isGroupedHole(const MSElementDescr* descr) {
    if (!descr) return false;
    try {
        // Any throw while reading the tree or testing it counts as not a grouped hole.
        return isGroupedHole(elemOfDescr(descr));
    } catch (...) {
        return false;
    }
}

// Circle points (used by the circular fence): an ellipse of equal radii.
Polygon strokeCircle(const DPoint3d& c, double r, double tolerance) {
    // The ellipse's radii go in vertex 1, as mdlEllipse_create stores them.
    Elem e;
    e.type = ELLIPSE_ELM;
    e.points = {c, DPoint3d{r, r, 0}};
    return strokeArc(e, tolerance);
}

int mdlElmdscr_stroke(DPoint3d** points, int* numPoints, const MSElementDescr* descr, double tolerance) {
    // A tolerance that is zero, negative or NaN is refused.
    if (!points || !numPoints || !descr || !(tolerance > 0)) return fail(MDLERR_BADARG);
    return firewall([&] {
        Elem e = elemOfDescr(descr);
        std::vector<Path> paths;
        int error = 0;
        if (!strokePaths(e, tolerance, &paths, &error)) return fail(error);
        // All paths are joined into one array, so where one path ends and the next begins is not
        // reported.
        std::size_t n = 0;
        for (const Path& p : paths) n += p.pts.size();
        if (n == 0) return fail(MDLERR_BADELEMENT);
        // The count must fit the int the caller receives.
        if (n > static_cast<std::size_t>(INT32_MAX)) return fail(MDLERR_BADARG);
        // The array comes from malloc, so the caller releases it with free.
        auto* mem = static_cast<DPoint3d*>(std::malloc(sizeof(DPoint3d) * n));
        if (!mem) return fail(MDLERR_INSFMEMORY);
        DPoint3d* at = mem;
        for (const Path& p : paths) at = std::copy(p.pts.begin(), p.pts.end(), at);
        *points = mem;
        *numPoints = static_cast<int>(n);
        return 0;
    });
}

// ---------------------------------------------------------------- transients

TransDescrP mdlTransient_addElement(TransDescrP transient, const MSElement* el, int viewMask, int) {
    // A null element leaves the transient unchanged. A null transient starts a new one, owned by
    // S().transients and returned as the handle.
    if (!el) return transient;
    if (!transient) {
        S().transients.push_back(std::make_unique<HostTransient>());
        transient = S().transients.back().get();
    }
    transient->elements.push_back(elemOf(*el));
    // Each call replaces the view mask for all the transient's elements, not just the new one.
    transient->viewMask = viewMask;
    return transient;
}

void mdlTransient_eraseDisplay(TransDescrP transient) {
    // A zero mask hides the elements but keeps them; only mdlTransient_free removes them.
    if (transient) transient->viewMask = 0;
}

void mdlTransient_free(TransDescrP* transient, bool) {
    if (!transient || !*transient) return;
    // Removing the entry from the session list destroys the transient. A handle the list does not
    // hold is only nulled.
    for (auto it = S().transients.begin(); it != S().transients.end(); ++it)
        if (it->get() == *transient) {
            S().transients.erase(it);
            break;
        }
    *transient = nullptr;
}

// --------------------------------------------------------------------- fence

// The fence as the host keeps it: its vertices and tcb->fence (an application
// setting tcb->fence to 0 removes it).
static bool fenceDefined() { return S().tcb.fence > 0 && !S().fence.empty(); }

// A fence exists only while tcb->fence is positive and vertices are stored.
bool mdlFence_isDefined() { return fenceDefined(); }

int mdlFence_toElement(MSElementDescr** descr) {
    if (!descr) return fail(MDLERR_BADARG);
    if (!fenceDefined()) return fail(MDLERR_NOFENCE);
    // A polygon fence becomes a shape. A circular one becomes an ellipse whose two radii equal the
    // fence radius.
    if (!S().fenceCircle) return descrOfPolygon(descr, S().fence);
    auto el = std::make_unique<MSElement>();
    el->type = ELLIPSE_ELM;
    el->numVerts = 2;
    el->vertex[0] = S().fenceCentre;
    el->vertex[1] = DPoint3d{S().fenceRadius, S().fenceRadius, 0};
    return mdlElmdscr_new(descr, nullptr, el.get());
}

// Outline resolution of a circular fence for inside tests and drawing: chords within 1/1000 of the radius.
constexpr double kCircleOutlineTolerance = 1e-3;

void setCircleFence(const DPoint3d& centre, double radius, int view) {
    // The chord tolerance grows with the circle: a radius of 50 gives chords within 0.05 of the
    // curve.
    S().fence = strokeCircle(centre, radius, radius * kCircleOutlineTolerance);
    S().fenceCircle = true;
    S().fenceCentre = centre;
    S().fenceRadius = radius;
    S().fenceView = view;
    // For a circle tcb->fence is 1, where a polygon fence stores its vertex count.
    S().tcb.fence = 1;
    S().tcb.fenceView = view;
}

static int setFence(const Polygon& points, int view) {
    // At least 4 points are needed, which is a closed triangle with its repeated first point. The
    // view must lie in 1..8.
    if (points.size() < 4 || view < 1 || view > 8) return fail(MDLERR_BADARG);
    S().fence = points;
    S().fenceCircle = false;
    S().fenceView = view;
    S().tcb.fence = static_cast<int>(points.size());
    S().tcb.fenceView = view;
    return 0;
}

int mdlFence_fromShape(const MSElement* shape, int view, bool) {
    if (!shape || shape->type != SHAPE_ELM) return fail(MDLERR_BADELEMENT);
    // The shape's vertices are taken as they stand, with no clamp on the count.
    return setFence(Polygon(shape->vertex, shape->vertex + shape->numVerts), view);
}

int mdlFence_fromElement(const MSElementDescr* descr, int view) {
    // An ellipse with a positive primary radius becomes a circular fence. Only vertex 1's x, the
    // primary radius, is used; the secondary radius is ignored.
    if (descr && descr->el.type == ELLIPSE_ELM && descr->el.numVerts == 2 && descr->el.vertex[1].x > 0 &&
        view >= 1 && view <= 8) {
        setCircleFence(descr->el.vertex[0], descr->el.vertex[1].x, view);
        return 0;
    }
    // A complex shape is stroked finely and must give exactly one path, which becomes the polygon
    // fence.
    if (descr && descr->el.type == CMPLX_SHAPE_ELM) {
        return firewall([&] {
            std::vector<Path> paths;
            int error;
            Elem e = elemOfDescr(descr);
            if (!strokePaths(e, fineTolerance(e), &paths, &error) || paths.size() != 1) return fail(MDLERR_BADELEMENT);
            return setFence(paths[0].pts, view);
        });
    }
    if (!descr || descr->el.type != SHAPE_ELM) return fail(MDLERR_BADELEMENT);
    return mdlFence_fromShape(&descr->el, view, true);
}

int mdlFence_clear(bool) {
    // Clearing the vertices and zeroing tcb->fence together make fenceDefined false.
    S().fence.clear();
    S().fenceCircle = false;
    S().tcb.fence = 0;
    return 0;
}

int mdlFence_process(const DPoint3d*) {
    // Needs a fence, an open design and a running fence command that has a content function.
    if (!fenceDefined()) return fail(MDLERR_NOFENCE);
    if (!S().designOpen || !S().tool.fenceContent) return fail(MDLERR_BADARG);
    HostModelRef* m = S().models[S().activeModel].get();
    std::vector<std::size_t> inside;
    for (std::size_t i = 0; i < m->elements.size(); ++i) {
        const Elem& e = m->elements[i];
        // Deleted elements and shared cell definitions are never handed to the content function.
        if (e.deleted || e.type == SHARED_CELL_DEF_ELM) continue;
        // Lines by their points, curves by their stroke, text and the like by their range.
        std::vector<Path> paths;
        int error;
        Polygon pts;
        if (strokePaths(e, fineTolerance(e), &paths, &error)) {
            for (const Path& p : paths) pts.insert(pts.end(), p.pts.begin(), p.pts.end());
        } else {
            pts = {e.range.low, DPoint3d{e.range.high.x, e.range.low.y, 0}, e.range.high,
                   DPoint3d{e.range.low.x, e.range.high.y, 0}};
        }
        // An element with no points at all is never inside. Otherwise every point must pass the
        // test in x and y; z is ignored.
        bool all = !pts.empty();
        for (const auto& p : pts) all = all && pointInPolygon(S().fence, p.x, p.y);
        if (all) inside.push_back(i);
    }
    // Positions are gathered before any callback runs, so elements the callback adds are not
    // visited. Each position is checked again because the callback may have deleted it.
    FenceFunc_Content content = S().tool.fenceContent;
    // One record is reused for every element handed to the callback.
    MSElement* el = new MSElement;
    for (std::size_t i : inside) {
        if (i >= m->elements.size() || m->elements[i].deleted) continue;
        elemToMs(m->elements[i], el);
        // currentModel and currentElement are set so mdlElement_getFilePos inside the callback
        // reports this element.
        S().currentModel = m;
        S().currentElement = i;
        callApp(S().tool.app, [&] { content(el, m, i); });
    }
    delete el;
    return 0;
}

// --------------------------------------------------------------- tool states

void endTool();
void toolSettingsFollow(App* app, int commandId);
const std::string* resourceMessage(RscFileHandle handle, int listId, int index);

// The prompt and command name of a state come from the message lists the
// caller's resource file names in "statePrompts" and "stateCommands".
static void showStateTexts(int commandId, int promptId) {
    // Texts come only from the calling application's own resource file. The key's value names a
    // message list, and the id picks the message in it.
    App* app = currentApp();
    if (!app || !app->ownResource) return;
    auto rf = S().resources.find(app->ownResource);
    if (rf == S().resources.end()) return;
    const auto& d = rf->second.data;
    auto show = [&](const char* key, int id, const char* kind) {
        // An id of 0 or less, or a key the resource lacks, shows nothing.
        if (id <= 0 || !d.contains(key)) return;
        const std::string* text = resourceMessage(app->ownResource, d[key].get<int>(), id);
        if (!text) return;
        hostsim::Record r;
        r.kind = kind;
        r.text = *text;
        record(r);
    };
    // The command record is written before the prompt.
    show("stateCommands", commandId, "command");
    show("statePrompts", promptId, "prompt");
}

static void startState(StateFunc_DataPoint dp, StateFunc_Reset reset, FenceFunc_Content content, int commandId,
                       int promptId) {
    App* app = currentApp();
    // When a cleanup function is set, endTool is called before the new state replaces the old one.
    if (S().tool.cleanup) endTool();
    // A fresh ToolState replaces every field, so the former command's dynamics and cleanup
    // functions do not carry over.
    ToolState t;
    t.active = true;
    t.app = app;
    t.dataPoint = dp;
    t.reset = reset;
    t.fenceContent = content;
    t.commandId = commandId;
    t.promptId = promptId;
    S().tool = t;
    showStateTexts(commandId, promptId);
    toolSettingsFollow(app, commandId);
}

int mdlState_startPrimitive(StateFunc_DataPoint dp, StateFunc_Reset reset, int commandId, int promptId) {
    startState(dp, reset, nullptr, commandId, promptId);
    return 0;
}

// The outline function and the last argument are ignored; only the content function is kept for
// mdlFence_process.
int mdlState_startFenceCommand(FenceFunc_Content content, FenceFunc_Outline, StateFunc_DataPoint dp,
                               StateFunc_Reset reset, int commandId, int promptId, int) {
    startState(dp, reset, content, commandId, promptId);
    return 0;
}

void mdlState_startDefaultCommand() { endTool(); }

void mdlState_clear() {
    // Only these three functions are cleared. The state stays active, so a later reset with no
    // reset function ends the tool through inputReset.
    S().tool.dataPoint = nullptr;
    S().tool.reset = nullptr;
    S().tool.dynamics = nullptr;
}

int mdlState_dynamicUpdate(StateFunc_Dynamics dynamics, bool) {
    if (!dynamics) return fail(MDLERR_BADARG);
    DPoint3d p = S().cursor;
    // Runs the dynamics once, right away, at the last cursor position and view.
    callApp(currentApp(), [&] { dynamics(&p, S().cursorView, DRAW_MODE_TempDraw); });
    return 0;
}

StateFunc_Dynamics StateCallback::SetComplexDynamicsFunction(StateFunc_Dynamics f) {
    // Returns the previous function. If no application owns the tool yet, the current one is
    // recorded so later callbacks run under it.
    StateFunc_Dynamics old = S().tool.dynamics;
    S().tool.dynamics = f;
    if (f && !S().tool.app) S().tool.app = currentApp();
    return old;
}

StateFunc_CommandCleanup StateCallback::SetCommandCleanupFunction(StateFunc_CommandCleanup f) {
    StateFunc_CommandCleanup old = S().tool.cleanup;
    S().tool.cleanup = f;
    if (f && !S().tool.app) S().tool.app = currentApp();
    return old;
}

// Input of the user: data points, cursor moves and resets.
std::string inputPoint(const DPoint3d& p, int view) {
    // Returns an error text, or an empty string on success.
    if (!viewOk(view)) return "view " + std::to_string(view) + " does not exist";
    S().cursor = p;
    S().cursorView = view;
    S().tcb.lastView = view;
    // The data point is recorded even when no command takes it, and the displayed list is cleared
    // in either case.
    S().displayed.clear();  // a data point erases the dynamics; the next cursor draws them again
    if (!S().tool.dataPoint) return "";  // the default command takes data points without effect
    StateFunc_DataPoint dp = S().tool.dataPoint;
    DPoint3d copy = p;
    // The callback gets a copy of the point, so its changes never reach S().cursor.
    callApp(S().tool.app, [&] { dp(&copy, view); });
    return "";
}

std::string inputCursor(const DPoint3d& p, int view) {
    // Unlike a data point, a cursor move does not change tcb->lastView.
    if (!viewOk(view)) return "view " + std::to_string(view) + " does not exist";
    S().cursor = p;
    S().cursorView = view;
    if (!S().tool.dynamics) return "";
    // The dynamics of the former cursor position are erased: a view shows
    // only what they draw now.
    S().displayed.clear();
    StateFunc_Dynamics dyn = S().tool.dynamics;
    DPoint3d copy = p;
    callApp(S().tool.app, [&] { dyn(&copy, view, DRAW_MODE_TempDraw); });
    return "";
}

std::string inputReset() {
    // With no reset function, a reset ends an active tool. With no active tool it does nothing.
    if (!S().tool.reset) {
        if (S().tool.active) endTool();
        return "";
    }
    StateFunc_Reset reset = S().tool.reset;
    callApp(S().tool.app, [&] { reset(); });
    return "";
}

// ------------------------------------------------------------ element editing

ElementFilePos mdlElement_getFilePos(int which, DgnModelRefP* model) {
    // At FILEPOS_EOF the result is the element count of the given model (the active one when it is
    // null), which is the position the next added element takes. A bad model yields 0 after fail.
    if (which == FILEPOS_EOF) {
        HostModelRef* m = modelOf(model ? *model : nullptr);
        if (!m) return fail(MDLERR_BADARG), 0;
        return m->elements.size();
    }
    // Otherwise the result is the position set by mdlFence_process or mdlModify_elementSingle, and
    // *model receives its model.
    if (model) *model = S().currentModel;
    return S().currentElement;
}

static Elem* elementAt(DgnModelRefP model, ElementFilePos pos) {
    for (auto& m : S().models)
        if (m.get() == model && pos < m->elements.size() && !m->elements[pos].deleted) return &m->elements[pos];
    return nullptr;
}

// Hands `e` and then each of its components (depth first) to `func`, as the
// host walks a complex element; an answer of MODIFY_STATUS_REPLACE takes that
// element's new form, its components kept. True when any element changed.
static bool modifyEach(Elem& e, ModifyFunc func, void* params, DgnModelRefP model, ElementFilePos pos) {
    // The record is built on the heap for each visit, since MSElement holds a full vertex array.
    auto el = std::make_unique<MSElement>();
    elemToMs(e, el.get());
    bool changed = false;
    if (func(el.get(), params, model, pos) == MODIFY_STATUS_REPLACE) {
        Elem updated = elemOf(*el);
        updated.components = std::move(e.components);
        e = std::move(updated);
        changed = true;
    }
    // modifyEach is called before the `||`, so every component is visited even after an earlier
    // change.
    for (Elem& c : e.components) changed = modifyEach(c, func, params, model, pos) || changed;
    return changed;
}

int mdlModify_elementSingle(DgnModelRefP model, ElementFilePos pos, int, int mode, ModifyFunc func, void* params, int) {
    // A null or unknown model, or a missing element, is rejected before the read-only test
    // dereferences the model.
    Elem* e = elementAt(model, pos);
    if (!e || !func) return fail(MDLERR_BADARG);
    if (model->readOnly) return fail(MDLERR_FILEREADONLY);
    // The callback works on a copy, so nothing reaches the model unless some element changed.
    Elem modified = *e;
    // The current position is saved and then restored, so an enclosing mdlFence_process still
    // reports its own element afterwards.
    DgnModelRefP savedModel = S().currentModel;
    ElementFilePos savedPos = S().currentElement;
    S().currentModel = model;
    S().currentElement = pos;
    const bool changed = modifyEach(modified, func, params, model, pos);
    S().currentModel = savedModel;
    S().currentElement = savedPos;
    if (changed) {
        ChangeScope scope;
        scope.elements(model);
        updateRange(modified, model);
        // MODIFY_REPLACE overwrites the element in place. Any other mode appends the modified copy
        // as a new element and leaves the original as it was.
        if (mode == MODIFY_REPLACE)
            model->elements[pos] = std::move(modified);
        else
            model->elements.push_back(std::move(modified));
    }
    return 0;
}

int mdlElmdscr_undoableDelete(MSElementDescr*, ElementFilePos pos, bool) {
    // The descriptor is ignored: the position always refers to the active model.
    DgnModelRefP model = mdlModelRef_getActive();
    if (!model) return fail(MDLERR_NODESIGN);
    Elem* e = elementAt(model, pos);
    if (!e) return fail(MDLERR_BADARG);
    if (model->readOnly) return fail(MDLERR_FILEREADONLY);
    ChangeScope scope;
    scope.elements(model);
    // The element is only flagged as deleted, so the positions of all other elements stay valid.
    model->elements[pos].deleted = true;
    return 0;
}

int mdlElmdscr_readToMaster(MSElementDescr** descr, ElementFilePos pos, DgnModelRefP model, int displayableOnly,
                            ElementFilePos* masterPos) {
    Elem* e = elementAt(model, pos);
    if (!descr || !e) return fail(MDLERR_BADARG);
    // With displayableOnly set, shared cell definitions are refused.
    if (displayableOnly && e->type == SHARED_CELL_DEF_ELM) return fail(MDLERR_BADELEMENT);
    return firewall([&] {
        *descr = descrOf(*e);
        // The master position is always the position that was read.
        if (masterPos) *masterPos = pos;
        return 0;
    });
}

// Arcs and ellipses hold their radii in vertex 1: only their centre is a point.
static int pointCount(const MSElement* el) {
    // Example: an arc with numVerts 2 counts 1 point, so offsetting or transforming it moves only
    // its centre and leaves the radii in vertex 1 alone.
    return el->type == ARC_ELM || el->type == ELLIPSE_ELM ? std::min(el->numVerts, 1) : el->numVerts;
}

int mdlElement_offset(MSElement* el, const DPoint3d* d) {
    if (!el || !d) return fail(MDLERR_BADARG);
    // The stored range is shifted along with the points, so no recomputation is needed after an
    // offset.
    el->range.low.x += d->x, el->range.low.y += d->y, el->range.low.z += d->z;
    el->range.high.x += d->x, el->range.high.y += d->y, el->range.high.z += d->z;
    for (int i = 0; i < pointCount(el); ++i) {
        el->vertex[i].x += d->x;
        el->vertex[i].y += d->y;
        el->vertex[i].z += d->z;
    }
    return 0;
}

int mdlElement_transform(MSElement* el, const Transform* t) {
    if (!el || !t) return fail(MDLERR_BADARG);
    // Sizes scale by the transform's scale in the plane, angles turn with it.
    const auto& m = t->form3d;
    // The scale is the square root of the determinant of the upper-left 2 x 2 part. A uniform
    // scale of 2 gives a determinant of 4 and a scale of 2; for an unequal scale this gives only
    // an average, area-based factor.
    const double scale = std::sqrt(std::fabs(m[0][0] * m[1][1] - m[0][1] * m[1][0]));
    // For a 90 degree turn, m[0][0] is 0 and m[1][0] is 1, so the turn is atan2(1, 0), which is
    // π/2.
    const double turn = std::atan2(m[1][0], m[0][0]);
    if (el->type == ARC_ELM || el->type == ELLIPSE_ELM) {
        if (el->numVerts >= 2) el->vertex[1].x *= scale, el->vertex[1].y *= scale;
        el->rotation += turn;
    } else if (el->type == TEXT_ELM || el->type == TEXT_NODE_ELM || el->type == SHARED_CELL_ELM ||
               el->type == CELL_HEADER_ELM || el->type == DIMENSION_ELM) {
        el->height *= scale;
        el->rotation += turn;
        if (el->type == SHARED_CELL_ELM) el->scale *= scale;
    }
    // Pattern spacing, pattern angle and multi-line offsets change for every type. The range is
    // not recomputed here.
    el->patternSpacing *= scale;
    el->patternAngle += turn;
    for (int k = 0; k < el->mlineCount && k < MAX_MLINE_LINES; ++k) el->mlineOffsets[k] *= scale;
    for (int i = 0; i < pointCount(el); ++i) {
        DPoint3d p = el->vertex[i];
        const auto& f = t->form3d;
        // Applies the 3 x 4 matrix to each point: rotation and scale columns first, then the
        // translation column.
        el->vertex[i] = DPoint3d{f[0][0] * p.x + f[0][1] * p.y + f[0][2] * p.z + f[0][3],
                                 f[1][0] * p.x + f[1][1] * p.y + f[1][2] * p.z + f[1][3],
                                 f[2][0] * p.x + f[2][1] * p.y + f[2][2] * p.z + f[2][3]};
    }
    return 0;
}

void mdlTMatrix_getIdentity(Transform* t) {
    if (t) *t = Transform{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
}

// out = m · in (m a 3 x 3 matrix without translation).
static void premultiply(Transform* out, const Transform* in, const double m[3][3]) {
    // A null `in` stands for the identity.
    Transform base;
    if (in) base = *in;
    else mdlTMatrix_getIdentity(&base);
    Transform r;
    // The translation column is multiplied too, so a rotation or scale also moves an existing
    // translation. The product is built in r before it is stored, so out may be the same as in.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            r.form3d[i][j] = m[i][0] * base.form3d[0][j] + m[i][1] * base.form3d[1][j] + m[i][2] * base.form3d[2][j];
    *out = r;
}

void mdlTMatrix_rotateByAngles(Transform* out, const Transform* in, double ax, double ay, double az) {
    if (!out) return;
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
                 sz = std::sin(az);
    const double rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
    const double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    const double rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    Transform t;
    // The result is Rz·Ry·Rx·in, so the x turn is applied first and the z turn last.
    premultiply(&t, in, rx);
    premultiply(&t, &t, ry);
    premultiply(out, &t, rz);
}

void mdlTMatrix_scale(Transform* out, const Transform* in, double sx, double sy, double sz) {
    if (!out) return;
    // Like the rotation, the scale is applied to the translation as well.
    const double s[3][3] = {{sx, 0, 0}, {0, sy, 0}, {0, 0, sz}};
    premultiply(out, in, s);
}

bool mdlSelect_isActive() { return !S().selection.empty(); }

int mdlSelect_returnPositions(ElementFilePos** positions, DgnModelRefP** models, int* count) {
    if (!positions || !models || !count) return fail(MDLERR_BADARG);
    // An empty selection still allocates one slot in each array, so the caller always gets
    // non-null arrays to free with free. The two arrays run in parallel.
    std::size_t n = S().selection.size();
    *count = static_cast<int>(n);
    *positions = static_cast<ElementFilePos*>(std::malloc(sizeof(ElementFilePos) * (n ? n : 1)));
    *models = static_cast<DgnModelRefP*>(std::malloc(sizeof(DgnModelRefP) * (n ? n : 1)));
    if (!*positions || !*models) {
        std::free(*positions);
        std::free(*models);
        *positions = nullptr;
        *models = nullptr;
        return fail(MDLERR_INSFMEMORY);
    }
    for (std::size_t i = 0; i < n; ++i) {
        (*positions)[i] = S().selection[i].first;
        (*models)[i] = S().selection[i].second;
    }
    return 0;
}

int mdlSelect_freeAll() {
    S().selection.clear();
    return 0;
}

int mdlSelect_addElement(ElementFilePos pos, DgnModelRefP model) {
    // A null model means the active model. The element must exist and not be deleted, and a pair
    // already selected is not added a second time.
    HostModelRef* m = modelOf(model);
    if (!m || !elementAt(m, pos)) return fail(MDLERR_BADARG);
    for (const auto& s : S().selection)
        if (s.first == pos && s.second == m) return 0;
    S().selection.emplace_back(pos, m);
    return 0;
}

// select all | select none | select clear | select N|MODEL:N [...] (element positions).
std::string selectKeyin(const std::vector<std::string>& w) {
    // w[0] is the keyword itself; the arguments start at w[1].
    if (!S().designOpen) return "no design file is open";
    HostModelRef* m = S().models[S().activeModel].get();
    if (w.size() == 2 && (w[1] == "clear" || w[1] == "none")) {
        S().selection.clear();
        return "";
    }
    std::vector<std::pair<ElementFilePos, HostModelRef*>> sel;
    if (w.size() == 2 && w[1] == "all") {
        // `select all` takes every live element of the active model except shared cell
        // definitions, and replaces the former selection.
        for (std::size_t i = 0; i < m->elements.size(); ++i)
            if (!m->elements[i].deleted && m->elements[i].type != SHARED_CELL_DEF_ELM) sel.emplace_back(i, m);
    } else {
        if (w.size() < 2) return "usage: select all | select none | select N|MODEL:N [...]";
        for (std::size_t i = 1; i < w.size(); ++i) {
            // N (the active model) or MODEL:N (a model of the design, a reference say).
            HostModelRef* in = m;
            std::string number = w[i];
            // The last colon splits the model name from the number, so a model name containing
            // colons still matches. Example: "ref:2" selects element 2 of the model named ref.
            const auto colon = w[i].rfind(':');
            if (colon != std::string::npos) {
                in = nullptr;
                for (const auto& o : S().models)
                    if (o->name == w[i].substr(0, colon)) in = o.get();
                if (!in) return "no model " + w[i].substr(0, colon) + " in the design";
                number = w[i].substr(colon + 1);
            }
            char* end = nullptr;
            // Base-10 parsing. A trailing character such as in "3x" is refused through *end, and
            // an empty word is refused too. "-1" wraps to a huge value, which fails the size test.
            unsigned long n = std::strtoul(number.c_str(), &end, 10);
            if (number.empty() || *end || n >= in->elements.size() || in->elements[n].deleted)
                return "no element " + w[i] + (in == m ? " in the active model" : "");
            bool twice = false;
            // A position named twice in the same key-in is selected once.
            for (const auto& s : sel) twice = twice || (s.first == n && s.second == in);
            if (!twice) sel.emplace_back(n, in);
        }
    }
    S().selection = sel;
    return "";
}
