// One page through the library, with the ink made black for it and the
// changes measured afterwards.
#include "page.h"

#include "dib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace dotpurge_cli {
namespace {

// Lets unique_ptr call DESPECKLE_Done on the session however cleanPage leaves, including the throw
// on a failed result.
struct SessionCloser {
    void operator()(DOTPURGE_SESSION* s) const { DESPECKLE_Done(s); }
};

// Integer weights 30, 59, 11 out of 100: pure red gives 76, white 255, black 0.
int luminance(const imagefile::Color& c) { return (c.red * 30 + c.green * 59 + c.blue * 11) / 100; }

// The gray value (0 to 255) every pixel shows, row by row.
std::vector<std::uint8_t> grayOf(const imagefile::Image& image) {
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(image.width) * image.height);
    // Palette depths look each value's gray up in this table built from the palette; 24 and 32-bit
    // pixels take bytes 0, 1 and 2 as red, green and blue.
    std::vector<std::uint8_t> table;
    for (const auto& c : image.palette) table.push_back(static_cast<std::uint8_t>(luminance(c)));
    std::size_t k = 0;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width; ++x, ++k) {
            switch (image.bitsPerPixel) {
                // Pixels are packed leftmost in the high bits: at 1 bit x=3 is bit 4 of byte 0, at
                // 4 bits an odd x is the low nibble.
                case 1: gray[k] = table[(row[x / 8] >> (7 - x % 8)) & 1]; break;
                case 4: gray[k] = table[(row[x / 2] >> (x % 2 ? 0 : 4)) & 15]; break;
                case 8: gray[k] = table[row[x]]; break;
                default: {
                    const std::uint8_t* p = row + static_cast<std::size_t>(x) * (image.bitsPerPixel / 8);
                    gray[k] = static_cast<std::uint8_t>((p[0] * 30 + p[1] * 59 + p[2] * 11) / 100);
                }
            }
        }
    }
    return gray;
}

// True when the light pixels are fewer than the dark ones.
bool lightIsMinority(const std::vector<std::uint8_t>& gray) {
    std::size_t light = 0;
    for (std::uint8_t g : gray) light += g >= 128;
    // A tie is no minority: 5 light pixels of 10 give 10 < 10, false, so the ink is taken as dark.
    return light * 2 < gray.size();
}

bool samePixel(const imagefile::Image& a, const imagefile::Image& b, int x, int y) {
    const int bits = a.bitsPerPixel;
    if (bits < 8) {
        // Shift of pixel x within its byte, leftmost highest: 1 bit at x=3 gives 8-1*4=4, 4 bits
        // at x=1 gives 0.
        const int perByte = 8 / bits, shift = 8 - bits * (x % perByte + 1);
        const int mask = (1 << bits) - 1;
        return ((a.row(y)[x / perByte] >> shift) & mask) == ((b.row(y)[x / perByte] >> shift) & mask);
    }
    const std::size_t n = static_cast<std::size_t>(bits / 8);
    return std::equal(a.row(y) + x * n, a.row(y) + (x + 1) * n, b.row(y) + x * n);
}

// The palette as the library must see it for white ink: every colour
// inverted, so that the ink looks black and the paper white.
void invertColours(imagefile::Image& image) {
    // Palette images change only the colour table, so stored values stay; deeper pixels have their
    // first three bytes inverted and a 32-bit fourth byte kept.
    if (image.bitsPerPixel <= 8) {
        for (auto& c : image.palette) c = {std::uint8_t(255 - c.red), std::uint8_t(255 - c.green),
                                           std::uint8_t(255 - c.blue), c.alpha};
        return;
    }
    const int n = image.bitsPerPixel / 8;
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c) row[x * n + c] = static_cast<std::uint8_t>(255 - row[x * n + c]);
    }
}

// A 1-bit page goes to the library with the ink value's entry pure black and
// the other pure white, whatever colours the file gives them.
void presentTwoColours(imagefile::Image& image, bool inkIsLight) {
    // Needs two palette entries. With entry 0 white, entry 1 black and dark ink, oneIsLighter is
    // false, equal to inkIsLight, so value 1 is made pure black.
    const bool oneIsLighter = luminance(image.palette[1]) > luminance(image.palette[0]);
    const int inkValue = (oneIsLighter == inkIsLight) ? 1 : 0;
    image.palette[static_cast<std::size_t>(inkValue)] = {0, 0, 0, 255};
    image.palette[static_cast<std::size_t>(1 - inkValue)] = {255, 255, 255, 255};
}

// A report note for pages where the library may find no ink; 1-bit pages never get one, their ink
// being made black by presentTwoColours.
std::string why(const imagefile::Image& page, const std::vector<std::uint8_t>& gray, bool inkIsLight) {
    if (page.bitsPerPixel == 1) return {};
    const std::uint8_t inkGray = inkIsLight ? 255 : 0;
    const bool anyInk = std::find(gray.begin(), gray.end(), inkGray) != gray.end();
    // Deeper than 8 bits, or a 4 or 8-bit palette not flagged gray, counts as colour.
    if (page.bitsPerPixel > 8 || (!page.gray && page.bitsPerPixel >= 4)) {
        return std::string("colour image: only pure ") + (inkIsLight ? "white" : "black") +
               " pixels count as ink" + (anyInk ? "" : ", and there are none");
    }
    if (!anyInk) return std::string("no pixel is pure ") + (inkIsLight ? "white" : "black") + ", so none counts as ink";
    return {};
}

