// The deskew tool: the whole raster turned back by a skew of at most 10
// degrees either way. The angle is detected by the deskew library, defined by
// two data points along a line that should be level or plumb, or typed in;
// an accept data point then straightens the raster in one undo group.
//
// The library turns a packed bitmap about its top-left corner. To turn the
// raster about another corner the block is mirrored before (the angle's sign
// changing with one mirror) and mirrored back after. The pixels the rotation
// uncovers come back as 0; on colour and palette rasters a mask block turned
// by the same angle finds them, and they take the canvas colour.
#include "deskew.h"

#include "library.h"
#include "operations.h"
#include "tools.h"

#include "bitmap.h"
#include "blocks.h"
#include "commands.h"
#include "globals.h"
#include "guards.h"
#include "messages.h"
#include "rasterinfo.h"
#include "resources.h"
#include "seams.h"

#include <tiltfix.h>

#include <host/mdl.h>
#include <host/textitems.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kLibraryName = "TILTFIX.DLL";

using InitEntry = decltype(&DESKEW_Init);
using DetectEntry = decltype(&DESKEW_Detect);
using CorrectEntry = decltype(&DESKEW_Correct);
using DoneEntry = decltype(&DESKEW_Done);

constexpr double kDegreesPerRadian = 180.0 / M_PI;
constexpr double kMaxAngle = 10.0;     // degrees either way
constexpr double kDetectStep = 0.1;    // the library's coarse sweep, degrees
constexpr int kPromptFirstPoint = 28;  // first point of the level or plumb line
constexpr int kPromptSecondPoint = 29; // its second point
constexpr int kPromptAccept = 34;      // accept to straighten the raster
constexpr int kAngleItem = 9;          // 'dTxt' of the angle in the tool settings
constexpr int kAngleLocked = TEXT_ATTR_READONLY | TEXT_ATTR_NOFOCUS;  // 0x44

const char* const kNoSkew =
    "PelMender has scanned this entire raster file and it appears that it does not need to be deskewed. If you "
    "wish to deskew it anyway, please choose \"Define by 2 points\" or \"Enter manually\".";

// Tool state of one run of the command.
bool detected = false;    // an angle was detected for this run
int twoPointCount = 0;    // mode 1: 0 before, 1 after the first point
DPoint3d firstPoint{};    // mode 1: the first point

// ------------------------------------------------------------- the worker

int loadLibrary() {
#ifdef PELMEND64
    return j_deskewInit(s__globals.HostIsV10);
#else
    return j_deskewInit();
#endif
}

// The mirrors of the corner table: `before` the correction, or after it (the
// same mirrors, applied again, undo the first ones).
void mirrorForCorner(std::uint8_t* block, const Point2d* size, int imageFormat) {
    switch (s__globals.DeskewCorner) {
        case 1: mdlImage_mirror(block, size, imageFormat, true); break;
        case 2: mdlImage_mirror(block, size, imageFormat, false); break;
        case 3:
            mdlImage_mirror(block, size, imageFormat, false);
            mdlImage_mirror(block, size, imageFormat, true);
            break;
        default: break;
    }
}

// The angle handed to the library: one mirror turns the rotation's sense.
double angleForCorner(double angle) {
    return s__globals.DeskewCorner == 1 || s__globals.DeskewCorner == 2 ? -angle : angle;
}

// The stored bitmap value of the pixels the rotation uncovered, found by a
// mask of 0xFF bytes turned by the same angle, gets the canvas colour.
// Monochrome rasters keep what the library left.
void fillUncovered(std::uint8_t* block, const Point2d* size, const t_rasterInfo* record, const std::uint8_t* palette,
                   double angle) {
    const bool rgb = record->bitsPerPixel >= 24;
    // A palette fill writes whole index bytes: only 8-bit blocks hold them.
    const bool indexed = !rgb && record->paletteValid && record->bitsPerPixel == 8;
    if (!rgb && !indexed) return;
    const std::int32_t bytes = j_blockSize(size);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(bytes), 0xFF);
    BitmapBridge bitmap(size);
    if (bitmap.init(mask.data(), record->bitsPerPixel, palette) != 0) return;
    v_deskewCorrect(angle);
    bitmap.release(mask.data());

    const t_globals& g = s__globals;
    std::uint8_t colour[3];
    if (rgb) {
        std::memcpy(colour, g.CanvasAuto ? record->bgColor : g.CanvasColor, 3);
        v_deskewFillCanvas(block, mask.data(), bytes, colour, record->bitsPerPixel);
    } else {
        colour[0] = g.CanvasAuto ? record->bgIndex : static_cast<std::uint8_t>(g.CanvasColorIndex);
        v_deskewFillCanvas(block, mask.data(), bytes, colour, 8);
    }
}

