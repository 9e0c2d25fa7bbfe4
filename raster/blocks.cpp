// Pixel blocks, coordinates, display state, undo groups and host errors.
#include "blocks.h"

#include "commands.h"
#include "files.h"
#include "globals.h"
#include "messages.h"
#include "output.h"
#include "polarity.h"

#include <host/image.h>
#include <host/system.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>
#include <vector>

// Set by v_undoStart and cleared by j_undoEnd whatever the host returns; it only picks which trace
// text is passed, and v_trace discards it.
std::int32_t n__undoOpen = 0;

namespace {

// Rotation and affinity are stored in degrees; the host's matrix and the trigonometric functions
// take radians.
constexpr double kDegrees = M_PI / 180.0;

// Pixel coordinates closer than this to a whole number count as whole, so that
// floor and ceiling of points computed through rotations stay exact (pixels).
constexpr double kWholeTolerance = 1e-7;

// Largest distance of a polygon point from a block corner that still counts
// as the corner (pixels).
constexpr double kCornerTolerance = 1.0;

// Saved clip masks and clip boundary, and the saved display settings.
std::int32_t n__clipMasks = 0;
// Filled by v_clipMasks("OFF") and emptied by the restoring call, which frees each descriptor.
MSElementDescr** pv__clipMasks = nullptr;
MSElementDescr* pv__clipBoundary = nullptr;
MSRasterRenderingInfo s__renderingSaved{};

const t_rasterInfo* recordOr(const t_rasterInfo* record) { return record ? record : ps__raster; }

// Example: 2.99999999995 becomes 3, so a later floor gives 3 and not 2; 2.9999 is left as it is.
double snapped(double v) {
    double r = std::round(v);
    return std::fabs(v - r) < kWholeTolerance ? r : v;
}

MSRasterRect hostRect(const t_pixelRect* rect) { return MSRasterRect{rect->x, rect->y, rect->width, rect->height}; }

// The canvas colour of 24-bit rasters and the canvas index of the others.
const std::uint8_t* canvasColour(const t_rasterInfo* record) {
    // With CanvasAuto set the raster's own background is used, otherwise the canvas from the
    // settings.
    return s__globals.CanvasAuto ? record->bgColor : s__globals.CanvasColor;
}
int canvasIndex(const t_rasterInfo* record) {
    return s__globals.CanvasAuto ? record->bgIndex : s__globals.CanvasColorIndex;
}

}  // namespace

void v_trace(const char*) {}

// ---------------------------------------------------------------- coordinates

void v_designToPixel(const t_rasterInfo* record, DPoint3d* out, const DPoint3d* design) {
    // Translates to the raster origin, unrotates by the raster rotation, divides by the pixel
    // sizes, then removes the affinity shear: x gains y times tan(skew) and y is divided by
    // cos(skew). Example: origin (100, 200), no rotation or skew, pixel size 0.5 and design (101,
    // 201) give pixel (2, 2).
    record = recordOr(record);
    DPoint3d p{design->x - record->origin.x, design->y - record->origin.y, 0.0};
    RotMatrix m;
    mdlRMatrix_fromAngle(&m, record->rotation * kDegrees);
    mdlRMatrix_unrotatePoint(&p, &m);
    double x = p.x / record->pixelSizeX;
    double y = p.y / record->pixelSizeY;
    double skew = record->affinity * kDegrees;
    out->x = x + y * std::tan(skew);
    out->y = y / std::cos(skew);
    out->z = 0.0;
}

