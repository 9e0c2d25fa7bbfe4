// Elements and element descriptors, their symbology and expansion into
// components, transient elements, the fence, the selection set, element
// editing and the tool states.
#pragma once

#include <host/basetypes.h>
#include <host/view.h>

// Element types.
enum ElementType : int {
    CELL_HEADER_ELM = 2,
    LINE_ELM = 3,
    LINE_STRING_ELM = 4,
    SHAPE_ELM = 6,
    TEXT_NODE_ELM = 7,
    CURVE_ELM = 11,
    CMPLX_STRING_ELM = 12,   // complex chain
    CMPLX_SHAPE_ELM = 14,    // complex shape
    ELLIPSE_ELM = 15,
    ARC_ELM = 16,
    TEXT_ELM = 17,
    DIMENSION_ELM = 33,
    SHARED_CELL_DEF_ELM = 34,
    SHARED_CELL_ELM = 35,
    MULTILINE_ELM = 36,
    RASTER_FRAME_ELM = 94,
};
// Draw modes of element display and dynamics.
enum DrawMode : int { DRAW_MODE_Normal = 0, DRAW_MODE_Erase = 1, DRAW_MODE_Hilite = 2,
                      DRAW_MODE_TempDraw = 3 };

// Bits of the element header's properties word (the 16-bit word at offset 2).
enum ElementProps : std::uint16_t {
    ELEMENT_PROPS_HOLE = 0x8000,       // a closed element that is a hole (else a solid)
    ELEMENT_PROPS_INVISIBLE = 0x4000,  // kept in the model but never drawn, plotted or stamped
    ELEMENT_PROPS_LOCKED = 0x0400,     // not to be changed by tools
};

// Symbology values. A colour is an index 0 to 255 into the design's colour
// table, a true colour (COLOR_TRUE | 0xRRGGBB) or COLOR_BYLEVEL. A weight is 0 to 31
// or WEIGHT_BYLEVEL; a style 0 to 7 (the standard dash patterns), 8 and up a
// custom line style of the design, or STYLE_BYLEVEL.
constexpr std::uint32_t COLOR_TRUE = 0x01000000;
constexpr std::uint32_t COLOR_BYLEVEL = 0xffffffff;
constexpr std::uint32_t WEIGHT_BYLEVEL = 0xffffffff;
constexpr std::int32_t STYLE_BYLEVEL = 0x7fffffff;
constexpr std::uint32_t trueColor(int red, int green, int blue) {
    return COLOR_TRUE | (static_cast<std::uint32_t>(red & 0xff) << 16) |
           (static_cast<std::uint32_t>(green & 0xff) << 8) | static_cast<std::uint32_t>(blue & 0xff);
}

// Area patterns of closed elements and grouped holes.
enum PatternKind : int { PATTERN_NONE = 0, PATTERN_HATCH = 1, PATTERN_CROSSHATCH = 2 };

// Text justification (TextParam::just): where the origin lies on the text box.
enum TextJust : int { TXTJUST_LB = 0, TXTJUST_CB = 1, TXTJUST_RB = 2, TXTJUST_LC = 3, TXTJUST_CC = 4,
                      TXTJUST_RC = 5, TXTJUST_LT = 6, TXTJUST_CT = 7, TXTJUST_RT = 8 };

// Most vertices an element holds.
constexpr int MAX_VERTICES = 5000;
// Longest text of a text element, bytes of UTF-8 with the terminating zero.
constexpr int MAX_TEXT_LENGTH = 512;
// Most lines of a multi-line.
constexpr int MAX_MLINE_LINES = 16;