// Straightens the block by DeskewAngle about the corner DeskewCorner names and
// writes it. The library goes afterwards.
void correctBlock(std::uint8_t* block, MSRasterBlockFormat* format, const t_pixelRect* rect, const Point2d* size,
                  const t_rasterInfo* record) {
    if (loadLibrary() != 0) return;  // still loaded after a detection: kept
    LibraryScope library(v_deskewRelease);
    mirrorForCorner(block, size, record->imageFormat);
    const double angle = angleForCorner(s__globals.DeskewAngle);
    const std::uint8_t* palette = pc_blockPalette(record, *format);
    {
        BitmapBridge bitmap(size);
        if (bitmap.init(block, record->bitsPerPixel, palette) != 0) return;
        v_deskewCorrect(angle);
        bitmap.release(block);
    }
    fillUncovered(block, size, record, palette, angle);
    mirrorForCorner(block, size, record->imageFormat);
    j_blockWrite(block, format, rect, size);
}

// Detects the skew of the block into DeskewAngle and DeskewAngleSaved. The
// library stays loaded for the correction.
void detectBlock(const std::uint8_t* block, const MSRasterBlockFormat& format, const Point2d* size,
                 const t_rasterInfo* record) {
    if (loadLibrary() != 0) return;
    t_globals& g = s__globals;
    g.DeskewAngle = 0.0;
    BitmapBridge bitmap(size);
    if (bitmap.init(block, record->bitsPerPixel, pc_blockPalette(record, format)) != 0) return;
    const double angle = d_deskewDetect(kMaxAngle);
    g.DeskewAngle = g.DeskewAngleSaved = angle;
    if (angle == 0.0) j_msgBox(MSGBOX_OK, kNoSkew, MSGBOX_ICON_INFORMATION);
    bitmap.release(nullptr);  // the detection changes no pixel
}

// ---------------------------------------------------------- the tool states

void deskewReset() { j_deskewStart(true); }

void synchToolSettings() {
    if (MSDialogP settings = mdlDialog_getToolSettings()) mdlDialog_itemsSynch(settings);
}

void acceptDataPoint(const DPoint3d*, int view) {
    const t_globals& g = s__globals;
    if (g.DeskewAngle == 0.0) {
        j_msgBox(MSGBOX_OK,
                 g.DeskewMode == 2
                     ? "You have entered a zero-degree skew angle. Please enter a skew angle between -10 and 10 "
                       "degrees."
                     : "Cannot deskew raster file based on a calculated skew angle of zero degrees. Please use "
                       "\"Define by 2 points\" or \"Enter manually\" to deskew this file anyway.",
                 MSGBOX_ICON_INFORMATION);
        return;
    }
    if (std::fabs(g.DeskewAngle) > kMaxAngle) return;
    v_deskewRun(false);
    if (view >= 1) mdlView_updateSingle(view - 1);
    mdlState_startDefaultCommand();
}

void startAccept() { mdlState_startPrimitive(acceptDataPoint, deskewReset, kCmdDeskew, kPromptAccept); }

// The line from the first point to the cursor.
void lineDynamics(const DPoint3d* point, int, int drawMode) {
    const DPoint3d points[2] = {firstPoint, *point};
    MSElement line;
    if (mdlLine_create(&line, nullptr, points) == 0) mdlElement_display(&line, drawMode);
}

void twoPointDataPoint(const DPoint3d* point, int) {
    if (twoPointCount == 0) {
        twoPointCount = 1;
        firstPoint = *point;
        v_toolPrompt(kPromptSecondPoint);
        StateCallback::SetComplexDynamicsFunction(lineDynamics);
        mdlState_dynamicUpdate(lineDynamics, false);
        return;
    }
    const double dx = point->x - firstPoint.x, dy = point->y - firstPoint.y;
    if (dx == 0.0 || dy == 0.0) return;  // exactly level or plumb: nothing to straighten
    const t_rasterInfo* record = ps__raster;
    double angle;
    if (std::fabs(dx) > std::fabs(dy))
        angle = std::atan(dy / dx) * kDegreesPerRadian - record->rotation;
    else
        angle = -std::atan(dx / dy) * kDegreesPerRadian - record->rotation - record->affinity;
    if (angle == 0.0 || std::fabs(angle) > kMaxAngle) {
        j_msgBox(MSGBOX_OK,
                 angle == 0.0
                     ? kNoSkew
                     : formatText("Angle %f is too big to be deskewed. Please define a skew angle between -10 and "
                                  "10 degrees.",
                                  angle)
                           .c_str(),
                 MSGBOX_ICON_CRITICAL);
        j_deskewStart(true);
        return;
    }
    s__globals.DeskewAngle = angle;
    synchToolSettings();
    startAccept();
}

}  // namespace

