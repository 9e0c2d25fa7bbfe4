// Raster attachments of a model: enumeration, file information, display
// settings, extended information, geo-reference, palettes, pixel blocks, clip
// masks and boundary, file close/open/reload, attach, detach and export.
//
// Pixel coordinates: x to the right and y up from the raster's lower-left
// corner. A block buffer holds its rows top row first (the row at
// rect.y + rect.height - 1), packed, no padding: 1-bit blocks pack 8 pixels a
// byte with the leftmost pixel in the most significant bit, 8-bit blocks one
// palette index (or gray value) a pixel, RGB blocks red, green, blue a pixel.
#pragma once

#include <host/basetypes.h>
#include <host/element.h>

// Host colour modes.
enum RasterColorModeCode : int {
    RASTERCOLOR_RGB = 1,
    RASTERCOLOR_16COLORS = 2,
    RASTERCOLOR_256COLORS = 3,
    RASTERCOLOR_GRAY = 4,
    RASTERCOLOR_MONOCHROME = 5,
    RASTERCOLOR_RGBA = 6,
    RASTERCOLOR_16GRAY = 8,
    RASTERCOLOR_1BITCOLORTABLE = 9,
};
// Host file type codes. The host reads TIFF, BMP, JPEG and PNG files; RLE, CIT
// and HMR are the codes of formats other drivers read, which the file
// information may report and an image file may be asked to be written as.
enum RasterFileTypeCode : int { RASTERFILE_TIFF = 3, RASTERFILE_BMP = 9, RASTERFILE_RLE = 13,
                                RASTERFILE_JPEG = 18, RASTERFILE_CIT = 19, RASTERFILE_PNG = 28,
                                RASTERFILE_HMR = 30 };
// Host compression codes; negative values name the same compression.
enum RasterCompressionCode : int { RASTERCOMP_NONE = 1, RASTERCOMP_CCITT4 = 3,
                                   RASTERCOMP_PACKBITS = 4, RASTERCOMP_LZW = 5,
                                   RASTERCOMP_DEFLATE = 6, RASTERCOMP_JPEG = 7 };
// Update flags of the setting calls: the value 14 updates the element and the
// display and records the change for undo; 1 only records it. Every non-zero
// value records the change.
enum RasterUpdateFlags : unsigned { RASTER_UPDATE_UNDO = 1, RASTER_UPDATE_ALL = 14 };
// Open modes of mdlRaster_fileOpen.
enum RasterOpenMode : int { RASTER_OPEN_READONLY = 1, RASTER_OPEN_READWRITE = 3 };

struct MSRasterFileInfo {
    WChar fileName[1024];       // full path
    std::int32_t width, height; // pixels
    std::int32_t colorMode;     // RasterColorModeCode
    std::int32_t compression;   // RasterCompressionCode
    std::int32_t fileFormat;    // RasterFileTypeCode
    std::int32_t fileFormatSub; // the variant of the type (always 0 here)
    std::int32_t readOnly;      // 1: the file cannot be written
    std::int32_t bitsPerPixel;  // of the file: 1, 4, 8, 24 or 32
    double xDpi, yDpi;          // 0 when the file states none
};

// Display settings of an attachment; 64 bytes with this layout.
struct MSRasterRenderingInfo {
    std::uint16_t displayFlags;   //  0: 0x0001 negative display (colour and gray values inverted)
    std::uint8_t transparency;    //  2: percent, display only
    std::uint8_t reserved3[2];    //  3
    std::uint8_t foreground[3];   //  5: monochrome: colour of raw bit 1 (R, G, B)
    std::uint8_t background[3];   //  8: monochrome: colour of raw bit 0; colour rasters: background
    std::uint8_t grayDisplay;     // 11: 1: RGB rasters are shown (and read) as gray
    std::uint8_t backgroundOff;   // 12: monochrome: background not drawn (display only)
    std::uint8_t reserved13[3];   // 13
    std::uint8_t clipOn;          // 16: 1: clip masks and the clip boundary are applied
    std::uint8_t reserved17[7];   // 17
    double contrast;              // 24: display only
    double gamma;                 // 32: 1.0 neutral; gray and RGB reads are gamma-corrected
    std::uint8_t reserved40[24];  // 40
};
static_assert(sizeof(MSRasterRenderingInfo) == 64, "display settings record is 64 bytes");

// Extended information: byte 0 is the background palette index.
struct MSRasterExtendedInfo {
    std::uint8_t backgroundIndex;
    std::uint8_t reserved[63];
};

// Geo-reference: origin is the raster's lower-left corner in design
// coordinates; extents in design units; angles in degrees.
struct MSRasterGeoReferenceInfo {
    DPoint3d origin;
    double extentX, extentY;
    double rotation;
    double affinity;
};

// Pixel rectangle of a block, in pixels (see the coordinate rule above).
struct MSRasterRect {
    double x, y, width, height;
};

// The descriptor that travels with a block: the colour mode of the buffer's
// pixels (the raster's own, or RGB for RGBA, 256COLORS for GRAY, and the two
// 1-bit modes for each other), and the palette the host returns with a read.
struct MSRasterBlockFormat {
    std::int32_t colorMode;
    std::int32_t paletteCount;        // set 0 before a read; the host returns the palette size
    std::uint8_t palette[256][3];     // R, G, B
};

class DgnRasterIterator {
  public:
    bool IsDifferent(const DgnRasterIterator* other) const;
    DgnRasterP GetCurrent() const;
    void MoveToNext();
    // Releases the iterator (the caller's).
    void Release();

    DgnModelRefP model_ = nullptr;
    std::size_t index_ = 0;
};