// Everything of an element but its vertices: the header (type, properties,
// level, range), the symbology and the data of its type.
//
// Per type (vertices in `vertex` of MSElement):
// - LINE_ELM, LINE_STRING_ELM, SHAPE_ELM (closed: last vertex = first),
//   CURVE_ELM (a smooth curve through vertices 1 to n-2; vertices 0 and n-1
//   set its end directions), RASTER_FRAME_ELM (the frame's closed outline).
// - ELLIPSE_ELM, ARC_ELM: vertex[0] the centre, vertex[1].x and vertex[1].y
//   the primary and secondary radius (numVerts 2); `rotation` turns the
//   primary axis from x; an arc runs from `startAngle` over `sweepAngle`
//   (radians, counter-clockwise positive, measured in the ellipse's own axes).
// - TEXT_ELM: vertex[0] the origin (numVerts 1), `text`, `font`, `height`,
//   `widthFactor`, `rotation`, `just`.
// - TEXT_NODE_ELM: vertex[0] the origin; its components are TEXT_ELMs.
// - CELL_HEADER_ELM: vertex[0] the origin, `name`; components follow. A cell
//   whose first component is a closed solid and whose others are closed
//   holes is a grouped hole.
// - CMPLX_STRING_ELM, CMPLX_SHAPE_ELM: components are lines, line strings,
//   arcs and curves joined end to end (a complex shape closes).
// - SHARED_CELL_DEF_ELM: `name`; components as a cell's, drawn only through
//   instances. SHARED_CELL_ELM: vertex[0] the origin, `name` of the
//   definition, `scale` and `rotation`.
// - DIMENSION_ELM: a linear dimension: vertex[0] and vertex[1] the measured
//   points, vertex[2] a point on the dimension line; `height` the text height
//   and arrow length, `precision` the decimals of the measured length.
// - MULTILINE_ELM: vertices the work line; `mlineOffsets` (`mlineCount` of
//   them) the lines' distances to its left (negative: right); `closed`.
struct MSElementBase {
    // Header.
    std::uint16_t type = 0;
    std::uint16_t props = 0;        // ElementProps bits
    std::uint32_t level = 1;        // 1 to 4095
    DRange3d range{};               // of the element with its components, kept by the host
    // Symbology.
    std::uint32_t color = 0;
    std::uint32_t weight = 0;
    std::int32_t style = 0;
    std::int32_t filled = 0;        // closed elements: 1 filled with `fillColor`
    std::uint32_t fillColor = 0;
    // Area pattern (closed elements and grouped holes).
    std::int32_t patternKind = PATTERN_NONE;
    double patternSpacing = 0;      // design units between pattern lines
    double patternAngle = 0;        // radians; cross-hatching adds lines at right angles
    std::uint32_t patternColor = 0;
    // Type data.
    double rotation = 0;            // radians
    double startAngle = 0, sweepAngle = 0;
    double height = 0, widthFactor = 1, scale = 1;
    std::int32_t just = TXTJUST_LB;
    std::int32_t precision = 2;
    std::int32_t closed = 0;
    std::int32_t mlineCount = 0;
    double mlineOffsets[MAX_MLINE_LINES] = {};
    char font[64] = {};             // a font family name ("" the default, DejaVu Sans)
    char name[64] = {};             // cell or shared cell definition name
    char text[MAX_TEXT_LENGTH] = {};  // UTF-8
};

// One element: its header, symbology, type data and vertices in design coordinates.
struct MSElement : MSElementBase {
    std::int32_t numVerts = 0;
    DPoint3d vertex[MAX_VERTICES];
};
typedef const MSElement* MSElementCP;

// An element with its components: `components` is the first component of a
// cell, text node, complex chain or shape or shared cell definition (a chain
// through their `next`); `next` the following element of a chain.
struct MSElementDescr {
    MSElementDescr* next = nullptr;
    MSElementDescr* components = nullptr;
    MSElement el;
};

