// Views: their parameters, display controls and updates, and the small
// geometry helpers that turn points between design and view axes.
//
// Views are numbered 1 to 8; the calls whose parameter is named `viewIndex`
// take the index 0 to 7 instead.
#pragma once

#include <host/basetypes.h>

constexpr int MAX_VIEWS = 8;

// Display controls of a view (mdlView_getDisplayControl).
enum ViewDisplayControl : int {
    VIEWCONTROL_TEXT = 9,             // text shown (always on in this host)
    VIEWCONTROL_LEVEL_SYMBOLOGY = 15, // elements drawn with their level's symbology
    VIEWCONTROL_FILL = 16,            // filled elements shown filled
};

extern "C" {
// The view's rotation (design to view axes). Returns 0 or MDLERR_BADARG.
int mdlRMatrix_fromView(RotMatrix* rMatrix, int view, bool unused);
// View parameters: origin (lower-left in view axes, given in design
// coordinates), delta (extent along the view axes), rotation. Any may be null.
int mdlView_getParameters(DPoint3d* origin, DPoint3d* center, DPoint3d* delta, RotMatrix* rotation,
                          int view);
bool mdlView_isVisible(int viewIndex);
// Redraws one view; recorded by the host.
int mdlView_updateSingle(int viewIndex);
// One display control of a view (ViewDisplayControl): true when it is on.
// False for an unknown control or view.
bool mdlView_getDisplayControl(int control, int viewIndex);

// Geometry helpers.
void mdlRMatrix_fromAngle(RotMatrix* rMatrix, double radians);
void mdlRMatrix_rotatePoint(DPoint3d* point, const RotMatrix* rMatrix);
void mdlRMatrix_unrotatePoint(DPoint3d* point, const RotMatrix* rMatrix);
void mdlRMatrix_rotatePointArray(DPoint3d* points, const RotMatrix* rMatrix, int count);
double mdlVec_magnitude(const DPoint3d* v);
double mdlVec_distance(const DPoint3d* a, const DPoint3d* b);
}
