// Raster attachments of the simulated host over real files: block round trips
// per colour mode and file type, outside reads, resampled writes, the
// monochrome polarity model, clips, JPEG, undo and failing writes.
#include "host_fixture.h"

#include <jpeglib.h>

#include <cmath>

#include <cstdio>
#include <cstring>

using hosttest::bitImage;
using hosttest::fileBytes;
using hosttest::HostFixture;
using nlohmann::json;

namespace {

// Chooses the block colour mode for a file's colour mode. Every branch returns its input, so
// blocks are read and written in the file's own mode.
int blockModeOf(int rasterMode) {
    switch (rasterMode) {
    case RASTERCOLOR_GRAY: return RASTERCOLOR_GRAY;
    case RASTERCOLOR_RGBA: return RASTERCOLOR_RGBA;
    default: return rasterMode;
    }
}

// Reads a w by h block into a buffer prefilled with fill, so a test can tell which bytes the call
// left alone. The block's corner of lowest x and y is raster pixel (x, y). When status is given,
// the result goes there for the caller to check; otherwise any nonzero result fails the test at
// once.
std::vector<std::uint8_t> readBlock(DgnRasterP r, int mode, double x, double y, int w, int h, std::uint8_t fill = 0,
                                    int* status = nullptr) {
    MSRasterBlockFormat f{};
    f.colorMode = mode;
    MSRasterRect rect{x, y, static_cast<double>(w), static_cast<double>(h)};
    Point2d size{w, h};
    int bits = mode == 1 ? 24 : mode == 6 ? 32 : mode == 5 || mode == 9 ? 1 : mode == 2 || mode == 8 ? 4 : 8;
    // Each row is rounded up to whole bytes and rows follow each other with no further padding. An
    // 8 by 3 block at 1 bit takes (8 + 7) / 8 = 1 byte per row, 3 in all; a 3 by 3 block at 8 bits
    // takes 9.
    std::vector<std::uint8_t> buf((static_cast<std::size_t>(w) * static_cast<std::size_t>(bits) + 7) / 8 * static_cast<std::size_t>(h), fill);
    int rc = mdlRaster_bitmapGet(buf.data(), buf.size(), &f, &rect, &size, r);
    if (status) *status = rc;
    else EXPECT_EQ(rc, 0);
    return buf;
}

// Writes a bw by bh block into the w by h raster rectangle at (x, y) and returns the raw status.
// The rectangle is given in doubles, and when block and rectangle sizes differ the host resamples,
// as the resampling test below checks.
int writeBlock(DgnRasterP r, int mode, const std::vector<std::uint8_t>& buf, double x, double y, double w, double h,
               int bw, int bh) {
    MSRasterBlockFormat f{};
    f.colorMode = mode;
    MSRasterRect rect{x, y, w, h};
    Point2d size{bw, bh};
    return mdlRaster_bitmapSet(buf.data(), buf.size(), &f, &rect, &size, r, RASTER_UPDATE_ALL);
}

// Builds an 8 by 3 image at bpp bits whose bytes differ from their neighbours, so a block read in
// the wrong order or mode fails the comparison. Byte i is 37 * i + 11 modulo 256: byte 0 is 11,
// and byte 7 is 270 - 256 = 14.
imagefile::Image patterned(int bpp, bool gray) {
    imagefile::Image img = imagefile::blank(8, 3, bpp);
    img.gray = gray;
    if (bpp <= 8 && !gray) {
        // A palette that is neither black and white nor gray.
        img.palette.resize(std::size_t{1} << bpp);
        for (std::size_t k = 0; k < img.palette.size(); ++k)
            img.palette[k] = imagefile::Color{static_cast<std::uint8_t>(255 - k), static_cast<std::uint8_t>(k * 3),
                                              static_cast<std::uint8_t>(100 + k / 2), 255};
        if (bpp == 1)  // value 1 darker than value 0: raw bits read as they are
            img.palette = {imagefile::Color{255, 255, 200, 255}, imagefile::Color{0, 0, 128, 255}};
    }
    for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>(37 * i + 11);
    if (bpp == 32)
        for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;  // opaque: every codec keeps it
    return img;
}

// One attachment case: the file name to write and attach, the bits per pixel and gray flag passed
// to patterned, and the colour mode fileInfoGet must report for that file.
struct RoundTripCase {
    const char* file;
    int bpp;
    bool gray;
    int colorMode;
};

// gtest accepts only letters, digits and underscores in parameter names, so each dot becomes an
// underscore and "mono.tif" names its case mono_tif.
std::string caseName(const ::testing::TestParamInfo<RoundTripCase>& i) {
    std::string n = i.param.file;
    for (char& ch : n)
        if (ch == '.') ch = '_';
    return n;
}

class BlockRoundTrip : public HostFixture, public ::testing::WithParamInterface<RoundTripCase> {};

}  // namespace

// Full round trip for one case. The pattern is written to disk, attached and checked against
// fileInfoGet, then read as one block, complemented and written back. The result is checked on
// disk and read once more after mdlRaster_fileReload.
TEST_P(BlockRoundTrip, ReadsFilePixelsAndWritesThemBack) {
    const RoundTripCase& c = GetParam();
    imagefile::Image img = patterned(c.bpp, c.gray);
    writeImage(c.file, img);
    openDesign(json::array({json{{"file", c.file}}}));
    DgnRasterP r = raster(0);
    ASSERT_NE(r, nullptr);
    MSRasterFileInfo info;
    ASSERT_EQ(mdlRaster_fileInfoGet(&info, r), 0);
    EXPECT_EQ(info.colorMode, c.colorMode);
    EXPECT_EQ(info.width, 8);
    EXPECT_EQ(info.height, 3);
    int mode = blockModeOf(info.colorMode);
    EXPECT_EQ(readBlock(r, mode, 0, 0, 8, 3), img.pixels) << "block rows are the file's rows, top row first";

    std::vector<std::uint8_t> changed = img.pixels;
    // Complementing each byte changes every pixel. In 32-bit cases the alpha bytes are skipped and
    // stay at 255, the value patterned set for every codec to keep.
    for (std::size_t i = 0; i < changed.size(); ++i)
        if (c.bpp != 32 || i % 4 != 3) changed[i] = static_cast<std::uint8_t>(~changed[i]);
    ASSERT_EQ(writeBlock(r, mode, changed, 0, 0, 8, 3, 8, 3), 0);
    EXPECT_EQ(imagefile::read(path(c.file)).pixels, changed) << "the file holds the written pixels";
    ASSERT_EQ(mdlRaster_fileReload(r, RASTER_UPDATE_ALL), 0);
    EXPECT_EQ(readBlock(r, mode, 0, 0, 8, 3), changed);
}

