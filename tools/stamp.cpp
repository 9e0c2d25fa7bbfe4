// The stamp tool: the elements inside a fence or block, the selected ones, or
// all those over the raster, burnt into the raster's pixels with their
// colours, weights and line styles; the stamped elements of the active model
// are then removed, their parts outside the area kept. One undo group holds
// the pixels and the element changes.
//
// Each element goes down to lines and polygons: text through its glyph
// outlines, dimensions, multi-lines, shared cells and cells through their
// components, patterns and custom line styles through the geometry they make.
// The leaves are cut to the area, stroked to half a pixel and drawn.
#include "stamp.h"

#include "operations.h"
#include "tools.h"

#include "bitmap.h"
#include "blocks.h"
#include "globals.h"
#include "guards.h"
#include "messages.h"
#include "rasterinfo.h"
#include "resources.h"

#include <host/handler.h>
#include <host/mdl.h>
#include <host/scan.h>
#include <host/view.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

t_pixelRect StampRect{};
std::int32_t StampCounting = 0;
std::int32_t StampFirstRange = 0;
std::int32_t StampCount = 0;
std::int32_t StampInsideClip = 0;
std::int32_t StampGroup = 0;
std::int32_t StampRegionFlag = 0;
ClipDescrP StampClip = nullptr;
std::int32_t StampFillDisplay = 0;

