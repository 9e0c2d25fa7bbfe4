// Output rasters, in-place conversion and backups.
#include "output.h"

#include "blocks.h"
#include "files.h"
#include "globals.h"
#include "messages.h"

#include <host/element.h>
#include <host/image.h>
#include <host/system.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

StringList* pv__backups = nullptr;

namespace {

// The probe that finds out whether the host writes a file type: at most this
// many pixels a side (a quick write).
constexpr int kProbeSide = 32;

struct NameParts {
    std::string device, directory, base, extension;
};

NameParts splitName(const char* fileName) {
    WString wide(fileName), device, directory, base, extension;
    mdlFile_parseName(wide.c_str(), &device, &directory, &base, &extension);
    return NameParts{device.GetUtf8(), directory.GetUtf8(), base.GetUtf8(), extension.GetUtf8()};
}

std::string joinName(const NameParts& parts) {
    WString out, device(parts.device.c_str()), directory(parts.directory.c_str()), base(parts.base.c_str()),
        extension(parts.extension.c_str());
    mdlFile_buildName(&out, device.c_str(), directory.c_str(), base.c_str(), extension.c_str());
    return out.GetUtf8();
}

bool fileExists(const std::string& name) {
    WString found, wide(name.c_str());
    return mdlFile_find(&found, wide.c_str(), nullptr, nullptr) == 0;
}

void copyName(char* out, const std::string& name) {
    std::size_t n = std::min(name.size(), static_cast<std::size_t>(kFileNameSize - 1));
    std::memcpy(out, name.data(), n);
    out[n] = '\0';
}

void registerPair(const char* edited, const char* backup) {
    if (!pv__backups) pv__backups = mdlStringList_create(0, 0);
    if (!pv__backups) return;
    long index = 0;
    if (mdlStringList_insertMember(&index, pv__backups, -1, 2) != 0) return;
    WString first(edited), second(backup);
    mdlStringList_setString(pv__backups, index, first.c_str());
    mdlStringList_setString(pv__backups, index + 1, second.c_str());
}

// The backup recorded for `fileName` (the first pair that names it), or "".
std::string registeredBackup(const char* fileName) {
    long size = pv__backups ? mdlStringList_size(pv__backups) : 0;
    for (long i = 0; i + 1 < size; i += 2) {
        WCharCP edited = nullptr, backup = nullptr;
        mdlStringList_getMember(&edited, nullptr, pv__backups, i);
        mdlStringList_getMember(&backup, nullptr, pv__backups, i + 1);
        if (b_sameFileName(narrowText(edited).c_str(), fileName)) return narrowText(backup);
    }
    return std::string();
}

}  // namespace

void v_fileNameUnique(char* out, const char* fileName, const char* tag) {
    NameParts parts = splitName(fileName);
    std::string base = parts.base;
    std::size_t tagLength = std::strlen(tag);
    std::size_t dash = base.rfind('-');
    int number = 1;
    std::string candidate;
    if (dash != std::string::npos && base.compare(dash + 1, tagLength, tag) == 0) {
        const char* after = base.c_str() + dash + 1 + tagLength;
        number = std::isdigit(static_cast<unsigned char>(*after)) ? std::atoi(after) + 1 : 2;
        base.resize(dash);
        candidate = formatText("%s-%s%d", base.c_str(), tag, number);
    } else {
        candidate = formatText("%s-%s", base.c_str(), tag);
    }
    NameParts out_parts = parts;
    out_parts.base = candidate;
    std::string name = joinName(out_parts);
    while (fileExists(name)) {
        ++number;
        out_parts.base = formatText("%s-%s%d", base.c_str(), tag, number);
        name = joinName(out_parts);
    }
    copyName(out, name);
}

