// Polarity and background detection.
#include "polarity.h"

#include "blocks.h"
#include "globals.h"
#include "messages.h"

#include <host/image.h>
#include <host/system.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Index of the first largest counter, and whether it holds more than half of all.
int histogramPeak(const std::uint32_t counts[256], bool* dominant) {
    // Ties keep the lowest index because only a strictly larger counter moves the peak: counts of
    // 10 at indexes 0 and 255 give 0.
    int peak = 0;
    double sum = 0;
    for (int i = 0; i < 256; ++i) {
        sum += counts[i];
        if (counts[i] > counts[peak]) peak = i;
    }
    *dominant = static_cast<double>(counts[peak]) > sum / 2.0;
    return peak;
}

// The sample block: the whole raster, each side limited to kSampleSide.
void sampleBlock(const t_rasterInfo* record, t_pixelRect* rect, Point2d* size) {
    *rect = record->whole;
    // The block starts at the raster origin and each side is cut on its own: a 5000 by 1200 pixel
    // raster samples 2000 by 1200.
    rect->width = std::min(rect->width, kSampleSide);
    rect->height = std::min(rect->height, kSampleSide);
    size->x = static_cast<int>(rect->width);
    size->y = static_cast<int>(rect->height);
}

// Reads the rectangle into `buffer` in `colorMode` with no palette and returns the host status
// unchanged.
int readBlock(DgnRasterP raster, std::uint8_t* buffer, std::size_t bytes, int colorMode, const t_pixelRect* rect,
              const Point2d* size) {
    MSRasterBlockFormat format{};
    format.colorMode = colorMode;
    format.paletteCount = 0;
    MSRasterRect r{rect->x, rect->y, rect->width, rect->height};
    return mdlRaster_bitmapGet(buffer, bytes, &format, &r, size, raster);
}

}  // namespace

extern "C" std::uint32_t n_blackPixel(const std::uint8_t* buffer, std::int32_t bytes) {
    // A non-positive length also gives 0.
    if (!buffer || bytes <= 0) return 0;
    std::uint32_t count = 0;
    for (std::int32_t i = 0; i < bytes; ++i) count += static_cast<std::uint32_t>(__builtin_popcount(buffer[i]));
    return count;
}

extern "C" std::int32_t j_getBgColor(std::uint8_t* colour, const std::uint8_t* buffer, std::int32_t bytes,
                                     std::int32_t bitsPerPixel) {
    // Failed argument checks return 0 before `colour` is written; a zero-length 8-bit buffer still
    // writes index 0 and returns 0.
    if (!buffer || !colour || (bitsPerPixel != 8 && bitsPerPixel != 24) || bytes < 0) return 0;
    bool dominant = false;
    if (bitsPerPixel == 8) {
        std::uint32_t counts[256] = {};
        for (std::int32_t i = 0; i < bytes; ++i) ++counts[buffer[i]];
        colour[0] = static_cast<std::uint8_t>(histogramPeak(counts, &dominant));
        return dominant ? 1 : 0;
    }
    // One or two trailing bytes that do not make a whole pixel are ignored.
    std::int32_t pixels = bytes / 3;
    static_assert(sizeof(std::uint32_t) * 256 * 3 < 4096, "three histograms stay on the stack");
    std::uint32_t counts[3][256] = {};
    for (std::int32_t p = 0; p < pixels; ++p)
        for (int c = 0; c < 3; ++c) ++counts[c][buffer[p * 3 + c]];
    // Each byte's peak is taken on its own, so the combined colour need not be the colour of any
    // pixel; the near count below decides the result.
    for (int c = 0; c < 3; ++c) colour[c] = static_cast<std::uint8_t>(histogramPeak(counts[c], &dominant));
    std::int64_t near = 0;
    for (std::int32_t p = 0; p < pixels; ++p) {
        const std::uint8_t* px = buffer + p * 3;
        if (b_colourNear(px, colour)) ++near;
    }
    // bytes * 0.5 / 3 is half the pixel count before rounding: 300 bytes are 100 pixels and need
    // at least 51 near pixels.
    return static_cast<double>(near) > (bytes * 0.5) / 3.0 ? 1 : 0;
}