namespace {

// Pixels added around every element's range when the rectangle to read is
// measured: wide pens reach beyond the element's lines.
constexpr double kRangeMarginPixels = 5.0;
// Bytes of the scan's position buffer.
constexpr int kScanBufferBytes = 2048;
// The models a stamp visits: the active model and those it references.
constexpr int kStampModels = MRITERATE_Root | MRITERATE_PrimaryChildRefs;

void drawStep(MSElementDescr* descr, DgnModelRefP model);

// ---------------------------------------------------------------- symbology

// The stamp symbology of an element as it shows in StampView.
t_stampSymbology symbologyOf(const MSElement* el, DgnModelRefP model) {
    t_stampSymbology s{};
    std::uint32_t colour = 0, weight = 0, fillColour = 0;
    std::int32_t style = 0;
    mdlElement_getEffectiveSymbology(&colour, &weight, &style, &fillColour, el, model, s__globals.StampView);
    if (style >= 0 && style < kLineStyleCount) {
        // "dash,gap,..." in pixels; a single number draws solid.
        char pattern[kLineStyleSize];
        std::snprintf(pattern, sizeof pattern, "%s", s__globals.LineStyle[style]);
        for (char* part = std::strtok(pattern, ","); part && s.dashCount < kStampDashMax; part = std::strtok(nullptr, ","))
            s.dashes[s.dashCount++] = std::atoi(part);
    }
    s.width = weight < static_cast<std::uint32_t>(kLineWeightCount) ? s__globals.LineWeight[weight] : 1;
    const t_rasterInfo* record = ps__raster;
    if (record->bitsPerPixel == 1) {
        // Ink is the bitmap's white: a set bit of the neutral block.
        std::memset(s.lineColor, 255, 3);
        std::memset(s.fillColor, 255, 3);
        return s;
    }
    auto rgbOf = [&](std::uint32_t c, std::uint8_t* out) {
        int r = 0, g = 0, b = 0;
        mdlColor_elementColorToRGB(&r, &g, &b, c, model);
        out[0] = static_cast<std::uint8_t>(r);
        out[1] = static_cast<std::uint8_t>(g);
        out[2] = static_cast<std::uint8_t>(b);
    };
    rgbOf(colour, s.lineColor);
    rgbOf(fillColour, s.fillColor);
    std::memcpy(s.bgColor, record->bgColor, 3);
    if (record->paletteValid) {
        for (std::uint8_t* c : {s.lineColor, s.fillColor, s.bgColor}) {
            int index = mdlColor_searchRGBArray(&record->palette[0][0], record->paletteCount, c[0], c[1], c[2]);
            if (index >= 0 && index < record->paletteCount) std::memcpy(c, record->palette[index], 3);
        }
    }
    return s;
}

// ---------------------------------------------------------------- the steps

// Runs the draw step on a copy of each descriptor of a chain.
void componentWalk(const MSElementDescr* chain, DgnModelRefP model) {
    for (const MSElementDescr* d = chain; d; d = d->next) {
        MSElementDescr* copy = nullptr;
        if (mdlElmdscr_duplicateSingle(&copy, d) != 0 || !copy) continue;
        mdlElmdscr_validate(copy, mdlModelRef_getActive());
        drawStep(copy, model);
        mdlElmdscr_freeAll(&copy);
    }
}

// The pixel rectangle to read grows by the element's range (counting pass).
void measure(const MSElement* el) {
    DRange3d range{};
    if (mdlElement_extractRange(&range, el) != 0) return;
    const t_rasterInfo* record = ps__raster;
    const double mx = kRangeMarginPixels * record->pixelSizeX, my = kRangeMarginPixels * record->pixelSizeY;
    const double x0 = range.low.x - mx, y0 = range.low.y - my, x1 = range.high.x + mx, y1 = range.high.y + my;
    // All four corners: on a turned raster two opposite ones do not bound the box.
    const DPoint3d corners[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    v_pointsToPixelRect(record, &StampRect, nullptr, corners, 4, StampFirstRange);
    StampFirstRange = 0;
}

// Strokes an element and draws it (stamping pass).
void drawLeaf(const MSElementDescr* descr, DgnModelRefP model) {
    DPoint3d* design = nullptr;
    int count = 0;
    if (mdlElmdscr_stroke(&design, &count, descr, ps__raster->halfPixel) != 0 || !design || count < 1) {
        dlmSystem_mdlFree(design);
        return;
    }
    std::vector<DPoint2d> pixels(static_cast<std::size_t>(count));
    v_pointsToPixelPolygon(&StampRect, pixels.data(), design, count);
    dlmSystem_mdlFree(design);
    std::vector<POINT> points(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Whole pixels, toward zero; the GDI takes 32-bit coordinates.
        auto whole = [](double v) { return static_cast<LONG>(std::trunc(std::clamp(v, -1e9, 1e9))); };
        points[static_cast<std::size_t>(i)] = POINT{whole(pixels[static_cast<std::size_t>(i)].x), whole(pixels[static_cast<std::size_t>(i)].y)};
    }
    t_stampSymbology symbology = symbologyOf(&descr->el, model);
    int solidHole = 0;
    mdlElement_getProperties(nullptr, &solidHole, nullptr, nullptr, &descr->el);
    const bool filled = mdlElement_isFilled(&descr->el);
    if (StampFillDisplay && StampRegionFlag) {
        v_stampCreateRegion(points.data(), count, &symbology, solidHole);
        if (filled) StampRegionFill = symbology;
    } else if (StampFillDisplay && filled) {
        symbology.filled = 1;
        v_stampDrawPolygon(points.data(), count, &symbology);
    } else {
        v_stampDrawLineString(points.data(), count, &symbology);
    }
}

void leafStep(MSElementDescr* descr, DgnModelRefP model) {
    if (StampCounting) {
        measure(&descr->el);
        return;
    }
    if (StampClip && !StampInsideClip) {
        // Only what lies inside the area is drawn.
        MSElementDescr* inside = nullptr;
        if (mdlClip_element(&inside, nullptr, descr, model, StampClip, tcb->fenceView) != 0) return;
        StampInsideClip = 1;
        componentWalk(inside, model);
        StampInsideClip = 0;
        mdlElmdscr_freeAll(&inside);
        return;
    }
    drawLeaf(descr, model);
}

// Text: its glyph outlines.
void dropText(MSElementDescr* descr, DgnModelRefP model) {
    ElementHandle handle(descr, false, false, model);
    DisplayHandler* display = handle.GetDisplayHandler();
    if (!display) return;
    ElementAgenda agenda;
    if (display->Drop(handle, agenda, DropGeometry(DropGeometry::OPTION_Text)) != 0) return;
    for (EditElementHandle& entry : agenda) componentWalk(entry.GetElementDescrP(), model);
}

// The component walk on the chain a host call makes from an element (when
// it succeeds); the chain is freed.
using MakeChain = int (*)(MSElementDescr**, const MSElementDescr*, DgnModelRefP);
bool walkMade(MakeChain make, const MSElementDescr* descr, DgnModelRefP model) {
    MSElementDescr* made = nullptr;
    const bool ok = make(&made, descr, model) == 0;
    if (ok) componentWalk(made, model);
    mdlElmdscr_freeAll(&made);
    return ok;
}

void drawStep(MSElementDescr* descr, DgnModelRefP model) {
    walkMade(mdlPattern_getElementDescr, descr, model);
    switch (descr->el.type) {
        case CELL_HEADER_ELM:
            if (mdlElmdscr_isGroupedHole(descr) && descr->components && mdlElement_isFilled(&descr->components->el))
                StampRegionFlag = 1;
            StampGroup = 1;
            componentWalk(descr->components, model);
            if (!StampCounting) v_stampDrawRegions(&StampRegionFill);
            StampGroup = 0;
            StampRegionFlag = 0;
            break;
        case TEXT_NODE_ELM: componentWalk(descr->components, model); break;
        case TEXT_ELM: dropText(descr, model); break;
        case DIMENSION_ELM: walkMade(mdlDim_getElementDescr, descr, model); break;
        case SHARED_CELL_ELM: {
            MSElementDescr* cell = nullptr;
            if (mdlSharedCell_toNormalCell(&cell, descr, model) == 0 && cell) componentWalk(cell->components, model);
            mdlElmdscr_freeAll(&cell);
            break;
        }
        case MULTILINE_ELM: walkMade(mdlMline_getElementDescr, descr, model); break;
        default:
            // A custom line style draws the geometry it makes, else the element itself.
            if (!walkMade(mdlLineStyle_getElementDescr, descr, model)) leafStep(descr, model);
            break;
    }
}

// Adds each element of a chain to the active model.
void addParts(const MSElementDescr* chain) {
    for (const MSElementDescr* d = chain; d; d = d->next) {
        MSElementDescr* single = nullptr;
        if (mdlElmdscr_duplicateSingle(&single, d) == 0 && single) mdlElmdscr_add(single, nullptr);
        mdlElmdscr_freeAll(&single);
    }
}

void elementStep(MSElementDescr* descr, DgnModelRefP model, ElementFilePos position) {
    if (descr->el.type == RASTER_FRAME_ELM) return;
    drawStep(descr, model);
    if (!mdlClip_isElemInside(descr, StampClip, s__globals.StampView, true)) return;
    if (StampCounting) {
        ++StampCount;
        return;
    }
    if (s__globals.StampDelete != 1 || !mdlModelRef_isActiveModel(model)) return;
    // The parts outside the area stay in the design.
    MSElementDescr* outside = nullptr;
    if (mdlClip_element(nullptr, &outside, descr, mdlModelRef_getActive(), StampClip, s__globals.StampView) == 0)
        addParts(outside);
    mdlElmdscr_freeAll(&outside);
    mdlElmdscr_undoableDelete(descr, position, true);
}

// ---------------------------------------------------------------- one pass

// A closed shape of `points` as a new descriptor (null on failure).
MSElementDescr* shapeDescr(const DPoint3d* points, int count) {
    static MSElement shape;  // large (5000 vertices): kept off the stack
    if (mdlShape_create(&shape, nullptr, points, count, 0) != 0) return nullptr;
    MSElementDescr* descr = nullptr;
    if (mdlElmdscr_new(&descr, nullptr, &shape) != 0) return nullptr;
    mdlElmdscr_validate(descr, mdlModelRef_getActive());
    return descr;
}

// Makes the stamp area the fence; returns its shape (the caller frees it).
MSElementDescr* makeArea() {
    const int view = s__globals.StampView;
    switch (s__globals.StampMode) {
        case kAreaSettingFence: return shapeDescr(ShapePoints, ShapeCount);
        case kAreaSettingBlock: {
            MSElementDescr* area = shapeDescr(ShapePoints, ShapeCount);
            if (area) mdlFence_fromShape(&area->el, view, false);
            return area;
        }
        default: {
            v_rasterCorners();
            const DPoint3d* c = ps__raster->corners;
            const DPoint3d outline[5] = {c[0], c[1], c[2], c[3], c[0]};
            MSElementDescr* area = shapeDescr(outline, 5);
            if (area) mdlFence_fromElement(area, view);
            return area;
        }
    }
}

// The element step for every element of the selection.
int scanSelection() {
    ElementFilePos* positions = nullptr;
    DgnModelRefP* models = nullptr;
    int count = 0;
    mdlSelect_returnPositions(&positions, &models, &count);
    if (!StampCounting && s__globals.StampDelete == 1) mdlSelect_freeAll();
    for (int i = 0; i < count; ++i) {
        MSElementDescr* descr = nullptr;
        if (mdlElmdscr_readToMaster(&descr, positions[i], models[i], 0, nullptr) == 0 && descr)
            elementStep(descr, models[i], positions[i]);
        mdlElmdscr_freeAll(&descr);
    }
    dlmSystem_mdlFree(positions);
    dlmSystem_mdlFree(models);
    return count;
}

// The element step for every drawn element over `range` in the active model
// and the models it references.
void scanModels(const DRange3d& range) {
    ScanRange scanRange{};
    if (mdlCnv_dRange3dToScanRange(&scanRange, &range) != 0) return;
    ModelRefIteratorP models = nullptr;
    if (mdlModelRefIterator_create(&models, mdlModelRef_getActive(), kStampModels, 0) != 0) return;
    while (DgnModelRefP model = mdlModelRefIterator_getNext(models)) {
        ScanCriteriaP scan = mdlScanCriteria_create();
        if (!scan) break;
        mdlScanCriteria_setReturnType(scan, MSSCANCRIT_RETURN_FILEPOS, true, false);
        mdlScanCriteria_setRangeTest(scan, &scanRange);
        mdlScanCriteria_setViewTest(scan, s__globals.StampView, model);
        mdlScanCriteria_setModel(scan, model);
        mdlScanCriteria_setDrawnElements(scan);
        // Elements this stamp adds lie at or beyond the end noted now.
        DgnModelRefP active = nullptr;
        const ElementFilePos end = mdlElement_getFilePos(FILEPOS_EOF, &active);
        const bool isActive = mdlModelRef_isActiveModel(model);
        ElementFilePos buffer[kScanBufferBytes / sizeof(ElementFilePos)];
        int found = 0;
        ElementFilePos position = 0;
        while (mdlScanCriteria_scan(scan, buffer, kScanBufferBytes, &found, &position) == BUFF_FULL) {
            if (isActive && position >= end) break;
            MSElementDescr* descr = nullptr;
            if (mdlElmdscr_readToMaster(&descr, position, model, 1, nullptr) == 0 && descr &&
                !(descr->el.props & ELEMENT_PROPS_INVISIBLE))
                elementStep(descr, model, position);
            mdlElmdscr_freeAll(&descr);
        }
        mdlScanCriteria_free(scan);
    }
    mdlModelRefIterator_free(&models);
}

// Tells the user that nothing is to be stamped (counting pass).
void reportNothing(int selected) {
    const char* text = "There are no elements overlapping the fence to be stamped.";
    if (s__globals.StampMode == kAreaSettingSelection)
        text = selected <= 1 ? "Selected element is outside raster boundary." : "Selected elements are outside raster boundary.";
    else if (s__globals.StampMode == kAreaSettingWhole)
        text = "There are no elements overlapping this raster file to stamp.";
    j_msgBox(MSGBOX_OK, text, MSGBOX_ICON_CRITICAL);
}

// Whether the user agrees to stamp StampCount elements (counting pass).
bool stampAgreed() {
    if (!s__globals.DisplayPrompts) return true;
    const char* which = s__globals.StampMode == kAreaSettingSelection ? "selected"
                        : s__globals.StampMode == kAreaSettingFence   ? "fenced"
                                                                      : "overlapping";
    std::string question = formatText("Stamp %s %s %s to raster file?", pc_numberFmt(static_cast<std::uint32_t>(StampCount)),
                                      which, StampCount > 1 ? "elements" : "element");
    return j_msgBox(MSGBOX_YESNO, question.c_str(), MSGBOX_ICON_QUESTION) == ACTIONBUTTON_YES;
}

// Reads, stamps and writes StampRect of the current raster (one undo group).
void stampPixels(int view) {
    t_rasterInfo* record = ps__raster;
    MSRasterBlockFormat format{};
    format.colorMode = record->paletteMode;
    format.paletteCount = 0;
    Point2d size{};
    BlockBuffer block, before;
    UndoGroup undo;
    v_toolPrompt(kPromptWorking);
    {
        NeutralRendering neutral;
        if (j_blockRead(block.out(), &format, &StampRect, &size) != 0) return;
    }
    v_blockCopy(before.out(), block.get(), &size);
    if (!before.get()) return;
    BitmapBridge bitmap(&size, 1);
    if (bitmap.init(block.get(), record->bitsPerPixel, pc_blockPalette(record, format)) != 0) return;
    StampFillDisplay = mdlView_getDisplayControl(VIEWCONTROL_FILL, s__globals.StampView - 1) ? 1 : 0;
    const bool accepted = j_stampScan(0) > 0;
    bitmap.release(block.get());
    // A file is written only when its pixels change.
    if (!accepted || std::memcmp(block.get(), before.get(), static_cast<std::size_t>(j_blockSize(&size))) == 0) return;
    if (j_blockWrite(block.get(), &format, &StampRect, &size) == 0 && record->bitsPerPixel > 1 && view >= 1)
        mdlView_updateSingle(view - 1);
}

}  // namespace

int j_stampScan(int countOnly) {
    // The user's fence is put back after the pass.
    MSElementDescr* userFence = nullptr;
    int userFenceView = 0;
    if (tcb->fence != 0 && mdlFence_toElement(&userFence) == 0) userFenceView = tcb->fenceView;

    MSElementDescr* area = makeArea();
    mdlClip_getFence(&StampClip);
    DRange3d range{};
    const bool haveRange = area && mdlElement_extractRange(&range, &area->el) == 0;

    StampCounting = countOnly ? 1 : 0;
    StampFirstRange = 1;
    if (countOnly) StampCount = 0;
    int selected = 0;
    if (s__globals.StampMode == kAreaSettingSelection)
        selected = scanSelection();
    else if (haveRange)
        scanModels(range);

    int count = StampCount;
    if (countOnly && count == 0) reportNothing(selected);
    if (countOnly && count > 0 && !stampAgreed()) count = StampCount = 0;

    if (userFence) {
        mdlFence_fromElement(userFence, userFenceView);
        tcb->fenceView = userFenceView;
    } else {
        mdlFence_clear(true);
    }
    mdlElmdscr_freeAll(&userFence);
    mdlElmdscr_freeAll(&area);
    mdlClip_free(&StampClip);
    return count;
}

void v_stampOperation(const DPoint3d* point, int view) {
    s__globals.StampView = view;
    if (point && AreaMode != kAreaRaster && j_toolRasterUnderArea(ShapePoints, ShapeCount, view, 0) != 0) return;
    if (!ps__raster) {
        mdlState_startDefaultCommand();
        return;
    }
    StampRect = ps__raster->whole;
    if (j_stampScan(1) == 0) return;  // nothing changed: the tool waits as before
    if (s__globals.StampMode == kAreaSettingFence || s__globals.StampMode == kAreaSettingBlock)
        v_pointsToPixelRect(ps__raster, &StampRect, nullptr, ShapePoints, ShapeCount, 1);
    if (b_pixelRectOnRaster(&StampRect, ps__raster->whole)) stampPixels(view);
    mdlState_startDefaultCommand();
}
