// The host's elements: scanning with range, view and drawn-element tests, the
// header bit scans leave to the caller, file positions, references, the fence
// clip (inside and outside parts), stroking, text glyph outlines, component
// expansion, symbology, undoable deletion and the place key-ins.
#include "host_fixture.h"

#include <host/handler.h>
#include <host/shown.h>

#include <cmath>
#include <cstring>
#include <map>

using hosttest::HostFixture;
using nlohmann::json;

namespace {

// The 16-bit word at offset 2 of an element's header.
std::uint16_t headerWord1(const MSElement& el) {
    // Copied with memcpy rather than read through a cast pointer, so the read has no alignment or
    // strict-aliasing trouble; the two bytes come out in the host's own byte order.
    std::uint16_t w;
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(&el) + 2, sizeof w);
    return w;
}

// Half the absolute shoelace sum over consecutive pairs only. The pair from the last point back to
// the first is never added, so the result is the enclosed area only when the last point repeats
// the first, as in closed shapes. Example: (0,0),(10,0),(10,10),(0,10),(0,0) gives terms 0, 100,
// 100 and 0, so 200/2 = 100. The absolute value makes either winding positive.
double shoelace(const DPoint3d* p, int n) {
    double a = 0;
    for (int i = 0; i + 1 < n; ++i) a += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
    return std::fabs(a) / 2;
}

// Every descriptor of a chain.
std::vector<const MSElementDescr*> chain(const MSElementDescr* d) {
    // Follows only the next links from d, never into components; a null start gives an empty
    // vector.
    std::vector<const MSElementDescr*> out;
    for (; d; d = d->next) out.push_back(d);
    return out;
}

// Helpers shared by every test: write a design file and open it, scan a model for file positions,
// read a descriptor at a position, and turn a polygon into the fence's clip.
class Elements : public HostFixture {
  protected:
    // A design whose active model "Sheet" holds `elements` and references
    // "Survey" (holding `survey`).
    void design(const json& elements, const json& survey = json::array(), const json& extra = json::object()) {
        // Keys of extra are kept except "models", which is always replaced by Sheet and Survey.
        // View 1 over 0..20 is added only when extra names no views, so a test passing its own
        // views must list every view it needs.
        json d = extra;
        d["models"] = json::array({json{{"name", "Sheet"}, {"references", {"Survey"}}, {"elements", elements}},
                                   json{{"name", "Survey"}, {"elements", survey}}});
        if (!d.contains("views")) d["views"] = json::array({json{{"number", 1}, {"origin", {0, 0}}, {"extent", {20, 20}}}});
        // openDesign answers an empty string on success and a message otherwise. An ASSERT inside
        // this helper ends only the helper, not the calling test.
        std::ofstream(path("design.json")) << d.dump(2);
        ASSERT_EQ(hostsim::openDesign(path("design.json")), "");
    }
    std::vector<ElementFilePos> scan(DgnModelRefP model, const DRange3d* range, int view, bool drawn) {
        // Returns file positions rather than elements. Each optional test is set only when asked
        // for: a null range, view 0 or drawn false leaves that filter off.
        ScanCriteriaP c = mdlScanCriteria_create();
        EXPECT_EQ(mdlScanCriteria_setReturnType(c, MSSCANCRIT_RETURN_FILEPOS, true, false), 0);
        EXPECT_EQ(mdlScanCriteria_setModel(c, model), 0);
        if (range) {
            ScanRange r;
            // The double-precision range is converted to the scan's own range type before it is
            // set as the range test.
            EXPECT_EQ(mdlCnv_dRange3dToScanRange(&r, range), 0);
            EXPECT_EQ(mdlScanCriteria_setRangeTest(c, &r), 0);
        }
        if (view) {
            EXPECT_EQ(mdlScanCriteria_setViewTest(c, view, model), 0);
        }
        if (drawn) {
            EXPECT_EQ(mdlScanCriteria_setDrawnElements(c), 0);
        }
        std::vector<ElementFilePos> found;
        ElementFilePos buffer[256], pos;
        int n;
        // The scan is called until it stops reporting BUFF_FULL. Each round is expected to yield
        // exactly one position, taken from pos; the buffer only gives the call room.
        while (mdlScanCriteria_scan(c, buffer, sizeof buffer, &n, &pos) == BUFF_FULL) {
            EXPECT_EQ(n, 1);
            found.push_back(pos);
        }
        // The criteria are freed after the loop ends; the collected positions do not depend on
        // them.
        mdlScanCriteria_free(c);
        return found;
    }
    // Reads from the active model unless another is given. The caller owns the descriptor and
    // frees it with mdlElmdscr_freeAll.
    MSElementDescr* read(ElementFilePos pos, DgnModelRefP model = nullptr) {
        MSElementDescr* d = nullptr;
        EXPECT_EQ(mdlElmdscr_readToMaster(&d, pos, model ? model : mdlModelRef_getActive(), 0, nullptr), 0);
        return d;
    }
    // The points become a shape at z 0 and then the fence, whose clip is returned. The caller
    // frees it with mdlClip_free. The shape itself is freed by its unique_ptr once the fence is
    // made.
    ClipDescrP fence(std::vector<std::pair<double, double>> pts) {
        std::vector<DPoint3d> p;
        for (auto& q : pts) p.push_back(DPoint3d{q.first, q.second, 0});
        auto shape = std::make_unique<MSElement>();
        EXPECT_EQ(mdlShape_create(shape.get(), nullptr, p.data(), static_cast<int>(p.size()), 0), 0);
        EXPECT_EQ(mdlFence_fromShape(shape.get(), 1, false), 0);
        ClipDescrP clip = nullptr;
        EXPECT_EQ(mdlClip_getFence(&clip), 0);
        return clip;
    }
};

// A line from (1,1) to (3,1), used both as a top-level element and as a cell component.
const json kLine = json{{"type", "line"}, {"points", {{1, 1}, {3, 1}}}};

}  // namespace

