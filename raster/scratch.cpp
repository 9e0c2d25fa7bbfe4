// The scratch raster area: its file, the attach command's rubber band and
// write, finding and detaching it.
#include "scratch.h"

#include "blocks.h"
#include "globals.h"
#include "messages.h"
#include "output.h"
#include "rasterinfo.h"
#include "resources.h"
#include "seams.h"
#include "tools.h"

#include <host/dialog.h>
#include <host/element.h>
#include <host/image.h>
#include <host/system.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

WString s__scratchPath;
double d__scratchDx = 0.0;
double d__scratchDy = 0.0;

namespace {

// ScratchDirOption values.
enum ScratchFolder : int { kBesideDesignNoDevice = 0, kBesideDesign = 1, kScratchDirFolder = 2 };

// The scratch file's name for the active design file and the folder option.
WString scratchName() {
    WString design, device, directory, base, name;
    mdlModelRef_getFileName(mdlModelRef_getActive(), &design);
    mdlFile_parseName(design.c_str(), &device, &directory, &base, nullptr);
    WString scratchBase((base.GetUtf8() + kScratchTag).c_str());
    WString extension("tif");
    switch (s__globals.ScratchDirOption) {
        case kBesideDesign:
            mdlFile_buildName(&name, device.c_str(), directory.c_str(), scratchBase.c_str(), extension.c_str());
            break;
        case kScratchDirFolder: {
            WString folder(s__globals.ScratchDir);
            mdlFile_buildName(&name, nullptr, folder.c_str(), scratchBase.c_str(), extension.c_str());
            break;
        }
        default:
            mdlFile_buildName(&name, nullptr, directory.c_str(), scratchBase.c_str(), extension.c_str());
            break;
    }
    return name;
}

}  // namespace

DgnRasterP pv_scratchFind() {
    // The host's file creation empties an existing file: the scratch file of
    // an attached scratch raster is never handed to it here.
    return pv_rasterByNamePart(kScratchTag);
}

int j_scratchCreate() {
    const bool ownFolder = s__globals.ScratchDirOption == kScratchDirFolder;
    if (ownFolder && s__globals.ScratchDir[0] == '\0') {
        j_msgBox(MSGBOX_OK, "You haven't specified folder for scratch raster.", MSGBOX_ICON_CRITICAL);
        return kReported;
    }
    s__scratchPath = scratchName();
    WString found;
    if (mdlFile_find(&found, s__scratchPath.c_str(), nullptr, nullptr) == 0) return 0;
    if (mdlFile_create(nullptr, s__scratchPath.c_str(), nullptr, nullptr) == 0) return 0;
    std::string text =
        ownFolder ? formatText("Folder for scratch raster \"%s\" is not valid. Please specify valid folder.",
                               s__globals.ScratchDir)
                  : formatText("Unable to create raster scratch file %s.", s__scratchPath.GetUtf8().c_str());
    j_msgBox(MSGBOX_OK, text.c_str(), MSGBOX_ICON_CRITICAL);
    return kReported;
}

int j_scratchAttach() {
    if (pv_scratchFind()) {
        if (j_msgBox(MSGBOX_YESNO,
                     "A raster scratch area is already attached. Would you like to detach it? (Only one raster "
                     "scratch area is supported at a time.)",
                     MSGBOX_ICON_QUESTION) != ACTIONBUTTON_YES) {
            mdlState_startDefaultCommand();
            return 0;
        }
        // The detach may close the picked raster's own handle when the pick
        // was the scratch raster itself; its size was taken first.
        j_scratchDetach(1);
    }
    int status = j_scratchCreate();
    if (status != 0) return status;
    PointCount = 0;
    s__globals.ScratchWidth = static_cast<std::int32_t>(ps__raster->width);
    s__globals.ScratchHeight = static_cast<std::int32_t>(ps__raster->height);
    if (MSDialogP settings = mdlDialog_getToolSettings()) mdlDialog_itemsSynch(settings);
    mdlState_startPrimitive(v_scratchDataPoint, v_scratchReset, CurrentCommand, kPromptScratchFirst);
    return 0;
}

void v_scratchDynamics(const DPoint3d* point, int, int drawMode) {
    double dx = point->x - AnchorPoint.x;
    double dy = point->y - AnchorPoint.y;
    const double width = s__globals.ScratchWidth, height = s__globals.ScratchHeight;
    if (std::fabs(dx / width) >= std::fabs(dy / height))
        dy = height * dx / width;
    else
        dx = width * dy / height;
    d__scratchDx = dx;
    d__scratchDy = dy;

    const DPoint3d& a = AnchorPoint;
    ShapePoints[0] = a;
    ShapePoints[1] = DPoint3d{a.x, a.y + dy, a.z};
    ShapePoints[2] = DPoint3d{a.x + dx, a.y + dy, a.z};
    ShapePoints[3] = DPoint3d{a.x + dx, a.y, a.z};
    ShapeCount = 4;

    static MSElement shape;
    mdlShape_create(&shape, nullptr, ShapePoints, ShapeCount, 0);
    std::uint32_t colour = 0, weight = 0;
    std::int32_t style = 0;
    mdlElement_setSymbology(&shape, &colour, &weight, &style);
    mdlElement_display(&shape, drawMode);
}

void v_scratchDataPoint(const DPoint3d* point, int view) {
    if (PointCount == 0) {
        AnchorPoint = *point;
        PointCount = 1;
        StateCallback::SetComplexDynamicsFunction(v_scratchDynamics);
        v_toolPrompt(kPromptScratchSecond);
        return;
    }
    // The band as the user saw it last: the dynamics at this point.
    v_scratchDynamics(point, view, DRAW_MODE_Erase);

    Point2d size{s__globals.ScratchWidth, s__globals.ScratchHeight};
    std::size_t bytes = mdlImage_memorySize(&size, ps__raster->imageFormat);
    auto* buffer = static_cast<std::uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    if (!buffer) {
        v_hostErrorReport(MDLERR_INSFMEMORY);
        mdlState_startDefaultCommand();
        return;
    }
    // The raster lies over the band with its lower-left corner at the band's
    // smallest x and y: the host takes positive extents only, so a band drawn
    // towards smaller x or y is placed by that corner, with its size.
    DPoint3d origin = AnchorPoint;
    for (int i = 1; i < ShapeCount; ++i) {
        origin.x = std::min(origin.x, ShapePoints[i].x);
        origin.y = std::min(origin.y, ShapePoints[i].y);
    }
    ps__raster->pixelSizeX = std::fabs(d__scratchDx) / size.x;
    ps__raster->pixelSizeY = std::fabs(d__scratchDy) / size.y;

    std::string name = s__scratchPath.GetUtf8();
    v_outputRasterWrite(buffer, &size, &origin, nullptr, name.c_str(), nullptr, 1, 0, 0);
    std::free(buffer);
    mdlState_startDefaultCommand();
}

void v_scratchReset() {
    if (PointCount == 0) {
        j_toolStartRaster();
        return;
    }
    PointCount = 0;
    StateCallback::SetComplexDynamicsFunction(nullptr);
    v_toolPrompt(kPromptScratchFirst);
}

int j_scratchDetach(int quiet) {
    DgnRasterP scratch = pv_scratchFind();
    if (!scratch) {
        if (quiet) return 0;
        j_msgBox(MSGBOX_OK, "Raster scratch area is not attached.", MSGBOX_ICON_CRITICAL);
        return kReported;
    }
    mdlRaster_detach(scratch, kUpdateAll);
    mdlRaster_fileClose(scratch, kUpdateAll);
    return 0;
}