// Blobs of changed pixels (8-connected), by the larger side of their box.
// `changed` holds the changed pixels' indices (y * width + x), ascending.
std::map<int, std::int64_t> speckSizes(const std::vector<std::size_t>& changed, int width, int height) {
    std::map<int, std::int64_t> sizes;
    std::vector<char> seen(changed.size(), 0);
    // Binary search, so `changed` must be ascending; -1 when the pixel is not in the list.
    auto indexOf = [&](std::size_t pixel) -> std::ptrdiff_t {
        const auto it = std::lower_bound(changed.begin(), changed.end(), pixel);
        return it != changed.end() && *it == pixel ? it - changed.begin() : -1;
    };
    std::vector<std::size_t> stack;
    // Each unseen changed pixel starts a flood fill over its 8 neighbours; pixels are marked seen
    // when pushed, so none is pushed twice.
    for (std::size_t first = 0; first < changed.size(); ++first) {
        if (seen[first]) continue;
        int minX = width, maxX = -1, minY = height, maxY = -1;
        seen[first] = 1;
        stack.assign(1, changed[first]);
        while (!stack.empty()) {
            const std::size_t pixel = stack.back();
            stack.pop_back();
            const int x = static_cast<int>(pixel % static_cast<std::size_t>(width));
            const int y = static_cast<int>(pixel / static_cast<std::size_t>(width));
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const std::size_t neighbour = static_cast<std::size_t>(ny) * width + nx;
                    const std::ptrdiff_t k = indexOf(neighbour);
                    if (k >= 0 && !seen[static_cast<std::size_t>(k)]) {
                        seen[static_cast<std::size_t>(k)] = 1;
                        stack.push_back(neighbour);
                    }
                }
        }
        // Keyed by the larger box side: pixels (0,0) and (1,1) span 2 by 2 and count under 2, a
        // lone pixel under 1.
        ++sizes[std::max(maxX - minX, maxY - minY) + 1];
    }
    return sizes;
}

// The changed pixels' indices, ascending: rows compared whole first.
std::vector<std::size_t> changedPixels(const imagefile::Image& a, const imagefile::Image& b) {
    std::vector<std::size_t> changed;
    const std::size_t rowBytes = a.rowBytes();
    for (int y = 0; y < a.height; ++y) {
        const std::uint8_t *ra = a.row(y), *rb = b.row(y);
        if (std::memcmp(ra, rb, rowBytes) == 0) continue;
        // Only the pixels of the bytes that differ are looked at.
        const int bits = a.bitsPerPixel;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            if (ra[i] == rb[i]) continue;
            // First pixel of byte i: at 1 bit byte 2 starts at x 16, at 24 bits byte 7 belongs to
            // pixel 2. The last is clamped to the width, so bits past the edge are never reported.
            const int first = bits < 8 ? static_cast<int>(i) * (8 / bits) : static_cast<int>(i / static_cast<std::size_t>(bits / 8));
            const int last = bits < 8 ? std::min(a.width, first + 8 / bits) : first + 1;
            for (int x = first; x < last; ++x) {
                const std::size_t k = static_cast<std::size_t>(y) * a.width + x;
                // Several differing bytes of one 24 or 32-bit pixel give the same index; comparing
                // with the last entry keeps each once and the list ascending.
                if ((changed.empty() || changed.back() != k) && !samePixel(a, b, x, y)) changed.push_back(k);
            }
        }
    }
    return changed;
}

// The share of set bits in a 1-bit image, over its width.
bool setBitsAreMinority(const imagefile::Image& image) {
    std::uint64_t set = 0;
    const std::size_t full = static_cast<std::size_t>(image.width / 8);
    const int rest = image.width % 8;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        // Whole bytes are counted fully, then only the top `rest` bits of the partial byte: width
        // 10 gives one full byte and row[1] >> 6.
        for (std::size_t i = 0; i < full; ++i) set += static_cast<unsigned>(__builtin_popcount(row[i]));
        if (rest) set += static_cast<unsigned>(__builtin_popcount(row[full] >> (8 - rest)));
    }
    return set * 2 < static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
}

