// Raster records and their checks, polarity and background detection, and
// coordinates, over real image files in the simulated host.
#include "raster_fixture.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace rastertest;

namespace {

// Expected box when a read-only attachment is checked with allowReadOnly 0; with allowReadOnly 1
// the same file passes this rule.
const std::string kReadOnly = "Raster attachment is read-only.";
// Expected for 4-bit rasters; the "fourro.bmp" cases show it fires even when read-only is allowed,
// but only after the read-only rule has passed.
const std::string kFourBit =
    "PelMender doesn't support 4-bit-per-pixel raster files.\n\n To request 4bpp support, please email "
    "support@zelsoftware.example.";
// Expected when the current command is 7 and the raster is not 1-bit.
const std::string kDespeckleColour = "Despeckle only supports monochrome raster files.";
// Expected when matchDepth is set and the raster's depth differs from that of the record in
// ps__raster (mono.tif in these tests).
const std::string kDepth =
    "Color depth of source file doesn't match color depth of destination file. Operation is impossible.";
// Question asked while opening a 32-bit LZW raster; the answer queued by "answer yes" or "answer
// no" decides whether the file is converted.
const std::string kLzw =
    "PelMender doesn't support 32-bit-per-pixel raster files with LZW compression. Would you like to convert your "
    "raster file to 24-bit-per-pixel color space?";
// Expected when the polarity write test finds that the host changed some but not all bytes of the
// test block (invertWrites = 2).
const std::string kPolarity =
    "Sorry, PelMender cannot recognize polarity of your raster. To help us improve PelMender, please send your "
    "raster to Zel Software and we will try to fix this problem.";

// Tests of the per-raster record: how it is filled, found and checked, and how it survives
// reopening.
class Records : public RasterFixture {};

// Each file is one colour mode; the table below gives the record fields the plug-in is expected to
// fill for each.
TEST_F(Records, EachColourModeFillsItsRecord) {
    imagefile::Image gray = counting(6, 4, 8);
    // The same counting bytes serve as gray and as palette indices; only the gray flag and the
    // palette tell the two files apart.
    gray.gray = true;
    imagefile::Image palette = counting(6, 4, 8);
    // Palette entry i is (i, 10, 20), so the red and blue of entry 7, checked below, are 7 and 20.
    palette.palette.assign(256, imagefile::Color{});
    for (int i = 0; i < 256; ++i) palette.palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), 10, 20, 255};
    // An 8 x 2 pixel raster over an extent of 16 x 4 design units gives 2 units per pixel on each
    // axis.
    writeImage("mono.tif", bits({"#.......", "........"}));
    // A 1-bit file with a red and blue palette; the table expects mode 9, which does not get
    // polarity detection.
    writeImage("colortable.png", bits({"#.......", "........"}, {255, 0, 0, 255}, {0, 0, 255, 255}));
    writeImage("palette.bmp", palette);
    writeImage("gray.png", gray);
    writeImage("rgb.png", counting(6, 4, 24));
    // A 32-bit file without LZW is expected to report 24 bits per pixel and mode 1 without asking
    // any question.
    writeImage("rgba.tif", counting(6, 4, 32));
    open({attachment("mono.tif", {{"extent", {16, 4}}}), attachment("colortable.png"), attachment("palette.bmp"),
          attachment("gray.png"), attachment("rgb.png"), attachment("rgba.tif")});

    // Expected field values per file; fileFormat codes match pc_fileFormatName, for example 3 for
    // TIFF and 28 for PNG.
    struct Case {
        const char* file;
        int colorMode, paletteMode, imageFormat, bitsPerPixel, colorCount, fileFormat;
    } cases[] = {
        {"mono.tif", 5, 5, 1, 1, 2, 3},       {"colortable.png", 9, 9, 1, 1, 2, 28},
        {"palette.bmp", 3, 3, 3, 8, 256, 9},  {"gray.png", 4, 3, 3, 8, 256, 28},
        {"rgb.png", 1, 1, 6, 24, 0, 28},      {"rgba.tif", 1, 1, 6, 24, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        t_rasterInfo* rec = openRecord(c.file);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->colorMode, c.colorMode);
        EXPECT_EQ(rec->paletteMode, c.paletteMode);
        EXPECT_EQ(rec->imageFormat, c.imageFormat);
        EXPECT_EQ(rec->bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(rec->colorCount, c.colorCount);
        EXPECT_EQ(rec->fileFormat, c.fileFormat);
        // Every mode, 1-bit included, reports a palette count of 256.
        EXPECT_EQ(rec->paletteCount, 256);
        EXPECT_STREQ(rec->fileName, path(c.file).c_str());
        // The record's whole-raster rectangle is valid and spans the full pixel width.
        EXPECT_EQ(rec->whole.valid, 1);
        EXPECT_EQ(rec->whole.width, rec->width);
        // known records that polarity detection has run.
        EXPECT_EQ(rec->known, c.colorMode == 9 ? 0 : 1) << "mode 9 has no polarity detection";
    }
    // All six attachments are counted.
    as([] { EXPECT_EQ(j_rasterCount(), 6); });
    t_rasterInfo* mono = openRecord("mono.tif");
    // 16 units over 8 pixels is 2.0 per pixel; halfPixel is half of that, 1.0.
    EXPECT_DOUBLE_EQ(mono->pixelSizeX, 2.0);
    EXPECT_DOUBLE_EQ(mono->pixelSizeY, 2.0);
    EXPECT_DOUBLE_EQ(mono->halfPixel, 1.0);
    // Background and foreground come from the palette of values 0 and 1: white and black.
    EXPECT_EQ(std::vector<int>(mono->bgColor, mono->bgColor + 3), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(std::vector<int>(mono->fgColor, mono->fgColor + 3), (std::vector<int>{0, 0, 0}));
    t_rasterInfo* pal = openRecord("palette.bmp");
    EXPECT_EQ(pal->paletteValid, 1);
    EXPECT_EQ(pal->palette[7][0], 7);
    EXPECT_EQ(pal->palette[7][2], 20);
    // Called after palette.bmp became the current record, so it names that file's format.
    as([] { EXPECT_STREQ(pc_rasterFormatName(), "BMP"); });
    // None of the opens above showed a box.
    EXPECT_TRUE(boxes().empty());
}

// Known codes map to names; gaps (14, 15, 26), negatives and codes past 41 all map to "UNKNOWN".
TEST_F(Records, FileTypeNames) {
    EXPECT_STREQ(pc_fileFormatName(3), "TIFF");
    EXPECT_STREQ(pc_fileFormatName(11), "IMGMAPPED");
    EXPECT_STREQ(pc_fileFormatName(28), "PNG");
    EXPECT_STREQ(pc_fileFormatName(41), "JPEG2000");
    for (int code : {0, 14, 15, 26, -3, 42, 1000}) EXPECT_STREQ(pc_fileFormatName(code), "UNKNOWN") << code;
}

// A design with no rasters: every lookup yields nothing, and the file-info call reports.
TEST_F(Records, NoRasterAttachments) {
    open({});
    as([] {
        // A non-null dummy lets the test see that j_rasterCount clears pv__raster when there are
        // no rasters.
        pv__raster = reinterpret_cast<DgnRasterP>(1);
        EXPECT_EQ(j_rasterCount(), 0);
        EXPECT_EQ(pv__raster, nullptr);
        EXPECT_EQ(pv_rasterByFile("nothing.tif"), nullptr);
        EXPECT_EQ(ps_rasterOpen(nullptr, 0, 0), nullptr);
        MSRasterFileInfo info;
        // With no handle the file-info call returns kReported instead of filling info.
        EXPECT_EQ(j_rasterFileInfo(&info, nullptr), kReported);
    });
}

// Each raster is 8 x 2 units at one unit per pixel: a.tif covers x 0 to 8, b.tif x 100 to 108.
TEST_F(Records, RastersUnderPointsAndByFileName) {
    writeImage("a.tif", bits({"........", "........"}));
    writeImage("b.tif", bits({"........", "........"}));
    open({attachment("a.tif", {{"origin", {0, 0, 0}}}), attachment("b.tif", {{"origin", {100, 0, 0}}})});
    as([&] {
        // The first point lies under neither raster, the second under b.tif, the third under
        // a.tif.
        DPoint3d points[] = {{50, 50, 0}, {101, 1, 0}, {1, 1, 0}};
        // With all three points the result is b.tif, whose point comes before a.tif's.
        EXPECT_EQ(pv_rasterAtPoints(points, 3, 1), rasterOf("b.tif"));
        EXPECT_EQ(pv_rasterAtPoints(points + 2, 1, 1), rasterOf("a.tif"));
        // A lone point under no raster, or no points at all, yields null.
        EXPECT_EQ(pv_rasterAtPoints(points, 1, 1), nullptr);
        EXPECT_EQ(pv_rasterAtPoints(points, 0, 1), nullptr);
        EXPECT_EQ(pv_rasterByFile(path("b.tif").c_str()), rasterOf("b.tif"));
        // File names are matched case-sensitively.
        EXPECT_EQ(pv_rasterByFile(path("B.TIF").c_str()), nullptr) << "B.TIF is another file on Linux";
    });
}

// The checks in their order: each case fails the first rule that fires.
TEST_F(Records, ChecksShowTheirMessagesInOrder) {
    // A 4 x 2 image at 4 bits per pixel with a 16-entry palette, written twice so that one copy
    // can be read-only.
    imagefile::Image four = imagefile::blank(4, 2, 4);
    four.palette.assign(16, imagefile::Color{1, 2, 3, 255});
    writeImage("mono.tif", bits({"#.......", "........"}));
    writeImage("readonly.tif", bits({"#.......", "........"}));
    writeImage("four.bmp", four);
    writeImage("fourro.bmp", four);
    writeImage("rgb.png", counting(4, 2, 24));
    open({attachment("mono.tif"), attachment("readonly.tif"), attachment("four.bmp"), attachment("fourro.bmp"),
          attachment("rgb.png")});
    // The simulated host reports these two files as read-only.
    hostsim::faults().readOnlyFiles = {path("readonly.tif"), path("fourro.bmp")};

    // command goes into CurrentCommand; an empty message means the check returns 0 and shows no
    // box.
    struct Case {
        const char* file;
        int command, allowReadOnly, matchDepth;
        std::string message;  // empty: accepted
    } cases[] = {
        {"readonly.tif", 3, 0, 0, kReadOnly},
        {"readonly.tif", 3, 1, 0, ""},
        {"fourro.bmp", 3, 1, 0, kFourBit},
        {"fourro.bmp", 7, 0, 0, kReadOnly},
        {"four.bmp", 7, 0, 1, kFourBit},
        {"rgb.png", 7, 0, 0, kDespeckleColour},
        {"rgb.png", 1, 0, 1, kDepth},
        {"rgb.png", 1, 0, 0, ""},
        {"mono.tif", 7, 0, 1, ""},
    };
    // The mono record must exist first so that ps_rasterFind can make it the depth reference
    // below.
    t_rasterInfo* source = openRecord("mono.tif");
    ASSERT_NE(source, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " command " + std::to_string(c.command));
        hostsim::clearRecords();
        int result = -1;
        as([&] {
            CurrentCommand = c.command;
            // ps__raster names the mono record, so matchDepth compares each file's depth with 1
            // bit.
            ps__raster = ps_rasterFind(rasterOf("mono.tif"));
            result = j_rasterCheck(rasterOf(c.file), c.allowReadOnly, c.matchDepth);
        });
        // Each refusal returns kReported; each acceptance returns 0.
        EXPECT_EQ(result, c.message.empty() ? 0 : kReported);
        if (c.message.empty()) {
            EXPECT_TRUE(boxes().empty());
        } else {
            ASSERT_EQ(boxes().size(), 1u);
            EXPECT_EQ(boxes()[0], c.message);
            // Every refusal uses the same icon and id, whichever rule fired.
            EXPECT_EQ(hostsim::records().back().icon, 4);
            EXPECT_EQ(hostsim::records().back().id, -97);
        }
    }
    // Reset so that later opens do not run as command 7.
    as([] { CurrentCommand = 0; });
}

