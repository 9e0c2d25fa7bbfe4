// Raster attachments and their records.
#include "rasterinfo.h"

#include "blocks.h"
#include "commands.h"
#include "files.h"
#include "globals.h"
#include "messages.h"
#include "output.h"
#include "polarity.h"

#include <host/image.h>
#include <host/system.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Table of records, grown by one entry for each newly opened handle in recordFor.
t_rasterInfo* ps__rasters = nullptr;
std::int32_t n__rasters = 0;
// Points into ps__rasters, so recordFor looks it up again whenever the table is reallocated.
t_rasterInfo* ps__raster = nullptr;
DgnRasterP pv__raster = nullptr;

// Named in the message shown when polarity cannot be recognized.
const char* const kVendorName = "Zel Software";
// Named in the message that refuses 4-bit rasters.
const char* const kSupportEmail = "support@zelsoftware.example";

namespace {


// A rotation more than this far from every right angle keeps copies from
// scaling the two axes independently (degrees).
constexpr double kRightAngleTolerance = 1.0;


// Walks the raster attachments of the active model, calling `visit` for each
// non-null handle until it returns false. Both iterators are released.
template <typename Visit>
void forEachRaster(Visit visit) {
    // Without an active model nothing is visited.
    DgnModelRefP model = mdlModelRef_getActive();
    if (!model) return;
    DgnRasterCollection& rasters = DgnRasterCollection::GetRasters(model);
    DgnRasterIterator* it = rasters.Begin();
    DgnRasterIterator* end = rasters.End();
    // Two null iterators count as equal, so the walk ends; one null counts as different, and the
    // loop then stops when the current iterator is null.
    auto differ = [&] {
        if (!it && !end) return false;
        if (!it || !end) return true;
        return it->IsDifferent(end);
    };
    while (differ()) {
        if (!it) break;  // an end iterator without a current one: nothing more to walk
        DgnRasterP raster = it->GetCurrent();
        // Null handles are skipped without calling `visit`; a false return stops the walk before
        // the iterator moves.
        if (raster && !visit(raster)) break;
        it->MoveToNext();
    }
    // Both iterators are released on every path after Begin and End, an early stop included.
    if (it) it->Release();
    if (end) end->Release();
}

// Indexed by the host file type code; codes without a name hold "UNKNOWN".
const char* const kFormatNames[] = {
    "UNKNOWN", "RGB", "TGA", "TIFF", "PICT", "PCX", "PS", "GIF", "WPG", "BMP", "SUNRASTER", "IMGMAPPED",
    "IMGRGB", "RLE", "UNKNOWN", "UNKNOWN", "BUMP", "COT", "JPEG", "CIT", "TG4", "FAX", "CALS", "INGR", "RLC",
    "PACKBYTE", "UNKNOWN", "PROCEDURE", "PNG", "GEOTIFF", "HMR", "ITIFF", "C29", "MRSID", "ERMAPPER",
    "TIFFINTGR", "MULTICHANNEL", "C30", "C31", "EPX", "BIL", "JPEG2000"};

}  // namespace

void v_narrowCopy(char* out, int size, WCharCP wide) {
    if (!out || size <= 0) return;
    std::string narrow = narrowText(wide);
    // Copies at most size - 1 bytes and always terminates: size 4 keeps three characters of a
    // longer name. A null buffer or a non-positive size writes nothing.
    std::size_t n = std::min(narrow.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, narrow.data(), n);
    out[n] = '\0';
}

const char* pc_fileFormatName(int code) {
    // Negative codes and codes past the table's end fall back to "UNKNOWN".
    if (code < 0 || code >= static_cast<int>(sizeof kFormatNames / sizeof kFormatNames[0])) return "UNKNOWN";
    return kFormatNames[code];
}

// Without a current record, the name of code 0 is returned.
const char* pc_rasterFormatName() { return pc_fileFormatName(ps__raster ? ps__raster->fileFormat : 0); }