TEST_F(Elements, ModifyingACellMovesItsComponentsWithItsHeader) {
    design(json::array({json{{"type", "cell"}, {"name", "C"}, {"origin", {1, 1}}, {"components", {kLine, kLine}}}}));
    DgnModelRefP sheet = mdlModelRef_getActive();
    // Moves the element 10 units along x and returns the replace status, so the changed element is
    // written back.
    const ModifyFunc moveRight = [](MSElement* el, void*, DgnModelRefP, ElementFilePos) {
        const DPoint3d by{10, 0, 0};
        mdlElement_offset(el, &by);
        return static_cast<int>(MODIFY_STATUS_REPLACE);
    };
    // Collects the header range's low x, then each component's first vertex x. The cell at (1,1)
    // with two kLine components gives {1, 1, 1}.
    const auto lowX = [&](ElementFilePos pos) {
        std::vector<double> x;
        MSElementDescr* cell = read(pos);
        x.push_back(cell->el.range.low.x);
        for (MSElementDescr* c = cell->components; c; c = c->next) x.push_back(c->el.vertex[0].x);
        mdlElmdscr_freeAll(&cell);
        return x;
    };
    // A copy is written as a new element at position 1, after the only element at 0. The test
    // expects the copy's components to move with the header.
    ASSERT_EQ(mdlModify_elementSingle(sheet, 0, 1, MODIFY_COPY, moveRight, nullptr, 0), 0);
    EXPECT_EQ(lowX(0), (std::vector<double>{1, 1, 1})) << "the original stays";
    EXPECT_EQ(lowX(1), (std::vector<double>{11, 11, 11})) << "the copy moved whole";
    // Replace rewrites position 0 in place. Undo must then restore both header and components to x
    // 1.
    ASSERT_EQ(mdlModify_elementSingle(sheet, 0, 1, MODIFY_REPLACE, moveRight, nullptr, 0), 0);
    EXPECT_EQ(lowX(0), (std::vector<double>{11, 11, 11}));
    ASSERT_EQ(hostsim::keyin("undo"), "");
    EXPECT_EQ(lowX(0), (std::vector<double>{1, 1, 1})) << "undone whole";
}

TEST_F(Elements, ScansTestRangesViewsAndDrawnElementsAndLeaveTheInvisibleBitToTheCaller) {
    design(json::array({
               json{{"type", "line"}, {"points", {{1, 1}, {3, 1}}}},                             // 0
               json{{"type", "line"}, {"points", {{10, 10}, {12, 12}}}, {"level", 2}},          // 1: level off in view 2
               json{{"type", "sharedcelldef"}, {"name", "D"}, {"components", {kLine}}},          // 2: not drawn
               json{{"type", "ellipse"}, {"center", {15, 5}}, {"radius", 2}},                    // 3: x 13..17
               json{{"type", "line"}, {"points", {{5, 5}, {6, 6}}}, {"invisible", true}},        // 4
           }),
           json::array({kLine}),
           json{{"views", {{{"number", 1}, {"origin", {0, 0}}, {"extent", {20, 20}}},
                           {{"number", 2}, {"levelsOff", {2}}}}}});
    DgnModelRefP sheet = mdlModelRef_getActive();
    struct Case {
        const char* label;
        DRange3d range;
        bool useRange;
        int view;
        bool drawn;
        std::vector<ElementFilePos> expected;
    };
    const Case cases[] = {
        {"everything", {}, false, 0, false, {0, 1, 2, 3, 4}},
        {"drawn only", {}, false, 0, true, {0, 1, 3, 4}},
        {"range over the first line", {{0, 0, 0}, {2, 2, 0}}, true, 0, true, {0}},
        {"range touching the ellipse's left edge", {{12, 4, 0}, {13, 5, 0}}, true, 0, true, {3}},
        {"range between elements", {{7, 7, 0}, {9, 9, 0}}, true, 0, true, {}},
        {"view 2 has level 2 off; invisible elements pass", {}, false, 2, true, {0, 3}},
    };
    // The range is passed only when useRange is set; otherwise the zero-initialised range would
    // become a real range test.
    for (const Case& c : cases) EXPECT_EQ(scan(sheet, c.useRange ? &c.range : nullptr, c.view, c.drawn), c.expected) << c.label;
    // The invisible element passes scans without a view test; its header says so.
    MSElementDescr* d = read(4);
    EXPECT_EQ(headerWord1(d->el) & 0x4000, 0x4000);
    mdlElmdscr_freeAll(&d);
    d = read(0);
    EXPECT_EQ(headerWord1(d->el) & 0x4000, 0);
    mdlElmdscr_freeAll(&d);
}

TEST_F(Elements, EndOfFilePositionsReferencesAndReadsToMaster) {
    design(json::array({kLine, json{{"type", "cell"}, {"name", "C"}, {"origin", {0, 0}}, {"components", {kLine, kLine}}}}),
           json::array({json{{"type", "arc"}, {"center", {5, 5}}, {"radius", 1}, {"start", 0}, {"sweep", 90}}}));
    DgnModelRefP sheet = mdlModelRef_getActive();
    // Two top-level elements give end-of-file position 2; the cell and its two components together
    // take the one position 1.
    EXPECT_EQ(mdlElement_getFilePos(FILEPOS_EOF, &sheet), 2u);
    auto el = std::make_unique<MSElement>();
    DPoint3d pts[2] = {{0, 0, 0}, {1, 1, 0}};
    ASSERT_EQ(mdlLine_create(el.get(), nullptr, pts), 0);
    ElementFilePos added;
    ASSERT_EQ(mdlElement_add(el.get(), &added), 0);
    EXPECT_EQ(added, 2u) << "the new element takes the former end-of-file position";
    // Adding one element moves the end-of-file position from 2 to 3.
    EXPECT_EQ(mdlElement_getFilePos(FILEPOS_EOF, &sheet), 3u);

    ModelRefIteratorP it = nullptr;
    // Root plus primary child references yields the sheet first, then the referenced Survey model,
    // and nothing else.
    ASSERT_EQ(mdlModelRefIterator_create(&it, sheet, MRITERATE_Root | MRITERATE_PrimaryChildRefs, 0), 0);
    std::vector<DgnModelRefP> models;
    while (DgnModelRefP m = mdlModelRefIterator_getNext(it)) models.push_back(m);
    mdlModelRefIterator_free(&it);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0], sheet);
    EXPECT_FALSE(mdlModelRef_isActiveModel(models[1]));
    // Positions count per model: Survey's single arc is at 0 even though the sheet also has an
    // element at 0.
    EXPECT_EQ(scan(models[1], nullptr, 1, true), std::vector<ElementFilePos>{0});

    // A cell is read whole, with its components.
    MSElementDescr* cell = read(1);
    EXPECT_EQ(cell->el.type, CELL_HEADER_ELM);
    EXPECT_EQ(chain(cell->components).size(), 2u);
    MSElementDescr* copy = nullptr;
    // Duplicating a single descriptor keeps its component chain, so the copy also has two
    // components. Each copy is freed separately.
    ASSERT_EQ(mdlElmdscr_duplicateSingle(&copy, cell), 0);
    EXPECT_EQ(chain(copy->components).size(), 2u);
    mdlElmdscr_freeAll(&copy);
    mdlElmdscr_freeAll(&cell);
    MSElementDescr* none = nullptr;
    // Position 3 is now the end of file, so reading there fails with MDLERR_BADARG and not with a
    // null descriptor.
    EXPECT_EQ(mdlElmdscr_readToMaster(&none, 3, sheet, 0, nullptr), MDLERR_BADARG) << "past the end";
}