// Both answers end the open with null; only "yes" converts the file, after backing it up.
TEST_F(Records, LzwRgbaIsOfferedAConversionAndTheCommandEndsEitherWay) {
    imagefile::Image rgba = counting(5, 3, 32);
    rgba.compression = imagefile::Compression::Lzw;
    writeImage("lzw.tif", rgba);
    open({attachment("lzw.tif")});
    // Kept so that the untouched file after "no" and the backup after "yes" can be compared byte
    // for byte.
    std::vector<std::uint8_t> before = fileBytes(path("lzw.tif"));

    // Queues the reply that the next question box will receive.
    key("answer no");
    EXPECT_EQ(openRecord("lzw.tif"), nullptr);
    ASSERT_EQ(boxes(), std::vector<std::string>{kLzw});
    // The LZW question uses id -121.
    EXPECT_EQ(hostsim::records().back().id, -121);
    EXPECT_EQ(fileBytes(path("lzw.tif")), before) << "No leaves the file alone";

    hostsim::clearRecords();
    key("answer yes");
    // Even after converting, the open returns null, so the command has to be run again.
    EXPECT_EQ(openRecord("lzw.tif"), nullptr) << "the user starts the command again";
    EXPECT_EQ(boxes(), std::vector<std::string>{kLzw});
    imagefile::Image converted = imagefile::read(path("lzw.tif"));
    EXPECT_EQ(converted.bitsPerPixel, 24);
    EXPECT_EQ(converted.compression, imagefile::Compression::Lzw);
    // Each 4-byte pixel loses its fourth byte: converted byte i comes from source byte i/3*4 +
    // i%3; for i = 5 that is 1*4 + 2 = 6. The 15 bytes checked cover the first 5 pixels.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(converted.pixels[static_cast<std::size_t>(i)], rgba.pixels[static_cast<std::size_t>(i / 3 * 4 + i % 3)]);
    // No temporary "-rasconv" file is left behind; the "-backup" copy holds the bytes from before
    // conversion.
    EXPECT_FALSE(exists(path("lzw-rasconv.tif")));
    EXPECT_EQ(fileBytes(path("lzw-backup.tif")), before) << "the conversion backs the file up first";

    hostsim::clearRecords();
    t_rasterInfo* rec = openRecord("lzw.tif");
    ASSERT_NE(rec, nullptr) << "the converted file opens";
    // The converted file opens as an ordinary 24-bit raster, mode 1.
    EXPECT_EQ(rec->colorMode, 1);
}