int j_rasterCount() {
    int count = 0;
    // Cleared first so it stays null when the model has no rasters; each visit overwrites it,
    // leaving the last one.
    pv__raster = nullptr;
    forEachRaster([&](DgnRasterP raster) {
        pv__raster = raster;
        ++count;
        return true;
    });
    return count;
}

DgnRasterP pv_rasterAtPoints(const DPoint3d* points, int count, int view) {
    if (!points || count <= 0) return nullptr;
    for (int i = 0; i < count; ++i)
        if (DgnRasterP raster = mdlRaster_viewFindRaster(&points[i], view)) return raster;
    return nullptr;
}

int j_rasterFileInfo(MSRasterFileInfo* info, DgnRasterP raster) {
    if (!raster) return kReported;
    return mdlRaster_fileInfoGet(info, raster);
}

DgnRasterP pv_rasterByFile(const char* fileName) {
    DgnRasterP found = nullptr;
    if (!fileName) return nullptr;
    forEachRaster([&](DgnRasterP raster) {
        MSRasterFileInfo info{};
        j_rasterFileInfo(&info, raster);
        char name[kFileNameSize];
        v_narrowCopy(name, kFileNameSize, info.fileName);
        // Returning false stops the walk at the first attachment whose name matches.
        if (b_sameFileName(name, fileName)) {
            found = raster;
            return false;
        }
        return true;
    });
    return found;
}

int j_rasterCheck(DgnRasterP raster, int allowReadOnly, int matchDepth) {
    MSRasterFileInfo info{};
    j_rasterFileInfo(&info, raster);
    // The checks run in this order and the first failing one returns, so each call shows at most
    // one message.
    if (info.readOnly && !allowReadOnly) {
        j_msgBox(MSGBOX_OK, "Raster attachment is read-only.", MSGBOX_ICON_CRITICAL);
        return kReported;
    }
    if (info.colorMode == RASTERCOLOR_16COLORS || info.colorMode == RASTERCOLOR_16GRAY) {
        j_msgBox(MSGBOX_OK,
                 formatText("PelMender doesn't support 4-bit-per-pixel raster files.\n\n To request 4bpp support, "
                            "please email %s.",
                            kSupportEmail)
                     .c_str(),
                 MSGBOX_ICON_CRITICAL);
        return kReported;
    }
    // Despeckle is refused for any mode but monochrome while it is the current command.
    if (CurrentCommand == kCmdDespeckle && info.colorMode != RASTERCOLOR_MONOCHROME) {
        j_msgBox(MSGBOX_OK, "Despeckle only supports monochrome raster files.", MSGBOX_ICON_CRITICAL);
        return kReported;
    }
    // Blocks of RGBA rasters are RGB, as the record says: the two match.
    const int mode = info.colorMode == RASTERCOLOR_RGBA ? RASTERCOLOR_RGB : info.colorMode;
    // The depth check is skipped when there is no source record.
    if (matchDepth && ps__raster && mode != ps__raster->colorMode) {
        j_msgBox(MSGBOX_OK,
                 "Color depth of source file doesn't match color depth of destination file. Operation is impossible.",
                 MSGBOX_ICON_CRITICAL);
        return kReported;
    }
    // The sign of the compression code is ignored when testing for LZW. The conversion's own
    // result is not passed on, and the check fails either way.
    if (info.colorMode == RASTERCOLOR_RGBA && std::abs(info.compression) == RASTERCOMP_LZW) {
        if (j_msgBox(MSGBOX_YESNO,
                     "PelMender doesn't support 32-bit-per-pixel raster files with LZW compression. Would you like "
                     "to convert your raster file to 24-bit-per-pixel color space?",
                     MSGBOX_ICON_CRITICAL) == ACTIONBUTTON_YES)
            j_rasterConvert(raster, RASTERCOLOR_RGB);
        return kReported;
    }
    return 0;
}

t_rasterInfo* ps_rasterFind(DgnRasterP raster) {
    // A linear search by handle; the first record with that handle is returned.
    for (int i = 0; i < n__rasters; ++i)
        if (ps__rasters[i].raster == raster) return &ps__rasters[i];
    return nullptr;
}