bool b_colourNear(const std::uint8_t* pixel, const std::uint8_t* colour) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(pixel[i] - colour[i]) >= kColourTolerance) return false;
    return true;
}

void v_backgroundDetect(DgnRasterP raster, t_rasterInfo* record) {
    // Detection runs once per file; recordFor clears `known` when the file behind the handle
    // changes.
    if (record->known) return;
    t_pixelRect rect;
    Point2d size;
    sampleBlock(record, &rect, &size);
    std::size_t bytes = mdlImage_memorySize(&size, record->imageFormat);

    // Inside an edit's undo group (a raster opened during an operation) the
    // detection joins it: groups do not nest, and ending it here would split
    // the edit into several undo steps.
    const bool ownGroup = !n__undoOpen;
    if (ownGroup) v_undoStart();
    // Clip masks and rendering are turned off for the read and turned back on afterwards in
    // reverse order, whatever the read status.
    v_clipMasks("OFF");
    v_renderingSet(0, raster, record, "OFF");
    // At least one byte is allocated, so a zero-size block still gets a buffer; a failed
    // allocation becomes MDLERR_INSFMEMORY and skips detection.
    std::uint8_t* buffer = static_cast<std::uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    // Reads in paletteMode, so gray rasters are sampled as 256-colour index values, as fillColour
    // set up.
    int status = buffer ? readBlock(raster, buffer, bytes, record->paletteMode, &rect, &size) : MDLERR_INSFMEMORY;
    // The length check keeps the size within the int32 argument of j_getBgColor.
    if (status == 0 && bytes <= static_cast<std::size_t>(INT32_MAX)) {
        std::int32_t n = static_cast<std::int32_t>(bytes);
        // 8-bit results go to bgIndex and all others to bgColor; any depth other than 8 is sampled
        // as 24 bits.
        if (record->bitsPerPixel == 8) {
            record->bgDominant = j_getBgColor(&record->bgIndex, buffer, n, 8);
        } else {
            record->bgDominant = j_getBgColor(record->bgColor, buffer, n, 24);
            v_trace(formatText("BG stat %d = %d,%d,%d\n", record->bgDominant, record->bgColor[0], record->bgColor[1],
                               record->bgColor[2])
                        .c_str());
        }
    }
    v_renderingSet(0, raster, record, "ON");
    v_clipMasks("ON");
    std::free(buffer);
    if (ownGroup) j_undoEnd();
    // This is set even when the read failed, so a failed detection is not repeated for this file.
    record->known = 1;
}