extern "C" {
// Shape (closed: the first vertex is repeated at the end when it is not) from
// vertices; `in` (may be null) gives the symbology. Returns 0 or MDLERR_BADARG.
int mdlShape_create(MSElement* out, const MSElement* in, const DPoint3d* points, int numVerts, int fillMode);
int mdlLine_create(MSElement* out, const MSElement* in, const DPoint3d* points);
int mdlLineString_create(MSElement* out, const MSElement* in, const DPoint3d* points, int numVerts);
// An ellipse (full sweep) or an arc: centre, radii (design units), rotation,
// start and sweep (radians). Returns 0 or MDLERR_BADARG.
int mdlEllipse_create(MSElement* out, const MSElement* in, const DPoint3d* centre, double primary,
                      double secondary, double rotation, int fillMode);
int mdlArc_create(MSElement* out, const MSElement* in, const DPoint3d* centre, double primary, double secondary,
                  double rotation, double startAngle, double sweepAngle);
// A text element: UTF-8 `text` (at most MAX_TEXT_LENGTH - 1 bytes), origin,
// height in design units, rotation in radians, justification (TextJust).
int mdlText_create(MSElement* out, const MSElement* in, const char* text, const DPoint3d* origin, double height,
                   double rotation, int just);
// A cell header of that name and origin; its components are added with mdlElmdscr_appendElement.
int mdlCell_create(MSElement* out, const char* name, const DPoint3d* origin);
// Any argument may be null (left unchanged).
int mdlElement_setSymbology(MSElement* el, const std::uint32_t* color, const std::uint32_t* weight,
                            const std::int32_t* style);
// Fill of a closed element (shape, ellipse, complex shape): fillMode 0 none, 1 filled with `fillColor`.
int mdlElement_setFill(MSElement* el, int fillMode, std::uint32_t fillColor);
// Shows an element for a moment (dynamics, highlight); recorded by the host.
int mdlElement_display(const MSElement* el, int drawMode);
// Adds the element to the end of the active model (undoable). *filePos gets its position.
// A complex element's header alone is refused (MDLERR_BADELEMENT): add its descriptor.
int mdlElement_add(const MSElement* el, ElementFilePos* filePos);

// Whether a closed element is filled (its fill shows in views that show fills).
bool mdlElement_isFilled(const MSElement* el);
// Header properties; any output may be null. *solidHole: 0 solid, 1 hole
// (closed elements; 0 for others). *invisible: header bit ELEMENT_PROPS_INVISIBLE.
int mdlElement_getProperties(std::uint32_t* level, int* solidHole, bool* locked, bool* invisible,
                             const MSElement* el);
// The element's range as the host keeps it in its header (with its
// components for a complex element; kept up to date by mdlElmdscr_validate).
int mdlElement_extractRange(DRange3d* range, const MSElement* el);
// Colour, weight, style and fill colour as the element is drawn in view
// `view` (1 to 8) of `model` (null: the active model): values by level take
// the level's, and a view with level symbology on (VIEWCONTROL_LEVEL_SYMBOLOGY)
// draws every element with its level's. The fill colour of an unfilled
// element is its colour. Any output may be null. Returns 0 or MDLERR_BADARG.
int mdlElement_getEffectiveSymbology(std::uint32_t* color, std::uint32_t* weight, std::int32_t* style,
                                     std::uint32_t* fillColor, const MSElement* el, DgnModelRefP model, int view);

// Element colour (index, true colour or by level) to red, green and blue
// through the colour table of the model's design file; by level gives the
// colour of level 1. Returns 0 or MDLERR_BADARG.
int mdlColor_elementColorToRGB(int* red, int* green, int* blue, std::uint32_t color, DgnModelRefP model);
// Element colour index of the nearest colour of the active colour table.
int mdlColor_elementColorFromRGB(std::uint32_t* color, int red, int green, int blue, DgnModelRefP model);
// Index of the entry of `rgbTriples` (R, G, B bytes, `count` entries) nearest
// to the colour (least squared distance; the lowest index among equals), or
// MDLERR_BADARG for an empty or null table.
int mdlColor_searchRGBArray(const std::uint8_t* rgbTriples, int count, int red, int green, int blue);

// New descriptor holding a copy of `el`, appended to the chain of `header` when given.
int mdlElmdscr_new(MSElementDescr** out, MSElementDescr* header, const MSElement* el);
// Appends a copy of `el` to the components of the complex element `header`
// (cell, text node, complex chain or shape, shared cell definition).
int mdlElmdscr_appendElement(MSElementDescr* header, const MSElement* el);
// Appends the descriptor (it becomes the header's) to the header's components.
int mdlElmdscr_appendDscr(MSElementDescr* header, MSElementDescr* component);
// Frees a chain of descriptors with their components; *descr becomes null.
void mdlElmdscr_freeAll(MSElementDescr** descr);
// A copy of the one element `descr` with its components (not the rest of its chain).
int mdlElmdscr_duplicateSingle(MSElementDescr** out, const MSElementDescr* descr);
// Makes an element fit to be added to or drawn in `model`: checks every
// element (type known, vertex counts, finite coordinates, components of
// complex elements of the right types), closes shapes and recomputes the
// ranges of the element and its components. Returns 0, MDLERR_BADELEMENT or MDLERR_BADARG.
int mdlElmdscr_validate(MSElementDescr* descr, DgnModelRefP model);
// Adds the element (with its components; validated first) to the end of the
// active model, undoably. *filePos (may be null) gets its position.
// Returns 0, MDLERR_FILEREADONLY, MDLERR_BADELEMENT or MDLERR_NODESIGN.
int mdlElmdscr_add(MSElementDescr* descr, ElementFilePos* filePos);
// Whether the element is a grouped hole (a cell of a closed solid and closed holes).
bool mdlElmdscr_isGroupedHole(const MSElementDescr* descr);
// Points along the element with its components (not the rest of its chain),
// as a newly allocated array (free it with dlmSystem_mdlFree). `tolerance` is
// the largest distance, in design units, between the element and the chords
// that stand for it: arcs, ellipses and curves get as many points as that
// needs. A closed element gives a closed ring; a complex element its
// components joined; a cell or text node its components one after another.
// Text, dimensions, multi-lines and shared cells are not stroked (MDLERR_BADELEMENT):
// drop them to their components first. Returns 0, MDLERR_BADARG, MDLERR_BADELEMENT.
int mdlElmdscr_stroke(DPoint3d** points, int* numPoints, const MSElementDescr* descr, double tolerance);

// ------------------------------------------------------------ components

// These give a new chain of descriptors (through `next`) that the caller
// frees with mdlElmdscr_freeAll; they validate the results for `model`.

// The lines of the element's area pattern (hatching), clipped to its area
// (holes left open), in the pattern colour. MDLERR_BADELEMENT when the
// element has no pattern.
int mdlPattern_getElementDescr(MSElementDescr** out, const MSElementDescr* descr, DgnModelRefP model);
// The geometry of a custom line style (style 8 and up) along the element:
// its dashes as lines and line strings of style 0. MDLERR_BADELEMENT when the
// element's style is not a custom style of the design, or is not a line,
// line string, shape, arc, ellipse, curve or complex chain or shape.
int mdlLineStyle_getElementDescr(MSElementDescr** out, const MSElementDescr* descr, DgnModelRefP model);
// A dimension's components: extension lines, dimension line, arrowheads
// (closed filled shapes) and its text (a TEXT_ELM). MDLERR_BADELEMENT for another type.
int mdlDim_getElementDescr(MSElementDescr** out, const MSElementDescr* descr, DgnModelRefP model);
// A multi-line's components: one line string (or shape when closed) per
// line, and end caps joining the outer lines. MDLERR_BADELEMENT for another type.
int mdlMline_getElementDescr(MSElementDescr** out, const MSElementDescr* descr, DgnModelRefP model);
// A shared cell instance as a normal cell (CELL_HEADER_ELM) of the
// definition's components placed at the instance's origin, scale and
// rotation. MDLERR_BADELEMENT for another type or a missing definition.
int mdlSharedCell_toNormalCell(MSElementDescr** out, const MSElementDescr* descr, DgnModelRefP model);

// Transient elements: drawn in the views in `viewMask` (bit 0 view 1) until freed.
TransDescrP mdlTransient_addElement(TransDescrP transient, const MSElement* el, int viewMask, int drawMode);
void mdlTransient_eraseDisplay(TransDescrP transient);
void mdlTransient_free(TransDescrP* transient, bool eraseFirst);

// ------------------------------------------------------------------ the fence

bool mdlFence_isDefined();
// The fence shape as a new descriptor (an ellipse for a circular fence). MDLERR_NOFENCE without a fence.
int mdlFence_toElement(MSElementDescr** descr);
// Makes a closed shape the fence of a view (1 to 8); tcb->fence and
// tcb->fenceView follow.
int mdlFence_fromShape(const MSElement* shape, int view, bool display);
// As above from a shape, a complex shape (stroked) or a circle (a circular fence).
int mdlFence_fromElement(const MSElementDescr* descr, int view);
// Removes the fence.
int mdlFence_clear(bool erase);
// Runs the fence command's content function for every element whose vertices
// all lie inside the fence.
int mdlFence_process(const DPoint3d* point);
}