// Expected cases: 0.99 and 90.5 do not lock while 181.5 does, and -90 locks while 270 does not, so
// a negative angle is not treated as its positive equivalent.
TEST_F(Records, RotationAwayFromRightAnglesLocksTheScale) {
    writeImage("r.png", counting(4, 4, 24));
    struct Case {
        double rotation;
        bool locks;
    } cases[] = {{45, true}, {90.5, false}, {-90, true}, {0.99, false}, {181.5, true}, {270, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        open({attachment("r.png", {{"rotation", c.rotation}})});
        // Scales are set before each open so that a lock can be seen copying ScaleX (2.5) into
        // ScaleY.
        s__globals.ScaleLocked = 0;
        s__globals.ScaleX = 2.5;
        s__globals.ScaleY = 4.0;
        ASSERT_NE(openRecord("r.png"), nullptr);
        EXPECT_EQ(s__globals.ScaleLocked, c.locks ? 1 : 0);
        EXPECT_EQ(s__globals.ScaleY, c.locks ? 2.5 : 4.0);
        // Unloading lets the next rotation start from a new design and a new record.
        hostsim::unloadAll();
    }
}

// Polarity is detected once per file; another file under the same handle is examined again.
TEST_F(Records, ReopeningKeepsPolarityUntilTheFileChanges) {
    // a.tif is mostly clear (white background); b.tif is all set, so its detection yields bgBlack
    // 1.
    writeImage("a.tif", bits({"#.......", "........"}));
    writeImage("b.tif", bitsWhere(8, 2, [](int, int) { return true; }));
    open({attachment("a.tif")});
    t_rasterInfo* rec = openRecord("a.tif");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->known, 1);
    EXPECT_EQ(rec->bgBlack, 0);

    // All reads now fail; the open still succeeds because the known polarity is not detected
    // again.
    hostsim::faults().readFailStatus = -104;
    hostsim::faults().readFailCount = -1;
    rec = openRecord("a.tif");
    ASSERT_NE(rec, nullptr) << "no block is read again";
    EXPECT_EQ(rec->bgBlack, 0);
    EXPECT_TRUE(boxes().empty());
    // Restores the default fault settings for the rest of the test.
    hostsim::faults() = hostsim::Faults{};

    // The host now names another file behind the same handle: the record starts afresh.
    std::snprintf(rec->fileName, sizeof rec->fileName, "%s", path("b.tif").c_str());
    // Forcing bgBlack to 1 makes a fresh examination visible when it comes back as 0.
    rec->bgBlack = 1;
    rec = openRecord("a.tif");
    ASSERT_NE(rec, nullptr);
    // The record takes the file name from the host again.
    EXPECT_STREQ(rec->fileName, path("a.tif").c_str());
    EXPECT_EQ(rec->bgBlack, 0) << "the file was examined again";

    DgnRasterP handle = rasterOf("a.tif");
    // Points the same attachment at b.tif; a return of 0 means the reopen was done.
    as([&] { EXPECT_EQ(j_rasterReopen(&handle, path("b.tif").c_str(), 0), 0); });
    as([&] {
        // Opened directly through the new handle, as a command would after a reopen.
        pv__raster = handle;
        rec = ps_rasterOpen(handle, 0, 0);
    });
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->fileName, path("b.tif").c_str());
    EXPECT_EQ(rec->bgBlack, 1) << "the all-black file was examined";
}

