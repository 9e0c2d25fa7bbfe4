// Conversion between imagefile images and packed bitmaps in global memory.
#include "dib.h"

#include <cmath>
#include <utility>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace dotpurge_cli {
namespace {

// Locks a block for the length of a scope.
class Lock {
  public:
    // GlobalLock gives the block's address or null; on null the constructor throws and no unlock
    // follows, so each successful lock is unlocked exactly once.
    explicit Lock(HGLOBAL handle) : handle_(handle), data_(static_cast<BYTE*>(GlobalLock(handle))) {
        if (!data_) throw DibError("cannot lock the bitmap (system error " + std::to_string(GetLastError()) + ")");
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() { GlobalUnlock(handle_); }
    BYTE* data() const { return data_; }

  private:
    HGLOBAL handle_;
    BYTE* data_;
};

bool supported(int bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32; }

// 2, 16 or 256 table entries for 1, 4 and 8 bits; 24 and 32 bits carry colours in the pixels and
// get no table.
std::size_t paletteEntries(int bits) { return bits <= 8 ? std::size_t{1} << bits : 0; }

// Copies `width` pixels of `n` bytes (3 or 4) from `in` to `out` with red and
// blue swapped (R, G, B <-> B, G, R); the fourth byte only when `fourth`.
void swapRedBlue(const std::uint8_t* in, std::uint8_t* out, int width, int n, bool fourth) {
    for (int x = 0; x < width; ++x, in += n, out += n) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (fourth) out[3] = in[3];
    }
}

}  // namespace