// Each file type is tried at the same bit depths with the same expected modes: a 1-bit gray file
// reports mode 5 and a 1-bit paletted one mode 9. BMP has no 8-bit gray case.
INSTANTIATE_TEST_SUITE_P(
    EveryModeAndType, BlockRoundTrip,
    ::testing::Values(RoundTripCase{"mono.tif", 1, true, 5}, RoundTripCase{"twocolor.tif", 1, false, 9},
                      RoundTripCase{"map16.tif", 4, false, 2}, RoundTripCase{"map.tif", 8, false, 3},
                      RoundTripCase{"gray.tif", 8, true, 4}, RoundTripCase{"rgb.tif", 24, false, 1},
                      RoundTripCase{"rgba.tif", 32, false, 6}, RoundTripCase{"mono.png", 1, true, 5},
                      RoundTripCase{"twocolor.png", 1, false, 9}, RoundTripCase{"map16.png", 4, false, 2},
                      RoundTripCase{"map.png", 8, false, 3}, RoundTripCase{"gray.png", 8, true, 4},
                      RoundTripCase{"rgb.png", 24, false, 1}, RoundTripCase{"rgba.png", 32, false, 6},
                      RoundTripCase{"mono.bmp", 1, true, 5}, RoundTripCase{"twocolor.bmp", 1, false, 9},
                      RoundTripCase{"map16.bmp", 4, false, 2}, RoundTripCase{"map.bmp", 8, false, 3},
                      RoundTripCase{"rgb.bmp", 24, false, 1}, RoundTripCase{"rgba.bmp", 32, false, 6}),
    caseName);

// A 4 by 4 gray file of 7s is read through a 3 by 3 block that hangs off the top and right edges.
// Bytes for pixels outside the raster keep the 0xAA fill.
TEST_F(HostFixture, ReadReachingOutsideLeavesThoseBufferBytes) {
    imagefile::Image img = imagefile::blank(4, 4, 8);
    std::fill(img.pixels.begin(), img.pixels.end(), 7);
    writeImage("gray.tif", img);
    openDesign(json::array({json{{"file", "gray.tif"}}}));
    // Pixels x 2..4, y 2..4: the top row (y 4) and the right column (x 4) lie outside.
    std::vector<std::uint8_t> got = readBlock(raster(0), RASTERCOLOR_GRAY, 2, 2, 3, 3, 0xAA);
    // Buffer row 0 is the top row, y 4, so all three of its bytes stay 0xAA. Rows 1 and 2 are y 3
    // and y 2, where only the last byte, x 4, stays 0xAA.
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0xAA, 0xAA, 0xAA, 7, 7, 0xAA, 7, 7, 0xAA}));
}