TEST_F(Records, ReopenKeepsGeometryAndDisplayOrDoesNothing) {
    writeImage("a.tif", bits({"#.......", "........"}));
    writeImage("b.tif", bits({"........", "#......."}));
    open({attachment("a.tif", {{"origin", {5, 6, 0}}, {"extent", {16, 4}}, {"rotation", 30}})});
    DgnRasterP handle = rasterOf("a.tif");
    // Same file and same read-only flag (0): the handle is expected to stay unchanged.
    DgnRasterP same = handle;
    as([&] { EXPECT_EQ(j_rasterReopen(&same, path("a.tif").c_str(), 0), 0); });
    EXPECT_EQ(same, handle) << "same file, same read-only flag: nothing happens";
    // A missing file is reported and the attachment is gone, so the lookup below finds nothing.
    as([&] { EXPECT_EQ(j_rasterReopen(&same, path("missing.tif").c_str(), 0), kReported); });
    DgnRasterP fresh = rasterOf("a.tif");
    EXPECT_EQ(fresh, nullptr) << "the attachment was detached";

    // A new design with the same attachment, since the previous one was detached.
    open({attachment("a.tif", {{"origin", {5, 6, 0}}, {"extent", {16, 4}}, {"rotation", 30}})});
    handle = rasterOf("a.tif");
    // Reopening on b.tif read-only keeps origin, extent and rotation; only the file and the
    // read-only flag change.
    as([&] { EXPECT_EQ(j_rasterReopen(&handle, path("b.tif").c_str(), 1), 0); });
    MSRasterGeoReferenceInfo geo{};
    MSRasterFileInfo info{};
    as([&] {
        mdlRaster_geoReferenceInfoGet(&geo, handle);
        j_rasterFileInfo(&info, handle);
        // The reopen replaced the attachment in place and added none.
        EXPECT_EQ(j_rasterCount(), 1);
    });
    EXPECT_EQ(geo.origin.x, 5);
    EXPECT_EQ(geo.extentX, 16);
    EXPECT_EQ(geo.rotation, 30);
    EXPECT_EQ(info.readOnly, 1);
}

// ----------------------------------------------------------------- polarity

class Polarity : public RasterFixture {};

TEST_F(Polarity, ScansOfEitherKind) {
    // About one pixel in seven is set, so the clear value is the background.
    imagefile::Image normal = bitsWhere(40, 12, [](int x, int y) { return (x + y) % 7 == 0; });
    // White ink on a black sheet: the black paper is the set bits.
    imagefile::Image whiteOnBlack = normal;
    // Complementing the bytes turns ink into paper; 40 pixels fill 5 bytes exactly, so no padding
    // bits are flipped.
    for (auto& b : whiteOnBlack.pixels) b = static_cast<std::uint8_t>(~b);
    // Exactly half the pixels are set; the expected bgBlack 0 shows that a tie counts as a white
    // background.
    imagefile::Image half = bitsWhere(16, 4, [](int x, int) { return x < 8; });
    writeImage("normal.tif", normal);
    writeImage("whiteonblack.tif", whiteOnBlack);
    writeImage("half.png", half);
    open({attachment("normal.tif"), attachment("whiteonblack.tif"), attachment("half.png")});

    struct Case {
        const char* file;
        int bgBlack, writeInverted;
    } cases[] = {{"normal.tif", 0, 0}, {"whiteonblack.tif", 1, 1}, {"half.png", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::uint8_t> before = fileBytes(path(c.file));
        // Display settings are read before the open so that they can be compared with those after
        // the write test.
        MSRasterRenderingInfo display{};
        as([&] { mdlRaster_renderingInfoGet(&display, rasterOf(c.file)); });
        t_rasterInfo* rec = openRecord(c.file);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->known, 1);
        EXPECT_EQ(rec->bgBlack, c.bgBlack);
        EXPECT_EQ(rec->writeInverted, c.writeInverted);
        // Whichever file was opened, its pixels on disk must equal the image written before.
        EXPECT_EQ(imagefile::read(path(c.file)).pixels, (c.file == std::string("half.png") ? half : c.bgBlack ? whiteOnBlack : normal).pixels)
            << "the write test leaves the pixels as they were";
        MSRasterRenderingInfo after{};
        as([&] { mdlRaster_renderingInfoGet(&after, rasterOf(c.file)); });
        EXPECT_EQ(std::memcmp(&display, &after, sizeof display), 0) << "display settings are put back";
        // No undo group is left open after detection.
        as([] { EXPECT_EQ(n__undoOpen, 0); });
    }
    EXPECT_TRUE(boxes().empty());
}