// ------------------------------------------------------------ library binding

#ifdef PELMEND64
extern "C" int j_deskewInit(int hostIsV10) {
    const int pair = hostIsV10 ? 1 : 0;
#else
extern "C" int j_deskewInit() {
    const int pair = 0;
#endif
    return j_libraryOpen<InitEntry>(kLibraryName, "DESKEW_Init", pair, v_deskewRelease);
}

extern "C" double d_deskewDetect(double maxAngle) {
    if (!pv__libraryModule) return -1.0;
    DetectEntry detect = pv_libraryEntry<DetectEntry>("DESKEW_Detect");
    if (!detect) return 0.0;
    return detect(static_cast<TILTFIX_SESSION*>(pv__librarySession), pv__bitmapHandle, maxAngle, kDetectStep,
                  TILTFIX_INK_AUTO, 0);
}

extern "C" void v_deskewCorrect(double angle) {
    CorrectEntry correct = pv_libraryEntry<CorrectEntry>("DESKEW_Correct");
    if (correct)
        correct(static_cast<TILTFIX_SESSION*>(pv__librarySession), pv__bitmapHandle, angle, TILTFIX_RESAMPLE_AUTO, 0,
                TILTFIX_ORIGIN_TOP_LEFT);
}

extern "C" void v_deskewFillCanvas(std::uint8_t* pixels, const std::uint8_t* mask, std::int32_t bytes,
                                   const std::uint8_t* colour, std::int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 8:
            for (std::int32_t i = 0; i < bytes; ++i)
                if (mask[i] == 0) pixels[i] = colour[0];
            break;
        case 24: case 32: {
            const std::int32_t step = bitsPerPixel / 8;
            for (std::int32_t i = 0; i + step <= bytes; i += step)
                if (mask[i] == 0 && mask[i + 1] == 0 && mask[i + 2] == 0) std::memcpy(pixels + i, colour, 3);
            break;
        }
        default: break;
    }
}

extern "C" void v_deskewRelease() { v_libraryRelease<DoneEntry>("DESKEW_Done"); }

// ---------------------------------------------------------------- operations

void v_deskewRun(bool detectOnly) {
    t_rasterInfo* record = ps__raster;
    MSRasterBlockFormat format{};
    format.colorMode = record->paletteMode;
    t_pixelRect rect = record->whole;
    Point2d size{};
    UndoGroup undo;
    BlockBuffer block;
    {
        NeutralRendering neutral;
        if (j_blockRead(block.out(), &format, &rect, &size) != 0) return;
    }
    v_toolPrompt(kPromptWorking);
    if (detectOnly)
        detectBlock(block.get(), format, &size, record);
    else
        correctBlock(block.get(), &format, &rect, &size, record);
}

int j_deskewStart(bool again) {
    t_globals& g = s__globals;
    if (!again) detected = false;
    if (g.DeskewMode == 1) {
        twoPointCount = 0;
        mdlState_startPrimitive(twoPointDataPoint, deskewReset, kCmdDeskew, kPromptFirstPoint);
    } else {
        mdlState_startPrimitive(nullptr, deskewReset, kCmdDeskew, kPromptAccept);
        if (g.DeskewMode == 0) {
            if (again && detected) {
                g.DeskewAngle = g.DeskewAngleSaved;
            } else {
                v_deskewRun(true);
                detected = true;
            }
        }
        startAccept();
    }
    v_toolSettingsRefresh();
    return 0;
}

void v_deskewStart() { j_deskewStart(false); }

void v_deskewHook(DialogItemMessage* message) {
    const int type = message->messageType;
    if (type != DITEM_MESSAGE_SYNCHRONIZE && type != DITEM_MESSAGE_STATECHANGED && type != DITEM_MESSAGE_ALLCREATED) {
        message->msgUnderstood = false;
        return;
    }
    message->msgUnderstood = true;
    if (type == DITEM_MESSAGE_STATECHANGED && message->reallyChanged && ps__raster) j_deskewStart(true);
    if (DialogItem* angle = mdlDialog_itemGetByTypeAndId(message->db, rtype("dTxt"), kAngleItem, 0))
        mdlDialog_textSetInfo(message->db, angle->itemIndex, s__globals.DeskewMode == 2 ? 0 : kAngleLocked);
}