TEST_F(Elements, TheFenceClipCutsLinesShapesArcsAndAreasIntoInsideAndOutsideParts) {
    design(json::array());
    // A 10 by 10 fence with corners (0,0) and (10,10). The same clip is reused across each design
    // the lambda opens.
    ClipDescrP clip = fence({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // Returns two flags. The first is true when the element overlaps the fence; the second is true
    // only when the element lies wholly inside, as the cases below bear out. The in and out chains
    // belong to the caller, which frees them before the next case.
    auto parts = [&](const json& element, MSElementDescr** in, MSElementDescr** out) {
        MSElementDescr* descr = nullptr;
        // Elements are made through a design of their own so that every type is at hand.
        std::ofstream(path("one.json")) << json{{"models", {{{"name", "Sheet"}, {"elements", {element}}}}}}.dump();
        EXPECT_EQ(hostsim::openDesign(path("one.json")), "");
        EXPECT_EQ(mdlElmdscr_readToMaster(&descr, 0, mdlModelRef_getActive(), 0, nullptr), 0);
        EXPECT_EQ(mdlClip_element(in, out, descr, mdlModelRef_getActive(), clip, 1), 0);
        bool inside = mdlClip_isElemInside(descr, clip, 1, true), whole = mdlClip_isElemInside(descr, clip, 1, false);
        mdlElmdscr_freeAll(&descr);
        return std::make_pair(inside, whole);
    };
    MSElementDescr *in = nullptr, *out = nullptr;

    // A line crossing the left edge: cut exactly there.
    auto flags = parts(json{{"type", "line"}, {"points", {{-5, 5}, {5, 5}}}}, &in, &out);
    EXPECT_TRUE(flags.first);
    EXPECT_FALSE(flags.second);
    ASSERT_EQ(chain(in).size(), 1u);
    ASSERT_EQ(chain(out).size(), 1u);
    EXPECT_EQ(in->el.type, LINE_ELM);
    EXPECT_DOUBLE_EQ(in->el.vertex[0].x, 0);
    EXPECT_DOUBLE_EQ(in->el.vertex[1].x, 5);
    EXPECT_DOUBLE_EQ(out->el.vertex[0].x, -5);
    EXPECT_DOUBLE_EQ(out->el.vertex[1].x, 0);
    mdlElmdscr_freeAll(&in);
    mdlElmdscr_freeAll(&out);

    // A line wholly outside stays whole on the outside.
    flags = parts(json{{"type", "line"}, {"points", {{20, 20}, {30, 30}}}}, &in, &out);
    EXPECT_FALSE(flags.first);
    EXPECT_EQ(in, nullptr);
    ASSERT_EQ(chain(out).size(), 1u);
    EXPECT_DOUBLE_EQ(out->el.vertex[1].x, 30);
    mdlElmdscr_freeAll(&out);

    // An unfilled shape over the right edge: its lines are cut; the outside
    // part is one line string around the far side.
    flags = parts(json{{"type", "shape"}, {"points", {{5, 2}, {15, 2}, {15, 8}, {5, 8}}}}, &in, &out);
    ASSERT_EQ(chain(in).size(), 1u);
    ASSERT_EQ(chain(out).size(), 1u);
    EXPECT_EQ(out->el.type, LINE_STRING_ELM);
    EXPECT_EQ(out->el.numVerts, 4);
    EXPECT_DOUBLE_EQ(out->el.vertex[0].x, 10);
    EXPECT_DOUBLE_EQ(out->el.vertex[3].x, 10);
    EXPECT_EQ(in->el.numVerts, 4) << "10,8 5,8 5,2 10,2";
    mdlElmdscr_freeAll(&in);
    mdlElmdscr_freeAll(&out);

    // The same shape filled is cut as an area: two filled shapes of 30 units each.
    flags = parts(json{{"type", "shape"}, {"filled", true}, {"fillColor", 4}, {"points", {{5, 2}, {15, 2}, {15, 8}, {5, 8}}}},
                  &in, &out);
    ASSERT_EQ(chain(in).size(), 1u);
    ASSERT_EQ(chain(out).size(), 1u);
    EXPECT_TRUE(mdlElement_isFilled(&in->el));
    EXPECT_EQ(out->el.fillColor, 4u);
    EXPECT_NEAR(shoelace(in->el.vertex, in->el.numVerts), 30, 1e-9);
    EXPECT_NEAR(shoelace(out->el.vertex, out->el.numVerts), 30, 1e-9);
    mdlElmdscr_freeAll(&in);
    mdlElmdscr_freeAll(&out);

    // A filled shape around the whole fence: overlapping by its area; the
    // outside part is a grouped hole (the fence cut out of it).
    flags = parts(json{{"type", "shape"}, {"filled", true}, {"points", {{-5, -5}, {15, -5}, {15, 15}, {-5, 15}}}}, &in, &out);
    EXPECT_TRUE(flags.first);
    ASSERT_EQ(chain(in).size(), 1u);
    EXPECT_NEAR(shoelace(in->el.vertex, in->el.numVerts), 100, 1e-9);
    ASSERT_EQ(chain(out).size(), 1u);
    EXPECT_TRUE(mdlElmdscr_isGroupedHole(out));
    std::vector<const MSElementDescr*> ring = chain(out->components);
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_NEAR(shoelace(ring[0]->el.vertex, ring[0]->el.numVerts), 400, 1e-9);
    int hole = 0;
    // The second out-parameter gives the hole flag. The other properties are not wanted and are
    // passed as null.
    mdlElement_getProperties(nullptr, &hole, nullptr, nullptr, &ring[1]->el);
    EXPECT_EQ(hole, 1);
    mdlElmdscr_freeAll(&in);
    mdlElmdscr_freeAll(&out);

    // A circle around the fence's corner (10,10): arcs of the same circle,
    // a quarter inside, three quarters outside.
    flags = parts(json{{"type", "ellipse"}, {"center", {10, 10}}, {"radius", 2}}, &in, &out);
    ASSERT_EQ(chain(in).size(), 1u);
    ASSERT_EQ(chain(out).size(), 1u);
    EXPECT_EQ(in->el.type, ARC_ELM);
    EXPECT_NEAR(std::fabs(in->el.sweepAngle), M_PI / 2, 1e-9);
    EXPECT_NEAR(std::fabs(out->el.sweepAngle), 3 * M_PI / 2, 1e-9);
    EXPECT_DOUBLE_EQ(in->el.vertex[1].x, 2);
    mdlElmdscr_freeAll(&in);
    mdlElmdscr_freeAll(&out);
    mdlClip_free(&clip);
}

TEST_F(Elements, StrokingKeepsWithinTheToleranceAndClosesEllipses) {
    design(json::array({json{{"type", "ellipse"}, {"center", {0, 0}}, {"radii", {10, 4}}, {"rotation", 30}},
                        json{{"type", "complexshape"},
                             {"components", {json{{"type", "line"}, {"points", {{0, 0}, {4, 0}}}},
                                             json{{"type", "arc"}, {"center", {4, 2}}, {"radius", 2}, {"start", -90}, {"sweep", 180}},
                                             json{{"type", "line"}, {"points", {{4, 4}, {0, 4}}}}}}}}));
    MSElementDescr* ellipse = read(0);
    int previous = 0;
    // Tolerances shrink tenfold each round, and each round must return strictly more points than
    // the one before.
    for (double tol : {1.0, 0.1, 0.01, 0.001}) {
        DPoint3d* pts = nullptr;
        int n = 0;
        ASSERT_EQ(mdlElmdscr_stroke(&pts, &n, ellipse, tol), 0);
        EXPECT_GT(n, previous) << "a finer tolerance gives more points";
        previous = n;
        // A full ellipse strokes to a closed polyline whose last point repeats the first.
        EXPECT_DOUBLE_EQ(pts[0].x, pts[n - 1].x);
        EXPECT_DOUBLE_EQ(pts[0].y, pts[n - 1].y);
        // Each chord's middle lies within the tolerance of the ellipse: turned back and
        // scaled to the unit circle, its distance from the curve, times the larger radius.
        const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
        for (int i = 0; i + 1 < n; ++i) {
            const double mx = (pts[i].x + pts[i + 1].x) / 2, my = (pts[i].y + pts[i + 1].y) / 2;
            const double u = (c * mx + s * my) / 10, v = (-s * mx + c * my) / 4;
            EXPECT_LE((1 - std::hypot(u, v)) * 4, tol * 1.0001) << "tolerance " << tol;
        }
        // Stroked points are allocated by the host and released with dlmSystem_mdlFree, not
        // delete.
        dlmSystem_mdlFree(pts);
    }
    mdlElmdscr_freeAll(&ellipse);
    // A complex shape: its components joined into one closed ring.
    MSElementDescr* complex = read(1);
    DPoint3d* pts = nullptr;
    int n = 0;
    ASSERT_EQ(mdlElmdscr_stroke(&pts, &n, complex, 0.01), 0);
    EXPECT_DOUBLE_EQ(pts[n - 1].x, pts[0].x);
    EXPECT_DOUBLE_EQ(pts[n - 1].y, pts[0].y);
    double area = 0;
    // The ring turns counterclockwise, so the signed sum is positive. 16 + 2pi is about 22.28, and
    // 0.05 allows for chords cutting inside the arc at tolerance 0.01.
    for (int i = 0; i + 1 < n; ++i) area += pts[i].x * pts[i + 1].y - pts[i + 1].x * pts[i].y;
    EXPECT_NEAR(area / 2, 16 + M_PI * 2, 0.05) << "the square 4 by 4 and half a circle of radius 2";
    dlmSystem_mdlFree(pts);
    mdlElmdscr_freeAll(&complex);
}

TEST_F(Elements, TextDropsToClosedGlyphContoursWithTheirHoles) {
    design(json::array({json{{"type", "text"}, {"origin", {1, 1}}, {"text", "Ao"}, {"height", 4}, {"color", 3}}}));
    MSElementDescr* text = read(0);
    ElementHandle eh(text, true, false, mdlModelRef_getActive());
    DisplayHandler* handler = eh.GetDisplayHandler();
    ASSERT_NE(handler, nullptr);
    ElementAgenda agenda;
    // Without the text option a text element is refused with MDLERR_BADELEMENT. With it, "Ao"
    // gives one agenda entry per glyph.
    EXPECT_EQ(handler->Drop(eh, agenda, DropGeometry(DropGeometry::OPTION_None)), MDLERR_BADELEMENT);
    ASSERT_EQ(handler->Drop(eh, agenda, DropGeometry(DropGeometry::OPTION_Text)), 0);
    ASSERT_EQ(agenda.GetCount(), 2u) << "one entry a glyph";
    DRange3d box;
    mdlElement_extractRange(&box, &text->el);
    // The element range is expected to be exactly the given height 4, which also bounds the glyph
    // outlines checked below.
    EXPECT_NEAR(box.high.y - box.low.y, 4, 1e-9) << "the text height is the capital height";
    // Each glyph is a chain of two closed shapes in the text's colour 3: an outer contour and one
    // counter flagged as a hole. Vertices stay within half a unit of the range across and within y
    // 0.5 to 5.4.
    for (EditElementHandle& entry : agenda) {
        std::vector<const MSElementDescr*> contours = chain(entry.GetElementDescrP());
        ASSERT_EQ(contours.size(), 2u) << "an outline and its counter";
        int holes = 0;
        for (const MSElementDescr* c : contours) {
            EXPECT_EQ(c->el.type, SHAPE_ELM);
            EXPECT_EQ(c->el.color, 3u);
            EXPECT_DOUBLE_EQ(c->el.vertex[0].x, c->el.vertex[c->el.numVerts - 1].x);
            EXPECT_DOUBLE_EQ(c->el.vertex[0].y, c->el.vertex[c->el.numVerts - 1].y);
            for (int i = 0; i < c->el.numVerts; ++i) {
                EXPECT_GE(c->el.vertex[i].x, box.low.x - 0.5);
                EXPECT_LE(c->el.vertex[i].x, box.high.x + 0.5);
                EXPECT_GE(c->el.vertex[i].y, 0.5);
                EXPECT_LE(c->el.vertex[i].y, 1 + 4 * 1.1);
            }
            int hole = 0;
            mdlElement_getProperties(nullptr, &hole, nullptr, nullptr, &c->el);
            holes += hole;
        }
        EXPECT_EQ(holes, 1);
    }
    // Without the font files there is nothing to drop.
    EXPECT_EQ(hostsim::keyin("define PELHOST_FONTDIR " + path("nofonts")), "");
    ElementAgenda none;
    EXPECT_EQ(handler->Drop(eh, none, DropGeometry(DropGeometry::OPTION_Text)), MDLERR_BADARG);
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(Elements, DimensionsMultiLinesSharedCellsPatternsAndLineStylesExpandToComponents) {
    design(json::array({
               json{{"type", "dimension"}, {"points", {{0, 0}, {10, 0}, {10, 5}}}, {"height", 1}, {"precision", 1}},
               json{{"type", "multiline"}, {"points", {{0, 0}, {10, 0}}}, {"offsets", {1, -1}}},
               json{{"type", "sharedcelldef"}, {"name", "T"}, {"origin", {0, 0}}, {"components", {json{{"type", "line"}, {"points", {{0, 0}, {1, 0}}}}}}},
               json{{"type", "sharedcell"}, {"name", "T"}, {"origin", {5, 5}}, {"scale", 2}, {"rotation", 90}},
               json{{"type", "shape"}, {"points", {{0.5, 0.5}, {10.5, 0.5}, {10.5, 10.5}, {0.5, 10.5}}},
                    {"pattern", {{"kind", "hatch"}, {"spacing", 1}, {"angle", 0}, {"color", 5}}}},
               json{{"type", "line"}, {"points", {{0, 0}, {10, 0}}}, {"style", 9}},
           }),
           json::array(), json{{"lineStyles", {{{"number", 9}, {"dashes", {2, 1}}}}}});
    DgnModelRefP m = mdlModelRef_getActive();
    // Counts the element types along a chain, so expansions are compared by their make-up rather
    // than their order.
    auto types = [](const MSElementDescr* d) {
        std::map<int, int> t;
        for (const MSElementDescr* x : chain(d)) ++t[x->el.type];
        return t;
    };
    MSElementDescr *e = read(0), *out = nullptr;
    // The dimension expands to three lines, two filled shapes and one text. Its 10-unit span from
    // (0,0) to (10,0) is written as "10.0" with precision 1.
    ASSERT_EQ(mdlDim_getElementDescr(&out, e, m), 0);
    EXPECT_EQ(types(out), (std::map<int, int>{{LINE_ELM, 3}, {SHAPE_ELM, 2}, {TEXT_ELM, 1}}));
    for (const MSElementDescr* x : chain(out)) {
        if (x->el.type == TEXT_ELM) {
            EXPECT_STREQ(x->el.text, "10.0");
        }
        if (x->el.type == SHAPE_ELM) {
            EXPECT_TRUE(mdlElement_isFilled(&x->el)) << "arrowheads are filled";
        }
    }
    mdlElmdscr_freeAll(&out);
    // Each expander accepts only its own element type; a dimension given to the multi-line
    // expander is refused.
    EXPECT_EQ(mdlMline_getElementDescr(&out, e, m), MDLERR_BADELEMENT);
    mdlElmdscr_freeAll(&e);

    e = read(1);
    // Offsets 1 and -1 give two parallel lines and two end caps, and the first line lies at y 1.
    ASSERT_EQ(mdlMline_getElementDescr(&out, e, m), 0);
    EXPECT_EQ(types(out), (std::map<int, int>{{LINE_ELM, 4}})) << "two lines and two end caps";
    EXPECT_DOUBLE_EQ(out->el.vertex[0].y, 1);
    mdlElmdscr_freeAll(&out);
    mdlElmdscr_freeAll(&e);

    e = read(3);
    // The definition line (0,0) to (1,0), scaled by 2, becomes (2,0). Turned 90 degrees it becomes
    // (0,2), and moved to (5,5) it becomes (5,5) to (5,7).
    ASSERT_EQ(mdlSharedCell_toNormalCell(&out, e, m), 0);
    ASSERT_EQ(out->el.type, CELL_HEADER_ELM);
    ASSERT_NE(out->components, nullptr);
    EXPECT_NEAR(out->components->el.vertex[0].x, 5, 1e-12);
    EXPECT_NEAR(out->components->el.vertex[1].x, 5, 1e-12);
    EXPECT_NEAR(out->components->el.vertex[1].y, 7, 1e-12) << "scaled by 2, turned a quarter";
    mdlElmdscr_freeAll(&out);
    mdlElmdscr_freeAll(&e);

    e = read(4);
    // Hatch spacing 1 at angle 0 across a shape spanning 0.5..10.5 gives rows y 1 to 10. Each row
    // is 10 long and takes the pattern's colour 5.
    ASSERT_EQ(mdlPattern_getElementDescr(&out, e, m), 0);
    std::vector<const MSElementDescr*> lines = chain(out);
    ASSERT_EQ(lines.size(), 10u) << "y = 1 to 10";
    for (const MSElementDescr* l : lines) {
        EXPECT_EQ(l->el.color, 5u);
        EXPECT_DOUBLE_EQ(std::fabs(l->el.vertex[1].x - l->el.vertex[0].x), 10);
    }
    mdlElmdscr_freeAll(&out);
    // The shape has line style 0, so the line-style expander has nothing to expand and returns
    // MDLERR_BADELEMENT.
    EXPECT_EQ(mdlLineStyle_getElementDescr(&out, e, m), MDLERR_BADELEMENT) << "style 0 is no custom style";
    mdlElmdscr_freeAll(&e);

    e = read(5);
    // Dashes of 2 on and 1 off along x 0..10 give 0..2, 3..5 and 6..8, and the last dash is cut at
    // the end as 9..10. The dashes carry style 0, so they are solid.
    ASSERT_EQ(mdlLineStyle_getElementDescr(&out, e, m), 0);
    std::vector<std::pair<double, double>> dashes;
    for (const MSElementDescr* d : chain(out)) {
        EXPECT_EQ(d->el.style, 0);
        dashes.emplace_back(d->el.vertex[0].x, d->el.vertex[d->el.numVerts - 1].x);
    }
    EXPECT_EQ(dashes, (std::vector<std::pair<double, double>>{{0, 2}, {3, 5}, {6, 8}, {9, 10}}));
    mdlElmdscr_freeAll(&out);
    mdlElmdscr_freeAll(&e);
}

TEST_F(Elements, SymbologyByLevelPerViewTrueColoursAndNearestPaletteEntries) {
    design(json::array({json{{"type", "line"}, {"points", {{0, 0}, {1, 1}}}, {"level", 3}, {"color", "bylevel"}, {"weight", 2}},
                        json{{"type", "shape"}, {"points", {{0, 0}, {1, 0}, {1, 1}}}, {"color", {10, 20, 30}},
                             {"filled", true}, {"fillColor", 4}, {"style", 3}, {"level", 3}}}),
           json::array(),
           json{{"levels", {{{"number", 3}, {"color", 5}, {"weight", 7}, {"style", 1}}}},
                {"colorTable", {{0, 0, 0}, {9, 9, 9}}},
                {"views", {{{"number", 1}}, {{"number", 2}, {"levelSymbology", true}}}}});
    DgnModelRefP m = mdlModelRef_getActive();
    struct Case {
        ElementFilePos pos;
        int view;
        std::uint32_t color, weight;
        std::int32_t style;
        std::uint32_t fill;
    };
    // Level 3 supplies colour 5, weight 7 and style 1. For the unfilled line, the fill slot
    // reports its effective colour 5. The filled shape reports fill colour 4 in view 1. View 2
    // turns on level symbology, which replaces colour, weight, style and fill with the level's
    // values for both elements.
    const Case cases[] = {
        {0, 1, 5, 2, 0, 5},                        // colour by level, the rest its own
        {0, 2, 5, 7, 1, 5},                        // level symbology: all the level's
        {1, 1, trueColor(10, 20, 30), 0, 3, 4},    // filled: its fill colour
        {1, 2, 5, 7, 1, 5},
    };
    for (const Case& c : cases) {
        MSElementDescr* d = read(c.pos);
        std::uint32_t color, weight, fill;
        std::int32_t style;
        ASSERT_EQ(mdlElement_getEffectiveSymbology(&color, &weight, &style, &fill, &d->el, m, c.view), 0);
        EXPECT_EQ(color, c.color) << c.pos << " in view " << c.view;
        EXPECT_EQ(weight, c.weight) << c.pos << " in view " << c.view;
        EXPECT_EQ(style, c.style) << c.pos << " in view " << c.view;
        EXPECT_EQ(fill, c.fill) << c.pos << " in view " << c.view;
        mdlElmdscr_freeAll(&d);
    }
    // Index 1 is expected to report level symbology, which only view 2 of the design turns on, so
    // these indices count from zero.
    EXPECT_TRUE(mdlView_getDisplayControl(VIEWCONTROL_FILL, 0));
    EXPECT_TRUE(mdlView_getDisplayControl(VIEWCONTROL_LEVEL_SYMBOLOGY, 1));
    int r, g, b;
    // Colour 1 is the design's table entry (9,9,9), whose channels sum to 27.
    ASSERT_EQ(mdlColor_elementColorToRGB(&r, &g, &b, 1, m), 0);
    EXPECT_EQ(r + g + b, 27) << "the design's own colour table";
    // A true colour converts back to exactly the channels it was made from.
    ASSERT_EQ(mdlColor_elementColorToRGB(&r, &g, &b, trueColor(10, 20, 30), m), 0);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({10, 20, 30}));
    // Four 3-byte RGB entries: black, white, and two equal reds. (250,10,10) is nearest the reds,
    // and of the two equal entries the lower index 2 is returned. A count of 0 is refused with
    // MDLERR_BADARG.
    const std::uint8_t palette[] = {0, 0, 0, 255, 255, 255, 200, 0, 0, 200, 0, 0};
    EXPECT_EQ(mdlColor_searchRGBArray(palette, 4, 250, 10, 10), 2) << "the nearest; the lower of two equal entries";
    EXPECT_EQ(mdlColor_searchRGBArray(palette, 4, 90, 90, 90), 0);
    EXPECT_EQ(mdlColor_searchRGBArray(palette, 0, 1, 1, 1), MDLERR_BADARG);
}

TEST_F(Elements, UndoableDeleteAndAddAreTakenBackExactly) {
    design(json::array({kLine, json{{"type", "text"}, {"origin", {2, 2}}, {"text", "A"}, {"height", 1}}, kLine}));
    ASSERT_EQ(hostsim::saveDesign(path("before.json")), "");
    // Delete and re-add are grouped, so a single undo below must reverse both.
    mdlUndo_startGroup();
    MSElementDescr* text = read(1);
    ASSERT_EQ(mdlElmdscr_undoableDelete(text, 1, true), 0);
    // Its outside parts, say, added back as new elements.
    ElementFilePos pos;
    // The re-added element takes end-of-file position 3. Position 1 is not reused and later
    // positions are not renumbered, as the scan shows 0, 2, 3.
    ASSERT_EQ(mdlElmdscr_add(text, &pos), 0);
    EXPECT_EQ(pos, 3u);
    mdlElmdscr_freeAll(&text);
    mdlUndo_endGroup();
    EXPECT_EQ(scan(mdlModelRef_getActive(), nullptr, 0, false), (std::vector<ElementFilePos>{0, 2, 3}));
    EXPECT_EQ(hostsim::keyin("undo"), "");
    EXPECT_EQ(scan(mdlModelRef_getActive(), nullptr, 0, false), (std::vector<ElementFilePos>{0, 1, 2}));
    ASSERT_EQ(hostsim::saveDesign(path("after.json")), "");
    // After the undo the saved file must match the one saved before, byte for byte.
    EXPECT_EQ(hosttest::fileBytes(path("before.json")), hosttest::fileBytes(path("after.json")));
}

TEST_F(Elements, SelectionsAndTheirPositions) {
    design(json::array({kLine, kLine, kLine}),
           json::array({json{{"type", "curve"}, {"points", {{0, 0}, {1, 1}, {2, 0}, {3, 1}}}}}));
    // Positions come back in the order they were keyed in: 2 first, then 0.
    EXPECT_EQ(hostsim::keyin("select 2 0"), "");
    ElementFilePos* positions = nullptr;
    DgnModelRefP* models = nullptr;
    int count = 0;
    // Positions and models are parallel arrays allocated by the host; each is released with
    // dlmSystem_mdlFree.
    ASSERT_EQ(mdlSelect_returnPositions(&positions, &models, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(positions[0], 2u);
    EXPECT_EQ(positions[1], 0u);
    EXPECT_EQ(models[0], mdlModelRef_getActive());
    dlmSystem_mdlFree(positions);
    dlmSystem_mdlFree(models);
    EXPECT_EQ(hostsim::keyin("select none"), "");
    EXPECT_FALSE(mdlSelect_isActive());
    // A failed select answers with a message naming the missing element.
    EXPECT_EQ(hostsim::keyin("select 7"), "no element 7 in the active model");
    // An element of a referenced model, by the model's name.
    EXPECT_EQ(hostsim::keyin("select Survey:0 1"), "");
    ASSERT_EQ(mdlSelect_returnPositions(&positions, &models, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(positions[0], 0u);
    EXPECT_NE(models[0], mdlModelRef_getActive());
    EXPECT_FALSE(mdlModelRef_isActiveModel(models[0]));
    MSElementDescr* d = nullptr;
    EXPECT_EQ(mdlElmdscr_readToMaster(&d, positions[0], models[0], 0, nullptr), 0);
    EXPECT_EQ(d->el.type, CURVE_ELM);
    mdlElmdscr_freeAll(&d);
    dlmSystem_mdlFree(positions);
    dlmSystem_mdlFree(models);
    EXPECT_EQ(hostsim::keyin("select Nowhere:0"), "no model Nowhere in the design");
    // Survey holds one element, so position 1 there does not exist.
    EXPECT_EQ(hostsim::keyin("select Survey:1"), "no element Survey:1");
}

TEST_F(Elements, PlacedElementsAreExportedWithTheirColoursFillsAndWeights) {
    design(json::array());
    // Each successful key-in answers an empty string. The two failing ones below add no element,
    // so the three successes take positions 0, 1 and 2.
    EXPECT_EQ(hostsim::keyin("place shape 2,2 10,2 10,10 2,10 fill color=3"), "");
    EXPECT_EQ(hostsim::keyin("place line 14,2 14,18 color=1 weight=2"), "");
    EXPECT_EQ(hostsim::keyin("place text 2,12 \"T\" 4 color=2"), "");
    EXPECT_EQ(hostsim::keyin("place circle 5,5 1 fill=0,200,0 hatch=0"), "bad hatch 0: SPACING[,ANGLE]");
    EXPECT_EQ(hostsim::keyin("place line 1,1"), "cannot place the line (status -101)");
    // View 1 spans 20 by 20 units, and the export is 20 by 20 pixels, so one unit is one pixel.
    EXPECT_EQ(hostsim::keyin("view export 1 " + path("v.png") + " 20 20"), "");
    const imagefile::Image img = imagefile::read(path("v.png"));
    auto at = [&](int x, int y) {
        // Each row holds 3 bytes per pixel, so pixel x starts at byte 3x.
        const std::uint8_t* p = img.row(y) + 3 * x;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Design x right, y up over 20 by 20 pixels: design (x, y) is pixel (x, 19 - y) near the middle.
    EXPECT_EQ(at(6, 13), (std::vector<int>{255, 0, 0})) << "inside the filled shape";
    // Pixel (14,10) is design (14,9) on the vertical line at x 14. The pixel one to its left is
    // also blue, and (17,10) is background white.
    EXPECT_EQ(at(14, 10), (std::vector<int>{0, 0, 255})) << "on the line";
    EXPECT_EQ(at(13, 10), (std::vector<int>{0, 0, 255})) << "weight 2 is 3 pixels wide";
    EXPECT_EQ(at(17, 10), (std::vector<int>{255, 255, 255}));
    int green = 0;
    // Pixel rows 2..7 are design y 12..17, where the T of height 4 placed at (2,12) stands; a few
    // green pixels show its outline.
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 6; ++x) green += at(x, y) == std::vector<int>{0, 255, 0};
    EXPECT_GT(green, 3) << "the T's outline";
    // Undo removes only the last placed element, the text, leaving the shape and line at 0 and 1.
    EXPECT_EQ(hostsim::keyin("undo"), "");
    EXPECT_EQ(scan(mdlModelRef_getActive(), nullptr, 0, false), (std::vector<ElementFilePos>{0, 1}));
}

TEST_F(Elements, AFilledGroupedHoleIsExportedAsItsSolidLessItsHolesAndOnlyWhereFillsShow) {
    const json square = json{{"type", "shape"}, {"filled", true}, {"fillColor", 3}, {"points", {{2, 2}, {18, 2}, {18, 18}, {2, 18}}}};
    const json hole = json{{"type", "shape"}, {"hole", true}, {"points", {{8, 8}, {12, 8}, {12, 12}, {8, 12}}}};
    // A cell holding a filled square and a shape flagged as a hole reads back as a grouped hole.
    // The second view turns fills off.
    design(json::array({json{{"type", "cell"}, {"name", ""}, {"origin", {2, 2}}, {"components", {square, hole}}}}),
           json::array(),
           json{{"views", {{{"number", 1}, {"origin", {0, 0}}, {"extent", {20, 20}}},
                           {{"number", 2}, {"origin", {0, 0}}, {"extent", {20, 20}}, {"fill", false}}}}});
    MSElementDescr* cell = read(0);
    EXPECT_TRUE(mdlElmdscr_isGroupedHole(cell));
    mdlElmdscr_freeAll(&cell);
    ASSERT_EQ(hostsim::keyin("view export 1 " + path("fill.png") + " 20 20"), "");
    ASSERT_EQ(hostsim::keyin("view export 2 " + path("nofill.png") + " 20 20"), "");
    const imagefile::Image fill = imagefile::read(path("fill.png")), nofill = imagefile::read(path("nofill.png"));
    auto at = [](const imagefile::Image& img, int x, int y) {
        const std::uint8_t* p = img.row(y) + 3 * x;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    const std::vector<int> red{255, 0, 0}, white{255, 255, 255}, black{0, 0, 0};
    // Rows of design y = 19 - row: the ring at (5, 5), the hole's middle at (10, 10).
    EXPECT_EQ(at(fill, 5, 14), red);
    EXPECT_EQ(at(fill, 10, 9), white) << "the hole stays open";
    // Pixel (8,11) is design (8,8), the hole's corner, drawn as black outline.
    EXPECT_EQ(at(fill, 8, 11), black) << "the hole's outline";
    EXPECT_EQ(at(nofill, 5, 14), white) << "a view without fills shows outlines only";
    // Pixel (2,10) is design (2,9) on the square's left edge, still outlined with fills off.
    EXPECT_EQ(at(nofill, 2, 10), black);
}

TEST_F(Elements, AGroupedHolesHatchingLeavesItsHoleOpen) {
    const json solid = json{{"type", "shape"}, {"points", {{0.5, 0.5}, {10.5, 0.5}, {10.5, 10.5}, {0.5, 10.5}}}};
    const json hole = json{{"type", "shape"}, {"hole", true}, {"points", {{4.5, 4.5}, {6.5, 4.5}, {6.5, 6.5}, {4.5, 6.5}}}};
    design(json::array({json{{"type", "cell"}, {"origin", {0, 0}}, {"components", {solid, hole}},
                             {"pattern", {{"kind", "hatch"}, {"spacing", 1}, {"angle", 0}}}}}));
    MSElementDescr *cell = read(0), *lines = nullptr;
    // The hatch belongs to the cell, so the whole grouped hole is patterned and the hole is left
    // out.
    ASSERT_EQ(mdlPattern_getElementDescr(&lines, cell, mdlModelRef_getActive()), 0);
    // Rows y = 1 to 10; rows 5 and 6 cross the hole and are cut in two.
    std::vector<const MSElementDescr*> all = chain(lines);
    // Rows y 1 to 10 make 10 lines. Rows 5 and 6 pass through the hole from 4.5 to 6.5 and each
    // split in two, giving 12.
    EXPECT_EQ(all.size(), 12u);
    for (const MSElementDescr* l : all) {
        const double mx = (l->el.vertex[0].x + l->el.vertex[1].x) / 2, y = l->el.vertex[0].y;
        EXPECT_FALSE(mx > 4.5 && mx < 6.5 && y > 4.5 && y < 6.5) << "a line through the hole at y " << y;
    }
    MSElementDescr* solidPattern = nullptr;
    // The solid component alone has no pattern, so asking for its pattern is refused.
    EXPECT_EQ(mdlPattern_getElementDescr(&solidPattern, cell->components, mdlModelRef_getActive()), MDLERR_BADELEMENT)
        << "the solid itself carries no pattern";
    mdlElmdscr_freeAll(&lines);
    mdlElmdscr_freeAll(&cell);
}

TEST_F(Elements, DimensionsAndMultiLinesArePlacedByKeyIn) {
    design(json::array());
    // The long side from (0,0) to (4,3) is 5, written as "5.00".
    EXPECT_EQ(hostsim::keyin("place dimension 0,0 4,3 4,8 0.5 color=2"), "");
    EXPECT_EQ(hostsim::keyin("place multiline 0,0 10,0 10,10 offsets=1,-1,0 closed"), "");
    // A multi-line with only one point is refused with the same answer as the bare key-in.
    EXPECT_EQ(hostsim::keyin("place multiline 0,0 offsets=1"), hostsim::keyin("place multiline"));
    MSElementDescr *dim = read(0), *parts = nullptr;
    ASSERT_EQ(mdlDim_getElementDescr(&parts, dim, mdlModelRef_getActive()), 0);
    std::string text;
    for (const MSElementDescr* p : chain(parts))
        if (p->el.type == TEXT_ELM) text = p->el.text;
    EXPECT_EQ(text, "5.00") << "the 3-4-5 triangle's long side";
    mdlElmdscr_freeAll(&parts);
    mdlElmdscr_freeAll(&dim);
    MSElementDescr* mline = read(1);
    ASSERT_EQ(mdlMline_getElementDescr(&parts, mline, mdlModelRef_getActive()), 0);
    std::vector<const MSElementDescr*> lines = chain(parts);
    // A closed multi-line with three offsets gives one closed shape per offset and no caps.
    ASSERT_EQ(lines.size(), 3u) << "a closed multi-line has no caps";
    for (const MSElementDescr* l : lines) EXPECT_EQ(l->el.type, SHAPE_ELM);
    mdlElmdscr_freeAll(&parts);
    mdlElmdscr_freeAll(&mline);
}

TEST_F(Elements, AnAreaPartOfMoreThan5000PointsBecomesAComplexShape) {
    json ring = json::array();
    const int n = 4998;
    // Half-step angles put no ring point on the x axis, so the needle passes between the points at
    // plus and minus pi over n.
    for (int i = 0; i < n; ++i) ring.push_back({10 * std::cos(2 * M_PI * (i + 0.5) / n), 10 * std::sin(2 * M_PI * (i + 0.5) / n)});
    design(json::array({json{{"type", "shape"}, {"filled", true}, {"points", ring}}}));
    // A needle of a fence from the centre out through the circle between two of its points.
    ClipDescrP clip = fence({{0, 0}, {20, -1e-5}, {20, 1e-5}});
    MSElementDescr *shape = read(0), *in = nullptr, *out = nullptr;
    ASSERT_EQ(mdlClip_element(&in, &out, shape, mdlModelRef_getActive(), clip, 1), 0);
    ASSERT_EQ(chain(out).size(), 1u);
    EXPECT_EQ(out->el.type, CMPLX_SHAPE_ELM);
    EXPECT_TRUE(mdlElement_isFilled(&out->el));
    // The complex shape must pass validation and still be filled, as the single shape was.
    EXPECT_EQ(mdlElmdscr_validate(out, mdlModelRef_getActive()), 0);
    DPoint3d* pts = nullptr;
    int count = 0;
    ASSERT_EQ(mdlElmdscr_stroke(&pts, &count, out, 0.01), 0);
    EXPECT_GT(count, 5000);
    // A regular n-gon of radius 10 has area n/2 times 100 times sin(2pi/n). The needle removes
    // only about 5e-5, well within 1e-3.
    EXPECT_NEAR(shoelace(pts, count), n / 2.0 * 100 * std::sin(2 * M_PI / n), 1e-3);
    dlmSystem_mdlFree(pts);
    ElementFilePos pos;
    // The oversized part, written as a complex shape, is one the model accepts.
    EXPECT_EQ(mdlElmdscr_add(out, &pos), 0) << "a part the model can hold";
    mdlElmdscr_freeAll(&in);
    mdlElmdscr_freeAll(&out);
    mdlElmdscr_freeAll(&shape);
    mdlClip_free(&clip);
}
