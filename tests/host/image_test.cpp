// Image services of the host: sizes, rotation, mirrors, RGB planes, polygon
// fills and image files made from blocks.
#include "host_fixture.h"

#include <cmath>

using hosttest::HostFixture;

namespace {

// Rows of '.' and '#' as a packed 1-bit block.
std::vector<std::uint8_t> bits(const std::vector<std::string>& rows) {
    // Bytes per row are rounded up to whole bytes: 9 columns need (9 + 7) / 8 = 2. Bits use the
    // same most-significant-first order as bitImage.
    std::size_t rb = (rows[0].size() + 7) / 8;
    std::vector<std::uint8_t> out(rb * rows.size(), 0);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] == '#') out[y * rb + x / 8] = static_cast<std::uint8_t>(out[y * rb + x / 8] | (0x80 >> (x % 8)));
    return out;
}

}  // namespace

// Worked sizes: a 9 by 2 bitmap is 2 bytes per row times 2 rows = 4; RGB and separate RGB both
// take 3 bytes per pixel, 2 x 2 x 3 = 12; an unknown format or a negative width gives 0.
TEST(ImageServices, MemorySizeFollowsTheFormat) {
    struct Case {
        Point2d size;
        int format;
        std::size_t bytes;
    } cases[] = {{{9, 2}, IMAGEFORMAT_BITMAP, 4},  {{8, 1}, IMAGEFORMAT_BITMAP, 1}, {{3, 2}, IMAGEFORMAT_BYTEMAP, 6},
                 {{2, 2}, IMAGEFORMAT_RGB, 12},    {{2, 2}, IMAGEFORMAT_RGBSEPARATE, 12}, {{2, 2}, 42, 0},
                 {{-1, 2}, IMAGEFORMAT_BYTEMAP, 0}};
    for (const Case& c : cases) EXPECT_EQ(mdlImage_memorySize(&c.size, c.format), c.bytes) << c.format;
}

TEST(ImageServices, RotatesByQuarterTurns) {
    Point2d size{3, 2}, out{};
    const std::uint8_t in[] = {1, 2, 3, 4, 5, 6};
    std::uint8_t* r = nullptr;
    // Rows {1,2,3} and {4,5,6} turned a quarter counter-clockwise: the last column 3,6 becomes the
    // first row, and the size swaps to 2 by 3.
    ASSERT_EQ(mdlImage_rotate(&r, &out, in, &size, IMAGEFORMAT_BYTEMAP, 90), 0);
    EXPECT_EQ(out.x, 2);
    EXPECT_EQ(out.y, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(r, r + 6), (std::vector<std::uint8_t>{3, 6, 2, 5, 1, 4})) << "counter-clockwise";
    // The rotated block is allocated by mdlImage_rotate and handed back through r; the caller
    // frees it with dlmSystem_mdlFree before r is reused.
    dlmSystem_mdlFree(r);
    std::vector<std::uint8_t> pic = bits({"##......", "#......."});
    Point2d bsize{8, 2};
    // A half turn reverses both the row order and each row, so the top-left pixels end up
    // bottom-right.
    ASSERT_EQ(mdlImage_rotate(&r, &out, pic.data(), &bsize, IMAGEFORMAT_BITMAP, -180), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(r, r + 2), bits({".......#", "......##"}));
    dlmSystem_mdlFree(r);
    // 45 degrees: the bounding box of the turned block; its corners are 0, its centre keeps the centre pixel.
    const std::uint8_t square[] = {1, 1, 1, 1, 9, 1, 1, 1, 1};
    Point2d three{3, 3};
    ASSERT_EQ(mdlImage_rotate(&r, &out, square, &three, IMAGEFORMAT_BYTEMAP, 45), 0);
    EXPECT_EQ(out.x, 5);
    EXPECT_EQ(out.y, 5);
    EXPECT_EQ(std::vector<std::uint8_t>(r, r + 25), (std::vector<std::uint8_t>{0, 0, 1, 0, 0,  //
                                                                              0, 1, 1, 1, 0,  //
                                                                              1, 1, 9, 1, 1,  //
                                                                              0, 1, 1, 1, 0,  //
                                                                              0, 0, 1, 0, 0}));
    dlmSystem_mdlFree(r);
    // A NaN angle is refused with MDLERR_BADARG.
    EXPECT_EQ(mdlImage_rotate(&r, &out, in, &size, IMAGEFORMAT_BYTEMAP, std::nan("")), MDLERR_BADARG);
}

TEST(ImageServices, MirrorsInPlace) {
    std::vector<std::uint8_t> pic = bits({"##.", "#.."});
    Point2d size{3, 2};
    // Horizontal mirroring reverses each row within the 3-pixel width, not across the whole padded
    // byte.
    ASSERT_EQ(mdlImage_mirror(pic.data(), &size, IMAGEFORMAT_BITMAP, IMAGE_MIRROR_HORIZONTAL), 0);
    EXPECT_EQ(pic, bits({".##", "..#"}));
    // The vertical mirror works on the block already mirrored above, swapping its two rows.
    ASSERT_EQ(mdlImage_mirror(pic.data(), &size, IMAGEFORMAT_BITMAP, IMAGE_MIRROR_VERTICAL), 0);
    EXPECT_EQ(pic, bits({"..#", ".##"}));
}