// The host's terminal control block: fields applications read and write.
struct TerminalControlBlock {
    std::int32_t fence;      // vertex count of the fence (1 for a circular fence); 0: no fence (setting 0 removes it)
    std::int32_t fenceView;  // view of the fence, 1 to 8
    std::int32_t lastView;   // view of the last data point
};
extern "C" TerminalControlBlock* tcb;

// ------------------------------------------------------- element editing

// Element modification modes and the modify function's answer.
enum ModifyMode : int { MODIFY_COPY = 0, MODIFY_REPLACE = 2 };
enum ModifyStatus : int { MODIFY_STATUS_NOCHANGE = 0, MODIFY_STATUS_REPLACE = 1 };
typedef int (*ModifyFunc)(MSElement* el, void* params, DgnModelRefP model, ElementFilePos filePos);

extern "C" {
// which FILEPOS_CURRENT: the position and model (*model set) of the element
// being processed by mdlFence_process or mdlModify_elementSingle.
// which FILEPOS_EOF: the end-of-file position of *model (null or a null
// *model: the active model), the position the next added element takes.
enum FilePosWhich : int { FILEPOS_EOF = 0, FILEPOS_CURRENT = 1 };
ElementFilePos mdlElement_getFilePos(int which, DgnModelRefP* model);
// Hands a copy of the element at `filePos` to `func`, and of a complex
// element (a cell, a complex chain or shape, a text node) the header and then
// each component in turn; each answer of MODIFY_STATUS_REPLACE takes that
// element's new form. When any changed, the result replaces the element
// (MODIFY_REPLACE) or is added as a new element (MODIFY_COPY). Undoable.
// `elementKind` and `flags` are not used.
int mdlModify_elementSingle(DgnModelRefP model, ElementFilePos filePos, int elementKind, int mode, ModifyFunc func,
                            void* params, int flags);
// Deletes the element at `filePos` of the active model (undoable: the host's
// undo brings it back at its position). `descr` may be null. MDLERR_BADARG for
// no element there, MDLERR_FILEREADONLY for a read-only model.
int mdlElmdscr_undoableDelete(MSElementDescr* descr, ElementFilePos filePos, bool display);
// Reads the element at `filePos` of a model with its components into a new
// descriptor. displayableOnly: refuse (MDLERR_BADELEMENT) an element that is
// not drawn (a shared cell definition). *masterPos (may be null) gets the
// position read. MDLERR_BADARG for a deleted element or a position past the end.
int mdlElmdscr_readToMaster(MSElementDescr** descr, ElementFilePos filePos, DgnModelRefP model,
                            int displayableOnly, ElementFilePos* masterPos);
int mdlElement_offset(MSElement* el, const DPoint3d* delta);
int mdlElement_transform(MSElement* el, const Transform* t);
void mdlTMatrix_getIdentity(Transform* t);
// out = rotation (about x, then y, then z; radians) applied after `in` (null: identity).
void mdlTMatrix_rotateByAngles(Transform* out, const Transform* in, double xRadians, double yRadians, double zRadians);
// out = scaling applied after `in` (null: identity).
void mdlTMatrix_scale(Transform* out, const Transform* in, double sx, double sy, double sz);

// The selection set (key-in `select`).
bool mdlSelect_isActive();
// The selected elements' positions and models (in the order selected), as new
// arrays (free both with dlmSystem_mdlFree); *count their number.
int mdlSelect_returnPositions(ElementFilePos** positions, DgnModelRefP** models, int* count);
// Empties the selection set.
int mdlSelect_freeAll();
// Adds an element to the selection set (no double entries).
int mdlSelect_addElement(ElementFilePos filePos, DgnModelRefP model);
}

