// Scanning a model for elements, and walking a model with the models it
// references.
#pragma once

#include <host/basetypes.h>

// A range in the host's units of resolution: design coordinates times
// UOR_PER_UNIT, whole numbers. The host compares element ranges in these.
constexpr double UOR_PER_UNIT = 1000.0;
struct ScanRange {
    std::int64_t xlowlim, ylowlim, zlowlim;
    std::int64_t xhighlim, yhighlim, zhighlim;
};

typedef struct HostScanCriteria* ScanCriteriaP;
typedef struct HostModelRefIterator* ModelRefIteratorP;

// What a scan returns (mdlScanCriteria_setReturnType).
enum ScanReturnType : int { MSSCANCRIT_RETURN_FILEPOS = 1 };
// Answers of mdlScanCriteria_scan.
enum ScanStatus : int {
    END_OF_DGN = 10,      // no further element: nothing was returned
    BUFF_FULL = 11,       // the buffer holds one or more positions
    BUFF_TOO_SMALL = 12,  // the buffer cannot hold one position
};
// Models an iterator visits (bits, mdlModelRefIterator_create).
enum ModelRefIterateType : int {
    MRITERATE_Root = 1,              // the model given
    MRITERATE_PrimaryChildRefs = 2,  // the models it references directly
    MRITERATE_ChildRefs = 4,         // and those they reference, to any depth
};

extern "C" {
// A new scan: every element of the active model, no range or view test,
// elements of every kind (drawn or not), whole elements (cells are returned
// as their header). Null when memory is short.
ScanCriteriaP mdlScanCriteria_create();
// Frees a scan (null is ignored). Returns 0.
int mdlScanCriteria_free(ScanCriteriaP criteria);
// returnType: MSSCANCRIT_RETURN_FILEPOS (any other: MDLERR_BADARG).
// oneElementPerCall: each scan call returns one position (otherwise as many
// as the buffer holds). nestCells: also return the positions of the
// components of cells (this host holds components inside their cell, so it
// must be false; true gives MDLERR_BADARG).
int mdlScanCriteria_setReturnType(ScanCriteriaP criteria, int returnType, bool oneElementPerCall, bool nestCells);
// Only elements whose range overlaps `range` (touching counts); null: no range test.
int mdlScanCriteria_setRangeTest(ScanCriteriaP criteria, const ScanRange* range);
// Only elements shown in view `view` (1 to 8; 0 turns the test off) for
// `model`: the element's level is displayed in that view and the element is
// not invisible (header bit ELEMENT_PROPS_INVISIBLE).
int mdlScanCriteria_setViewTest(ScanCriteriaP criteria, int view, DgnModelRefP model);
// The model scanned (null: the active model). Restarts the scan.
int mdlScanCriteria_setModel(ScanCriteriaP criteria, DgnModelRefP model);
// Only drawn (graphic) elements: not shared cell definitions.
int mdlScanCriteria_setDrawnElements(ScanCriteriaP criteria);
// The next element(s) in file order that pass every test, deleted elements
// skipped. `buffer` of `bufferBytes` bytes gets their positions
// (ElementFilePos each); *numPositions (may be null) their number; *filePos
// (may be null) the first of them. Returns BUFF_FULL with at least one
// position, END_OF_DGN when the model holds no further one, BUFF_TOO_SMALL,
// or MDLERR_BADARG. Elements added to the model during a scan are found when
// their position lies ahead of it.
int mdlScanCriteria_scan(ScanCriteriaP criteria, ElementFilePos* buffer, int bufferBytes, int* numPositions,
                         ElementFilePos* filePos);

// `range` (design coordinates) in units of resolution, rounded outward.
// MDLERR_BADARG when a corner is not finite or lies beyond what 64 bits hold,
// or low exceeds high.
int mdlCnv_dRange3dToScanRange(ScanRange* scanRange, const DRange3d* range);

// A walk over `model` and the models it references (`iterateType` bits of
// ModelRefIterateType; `depth` 0: no limit, else the most reference levels).
// Each model comes once, the root first. Returns 0, MDLERR_BADARG or MDLERR_NODESIGN.
int mdlModelRefIterator_create(ModelRefIteratorP* iterator, DgnModelRefP model, int iterateType, int depth);
// The next model; null at the end.
DgnModelRefP mdlModelRefIterator_getNext(ModelRefIteratorP iterator);
// Frees the iterator and sets *iterator null.
void mdlModelRefIterator_free(ModelRefIteratorP* iterator);
}