TEST(ImageServices, RgbPlanesRoundTrip) {
    const std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    std::uint8_t planes[6], back[6];
    Point2d size{2, 1};
    // Interleaved R,G,B per pixel becomes one plane per channel: the reds 1 and 4 first, then the
    // greens 2 and 5, then the blues 3 and 6.
    ASSERT_EQ(mdlImage_RGBToRGBSeparate(planes, rgb, &size, RASTERCOLOR_RGB), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(planes, planes + 6), (std::vector<std::uint8_t>{1, 4, 2, 5, 3, 6}));
    ASSERT_EQ(mdlImage_RGBSeparateToRGB(back, planes, &size, RASTERCOLOR_RGB), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 6), std::vector<std::uint8_t>(rgb, rgb + 6));
    // A gray colour mode is refused.
    EXPECT_EQ(mdlImage_RGBToRGBSeparate(planes, rgb, &size, RASTERCOLOR_GRAY), MDLERR_BADARG);
}

TEST(ImageServices, PolygonFillsInsideOrOutside) {
    const DPoint2d square[] = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
    Point2d size{4, 4};
    std::vector<std::uint8_t> pic = bits({"....", "....", "....", "...."});
    // The square with corners at 1 and 3 covers columns and rows 1 and 2 of the 4 by 4 block; with
    // the outside flag false only those pixels get the value.
    ASSERT_EQ(mdlImage_setMapPolygon(pic.data(), &size, IMAGEFORMAT_BITMAP, square, 4, false, 255), 0);
    EXPECT_EQ(pic, bits({"....", ".##.", ".##.", "...."}));
    // With the outside flag true the same polygon sets every pixel outside it, so together with
    // the earlier fill the whole block is set.
    ASSERT_EQ(mdlImage_setMapPolygon(pic.data(), &size, IMAGEFORMAT_BITMAP, square, 4, true, 255), 0);
    EXPECT_EQ(pic, bits({"####", "####", "####", "####"}));
    // Value 0 inside clears the square again, leaving the set border ring.
    ASSERT_EQ(mdlImage_setMapPolygon(pic.data(), &size, IMAGEFORMAT_BITMAP, square, 4, false, 0), 0);
    EXPECT_EQ(pic, bits({"####", "#..#", "#..#", "####"}));
    // Separate RGB for 4 by 4 pixels is three 16-byte planes: red at 0..15, green at 16..31, blue
    // at 32..47; pixel (1, 1) is index 1 * 4 + 1 = 5.
    std::vector<std::uint8_t> planes(48, 0);
    const std::uint8_t red[3] = {255, 0, 0};
    ASSERT_EQ(mdlImage_setRGBPolygon(planes.data(), &size, square, 4, true, red), 0);
    EXPECT_EQ(planes[0], 255);      // red plane, pixel (0, 0): outside
    EXPECT_EQ(planes[5], 0);        // red plane, pixel (1, 1): inside
    EXPECT_EQ(planes[16 + 0], 0);   // green plane stays 0
}

TEST_F(HostFixture, ImageFilesFromBlocks) {
    std::vector<std::uint8_t> pic = bits({"#.......", "........"});
    Point2d size{8, 2};
    std::u16string tif = hostsim::widen(path("out.tif")), png = hostsim::widen(path("out.png")),
                   jpg = hostsim::widen(path("out.jpg"));
    // Names are passed as UTF-16 strings; the TIFF written from the block is read back through
    // imagefile so that its packed bits can be compared.
    ASSERT_EQ(mdlImage_createFileFromBitMap(tif.c_str(), RASTERFILE_TIFF, &size, pic.data(), false, nullptr, nullptr), 0);
    imagefile::Image t = imagefile::read(path("out.tif"));
    EXPECT_EQ(t.pixels, pic);
    EXPECT_EQ(t.palette[1], (imagefile::Color{255, 255, 255, 255})) << "TIFF: a set bit is white";
    ASSERT_EQ(mdlImage_createFileFromBitMap(png.c_str(), RASTERFILE_PNG, &size, pic.data(), false, nullptr, nullptr), 0);
    // JPEG is not accepted as a target for a bitmap block and answers MDLERR_CANNOTWRITEFORMAT.
    EXPECT_EQ(imagefile::read(path("out.png")).palette[1], (imagefile::Color{0, 0, 0, 255})) << "other types: set is black";
    EXPECT_EQ(mdlImage_createFileFromBitMap(jpg.c_str(), RASTERFILE_JPEG, &size, pic.data(), false, nullptr, nullptr),
              MDLERR_CANNOTWRITEFORMAT);

    std::uint8_t map[4] = {0, 1, 1, 0}, r[2] = {10, 20}, g[2] = {30, 40}, b[2] = {50, 60};
    Point2d msize{2, 2};
    std::u16string mapName = hostsim::widen(path("map.bmp"));
    // The map's indices go in unchanged, and the red, green and blue tables, 2 entries each, form
    // the palette: entry 1 becomes 20, 40, 60.
    ASSERT_EQ(mdlImage_extCreateFileFromMap(mapName.c_str(), RASTERFILE_BMP, RASTERCOLOR_256COLORS, &msize, map, r, g, b, 2,
                                            RASTERCOMP_NONE, 0, nullptr),
              0);
    imagefile::Image m = imagefile::read(path("map.bmp"));
    EXPECT_EQ(m.pixels, std::vector<std::uint8_t>(map, map + 4));
    EXPECT_EQ(m.palette[1], (imagefile::Color{20, 40, 60, 255}));
    std::uint8_t planes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::u16string rgbName = hostsim::widen(path("rgb.tif"));
    // The RGB block is given as separate planes (reds 1..4, greens 5..8, blues 9..12), and the
    // file holds them interleaved per pixel: 1, 5, 9, then 2, 6, 10.
    ASSERT_EQ(mdlImage_extCreateFileFromRGB(rgbName.c_str(), RASTERFILE_TIFF, RASTERCOLOR_RGB, &msize, planes,
                                            RASTERCOMP_LZW, 0, nullptr),
              0);
    EXPECT_EQ(imagefile::read(path("rgb.tif")).pixels, (std::vector<std::uint8_t>{1, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 12}));
}