// With fresh zero an existing rect is widened by the points; with fresh set the first point seeds
// the bounds, and with no points they stay at zero.
void v_pointsToPixelRect(const t_rasterInfo* record, t_pixelRect* rect, DPoint3d* originOut, const DPoint3d* points,
                         int count, int fresh) {
    record = recordOr(record);
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    if (!fresh && rect) {
        minX = rect->x;
        minY = rect->y;
        maxX = rect->x + rect->width;
        maxY = rect->y + rect->height;
    }
    for (int i = 0; i < count; ++i) {
        DPoint3d p;
        v_designToPixel(record, &p, &points[i]);
        p.x = snapped(p.x);
        p.y = snapped(p.y);
        if (fresh && i == 0) {
            minX = maxX = p.x;
            minY = maxY = p.y;
            continue;
        }
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    if (originOut) {
        // Design origin of the minimum corner: scaled by the pixel sizes, rotated and shifted by
        // the raster origin.
        DPoint3d o{minX * record->pixelSizeX, minY * record->pixelSizeY, 0.0};
        RotMatrix m;
        mdlRMatrix_fromAngle(&m, record->rotation * kDegrees);
        mdlRMatrix_rotatePoint(&o, &m);
        originOut->x = o.x + record->origin.x;
        originOut->y = o.y + record->origin.y;
        originOut->z = o.z + record->origin.z;
    }
    if (rect) {
        // Position is floored and the size is the ceiling of the span. Example: x bounds 2.5 and
        // 7.2 give x 2 and width ceil(4.7) = 5.
        rect->x = std::floor(minX);
        rect->y = std::floor(minY);
        rect->width = std::ceil(snapped(maxX - minX));
        rect->height = std::ceil(snapped(maxY - minY));
        rect->valid = 1;
    }
}

// Always uses the active raster. Output is relative to rect, with y measured down from its top:
// rect y 10, height 20 and pixel y 25 give 5.
void v_pointsToPixelPolygon(const t_pixelRect* rect, DPoint2d* out, const DPoint3d* points, int count) {
    for (int i = 0; i < count; ++i) {
        DPoint3d p;
        v_designToPixel(nullptr, &p, &points[i]);
        out[i].x = p.x - rect->x;
        out[i].y = rect->y + rect->height - p.y;
    }
}

int j_polygonIsPartial(const t_pixelRect* rect, const DPoint2d* polygon, int count) {
    // Returns 0 only when there are at least four points and each lies within one pixel, on both
    // axes, of some corner of the rect; otherwise 1. A closed outline of the rect with the first
    // point repeated gives 0.
    if (count < 4) return 1;
    const double corners[4][2] = {{0, 0}, {rect->width, 0}, {0, rect->height}, {rect->width, rect->height}};
    for (int i = 0; i < count; ++i) {
        bool nearCorner = false;
        for (const auto& c : corners)
            if (std::fabs(polygon[i].x - c[0]) <= kCornerTolerance && std::fabs(polygon[i].y - c[1]) <= kCornerTolerance)
                nearCorner = true;
        if (!nearCorner) return 1;
    }
    return 0;
}

// Fills the active raster's four design corners, going round from the origin: each extent corner
// takes the inverse of v_designToPixel's shear (x - y sin, y cos), then the rotation and origin.
// No pixel size is applied, so the extents are used as given.
void v_rasterCorners() {
    t_rasterInfo* r = ps__raster;
    if (!r) return;
    const double corners[4][2] = {{0, 0}, {r->extentX, 0}, {r->extentX, r->extentY}, {0, r->extentY}};
    RotMatrix m;
    mdlRMatrix_fromAngle(&m, r->rotation * kDegrees);
    double skew = r->affinity * kDegrees;
    for (int i = 0; i < 4; ++i) {
        DPoint3d p{corners[i][0] - corners[i][1] * std::sin(skew), corners[i][1] * std::cos(skew), 0.0};
        mdlRMatrix_rotatePoint(&p, &m);
        r->corners[i] = DPoint3d{p.x + r->origin.x, p.y + r->origin.y, 0.0};
    }
}

// --------------------------------------------------------------------- blocks

std::int32_t j_blockSize(const Point2d* size) {
    // Zero when there is no active raster or the host's size for its image format exceeds the
    // int32 range; j_blockRead treats zero as out of memory.
    if (!ps__raster || !size) return 0;
    std::size_t bytes = mdlImage_memorySize(size, ps__raster->imageFormat);
    if (bytes > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    return static_cast<std::int32_t>(bytes);
}

void v_blockFree(std::uint8_t** buffer) {
    if (!buffer) return;
    std::free(*buffer);
    *buffer = nullptr;
}

int j_blockRead(std::uint8_t** buffer, MSRasterBlockFormat* format, const t_pixelRect* rect, Point2d* size) {
    // An existing *buffer is read into as it is and must already hold the block's byte count; only
    // a null one is allocated here.
    size->x = static_cast<int>(rect->width);
    size->y = static_cast<int>(rect->height);
    std::int32_t bytes = j_blockSize(size);
    if (!*buffer) {
        *buffer = static_cast<std::uint8_t*>(std::calloc(bytes > 0 ? static_cast<std::size_t>(bytes) : 1, 1));
        if (!*buffer || bytes <= 0) {
            v_blockFree(buffer);
            v_hostErrorReport(MDLERR_INSFMEMORY);
            return MDLERR_INSFMEMORY;
        }
    }
    MSRasterRect r = hostRect(rect);
    int status = mdlRaster_bitmapGet(*buffer, static_cast<std::size_t>(bytes), format, &r, size, pv__raster);
    if (status != 0) {
        v_hostErrorReport(status);
        return status;
    }
    t_rasterInfo* rec = ps__raster;
    // The first read of a 256-colour raster without a palette copies the block's palette into the
    // record, at most 256 entries of three bytes.
    if (rec->paletteMode == RASTERCOLOR_256COLORS && !rec->paletteValid && format->paletteCount > 0) {
        rec->paletteValid = 1;
        int n = std::min(format->paletteCount, 256);
        std::memcpy(rec->palette, format->palette, static_cast<std::size_t>(n) * 3);
        rec->paletteCount = n;
    }
    return 0;
}

int j_blockWrite(std::uint8_t* buffer, MSRasterBlockFormat* format, const t_pixelRect* rect, const Point2d* size) {
    std::int32_t bytes = j_blockSize(size);
    t_rasterInfo* rec = ps__raster;
    if (rec->colorMode == RASTERCOLOR_MONOCHROME) {
        // Monochrome bits are inverted in the caller's buffer before writing, for despeckle when
        // writeInverted is 0 and for other commands when it is 1; the buffer stays inverted after
        // the call.
        bool invert = CurrentCommand == kCmdDespeckle ? rec->writeInverted == 0 : rec->writeInverted == 1;
        if (invert)
            for (std::int32_t i = 0; i < bytes; ++i) buffer[i] = static_cast<std::uint8_t>(~buffer[i]);
    }
    j_backupMake(1, rec->fileName, nullptr);
    // The caller's format is changed in place: a 1-bit colour table block is written as
    // monochrome, after the backup is made.
    if (format->colorMode == RASTERCOLOR_1BITCOLORTABLE) format->colorMode = RASTERCOLOR_MONOCHROME;
    MSRasterRect r = hostRect(rect);
    int status = mdlRaster_bitmapSet(buffer, static_cast<std::size_t>(bytes), format, &r, size, pv__raster, kUpdateAll);
    if (status != 0) v_hostErrorReport(status);
    return status;
}

void v_blockCanvas(std::uint8_t** buffer, const Point2d* size) {
    std::int32_t bytes = j_blockSize(size);
    *buffer = static_cast<std::uint8_t*>(std::calloc(bytes > 0 ? static_cast<std::size_t>(bytes) : 1, 1));
    if (!*buffer) {
        v_hostErrorReport(MDLERR_INSFMEMORY);
        return;
    }
    const t_rasterInfo* rec = ps__raster;
    // 24-bit blocks get the canvas colour in each whole triple, 8-bit blocks with a valid palette
    // the canvas index, and all others stay zero.
    if (rec->bitsPerPixel == 24) {
        const std::uint8_t* c = canvasColour(rec);
        for (std::int32_t i = 0; i + 2 < bytes; i += 3) std::memcpy(*buffer + i, c, 3);
    } else if (rec->bitsPerPixel == 8 && rec->paletteValid) {
        std::memset(*buffer, canvasIndex(rec), static_cast<std::size_t>(bytes));
    }
    // 1-bit blocks stay clear: paper, as the polygon fill paints it.
}

// The copy comes from malloc and is released with v_blockFree; a null copy or buffer does nothing.
void v_blockCopy(std::uint8_t** copy, const std::uint8_t* buffer, const Point2d* size) {
    if (!copy || !buffer) return;
    std::int32_t bytes = j_blockSize(size);
    *copy = static_cast<std::uint8_t*>(std::malloc(bytes > 0 ? static_cast<std::size_t>(bytes) : 1));
    if (!*copy) {
        v_hostErrorReport(MDLERR_INSFMEMORY);
        return;
    }
    std::memcpy(*copy, buffer, static_cast<std::size_t>(bytes));
}

int j_blockPolygonFill(std::uint8_t* buffer, const Point2d* size, const DPoint2d* polygon, int count, int outside) {
    const t_rasterInfo* rec = ps__raster;
    int status;
    // 24-bit blocks are split into separate colour planes for the host's polygon fill and joined
    // back; if a step fails the buffer is not rewritten, and the planes are freed either way.
    if (rec->bitsPerPixel == 24) {
        std::size_t bytes = static_cast<std::size_t>(j_blockSize(size));
        std::uint8_t* planes = static_cast<std::uint8_t*>(std::malloc(bytes ? bytes : 1));
        if (!planes) {
            status = MDLERR_INSFMEMORY;
        } else {
            status = mdlImage_RGBToRGBSeparate(planes, buffer, size, rec->colorMode);
            if (status == 0)
                status = mdlImage_setRGBPolygon(planes, size, polygon, count, outside != 0, canvasColour(rec));
            if (status == 0) status = mdlImage_RGBSeparateToRGB(buffer, planes, size, rec->colorMode);
            std::free(planes);
        }
    } else {
        // 8-bit blocks are filled with the canvas index; 1-bit blocks get 255 during despeckle and
        // 0 otherwise.
        int value = rec->bitsPerPixel == 8 ? canvasIndex(rec) : (CurrentCommand == kCmdDespeckle ? 255 : 0);
        status = mdlImage_setMapPolygon(buffer, size, rec->imageFormat, polygon, count, outside != 0, value);
    }
    if (status != 0) v_hostErrorReport(status);
    return status;
}

void v_blockMerge(std::uint8_t* destination, const std::uint8_t* source, const t_rasterInfo* sourceRecord,
                  const Point2d* size) {
    const t_rasterInfo* dst = ps__raster;
    std::int32_t bytes = j_blockSize(size);
    // 1-bit blocks are ORed, so a set bit in either survives. 8-bit: with bgDominant only
    // destination pixels equal to the background index take the source, otherwise all do. 24-bit:
    // with bgDominant a pixel is copied only where the destination is near its background and the
    // source is not near the source's, whose background defaults to the destination's. Other
    // depths are unchanged.
    if (dst->bitsPerPixel == 1) {
        for (std::int32_t i = 0; i < bytes; ++i) destination[i] |= source[i];
    } else if (dst->bitsPerPixel == 8) {
        for (std::int32_t i = 0; i < bytes; ++i)
            if (!(dst->bgDominant && destination[i] != dst->bgIndex)) destination[i] = source[i];
    } else if (dst->bitsPerPixel == 24) {
        const std::uint8_t* srcBg = sourceRecord ? sourceRecord->bgColor : dst->bgColor;
        for (std::int32_t i = 0; i + 2 < bytes; i += 3) {
            bool copy = !dst->bgDominant ||
                        (b_colourNear(destination + i, dst->bgColor) && !b_colourNear(source + i, srcBg));
            if (copy) std::memcpy(destination + i, source + i, 3);
        }
    }
}

// ---------------------------------------------------------- display and undo

void v_clipMasks(const char* mode) {
    // "OFF", in any case, removes every mask, always at index 0 as the list shrinks, and keeps the
    // descriptors; any other mode, null included, restores. Calls must alternate, since a second
    // OFF replaces the saved list.
    if (mode && strcasecmp(mode, "OFF") == 0) {
        int count = 0;
        mdlRaster_clipMaskCount(&count, pv__raster);
        if (count > 0) {
            pv__clipMasks = static_cast<MSElementDescr**>(std::calloc(static_cast<std::size_t>(count), sizeof(MSElementDescr*)));
            n__clipMasks = 0;
            while (pv__clipMasks && n__clipMasks < count) {
                MSElementDescr* mask = nullptr;
                if (mdlRaster_clipMaskGet(&mask, pv__raster, 0) != 0 || !mask) break;
                pv__clipMasks[n__clipMasks++] = mask;
                mdlRaster_clipMaskRemove(pv__raster, 0, kUpdateAll);
            }
        }
        // The boundary comes off with the masks: a read that must see the
        // whole raster (the polarity write test above all, which writes back
        // what it read) would otherwise get paper outside it.
        pv__clipBoundary = nullptr;
        mdlRaster_clipBoundaryGet(&pv__clipBoundary, pv__raster);
        if (pv__clipBoundary) mdlRaster_clipBoundarySet(pv__raster, nullptr, nullptr, kUpdateAll);
        return;
    }
    // Masks go back in the order they were removed, then each saved descriptor is freed.
    for (int i = 0; i < n__clipMasks; ++i) {
        mdlRaster_clipMaskAdd(pv__raster, pv__clipMasks[i], kUpdateAll);
        mdlElmdscr_freeAll(&pv__clipMasks[i]);
    }
    std::free(pv__clipMasks);
    pv__clipMasks = nullptr;
    n__clipMasks = 0;
    if (pv__clipBoundary) {
        mdlRaster_clipBoundarySet(pv__raster, pv__clipBoundary, nullptr, kUpdateAll);
        mdlElmdscr_freeAll(&pv__clipBoundary);
        pv__clipBoundary = nullptr;
    }
}

void v_renderingSet(int command, DgnRasterP raster, const t_rasterInfo* record, const char* mode) {
    // "ON" restores the saved settings; "OFF" saves the current ones and then neutralises; any
    // other mode neutralises without saving.
    if (mode && strcasecmp(mode, "ON") == 0) {
        mdlRaster_renderingInfoSet(raster, &s__renderingSaved, kUpdateAll);
        return;
    }
    MSRasterRenderingInfo neutral{};
    mdlRaster_renderingInfoGet(&neutral, raster);
    if (mode && strcasecmp(mode, "OFF") == 0) s__renderingSaved = neutral;
    neutral.displayFlags = 0;
    neutral.grayDisplay = 0;
    neutral.gamma = 1.0;
    // Monochrome rasters get black paper with white ink or the reverse: despeckle sees dark paper
    // when bgBlack is 0, other commands when it is non-zero.
    if (record && record->colorMode == RASTERCOLOR_MONOCHROME) {
        neutral.backgroundOff = 0;
        bool dark = command == kCmdDespeckle ? record->bgBlack == 0 : record->bgBlack != 0;
        std::uint8_t paper = dark ? 0 : 255;
        std::memset(neutral.background, paper, 3);
        std::memset(neutral.foreground, 255 - paper, 3);
    }
    mdlRaster_renderingInfoSet(raster, &neutral, kUpdateAll);
}

void v_renderingSetActive(const char* mode) { v_renderingSet(CurrentCommand, pv__raster, ps__raster, mode); }

void v_undoStart() {
    v_trace(n__undoOpen ? "UNDO ALREADY STARTED\n" : "UNDO START\n");
    mdlUndo_startGroup();
    n__undoOpen = 1;
}

int j_undoEnd() {
    v_trace(n__undoOpen ? "UNDO END\n" : "UNDO ALREADY ENDED\n");
    int result = mdlUndo_endGroup();
    n__undoOpen = 0;
    return result;
}

// ------------------------------------------------------------ errors and files

void v_hostErrorReport(int status) {
    // Zero shows nothing; the out-of-memory status gets its own message, and any other status is
    // shown with the host's last error number.
    if (status == 0) return;
    if (status == MDLERR_INSFMEMORY) {
        j_msgBox(MSGBOX_OK, "Not enough memory to perform the operation", MSGBOX_ICON_CRITICAL);
        return;
    }
    j_msgBox(MSGBOX_OK,
             formatText("PelMender encountered an unknown MicroStation error.\nPlease email %s and tell us about this "
                        "problem.\n\nStatus: %d. MDL error number: %d.",
                        kSupportEmail, status, mdlErrno)
                 .c_str(),
             MSGBOX_ICON_CRITICAL);
}

int j_rasterReopen(DgnRasterP* raster, const char* fileName, int readOnly) {
    MSRasterFileInfo info{};
    MSRasterExtendedInfo extended{};
    MSRasterGeoReferenceInfo geo{};
    MSRasterRenderingInfo rendering{};
    // Georeference and rendering settings are read before closing and set on the reopened raster
    // so they carry over.
    j_rasterFileInfo(&info, *raster);
    mdlRaster_extendedInfoGet(&extended, *raster);
    mdlRaster_geoReferenceInfoGet(&geo, *raster);
    mdlRaster_renderingInfoGet(&rendering, *raster);
    char current[kFileNameSize];
    v_narrowCopy(current, kFileNameSize, info.fileName);
    // Nothing is done when the same file is already open in the same read-only state.
    if (b_sameFileName(current, fileName) && (info.readOnly != 0) == (readOnly != 0)) return 0;
    mdlRaster_detach(*raster, kUpdateAll);
    mdlRaster_fileClose(*raster, kUpdateAll);
    WString wide(fileName);
    // On failure the old raster has already been closed and kReported is returned.
    if (mdlRaster_fileOpen(raster, wide.c_str(), mdlModelRef_getActive(),
                          readOnly ? RASTER_OPEN_READONLY : RASTER_OPEN_READWRITE, kUpdateAll) != 0)
        return kReported;
    mdlRaster_geoReferenceInfoSet(*raster, &geo, kUpdateAll);
    mdlRaster_renderingInfoSet(*raster, &rendering, kUpdateAll);
    mdlRaster_attach(*raster, kUpdateAll);
    return 0;
}

bool b_pixelRectOnRaster(t_pixelRect* rect, const t_pixelRect& whole) {
    // Intersects rect with whole; under one pixel of overlap on either axis returns false and
    // leaves rect unchanged. Example: x -5, width 10 against x 0, width 100 gives x 0, width 5.
    double x0 = std::max(rect->x, whole.x), y0 = std::max(rect->y, whole.y);
    double x1 = std::min(rect->x + rect->width, whole.x + whole.width);
    double y1 = std::min(rect->y + rect->height, whole.y + whole.height);
    if (x1 - x0 < 1.0 || y1 - y0 < 1.0) return false;
    *rect = t_pixelRect{x0, y0, x1 - x0, y1 - y0, 1};
    return true;
}

const std::uint8_t* pc_blockPalette(const t_rasterInfo* record, const MSRasterBlockFormat& format) {
    // The record's palette wins over the block's, and null means neither has one; the result
    // points at R, G, B triples.
    if (record->paletteValid) return &record->palette[0][0];
    if (format.paletteCount > 0) return &format.palette[0][0];
    return nullptr;
}
