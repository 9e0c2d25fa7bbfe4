// Clip descriptors: an area (the fence) that elements are tested against and
// cut by.
#pragma once

#include <host/element.h>

typedef struct HostClip* ClipDescrP;

extern "C" {
// A clip of the fence as it is now (its outline and view); later changes of
// the fence do not change it. Returns 0, MDLERR_NOFENCE or MDLERR_BADARG.
int mdlClip_getFence(ClipDescrP* clip);
// Frees a clip and sets *clip null.
void mdlClip_free(ClipDescrP* clip);
// Whether an element (with its components) lies inside the clip area as seen
// in view `view` (1 to 8). overlap true: an element partly inside counts as
// inside; false: it must lie wholly inside. A filled element counts by its
// area (a filled shape around the whole fence is inside with overlap);
// others by their lines. False for a null element or clip.
bool mdlClip_isElemInside(const MSElementDescr* descr, ClipDescrP clip, int view, bool overlap);
// Cuts an element (with its components) by the clip area into new chains of
// descriptors (linked through `next`): *inside the parts inside the area,
// *outside those outside it. Either may be null (those parts are not kept);
// a side with no parts is set null.
//
// Notes: 1. Lines, line strings, curves, arcs and unfilled closed elements
//           are cut along their lines: parts are lines, line strings and arcs
//           (an arc's parts are arcs of the same ellipse).
//        2. Filled closed elements and filled grouped holes are cut as areas:
//           parts are filled shapes (complex shapes of line strings past
//           MAX_VERTICES points), and a part with holes is a grouped hole.
//        3. Cells, text, text nodes, dimensions, multi-lines, shared cells,
//           patterns and custom line styles are cut by their components
//           (text by its glyph outlines).
//        4. Parts keep the element's symbology and level.
// Returns 0, MDLERR_BADARG or MDLERR_BADELEMENT.
int mdlClip_element(MSElementDescr** inside, MSElementDescr** outside, const MSElementDescr* descr,
                    DgnModelRefP model, ClipDescrP clip, int view);
}