// ---------------------------------------------------------------- tool states

typedef void (*StateFunc_DataPoint)(const DPoint3d* point, int view);
typedef void (*StateFunc_Reset)();
typedef void (*StateFunc_Dynamics)(const DPoint3d* point, int view, int drawMode);
typedef void (*StateFunc_CommandCleanup)();
// Fence content function: called for each element of mdlFence_process; returns 0.
typedef int (*FenceFunc_Content)(MSElement* el, DgnModelRefP model, ElementFilePos filePos);
typedef int (*FenceFunc_Outline)();

extern "C" {
// Starts a primitive command: data points and resets go to the functions.
// The running command's cleanup runs first. commandId and promptId are members
// of the caller's command-name and prompt message lists (0: none).
int mdlState_startPrimitive(StateFunc_DataPoint dataPoint, StateFunc_Reset reset, int commandId,
                            int promptId);
// As above for a fence command; contents go to `content` through mdlFence_process.
int mdlState_startFenceCommand(FenceFunc_Content content, FenceFunc_Outline outline,
                               StateFunc_DataPoint dataPoint, StateFunc_Reset reset, int commandId,
                               int promptId, int fenceOption);
// Ends the running command (its cleanup runs) and starts the host's default command.
void mdlState_startDefaultCommand();
// Removes the data point, reset and dynamics functions of the running command.
void mdlState_clear();
// Shows dynamics once with a function at the current cursor.
int mdlState_dynamicUpdate(StateFunc_Dynamics dynamics, bool erase);
}

struct StateCallback {
    static StateFunc_Dynamics SetComplexDynamicsFunction(StateFunc_Dynamics f);
    static StateFunc_CommandCleanup SetCommandCleanupFunction(StateFunc_CommandCleanup f);
};