int j_backupMake(int closeAround, const char* fileName, char* out) {
    if (!s__globals.Backup) return kReported;
    std::string recorded = registeredBackup(fileName);
    if (!recorded.empty() && fileExists(recorded)) return kReported;
    char backup[kFileNameSize];
    v_fileNameUnique(backup, fileName, "backup");
    if (closeAround) mdlRaster_fileClose(pv__raster, kUpdateUndo);
    WString wideBackup(backup), wideFile(fileName);
    int status = mdlFile_copy(wideBackup.c_str(), wideFile.c_str());
    if (status == 0) registerPair(fileName, backup);
    if (closeAround) mdlRaster_fileSourceOpen(pv__raster, kUpdateUndo);
    if (out) copyName(out, backup);
    return status;
}

void v_backupListFree() {
    if (pv__backups) mdlStringList_destroy(pv__backups);
    pv__backups = nullptr;
}

int j_outputRasterAsk(char* name) {
    NameParts parts = splitName(name);
    if (strcasecmp(parts.extension.c_str(), "hmr") == 0) parts.extension = "tif";
    std::string directory = parts.device + parts.directory;
    std::string fileName = formatText("%s.%s", parts.base.c_str(), parts.extension.c_str());
    std::string filter = formatText("*.%s", parts.extension.c_str());
    WString wideDir(directory.c_str()), wideName(fileName.c_str()), wideFilter(filter.c_str()),
        title("Create output raster");
    for (;;) {
        WString chosen;
        if (mdlDialog_fileCreate(&chosen, wideName.c_str(), wideFilter.c_str(), wideDir.c_str(), title.c_str()) != 0)
            return kReported;
        char picked[kFileNameSize];
        v_narrowCopy(picked, kFileNameSize, chosen.c_str());
        if (ps__raster && b_sameFileName(picked, ps__raster->fileName)) {
            j_msgBox(MSGBOX_OK, "Sorry, you cannot overwrite your source raster. Please specify another output file.",
                     MSGBOX_ICON_CRITICAL);
            continue;
        }
        if (pv_rasterByFile(picked)) {
            j_msgBox(MSGBOX_OK,
                     formatText("Sorry, raster \"%s\" is already attched to current design file. Please specify "
                                "another output file.",
                                picked)
                         .c_str(),
                     MSGBOX_ICON_CRITICAL);
            continue;
        }
        copyName(name, picked);
        return 0;
    }
}

int j_imageFileCreate(const char* fileName, int fileType, const std::uint8_t* buffer, const Point2d* size) {
    const t_rasterInfo* rec = ps__raster;
    WString wide(fileName);
    if (rec->bitsPerPixel == 1)
        return mdlImage_createFileFromBitMap(wide.c_str(), fileType, size, buffer, false, nullptr, nullptr);
    if (rec->bitsPerPixel == 8) {
        std::uint8_t red[256] = {}, green[256] = {}, blue[256] = {};
        int count = std::min(rec->paletteCount, 256);
        for (int i = 0; rec->paletteValid && i < count; ++i) {
            red[i] = rec->palette[i][0];
            green[i] = rec->palette[i][1];
            blue[i] = rec->palette[i][2];
        }
        bool valid = rec->paletteValid != 0;
        return mdlImage_extCreateFileFromMap(wide.c_str(), fileType, rec->colorMode, size, buffer,
                                             valid ? red : nullptr, valid ? green : nullptr, valid ? blue : nullptr,
                                             rec->paletteCount, rec->compression, 0, nullptr);
    }
    if (rec->bitsPerPixel >= 24) {
        std::size_t bytes = mdlImage_memorySize(size, IMAGEFORMAT_RGB);
        std::vector<std::uint8_t> planes;
        try {
            planes.resize(bytes ? bytes : 1);
        } catch (const std::bad_alloc&) {
            return MDLERR_INSFMEMORY;
        }
        int status = mdlImage_RGBToRGBSeparate(planes.data(), buffer, size, rec->colorMode);
        if (status != 0) return status;
        return mdlImage_extCreateFileFromRGB(wide.c_str(), fileType, rec->colorMode, size, planes.data(),
                                             rec->compression, 0, nullptr);
    }
    return kReported;
}

