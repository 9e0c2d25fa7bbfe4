// Elements, transients, the fence, views, geometry helpers, element colours
// and the tool states.
#include "session.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

TerminalControlBlock* tcb = &S().tcb;

Elem elemOf(const MSElement& el) {
    Elem e;
    e.type = el.type;
    e.color = el.color;
    e.weight = el.weight;
    e.style = el.style;
    e.filled = el.filled;
    int n = std::max(0, std::min(el.numVerts, MAX_VERTICES));
    e.points.assign(el.vertex, el.vertex + n);
    return e;
}

int descrOfPolygon(MSElementDescr** out, const Polygon& p) {
    auto el = std::make_unique<MSElement>();
    Elem e;
    e.type = SHAPE_ELM;
    e.points = p;
    elemToMs(e, el.get());
    return mdlElmdscr_new(out, nullptr, el.get());
}

void elemToMs(const Elem& e, MSElement* el) {
    el->type = e.type;
    el->color = e.color;
    el->weight = e.weight;
    el->style = e.style;
    el->filled = e.filled;
    el->numVerts = static_cast<int>(std::min<std::size_t>(e.points.size(), MAX_VERTICES));
    std::copy(e.points.begin(), e.points.begin() + el->numVerts, el->vertex);
}

static void header(MSElement* out, const MSElement* in, int type) {
    std::uint32_t color = in ? in->color : 0, weight = in ? in->weight : 0;
    std::int32_t style = in ? in->style : 0;
    out->type = type;
    out->color = color;
    out->weight = weight;
    out->style = style;
    out->filled = 0;
}

int mdlShape_create(MSElement* out, const MSElement* in, const DPoint3d* points, int numVerts, int fillMode) {
    if (!out || !points || numVerts < 3 || numVerts > MAX_VERTICES) return fail(MDLERR_BADARG);
    bool closed = points[0].x == points[numVerts - 1].x && points[0].y == points[numVerts - 1].y &&
                  points[0].z == points[numVerts - 1].z;
    if (!closed && numVerts == MAX_VERTICES) return fail(MDLERR_BADARG);
    header(out, in, SHAPE_ELM);
    out->filled = fillMode > 0 ? 1 : 0;
    std::memmove(out->vertex, points, sizeof(DPoint3d) * static_cast<std::size_t>(numVerts));
    out->numVerts = numVerts;
    if (!closed) out->vertex[out->numVerts++] = points[0];
    return 0;
}

int mdlLine_create(MSElement* out, const MSElement* in, const DPoint3d* points) {
    if (!out || !points) return fail(MDLERR_BADARG);
    DPoint3d p[2] = {points[0], points[1]};
    header(out, in, LINE_ELM);
    out->vertex[0] = p[0];
    out->vertex[1] = p[1];
    out->numVerts = 2;
    return 0;
}

int mdlLineString_create(MSElement* out, const MSElement* in, const DPoint3d* points, int numVerts) {
    if (!out || !points || numVerts < 2 || numVerts > MAX_VERTICES) return fail(MDLERR_BADARG);
    header(out, in, LINE_STRING_ELM);
    std::memmove(out->vertex, points, sizeof(DPoint3d) * static_cast<std::size_t>(numVerts));
    out->numVerts = numVerts;
    return 0;
}

int mdlElement_setSymbology(MSElement* el, const std::uint32_t* color, const std::uint32_t* weight,
                            const std::int32_t* style) {
    if (!el) return fail(MDLERR_BADARG);
    if (color) el->color = *color & 0xff;
    if (weight) el->weight = *weight & 31;
    if (style) el->style = *style & 7;
    return 0;
}

int mdlElement_display(const MSElement* el, int drawMode) {
    if (!el) return fail(MDLERR_BADARG);
    if (drawMode == DRAW_MODE_Erase) return 0;
    S().displayed.push_back(elemOf(*el));
    if (S().displayed.size() > 64) S().displayed.erase(S().displayed.begin());
    return 0;
}