// The write test covers at most 32 x 32 pixels at the lower-left corner; a
// host that stores written blocks complemented is measured and its test block
// written back, so the file ends as it began.
TEST_F(Polarity, HostInvertingWrittenBits) {
    // 100 x 10 pixels with ink on about one pixel in five.
    imagefile::Image img = bitsWhere(100, 10, [](int x, int y) { return (x * 3 + y) % 5 == 0; });
    writeImage("wide.tif", img);
    open({attachment("wide.tif")});
    // The host stores each written block complemented; the plug-in is expected to detect this and
    // record writeInverted.
    hostsim::faults().invertWrites = 1;
    t_rasterInfo* rec = openRecord("wide.tif");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->writeInverted, 1);
    EXPECT_EQ(rec->known, 1);
    // The complemented test block was written back, so the file is unchanged.
    EXPECT_EQ(imagefile::read(path("wide.tif")).pixels, img.pixels);
    EXPECT_TRUE(boxes().empty());
}

// The write test stores a block of at most 32 x 32 pixels at the lower-left
// corner: 32 x 10 on a raster 10 pixels high, 20 x 32 on one 20 wide.
TEST_F(Polarity, WriteTestBlockIsAtMost32By32) {
    struct Case {
        const char* file;
        int width, height, blockWidth, blockHeight;
    } cases[] = {{"low.tif", 100, 10, 32, 10}, {"narrow.tif", 20, 50, 20, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeImage(c.file, bitsWhere(c.width, c.height, [](int x, int y) { return (x + y) % 7 == 0; }));
        open({attachment(c.file)});
        // Only writes made by this open are checked, so the writes of earlier cases are skipped.
        const std::size_t first = hostsim::blockWrites().size();
        ASSERT_NE(openRecord(c.file), nullptr);
        const auto& writes = hostsim::blockWrites();
        ASSERT_GT(writes.size(), first);
        for (std::size_t i = first; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].file, path(c.file));
            // Every test write starts at pixel (0, 0), sized min(32, width) by min(32, height).
            EXPECT_EQ(writes[i].x, 0);
            EXPECT_EQ(writes[i].y, 0);
            EXPECT_EQ(writes[i].width, c.blockWidth);
            EXPECT_EQ(writes[i].height, c.blockHeight);
        }
    }
}

TEST_F(Polarity, HostChangingSomeBytesIsRefusedAndUndone) {
    imagefile::Image img = bitsWhere(100, 10, [](int x, int y) { return (x + 2 * y) % 9 == 0; });
    writeImage("wide.tif", img);
    open({attachment("wide.tif")});
    // The host changes only some bytes of written blocks, which detection cannot explain.
    hostsim::faults().invertWrites = 2;
    EXPECT_EQ(openRecord("wide.tif"), nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{kPolarity});
    hostsim::faults() = hostsim::Faults{};
    // The pixels on disk are as first written, so the test write was undone.
    EXPECT_EQ(imagefile::read(path("wide.tif")).pixels, img.pixels) << "the test was undone";
    t_rasterInfo* rec = nullptr;
    as([&] {
        EXPECT_EQ(n__undoOpen, 0);
        // The record exists even though the open failed.
        rec = ps_rasterFind(rasterOf("wide.tif"));
    });
    ASSERT_NE(rec, nullptr);
    // known stays 0, so detection is not taken as done.
    EXPECT_EQ(rec->known, 0) << "the next open examines the raster again";
}

// The majority test looks at no more than 2000 pixels a side: here the first
// 2000 columns are half set, the 100 beyond them all set.
TEST_F(Polarity, SampleStopsAt2000Pixels) {
    // Within the first 2000 columns, 1000 are clear and 1000 set, a tie that gives white; counting
    // all 2100 would make 1100 set and tip the result to black.
    writeImage("long.png", bitsWhere(2100, 2, [](int x, int) { return x >= 1000; }));
    open({attachment("long.png")});
    t_rasterInfo* rec = openRecord("long.png");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->bgBlack, 0);
}

TEST_F(Polarity, CitOnAnOldHostIsPaperSetWithoutLooking) {
    // Only column 3 is set, so the pixels say white.
    writeImage("plan.tif", bitsWhere(20, 6, [](int x, int) { return x == 3; }));
    open({attachment("plan.tif")});
    t_rasterInfo* rec = openRecord("plan.tif");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->bgBlack, 0);
    for (int hostIsV809 : {1, 0}) {
        SCOPED_TRACE(hostIsV809);
        as([&] {
            s__globals.HostIsV809 = hostIsV809;
            // known and fileFormat are set by hand so that j_polarityDetect runs again for format
            // 19 under each HostIsV809 value.
            rec->known = 0;
            rec->fileFormat = 19;
            EXPECT_EQ(j_polarityDetect(rec->raster, rec), 0);
        });
        // With HostIsV809 set the result follows the pixels (0); without it the result is 1
        // although the pixels are mostly clear.
        EXPECT_EQ(rec->bgBlack, hostIsV809 ? 0 : 1);
        EXPECT_EQ(rec->known, 1);
    }
}

