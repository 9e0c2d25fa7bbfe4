// Views: parameters, display controls and updates; element colours through
// the design's colour table, and symbology as a view shows it (levels and
// level symbology).
#include "elem.h"

#include <algorithm>
#include <cmath>


// Views are numbered 1 to 8 here. mdlView_isVisible, mdlView_updateSingle and
// mdlView_getDisplayControl instead take a 0-based index from 0 to 7.
static bool viewOk(int view) { return view >= 1 && view <= 8; }

// Builds a rotation about the z axis only, turning x and y counter-clockwise while z passes
// through. For example, π/2 gives c = 0 and s = 1, so (1, 0, 0) maps to (0, 1, 0). A null matrix
// is ignored.
void mdlRMatrix_fromAngle(RotMatrix* m, double radians) {
    if (!m) return;
    double c = std::cos(radians), s = std::sin(radians);
    *m = RotMatrix{{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

// Computes p = m·p. The copy q keeps the original coordinates, so each output component is
// computed from the unchanged input.
void mdlRMatrix_rotatePoint(DPoint3d* p, const RotMatrix* m) {
    if (!p || !m) return;
    DPoint3d q = *p;
    p->x = m->form3d[0][0] * q.x + m->form3d[0][1] * q.y + m->form3d[0][2] * q.z;
    p->y = m->form3d[1][0] * q.x + m->form3d[1][1] * q.y + m->form3d[1][2] * q.z;
    p->z = m->form3d[2][0] * q.x + m->form3d[2][1] * q.y + m->form3d[2][2] * q.z;
}

// Multiplies by the transpose of m. For a pure rotation, such as mdlRMatrix_fromAngle builds, this
// undoes mdlRMatrix_rotatePoint.
void mdlRMatrix_unrotatePoint(DPoint3d* p, const RotMatrix* m) {
    if (!p || !m) return;
    DPoint3d q = *p;
    p->x = m->form3d[0][0] * q.x + m->form3d[1][0] * q.y + m->form3d[2][0] * q.z;
    p->y = m->form3d[0][1] * q.x + m->form3d[1][1] * q.y + m->form3d[2][1] * q.z;
    p->z = m->form3d[0][2] * q.x + m->form3d[1][2] * q.y + m->form3d[2][2] * q.z;
}

// A null array or a count of 0 or less does nothing. A null m leaves every point unchanged,
// because mdlRMatrix_rotatePoint returns early.
void mdlRMatrix_rotatePointArray(DPoint3d* points, const RotMatrix* m, int count) {
    for (int i = 0; points && i < count; ++i) mdlRMatrix_rotatePoint(&points[i], m);
}

double mdlVec_magnitude(const DPoint3d* v) { return v ? std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z) : 0; }

// Returns 0 when either point is null, the same result as for two coincident points.
double mdlVec_distance(const DPoint3d* a, const DPoint3d* b) {
    if (!a || !b) return 0;
    DPoint3d d{a->x - b->x, a->y - b->y, a->z - b->z};
    return mdlVec_magnitude(&d);
}

// A view's rotation turns design axes into view axes: view = M·design.
int mdlRMatrix_fromView(RotMatrix* m, int view, bool) {
    // On a null matrix or a bad view number, returns the result of fail(MDLERR_BADARG) and leaves
    // m untouched.
    if (!m || !viewOk(view)) return fail(MDLERR_BADARG);
    // The stored rotation is in degrees and is negated here. For example, a rotation of 90 gives
    // -π/2, which maps design (0, 1, 0) to view (1, 0, 0).
    mdlRMatrix_fromAngle(m, -S().views[static_cast<std::size_t>(view - 1)].rotation * M_PI / 180.0);
    return 0;
}

// Every output pointer is optional; a null pointer is simply skipped. The rotation output is
// filled through mdlRMatrix_fromView.
int mdlView_getParameters(DPoint3d* origin, DPoint3d* center, DPoint3d* delta, RotMatrix* rotation, int view) {
    if (!viewOk(view)) return fail(MDLERR_BADARG);
    const View& v = S().views[static_cast<std::size_t>(view - 1)];
    if (origin) *origin = v.origin;
    // The delta is the view's extent in its own axes, and its z is always 0.
    if (delta) *delta = DPoint3d{v.extentX, v.extentY, 0};
    if (rotation) mdlRMatrix_fromView(rotation, view, false);
    // The centre is the origin plus half the extent, turned by the positive rotation back into
    // design axes. For example, a rotation of 90 with extent 10 x 4 turns half (5, 2) into (-2,
    // 5). The centre keeps origin.z.
    if (center) {
        RotMatrix back;
        mdlRMatrix_fromAngle(&back, v.rotation * M_PI / 180.0);
        DPoint3d half{v.extentX / 2, v.extentY / 2, 0};
        mdlRMatrix_rotatePoint(&half, &back);
        *center = DPoint3d{v.origin.x + half.x, v.origin.y + half.y, v.origin.z};
    }
    return 0;
}

// Takes a 0-based index, and is false for any index out of range as well as for a closed view.
bool mdlView_isVisible(int index) { return index >= 0 && index < 8 && S().views[static_cast<std::size_t>(index)].open; }

int mdlView_updateSingle(int index) {
    if (index < 0 || index >= 8) return fail(MDLERR_BADARG);
    // Clears all of S().displayed, then logs a "view" record whose id and text carry the 1-based
    // view number.
    S().displayed.clear();
    hostsim::Record r;
    r.kind = "view";
    r.id = index + 1;
    r.text = "view " + std::to_string(index + 1) + " updated";
    record(r);
    return 0;
}

// Text display is reported on for every valid view. An unknown control and a bad index both read
// as false.
bool mdlView_getDisplayControl(int control, int index) {
    if (index < 0 || index >= 8) return false;
    const View& v = S().views[static_cast<std::size_t>(index)];
    switch (control) {
        case VIEWCONTROL_TEXT: return true;
        case VIEWCONTROL_LEVEL_SYMBOLOGY: return v.levelSymbology;
        case VIEWCONTROL_FILL: return v.fill;
        default: return false;
    }
}

// ----------------------------------------------------------------- colours

// The default colour table: 0 to 7 the basic colours, 8 to 255 a gray ramp.
static const int kBasicColors[8][3] = {{0, 0, 0},     {0, 0, 255},   {0, 255, 0},   {255, 0, 0},
                                       {255, 255, 0}, {255, 0, 255}, {255, 127, 0}, {0, 255, 255}};

// Entries 8 to 255 ramp linearly: entry 8 is 0 and entry 255 is 255. For example, entry 100 gives
// 92*255/247 = 94 on all three channels.
void defaultColorTableOf(std::array<std::array<std::uint8_t, 3>, 256>& table) {
    for (int c = 0; c < 256; ++c)
        for (int k = 0; k < 3; ++k)
            table[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(
                c < 8 ? kBasicColors[c][k] : (c - 8) * 255 / 247);
}

// An unknown level yields one shared, default-constructed Level, so callers always get a usable
// reference.
static const Level& levelOf(std::uint32_t level) {
    static const Level none;
    auto it = S().levels.find(level);
    return it == S().levels.end() ? none : it->second;
}

void elementColorRgb(std::uint32_t color, int rgb[3]) {
    // COLOR_BYLEVEL always resolves through level 1, not through any element's level.
    if (color == COLOR_BYLEVEL) color = levelOf(1).color;
    // When the top byte equals COLOR_TRUE, the low 24 bits are read as red, green and blue. For
    // example, low bits 0x336699 give 51, 102, 153. Any other value indexes the colour table by
    // its low byte.
    if ((color & 0xff000000) == COLOR_TRUE) {
        rgb[0] = static_cast<int>((color >> 16) & 0xff);
        rgb[1] = static_cast<int>((color >> 8) & 0xff);
        rgb[2] = static_cast<int>(color & 0xff);
        return;
    }
    const auto& c = S().colorTable[color & 0xff];
    for (int k = 0; k < 3; ++k) rgb[k] = c[static_cast<std::size_t>(k)];
}

// Picks the table entry nearest by squared distance; because the comparison is strict, ties keep
// the lowest index. With the default table, (250, 0, 0) gives index 3 at distance 25. The result
// is never a true colour.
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

int mdlColor_elementColorToRGB(int* red, int* green, int* blue, std::uint32_t color, DgnModelRefP model) {
    // Accepts a table index, COLOR_BYLEVEL or a true colour. The model may be null; a non-null
    // model must be known to modelOf.
    if (!(color <= 255 || color == COLOR_BYLEVEL || (color & 0xff000000) == COLOR_TRUE)) return fail(MDLERR_BADARG);
    if (model && !modelOf(model)) return fail(MDLERR_BADARG);
    int rgb[3];
    elementColorRgb(color, rgb);
    if (red) *red = rgb[0];
    if (green) *green = rgb[1];
    if (blue) *blue = rgb[2];
    return 0;
}

// Reads count RGB triples (3*count bytes) and returns the index of the nearest one, with ties
// going to the lowest index.
int mdlColor_searchRGBArray(const std::uint8_t* rgbTriples, int count, int red, int green, int blue) {
    if (!rgbTriples || count <= 0) return fail(MDLERR_BADARG);
    long best = -1;
    int index = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* c = rgbTriples + 3 * static_cast<std::size_t>(i);
        long d = (c[0] - red) * (c[0] - red) + (c[1] - green) * (c[1] - green) + (c[2] - blue) * (c[2] - blue);
        if (best < 0 || d < best) {
            best = d;
            index = i;
        }
    }
    return index;
}

// ------------------------------------------------------ symbology in a view

void effectiveSymbology(const Elem& e, int view, std::uint32_t* color, std::uint32_t* weight, std::int32_t* style,
                        std::uint32_t* fillColor) {
    const Level& level = levelOf(e.level);
    // When the view is out of range, byLevel is false and only each field's own BYLEVEL value
    // defers to the level. When the view has level symbology on, the level's values override the
    // element's.
    const bool byLevel = view >= 1 && view <= MAX_VIEWS && S().views[static_cast<std::size_t>(view - 1)].levelSymbology;
    const std::uint32_t c = byLevel || e.color == COLOR_BYLEVEL ? level.color : e.color;
    if (color) *color = c;
    if (weight) *weight = byLevel || e.weight == WEIGHT_BYLEVEL ? level.weight : e.weight;
    if (style) *style = byLevel || e.style == STYLE_BYLEVEL ? level.style : e.style;
    if (fillColor) {
        // An open or unfilled element reports its colour c as its fill colour. Only a filled
        // shape, ellipse or complex shape uses fillColor, and that too defers to the level under
        // BYLEVEL or view level symbology.
        const bool closed = e.type == SHAPE_ELM || e.type == ELLIPSE_ELM || e.type == CMPLX_SHAPE_ELM;
        *fillColor = !(closed && e.filled) ? c : e.fillColor == COLOR_BYLEVEL || byLevel ? level.color : e.fillColor;
    }
}

bool shownInView(const Elem& e, int view) {
    // An invisible element is hidden in every view. An out-of-range view shows everything else,
    // and a valid view hides elements whose level is in its levelsOff list.
    if (e.props & ELEMENT_PROPS_INVISIBLE) return false;
    if (view < 1 || view > MAX_VIEWS) return true;
    const auto& off = S().views[static_cast<std::size_t>(view - 1)].levelsOff;
    return std::find(off.begin(), off.end(), e.level) == off.end();
}
