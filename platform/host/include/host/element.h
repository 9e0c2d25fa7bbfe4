// Elements (lines, line strings, shapes), element descriptors, transient
// elements, the fence, views, tool states and the small geometry helpers.
#pragma once

#include <host/basetypes.h>

// Element types. An ellipse holds its centre in vertex[0] and its two radii in
// vertex[1].x and vertex[1].y (numVerts 2); the host's ellipses are circles.
enum ElementType : int { LINE_ELM = 3, LINE_STRING_ELM = 4, SHAPE_ELM = 6, ELLIPSE_ELM = 15 };
// Draw modes of element display and dynamics.
enum DrawMode : int { DRAW_MODE_Normal = 0, DRAW_MODE_Erase = 1, DRAW_MODE_Hilite = 2,
                      DRAW_MODE_TempDraw = 3 };

// Most vertices an element holds.
constexpr int MAX_VERTICES = 5000;

// One element: its type, symbology and vertices in design coordinates.
struct MSElement {
    std::int32_t type;
    std::uint32_t color;   // element colour index 0 to 255
    std::uint32_t weight;  // 0 to 31
    std::int32_t style;    // 0 to 7
    std::int32_t filled;
    std::int32_t numVerts;
    DPoint3d vertex[MAX_VERTICES];
};
typedef const MSElement* MSElementCP;

// An element with its components (a chain through `next`).
struct MSElementDescr {
    MSElementDescr* next = nullptr;
    MSElement el;
};

extern "C" {
// Shape (closed: the first vertex is repeated at the end when it is not) from
// vertices; `in` (may be null) gives the symbology. Returns 0 or MDLERR_BADARG.
int mdlShape_create(MSElement* out, const MSElement* in, const DPoint3d* points, int numVerts, int fillMode);
int mdlLine_create(MSElement* out, const MSElement* in, const DPoint3d* points);
int mdlLineString_create(MSElement* out, const MSElement* in, const DPoint3d* points, int numVerts);
// Any argument may be null (left unchanged).
int mdlElement_setSymbology(MSElement* el, const std::uint32_t* color, const std::uint32_t* weight,
                            const std::int32_t* style);
// Shows an element for a moment (dynamics, highlight); recorded by the host.
int mdlElement_display(const MSElement* el, int drawMode);
// Adds the element to the end of the active model (undoable). *filePos gets its position.
int mdlElement_add(const MSElement* el, ElementFilePos* filePos);

// New descriptor holding a copy of `el`, appended to `header` when given.
int mdlElmdscr_new(MSElementDescr** out, MSElementDescr* header, const MSElement* el);
void mdlElmdscr_freeAll(MSElementDescr** descr);
// Vertices of the element, as a newly allocated array (free it with
// dlmSystem_mdlFree). `tolerance` is the largest chord error in design units:
// an ellipse is stroked into as many points as that needs (closed).
int mdlElmdscr_stroke(DPoint3d** points, int* numPoints, const MSElementDescr* descr, double tolerance);

// Transient elements: drawn in the views in `viewMask` (bit 0 view 1) until freed.
TransDescrP mdlTransient_addElement(TransDescrP transient, const MSElement* el, int viewMask, int drawMode);
void mdlTransient_eraseDisplay(TransDescrP transient);
void mdlTransient_free(TransDescrP* transient, bool eraseFirst);

// ------------------------------------------------------------------ the fence

bool mdlFence_isDefined();
// The fence shape as a new descriptor. MDLERR_NOFENCE without a fence.
int mdlFence_toElement(MSElementDescr** descr);
// Makes a closed shape the fence of a view (1 to 8).
int mdlFence_fromShape(const MSElement* shape, int view, bool display);
int mdlFence_fromElement(const MSElementDescr* descr, int view);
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
// Position and model of the element being processed (which 1: the current
// element of mdlFence_process or mdlModify_elementSingle). Returns the position.
ElementFilePos mdlElement_getFilePos(int which, DgnModelRefP* model);
// Hands a copy of the element at `filePos` to `func`; when it answers
// MODIFY_STATUS_REPLACE the result replaces the element (MODIFY_REPLACE) or is
// added as a new element (MODIFY_COPY). Undoable. `elementKind` and `flags` are not used.
int mdlModify_elementSingle(DgnModelRefP model, ElementFilePos filePos, int elementKind, int mode, ModifyFunc func,
                            void* params, int flags);
// Deletes the element at `filePos` of the active model (undoable). `descr` may be null.
int mdlElmdscr_undoableDelete(MSElementDescr* descr, ElementFilePos filePos, bool display);
// Reads the element at `filePos` of a model into a new descriptor.
int mdlElmdscr_readToMaster(MSElementDescr** descr, ElementFilePos filePos, DgnModelRefP model, int unused,
                            void* reserved);
int mdlElement_offset(MSElement* el, const DPoint3d* delta);
int mdlElement_transform(MSElement* el, const Transform* t);
void mdlTMatrix_getIdentity(Transform* t);
// out = rotation (about x, then y, then z; radians) applied after `in` (null: identity).
void mdlTMatrix_rotateByAngles(Transform* out, const Transform* in, double xRadians, double yRadians, double zRadians);
// out = scaling applied after `in` (null: identity).
void mdlTMatrix_scale(Transform* out, const Transform* in, double sx, double sy, double sz);

// The selection set (key-in `select`).
bool mdlSelect_isActive();
// The selected elements' positions and models, as new arrays (free them with dlmSystem_mdlFree).
int mdlSelect_returnPositions(ElementFilePos** positions, DgnModelRefP** models, int* count);
int mdlSelect_freeAll();
}

// --------------------------------------------------------------------- views

// Views are numbered 1 to 8 (index 0 to 7 in the calls that say so).
constexpr int MAX_VIEWS = 8;

extern "C" {
// The view's rotation (design to view axes). Returns 0 or MDLERR_BADARG.
int mdlRMatrix_fromView(RotMatrix* rMatrix, int view, bool unused);
// View parameters: origin (lower-left in view axes, given in design
// coordinates), delta (extent along the view axes), rotation. Any may be null.
int mdlView_getParameters(DPoint3d* origin, DPoint3d* center, DPoint3d* delta, RotMatrix* rotation,
                          int view);
// Index 0 to 7.
bool mdlView_isVisible(int viewIndex);
// Redraws one view (index 0 to 7); recorded by the host.
int mdlView_updateSingle(int viewIndex);
// Display control `control` of a view (16: fill display).
bool mdlView_getDisplayControl(int control, int viewIndex);

// Geometry helpers.
void mdlRMatrix_fromAngle(RotMatrix* rMatrix, double radians);
void mdlRMatrix_rotatePoint(DPoint3d* point, const RotMatrix* rMatrix);
void mdlRMatrix_unrotatePoint(DPoint3d* point, const RotMatrix* rMatrix);
void mdlRMatrix_rotatePointArray(DPoint3d* points, const RotMatrix* rMatrix, int count);
double mdlVec_magnitude(const DPoint3d* v);
double mdlVec_distance(const DPoint3d* a, const DPoint3d* b);

// Element colour index of the nearest colour of the active colour table.
int mdlColor_elementColorFromRGB(std::uint32_t* color, int red, int green, int blue, DgnModelRefP model);
int mdlColor_elementColorToRGB(int* red, int* green, int* blue, std::uint32_t color, DgnModelRefP model);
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