// The raster attachments of a model, in attachment order.
class DgnRasterCollection {
  public:
    static DgnRasterCollection& GetRasters(DgnModelRefP model);
    // New iterators (released by the caller); Begin equals End when empty.
    DgnRasterIterator* Begin() const;
    DgnRasterIterator* End() const;

    DgnModelRefP model_ = nullptr;
};

extern "C" {
int mdlRaster_initialize();
int mdlRaster_terminate();

int mdlRaster_fileInfoGet(MSRasterFileInfo* info, DgnRasterP raster);
int mdlRaster_renderingInfoGet(MSRasterRenderingInfo* info, DgnRasterP raster);
int mdlRaster_renderingInfoSet(DgnRasterP raster, const MSRasterRenderingInfo* info, unsigned updateFlags);
int mdlRaster_extendedInfoGet(MSRasterExtendedInfo* info, DgnRasterP raster);
int mdlRaster_extendedInfoSet(DgnRasterP raster, const MSRasterExtendedInfo* info, unsigned updateFlags);
int mdlRaster_geoReferenceInfoGet(MSRasterGeoReferenceInfo* info, DgnRasterP raster);
int mdlRaster_geoReferenceInfoSet(DgnRasterP raster, const MSRasterGeoReferenceInfo* info, unsigned updateFlags);
// The raster's palette as R, G, B triples (room for 256); *count the entries.
// MDLERR_BADCOLORMODE for rasters without one (RGB, RGBA).
int mdlRaster_paletteGet(std::uint8_t* rgbTriples, int* count, DgnRasterP raster);

// Reads a block. `bytes` is the buffer's size; it must hold
// mdlImage_memorySize of the block. The rectangle is resampled (nearest pixel)
// to the block size; buffer bytes of pixels outside the raster are left as
// they are. Monochrome reads give a set bit where the pixel is displayed darker
// (the foreground colour is darker than the background: raw 1 reads set;
// otherwise inverted); clipped pixels read as the background.
int mdlRaster_bitmapGet(void* buffer, std::size_t bytes, MSRasterBlockFormat* format,
                        const MSRasterRect* rect, const Point2d* blockSize, DgnRasterP raster);
// Writes a block (raw bits for monochrome; resampled as the read). The file is
// written at once (atomically). MDLERR_FILEREADONLY for read-only files,
// MDLERR_CANNOTWRITEFORMAT for JPEG files.
int mdlRaster_bitmapSet(const void* buffer, std::size_t bytes, const MSRasterBlockFormat* format,
                        const MSRasterRect* rect, const Point2d* blockSize, DgnRasterP raster,
                        unsigned updateFlags);

int mdlRaster_clipMaskCount(int* count, DgnRasterP raster);
// A copy of mask `index` (the caller frees it with mdlElmdscr_freeAll).
int mdlRaster_clipMaskGet(MSElementDescr** mask, DgnRasterP raster, int index);
int mdlRaster_clipMaskRemove(DgnRasterP raster, int index, unsigned updateFlags);
// Adds a closed shape as a mask (the descriptor stays the caller's).
int mdlRaster_clipMaskAdd(DgnRasterP raster, const MSElementDescr* mask, unsigned updateFlags);
// A copy of the clip boundary, or *boundary null when there is none (result 0).
int mdlRaster_clipBoundaryGet(MSElementDescr** boundary, DgnRasterP raster);
// Sets (null: removes) the clip boundary. `model` may be null.
int mdlRaster_clipBoundarySet(DgnRasterP raster, const MSElementDescr* boundary, DgnModelRefP model,
                              unsigned updateFlags);

// Closes the raster's file (blocks cannot be read or written until it is opened again).
int mdlRaster_fileClose(DgnRasterP raster, unsigned flags);
// Opens the raster's file again and re-reads it.
int mdlRaster_fileSourceOpen(DgnRasterP raster, unsigned flags);
// Re-reads the raster's file from disk.
int mdlRaster_fileReload(DgnRasterP raster, unsigned updateFlags);
// Opens a file as a new raster of `model`, not yet attached; openMode a
// RasterOpenMode (1 read-only, 3 read-write). Geo-reference: origin 0, one design unit a pixel.
int mdlRaster_fileOpen(DgnRasterP* raster, WCharCP fileName, DgnModelRefP model, int openMode,
                       unsigned updateFlags);
// Attaches an opened raster to its model (it joins the collection's end).
int mdlRaster_attach(DgnRasterP raster, unsigned updateFlags);
// Detaches a raster from its model; its handle stays valid until its file is closed.
int mdlRaster_detach(DgnRasterP raster, unsigned updateFlags);
// The topmost raster displayed under a point in a view (1 to 8), or null.
DgnRasterP mdlRaster_viewFindRaster(const DPoint3d* point, int view);
}

// Export options.
struct RasterFileFormat {
    int code = 0, sub = 0;
    static RasterFileFormat Create(int code, int sub) { return RasterFileFormat{code, sub}; }
};
struct RasterColorMode {
    int code = 0;
    static RasterColorMode Create(int code) { return RasterColorMode{code}; }
};
struct RasterCompressionType {
    int code = 0, quality = 100;
    static RasterCompressionType Create(int code, int quality) {
        return RasterCompressionType{code, quality};
    }
};

// Writes the raster's pixels (as read with neutral display, without clips) to
// a new file of the given type, colour mode and compression. Converting down
// to fewer colours maps to the nearest gray or the two-colour threshold.
// Returns 0, MDLERR_CANNOTWRITEFORMAT for JPEG, or another status.
extern "C++" int mdlRaster_fileExport(DgnRasterP raster, WCharCP fileName, RasterFileFormat format,
                                      RasterColorMode colorMode, RasterCompressionType compression,
                                      double scale);