void v_rasterFreeAll() {
    // pv__raster is left as it is.
    std::free(ps__rasters);
    ps__rasters = nullptr;
    n__rasters = 0;
    ps__raster = nullptr;
}

namespace {

// The record of `raster` for its file `fileName`: the one kept (cleared when
// the file behind the handle changed or its detection never finished), else a
// new cleared one at the table's end. Null after the memory message.
t_rasterInfo* recordFor(DgnRasterP raster, const char* fileName) {
    if (t_rasterInfo* record = ps_rasterFind(raster)) {
        // A kept record is cleared entirely, `raster` and `fileName` included, when its file
        // changed or `known` is 0; fillGeometry then fills both again.
        if (!b_sameFileName(record->fileName, fileName)) record->known = 0;
        if (!record->known) std::memset(record, 0, sizeof *record);
        return record;
    }
    // The table may move: ps__raster is looked up again by its handle.
    DgnRasterP current = ps__raster ? ps__raster->raster : nullptr;
    // When realloc fails it leaves the old table and n__rasters untouched, so existing records
    // stay usable.
    void* grown = std::realloc(ps__rasters, sizeof(t_rasterInfo) * static_cast<std::size_t>(n__rasters + 1));
    if (!grown) {
        j_msgBox(MSGBOX_OK, "Not enough memory to process raster", MSGBOX_ICON_CRITICAL);
        return nullptr;
    }
    ps__rasters = static_cast<t_rasterInfo*>(grown);
    t_rasterInfo* record = &ps__rasters[n__rasters++];
    if (current) ps__raster = ps_rasterFind(current);
    // On V809 hosts, the file of a newly recorded raster is reloaded before its first detection.
    if (s__globals.HostIsV809) mdlRaster_fileReload(raster, kUpdateAll);
    std::memset(record, 0, sizeof *record);
    return record;
}

// Size, place and file of the raster from its file information and geo-reference.
void fillGeometry(t_rasterInfo* record, DgnRasterP raster, const MSRasterFileInfo& info,
                  const MSRasterGeoReferenceInfo& geo, const char* fileName) {
    record->raster = raster;
    record->origin = geo.origin;
    record->width = info.width;
    record->height = info.height;
    record->extentX = geo.extentX;
    record->extentY = geo.extentY;
    record->whole = t_pixelRect{0.0, 0.0, record->width, record->height, 1};
    // Each pixel size is extent over pixel count: 100 design units over 2000 pixels gives 0.05.
    record->pixelSizeX = record->extentX / record->width;
    record->pixelSizeY = record->extentY / record->height;
    record->rotation = geo.rotation;
    record->affinity = geo.affinity;
    record->readOnly = info.readOnly ? 1 : 0;
    // Copies kFileNameSize bytes, so `fileName` must be a full kFileNameSize-byte buffer.
    std::memcpy(record->fileName, fileName, kFileNameSize);
    // Half of the smaller pixel side: sides of 0.05 and 0.04 give 0.02.
    record->halfPixel = 0.5 * (record->pixelSizeX > record->pixelSizeY ? record->pixelSizeY : record->pixelSizeX);
}

// A raster turned away from every right angle locks the copy scale.
void lockScaleWhenTurned(const t_rasterInfo* record) {
    bool nearRightAngle = false;
    // The rotation is compared as given with 0, 90, 180 and 270 degrees: 90.5 is near and leaves
    // the scale alone, while 45 locks it. Nothing here unlocks the scale again.
    for (double angle : {0.0, 90.0, 180.0, 270.0})
        if (std::fabs(record->rotation - angle) <= kRightAngleTolerance) nearRightAngle = true;
    if (!nearRightAngle) {
        s__globals.ScaleLocked = 1;
        s__globals.ScaleY = s__globals.ScaleX;
    }
}

// Compression, colour modes, file type and palette.
void fillColour(t_rasterInfo* record, DgnRasterP raster, const MSRasterFileInfo& info) {
    record->compression = info.compression;
    record->colorMode = info.colorMode;
    record->paletteMode = info.colorMode;
    record->fileFormat = info.fileFormat;
    int count = 0;
    // paletteValid is set only when the host returns a palette, while paletteCount is always 256.
    if (mdlRaster_paletteGet(&record->palette[0][0], &count, raster) == 0) record->paletteValid = 1;
    record->paletteCount = 256;
    // Gray rasters are read through their palette as 256-colour blocks.
    if (record->colorMode == RASTERCOLOR_GRAY) record->paletteMode = RASTERCOLOR_256COLORS;
}

// The depth of the blocks and, once per file, the polarity (monochrome) or
// the background (8 and 24 bits). False after the polarity message.
bool fillDepth(t_rasterInfo* record, DgnRasterP raster, const MSRasterRenderingInfo& rendering,
               const MSRasterExtendedInfo& extended) {
    switch (record->colorMode) {
        case RASTERCOLOR_MONOCHROME:
        case RASTERCOLOR_1BITCOLORTABLE:
            record->imageFormat = IMAGEFORMAT_BITMAP;
            record->bitsPerPixel = 1;
            record->colorCount = 2;
            // Monochrome and 1-bit colour-table rasters take their display colours from the
            // rendering info at every open. Only true monochrome runs polarity detection, and a
            // failed detection fails the open.
            std::memcpy(record->bgColor, rendering.background, 3);
            std::memcpy(record->fgColor, rendering.foreground, 3);
            return record->colorMode != RASTERCOLOR_MONOCHROME || j_polarityDetect(raster, record) == 0;
        case RASTERCOLOR_256COLORS:
        case RASTERCOLOR_GRAY:
            record->imageFormat = IMAGEFORMAT_BYTEMAP;
            record->bitsPerPixel = 8;
            record->colorCount = 256;
            // A known 8-bit background is kept. Otherwise the host's background index seeds
            // bgIndex, and the sample read replaces it when the read succeeds.
            if (record->known) return true;
            record->bgIndex = extended.backgroundIndex;
            v_backgroundDetect(raster, record);
            return true;
        case RASTERCOLOR_RGBA:
        case RASTERCOLOR_RGB:
            // RGBA records are stored as RGB, which is why j_rasterCheck compares RGBA rasters as
            // RGB.
            record->colorMode = RASTERCOLOR_RGB;
            record->paletteMode = RASTERCOLOR_RGB;
            record->imageFormat = IMAGEFORMAT_RGB;
            record->bitsPerPixel = 24;
            if (record->known) return true;
            std::memcpy(record->bgColor, rendering.background, 3);
            v_backgroundDetect(raster, record);
            return true;
        // Other modes open without their depth fields being set.
        default:
            return true;
    }
}

}  // namespace