int j_rasterConvert(DgnRasterP raster, int colorMode) {
    MSRasterFileInfo info{};
    j_rasterFileInfo(&info, raster);
    char fileName[kFileNameSize];
    v_narrowCopy(fileName, kFileNameSize, info.fileName);
    NameParts parts = splitName(fileName);
    parts.base += "-rasconv";
    std::string temporary = joinName(parts);
    std::remove(temporary.c_str());

    WString wideTemporary(temporary.c_str());
    int status = mdlRaster_fileExport(raster, wideTemporary.c_str(),
                                      RasterFileFormat::Create(info.fileFormat, info.fileFormatSub),
                                      RasterColorMode::Create(colorMode),
                                      RasterCompressionType::Create(info.compression, 100), 1.0);
    if (status != 0) {
        j_msgBox(MSGBOX_OK, "Unable to export raster.", MSGBOX_ICON_CRITICAL);
        return status;
    }
    mdlRaster_fileClose(raster, kUpdateUndo);
    // The converted file takes the original's place: the backup rule runs
    // first, so the user's own file is kept.
    j_backupMake(0, fileName, nullptr);
    if (!b_fileReplace(temporary.c_str(), fileName)) {
        j_msgBox(MSGBOX_OK, "Unable to rename converted raster back to original raster name.", MSGBOX_ICON_CRITICAL);
    } else if (t_rasterInfo* record = ps_rasterFind(raster)) {
        record->known = 0;
    }
    mdlRaster_fileSourceOpen(raster, kUpdateUndo);
    return 0;
}

// ------------------------------------------------- steps of the output writer

