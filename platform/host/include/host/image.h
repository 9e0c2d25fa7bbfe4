// Image services: buffer sizes, rotation, mirroring, RGB plane conversion,
// polygon fills and image files made from 1-, 8- and 24-bit blocks.
#pragma once

#include <host/basetypes.h>

// Image formats of blocks: 1 bit a pixel, 8-bit indices, 24-bit RGB interleaved,
// 24-bit RGB as three planes (all reds, then greens, then blues).
enum ImageFormat : int { IMAGEFORMAT_BITMAP = 1, IMAGEFORMAT_BYTEMAP = 3,
                         IMAGEFORMAT_RGB = 6, IMAGEFORMAT_RGBSEPARATE = 7 };
// Mirror directions.
enum ImageMirror : int { IMAGE_MIRROR_HORIZONTAL = 0, IMAGE_MIRROR_VERTICAL = 1 };

extern "C" {
// Bytes of a block of that size in that format (rows packed, no padding); 0
// for an unknown format or a negative size.
std::size_t mdlImage_memorySize(const Point2d* size, int imageFormat);
// Rotates a block counter-clockwise by `degrees` into a new buffer (free it
// with dlmSystem_mdlFree); *outSize the new size. Multiples of 90 degrees are
// exact; other angles turn the block about its centre into the smallest
// rectangle that holds it, nearest pixel, the uncovered corners 0.
// MDLERR_BADARG for a bad argument or RGB planes.
int mdlImage_rotate(std::uint8_t** out, Point2d* outSize, const std::uint8_t* in, const Point2d* inSize,
                    int imageFormat, double degrees);
// Mirrors a block in place.
int mdlImage_mirror(std::uint8_t* image, const Point2d* size, int imageFormat, int direction);
// RGB interleaved (colour mode 1) to planes and back; `colorMode` names the source.
int mdlImage_RGBToRGBSeparate(std::uint8_t* out, const std::uint8_t* in, const Point2d* size, int colorMode);
int mdlImage_RGBSeparateToRGB(std::uint8_t* out, const std::uint8_t* in, const Point2d* size, int colorMode);
// Fills the pixels inside (outside 0) or outside (1) a polygon of block
// coordinates (x columns from the left edge, y rows from the top row; a pixel
// is inside when its centre is, alternate rule). 1-bit: value 0 clears, other
// values set the bits.
int mdlImage_setMapPolygon(std::uint8_t* image, const Point2d* size, int imageFormat, const DPoint2d* points,
                           int count, bool outside, int value);
int mdlImage_setRGBPolygon(std::uint8_t* planes, const Point2d* size, const DPoint2d* points, int count,
                           bool outside, const std::uint8_t rgb[3]);
// Image files (fileType: a RasterFileTypeCode). 1-bit blocks are written raw
// with a set bit black, except TIFF, which the host writes "min is black" (a
// set bit white). JPEG: MDLERR_CANNOTWRITEFORMAT.
int mdlImage_createFileFromBitMap(WCharCP fileName, int fileType, const Point2d* size,
                                  const std::uint8_t* bitmap, bool unused, const void* reserved1,
                                  const void* reserved2);
// 8-bit block with an optional palette (null arrays: gray ramp).
int mdlImage_extCreateFileFromMap(WCharCP fileName, int fileType, int colorMode, const Point2d* size,
                                  const std::uint8_t* map, const std::uint8_t* red,
                                  const std::uint8_t* green, const std::uint8_t* blue, int paletteSize,
                                  int compression, int unused, const void* reserved);
// 24-bit block given as planes.
int mdlImage_extCreateFileFromRGB(WCharCP fileName, int fileType, int colorMode, const Point2d* size,
                                  const std::uint8_t* planes, int compression, int unused,
                                  const void* reserved);
}