t_rasterInfo* ps_rasterOpen(DgnRasterP raster, int allowReadOnly, int matchDepth) {
    if (!raster) return nullptr;
    MSRasterFileInfo info{};
    // The file information is needed here for the name; j_rasterCheck reads it again for its own
    // checks.
    j_rasterFileInfo(&info, raster);
    // Because the check comes first, a refused raster gets no record.
    if (j_rasterCheck(raster, allowReadOnly, matchDepth) != 0) return nullptr;

    char fileName[kFileNameSize];
    v_narrowCopy(fileName, kFileNameSize, info.fileName);
    t_rasterInfo* record = recordFor(raster, fileName);
    if (!record) return nullptr;

    MSRasterRenderingInfo rendering{};
    MSRasterExtendedInfo extended{};
    MSRasterGeoReferenceInfo geo{};
    mdlRaster_renderingInfoGet(&rendering, raster);
    mdlRaster_extendedInfoGet(&extended, raster);
    mdlRaster_geoReferenceInfoGet(&geo, raster);

    // Geometry comes first because detection samples `whole` and the write test uses width and
    // height. fillColour must precede fillDepth, which switches on colorMode and reads with
    // paletteMode.
    fillGeometry(record, raster, info, geo, fileName);
    lockScaleWhenTurned(record);
    fillColour(record, raster, info);
    // After a failed detection the record stays in the table with known 0, so the next open clears
    // it and detects again.
    return fillDepth(record, raster, rendering, extended) ? record : nullptr;
}