TEST_F(Polarity, ReadOnlyRastersAreExaminedAtEveryOpen) {
    // Four of six rows are set, so the majority gives a black background.
    writeImage("ro.tif", bitsWhere(20, 6, [](int, int y) { return y < 4; }));
    open({attachment("ro.tif")});
    hostsim::faults().readOnlyFiles = {path("ro.tif")};
    t_rasterInfo* rec = openRecord("ro.tif", 1);
    ASSERT_NE(rec, nullptr);
    // The result is given but known stays 0, so the next open examines the raster again.
    EXPECT_EQ(rec->bgBlack, 1);
    EXPECT_EQ(rec->known, 0);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Polarity, FailedReadsAreReportedAndEndTheGroup) {
    writeImage("a.tif", bits({"#.......", "........"}));
    open({attachment("a.tif")});
    struct Case {
        int readFails;
        std::string message;
    } cases[] = {
        {1, "Not enough memory to perform the operation"},
        {2, "Not enough memory to perform the operation"},
    };
    for (const Case& c : cases) {
        hostsim::clearRecords();
        // Status -116 is shown as the memory message whether one read fails or two.
        hostsim::faults().readFailStatus = -116;
        hostsim::faults().readFailCount = c.readFails;
        // The first read is the sample, the second the write test's.
        EXPECT_EQ(openRecord("a.tif"), nullptr);
        EXPECT_EQ(boxes(), std::vector<std::string>{c.message});
        // A failed detection leaves no undo group open.
        as([] { EXPECT_EQ(n__undoOpen, 0); });
    }
    hostsim::clearRecords();
    // An unmapped status (-104) gives the generic box, which quotes the status number twice.
    hostsim::faults().readFailStatus = -104;
    hostsim::faults().readFailCount = 1;
    EXPECT_EQ(openRecord("a.tif"), nullptr);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0],
              "PelMender encountered an unknown MicroStation error.\nPlease email support@zelsoftware.example and tell "
              "us about this problem.\n\nStatus: -104. MDL error number: -104.");
}

// -------------------------------------------------------------- background

TEST(Background, PeaksTiesAndDominance) {
    // Primed with 9s so that any byte left unwritten would show.
    std::uint8_t out[3] = {9, 9, 9};
    // Values 7 and 3 occur twice each; 2 of 5 is not a majority, so the result is 0.
    const std::uint8_t tie[] = {7, 3, 7, 3, 1};
    EXPECT_EQ(j_getBgColor(out, tie, 5, 8), 0);
    EXPECT_EQ(out[0], 3) << "of two equal counts the smaller value is the peak";
    // Value 4 is 3 of 5 pixels, more than half, so it dominates.
    const std::uint8_t most[] = {4, 4, 4, 1, 2};
    EXPECT_EQ(j_getBgColor(out, most, 5, 8), 1);
    EXPECT_EQ(out[0], 4);
    // Value 4 is 2 of 4 pixels, exactly half, so the result is 0.
    const std::uint8_t halfEight[] = {4, 4, 1, 2};
    EXPECT_EQ(j_getBgColor(out, halfEight, 4, 8), 0) << "exactly half does not dominate";

    // 24 bits: half of the pixels exactly the peak colour, the others far from it.
    const std::uint8_t half[] = {200, 10, 30, 200, 10, 30, 0, 90, 255, 60, 160, 128};
    // Four pixels of 3 bytes: two equal pixels make the peak, but 2 of 4 does not dominate.
    EXPECT_EQ(j_getBgColor(out, half, 12, 24), 0);
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{200, 10, 30}));
    // Three of four within 4 of the peak in every byte.
    const std::uint8_t near[] = {200, 10, 30, 204, 6, 34, 200, 10, 30, 0, 90, 255};
    // Pixel 2 differs from the peak by exactly 4 in each byte and counts, giving 3 of 4.
    EXPECT_EQ(j_getBgColor(out, near, 12, 24), 1);
    EXPECT_EQ(std::vector<int>(out, out + 3), (std::vector<int>{200, 10, 30}));
    // Green 15 is 5 away from 10, so only 2 of 4 pixels match.
    const std::uint8_t far[] = {200, 10, 30, 200, 15, 30, 200, 10, 30, 0, 90, 255};
    EXPECT_EQ(j_getBgColor(out, far, 12, 24), 0) << "a byte 5 away is not background";

    // Null data and a 16-bit depth both return 0 and leave the output bytes unchanged.
    std::uint8_t keep[3] = {1, 2, 3};
    EXPECT_EQ(j_getBgColor(keep, nullptr, 4, 8), 0);
    EXPECT_EQ(j_getBgColor(keep, tie, 5, 16), 0);
    EXPECT_EQ(std::vector<int>(keep, keep + 3), (std::vector<int>{1, 2, 3}));
}

TEST(Background, BlackPixels) {
    // Set bits: 8 + 1 + 1 + 4 = 14 over four bytes, 8 over the first byte alone.
    const std::uint8_t b[] = {0xff, 0x01, 0x80, 0x0f};
    EXPECT_EQ(n_blackPixel(b, 4), 14u);
    EXPECT_EQ(n_blackPixel(b, 1), 8u);
    EXPECT_EQ(n_blackPixel(b, 0), 0u);
    // Zero length and null data both count 0.
    EXPECT_EQ(n_blackPixel(nullptr, 4), 0u);
}