TEST_F(HostFixture, BlockOfAnotherSizeIsResampledIntoItsRectangle) {
    writeImage("gray.tif", imagefile::blank(4, 4, 8));
    openDesign(json::array({json{{"file", "gray.tif"}}}));
    DgnRasterP r = raster(0);
    // A 2 by 2 block is stretched over the whole 4 by 4 raster, so each block pixel covers a 2 by
    // 2 square. Block rows run top first, so 1 and 2 land in the top half and 3 and 4 in the
    // bottom half.
    ASSERT_EQ(writeBlock(r, RASTERCOLOR_GRAY, {1, 2, 3, 4}, 0, 0, 4, 4, 2, 2), 0);
    EXPECT_EQ(readBlock(r, RASTERCOLOR_GRAY, 0, 0, 4, 4),
              (std::vector<std::uint8_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    // A 4 x 4 block into the 2 x 2 lower-left corner: the nearest block pixels are taken.
    std::vector<std::uint8_t> big(16);
    for (std::size_t i = 0; i < 16; ++i) big[i] = static_cast<std::uint8_t>(10 + i);
    // Block rows hold 10..13, 14..17, 18..21 and 22..25, top first. At this 2 to 1 shrink each
    // target pixel takes block row and column 1 or 3: 15 and 17 from row 1, 23 and 25 from row 3.
    // The top half and the bottom-right quarter keep the earlier values.
    ASSERT_EQ(writeBlock(r, RASTERCOLOR_GRAY, big, 0, 0, 2, 2, 4, 4), 0);
    EXPECT_EQ(readBlock(r, RASTERCOLOR_GRAY, 0, 0, 4, 4),
              (std::vector<std::uint8_t>{1, 1, 2, 2, 1, 1, 2, 2, 15, 17, 4, 4, 23, 25, 4, 4}));
}

namespace {

struct PolarityCase {
    const char* name;
    bool whiteOnBlack;   // the file's palette is {black, white}
    bool darkSettings;   // display settings set to white foreground on black
    // Whether monochrome reads return the file's bits complemented for this case.
    bool readsInverted;
};

class Polarity : public HostFixture, public ::testing::WithParamInterface<PolarityCase> {};

}  // namespace

// Monochrome reads are inverted when the file's palette puts white at value 1 or the display
// settings draw white on black. When both hold, the read is still inverted once, not twice. In
// every case, writes reach the file bit for bit.
TEST_P(Polarity, ReadsFollowTheDisplayWritesAreRaw) {
    const PolarityCase& c = GetParam();
    imagefile::Image img = bitImage({"##......", "#.#.....", "........"}, imagefile::FileType::Tiff);
    if (c.whiteOnBlack) img.palette = {imagefile::Color{0, 0, 0, 255}, imagefile::Color{255, 255, 255, 255}};
    writeImage("scan.tif", img);
    openDesign(json::array({json{{"file", "scan.tif"}}}));
    DgnRasterP r = raster(0);
    // Only the foreground and background are changed. The rest of the rendering info is what
    // mdlRaster_renderingInfoGet returned, so the set alters nothing else.
    if (c.darkSettings) {
        MSRasterRenderingInfo d;
        ASSERT_EQ(mdlRaster_renderingInfoGet(&d, r), 0);
        std::uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
        std::memcpy(d.foreground, white, 3);
        std::memcpy(d.background, black, 3);
        ASSERT_EQ(mdlRaster_renderingInfoSet(r, &d, RASTER_UPDATE_ALL), 0);
    }
    std::vector<std::uint8_t> raw = img.pixels, inverted = raw;
    for (auto& b : inverted) b = static_cast<std::uint8_t>(~b);
    EXPECT_EQ(readBlock(r, RASTERCOLOR_MONOCHROME, 0, 0, 8, 3), c.readsInverted ? inverted : raw);

    // Each byte holds a row of 8 pixels with the leftmost in the high bit. These three bytes set
    // the right half of the top row, nothing in the middle row and the left half of the bottom
    // row.
    std::vector<std::uint8_t> written = {0x0F, 0x00, 0xF0};
    ASSERT_EQ(writeBlock(r, RASTERCOLOR_MONOCHROME, written, 0, 0, 8, 3, 8, 3), 0);
    EXPECT_EQ(imagefile::read(path("scan.tif")).pixels, written) << "written bits reach the file raw";
}

// Only the black-on-white case with default settings reads the raw bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Polarity,
    ::testing::Values(PolarityCase{"BlackOnWhite", false, false, false}, PolarityCase{"WhiteOnBlackScan", true, false, true},
                      PolarityCase{"DarkSettings", false, true, true}, PolarityCase{"WhiteOnBlackDark", true, true, true}),
    [](const ::testing::TestParamInfo<PolarityCase>& i) { return std::string(i.param.name); });

namespace {

// Builds a shape element from pts and wraps it in a new element descriptor, which the caller frees
// with mdlElmdscr_freeAll. A failing mdlShape_create is recorded as a test failure, not returned.
MSElementDescr* shape(std::vector<DPoint3d> pts) {
    MSElement* el = new MSElement;
    EXPECT_EQ(mdlShape_create(el, nullptr, pts.data(), static_cast<int>(pts.size()), 0), 0);
    MSElementDescr* d = nullptr;
    mdlElmdscr_new(&d, nullptr, el);
    delete el;
    return d;
}

}  // namespace

// A 4 by 2 gray raster of 200s with background index 9. Pixels hidden by a clip mask or lying
// outside the clip boundary read as 9. Switching clipping off in the rendering info shows every
// pixel again.
TEST_F(HostFixture, ClipMasksAndBoundaryHidePixelsFromReads) {
    imagefile::Image img = imagefile::blank(4, 2, 8);
    std::fill(img.pixels.begin(), img.pixels.end(), 200);
    writeImage("gray.tif", img);
    openDesign(json::array({json{{"file", "gray.tif"}, {"backgroundIndex", 9}}}));
    DgnRasterP r = raster(0);
    // The mask spans x 0..2, covering the left two columns of both rows, so those read as 9 in
    // each buffer row.
    MSElementDescr* left = shape({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    ASSERT_EQ(mdlRaster_clipMaskAdd(r, left, RASTER_UPDATE_ALL), 0);
    mdlElmdscr_freeAll(&left);
    EXPECT_EQ(readBlock(r, RASTERCOLOR_GRAY, 0, 0, 4, 2), (std::vector<std::uint8_t>{9, 9, 200, 200, 9, 9, 200, 200}));

    MSRasterRenderingInfo d;
    mdlRaster_renderingInfoGet(&d, r);
    d.clipOn = 0;
    mdlRaster_renderingInfoSet(r, &d, RASTER_UPDATE_ALL);
    EXPECT_EQ(readBlock(r, RASTERCOLOR_GRAY, 0, 0, 4, 2), std::vector<std::uint8_t>(8, 200)) << "clipping switched off";
    // Clipping goes back on before the mask is removed, so the boundary check below runs with
    // clipping active.
    d.clipOn = 1;
    mdlRaster_renderingInfoSet(r, &d, RASTER_UPDATE_ALL);

    ASSERT_EQ(mdlRaster_clipMaskRemove(r, 0, RASTER_UPDATE_ALL), 0);
    EXPECT_EQ(readBlock(r, RASTERCOLOR_GRAY, 0, 0, 4, 2), std::vector<std::uint8_t>(8, 200));
    // Boundary around the top-right pixel only.
    MSElementDescr* corner = shape({{3, 1, 0}, {4, 1, 0}, {4, 2, 0}, {3, 2, 0}});
    ASSERT_EQ(mdlRaster_clipBoundarySet(r, corner, nullptr, RASTER_UPDATE_ALL), 0);
    mdlElmdscr_freeAll(&corner);
    // Only the top row's last pixel lies inside the boundary. The top row is buffer row 0, so 200
    // is its fourth byte, and the bottom row is all 9.
    EXPECT_EQ(readBlock(r, RASTERCOLOR_GRAY, 0, 0, 4, 2), (std::vector<std::uint8_t>{9, 9, 9, 200, 9, 9, 9, 9}));
    MSElementDescr* got = nullptr;
    ASSERT_EQ(mdlRaster_clipBoundaryGet(&got, r), 0);
    ASSERT_NE(got, nullptr);
    // Four points were given, and the boundary comes back as a closed shape of five vertices.
    EXPECT_EQ(got->el.numVerts, 5);
    mdlElmdscr_freeAll(&got);
}

// Masked monochrome pixels read as clear bits. A mask over the right half of an all-set 8 by 2
// raster leaves the left four pixels, the high nibble, so each row reads 0xF0.
TEST_F(HostFixture, ClippedMonochromePixelsReadAsBackground) {
    writeImage("mono.tif", bitImage({"########", "########"}, imagefile::FileType::Tiff));
    openDesign(json::array({json{{"file", "mono.tif"}}}));
    DgnRasterP r = raster(0);
    MSElementDescr* right = shape({{4, 0, 0}, {8, 0, 0}, {8, 2, 0}, {4, 2, 0}});
    ASSERT_EQ(mdlRaster_clipMaskAdd(r, right, RASTER_UPDATE_ALL), 0);
    mdlElmdscr_freeAll(&right);
    EXPECT_EQ(readBlock(r, RASTERCOLOR_MONOCHROME, 0, 0, 8, 2), (std::vector<std::uint8_t>{0xF0, 0xF0}));
}

namespace {

// Writes an 8-bit RGB JPEG at quality 95. Red grows with x and green with y by 30 per pixel, and
// blue stays at 128; an 8 by 8 image tops out at 7 * 30 = 210. If the file cannot be created, the
// ASSERT leaves the function before anything is written.
void writeJpeg(const std::string& path, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // jpeg_set_defaults chooses its settings from in_color_space, so the colour space and
    // component count must be set before it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            row[static_cast<std::size_t>(x) * 3] = static_cast<JSAMPLE>(x * 30);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<JSAMPLE>(y * 30);
            row[static_cast<std::size_t>(x) * 3 + 2] = 128;
        }
        // jpeg_write_scanlines takes an array of row pointers; here one row is passed per call.
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

}  // namespace

// JPEG attachments can be read but not written. A block write fails with MDLERR_CANNOTWRITEFORMAT,
// sets mdlErrno to the same value and leaves the file's bytes unchanged. An export to TIFF still
// succeeds.
TEST_F(HostFixture, JpegCannotBeWrittenButExportsToTiff) {
    writeJpeg(path("photo.jpg"), 8, 8);
    openDesign(json::array({json{{"file", "photo.jpg"}}}));
    DgnRasterP r = raster(0);
    MSRasterFileInfo info;
    ASSERT_EQ(mdlRaster_fileInfoGet(&info, r), 0);
    EXPECT_EQ(info.fileFormat, RASTERFILE_JPEG);
    std::vector<std::uint8_t> before = fileBytes(path("photo.jpg"));
    std::vector<std::uint8_t> pixels = readBlock(r, RASTERCOLOR_RGB, 0, 0, 8, 8);
    EXPECT_EQ(writeBlock(r, RASTERCOLOR_RGB, pixels, 0, 0, 8, 8, 8, 8), MDLERR_CANNOTWRITEFORMAT);
    EXPECT_EQ(mdlErrno, MDLERR_CANNOTWRITEFORMAT);
    EXPECT_EQ(fileBytes(path("photo.jpg")), before);

    std::u16string out = hostsim::widen(path("photo-rasconv.tif"));
    ASSERT_EQ(mdlRaster_fileExport(r, out.c_str(), RasterFileFormat::Create(RASTERFILE_TIFF, 0),
                                   RasterColorMode::Create(RASTERCOLOR_RGB),
                                   RasterCompressionType::Create(RASTERCOMP_LZW, 100), 1.0),
              0);
    imagefile::Image tif = imagefile::read(path("photo-rasconv.tif"));
    EXPECT_EQ(tif.type, imagefile::FileType::Tiff);
    EXPECT_EQ(tif.bitsPerPixel, 24);
    // LZW is lossless, so the exported TIFF must equal the block read from the JPEG byte for byte.
    EXPECT_EQ(tif.pixels, pixels) << "the export holds the pixels the JPEG reads as";
    std::u16string jpg = hostsim::widen(path("again.jpg"));
    // Exporting back to JPEG is refused with the same status as writing a JPEG block.
    EXPECT_EQ(mdlRaster_fileExport(r, jpg.c_str(), RasterFileFormat::Create(RASTERFILE_JPEG, 0),
                                   RasterColorMode::Create(RASTERCOLOR_RGB), RasterCompressionType::Create(1, 100), 1.0),
              MDLERR_CANNOTWRITEFORMAT);
}

// Inside one undo group, changes pixels, georeference, rendering and extended info, adds a clip
// mask and a clip boundary, and detaches an attachment. A single undo must restore all of it, down
// to the raster file's bytes and every byte of the info structs.
TEST_F(HostFixture, UndoPutsEverythingBackExactly) {
    imagefile::Image map = patterned(8, false);
    writeImage("map.tif", map);
    writeImage("mono.png", bitImage({"#.#.#.#.", ".#.#.#.#"}, imagefile::FileType::Png));
    // The first attachment gets an origin, extent and rotation, so its georeference has
    // non-default values for undo to restore.
    openDesign(json::array({json{{"file", "map.tif"}, {"origin", {10, 20, 0}}, {"extent", {16, 6}}, {"rotation", 30}},
                            json{{"file", "mono.png"}}}));
    DgnRasterP a = raster(0);
    DgnRasterP b = raster(1);
    std::vector<std::uint8_t> fileBefore = fileBytes(path("map.tif"));
    MSRasterGeoReferenceInfo geo0;
    MSRasterRenderingInfo ren0;
    MSRasterExtendedInfo ext0;
    mdlRaster_geoReferenceInfoGet(&geo0, a);
    mdlRaster_renderingInfoGet(&ren0, a);
    mdlRaster_extendedInfoGet(&ext0, a);
    std::vector<std::uint8_t> pixels0 = readBlock(a, RASTERCOLOR_256COLORS, 0, 0, 8, 3);

    mdlUndo_startGroup();
    ASSERT_EQ(writeBlock(a, RASTERCOLOR_256COLORS, std::vector<std::uint8_t>(24, 5), 0, 0, 8, 3, 8, 3), 0);
    MSRasterGeoReferenceInfo geo = geo0;
    geo.rotation = 45;
    geo.origin.x = -3;
    ASSERT_EQ(mdlRaster_geoReferenceInfoSet(a, &geo, RASTER_UPDATE_ALL), 0);
    MSRasterRenderingInfo ren = ren0;
    ren.gamma = 2.0;
    ren.clipOn = 0;
    ASSERT_EQ(mdlRaster_renderingInfoSet(a, &ren, RASTER_UPDATE_ALL), 0);
    MSRasterExtendedInfo ext = ext0;
    ext.backgroundIndex = 77;
    ASSERT_EQ(mdlRaster_extendedInfoSet(a, &ext, RASTER_UPDATE_ALL), 0);
    // One three-point triangle serves as both mask and boundary, so undo must drop both.
    MSElementDescr* m = shape({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    ASSERT_EQ(mdlRaster_clipMaskAdd(a, m, RASTER_UPDATE_ALL), 0);
    ASSERT_EQ(mdlRaster_clipBoundarySet(a, m, nullptr, RASTER_UPDATE_ALL), 0);
    mdlElmdscr_freeAll(&m);
    ASSERT_EQ(mdlRaster_detach(b, RASTER_UPDATE_ALL), 0);
    ASSERT_EQ(mdlUndo_endGroup(), 0);
    // The detached raster is gone at once, and the file already holds the written block before the
    // undo.
    EXPECT_EQ(raster(1), nullptr);
    EXPECT_NE(fileBytes(path("map.tif")), fileBefore);

    ASSERT_EQ(hostsim::keyin("undo"), "");
    EXPECT_EQ(fileBytes(path("map.tif")), fileBefore) << "the raster file is byte for byte the old one";
    EXPECT_EQ(readBlock(a, RASTERCOLOR_256COLORS, 0, 0, 8, 3), pixels0);
    MSRasterGeoReferenceInfo geo1;
    MSRasterRenderingInfo ren1;
    MSRasterExtendedInfo ext1;
    mdlRaster_geoReferenceInfoGet(&geo1, a);
    mdlRaster_renderingInfoGet(&ren1, a);
    mdlRaster_extendedInfoGet(&ext1, a);
    // memcmp compares every byte of each struct, padding included, so any field left changed
    // fails.
    EXPECT_EQ(std::memcmp(&geo1, &geo0, sizeof geo0), 0);
    EXPECT_EQ(std::memcmp(&ren1, &ren0, sizeof ren0), 0);
    EXPECT_EQ(std::memcmp(&ext1, &ext0, sizeof ext0), 0);
    int masks = -1;
    mdlRaster_clipMaskCount(&masks, a);
    EXPECT_EQ(masks, 0);
    // The pointer starts non-null, so only a call that writes null into it passes the check.
    MSElementDescr* boundary = reinterpret_cast<MSElementDescr*>(1);
    mdlRaster_clipBoundaryGet(&boundary, a);
    EXPECT_EQ(boundary, nullptr);
    EXPECT_EQ(raster(1), b) << "the detached raster is back in its place";
    // A second undo finds nothing, so the whole group was one undo step.
    EXPECT_EQ(hostsim::keyin("undo"), "nothing to undo");
}

namespace {

// A failing-write case: its gtest name, the argument given to the "fault" keyin, and the status
// the block write must return.
struct FailCase {
    const char* name;
    const char* fault;
    int status;
};

class FailingWrite : public HostFixture, public ::testing::WithParamInterface<FailCase> {};

}  // namespace

// Under each injected fault the write returns the case's status, the file keeps its bytes and
// reads return the old pixels. After "fault clear" the same write succeeds, so the failure left
// the attachment usable.
TEST_P(FailingWrite, LosesNothing) {
    const FailCase& c = GetParam();
    writeImage("map.tif", patterned(8, true));
    openDesign(json::array({json{{"file", "map.tif"}}}));
    DgnRasterP r = raster(0);
    std::vector<std::uint8_t> before = fileBytes(path("map.tif"));
    std::vector<std::uint8_t> pixels = readBlock(r, RASTERCOLOR_GRAY, 0, 0, 8, 3);
    ASSERT_EQ(hostsim::keyin(std::string("fault ") + c.fault), "");
    EXPECT_EQ(writeBlock(r, RASTERCOLOR_GRAY, std::vector<std::uint8_t>(24, 1), 0, 0, 8, 3, 8, 3), c.status);
    EXPECT_EQ(fileBytes(path("map.tif")), before);
    EXPECT_EQ(readBlock(r, RASTERCOLOR_GRAY, 0, 0, 8, 3), pixels);
    ASSERT_EQ(hostsim::keyin("fault clear"), "");
    EXPECT_EQ(writeBlock(r, RASTERCOLOR_GRAY, std::vector<std::uint8_t>(24, 1), 0, 0, 8, 3, 8, 3), 0);
    EXPECT_EQ(imagefile::read(path("map.tif")).pixels, std::vector<std::uint8_t>(24, 1));
}

// The keyin status -116 comes back as MDLERR_INSFMEMORY, while -5 comes back as -5.
INSTANTIATE_TEST_SUITE_P(Faults, FailingWrite,
                         ::testing::Values(FailCase{"ReadOnlyFile", "read-only map.tif", MDLERR_FILEREADONLY},
                                           FailCase{"DiskFull", "disk-full on", MDLERR_DISKFULL},
                                           FailCase{"OutOfMemory", "write-fail -116 1", MDLERR_INSFMEMORY},
                                           FailCase{"OtherStatus", "write-fail -5", -5}),
                         [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.name); });

// A read fault set for a single call. The first read fails with MDLERR_INSFMEMORY and leaves the
// 0x55 fill in place; the second read returns the blank image's zeros.
TEST_F(HostFixture, FailingReadLeavesTheBuffer) {
    writeImage("gray.tif", imagefile::blank(2, 2, 8));
    openDesign(json::array({json{{"file", "gray.tif"}}}));
    ASSERT_EQ(hostsim::keyin("fault read-fail -116 1"), "");
    int status = 0;
    EXPECT_EQ(readBlock(raster(0), RASTERCOLOR_GRAY, 0, 0, 2, 2, 0x55, &status), std::vector<std::uint8_t>(4, 0x55));
    EXPECT_EQ(status, MDLERR_INSFMEMORY);
    EXPECT_EQ(readBlock(raster(0), RASTERCOLOR_GRAY, 0, 0, 2, 2, 0x55), std::vector<std::uint8_t>(4, 0)) << "one failure only";
}

// The "invert-writes" fault stores blocks complemented. With "all", both bytes of {0x0F, 0x00}
// read back as 0xF0 and 0xFF. With "partial", only the first byte does, and the second reads back
// 0x00 as written.
TEST_F(HostFixture, InvertingHostStoresWrittenBitsComplemented) {
    writeImage("mono.tif", bitImage({"........", "........"}, imagefile::FileType::Tiff));
    openDesign(json::array({json{{"file", "mono.tif"}}}));
    ASSERT_EQ(hostsim::keyin("fault invert-writes all"), "");
    ASSERT_EQ(writeBlock(raster(0), RASTERCOLOR_MONOCHROME, {0x0F, 0x00}, 0, 0, 8, 2, 8, 2), 0);
    EXPECT_EQ(readBlock(raster(0), RASTERCOLOR_MONOCHROME, 0, 0, 8, 2), (std::vector<std::uint8_t>{0xF0, 0xFF}));
    ASSERT_EQ(hostsim::keyin("fault invert-writes partial"), "");
    ASSERT_EQ(writeBlock(raster(0), RASTERCOLOR_MONOCHROME, {0x0F, 0x00}, 0, 0, 8, 2, 8, 2), 0);
    EXPECT_EQ(readBlock(raster(0), RASTERCOLOR_MONOCHROME, 0, 0, 8, 2), (std::vector<std::uint8_t>{0xF0, 0x00}));
}

// A file that cannot be decoded still takes attachment index 0 and gets a host record naming it.
// The design opens and the next attachment works; only calls on the broken one fail, with
// MDLERR_READFAILED.
TEST_F(HostFixture, UnreadableRasterIsReportedAndTheDesignOpens) {
    std::ofstream(path("broken.tif")) << "not a picture";
    writeImage("gray.tif", imagefile::blank(2, 2, 8));
    openDesign(json::array({json{{"file", "broken.tif"}}, json{{"file", "gray.tif"}}}));
    ASSERT_FALSE(hostsim::records().empty());
    EXPECT_EQ(hostsim::records()[0].kind, "host");
    EXPECT_NE(hostsim::records()[0].text.find("cannot read raster " + path("broken.tif")), std::string::npos);
    MSRasterFileInfo info;
    EXPECT_EQ(mdlRaster_fileInfoGet(&info, raster(0)), MDLERR_READFAILED);
    EXPECT_EQ(mdlRaster_fileInfoGet(&info, raster(1)), 0);
}

// A 10 by 10 monochrome raster with every bit set is placed at the design origin and exported
// through a view turned 90 degrees.
TEST_F(HostFixture, RotatedViewExportAndViewAxes) {
    imagefile::Image img = imagefile::blank(10, 10, 1);
    std::fill(img.pixels.begin(), img.pixels.end(), 0xFF);
    writeImage("mono.tif", img);
    openDesign(json::array({json{{"file", "mono.tif"}, {"origin", {0, 0, 0}}, {"extent", {10, 10}}}}));
    // View 2 turned by 90 degrees: its x axis runs along design y.
    ASSERT_EQ(hostsim::keyin("view set 2 20,0 20,20 90"), "");
    RotMatrix m;
    ASSERT_EQ(mdlRMatrix_fromView(&m, 2, false), 0);
    DPoint3d d{0, 1, 0};
    mdlRMatrix_rotatePoint(&d, &m);
    EXPECT_NEAR(d.x, 1, 1e-12) << "design y is the view's x";
    EXPECT_NEAR(d.y, 0, 1e-12);
    ASSERT_EQ(hostsim::keyin("view export 2 " + path("v2.png") + " 20 20"), "");
    imagefile::Image out = imagefile::read(path("v2.png"));
    // View 2 (origin 20,0, turned 90 degrees) shows design x 20..0 upwards and design y 0..20 to the right:
    // the raster (x 0..10, y 0..10) fills the view's top-left quadrant.
    auto px = [&](int x, int y) { return out.row(y)[3 * static_cast<std::size_t>(x)]; };
    EXPECT_EQ(px(5, 5), 0) << "raster";
    // Pixel (15, 5) lies right of the raster and (5, 15) below it, both in empty view space.
    EXPECT_EQ(px(15, 5), 255);
    EXPECT_EQ(px(5, 15), 255);
    ASSERT_EQ(hostsim::keyin("view close 2"), "");
    // Once the view is closed, the export keyin answers with a message instead of an empty string.
    EXPECT_EQ(hostsim::keyin("view export 2 " + path("v2.png")), "view 2 is not open");
    // With view 2 closed, mdlView_isVisible(1) is false while index 0 stays visible. Updating
    // index 0 leaves a record naming view 1.
    EXPECT_FALSE(mdlView_isVisible(1));
    EXPECT_TRUE(mdlView_isVisible(0));
    ASSERT_EQ(mdlView_updateSingle(0), 0);
    EXPECT_EQ(hostsim::records().back().text, "view 1 updated");
}

// Splits, builds and searches file names. parseName returns the directory with its trailing
// separator and the extension without its dot, and buildName joins such parts back. mdlFile_find
// searches a semicolon-separated configuration variable in list order.
TEST_F(HostFixture, FileNamesOfTheDesignAndTheirParts) {
    openDesign(json::array());
    WString name, dev, dir, base, ext, built;
    ASSERT_EQ(mdlModelRef_getFileName(mdlModelRef_getActive(), &name), 0);
    EXPECT_EQ(name.GetUtf8(), path("design.json"));
    ASSERT_EQ(mdlFile_parseName(name.c_str(), &dev, &dir, &base, &ext), 0);
    EXPECT_EQ(dev.GetUtf8(), "");
    EXPECT_EQ(dir.GetUtf8(), dir_ + "/");
    EXPECT_EQ(base.GetUtf8(), "design");
    EXPECT_EQ(ext.GetUtf8(), "json");
    ASSERT_EQ(mdlFile_buildName(&built, dev.c_str(), dir.c_str(), u"_pelmend_scratch", u"tif"), 0);
    EXPECT_EQ(built.GetUtf8(), path("_pelmend_scratch.tif"));
    WString found;
    // The built name does not exist yet, so find fails until mdlFile_create makes it.
    EXPECT_EQ(mdlFile_find(&found, built.c_str(), nullptr, nullptr), MDLERR_NOSUCHFILE);
    ASSERT_EQ(mdlFile_create(&found, built.c_str(), nullptr, nullptr), 0);
    // SCRATCH_PATH is not yet defined, so the search fails even though the file now exists.
    EXPECT_EQ(mdlFile_find(&found, u"_pelmend_scratch", u"SCRATCH_PATH", u".tif"), MDLERR_NOSUCHFILE);
    // The first directory in the list does not exist, so the file is found through the second.
    ASSERT_EQ(mdlSystem_defineCfgVar(u"SCRATCH_PATH", WString((dir_ + "/nowhere;" + dir_).c_str()).c_str()), 0);
    ASSERT_EQ(mdlFile_find(&found, u"_pelmend_scratch", u"SCRATCH_PATH", u".tif"), 0);
    EXPECT_EQ(found.GetUtf8(), path("_pelmend_scratch.tif"));
    // Windows-style names: drive, backslashes.
    ASSERT_EQ(mdlFile_parseName(u"C:\\maps\\plan-backup2.tif", &dev, &dir, &base, &ext), 0);
    EXPECT_EQ(dev.GetUtf8(), "C:");
    // Backslashes are kept as given, and the drive letter with its colon becomes the device.
    EXPECT_EQ(dir.GetUtf8(), "\\maps\\");
    EXPECT_EQ(base.GetUtf8(), "plan-backup2");
    hostsim::closeDesign();
    // With no design open, the call fails with MDLERR_NODESIGN.
    EXPECT_EQ(mdlModelRef_getFileName(nullptr, &name), MDLERR_NODESIGN);
}

// Each call in the table gets one invalid argument and must return its error. Afterwards the
// raster file and the buffer must be unchanged.
TEST_F(HostFixture, CallsRefuseBadArgumentsWithoutTouchingAnything) {
    writeImage("gray.tif", imagefile::blank(4, 4, 8));
    openDesign(json::array({json{{"file", "gray.tif"}}}));
    DgnRasterP r = raster(0);
    // The address of an unrelated string serves as a raster handle the host never issued.
    DgnRasterP stranger = reinterpret_cast<DgnRasterP>(&dir_);
    std::vector<std::uint8_t> before = fileBytes(path("gray.tif"));
    std::uint8_t buf[16] = {};
    MSRasterBlockFormat f{};
    f.colorMode = RASTERCOLOR_GRAY;
    MSRasterRect rect{0, 0, 4, 4};
    // zero is a block of width 0, and empty is a rectangle half a pixel wide; both are rejected.
    Point2d size{4, 4}, zero{0, 4};
    MSRasterRect empty{0, 0, 0.5, 4};
    MSRasterFileInfo info;
    MSRasterGeoReferenceInfo geo{};
    // Each status is computed as the array is initialised, and a braced list runs in written
    // order, so later entries see earlier effects. "small buffer" offers 15 of the 16 bytes a 4 by
    // 4 gray block needs. "detached twice" detaches r before detaching it again, and "closed file"
    // closes r before reading.
    struct Case {
        const char* what;
        int status;
        int expected;
    } cases[] = {
        {"unknown handle", mdlRaster_fileInfoGet(&info, stranger), MDLERR_BADRASTER},
        {"null handle", mdlRaster_bitmapGet(buf, sizeof buf, &f, &rect, &size, nullptr), MDLERR_BADRASTER},
        {"null buffer", mdlRaster_bitmapGet(nullptr, sizeof buf, &f, &rect, &size, r), MDLERR_BADARG},
        {"small buffer", mdlRaster_bitmapSet(buf, 15, &f, &rect, &size, r, RASTER_UPDATE_ALL), MDLERR_BADARG},
        {"empty block", mdlRaster_bitmapSet(buf, sizeof buf, &f, &rect, &zero, r, RASTER_UPDATE_ALL), MDLERR_BADARG},
        {"empty rectangle", mdlRaster_bitmapGet(buf, sizeof buf, &f, &empty, &size, r), MDLERR_BADARG},
        {"null format", mdlRaster_bitmapGet(buf, sizeof buf, nullptr, &rect, &size, r), MDLERR_BADARG},
        {"zero extents", mdlRaster_geoReferenceInfoSet(r, &geo, RASTER_UPDATE_ALL), MDLERR_BADARG},
        {"no such mask", mdlRaster_clipMaskRemove(r, 0, RASTER_UPDATE_ALL), MDLERR_NOMORE},
        {"null mask", mdlRaster_clipMaskAdd(r, nullptr, RASTER_UPDATE_ALL), MDLERR_BADELEMENT},
        {"missing file", mdlRaster_fileOpen(&stranger, u"/no/such.tif", mdlModelRef_getActive(), 3, 14), MDLERR_NOSUCHFILE},
        {"detached twice", mdlRaster_detach(r, RASTER_UPDATE_ALL) == 0 ? mdlRaster_detach(r, RASTER_UPDATE_ALL) : 0,
         MDLERR_BADARG},
        {"closed file", mdlRaster_fileClose(r, 1) == 0 ? mdlRaster_bitmapGet(buf, sizeof buf, &f, &rect, &size, r) : 0,
         MDLERR_BADRASTER},
        {"no fence", mdlFence_toElement(nullptr), MDLERR_BADARG},
        {"short shape", mdlShape_create(nullptr, nullptr, nullptr, 2, 0), MDLERR_BADARG},
        {"end without group", mdlUndo_endGroup(), MDLERR_BADARG},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    f.colorMode = RASTERCOLOR_RGB;
    // Reopens the file closed in the table before the colour-mode check. The gray raster refuses
    // an RGB block with MDLERR_BADCOLORMODE.
    ASSERT_EQ(mdlRaster_fileSourceOpen(r, 1), 0);
    EXPECT_EQ(mdlRaster_bitmapGet(buf, sizeof buf, &f, &rect, &size, r), MDLERR_BADCOLORMODE) << "gray raster, RGB block";
    EXPECT_EQ(fileBytes(path("gray.tif")), before);
    // No failing call wrote into buf, which still holds its 16 zeros.
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 16), std::vector<std::uint8_t>(16, 0));
}

TEST_F(HostFixture, UndoActionsTakesBackAPartlyInvertedWriteTest) {
    // The raster access layer's write test: write a block back unchanged, read it again, and on a partial
    // difference undo the group it just closed.
    writeImage("mono.tif", bitImage({"#.#.#.#.", "##..##..", "........", "########"}, imagefile::FileType::Tiff));
    openDesign(json::array({json{{"file", "mono.tif"}}}));
    std::vector<std::uint8_t> before = fileBytes(path("mono.tif"));
    ASSERT_EQ(hostsim::keyin("fault invert-writes partial"), "");
    mdlUndo_startGroup();
    // a is the block as read; c is the same block read again after a was written back unchanged.
    std::vector<std::uint8_t> a = readBlock(raster(0), RASTERCOLOR_MONOCHROME, 0, 0, 8, 4);
    ASSERT_EQ(writeBlock(raster(0), RASTERCOLOR_MONOCHROME, a, 0, 0, 8, 4, 8, 4), 0);
    std::vector<std::uint8_t> c = readBlock(raster(0), RASTERCOLOR_MONOCHROME, 0, 0, 8, 4);
    ASSERT_EQ(mdlUndo_endGroup(), 0);
    int differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != c[i];
    EXPECT_EQ(differ, 2) << "every other byte came back complemented";
    // mdlUndo_undoActions(1) takes back the group just closed, restoring the file's bytes and its
    // pixels. A second call has no group left and returns MDLERR_NOMORE.
    ASSERT_EQ(mdlUndo_undoActions(1), 0);
    EXPECT_EQ(fileBytes(path("mono.tif")), before);
    EXPECT_EQ(readBlock(raster(0), RASTERCOLOR_MONOCHROME, 0, 0, 8, 4), a);
    EXPECT_EQ(mdlUndo_undoActions(1), MDLERR_NOMORE);
}

// The "file-type" fault changes only the format fileInfoGet reports. The block still lands in the
// TIFF as 0x81, and "fault clear" brings back RASTERFILE_TIFF.
TEST_F(HostFixture, FileTypeFaultReportsAnotherDriversType) {
    writeImage("scan.tif", bitImage({"#......."}, imagefile::FileType::Tiff));
    openDesign(json::array({json{{"file", "scan.tif"}}}));
    ASSERT_EQ(hostsim::keyin("fault file-type scan.tif 19"), "");
    MSRasterFileInfo info;
    ASSERT_EQ(mdlRaster_fileInfoGet(&info, raster(0)), 0);
    EXPECT_EQ(info.fileFormat, 19) << "reported as CIT";
    EXPECT_EQ(writeBlock(raster(0), RASTERCOLOR_MONOCHROME, {0x81}, 0, 0, 8, 1, 8, 1), 0) << "its pixels stay writable";
    EXPECT_EQ(imagefile::read(path("scan.tif")).pixels, std::vector<std::uint8_t>{0x81});
    // A code that is not a number is refused with the fault keyin's full usage text.
    EXPECT_EQ(hostsim::keyin("fault file-type scan.tif x"), "usage: fault invert-writes off|all|partial | fault read-fail "
                                                              "STATUS [COUNT] | fault write-fail STATUS [COUNT] | fault "
                                                              "disk-full on|off | fault read-only FILE | fault file-type FILE "
                                                              "CODE | fault clear");
    ASSERT_EQ(hostsim::keyin("fault clear"), "");
    ASSERT_EQ(mdlRaster_fileInfoGet(&info, raster(0)), 0);
    EXPECT_EQ(info.fileFormat, RASTERFILE_TIFF);
}

// A circle of radius 10,000,000 about (100, 200) is stroked at a tolerance of 1.0. A chord of
// length c sags about c * c / (8r) from the arc, so a sag of 1 allows chords of about sqrt(8e7),
// near 8,944. The circumference of about 62,832,000 then needs over 7,000 chords, above the 5,000
// checked.
TEST_F(HostFixture, CircularFenceStrokesToTheToleranceAsked) {
    openDesign(json::array());
    ASSERT_EQ(hostsim::keyin("fence circle 100,200 10000000"), "");
    ASSERT_TRUE(mdlFence_isDefined());
    MSElementDescr* fence = nullptr;
    ASSERT_EQ(mdlFence_toElement(&fence), 0);
    EXPECT_EQ(fence->el.type, ELLIPSE_ELM);
    DPoint3d* pts = nullptr;
    int n = 0;
    ASSERT_EQ(mdlElmdscr_stroke(&pts, &n, fence, 1.0), 0);
    EXPECT_GT(n, 5000) << "a large circle strokes to more points than a shape holds";
    // The stroked outline closes: its last point repeats the first exactly.
    EXPECT_EQ(pts[0].x, pts[n - 1].x);
    EXPECT_EQ(pts[0].y, pts[n - 1].y);
    double worst = 0;
    for (int i = 1; i < n; ++i) {
        // The chord's midpoint is the farthest point from the circle.
        double mx = (pts[i - 1].x + pts[i].x) / 2 - 100, my = (pts[i - 1].y + pts[i].y) / 2 - 200;
        // The chord midpoint lies inside the circle, so the radius minus its distance from the
        // centre is that chord's sag.
        worst = std::max(worst, 1e7 - std::sqrt(mx * mx + my * my));
    }
    EXPECT_LE(worst, 1.0);
    dlmSystem_mdlFree(pts);
    mdlElmdscr_freeAll(&fence);
    tcb->fence = 0;
    EXPECT_FALSE(mdlFence_isDefined()) << "an application removes the fence through tcb";
}

// Loads a design from JSON. The host must close an open shape when saving and refuse a shape of
// fewer than 3 points.
TEST_F(HostFixture, DesignElementsAreCheckedAndShapesClosed) {
    openDesign(json::array(), json{{"views", json::array()}});
    // A design is opened and then closed, so none is active when hostsim::openDesign loads the
    // file.
    hostsim::closeDesign();
    json d{{"models", json::array({json{{"name", "Default"},
                                        {"elements", json::array({json{{"type", "shape"}, {"points", {{0, 0}, {4, 0}, {4, 4}}}}})}}})}};
    std::ofstream(path("shapes.json")) << d.dump();
    ASSERT_EQ(hostsim::openDesign(path("shapes.json")), "");
    ASSERT_EQ(hostsim::saveDesign(path("saved.json")), "");
    json saved = json::parse(std::ifstream(path("saved.json")));
    // Three points were given; the saved shape has four, with the closing point added.
    EXPECT_EQ(saved["models"][0]["elements"][0]["points"].size(), 4u) << "closed by the host";
    d["models"][0]["elements"][0]["points"] = json::array({{0, 0}, {1, 1}});
    std::ofstream(path("bad.json")) << d.dump();
    // The error names the file and the element's path within the JSON, models[0].elements[0].
    EXPECT_EQ(hostsim::openDesign(path("bad.json")), path("bad.json") + ": models[0].elements[0]: a shape has at least 3 points");
    EXPECT_EQ(mdlModelRef_getActive(), nullptr) << "a design that cannot be read leaves none open";
}
