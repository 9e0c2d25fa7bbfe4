// The codecs behind imagefile::read and imagefile::write, and what they share.
//
// Each reader takes the path it opens and names that path in its errors. Each
// writer writes a complete file at `path` (a temporary file that the caller
// renames into place) and names `name` (the target) in its errors; the image
// it is given has already been checked by checkImage().
#pragma once

#include "imagefile/imagefile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imagefile::detail {

Image readTiff(const std::string& path, int page);
int tiffPageCount(const std::string& path);
Image readPng(const std::string& path);
Image readBmp(const std::string& path);
Image readJpeg(const std::string& path);

void writeTiff(const std::string& path, const std::string& name, const Image& image);
void writePng(const std::string& path, const std::string& name, const Image& image);
void writeBmp(const std::string& path, const std::string& name, const Image& image);

// The update codecs (see imagefile::update). updateTiff changes the TIFF file
// at `path`, a copy of the source, in place; the others return the new
// file's bytes made from the source's. Errors name `name`.
void updateTiff(const std::string& path, const std::string& name, const std::vector<PageEdit>& edits);
std::vector<std::uint8_t> updatePng(const std::vector<std::uint8_t>& source, const std::string& name,
                                    const Image& image);
std::vector<std::uint8_t> updateBmp(const std::vector<std::uint8_t>& source, const std::string& name,
                                    const Image& image);

// A whole file's bytes; throws Error naming `path`.
std::vector<std::uint8_t> readAll(const std::string& path);
// Writes `bytes` as the file at `path`; errors name `name`.
void writeAll(const std::string& path, const std::string& name, const std::vector<std::uint8_t>& bytes);

// Throws Error("NAME: WHAT").
[[noreturn]] void fail(const std::string& name, const std::string& what);

// Throws Error("NAME: <text of errno>").
[[noreturn]] void failErrno(const std::string& name, int errnum);

// The largest image a reader accepts: no side over kMaxSide pixels and no more
// than kMaxPixelBytes bytes of pixels, so that a small damaged or hostile file
// cannot make a reader allocate without bound (a CCITT G4 strip of a few bytes
// can claim a sheet of millions of pixels).
constexpr int kMaxSide = 1 << 20;                                // pixels
constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 32;  // bytes

// Checks the size a file states and sizes `image.pixels` for it; throws for a
// size outside the limits above.
void allocatePixels(Image& image, const std::string& name);

// What one read may allocate: 4 bytes for every pixel the limit admits plus
// kCodecAllowanceBytes. Each reader keeps one and charges every buffer it
// allocates for the file (pixels, tiles, rows, intermediate copies) before
// allocating it; libtiff and libjpeg get what is left as their own limit.
class Budget {
  public:
    explicit Budget(const std::string& name);
    // Counts `bytes` for `what`; throws TooLarge naming the file when the
    // budget would be exceeded.
    void charge(std::uint64_t bytes, const char* what);
    std::uint64_t left() const { return left_; }

  private:
    std::string name_;
    std::uint64_t left_;
};

// As allocatePixels(image, name), for a file being read: the image must also
// stay within the pixel limit (TooLarge), and its pixels are charged to
// `budget`.
void allocatePixels(Image& image, const std::string& name, Budget& budget);

// `a` times `b`, or UINT64_MAX when the product does not fit.
std::uint64_t mulSaturated(std::uint64_t a, std::uint64_t b);

// The size of the file at `path` in bytes; throws Error when it cannot be had.
std::uint64_t fileSize(const std::string& path);

// Throws Error naming `name` when `image` is not one that write() can take:
// sides, depth, palette, pixel buffer size.
void checkImage(const Image& image, const std::string& name);

// The gray ramp of `bits` (1, 2, 4 or 8) bits: value v shows gray v*255/(2^bits-1).
std::vector<Color> grayRamp(int bits);

// The ramp of `bits` bits with white first (value 0 white).
std::vector<Color> invertedGrayRamp(int bits);

// `palette` padded with opaque black (or cut) to 2^bits entries.
std::vector<Color> fullPalette(const std::vector<Color>& palette, int bits);

// Resolution conversions. Dots per inch from pixels per metre or per
// centimetre are rounded to hundredths, and a count per metre that a whole
// dpi gives reads as that dpi, so that 11811 and 5906 pixels per metre read
// back as the 300 and 150 dpi they were written from.
double dpiFromPerMetre(double perMetre);
double dpiFromPerCentimetre(double perCentimetre);
long perMetreFromDpi(double dpi);

}  // namespace imagefile::detail
