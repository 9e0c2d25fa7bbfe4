// Block reads and writes by rows and spans give the pixels of the plain
// per-pixel rules below, on random small rasters of every format: random
// rectangles reaching outside, bit offsets, blocks of other sizes, clip masks
// and boundaries on straight, turned and skewed rasters, both monochrome
// polarities and the display settings that change what a read returns. A
// write is checked in the file, after an undo, and after a failed file write.
#include "host_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

using hosttest::HostFixture;
using nlohmann::json;

namespace {

// ------------------------------------------------ the per-pixel rules

struct Geometry {
    // The raster's geo-reference as the test sets it: origin and extents in design units, rotation
    // and affinity in degrees.
    double originX = 0, originY = 0, extentX = 1, extentY = 1, rotation = 0, affinity = 0;
};
using Poly = std::vector<DPoint2d>;

// on follows the rendering clipOn flag; a pixel inside any mask is hidden, and with a non-empty
// boundary a pixel outside it is hidden too.
struct Clip {
    bool on = true;
    std::vector<Poly> masks;
    Poly boundary;
};

// Pixel coordinates count y upward from the raster's lower-left corner. Affinity shears x by -py
// sin(a) and scales y by cos(a); the result is scaled to design units per pixel and turned about
// the origin. With origin 0, extents equal to the size and no turn, the pixel centre (2.5, 0.5)
// maps to (2.5, 0.5).
void pixelToDesign(const Geometry& g, int w, int h, double px, double py, double* dx, double* dy) {
    const double deg = M_PI / 180.0;
    double a = g.affinity * deg;
    double ys = py * std::cos(a), xs = px - py * std::sin(a);
    double ux = xs * g.extentX / w, uy = ys * g.extentY / h;
    double c = std::cos(g.rotation * deg), s = std::sin(g.rotation * deg);
    *dx = g.originX + c * ux - s * uy;
    *dy = g.originY + s * ux + c * uy;
}

// Even-odd ray test: each edge crossing the point's row to its right toggles the result. j starts
// at the last vertex so the closing edge counts, an empty polygon gives false, and horizontal
// edges fail the first test, so the division never has a zero divisor.
bool inside(const Poly& poly, double x, double y) {
    bool in = false;
    std::size_t n = poly.size();
    for (std::size_t i = 0, j = n ? n - 1 : 0; i < n; j = i++) {
        const auto& a = poly[i];
        const auto& b = poly[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

// Tests the pixel's centre (the +0.5) in design coordinates; a mask hides the pixel before the
// boundary is looked at.
bool hidden(const Clip& c, const Geometry& g, int w, int h, int px, int py) {
    if (!c.on || (c.masks.empty() && c.boundary.empty())) return false;
    double dx, dy;
    pixelToDesign(g, w, h, px + 0.5, py + 0.5, &dx, &dy);
    for (const auto& m : c.masks)
        if (inside(m, dx, dy)) return true;
    return !c.boundary.empty() && !inside(c.boundary, dx, dy);
}

// Bits are packed most significant first and 4-bit pixels high nibble first; for 1 bit, x = 10 is
// bit 5 of byte 1.
int valueAt(const std::uint8_t* row, int bits, int x) {
    if (bits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
    if (bits == 4) return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    return row[x];
}

// Changes only the bits of pixel x, leaving its neighbours in the same byte as they were.
void valueTo(std::uint8_t* row, int bits, int x, int v) {
    if (bits == 1) {
        std::uint8_t m = static_cast<std::uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<std::uint8_t>(v ? row[x >> 3] | m : row[x >> 3] & ~m);
    } else if (bits == 4) {
        row[x >> 1] = static_cast<std::uint8_t>((x & 1) ? (row[x >> 1] & 0xF0) | (v & 0x0F) : (row[x >> 1] & 0x0F) | ((v & 0x0F) << 4));
    } else {
        row[x] = static_cast<std::uint8_t>(v);
    }
}

// Rec. 601 luma weights, used both to decide 1-bit inversion and for the gray display.
double luminance(const std::uint8_t c[3]) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

// Returns v unchanged when gamma is 1, zero, negative or NaN; otherwise 255 (v / 255)^(1 / gamma)
// rounded, so 64 at gamma 1.7 becomes 113.
std::uint8_t gammaOf(std::uint8_t v, double gamma) {
    if (!(gamma > 0) || gamma == 1.0) return v;
    return static_cast<std::uint8_t>(std::clamp(std::lround(255.0 * std::pow(v / 255.0, 1.0 / gamma)), 0L, 255L));
}

// X, Y, W, H is the rectangle in raster pixels and bw, bh the block's size. rx and ry pick the
// raster column or row nearest a block pixel's centre and bi and bj the reverse, in 64-bit to
// avoid overflow; with W = 10 and bw = 4, rx gives 1, 3, 6, 8 and bi(5) gives 2.
struct Block {
    int X, Y, W, H, bw, bh;
    int bi(int dx) const { return static_cast<int>((2LL * dx + 1) * bw / (2LL * W)); }
    int bj(int dy) const { return static_cast<int>((2LL * dy + 1) * bh / (2LL * H)); }
    int rx(int i) const { return static_cast<int>((2LL * i + 1) * W / (2LL * bw)); }
    int ry(int j) const { return static_cast<int>((2LL * j + 1) * H / (2LL * bh)); }
};

// Rows are rounded up to whole bytes with no further alignment; 37 pixels of 1 bit take 5 bytes.
std::size_t rowBytes(int w, int bits) { return (static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) + 7) / 8; }

// What a read of block `b` into `buf` (`bits` per pixel) gives, pixel by pixel.
void readReference(const imagefile::Image& img, const MSRasterRenderingInfo& d, std::uint8_t backIndex, const Clip& clip,
                   const Geometry& g, const Block& b, int bits, std::vector<std::uint8_t>& buf) {
    // A foreground brighter than the background flips every 1-bit value read, clipped ones
    // included.
    const bool invert = luminance(d.foreground) > luminance(d.background);
    for (int j = 0; j < b.bh; ++j) {
        // Block row 0 is the top of the rectangle, and image rows run top down while py counts up,
        // hence the two flips. Pixels outside the raster are skipped, so their bytes keep what the
        // buffer held before the read.
        int py = b.Y + b.H - 1 - b.ry(j);
        if (py < 0 || py >= img.height) continue;
        int row = img.height - 1 - py;
        std::uint8_t* out = buf.data() + rowBytes(b.bw, bits) * static_cast<std::size_t>(j);
        for (int i = 0; i < b.bw; ++i) {
            int px = b.X + b.rx(i);
            if (px < 0 || px >= img.width) continue;
            bool clipped = hidden(clip, g, img.width, img.height, px, py);
            if (bits <= 8) {
                // A clipped 1-bit pixel reads as 0 and a clipped palette or gray pixel as the
                // background index.
                int v = clipped ? (bits == 1 ? 0 : backIndex) : valueAt(img.row(row), bits, px);
                if (bits == 1 && invert) v = !v;
                // Negative and gamma touch gray values only, never palette indices, and gamma only
                // at 8 bits.
                if (bits > 1 && img.gray && !clipped) {
                    if (d.displayFlags & 1) v = (1 << bits) - 1 - v;
                    if (bits == 8) v = gammaOf(static_cast<std::uint8_t>(v), d.gamma);
                }
                valueTo(out, bits, i, v);
                continue;
            }
            // Clipped colour pixels take the background colour with full alpha; a visible pixel is
            // turned gray first, then negated, then gamma-corrected.
            std::uint8_t c[4] = {d.background[0], d.background[1], d.background[2], 255};
            if (!clipped) {
                const std::uint8_t* p = img.row(row) + static_cast<std::size_t>(px) * static_cast<std::size_t>(img.bitsPerPixel / 8);
                c[0] = p[0], c[1] = p[1], c[2] = p[2];
                c[3] = img.bitsPerPixel == 32 ? p[3] : 255;
                if (d.grayDisplay) c[0] = c[1] = c[2] = static_cast<std::uint8_t>(std::lround(luminance(c)));
                for (int k = 0; k < 3; ++k) {
                    if (d.displayFlags & 1) c[k] = static_cast<std::uint8_t>(255 - c[k]);
                    c[k] = gammaOf(c[k], d.gamma);
                }
            }
            // Copies 3 or 4 bytes by the block's depth, so RGBA read as RGB loses alpha and RGB
            // read as RGBA gets 255.
            std::memcpy(out + static_cast<std::size_t>(i) * static_cast<std::size_t>(bits / 8), c, static_cast<std::size_t>(bits / 8));
        }
    }
}

// The raster's pixels after a write of block `b`, pixel by pixel: visible
// pixels take the block's raw values.
void writeReference(imagefile::Image& img, const Clip& clip, const Geometry& g, const Block& b, int bits,
                    const std::vector<std::uint8_t>& buf) {
    // Walks the rectangle's raster pixels, not the block's, fetching each value from the nearest
    // block pixel; the values are stored raw, with no inversion, negative or gamma.
    for (int dy = 0; dy < b.H; ++dy) {
        int py = b.Y + b.H - 1 - dy;
        if (py < 0 || py >= img.height) continue;
        int row = img.height - 1 - py;
        const std::uint8_t* in = buf.data() + rowBytes(b.bw, bits) * static_cast<std::size_t>(b.bj(dy));
        for (int dx = 0; dx < b.W; ++dx) {
            int px = b.X + dx;
            if (px < 0 || px >= img.width || hidden(clip, g, img.width, img.height, px, py)) continue;
            int i = b.bi(dx);
            if (bits <= 8) {
                valueTo(img.row(row), bits, px, valueAt(in, bits, i));
                continue;
            }
            const std::uint8_t* p = in + static_cast<std::size_t>(i) * static_cast<std::size_t>(bits / 8);
            std::uint8_t* q = img.row(row) + static_cast<std::size_t>(px) * static_cast<std::size_t>(img.bitsPerPixel / 8);
            q[0] = p[0], q[1] = p[1], q[2] = p[2];
            // Alpha is kept only in a 32-bit raster: from a 32-bit block, or 255 from a 24-bit
            // one.
            if (img.bitsPerPixel == 32) q[3] = bits == 32 ? p[3] : 255;
        }
    }
}

// ------------------------------------------------------ random cases

struct Format {
    // A blockMode of 0 reads and writes blocks in the raster's own colour mode; otherwise RGB or
    // RGBA is forced.
    const char* name;
    int bits;
    bool gray;
    int blockMode;  // 0: the raster's own colour mode
};

// The three 1-bit entries must stay first: randomImage picks their palettes by index 0, 1 and 2.
const Format kFormats[] = {
    {"1-bit min-is-white", 1, false, 0}, {"1-bit min-is-black", 1, false, 0}, {"1-bit colour table", 1, false, 0},
    {"4-bit gray", 4, true, 0},          {"4-bit palette", 4, false, 0},      {"8-bit gray", 8, true, 0},
    {"8-bit palette", 8, false, 0},      {"RGB", 24, false, RASTERCOLOR_RGB}, {"RGB read as RGBA", 24, false, RASTERCOLOR_RGBA},
    {"RGBA", 32, false, RASTERCOLOR_RGBA}, {"RGBA read as RGB", 32, false, RASTERCOLOR_RGB},
};

// Sides run from 1 to 37. The 1-bit palettes are white then black, black then white, or white then
// red; other non-gray rasters of 8 bits or less get a random opaque palette of 2^bits entries.
imagefile::Image randomImage(const Format& f, int index, std::mt19937& rng) {
    std::uniform_int_distribution<int> side(1, 37), byte(0, 255);
    imagefile::Image img = imagefile::blank(side(rng), side(rng), f.bits);
    img.gray = f.gray;
    if (f.bits == 1) {
        const imagefile::Color white{255, 255, 255, 255}, black{0, 0, 0, 255}, red{200, 30, 30, 255};
        img.palette = index == 0 ? std::vector<imagefile::Color>{white, black}
                      : index == 1 ? std::vector<imagefile::Color>{black, white}
                                   : std::vector<imagefile::Color>{white, red};
    } else if (f.bits <= 8 && !f.gray) {
        img.palette.resize(std::size_t{1} << f.bits);
        for (auto& c : img.palette)
            c = imagefile::Color{static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
                                 static_cast<std::uint8_t>(byte(rng)), 255};
    }
    for (auto& p : img.pixels) p = static_cast<std::uint8_t>(byte(rng));
    // The padding bits at the end of a row are 0 in a file.
    const int used = (img.width * f.bits) % 8;
    // used is the count of meaningful bits in the last byte; 19 pixels of 4 bits leave 4, so that
    // byte is masked with 0xF0.
    if (used)
        for (int y = 0; y < img.height; ++y) img.row(y)[img.rowBytes() - 1] &= static_cast<std::uint8_t>(0xFF << (8 - used));
    return img;
}

// Closes the polygon by repeating its first point; the caller frees the descriptor with
// mdlElmdscr_freeAll.
MSElementDescr* shapeOf(const Poly& p) {
    std::vector<DPoint3d> pts;
    for (const auto& q : p) pts.push_back({q.x, q.y, 0});
    pts.push_back(pts.front());
    MSElement el;
    EXPECT_EQ(mdlShape_create(&el, nullptr, pts.data(), static_cast<int>(pts.size()), 0), 0);
    MSElementDescr* d = nullptr;
    mdlElmdscr_new(&d, nullptr, &el);
    return d;
}

// A triangle to hexagon around a random point of the raster's design area.
Poly randomPolygon(const Geometry& g, std::mt19937& rng) {
    // n is 3 to 6; evenly spaced angles jittered by at most 0.3 of a step keep the vertices in
    // turn around the centre, at radii of 0.2 to 1.2 half the larger extent.
    std::uniform_real_distribution<double> u(0, 1);
    const double cx = g.originX + u(rng) * g.extentX, cy = g.originY + u(rng) * g.extentY;
    const int n = 3 + static_cast<int>(u(rng) * 4);
    Poly p;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * (k + 0.3 * u(rng)) / n, rad = (0.2 + u(rng)) * std::max(g.extentX, g.extentY) / 2;
        p.push_back({cx + rad * std::cos(a), cy + rad * std::sin(a)});
    }
    return p;
}

class BlockCases : public HostFixture {};

TEST_F(BlockCases, RowsAndSpansGiveThePixelsOfThePerPixelRules) {
    // A fixed seed makes every run draw the same cases, so a failure repeats.
    std::mt19937 rng(14);
    std::uniform_real_distribution<double> u(0, 1);
    int reads = 0, writes = 0, undone = 0, refused = 0;
    for (std::size_t fi = 0; fi < std::size(kFormats); ++fi) {
        const Format& f = kFormats[fi];
        SCOPED_TRACE(f.name);
        hostsim::reset();
        imagefile::Image ref = randomImage(f, static_cast<int>(fi), rng);
        const std::string name = "r" + std::to_string(fi) + ".tif";
        writeImage(name, ref);
        // Reads the written file back so the reference holds exactly what the reader returns for
        // it.
        ref = imagefile::read(path(name));
        openDesign(json::array({json{{"file", name}}}));
        DgnRasterP r = raster(0);
        ASSERT_NE(r, nullptr);
        MSRasterFileInfo info;
        ASSERT_EQ(mdlRaster_fileInfoGet(&info, r), 0);
        const int mode = f.blockMode ? f.blockMode : info.colorMode;
        // RGB blocks are 24 bits and RGBA 32; any other mode uses the format's own depth.
        const int bits = mode == RASTERCOLOR_RGB ? 24 : mode == RASTERCOLOR_RGBA ? 32 : f.bits;
        for (int n = 0; n < 60; ++n) {
            SCOPED_TRACE("case " + std::to_string(n));
            // Geo-reference: mostly straight, sometimes turned or skewed.
            Geometry g;
            g.originX = std::floor(u(rng) * 20) - 10 + (u(rng) < 0.5 ? 0 : 0.25);
            g.originY = std::floor(u(rng) * 20) - 10;
            g.extentX = ref.width * (u(rng) < 0.5 ? 1.0 : 0.6 + u(rng));
            g.extentY = ref.height * (u(rng) < 0.5 ? 1.0 : 0.6 + u(rng));
            const double turn = u(rng);
            // 80 % straight, 10 % turned within 15 degrees either way, 10 % turned 90 degrees.
            g.rotation = turn < 0.8 ? 0 : turn < 0.9 ? 30 * u(rng) - 15 : 90;
            g.affinity = u(rng) < 0.9 ? 0 : 20 * u(rng) - 10;
            MSRasterGeoReferenceInfo geo;
            ASSERT_EQ(mdlRaster_geoReferenceInfoGet(&geo, r), 0);
            geo.origin = {g.originX, g.originY, 0};
            geo.extentX = g.extentX, geo.extentY = g.extentY, geo.rotation = g.rotation, geo.affinity = g.affinity;
            ASSERT_EQ(mdlRaster_geoReferenceInfoSet(r, &geo, 0), 0);
            // Clip masks and boundary.
            Clip clip;
            int masks = 0;
            ASSERT_EQ(mdlRaster_clipMaskCount(&masks, r), 0);
            while (masks-- > 0) ASSERT_EQ(mdlRaster_clipMaskRemove(r, 0, 0), 0);
            // Zero, one or two masks.
            for (int k = static_cast<int>(u(rng) * 3); k > 0; --k) {
                clip.masks.push_back(randomPolygon(g, rng));
                MSElementDescr* d = shapeOf(clip.masks.back());
                ASSERT_EQ(mdlRaster_clipMaskAdd(r, d, 0), 0);
                mdlElmdscr_freeAll(&d);
            }
            MSElementDescr* boundary = nullptr;
            if (u(rng) < 0.4) {
                clip.boundary = randomPolygon(g, rng);
                boundary = shapeOf(clip.boundary);
            }
            // Called every case, with null when there is no boundary, since the reference then
            // expects none.
            ASSERT_EQ(mdlRaster_clipBoundarySet(r, boundary, nullptr, 0), 0);
            if (boundary) mdlElmdscr_freeAll(&boundary);
            // Display settings: either polarity, negative, gamma, gray display, clipping off.
            MSRasterRenderingInfo d;
            ASSERT_EQ(mdlRaster_renderingInfoGet(&d, r), 0);
            const std::uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
            const bool dark = u(rng) < 0.5;
            std::memcpy(d.foreground, dark ? white : black, 3);
            std::memcpy(d.background, dark ? black : white, 3);
            // Sometimes a non-gray background, which shows in clipped colour pixels and shifts the
            // luminance test for 1-bit inversion.
            if (u(rng) < 0.2) d.background[1] = static_cast<std::uint8_t>(u(rng) * 256);
            d.displayFlags = u(rng) < 0.3 ? 1 : 0;
            d.gamma = u(rng) < 0.3 ? 1.7 : 1.0;
            d.grayDisplay = u(rng) < 0.2 ? 1 : 0;
            d.clipOn = u(rng) < 0.85 ? 1 : 0;
            clip.on = d.clipOn != 0;
            ASSERT_EQ(mdlRaster_renderingInfoSet(r, &d, 0), 0);
            MSRasterExtendedInfo ext;
            ASSERT_EQ(mdlRaster_extendedInfoGet(&ext, r), 0);
            // Kept below 16 so the index fits a 4-bit raster too.
            ext.backgroundIndex = static_cast<std::uint8_t>(u(rng) * 16);
            ASSERT_EQ(mdlRaster_extendedInfoSet(r, &ext, 0), 0);
            // A rectangle partly outside, at any bit offset; a block of its size or another.
            Block b;
            // X starts from 8 pixels before the raster to 4 past its width less one, so rectangles
            // often reach outside.
            b.X = static_cast<int>(u(rng) * (ref.width + 12)) - 8;
            b.Y = static_cast<int>(u(rng) * (ref.height + 12)) - 8;
            b.W = 1 + static_cast<int>(u(rng) * (ref.width + 10));
            b.H = 1 + static_cast<int>(u(rng) * (ref.height + 10));
            const bool resized = u(rng) < 0.25;
            b.bw = resized ? 1 + static_cast<int>(u(rng) * 2 * b.W) : b.W;
            b.bh = resized ? 1 + static_cast<int>(u(rng) * 2 * b.H) : b.H;
            // The references use whole-pixel X and Y, so a start half a pixel in must select the
            // same pixels.
            const double frac = u(rng) < 0.5 ? 0 : 0.5;
            MSRasterRect rect{b.X + frac, b.Y + frac, static_cast<double>(b.W), static_cast<double>(b.H)};
            Point2d size{b.bw, b.bh};
            std::vector<std::uint8_t> buf(rowBytes(b.bw, bits) * static_cast<std::size_t>(b.bh));
            // Random contents let the read check that bytes for pixels outside the raster are left
            // as they were.
            for (auto& v : buf) v = static_cast<std::uint8_t>(u(rng) * 256);
            MSRasterBlockFormat format{};
            format.colorMode = mode;
            if (u(rng) < 0.5) {
                std::vector<std::uint8_t> want = buf;
                readReference(ref, d, ext.backgroundIndex, clip, g, b, bits, want);
                ASSERT_EQ(mdlRaster_bitmapGet(buf.data(), buf.size(), &format, &rect, &size, r), 0);
                ASSERT_EQ(buf, want) << "read of " << b.W << "x" << b.H << " at " << b.X << "," << b.Y << " as "
                                     << b.bw << "x" << b.bh;
                ++reads;
                continue;
            }
            imagefile::Image want = ref;
            writeReference(want, clip, g, b, bits, buf);
            // One write in ten runs with the disk-full fault on.
            const bool fails = u(rng) < 0.1;
            hostsim::faults().diskFull = fails;
            const int rc = mdlRaster_bitmapSet(buf.data(), buf.size(), &format, &rect, &size, r, RASTER_UPDATE_ALL);
            hostsim::faults().diskFull = false;
            // Only a write that would change pixels must be refused; one that changes nothing
            // succeeds even with the fault on.
            if (fails && want.pixels != ref.pixels) {
                // The file stays, and so does what the raster holds.
                ASSERT_EQ(rc, MDLERR_DISKFULL);
                ++refused;
            } else {
                ASSERT_EQ(rc, 0);
                ASSERT_EQ(imagefile::read(path(name)).pixels, want.pixels)
                    << "write of " << b.W << "x" << b.H << " at " << b.X << "," << b.Y << " from " << b.bw << "x" << b.bh;
                // Sometimes undoes a changing write, after which the file must match the reference
                // from before it; otherwise the reference moves on.
                if (u(rng) < 0.2 && want.pixels != ref.pixels) {
                    ASSERT_EQ(mdlUndo_undoActions(1), 0);
                    ASSERT_EQ(imagefile::read(path(name)).pixels, ref.pixels) << "undone";
                    ++undone;
                } else {
                    ref = want;
                }
            }
            ++writes;
            // The raster holds what the file holds: a plain read of it all.
            MSRasterRenderingInfo plain = d;
            // Black on white with no clip, negative, gamma or gray display, so the full read must
            // return the raster's stored values unchanged.
            plain.clipOn = 0, plain.displayFlags = 0, plain.gamma = 1.0, plain.grayDisplay = 0;
            std::memcpy(plain.foreground, black, 3);
            std::memcpy(plain.background, white, 3);
            ASSERT_EQ(mdlRaster_renderingInfoSet(r, &plain, 0), 0);
            Block whole{0, 0, ref.width, ref.height, ref.width, ref.height};
            MSRasterRect all{0, 0, static_cast<double>(ref.width), static_cast<double>(ref.height)};
            Point2d allSize{ref.width, ref.height};
            std::vector<std::uint8_t> got(rowBytes(ref.width, bits) * static_cast<std::size_t>(ref.height)), expect = got;
            // An empty Clip hides nothing, and background index 0 is never used without clipping.
            readReference(ref, plain, 0, Clip{}, g, whole, bits, expect);
            ASSERT_EQ(mdlRaster_bitmapGet(got.data(), got.size(), &format, &all, &allSize, r), 0);
            ASSERT_EQ(got, expect) << "the raster after the write";
        }
    }
    // The counts show how many cases took each path in this run.
    std::printf("%d reads, %d writes (%d undone, %d refused)\n", reads, writes, undone, refused);
}

}  // namespace