namespace {

// The output file of a write: its name, the host file type it is written as,
// and whether the user is to choose the name.
struct OutputFile {
    char name[kFileNameSize];
    int fileType;
    int askName;
};

// What the new attachment takes over from the edited one.
struct AttachmentSettings {
    MSRasterGeoReferenceInfo geo{};
    MSRasterRenderingInfo rendering{};
    MSRasterExtendedInfo extended{};
};

void reportError(const std::string& brief) { j_messageCenter(OUTPUTMESSAGE_ERROR, brief.c_str(), "", true); }

// The fixed name (a TIFF), else a new name beside the edited file with `tag`.
OutputFile outputFile(const t_rasterInfo* rec, const char* name, const char* tag, int askName) {
    OutputFile out{};
    if (name)
        copyName(out.name, name);
    else
        v_fileNameUnique(out.name, rec->fileName, tag);
    out.fileType = name ? RASTERFILE_TIFF : rec->fileFormat;
    out.askName = askName;
    return out;
}

// Perceived brightness of a colour (R, G, B).
double luminance(const std::uint8_t* c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

// Complements a monochrome block so that the new file shows ink and paper as
// the edited attachment does (see note 1 of v_outputRasterWrite); true when it
// did. The block holds ink as set bits (neutral reads).
bool bitsToFileConvention(const t_rasterInfo* rec, const MSRasterRenderingInfo& shown, int fileType,
                          std::uint8_t* buffer, const Point2d* size) {
    if (rec->colorMode != RASTERCOLOR_MONOCHROME) return false;
    // Ink is the raw value that is not the background; its displayed colour
    // says whether the file's ink must be the file type's dark value.
    const std::uint8_t* ink = rec->bgBlack ? shown.background : shown.foreground;
    const std::uint8_t* paper = rec->bgBlack ? shown.foreground : shown.background;
    bool invert = luminance(ink) > luminance(paper);
    if (fileType == RASTERFILE_RLE || fileType == RASTERFILE_HMR || fileType == RASTERFILE_TIFF) invert = !invert;
    if (fileType == RASTERFILE_CIT) invert = true;
    if (!invert) return false;
    std::int32_t bytes = j_blockSize(size);
    for (std::int32_t i = 0; i < bytes; ++i) buffer[i] = static_cast<std::uint8_t>(~buffer[i]);
    return true;
}

// The display colours of the new attachment: the raw value that holds ink in
// the new file shows the colour ink showed in the edited one.
void coloursToFile(const t_rasterInfo* rec, bool complemented, MSRasterRenderingInfo* shown) {
    if (rec->colorMode != RASTERCOLOR_MONOCHROME) return;
    const int inkBefore = rec->bgBlack ? 0 : 1;
    const int inkAfter = complemented ? 0 : 1;
    if (inkBefore == inkAfter) return;
    std::uint8_t keep[3];
    std::memcpy(keep, shown->foreground, 3);
    std::memcpy(shown->foreground, shown->background, 3);
    std::memcpy(shown->background, keep, 3);
}

AttachmentSettings attachmentSettings() {
    AttachmentSettings kept;
    mdlRaster_geoReferenceInfoGet(&kept.geo, pv__raster);
    mdlRaster_renderingInfoGet(&kept.rendering, pv__raster);
    mdlRaster_extendedInfoGet(&kept.extended, pv__raster);
    return kept;
}

// Whether the host writes the output's file type: a small probe of the
// block's first rows is written and removed.
bool fileTypeWritable(const t_rasterInfo* rec, const OutputFile& out, const std::uint8_t* buffer, const Point2d* size) {
    Point2d probe{std::min(size->x, kProbeSide), std::min(size->y, kProbeSide)};
    // The probe's rows are the block's first rows, cut to the probe's width.
    std::size_t rowBytes = mdlImage_memorySize(size, rec->imageFormat) / static_cast<std::size_t>(std::max(size->y, 1));
    std::size_t probeRow = mdlImage_memorySize(&probe, rec->imageFormat) / static_cast<std::size_t>(std::max(probe.y, 1));
    std::vector<std::uint8_t> rows(probeRow * static_cast<std::size_t>(probe.y) + 1);
    for (int y = 0; y < probe.y; ++y)
        std::memcpy(rows.data() + probeRow * static_cast<std::size_t>(y), buffer + rowBytes * static_cast<std::size_t>(y), probeRow);
    int status = j_imageFileCreate(out.name, out.fileType, rows.data(), &probe);
    std::remove(out.name);
    return status != MDLERR_CANNOTWRITEFORMAT;
}

// A file type the host cannot write becomes TIFF, after the user agrees
// (unless the name is asked anyway); a name with another extension then
// ends in ".tif" and is asked. False when the user declines.
bool convertToTiff(OutputFile* out, int undoable) {
    if (!out->askName) {
        std::string question = formatText(
            "PelMender does not support crop/resize operations on this type of raster (%s). Would you like "
            "us to convert this raster to a standard TIFF to handle this problem? %s",
            pc_rasterFormatName(),
            undoable ? "You will be able to undo this conversion."
                     : "\n\nNOTE: You will NOT be able to undo this conversion.");
        if (j_msgBox(MSGBOX_YESNO, question.c_str(), MSGBOX_ICON_QUESTION) != ACTIONBUTTON_YES) return false;
    }
    char* dot = std::strrchr(out->name, '.');
    char* slash = std::max(std::strrchr(out->name, '/'), std::strrchr(out->name, '\\'));
    if (dot && dot > slash && strcasecmp(dot, ".tif") != 0 && strcasecmp(dot, ".tiff") != 0) {
        std::string changed = std::string(out->name, static_cast<std::size_t>(dot - out->name)) + ".tif";
        copyName(out->name, changed);
        out->askName = 1;
    }
    out->fileType = RASTERFILE_TIFF;
    return true;
}

// Detaches the edited raster and closes its file, so that its place can be
// taken; its extended information is taken again first. False after a report.
bool detachEdited(const t_rasterInfo* rec, AttachmentSettings* kept) {
    mdlRaster_extendedInfoGet(&kept->extended, pv__raster);
    mdlRaster_detach(pv__raster, kUpdateUndo);
    int status = mdlRaster_fileClose(pv__raster, kUpdateUndo);
    if (status == 0) return true;
    reportError(formatText("Unable to detach original raster <%s>. rc=%d", rec->fileName, status));
    return false;
}

// The output replaces the edited file (after its backup); the output's name
// becomes the edited file's. False after a report.
bool replaceEdited(t_rasterInfo* rec, OutputFile* out, int replace) {
    j_backupMake(!replace, rec->fileName, nullptr);
    if (!b_fileReplace(out->name, rec->fileName)) {
        reportError(formatText("Unable to rename output raster <%s> back to original raster name <%s>.", out->name,
                               rec->fileName));
        return false;
    }
    rec->known = 0;
    copyName(out->name, rec->fileName);
    return true;
}

// Opens and attaches the output with the edited raster's settings, placed at
// `origin` over the block's extent (scaled and turned for a copy; a fixed
// TIFF name is neither turned nor skewed). pv__raster becomes the output.
void attachOutput(const t_rasterInfo* rec, const OutputFile& out, AttachmentSettings kept, const Point2d* size,
                  const DPoint3d* origin, const double* scale, bool fixedName) {
    DgnRasterP created = nullptr;
    WString wideOutput(out.name);
    int status =
        mdlRaster_fileOpen(&created, wideOutput.c_str(), mdlModelRef_getActive(), RASTER_OPEN_READWRITE, kUpdateAll);
    if (status != 0) {
        reportError(formatText("Unable to attach new raster <%s> as raster reference. rc=%d.", out.name, status));
        return;
    }
    MSRasterGeoReferenceInfo& geo = kept.geo;
    geo.origin = *origin;
    geo.extentX = size->x * rec->pixelSizeX;
    geo.extentY = size->y * rec->pixelSizeY;
    if (scale) {
        geo.extentX *= scale[0];
        geo.extentY *= scale[1];
        geo.rotation += s__globals.RotationAngle;
    }
    if (fixedName) {
        geo.rotation = 0;
        geo.affinity = 0;
    }
    mdlRaster_attach(created, kUpdateAll);
    mdlRaster_geoReferenceInfoSet(created, &geo, kUpdateUndo);
    mdlRaster_renderingInfoSet(created, &kept.rendering, kUpdateAll);
    mdlRaster_extendedInfoSet(created, &kept.extended, kUpdateAll);
    pv__raster = created;

    for (int view = 0; view < MAX_VIEWS; ++view)
        if (mdlView_isVisible(view)) mdlView_updateSingle(view);
}

}  // namespace

void v_outputRasterWrite(std::uint8_t* buffer, const Point2d* size, const DPoint3d* origin, const double* scale,
                         const char* name, const char* tag, int undoable, int askName, int replace) {
    t_rasterInfo* rec = ps__raster;
    OutputFile out = outputFile(rec, name, tag, askName);
    AttachmentSettings kept = attachmentSettings();

    if (out.fileType != RASTERFILE_TIFF && !fileTypeWritable(rec, out, buffer, size) && !convertToTiff(&out, undoable))
        return;
    if (out.askName && j_outputRasterAsk(out.name) != 0) return;
    // The bits follow the file type finally written.
    coloursToFile(rec, bitsToFileConvention(rec, kept.rendering, out.fileType, buffer, size), &kept.rendering);

    int status = j_imageFileCreate(out.name, out.fileType, buffer, size);
    if (status != 0) {
        reportError(formatText("Unable to save output raster <%s>. rc=%d.", out.name, status));
        return;
    }
    if (replace && !detachEdited(rec, &kept)) return;
    if (!undoable) {
        if (!replaceEdited(rec, &out, replace)) return;
    } else {
        registerPair(out.name, out.name);
    }
    attachOutput(rec, out, kept, size, origin, scale, name != nullptr);
}