int j_polarityDetect(DgnRasterP raster, t_rasterInfo* record) {
    if (record->known) return 0;
    // Both flags start cleared at every run, so a repeated detection cannot keep values from an
    // earlier one.
    record->bgBlack = 0;
    record->writeInverted = 0;
    const bool ownGroup = !n__undoOpen;  // see v_backgroundDetect
    if (ownGroup) v_undoStart();

    int status = 0;
    // On older hosts CIT files skip the sample: bgBlack is forced to 1 and only the write test
    // runs.
    if (!s__globals.HostIsV809 && record->fileFormat == RASTERFILE_CIT) {
        // Older hosts deliver CIT files with paper as set bits.
        record->bgBlack = 1;
        v_clipMasks("OFF");
        v_renderingSet(0, raster, record, "OFF");
    } else {
        t_pixelRect rect;
        Point2d size;
        sampleBlock(record, &rect, &size);
        std::size_t bytes = mdlImage_memorySize(&size, IMAGEFORMAT_BITMAP);
        v_clipMasks("OFF");
        v_renderingSet(0, raster, record, "OFF");
        std::uint8_t* buffer = static_cast<std::uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
        status = buffer ? readBlock(raster, buffer, bytes, RASTERCOLOR_MONOCHROME, &rect, &size) : MDLERR_INSFMEMORY;
        if (status == 0 && bytes <= static_cast<std::size_t>(INT32_MAX)) {
            std::uint64_t set = n_blackPixel(buffer, static_cast<std::int32_t>(bytes));
            std::uint64_t pixels = static_cast<std::uint64_t>(size.x) * static_cast<std::uint64_t>(size.y);
            // The background is black when set bits outnumber clear ones: 100 pixels with 60 set
            // gives 60 > 40, and a tie of 50 keeps bgBlack 0. The min keeps the subtraction from
            // wrapping when set exceeds pixels.
            if (set > pixels - std::min(set, pixels)) {
                record->bgBlack = 1;
                v_renderingSet(0, raster, record, "OOPS");
            }
        }
        std::free(buffer);
    }

    // A read-only raster skips the write test and returns 0 when reading worked, with known still
    // 0, so polarity is detected again at each open.
    if (record->readOnly || status != 0) {
        v_renderingSet(0, raster, record, "ON");
        v_clipMasks("ON");
        if (ownGroup) j_undoEnd();
        v_hostErrorReport(status);
        return status;
    }

    // Write test: write the corner block back unchanged and see what the host stores.
    t_pixelRect rect{0.0, 0.0, static_cast<double>(std::min(kWriteTestSide, static_cast<int>(record->width))),
                     static_cast<double>(std::min(kWriteTestSide, static_cast<int>(record->height))), 1};
    Point2d size{static_cast<int>(rect.width), static_cast<int>(rect.height)};
    std::size_t bytes = std::min(mdlImage_memorySize(&size, IMAGEFORMAT_BITMAP), static_cast<std::size_t>(kWriteTestBytes));
    std::uint8_t a[kWriteTestBytes] = {}, b[kWriteTestBytes], c[kWriteTestBytes] = {};
    std::size_t differing = 0;
    // a keeps the original bits, b is the copy written back, and c holds the bits read after
    // writing.
    status = readBlock(raster, a, bytes, RASTERCOLOR_MONOCHROME, &rect, &size);
    std::memcpy(b, a, sizeof a);
    if (status == 0) {
        MSRasterBlockFormat format{};
        format.colorMode = RASTERCOLOR_MONOCHROME;
        MSRasterRect r{rect.x, rect.y, rect.width, rect.height};
        status = mdlRaster_bitmapSet(b, bytes, &format, &r, &size, raster, kUpdateAll);
        if (status == 0) status = readBlock(raster, c, bytes, RASTERCOLOR_MONOCHROME, &rect, &size);
        if (status == 0) {
            for (std::size_t i = 0; i < bytes; ++i) differing += b[i] != c[i];
            // If every byte differs, the host stores inverted bits; writing the complement of the
            // original then leaves the stored block as it was read. If no byte differs, writes are
            // stored as given.
            if (bytes > 0 && differing == bytes) {
                record->writeInverted = 1;
                for (std::size_t i = 0; i < bytes; ++i) a[i] = static_cast<std::uint8_t>(~a[i]);
                status = mdlRaster_bitmapSet(a, bytes, &format, &r, &size, raster, kUpdateAll);
            }
        }
    }
    v_renderingSet(0, raster, record, "ON");
    v_clipMasks("ON");
    if (ownGroup) j_undoEnd();
    if (status != 0) {
        v_hostErrorReport(status);
        return status;
    }
    // Some bytes differing but not all fits neither case; known stays 0, so detection is tried
    // again at the next open.
    if (differing != 0 && differing != bytes) {
        // The test is taken back; inside an edit's group it goes with the
        // edit's own undo.
        if (ownGroup) mdlUndo_undoActions(1);
        j_msgBox(MSGBOX_OK,
                 formatText("Sorry, PelMender cannot recognize polarity of your raster. To help us improve PelMender, "
                            "please send your raster to %s and we will try to fix this problem.",
                            kVendorName)
                     .c_str(),
                 MSGBOX_ICON_CRITICAL);
        return kReported;
    }
    record->known = 1;
    return 0;
}