int mdlElement_add(const MSElement* el, ElementFilePos* filePos) {
    if (!el || !S().designOpen) return fail(MDLERR_BADARG);
    HostModelRef* m = S().models[S().activeModel].get();
    if (m->readOnly) return fail(MDLERR_FILEREADONLY);
    ChangeScope scope;
    scope.elements(m);
    m->elements.push_back(elemOf(*el));
    if (filePos) *filePos = m->elements.size() - 1;
    return 0;
}

int mdlElmdscr_new(MSElementDescr** out, MSElementDescr* headerDescr, const MSElement* el) {
    if (!out || !el) return fail(MDLERR_BADARG);
    auto* d = new MSElementDescr;
    std::memcpy(&d->el, el, sizeof(MSElement));
    if (headerDescr) {
        MSElementDescr* last = headerDescr;
        while (last->next) last = last->next;
        last->next = d;
        *out = headerDescr;
    } else {
        *out = d;
    }
    return 0;
}

void mdlElmdscr_freeAll(MSElementDescr** descr) {
    if (!descr) return;
    MSElementDescr* d = *descr;
    while (d) {
        MSElementDescr* next = d->next;
        delete d;
        d = next;
    }
    *descr = nullptr;
}

// Most points a stroke may give.
constexpr std::size_t kMaxStrokePoints = 10000000;

Polygon strokeCircle(const DPoint3d& c, double r, double tolerance) {
    if (!(r > 0) || !(tolerance > 0) || !std::isfinite(r)) return {};
    double step = tolerance >= r ? M_PI / 2 : 2 * std::acos(1 - tolerance / r);
    double n = std::ceil(2 * M_PI / step);
    if (!(n >= 4) || n > static_cast<double>(kMaxStrokePoints)) return {};
    Polygon p;
    auto count = static_cast<std::size_t>(n);
    p.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(count);
        p.push_back(DPoint3d{c.x + r * std::cos(a), c.y + r * std::sin(a), c.z});
    }
    p.push_back(p.front());
    return p;
}

int mdlElmdscr_stroke(DPoint3d** points, int* numPoints, const MSElementDescr* descr, double tolerance) {
    if (!points || !numPoints || !descr || !(tolerance > 0)) return fail(MDLERR_BADARG);
    std::vector<DPoint3d> out;
    for (const MSElementDescr* d = descr; d; d = d->next) {
        if (d->el.type == ELLIPSE_ELM) {
            if (d->el.numVerts != 2) return fail(MDLERR_BADELEMENT);
            Polygon c = strokeCircle(d->el.vertex[0], d->el.vertex[1].x, tolerance);
            if (c.empty()) return fail(MDLERR_BADARG);
            out.insert(out.end(), c.begin(), c.end());
            continue;
        }
        out.insert(out.end(), d->el.vertex, d->el.vertex + std::max(0, d->el.numVerts));
    }
    if (out.empty()) return fail(MDLERR_BADELEMENT);
    auto* mem = static_cast<DPoint3d*>(std::malloc(sizeof(DPoint3d) * out.size()));
    if (!mem) return fail(MDLERR_INSFMEMORY);
    std::copy(out.begin(), out.end(), mem);
    *points = mem;
    *numPoints = static_cast<int>(out.size());
    return 0;
}

// ---------------------------------------------------------------- transients

TransDescrP mdlTransient_addElement(TransDescrP transient, const MSElement* el, int viewMask, int) {
    if (!el) return transient;
    if (!transient) {
        S().transients.push_back(std::make_unique<HostTransient>());
        transient = S().transients.back().get();
    }
    transient->elements.push_back(elemOf(*el));
    transient->viewMask = viewMask;
    return transient;
}

void mdlTransient_eraseDisplay(TransDescrP transient) {
    if (transient) transient->viewMask = 0;
}