class BackgroundDetection : public RasterFixture {};

// Detection replaces attachment values: palette index, majority, and the 24-bit peak.
TEST_F(BackgroundDetection, DominantValuesOfPaletteAndRgbRasters) {
    imagefile::Image pal = imagefile::blank(10, 10, 8);
    std::fill(pal.pixels.begin(), pal.pixels.end(), 17);
    // 30 pixels take value 3 and 70 take value 17, so 17 dominates although the attachment names
    // 3.
    for (int i = 0; i < 30; ++i) pal.pixels[static_cast<std::size_t>(i)] = 3;
    imagefile::Image rgb = imagefile::blank(4, 2, 24);
    const std::uint8_t paper[3] = {250, 240, 230};
    // Four pixels of paper and four of a darker colour: a tie.
    for (std::size_t p = 0; p < 8; ++p) std::memcpy(&rgb.pixels[p * 3], p < 4 ? paper : (const std::uint8_t*)"\x10\x20\x30", 3);
    imagefile::Image mostly = rgb;
    // Changing pixel 4 to paper makes 5 of 8 paper, a majority.
    std::memcpy(&mostly.pixels[4 * 3], paper, 3);
    writeImage("pal.png", pal);
    writeImage("half.png", rgb);
    writeImage("mostly.bmp", mostly);
    open({attachment("pal.png", {{"backgroundIndex", 3}}), attachment("half.png"), attachment("mostly.bmp")});

    t_rasterInfo* rec = openRecord("pal.png");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->bgIndex, 17);
    EXPECT_EQ(rec->bgDominant, 1);
    EXPECT_EQ(rec->known, 1);
    rec = openRecord("half.png");
    // Of the two tied colours the one with smaller values, {16, 32, 48}, becomes the peak, and no
    // colour dominates.
    EXPECT_EQ(std::vector<int>(rec->bgColor, rec->bgColor + 3), (std::vector<int>{16, 32, 48}))
        << "of equal counts the smaller value is the peak";
    EXPECT_EQ(rec->bgDominant, 0);
    rec = openRecord("mostly.bmp");
    EXPECT_EQ(rec->bgDominant, 1);
    as([] { EXPECT_EQ(n__undoOpen, 0); });
}

TEST_F(BackgroundDetection, AFailedReadKeepsTheAttachmentsValues) {
    writeImage("pal.png", imagefile::blank(6, 6, 8));
    open({attachment("pal.png", {{"backgroundIndex", 9}})});
    // Every block read fails; the open still succeeds with the attachment's own background index.
    hostsim::faults().readFailStatus = -104;
    hostsim::faults().readFailCount = -1;
    t_rasterInfo* rec = openRecord("pal.png");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->bgIndex, 9);
    EXPECT_EQ(rec->bgDominant, 0);
    // A failed read still marks detection as done, so it is not tried again at the next open.
    EXPECT_EQ(rec->known, 1) << "background detection is not repeated";
    as([] { EXPECT_EQ(n__undoOpen, 0); });
}

// -------------------------------------------------------------- coordinates

class Coordinates : public RasterFixture {};

// 10 x 10 pixels at one unit per pixel from the origin, so design and pixel coordinates coincide.
TEST_F(Coordinates, RectanglesOfPoints) {
    writeImage("r.png", counting(10, 10, 24));
    open({attachment("r.png")});
    ASSERT_NE(openRecord("r.png"), nullptr);
    as([] {
        t_pixelRect rect{};
        DPoint3d origin{};
        DPoint3d one{3.7, 2.2, 0};
        // Called with a null record after openRecord made r.png current; the last argument 1
        // starts a new rectangle.
        v_pointsToPixelRect(nullptr, &rect, &origin, &one, 1, 1);
        // A single point is truncated to pixel (3, 2) with zero size; origin receives the point
        // unchanged.
        EXPECT_EQ(rect.x, 3);
        EXPECT_EQ(rect.y, 2);
        EXPECT_EQ(rect.width, 0);
        EXPECT_EQ(rect.height, 0);
        EXPECT_EQ(rect.valid, 1);
        EXPECT_DOUBLE_EQ(origin.x, 3.7);

        DPoint3d two[] = {{0.5, 1, 0}, {2.5, 4, 0}};
        // x 0.5 and 2.5 become 0 and 2, width 2; y 1 and 4 give height 3.
        v_pointsToPixelRect(nullptr, &rect, nullptr, two, 2, 1);
        EXPECT_EQ(rect.x, 0);
        EXPECT_EQ(rect.width, 2);
        EXPECT_EQ(rect.y, 1);
        EXPECT_EQ(rect.height, 3);

        // Widening the rectangle by more points.
        DPoint3d more{7, 0.5, 0};
        // Last argument 0 widens the existing rectangle: x 7 sets width 7, and y 0.5 moves the top
        // to 0 so the height becomes 4.
        v_pointsToPixelRect(nullptr, &rect, nullptr, &more, 1, 0);
        EXPECT_EQ(rect.x, 0);
        EXPECT_EQ(rect.y, 0);
        EXPECT_EQ(rect.width, 7);
        EXPECT_EQ(rect.height, 4);

        DPoint2d polygon[2];
        // Points become pixel offsets within the rectangle, y counted down from its top row: with
        // the rectangle from 0 to 4, y 1 maps to 3 and y 4 to 0.
        v_pointsToPixelPolygon(&rect, polygon, two, 2);
        EXPECT_DOUBLE_EQ(polygon[0].x, 0.5);
        EXPECT_DOUBLE_EQ(polygon[0].y, 3) << "rows count from the block's top row";
        EXPECT_DOUBLE_EQ(polygon[1].y, 0);
    });
}

