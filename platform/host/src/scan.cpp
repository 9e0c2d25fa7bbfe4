// Scanning a model for elements (range, view and drawn-element tests) and
// walking a model with the models it references.
#include "elem.h"

#include <host/scan.h>

#include <cmath>

// State behind a scan-criteria handle: the filters that passes() applies, plus a cursor.
// Successive scans resume where the last one stopped. Selecting a model resets the cursor to the
// first element.
struct HostScanCriteria {
    HostModelRef* model = nullptr;   // null: the active model when the scan starts
    bool oneAtATime = false;
    bool rangeTest = false;
    ScanRange range{};
    int view = 0;                    // 0: no view test
    bool drawnOnly = false;
    // Index into the model's element vector of the next element to test. Deleted elements keep
    // their slots, so indices stay valid as positions.
    ElementFilePos next = 0;
    bool started = false;
};

// Holds the whole list of models, built when the iterator is created; next is the index of the
// model to hand out next.
struct HostModelRefIterator {
    std::vector<HostModelRef*> models;
    std::size_t next = 0;
};

namespace {

// A design coordinate in units of resolution, rounded down (low) or up (high).
bool toUor(double v, bool up, std::int64_t* out) {
    // Low limits round down and high limits round up, so the box never shrinks. For example, a
    // scaled value of 2.3 gives 2 as a low limit and 3 as a high one.
    const double u = up ? std::ceil(v * UOR_PER_UNIT) : std::floor(v * UOR_PER_UNIT);
    // 2^63 and beyond do not fit.
    if (!std::isfinite(u) || u >= 9.2233720368547758e18 || u < -9.2233720368547758e18) return false;
    *out = static_cast<std::int64_t>(u);
    return true;
}

// Fails on a range inverted on any axis, or a coordinate outside int64. On failure s may be partly
// written, so callers convert into a local first.
bool rangeToUor(const DRange3d& r, ScanRange* s) {
    return r.low.x <= r.high.x && r.low.y <= r.high.y && r.low.z <= r.high.z && toUor(r.low.x, false, &s->xlowlim) &&
           toUor(r.low.y, false, &s->ylowlim) && toUor(r.low.z, false, &s->zlowlim) &&
           toUor(r.high.x, true, &s->xhighlim) && toUor(r.high.y, true, &s->yhighlim) &&
           toUor(r.high.z, true, &s->zhighlim);
}

bool overlaps(const ScanRange& a, const ScanRange& b) {
    return a.xlowlim <= b.xhighlim && b.xlowlim <= a.xhighlim && a.ylowlim <= b.yhighlim && b.ylowlim <= a.yhighlim &&
           a.zlowlim <= b.zhighlim && b.zlowlim <= a.zhighlim;
}

// Deleted elements never pass. An element whose range cannot be converted fails only when a range
// test is set.
bool passes(const HostScanCriteria& c, const Elem& e) {
    if (e.deleted) return false;
    if (c.drawnOnly && e.type == SHARED_CELL_DEF_ELM) return false;
    if (c.view && !shownInView(e, c.view)) return false;
    if (c.rangeTest) {
        ScanRange r;
        if (!rangeToUor(e.range, &r) || !overlaps(r, c.range)) return false;
    }
    return true;
}

}  // namespace

// On allocation failure mdlErrno is set through fail and null is returned.
ScanCriteriaP mdlScanCriteria_create() {
    try {
        return new HostScanCriteria;
    } catch (const std::bad_alloc&) {
        fail(MDLERR_INSFMEMORY);
        return nullptr;
    }
}

int mdlScanCriteria_free(ScanCriteriaP c) {
    delete c;
    return 0;
}

// Only file-position results without nested cells are accepted.
int mdlScanCriteria_setReturnType(ScanCriteriaP c, int returnType, bool oneElementPerCall, bool nestCells) {
    if (!c || returnType != MSSCANCRIT_RETURN_FILEPOS || nestCells) return fail(MDLERR_BADARG);
    c->oneAtATime = oneElementPerCall;
    return 0;
}

// A null range turns the range test off. An inverted range is refused and leaves the criteria
// unchanged.
int mdlScanCriteria_setRangeTest(ScanCriteriaP c, const ScanRange* range) {
    if (!c) return fail(MDLERR_BADARG);
    if (range && (range->xlowlim > range->xhighlim || range->ylowlim > range->yhighlim || range->zlowlim > range->zhighlim))
        return fail(MDLERR_BADARG);
    c->rangeTest = range != nullptr;
    if (range) c->range = *range;
    return 0;
}

// The model is only checked, not stored; view 0 turns the view test off.
int mdlScanCriteria_setViewTest(ScanCriteriaP c, int view, DgnModelRefP model) {
    if (!c || view < 0 || view > MAX_VIEWS || (model && !modelOf(model))) return fail(MDLERR_BADARG);
    c->view = view;
    return 0;
}