// The review picture: each cell of scale x scale pixels is red when a pixel
// in it changed, black when it holds ink afterwards, white otherwise.
imagefile::Image markPicture(const std::vector<std::uint8_t>& grayAfter, const std::vector<std::size_t>& changedList,
                             int width, int height, bool inkIsLight, double dpi) {
    std::vector<char> changed(grayAfter.size(), 0);
    for (std::size_t k : changedList) changed[k] = 1;
    // Scale is the larger side over kMarkSide rounded up, at least 1, so the picture's longer side
    // has at most kMarkSide cells; its dpi is divided by the same factor.
    const int scale = std::max(1, (std::max(width, height) + kMarkSide - 1) / kMarkSide);
    imagefile::Image mark = imagefile::blank((width + scale - 1) / scale, (height + scale - 1) / scale, 24);
    mark.type = imagefile::FileType::Png;
    mark.xDpi = mark.yDpi = dpi / scale;
    std::fill(mark.pixels.begin(), mark.pixels.end(), std::uint8_t(255));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t k = static_cast<std::size_t>(y) * width + x;
            std::uint8_t* p = mark.row(y / scale) + static_cast<std::size_t>(x / scale) * 3;
            if (changed[k]) {
                p[0] = 255, p[1] = 0, p[2] = 0;
            } else if ((grayAfter[k] >= 128) == inkIsLight && !(p[0] == 255 && p[1] == 0)) {
                p[0] = p[1] = p[2] = 0;
            }
        }
    return mark;
}

}  // namespace

std::int32_t defaultSpeck(double dpi) {
    // Unknown resolution gives 2, the 300 dpi value: 300*0.2/25.4 is 2.36, rounded to 2; 600 dpi
    // gives 5, and below about 64 dpi the rounding gives 0, raised to 1.
    if (dpi <= 0) return 2;
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(dpi * 0.2 / 25.4)));
}

// `values` is a copy, so defaults resolved for this page leave the caller's options as they were
// for the next page.
PageOutcome cleanPage(const Command& command, std::vector<std::int32_t> values, imagefile::Image& page, Ink ink,
                      bool wantMark) {
    PageOutcome out;
    // True for every table command but gray, whose result is no speck count; only these get a size
    // histogram and a note.
    const bool speckVerb = command.outcome != nullptr && std::string(command.name) != "gray";
    if (std::string(command.name) == "despeckle") {
        for (int k = 0; k < 2; ++k)
            if (values[static_cast<std::size_t>(k)] < 0)
                values[static_cast<std::size_t>(k)] = defaultSpeck(k == 0 ? page.xDpi : page.yDpi);
        out.speckWidth = values[0], out.speckHeight = values[1];
    }

    // Gray values are needed only to decide and explain things about pages
    // deeper than 1 bit.
    const bool oneBit = page.bitsPerPixel == 1;
    std::vector<std::uint8_t> grayBefore;
    if (!oneBit) grayBefore = grayOf(page);
    bool inkIsLight = ink == Ink::White;
    if (ink == Ink::Auto) {
        if (oneBit) {
            // Ink is the light value when the set bits are the minority and set is lighter, or the
            // majority and set is darker; otherwise it is dark.
            const bool setIsLighter = luminance(page.palette[1]) > luminance(page.palette[0]);
            inkIsLight = setBitsAreMinority(page) == setIsLighter;
        } else {
            inkIsLight = lightIsMinority(grayBefore);
        }
    }
    out.inkWasWhite = inkIsLight;
    out.note = speckVerb && !oneBit ? why(page, grayBefore, inkIsLight) : std::string();

    // The library's view of the page: ink black, paper white.
    imagefile::Image work = page;
    if (work.bitsPerPixel == 1) {
        presentTwoColours(work, inkIsLight);
    } else if (inkIsLight) {
        invertColours(work);
    }
    // Done after the ink is made black, since the swap looks for black in the palette the library
    // will see; with 0 here, swapValues below changes nothing.
    const int swapped = command.blackAsZero ? blackValueToZero(work) : 0;
    GlobalBlock bitmap = toDib(work);
    std::unique_ptr<DOTPURGE_SESSION, SessionCloser> session(DESPECKLE_Init("dotpurge", command.name));
    if (!session) throw std::runtime_error("cannot open a dotpurge session");
    const std::int64_t result = command.call(session.get(), bitmap.get(), values);
    // Read at once, before any later call can overwrite the thread's last error.
    const DWORD systemCode = GetLastError();
    if (result < 0) throw std::runtime_error(failureText(result, systemCode));
    fromDib(bitmap.get(), work);
    swapValues(work, swapped);
    // Deeper pixels are inverted back; palette images need no pixel change, their altered colours
    // being replaced by the file's on the next line.
    if (work.bitsPerPixel > 8 && inkIsLight) invertColours(work);
    work.palette = page.palette;  // the file's own colours, as they were
    out.count = result;

    // Compared with the untouched page, so the count covers every pixel that differs in the page's
    // own values.
    const std::vector<std::size_t> changed = changedPixels(page, work);
    out.pixelsChanged = static_cast<std::int64_t>(changed.size());
    if (speckVerb) out.sizes = speckSizes(changed, page.width, page.height);
    if (wantMark)
        out.mark = markPicture(grayOf(work), changed, page.width, page.height, inkIsLight, page.xDpi);
    // Only the pixel buffers are exchanged: page keeps its palette and other fields, and its old
    // pixels leave with work.
    page.pixels.swap(work.pixels);
    return out;
}

}  // namespace dotpurge_cli
