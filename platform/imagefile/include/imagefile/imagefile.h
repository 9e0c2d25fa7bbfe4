// Raster image files on disk: TIFF, PNG and BMP read and written, JPEG read.
//
// Used by the simulated host for the files behind raster attachments and by
// the command-line programs. Pixels are held as the file holds them: rows top
// row first, packed to whole bytes with no padding, 1-bit rows with the
// leftmost pixel in the most significant bit and the file's own bit values (a
// palette says what colour each value shows). Writes are atomic: the image is
// written to a temporary file beside the target, then renamed over it, so a
// failed write leaves the old file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace imagefile {

enum class FileType { Tiff, Png, Bmp, Jpeg };

enum class Compression {
    None,
    PackBits,  // TIFF
    Lzw,       // TIFF
    Deflate,   // TIFF (PNG is always deflated)
    CcittG4,   // TIFF, 1 bit only
    Jpeg,      // JPEG files
};

struct Color {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
    bool operator==(const Color& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    bool operator!=(const Color& o) const { return !(*this == o); }
};

struct Image {
    int width = 0;
    int height = 0;
    // 1, 4 or 8 (indexed or gray through `palette`), 24 (R, G, B bytes) or
    // 32 (R, G, B, A bytes).
    int bitsPerPixel = 1;
    // For 1, 4 and 8 bits: the colour of every pixel value (2^bitsPerPixel
    // entries). A gray image has the ramp (or, for 1 bit, the two colours its
    // file states: a TIFF that says "min is white" gives {white, black}).
    std::vector<Color> palette;
    bool gray = false;                 // the file stores gray values, not indices
    double xDpi = 0, yDpi = 0;         // 0: the file states no resolution
    FileType type = FileType::Tiff;    // what the file was, or is to be written as
    Compression compression = Compression::None;
    std::vector<std::uint8_t> pixels;  // height rows of rowBytes() bytes

    std::size_t rowBytes() const {
        return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 7) / 8;
    }
    std::uint8_t* row(int y) { return pixels.data() + rowBytes() * static_cast<std::size_t>(y); }
    const std::uint8_t* row(int y) const {
        return pixels.data() + rowBytes() * static_cast<std::size_t>(y);
    }
};

// Every failure: the message names the file and what went wrong
// ("plan.tif: not a TIFF file", "out.png: No space left on device").
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An edit that cannot be stored in the file's own layout (a page the reader
// had to convert, a compression libtiff cannot write, a JPEG file): the file
// can be converted, not edited in place.
class UnsupportedEdit : public Error {
  public:
    using Error::Error;
};

// A file refused because the image it holds is larger than the pixel limit
// below, or because reading it would take more memory than that limit allows
// ("scan.tif: image of 100000 x 100000 pixels is larger than the limit of
// 600000000 pixels"). Callers that report memory shortage treat it as such.
class TooLarge : public Error {
  public:
    using Error::Error;
};

// The pixel limit of read(): an image of more pixels (width x height) is
// refused with TooLarge before any of it is allocated, and everything one
// read allocates (the pixels, tile and row buffers, the codecs' own memory)
// is counted against 4 bytes per pixel of that limit, plus
// kCodecAllowanceBytes for the codecs' tables.
//   kDefaultMaxPixels admits an A0 sheet (841 x 1189 mm, 19866 x 28087
//   pixels) scanned at 600 dpi in 24 bits, as image tools admit what a
//   scanner makes and refuse a "decompression bomb".
//   The environment variable PELMEND_MAX_PIXELS (a whole number of pixels)
//   replaces the default for the process; setMaxPixels() (the programs'
//   --max-pixels option) replaces both.
constexpr std::uint64_t kDefaultMaxPixels = 600000000;
constexpr const char* kMaxPixelsVariable = "PELMEND_MAX_PIXELS";
constexpr std::uint64_t kCodecAllowanceBytes = std::uint64_t{64} << 20;

// The pixel limit in force.
std::uint64_t maxPixels();

// Sets the pixel limit for the process; 0 returns to the environment
// variable or the default.
void setMaxPixels(std::uint64_t pixels);

// Reads a pixel count as the option and the variable take it: a whole
// number from 1 to 2^48, digits only. False for anything else.
bool parsePixelCount(const char* text, std::uint64_t* pixels);

// The file type from the name's extension (.tif/.tiff, .png, .bmp,
// .jpg/.jpeg, any case); throws Error for any other name.
FileType typeFromName(const std::string& path);

// Reads a whole image: page `page` (counted from 0) of a multi-page TIFF, the
// only page of any other file. Throws Error; TooLarge past the pixel limit.
Image read(const std::string& path, int page = 0);

// The number of pages: TIFF directories, 1 for the other types. Throws Error.
int pageCount(const std::string& path);

// New pixels for one page of an existing file.
struct PageEdit {
    int page = 0;
    const Image* image = nullptr;  // as read() gave it, pixels changed
};

// Writes `target` as `source` with the pixels of the pages in `edits`
// replaced and everything else kept: the other pages, every tag of the edited
// page (private and GeoTIFF tags included), compression with its options,
// fill order, predictor and tiling; PNG ancillary chunks; the BMP header.
// Only the strips, tiles or data chunks whose pixels changed are encoded
// again; the rest of the file keeps its bytes. `target` may be `source`; the
// write is atomic as for write(). Throws UnsupportedEdit when a page cannot be
// stored in its own layout, Error for every other failure.
void update(const std::string& source, const std::string& target, const std::vector<PageEdit>& edits);

// Writes `image` as image.type with image.compression (a compression the type
// cannot carry is an Error, as is writing JPEG). Atomic as described above.
void write(const std::string& path, const Image& image);

// A blank image of the given geometry: all pixel bytes 0; a 1-bit image gets
// the palette {white, black} (a blank sheet, ink is 1), an 8-bit one the gray
// ramp, 24 and 32 bits none.
Image blank(int width, int height, int bitsPerPixel);

}  // namespace imagefile