// A null model resolves to the active model. The error tells "no design open" apart from a bad
// handle.
int mdlScanCriteria_setModel(ScanCriteriaP c, DgnModelRefP model) {
    if (!c) return fail(MDLERR_BADARG);
    HostModelRef* m = modelOf(model);
    if (!m) return fail(S().designOpen ? MDLERR_BADARG : MDLERR_NODESIGN);
    c->model = m;
    c->next = 0;
    c->started = false;
    return 0;
}

int mdlScanCriteria_setDrawnElements(ScanCriteriaP c) {
    if (!c) return fail(MDLERR_BADARG);
    c->drawnOnly = true;
    return 0;
}

// Tests elements from the cursor on, storing indices that pass until the buffer or the model runs
// out. For example, with room for 3, elements 0..4 and 1 deleted, the first call yields 0,2,3 and
// the second yields 4, both as BUFF_FULL. The third call finds nothing and returns END_OF_DGN.
int mdlScanCriteria_scan(ScanCriteriaP c, ElementFilePos* buffer, int bufferBytes, int* numPositions,
                         ElementFilePos* filePos) {
    if (numPositions) *numPositions = 0;
    if (!c || !buffer) return fail(MDLERR_BADARG);
    // Returned without fail, so mdlErrno is left as it was.
    if (bufferBytes < static_cast<int>(sizeof(ElementFilePos))) return BUFF_TOO_SMALL;
    // The active model is bound on the first scan and kept for later calls.
    if (!c->model) {
        c->model = modelOf(nullptr);
        if (!c->model) return fail(MDLERR_NODESIGN);
    }
    // The stored pointer is matched against the session's live models before use.
    bool known = false;
    for (const auto& m : S().models) known = known || m.get() == c->model;
    if (!known) return fail(MDLERR_BADARG);  // the design was closed
    const std::size_t room = c->oneAtATime ? 1 : static_cast<std::size_t>(bufferBytes) / sizeof(ElementFilePos);
    std::size_t n = 0;
    const auto& elements = c->model->elements;
    while (c->next < elements.size() && n < room) {
        const ElementFilePos pos = c->next++;
        if (passes(*c, elements[pos])) buffer[n++] = pos;
    }
    if (n == 0) return END_OF_DGN;
    if (numPositions) *numPositions = static_cast<int>(n);
    if (filePos) *filePos = buffer[0];
    return BUFF_FULL;
}

int mdlCnv_dRange3dToScanRange(ScanRange* scanRange, const DRange3d* range) {
    if (!scanRange || !range) return fail(MDLERR_BADARG);
    ScanRange r;
    if (!rangeToUor(*range, &r)) return fail(MDLERR_BADARG);
    *scanRange = r;
    return 0;
}

// Root is listed only with MRITERATE_Root. ChildRefs descends depth levels, with 0 meaning
// unlimited; PrimaryChildRefs descends one level. References are matched by name, and seen lists
// each model once. For example, A referencing B, and B referencing A and C, lists B then C.
int mdlModelRefIterator_create(ModelRefIteratorP* iterator, DgnModelRefP model, int iterateType, int depth) {
    if (!iterator || iterateType <= 0 || depth < 0) return fail(MDLERR_BADARG);
    *iterator = nullptr;
    if (!S().designOpen) return fail(MDLERR_NODESIGN);
    HostModelRef* root = modelOf(model);
    if (!root) return fail(MDLERR_BADARG);
    // On an exception *iterator stays null and a status is returned.
    return firewall([&] {
        auto* it = new HostModelRefIterator;
        std::vector<HostModelRef*> seen{root};
        if (iterateType & MRITERATE_Root) it->models.push_back(root);
        // Breadth first: the root's references, then theirs.
        std::vector<HostModelRef*> level{root};
        const int maxDepth = (iterateType & MRITERATE_ChildRefs) ? (depth ? depth : INT32_MAX)
                             : (iterateType & MRITERATE_PrimaryChildRefs) ? 1 : 0;
        for (int d = 0; d < maxDepth && !level.empty(); ++d) {
            std::vector<HostModelRef*> nextLevel;
            for (HostModelRef* m : level)
                for (const std::string& name : m->references)
                    for (const auto& o : S().models)
                        if (o->name == name && std::find(seen.begin(), seen.end(), o.get()) == seen.end()) {
                            seen.push_back(o.get());
                            it->models.push_back(o.get());
                            nextLevel.push_back(o.get());
                        }
            level = nextLevel;
        }
        *iterator = it;
        return 0;
    });
}

DgnModelRefP mdlModelRefIterator_getNext(ModelRefIteratorP it) {
    if (!it || it->next >= it->models.size()) return nullptr;
    return it->models[it->next++];
}

// The handle is cleared, so a second call deletes nothing.
void mdlModelRefIterator_free(ModelRefIteratorP* it) {
    if (!it) return;
    delete *it;
    *it = nullptr;
}