TEST_F(Coordinates, RotatedAndSkewedRasterRoundTrips) {
    // 40 x 20 pixels on an 80 x 40 extent: 2 units per pixel, turned 30 degrees with affinity 12.
    writeImage("r.png", counting(40, 20, 24));
    open({attachment("r.png", {{"origin", {100, 50, 0}}, {"extent", {80, 40}}, {"rotation", 30}, {"affinity", 12}})});
    t_rasterInfo* rec = openRecord("r.png");
    ASSERT_NE(rec, nullptr);
    as([&] {
        // Fills rec->corners with the raster outline in design coordinates, starting at the
        // origin.
        v_rasterCorners();
        const double expected[4][2] = {{0, 0}, {40, 0}, {40, 20}, {0, 20}};
        for (int i = 0; i < 4; ++i) {
            DPoint3d p;
            v_designToPixel(rec, &p, &rec->corners[i]);
            EXPECT_NEAR(p.x, expected[i][0], 1e-9) << i;
            EXPECT_NEAR(p.y, expected[i][1], 1e-9) << i;
            EXPECT_EQ(p.z, 0);
        }
        EXPECT_NEAR(rec->corners[0].x, 100, 1e-12);
        // The outline's corners bound the whole raster exactly.
        t_pixelRect rect{};
        DPoint3d origin{};
        // The four corners map back to the full 40 x 20 pixel rectangle, with the origin at the
        // raster's origin (100, 50).
        v_pointsToPixelRect(rec, &rect, &origin, rec->corners, 4, 1);
        EXPECT_EQ(rect.x, 0);
        EXPECT_EQ(rect.y, 0);
        EXPECT_EQ(rect.width, 40);
        EXPECT_EQ(rect.height, 20);
        EXPECT_NEAR(origin.x, 100, 1e-9);
        EXPECT_NEAR(origin.y, 50, 1e-9);
        // The host finds the raster under a point inside the outline.
        DPoint3d middle{(rec->corners[0].x + rec->corners[2].x) / 2, (rec->corners[0].y + rec->corners[2].y) / 2, 0};
        EXPECT_EQ(pv_rasterAtPoints(&middle, 1, 1), rec->raster);
    });
}

TEST_F(Coordinates, WholeBlockTest) {
    // A block 10 x 8 pixels; the polygons are in block pixel coordinates.
    t_pixelRect rect{5, 5, 10, 8, 1};
    struct Case {
        std::vector<DPoint2d> polygon;
        int partial;
    } cases[] = {
        {{{0, 0}, {10, 0}, {10, 8}, {0, 8}}, 0},
        {{{0.9, -1}, {11, 0.5}, {9, 9}, {-1, 7}, {0, 0}}, 0},
        {{{0, 0}, {10, 0}, {10, 8}}, 1},
        {{{0, 0}, {10, 0}, {10, 8}, {0, 6.5}}, 1},
        {{{0, 0}, {5, 4}, {10, 8}, {0, 8}}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(j_polygonIsPartial(&rect, c.polygon.data(), static_cast<int>(c.polygon.size())), c.partial);
}

}  // namespace

namespace {

// The table grows and may move: the record of the raster being edited is
// followed to its new place.
TEST_F(Records, CurrentRecordFollowsTheGrowingTable) {
    // Six 24-bit attachments with different seeds, so that the record table has to grow while they
    // are opened.
    std::vector<nlohmann::json> list;
    for (int i = 0; i < 6; ++i) {
        std::string name = "r" + std::to_string(i) + ".png";
        writeImage(name, counting(4, 4, 24, i));
        list.push_back(attachment(name));
    }
    open(list);
    // openRecord sets ps__raster to the first record; the loop below does not set it again.
    t_rasterInfo* first = openRecord("r0.png");
    ASSERT_NE(first, nullptr);
    DgnRasterP firstRaster = first->raster;
    for (int i = 1; i < 6; ++i) {
        as([&] {
            DgnRasterP r = pv_rasterByFile(path("r" + std::to_string(i) + ".png").c_str());
            pv__raster = r;
            ASSERT_NE(ps_rasterOpen(r, 0, 0), nullptr);
            // Even if the table moved, ps__raster must point to the first raster's record in its
            // new place.
            EXPECT_EQ(ps__raster->raster, firstRaster) << "ps__raster still names the first raster's record";
        });
    }
    // Each of the six attachments has exactly one record.
    as([] { EXPECT_EQ(n__rasters, 6); });
}

// The exports other modules find by name in the plug-in.
TEST(Exports, FoundByName) {
    // RTLD_NOLOAD returns a handle only if the library is already in the process and loads
    // nothing.
    void* h = dlopen(PELMEND_LIB, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    for (const char* name : {"j_bitmapInit", "v_bitmapRelease", "pv__bitmap", "pc_numberFmt", "j_chooseColor",
                             "j_getBgColor", "n_blackPixel"})
        EXPECT_NE(dlsym(h, name), nullptr) << name;
    // Releases the reference taken by dlopen.
    dlclose(h);
}

}  // namespace