void mdlTransient_free(TransDescrP* transient, bool) {
    if (!transient || !*transient) return;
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

bool mdlFence_isDefined() { return fenceDefined(); }

int mdlFence_toElement(MSElementDescr** descr) {
    if (!descr) return fail(MDLERR_BADARG);
    if (!fenceDefined()) return fail(MDLERR_NOFENCE);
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
    S().fence = strokeCircle(centre, radius, radius * kCircleOutlineTolerance);
    S().fenceCircle = true;
    S().fenceCentre = centre;
    S().fenceRadius = radius;
    S().fenceView = view;
    S().tcb.fence = 1;
    S().tcb.fenceView = view;
}

static int setFence(const Polygon& points, int view) {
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
    return setFence(Polygon(shape->vertex, shape->vertex + shape->numVerts), view);
}

int mdlFence_fromElement(const MSElementDescr* descr, int view) {
    if (descr && descr->el.type == ELLIPSE_ELM && descr->el.numVerts == 2 && descr->el.vertex[1].x > 0 &&
        view >= 1 && view <= 8) {
        setCircleFence(descr->el.vertex[0], descr->el.vertex[1].x, view);
        return 0;
    }
    if (!descr || descr->el.type != SHAPE_ELM) return fail(MDLERR_BADELEMENT);
    return mdlFence_fromShape(&descr->el, view, true);
}

int mdlFence_clear(bool) {
    S().fence.clear();
    S().fenceCircle = false;
    S().tcb.fence = 0;
    return 0;
}

int mdlFence_process(const DPoint3d*) {
    if (!fenceDefined()) return fail(MDLERR_NOFENCE);
    if (!S().designOpen || !S().tool.fenceContent) return fail(MDLERR_BADARG);
    HostModelRef* m = S().models[S().activeModel].get();
    std::vector<std::size_t> inside;
    for (std::size_t i = 0; i < m->elements.size(); ++i) {
        if (m->elements[i].deleted) continue;
        bool all = !m->elements[i].points.empty();
        for (const auto& p : m->elements[i].points) all = all && pointInPolygon(S().fence, p.x, p.y);
        if (all) inside.push_back(i);
    }
    FenceFunc_Content content = S().tool.fenceContent;
    MSElement* el = new MSElement;
    for (std::size_t i : inside) {
        if (i >= m->elements.size() || m->elements[i].deleted) continue;
        elemToMs(m->elements[i], el);
        S().currentModel = m;
        S().currentElement = i;
        callApp(S().tool.app, [&] { content(el, m, i); });
    }
    delete el;
    return 0;
}

// --------------------------------------------------------------------- views

static bool viewOk(int view) { return view >= 1 && view <= 8; }

void mdlRMatrix_fromAngle(RotMatrix* m, double radians) {
    if (!m) return;
    double c = std::cos(radians), s = std::sin(radians);
    *m = RotMatrix{{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

void mdlRMatrix_rotatePoint(DPoint3d* p, const RotMatrix* m) {
    if (!p || !m) return;
    DPoint3d q = *p;
    p->x = m->form3d[0][0] * q.x + m->form3d[0][1] * q.y + m->form3d[0][2] * q.z;
    p->y = m->form3d[1][0] * q.x + m->form3d[1][1] * q.y + m->form3d[1][2] * q.z;
    p->z = m->form3d[2][0] * q.x + m->form3d[2][1] * q.y + m->form3d[2][2] * q.z;
}

void mdlRMatrix_unrotatePoint(DPoint3d* p, const RotMatrix* m) {
    if (!p || !m) return;
    DPoint3d q = *p;
    p->x = m->form3d[0][0] * q.x + m->form3d[1][0] * q.y + m->form3d[2][0] * q.z;
    p->y = m->form3d[0][1] * q.x + m->form3d[1][1] * q.y + m->form3d[2][1] * q.z;
    p->z = m->form3d[0][2] * q.x + m->form3d[1][2] * q.y + m->form3d[2][2] * q.z;
}

void mdlRMatrix_rotatePointArray(DPoint3d* points, const RotMatrix* m, int count) {
    for (int i = 0; points && i < count; ++i) mdlRMatrix_rotatePoint(&points[i], m);
}

double mdlVec_magnitude(const DPoint3d* v) { return v ? std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z) : 0; }

double mdlVec_distance(const DPoint3d* a, const DPoint3d* b) {
    if (!a || !b) return 0;
    DPoint3d d{a->x - b->x, a->y - b->y, a->z - b->z};
    return mdlVec_magnitude(&d);
}

// A view's rotation turns design axes into view axes: view = M·design.
int mdlRMatrix_fromView(RotMatrix* m, int view, bool) {
    if (!m || !viewOk(view)) return fail(MDLERR_BADARG);
    mdlRMatrix_fromAngle(m, -S().views[static_cast<std::size_t>(view - 1)].rotation * M_PI / 180.0);
    return 0;
}

int mdlView_getParameters(DPoint3d* origin, DPoint3d* center, DPoint3d* delta, RotMatrix* rotation, int view) {
    if (!viewOk(view)) return fail(MDLERR_BADARG);
    const View& v = S().views[static_cast<std::size_t>(view - 1)];
    if (origin) *origin = v.origin;
    if (delta) *delta = DPoint3d{v.extentX, v.extentY, 0};
    if (rotation) mdlRMatrix_fromView(rotation, view, false);
    if (center) {
        RotMatrix back;
        mdlRMatrix_fromAngle(&back, v.rotation * M_PI / 180.0);
        DPoint3d half{v.extentX / 2, v.extentY / 2, 0};
        mdlRMatrix_rotatePoint(&half, &back);
        *center = DPoint3d{v.origin.x + half.x, v.origin.y + half.y, v.origin.z};
    }
    return 0;
}

bool mdlView_isVisible(int index) { return index >= 0 && index < 8 && S().views[static_cast<std::size_t>(index)].open; }

int mdlView_updateSingle(int index) {
    if (index < 0 || index >= 8) return fail(MDLERR_BADARG);
    S().displayed.clear();
    hostsim::Record r;
    r.kind = "view";
    r.id = index + 1;
    r.text = "view " + std::to_string(index + 1) + " updated";
    record(r);
    return 0;
}

bool mdlView_getDisplayControl(int control, int index) {
    if (index < 0 || index >= 8) return false;
    return control == 16 ? S().views[static_cast<std::size_t>(index)].fill : false;
}

// Element colours: indices 0 to 7 are the basic colours, 8 to 255 a gray ramp.
static const int kBasicColors[8][3] = {{0, 0, 0},     {0, 0, 255},   {0, 255, 0},   {255, 0, 0},
                                       {255, 255, 0}, {255, 0, 255}, {255, 127, 0}, {0, 255, 255}};

void elementColorRgb(std::uint32_t color, int rgb[3]) {
    if (color < 8) {
        for (int k = 0; k < 3; ++k) rgb[k] = kBasicColors[color][k];
    } else {
        int g = static_cast<int>((color & 0xff) - 8) * 255 / 247;
        rgb[0] = rgb[1] = rgb[2] = g;
    }
}

int mdlColor_elementColorFromRGB(std::uint32_t* color, int red, int green, int blue, DgnModelRefP) {
    if (!color) return fail(MDLERR_BADARG);
    long best = -1;
    for (std::uint32_t c = 0; c < 256; ++c) {
        int rgb[3];
        elementColorRgb(c, rgb);
        long d = (rgb[0] - red) * (rgb[0] - red) + (rgb[1] - green) * (rgb[1] - green) +
                 (rgb[2] - blue) * (rgb[2] - blue);
        if (best < 0 || d < best) {
            best = d;
            *color = c;
        }
    }
    return 0;
}

int mdlColor_elementColorToRGB(int* red, int* green, int* blue, std::uint32_t color, DgnModelRefP) {
    if (color > 255) return fail(MDLERR_BADARG);
    int rgb[3];
    elementColorRgb(color, rgb);
    if (red) *red = rgb[0];
    if (green) *green = rgb[1];
    if (blue) *blue = rgb[2];
    return 0;
}

// --------------------------------------------------------------- tool states

void endTool();
void toolSettingsFollow(App* app, int commandId);
const std::string* resourceMessage(RscFileHandle handle, int listId, int index);

// The prompt and command name of a state come from the message lists the
// caller's resource file names in "statePrompts" and "stateCommands".
static void showStateTexts(int commandId, int promptId) {
    App* app = currentApp();
    if (!app || !app->ownResource) return;
    auto rf = S().resources.find(app->ownResource);
    if (rf == S().resources.end()) return;
    const auto& d = rf->second.data;
    auto show = [&](const char* key, int id, const char* kind) {
        if (id <= 0 || !d.contains(key)) return;
        const std::string* text = resourceMessage(app->ownResource, d[key].get<int>(), id);
        if (!text) return;
        hostsim::Record r;
        r.kind = kind;
        r.text = *text;
        record(r);
    };
    show("stateCommands", commandId, "command");
    show("statePrompts", promptId, "prompt");
}

static void startState(StateFunc_DataPoint dp, StateFunc_Reset reset, FenceFunc_Content content, int commandId,
                       int promptId) {
    App* app = currentApp();
    if (S().tool.cleanup) endTool();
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

int mdlState_startFenceCommand(FenceFunc_Content content, FenceFunc_Outline, StateFunc_DataPoint dp,
                               StateFunc_Reset reset, int commandId, int promptId, int) {
    startState(dp, reset, content, commandId, promptId);
    return 0;
}

void mdlState_startDefaultCommand() { endTool(); }

void mdlState_clear() {
    S().tool.dataPoint = nullptr;
    S().tool.reset = nullptr;
    S().tool.dynamics = nullptr;
}

int mdlState_dynamicUpdate(StateFunc_Dynamics dynamics, bool) {
    if (!dynamics) return fail(MDLERR_BADARG);
    DPoint3d p = S().cursor;
    callApp(currentApp(), [&] { dynamics(&p, S().cursorView, DRAW_MODE_TempDraw); });
    return 0;
}

StateFunc_Dynamics StateCallback::SetComplexDynamicsFunction(StateFunc_Dynamics f) {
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
    if (!viewOk(view)) return "view " + std::to_string(view) + " does not exist";
    S().cursor = p;
    S().cursorView = view;
    S().tcb.lastView = view;
    S().displayed.clear();  // a data point erases the dynamics; the next cursor draws them again
    if (!S().tool.dataPoint) return "";  // the default command takes data points without effect
    StateFunc_DataPoint dp = S().tool.dataPoint;
    DPoint3d copy = p;
    callApp(S().tool.app, [&] { dp(&copy, view); });
    return "";
}

std::string inputCursor(const DPoint3d& p, int view) {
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
    if (!S().tool.reset) {
        if (S().tool.active) endTool();
        return "";
    }
    StateFunc_Reset reset = S().tool.reset;
    callApp(S().tool.app, [&] { reset(); });
    return "";
}

// ------------------------------------------------------------ element editing

ElementFilePos mdlElement_getFilePos(int, DgnModelRefP* model) {
    if (model) *model = S().currentModel;
    return S().currentElement;
}

static Elem* elementAt(DgnModelRefP model, ElementFilePos pos) {
    for (auto& m : S().models)
        if (m.get() == model && pos < m->elements.size() && !m->elements[pos].deleted) return &m->elements[pos];
    return nullptr;
}

int mdlModify_elementSingle(DgnModelRefP model, ElementFilePos pos, int, int mode, ModifyFunc func, void* params, int) {
    Elem* e = elementAt(model, pos);
    if (!e || !func) return fail(MDLERR_BADARG);
    if (model->readOnly) return fail(MDLERR_FILEREADONLY);
    MSElement* el = new MSElement;
    elemToMs(*e, el);
    DgnModelRefP savedModel = S().currentModel;
    ElementFilePos savedPos = S().currentElement;
    S().currentModel = model;
    S().currentElement = pos;
    int answer = func(el, params, model, pos);
    S().currentModel = savedModel;
    S().currentElement = savedPos;
    if (answer == MODIFY_STATUS_REPLACE) {
        ChangeScope scope;
        scope.elements(model);
        if (mode == MODIFY_REPLACE)
            model->elements[pos] = elemOf(*el);
        else
            model->elements.push_back(elemOf(*el));
    }
    delete el;
    return 0;
}

int mdlElmdscr_undoableDelete(MSElementDescr*, ElementFilePos pos, bool) {
    DgnModelRefP model = mdlModelRef_getActive();
    Elem* e = elementAt(model, pos);
    if (!e) return fail(MDLERR_BADARG);
    if (model->readOnly) return fail(MDLERR_FILEREADONLY);
    ChangeScope scope;
    scope.elements(model);
    model->elements[pos].deleted = true;
    return 0;
}

int mdlElmdscr_readToMaster(MSElementDescr** descr, ElementFilePos pos, DgnModelRefP model, int, ElementFilePos*) {
    Elem* e = elementAt(model, pos);
    if (!descr || !e) return fail(MDLERR_BADARG);
    MSElement* el = new MSElement;
    elemToMs(*e, el);
    int rc = mdlElmdscr_new(descr, nullptr, el);
    delete el;
    return rc;
}

int mdlElement_offset(MSElement* el, const DPoint3d* d) {
    if (!el || !d) return fail(MDLERR_BADARG);
    for (int i = 0; i < el->numVerts; ++i) {
        el->vertex[i].x += d->x;
        el->vertex[i].y += d->y;
        el->vertex[i].z += d->z;
    }
    return 0;
}

int mdlElement_transform(MSElement* el, const Transform* t) {
    if (!el || !t) return fail(MDLERR_BADARG);
    for (int i = 0; i < el->numVerts; ++i) {
        DPoint3d p = el->vertex[i];
        const auto& f = t->form3d;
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
    Transform base;
    if (in) base = *in;
    else mdlTMatrix_getIdentity(&base);
    Transform r;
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
    premultiply(&t, in, rx);
    premultiply(&t, &t, ry);
    premultiply(out, &t, rz);
}

void mdlTMatrix_scale(Transform* out, const Transform* in, double sx, double sy, double sz) {
    if (!out) return;
    const double s[3][3] = {{sx, 0, 0}, {0, sy, 0}, {0, 0, sz}};
    premultiply(out, in, s);
}

bool mdlSelect_isActive() { return !S().selection.empty(); }

int mdlSelect_returnPositions(ElementFilePos** positions, DgnModelRefP** models, int* count) {
    if (!positions || !models || !count) return fail(MDLERR_BADARG);
    std::size_t n = S().selection.size();
    *count = static_cast<int>(n);
    *positions = static_cast<ElementFilePos*>(std::malloc(sizeof(ElementFilePos) * (n ? n : 1)));
    *models = static_cast<DgnModelRefP*>(std::malloc(sizeof(DgnModelRefP) * (n ? n : 1)));
    if (!*positions || !*models) {
        std::free(*positions);
        std::free(*models);
        return fail(MDLERR_INSFMEMORY);
    }
    for (std::size_t i = 0; i < n; ++i) {
        (*positions)[i] = S().selection[i];
        (*models)[i] = mdlModelRef_getActive();
    }
    return 0;
}

int mdlSelect_freeAll() {
    S().selection.clear();
    return 0;
}

// select all | select clear | select N [N ...] (element positions of the active model).
std::string selectKeyin(const std::vector<std::string>& w) {
    if (!S().designOpen) return "no design file is open";
    HostModelRef* m = S().models[S().activeModel].get();
    if (w.size() == 2 && w[1] == "clear") {
        S().selection.clear();
        return "";
    }
    std::vector<ElementFilePos> sel;
    if (w.size() == 2 && w[1] == "all") {
        for (std::size_t i = 0; i < m->elements.size(); ++i)
            if (!m->elements[i].deleted) sel.push_back(i);
    } else {
        if (w.size() < 2) return "usage: select all | select clear | select N [N ...]";
        for (std::size_t i = 1; i < w.size(); ++i) {
            char* end = nullptr;
            unsigned long n = std::strtoul(w[i].c_str(), &end, 10);
            if (w[i].empty() || *end || n >= m->elements.size() || m->elements[n].deleted)
                return "no element " + w[i] + " in the active model";
            sel.push_back(n);
        }
    }
    S().selection = sel;
    return "";
}