// Frees the block held now before taking the other's, and empties the other so only one destructor
// frees it; moving into itself does nothing.
GlobalBlock& GlobalBlock::operator=(GlobalBlock&& other) noexcept {
    if (this != &other) {
        if (handle_) GlobalFree(handle_);
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

GlobalBlock::~GlobalBlock() {
    if (handle_) GlobalFree(handle_);
}

// 39.37 inches per metre: 300 dpi gives 11811. Zero, negative or NaN dpi fail the > 0 test and
// give 0; huge values are capped at LONG's maximum.
LONG pelsPerMeter(double dpi) {
    const double ppm = std::round(dpi * 39.37);
    if (!(ppm > 0)) return 0;
    return ppm > std::numeric_limits<LONG>::max() ? std::numeric_limits<LONG>::max() : static_cast<LONG>(ppm);
}

// Rounds width times bits up to whole 32-bit words: 100 pixels of 1 bit take 16 bytes, 3 pixels of
// 24 bits take 12.
std::size_t dibStride(int width, int bits) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
}

GlobalBlock toDib(const imagefile::Image& image) {
    const int bits = image.bitsPerPixel;
    if (!supported(bits)) throw DibError(std::to_string(bits) + "-bit images cannot be made bitmaps");
    // The pixel buffer must hold exactly rowBytes for every row, since each row is read through
    // image.row below.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != image.rowBytes() * static_cast<std::size_t>(image.height))
        throw DibError("the image has no pixels or a short pixel buffer");
    const std::size_t stride = dibStride(image.width, bits);
    const std::size_t table = paletteEntries(bits) * sizeof(RGBQUAD);
    // The first test keeps header plus table plus stride times height within size_t; the second
    // keeps the pixel bytes within biSizeImage's DWORD.
    if (stride > (std::numeric_limits<std::size_t>::max() - sizeof(BITMAPINFOHEADER) - table) /
                     static_cast<std::size_t>(image.height) ||
        stride * static_cast<std::size_t>(image.height) > std::numeric_limits<DWORD>::max())
        throw DibError("the image is too large for a bitmap");
    const std::size_t size = sizeof(BITMAPINFOHEADER) + table + stride * static_cast<std::size_t>(image.height);

    // GHND gives movable, zero-filled memory, so row padding and each colour entry's fourth byte
    // start at zero.
    GlobalBlock block(GlobalAlloc(GHND, size));
    if (!block.get())
        throw DibError("cannot allocate " + std::to_string(size) + " bytes for the bitmap (system error " +
                       std::to_string(GetLastError()) + ")");
    Lock lock(block.get());
    BYTE* p = lock.data();

    BITMAPINFOHEADER h{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = image.width;
    h.biHeight = image.height;  // positive: bottom row first
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(stride * static_cast<std::size_t>(image.height));
    h.biXPelsPerMeter = pelsPerMeter(image.xDpi);
    h.biYPelsPerMeter = pelsPerMeter(image.yDpi);
    h.biClrUsed = static_cast<DWORD>(paletteEntries(bits));
    std::memcpy(p, &h, sizeof h);

    auto* colours = reinterpret_cast<RGBQUAD*>(p + sizeof h);
    for (std::size_t i = 0; i < paletteEntries(bits); ++i) {
        const imagefile::Color c = i < image.palette.size() ? image.palette[i] : imagefile::Color{};
        colours[i] = RGBQUAD{c.blue, c.green, c.red, 0};
    }

    BYTE* rows = p + sizeof h + table;
    const std::size_t rowBytes = image.rowBytes();
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* in = image.row(y);
        // Image row y goes to stored row height-1-y, because a positive biHeight puts the bottom
        // row first.
        BYTE* out = rows + stride * static_cast<std::size_t>(image.height - 1 - y);
        // Palette depths copy the packed bytes as they are; 24 and 32-bit pixels go through
        // swapRedBlue, the bitmap wanting B, G, R order.
        if (bits <= 8) {
            std::memcpy(out, in, rowBytes);
            continue;
        }
        swapRedBlue(in, out, image.width, bits / 8, bits == 32);
    }
    return block;
}

void fromDib(HGLOBAL handle, imagefile::Image& image) {
    const SIZE_T size = GlobalSize(handle);
    if (size < sizeof(BITMAPINFOHEADER)) throw DibError("the bitmap block is too small");
    Lock lock(handle);
    const BYTE* p = lock.data();
    BITMAPINFOHEADER h;
    std::memcpy(&h, p, sizeof h);
    const int bits = image.bitsPerPixel;
    // A negative biHeight marks a top-down bitmap; its absolute value is compared with the image's
    // height, and rows are read in the matching order below.
    const LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (h.biSize < sizeof h || h.biCompression != BI_RGB || h.biWidth != image.width || height != image.height ||
        h.biBitCount != bits || !supported(bits))
        throw DibError("the bitmap is no longer " + std::to_string(image.width) + " x " +
                       std::to_string(image.height) + " pixels of " + std::to_string(bits) + " bits");
    const std::size_t stride = dibStride(image.width, bits);
    const std::size_t table = paletteEntries(bits) * sizeof(RGBQUAD);
    // The colour table's offset is the header's own biSize, so a longer header is accepted as long
    // as the block holds everything after it.
    if (size < h.biSize + table + stride * static_cast<std::size_t>(image.height))
        throw DibError("the bitmap block is too small for its pixels");

    if (bits <= 8) {
        const auto* colours = reinterpret_cast<const RGBQUAD*>(p + h.biSize);
        // A shorter palette grows to 2^bits entries; only red, green and blue are copied, so
        // existing entries keep the image's alpha.
        image.palette.resize(paletteEntries(bits), imagefile::Color{});
        for (std::size_t i = 0; i < paletteEntries(bits); ++i) {
            imagefile::Color& c = image.palette[i];
            c.red = colours[i].rgbRed;
            c.green = colours[i].rgbGreen;
            c.blue = colours[i].rgbBlue;
        }
    }

    const BYTE* rows = p + h.biSize + table;
    const std::size_t rowBytes = image.rowBytes();
    // Mask of the bits of the last byte that hold pixels: width 10 at 1 bit leaves 2 used bits and
    // edge 0xC0; a row that fills its last byte gives 0xFF and keeps nothing.
    const int usedBits = image.width * bits % 8;
    const auto edge = static_cast<std::uint8_t>(usedBits ? 0xFF << (8 - usedBits) : 0xFF);
    for (int y = 0; y < image.height; ++y) {
        const int stored = h.biHeight < 0 ? y : image.height - 1 - y;
        const BYTE* in = rows + stride * static_cast<std::size_t>(stored);
        std::uint8_t* out = image.row(y);
        if (bits <= 8) {
            // The image's own bits past the right edge are saved before the copy overwrites that
            // byte, then merged back under the mask.
            const std::uint8_t keep = out[rowBytes - 1] & static_cast<std::uint8_t>(~edge);
            std::memcpy(out, in, rowBytes);
            out[rowBytes - 1] = static_cast<std::uint8_t>((out[rowBytes - 1] & edge) | keep);
            continue;
        }
        swapRedBlue(in, out, image.width, bits / 8, false);  // the image keeps its alpha
    }
}

// Only 8-bit images with a palette whose entry 0 is not black change; the first later entry with
// red, green and blue all 0 is swapped in, alpha ignored.
int blackValueToZero(imagefile::Image& image) {
    if (image.bitsPerPixel != 8) return 0;
    const imagefile::Color black{0, 0, 0, 255};
    const auto isBlack = [&](const imagefile::Color& c) {
        return c.red == black.red && c.green == black.green && c.blue == black.blue;
    };
    if (image.palette.empty() || isBlack(image.palette[0])) return 0;
    for (std::size_t i = 1; i < image.palette.size(); ++i)
        if (isBlack(image.palette[i])) {
            swapValues(image, static_cast<int>(i));
            return static_cast<int>(i);
        }
    return 0;
}

void swapValues(imagefile::Image& image, int value) {
    if (image.bitsPerPixel != 8 || value <= 0 || static_cast<std::size_t>(value) >= image.palette.size()) return;
    const auto v = static_cast<std::uint8_t>(value);
    // In one pass every 0 becomes `value` and every `value` becomes 0; with the palette entries
    // swapped too, the picture looks as before.
    for (auto& p : image.pixels) p = p == 0 ? v : p == v ? 0 : p;
    std::swap(image.palette[0], image.palette[v]);
}

}  // namespace dotpurge_cli
