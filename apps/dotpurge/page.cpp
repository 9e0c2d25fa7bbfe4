// One page through the library, with the ink made black for it and the
// changes measured afterwards.
#include "page.h"

#include "dib.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace dotpurge_cli {
namespace {

struct SessionCloser {
    void operator()(DOTPURGE_SESSION* s) const { DESPECKLE_Done(s); }
};

int luminance(const imagefile::Color& c) { return (c.red * 30 + c.green * 59 + c.blue * 11) / 100; }

// The gray value (0 to 255) every pixel shows, row by row.
std::vector<std::uint8_t> grayOf(const imagefile::Image& image) {
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(image.width) * image.height);
    std::vector<std::uint8_t> table;
    for (const auto& c : image.palette) table.push_back(static_cast<std::uint8_t>(luminance(c)));
    std::size_t k = 0;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width; ++x, ++k) {
            switch (image.bitsPerPixel) {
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
    return light * 2 < gray.size();
}

bool samePixel(const imagefile::Image& a, const imagefile::Image& b, int x, int y) {
    const int bits = a.bitsPerPixel;
    if (bits < 8) {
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
    const bool oneIsLighter = luminance(image.palette[1]) > luminance(image.palette[0]);
    const int inkValue = (oneIsLighter == inkIsLight) ? 1 : 0;
    image.palette[static_cast<std::size_t>(inkValue)] = {0, 0, 0, 255};
    image.palette[static_cast<std::size_t>(1 - inkValue)] = {255, 255, 255, 255};
}

std::string why(const imagefile::Image& page, const std::vector<std::uint8_t>& gray, bool inkIsLight) {
    if (page.bitsPerPixel == 1) return {};
    const std::uint8_t inkGray = inkIsLight ? 255 : 0;
    const bool anyInk = std::find(gray.begin(), gray.end(), inkGray) != gray.end();
    if (page.bitsPerPixel > 8 || (!page.gray && page.bitsPerPixel >= 4)) {
        return std::string("colour image: only pure ") + (inkIsLight ? "white" : "black") +
               " pixels count as ink" + (anyInk ? "" : ", and there are none");
    }
    if (!anyInk) return std::string("no pixel is pure ") + (inkIsLight ? "white" : "black") + ", so none counts as ink";
    return {};
}

// Blobs of changed pixels (8-connected), by the larger side of their box.
std::map<int, std::int64_t> speckSizes(const std::vector<char>& changed, int width, int height) {
    std::map<int, std::int64_t> sizes;
    std::vector<char> seen(changed.size(), 0);
    std::vector<std::pair<int, int>> stack;
    for (int y0 = 0; y0 < height; ++y0)
        for (int x0 = 0; x0 < width; ++x0) {
            const std::size_t k0 = static_cast<std::size_t>(y0) * width + x0;
            if (!changed[k0] || seen[k0]) continue;
            int minX = x0, maxX = x0, minY = y0, maxY = y0;
            seen[k0] = 1;
            stack.assign(1, {x0, y0});
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                        const std::size_t k = static_cast<std::size_t>(ny) * width + nx;
                        if (changed[k] && !seen[k]) {
                            seen[k] = 1;
                            stack.push_back({nx, ny});
                        }
                    }
            }
            ++sizes[std::max(maxX - minX, maxY - minY) + 1];
        }
    return sizes;
}

// The review picture: each cell of scale x scale pixels is red when a pixel
// in it changed, black when it holds ink afterwards, white otherwise.
imagefile::Image markPicture(const std::vector<std::uint8_t>& grayAfter, const std::vector<char>& changed, int width,
                             int height, bool inkIsLight, double dpi) {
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
    if (dpi <= 0) return 2;
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(dpi * 0.2 / 25.4)));
}

PageOutcome cleanPage(const Command& command, std::vector<std::int32_t> values, imagefile::Image& page, Ink ink,
                      bool wantMark) {
    PageOutcome out;
    const bool speckVerb = command.outcome != nullptr && std::string(command.name) != "gray";
    if (std::string(command.name) == "despeckle") {
        for (int k = 0; k < 2; ++k)
            if (values[static_cast<std::size_t>(k)] < 0)
                values[static_cast<std::size_t>(k)] = defaultSpeck(k == 0 ? page.xDpi : page.yDpi);
        out.speckWidth = values[0], out.speckHeight = values[1];
    }

    const std::vector<std::uint8_t> grayBefore = grayOf(page);
    bool inkIsLight = ink == Ink::White;
    if (ink == Ink::Auto) inkIsLight = lightIsMinority(grayBefore);
    out.inkWasWhite = inkIsLight;
    out.note = speckVerb ? why(page, grayBefore, inkIsLight) : std::string();

    // The library's view of the page: ink black, paper white.
    imagefile::Image work = page;
    if (work.bitsPerPixel == 1) {
        presentTwoColours(work, inkIsLight);
    } else if (inkIsLight) {
        invertColours(work);
    }
    const int swapped = command.blackAsZero ? blackValueToZero(work) : 0;
    GlobalBlock bitmap = toDib(work);
    std::unique_ptr<DOTPURGE_SESSION, SessionCloser> session(DESPECKLE_Init("dotpurge", command.name));
    if (!session) throw std::runtime_error("cannot open a dotpurge session");
    const std::int64_t result = command.call(session.get(), bitmap.get(), values);
    const DWORD systemCode = GetLastError();
    if (result < 0) throw std::runtime_error(failureText(result, systemCode));
    fromDib(bitmap.get(), work);
    swapValues(work, swapped);
    if (work.bitsPerPixel > 8 && inkIsLight) invertColours(work);
    work.palette = page.palette;  // the file's own colours, as they were
    out.count = result;

    std::vector<char> changed(static_cast<std::size_t>(page.width) * page.height, 0);
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            if (!samePixel(page, work, x, y)) {
                changed[static_cast<std::size_t>(y) * page.width + x] = 1;
                ++out.pixelsChanged;
            }
    if (speckVerb) out.sizes = speckSizes(changed, page.width, page.height);
    if (wantMark)
        out.mark = markPicture(grayOf(work), changed, page.width, page.height, inkIsLight, page.xDpi);
    page.pixels.swap(work.pixels);
    return out;
}

}  // namespace dotpurge_cli
