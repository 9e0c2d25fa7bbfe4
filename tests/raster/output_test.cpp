// Blocks of the current raster, backups, unique names, the output name dialog
// and the output raster writer, over real files in the simulated host.
#include "raster_fixture.h"

#include <jpeglib.h>

#include <cstdio>
#include <cstring>

using namespace rastertest;

namespace {

// A small gray JPEG file (imagefile reads JPEG but does not write it).
void writeJpeg(const std::string& file, int w, int h) {
    // ASSERT_NE in a void helper returns from the helper only; the calling test goes on and fails
    // later on the missing file.
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // jpeg_std_error installs libjpeg's default handler, which exits the process on a fatal error
    // instead of returning.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    // jpeg_set_defaults reads in_color_space, so it must come after that field is set.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        // Samples are x * 20 + y: at 8 x 4 the largest is 7 * 20 + 3 = 143, which fits one byte.
        for (int x = 0; x < w; ++x) row[static_cast<std::size_t>(x)] = static_cast<JSAMPLE>(x * 20 + y);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(out);
}

// Lists a directory through ls, one name per line with the newline cut; ls sorts names, so the
// expected lists below are in sorted order.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> out;
    std::FILE* p = popen(("ls '" + dir + "'").c_str(), "r");
    char line[512];
    while (p && std::fgets(line, sizeof line, p)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        out.push_back(s);
    }
    if (p) pclose(p);
    return out;
}

class Blocks : public RasterFixture {};

// Writes one whole-raster block of the current record as `command` would.
int writeWhole(t_rasterInfo* rec, std::vector<std::uint8_t> bytes, int colorMode = 5, int command = 3) {
    // CurrentCommand is set only for the write and reset to 0 after, so the command seen by
    // j_blockWrite decides the bit handling tested below.
    CurrentCommand = command;
    MSRasterBlockFormat format{};
    format.colorMode = colorMode;
    Point2d size{static_cast<int>(rec->width), static_cast<int>(rec->height)};
    // The rectangle is the record's whole raster at full width and height, so bytes must hold the
    // entire image; bytes is a copy, so the caller's vector stays as it was.
    int status = j_blockWrite(bytes.data(), &format, &rec->whole, &size);
    EXPECT_EQ(format.colorMode, colorMode == 9 ? 5 : colorMode) << "mode 9 reaches the host as mode 5";
    CurrentCommand = 0;
    return status;
}

TEST_F(Blocks, ReadWriteAndTheInversionRule) {
    writeImage("mono.tif", bits({"#.......", "........"}));
    open({attachment("mono.tif")});
    // No backup, so each case writes to mono.tif itself and no backup file appears.
    s__globals.Backup = 0;
    t_rasterInfo* rec = openRecord("mono.tif");
    ASSERT_NE(rec, nullptr);
    struct Case {
        int writeInverted, command, colorMode;
        std::uint8_t stored;  // first byte in the file after writing 0x0F
    } cases[] = {{0, 3, 5, 0x0F}, {0, 7, 5, 0xF0}, {1, 3, 9, 0xF0}, {1, 7, 5, 0x0F}};
    // The stored byte is 0x0F inverted to 0xF0 when exactly one of writeInverted and command 7
    // holds: (0, 3) and (1, 7) keep 0x0F, (0, 7) and (1, 3) invert it; the (1, 3) case also passes
    // colour mode 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.writeInverted) + " command " + std::to_string(c.command));
        as([&] {
            rec->writeInverted = c.writeInverted;
            EXPECT_EQ(writeWhole(rec, {0x0F, 0x00}, c.colorMode, c.command), 0);
        });
        EXPECT_EQ(imagefile::read(path("mono.tif")).pixels[0], c.stored);
    }
    as([&] {
        std::uint8_t* buffer = nullptr;
        MSRasterBlockFormat format{};
        format.colorMode = 5;
        // The rectangle reads back as 8 x 1 pixels; the last case stored 0x0F, and the read must
        // give the same byte.
        t_pixelRect rect{0, 1, 8, 1, 1};
        Point2d size{};
        EXPECT_EQ(j_blockRead(&buffer, &format, &rect, &size), 0);
        EXPECT_EQ(size.x, 8);
        EXPECT_EQ(size.y, 1);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer[0], 0x0F) << "the top row";
        // v_blockFree frees the buffer j_blockRead allocated and sets the caller's pointer to
        // null.
        v_blockFree(&buffer);
        EXPECT_EQ(buffer, nullptr);
    });
}

TEST_F(Blocks, HostErrorsAreReported) {
    writeImage("rgb.png", counting(4, 4, 24));
    open({attachment("rgb.png")});
    ASSERT_NE(openRecord("rgb.png"), nullptr);
    // The next single host read fails with -116; j_blockRead must return that status unchanged,
    // and v_hostErrorReport turns it into one message box.
    hostsim::faults().readFailStatus = -116;
    hostsim::faults().readFailCount = 1;
    as([] {
        std::uint8_t* buffer = nullptr;
        MSRasterBlockFormat format{};
        format.colorMode = 1;
        Point2d size{};
        EXPECT_EQ(j_blockRead(&buffer, &format, &ps__raster->whole, &size), -116);
        v_blockFree(&buffer);
        v_hostErrorReport(0);
    });
    EXPECT_EQ(boxes(), std::vector<std::string>{"Not enough memory to perform the operation"});
}

TEST_F(Blocks, PaletteAdoptedFromTheFirstRead) {
    imagefile::Image pal = counting(4, 2, 8);
    pal.palette.assign(256, imagefile::Color{9, 8, 7, 255});
    writeImage("pal.bmp", pal);
    open({attachment("pal.bmp")});
    t_rasterInfo* rec = openRecord("pal.bmp");
    ASSERT_NE(rec, nullptr);
    as([&] {
        // The record's palette is cleared and marked invalid so the read must fill it from the
        // file: every entry of pal.bmp is 9, 8, 7, so entry 3 must read 9 and 7 in components 0
        // and 2.
        rec->paletteValid = 0;
        rec->paletteCount = 256;
        std::memset(rec->palette, 0, sizeof rec->palette);
        std::uint8_t* buffer = nullptr;
        MSRasterBlockFormat format{};
        format.colorMode = rec->paletteMode;
        Point2d size{};
        EXPECT_EQ(j_blockRead(&buffer, &format, &rec->whole, &size), 0);
        v_blockFree(&buffer);
    });
    EXPECT_EQ(rec->paletteValid, 1);
    EXPECT_EQ(rec->palette[3][0], 9);
    EXPECT_EQ(rec->palette[3][2], 7);
}

TEST_F(Blocks, CanvasFillsAndMerges) {
    writeImage("rgb.png", counting(4, 4, 24));
    writeImage("pal.png", counting(4, 4, 8));
    writeImage("mono.tif", bits({"........", "........"}));
    open({attachment("rgb.png"), attachment("pal.png"), attachment("mono.tif")});
    t_rasterInfo* rgb = openRecord("rgb.png");
    as([&] {
        ps__raster = rgb;
        rgb->bgColor[0] = 1, rgb->bgColor[1] = 2, rgb->bgColor[2] = 3;
        // CanvasAuto 1 takes the canvas colour from the record's background, so a 2 x 2 RGB canvas
        // is 12 bytes of 1, 2, 3 repeated.
        s__globals.CanvasAuto = 1;
        Point2d size{2, 2};
        std::uint8_t* canvas = nullptr;
        v_blockCanvas(&canvas, &size);
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(std::vector<int>(canvas, canvas + 6), (std::vector<int>{1, 2, 3, 1, 2, 3}));
        std::uint8_t* copy = nullptr;
        // v_blockCopy allocates a duplicate; a null destination or null source does nothing, so
        // none stays null.
        v_blockCopy(&copy, canvas, &size);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::memcmp(copy, canvas, 12), 0);
        v_blockCopy(nullptr, canvas, &size);
        std::uint8_t* none = nullptr;
        v_blockCopy(&none, nullptr, &size);
        EXPECT_EQ(none, nullptr);

        // Inside a triangle over the left column the canvas colour goes; outside stays.
        s__globals.CanvasAuto = 0;
        s__globals.CanvasColor[0] = 200, s__globals.CanvasColor[1] = 100, s__globals.CanvasColor[2] = 50;
        const DPoint2d left[] = {{0, 0}, {1, 0}, {1, 2}, {0, 2}};
        // The last argument decides the pixel on the polygon's right edge at x = 1: with 0 only
        // the left pixel of the first row takes CanvasColor, with 1 both do.
        EXPECT_EQ(j_blockPolygonFill(copy, &size, left, 4, 0), 0);
        EXPECT_EQ(std::vector<int>(copy, copy + 6), (std::vector<int>{200, 100, 50, 1, 2, 3}));
        EXPECT_EQ(j_blockPolygonFill(copy, &size, left, 4, 1), 0);
        EXPECT_EQ(std::vector<int>(copy, copy + 6), (std::vector<int>{200, 100, 50, 200, 100, 50}));

        // Merge: with a dominant background only background pixels take source ink.
        std::uint8_t dst[6] = {1, 2, 3, 90, 90, 90};
        const std::uint8_t src[6] = {50, 50, 50, 60, 60, 60};
        rgb->bgDominant = 1;
        Point2d row{2, 1};
        // With bgDominant a destination pixel equal to the background 1, 2, 3 takes the source
        // value while 90, 90, 90 stays; without it every pixel takes the source.
        v_blockMerge(dst, src, rgb, &row);
        EXPECT_EQ(std::vector<int>(dst, dst + 6), (std::vector<int>{50, 50, 50, 90, 90, 90}));
        rgb->bgDominant = 0;
        v_blockMerge(dst, src, rgb, &row);
        EXPECT_EQ(std::vector<int>(dst, dst + 6), (std::vector<int>{50, 50, 50, 60, 60, 60}));
        v_blockFree(&canvas);
        v_blockFree(&copy);
    });
    t_rasterInfo* pal = openRecord("pal.png");
    as([&] {
        ps__raster = pal;
        pal->bgIndex = 4;
        pal->bgDominant = 1;
        std::uint8_t dst[4] = {4, 9, 4, 4};
        const std::uint8_t src[4] = {7, 7, 7, 7};
        Point2d row{4, 1};
        // A null record with ps__raster set to pal: bytes equal to bgIndex 4 become 7 and the 9
        // stays; the automatic canvas then fills with index 4.
        v_blockMerge(dst, src, nullptr, &row);
        EXPECT_EQ(std::vector<int>(dst, dst + 4), (std::vector<int>{7, 9, 7, 7}));
        s__globals.CanvasAuto = 1;
        std::uint8_t* canvas = nullptr;
        v_blockCanvas(&canvas, &row);
        EXPECT_EQ(std::vector<int>(canvas, canvas + 4), (std::vector<int>{4, 4, 4, 4}));
        v_blockFree(&canvas);
    });
    t_rasterInfo* mono = openRecord("mono.tif");
    as([&] {
        ps__raster = mono;
        std::uint8_t dst[2] = {0x81, 0x00};
        const std::uint8_t src[2] = {0x18, 0x01};
        Point2d row{16, 1};
        // The 1-bit merge adds the source's set bits: 0x81 | 0x18 = 0x99 and 0x00 | 0x01 = 0x01.
        v_blockMerge(dst, src, nullptr, &row);
        EXPECT_EQ(dst[0], 0x99);
        EXPECT_EQ(dst[1], 0x01);
        // 1-bit fills: 0, or set bits for the despeckle command.
        std::uint8_t block[2] = {0xFF, 0xFF};
        const DPoint2d all[] = {{0, 0}, {16, 0}, {16, 1}, {0, 1}};
        // The first fill clears all 16 bits, so block[1] is 0 until the command 7 fill sets it to
        // 0xFF.
        EXPECT_EQ(j_blockPolygonFill(block, &row, all, 4, 0), 0);
        EXPECT_EQ(block[0], 0);
        CurrentCommand = 7;
        EXPECT_EQ(j_blockPolygonFill(block, &row, all, 4, 0), 0);
        EXPECT_EQ(block[1], 0xFF);
        CurrentCommand = 0;
    });
}

TEST_F(Blocks, ClipMasksAndDisplaySettingsComeBack) {
    writeImage("mono.tif", bits({"########", "........", "........", "........"}));
    // Two clip masks, a boundary and display settings make up the state that must come back at the
    // end of the undo group.
    open({attachment("mono.tif", {{"clipMasks", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{5, 0}, {6, 0}, {6, 4}}}},
                                  {"clipBoundary", {{0, 0}, {7, 0}, {7, 4}, {0, 4}}},
                                  {"display", {{"foreground", {0, 0, 255}}, {"background", {255, 255, 0}}, {"gamma", 2.0}}}})});
    t_rasterInfo* rec = openRecord("mono.tif");
    ASSERT_NE(rec, nullptr);
    as([&] {
        DgnRasterP r = rec->raster;
        MSRasterRenderingInfo before{};
        mdlRaster_renderingInfoGet(&before, r);
        // Turning masks and rendering off and on again inside one undo group must restore both
        // masks, the boundary and the rendering info byte for byte.
        v_undoStart();
        v_clipMasks("off");
        int count = -1;
        mdlRaster_clipMaskCount(&count, r);
        EXPECT_EQ(count, 0);
        // Rendering off gives neutral settings: gamma 1, a white background and a foreground with
        // blue 0.
        v_renderingSetActive("OFF");
        MSRasterRenderingInfo neutral{};
        mdlRaster_renderingInfoGet(&neutral, r);
        EXPECT_EQ(neutral.gamma, 1.0);
        EXPECT_EQ(neutral.background[0], 255);
        EXPECT_EQ(neutral.background[2], 255);
        EXPECT_EQ(neutral.foreground[2], 0);
        std::uint8_t* buffer = nullptr;
        MSRasterBlockFormat format{};
        format.colorMode = 5;
        t_pixelRect rect{0, 3, 8, 1, 1};
        Point2d size{};
        EXPECT_EQ(j_blockRead(&buffer, &format, &rect, &size), 0);
        EXPECT_EQ(buffer[0], 0xFF) << "masks and boundary off: the whole row reads";
        v_blockFree(&buffer);
        v_renderingSetActive("ON");
        v_clipMasks("ON");
        EXPECT_EQ(j_undoEnd(), 0);
        mdlRaster_clipMaskCount(&count, r);
        EXPECT_EQ(count, 2);
        MSRasterRenderingInfo after{};
        mdlRaster_renderingInfoGet(&after, r);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        MSElementDescr* boundary = nullptr;
        mdlRaster_clipBoundaryGet(&boundary, r);
        EXPECT_NE(boundary, nullptr);
        mdlElmdscr_freeAll(&boundary);
    });
}

TEST_F(Blocks, WithoutMasksTheBoundaryIsTakenOffAndPutBack) {
    writeImage("mono.tif", bits({"#.......", "........"}));
    open({attachment("mono.tif", {{"clipBoundary", {{0, 0}, {5, 0}, {5, 2}, {0, 2}}}})});
    t_rasterInfo* rec = openRecord("mono.tif");
    ASSERT_NE(rec, nullptr);
    as([&] {
        // With no masks to switch off, turning them off still takes the boundary away, and ON puts
        // it back.
        v_clipMasks("OFF");
        int count = -1;
        mdlRaster_clipMaskCount(&count, rec->raster);
        EXPECT_EQ(count, 0);
        MSElementDescr* boundary = nullptr;
        mdlRaster_clipBoundaryGet(&boundary, rec->raster);
        EXPECT_EQ(boundary, nullptr) << "the boundary is off while the whole raster is read";
        v_clipMasks("ON");
        mdlRaster_clipBoundaryGet(&boundary, rec->raster);
        EXPECT_NE(boundary, nullptr);
        mdlElmdscr_freeAll(&boundary);
    });
}

TEST_F(Blocks, UndoGroupsAlwaysReachTheHost) {
    writeImage("mono.tif", bits({"........", "........"}));
    open({attachment("mono.tif")});
    for (int backup : {0, 1}) {
        SCOPED_TRACE(backup);
        s__globals.Backup = backup;
        t_rasterInfo* rec = openRecord("mono.tif");
        std::vector<std::uint8_t> before = fileBytes(path("mono.tif"));
        as([&] {
            // Nested starts open a single group: n__undoOpen stays 1 and one end closes it.
            v_undoStart();
            v_undoStart();
            EXPECT_EQ(n__undoOpen, 1);
            EXPECT_EQ(writeWhole(rec, {0xFF, 0xFF}), 0);
            EXPECT_EQ(writeWhole(rec, {0xF0, 0xF0}), 0);
            EXPECT_EQ(j_undoEnd(), 0);
            EXPECT_EQ(n__undoOpen, 0);
            EXPECT_NE(j_undoEnd(), 0) << "a second end reaches the host, which has no group open";
            // One undo action restores the file from before both writes, for Backup 0 and 1 alike;
            // only Backup 1 leaves mono-backup.tif.
            EXPECT_EQ(mdlUndo_undoActions(1), 0);
        });
        EXPECT_EQ(fileBytes(path("mono.tif")), before) << "both writes were one undo step";
        EXPECT_EQ(exists(path("mono-backup.tif")), backup == 1);
    }
}

// ------------------------------------------------------------------ backups

class Backups : public RasterFixture {};

TEST_F(Backups, UniqueNames) {
    writeImage("plan.tif", bits({"........"}));
    open({attachment("plan.tif")});
    char out[kFileNameSize];
    struct Case {
        std::vector<std::string> existing;
        const char* file;
        const char* tag;
        const char* expected;
    } cases[] = {
        {{}, "plan.tif", "backup", "plan-backup.tif"},
        {{"plan-backup.tif"}, "plan.tif", "backup", "plan-backup2.tif"},
        {{"plan-backup.tif", "plan-backup2.tif"}, "plan.tif", "backup", "plan-backup3.tif"},
        {{}, "plan-backupx.tif", "backup", "plan-backup2.tif"},
        {{}, "plan-backup2.tif", "backup", "plan-backup3.tif"},
        {{"plan-backup3.tif"}, "plan-backup2.tif", "backup", "plan-backup4.tif"},
        {{}, "my-plan.tif", "cropped", "my-plan-cropped.tif"},
        {{}, "plan-resized7.png", "resized", "plan-resized8.png"},
    };
    // v_fileNameUnique puts -tag before the extension, or raises the number after an existing
    // -tag: plan.tif gives plan-backup.tif, then plan-backup2 and plan-backup3 while those exist;
    // plan-backup2 gives 3, or 4 if 3 exists; a non-number after -tag, as in plan-backupx, becomes
    // 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The files listed as existing are made for the case and removed after it, so the cases
        // stay independent.
        for (const auto& e : c.existing) writeImage(e, bits({"........"}));
        as([&] { v_fileNameUnique(out, path(c.file).c_str(), c.tag); });
        EXPECT_EQ(std::string(out), path(c.expected));
        for (const auto& e : c.existing) std::remove(path(e).c_str());
    }
}

TEST_F(Backups, OncePerFileWhileLoadedAgainWhenDeleted) {
    writeImage("plan.tif", bits({"#.......", "........"}));
    open({attachment("plan.tif")});
    t_rasterInfo* rec = openRecord("plan.tif");
    ASSERT_NE(rec, nullptr);
    std::vector<std::uint8_t> original = fileBytes(path("plan.tif"));
    // The first write backs up the untouched file; the second finds that backup and adds none, as
    // the listing shows.
    as([&] { EXPECT_EQ(writeWhole(rec, {0xFF, 0x00}), 0); });
    EXPECT_EQ(fileBytes(path("plan-backup.tif")), original);
    as([&] { EXPECT_EQ(writeWhole(rec, {0x0F, 0x00}), 0); });
    EXPECT_EQ(filesIn(dir_), (std::vector<std::string>{"config", "design.json", "plan-backup.tif", "plan.tif"}));

    // Once the backup is deleted, the next write makes it again from the file as it is now, not
    // the original.
    std::remove(path("plan-backup.tif").c_str());
    std::vector<std::uint8_t> second = fileBytes(path("plan.tif"));
    as([&] { EXPECT_EQ(writeWhole(rec, {0x01, 0x00}), 0); });
    EXPECT_EQ(fileBytes(path("plan-backup.tif")), second) << "a deleted backup is made again";
    as([&] {
        char made[kFileNameSize] = "";
        // With the backup present j_backupMake returns kReported and leaves made empty.
        EXPECT_EQ(j_backupMake(0, rec->fileName, made), kReported) << "the new backup exists";
        EXPECT_STREQ(made, "");
    });
}

TEST_F(Backups, NamesDifferingInCaseAreTwoFilesOnLinux) {
    writeImage("Scan.tif", bits({"#.......", "........"}));
    writeImage("scan.tif", bits({".#......", "........"}));
    const auto upper = fileBytes(path("Scan.tif")), lower = fileBytes(path("scan.tif"));
    // Names differing only in case are distinct files here, so each gets its own backup holding
    // its own bytes.
    open({attachment("Scan.tif"), attachment("scan.tif", {{"origin", {20, 0, 0}}})});
    for (const char* name : {"Scan.tif", "scan.tif"}) {
        t_rasterInfo* rec = openRecord(name);
        ASSERT_NE(rec, nullptr) << name;
        as([&] { EXPECT_EQ(writeWhole(rec, {0xFF, 0x00}), 0); });
    }
    EXPECT_EQ(fileBytes(path("Scan-backup.tif")), upper);
    EXPECT_EQ(fileBytes(path("scan-backup.tif")), lower);
}

TEST_F(Backups, BackupOffWritesStraightThrough) {
    writeImage("plan.tif", bits({"#.......", "........"}));
    open({attachment("plan.tif")});
    t_rasterInfo* rec = openRecord("plan.tif");
    s__globals.Backup = 0;
    as([&] {
        // With Backup 0, j_backupMake returns kReported and makes nothing; the write then changes
        // plan.tif itself.
        EXPECT_EQ(j_backupMake(1, rec->fileName, nullptr), kReported);
        EXPECT_EQ(writeWhole(rec, {0xFF, 0x00}), 0);
    });
    EXPECT_FALSE(exists(path("plan-backup.tif")));
    EXPECT_EQ(imagefile::read(path("plan.tif")).pixels[0], 0xFF);
}

TEST_F(Backups, FailedCopyIsReturned) {
    writeImage("plan.tif", bits({"#.......", "........"}));
    open({attachment("plan.tif")});
    t_rasterInfo* rec = openRecord("plan.tif");
    // A full disk makes the backup copy fail: j_backupMake returns MDLERR_DISKFULL with the
    // attempted name in made, and no partial backup stays.
    hostsim::faults().diskFull = true;
    as([&] {
        char made[kFileNameSize] = "";
        EXPECT_EQ(j_backupMake(1, rec->fileName, made), MDLERR_DISKFULL);
        EXPECT_EQ(std::string(made), path("plan-backup.tif"));
        // The raster's file is open again afterwards.
        std::uint8_t* buffer = nullptr;
        MSRasterBlockFormat format{};
        format.colorMode = 5;
        Point2d size{};
        EXPECT_EQ(j_blockRead(&buffer, &format, &rec->whole, &size), 0);
        v_blockFree(&buffer);
    });
    EXPECT_FALSE(exists(path("plan-backup.tif")));
}

// ------------------------------------------------------------ output rasters

class Output : public RasterFixture {};

const std::string kOverwrite = "Sorry, you cannot overwrite your source raster. Please specify another output file.";

TEST_F(Output, NameDialogRefusesTheSourceAndAttachedFiles) {
    writeImage("scan.tif", bits({"........"}));
    writeImage("other.tif", bits({"........"}));
    open({attachment("scan.tif"), attachment("other.tif")});
    ASSERT_NE(openRecord("scan.tif"), nullptr);
    // Three queued file answers: the source and another attached raster are each refused with a
    // box, and the third, new.tif, is taken; the dialog shows three times, first titled "Create
    // output raster".
    key("file " + path("scan.tif"));
    key("file " + path("other.tif"));
    key("file " + path("new.tif"));
    char name[kFileNameSize];
    std::snprintf(name, sizeof name, "%s", path("scan-cropped.hmr").c_str());
    as([&] { EXPECT_EQ(j_outputRasterAsk(name), 0); });
    EXPECT_EQ(std::string(name), path("new.tif"));
    EXPECT_EQ(boxes(), (std::vector<std::string>{kOverwrite, "Sorry, raster \"" + path("other.tif") +
                                                                 "\" is already attched to current design file. "
                                                                 "Please specify another output file."}));
    std::vector<hostsim::Record> dialogs;
    for (const auto& r : hostsim::records())
        if (r.kind == "file") dialogs.push_back(r);
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[0].text, "Create output raster");

    // A cancelled dialog returns kReported and leaves name as it was.
    key("file cancel");
    as([&] { EXPECT_EQ(j_outputRasterAsk(name), kReported); });
    EXPECT_EQ(std::string(name), path("new.tif"));
}

// The monochrome bit rule: bits are complemented for a raster whose background
// reads set, reversed for TIFF (the host writes TIFF "min is black").
TEST_F(Output, MonochromeBitsPerFileType) {
    writeImage("plan.tif", bits({"#.......", "........"}));
    writeImage("plan.bmp", bits({"#.......", "........"}));
    open({attachment("plan.tif"), attachment("plan.bmp")});
    struct Case {
        const char* file;
        int bgBlack;
        std::uint8_t expected;  // first byte of the caller's 0x81 after the call
    } cases[] = {{"plan.tif", 0, 0x7E}, {"plan.tif", 1, 0x81}, {"plan.bmp", 0, 0x81}, {"plan.bmp", 1, 0x7E}};
    // 0x81 inverted is 0x7E. TIFF with bgBlack 0 and BMP with bgBlack 1 invert it; the other two
    // keep 0x81, since for TIFF with bgBlack 1 the two rules cancel.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " bgBlack " + std::to_string(c.bgBlack));
        t_rasterInfo* rec = openRecord(c.file);
        ASSERT_NE(rec, nullptr);
        std::uint8_t block[2] = {0x81, 0x00};
        Point2d size{8, 2};
        as([&] {
            rec->bgBlack = c.bgBlack;
            DPoint3d origin{0, 0, 0};
            // The caller's block is changed in place, which the check of block[0] after the call
            // relies on.
            v_outputRasterWrite(block, &size, &origin, nullptr, nullptr, "copied", 1, 0, 0);
        });
        EXPECT_EQ(block[0], c.expected);
        // The new file shows the ink where the block had it: value 1 is black.
        imagefile::Image out = imagefile::read(path(std::string("plan-copied.") + (c.file + 5)));
        int value = out.pixels[0] >> 7;
        EXPECT_EQ(out.palette[static_cast<std::size_t>(value)].red, c.bgBlack ? 255 : 0);
        std::remove(path(std::string("plan-copied.") + (c.file + 5)).c_str());
    }
}

TEST_F(Output, JpegIsOfferedATiffConversion) {
    writeJpeg(path("photo.jpg"), 8, 4);
    open({attachment("photo.jpg")});
    for (int undoable : {1, 0}) {
        SCOPED_TRACE(undoable);
        // Answering no, for undoable and not, gives one question box whose last sentence depends
        // on undoable, writes no file and keeps pv__raster at the JPEG's raster.
        t_rasterInfo* rec = openRecord("photo.jpg", 1);
        ASSERT_NE(rec, nullptr);
        std::vector<std::uint8_t> block(32, 77);
        Point2d size{8, 4};
        hostsim::clearRecords();
        key("answer no");
        as([&] {
            DPoint3d origin{0, 0, 0};
            v_outputRasterWrite(block.data(), &size, &origin, nullptr, nullptr, "cropped", undoable, 0, 1);
        });
        std::string question =
            "PelMender does not support crop/resize operations on this type of raster (JPEG). Would you like us to "
            "convert this raster to a standard TIFF to handle this problem? " +
            std::string(undoable ? "You will be able to undo this conversion."
                                 : "\n\nNOTE: You will NOT be able to undo this conversion.");
        EXPECT_EQ(boxes(), std::vector<std::string>{question});
        EXPECT_EQ(filesIn(dir_), (std::vector<std::string>{"config", "design.json", "photo.jpg"}));
        as([&] { EXPECT_EQ(pv__raster, rec->raster); });
    }
    // Yes: the name becomes .tif and the dialog offers it.
    ASSERT_NE(openRecord("photo.jpg", 1), nullptr);
    std::vector<std::uint8_t> block(32, 77);
    Point2d size{8, 4};
    hostsim::clearRecords();
    // Yes converts: the file dialog is then answered with photo-cropped.tif, the 8 x 4 block is
    // written there, one raster stays attached and photo.jpg is kept.
    key("answer yes");
    key("file " + path("photo-cropped.tif"));
    as([&] {
        DPoint3d origin{3, 4, 0};
        v_outputRasterWrite(block.data(), &size, &origin, nullptr, nullptr, "cropped", 1, 0, 1);
        EXPECT_EQ(j_rasterCount(), 1);
    });
    imagefile::Image out = imagefile::read(path("photo-cropped.tif"));
    EXPECT_EQ(out.width, 8);
    EXPECT_EQ(out.pixels, std::vector<std::uint8_t>(32, 77));
    EXPECT_TRUE(exists(path("photo.jpg")));
}

TEST_F(Output, ConversionThatCannotExportChangesNothing) {
    writeJpeg(path("photo.jpg"), 8, 4);
    open({attachment("photo.jpg")});
    std::vector<std::uint8_t> before = fileBytes(path("photo.jpg"));
    // A refused export returns MDLERR_CANNOTWRITEFORMAT, shows one box and changes no file in the
    // directory.
    as([&] { EXPECT_EQ(j_rasterConvert(rasterOf("photo.jpg"), 1), MDLERR_CANNOTWRITEFORMAT); });
    EXPECT_EQ(boxes(), std::vector<std::string>{"Unable to export raster."});
    EXPECT_EQ(fileBytes(path("photo.jpg")), before);
    EXPECT_EQ(filesIn(dir_), (std::vector<std::string>{"config", "design.json", "photo.jpg"}));
}

TEST_F(Output, ReplacedAttachmentTakesTheNewGeometry) {
    imagefile::Image img = counting(10, 6, 24);
    writeImage("plan.png", img);
    // Origin 10, 20 and extent 20 x 12 over 10 x 6 pixels make 2 units a pixel, with rotation 15.
    open({attachment("plan.png", {{"origin", {10, 20, 0}}, {"extent", {20, 12}}, {"rotation", 15}})});
    t_rasterInfo* rec = openRecord("plan.png");
    ASSERT_NE(rec, nullptr);
    std::vector<std::uint8_t> block = counting(4, 3, 24, 5).pixels;
    Point2d size{4, 3};
    DgnRasterP before = rec->raster;
    as([&] {
        // The 4 x 3 crop at 14, 22 must get extent 8 x 6 and keep rotation 15; a new raster
        // replaces the attachment, so the count stays 1.
        DPoint3d origin{14, 22, 0};
        v_outputRasterWrite(block.data(), &size, &origin, nullptr, nullptr, "cropped", 1, 0, 1);
        EXPECT_NE(pv__raster, before);
        EXPECT_EQ(j_rasterCount(), 1);
        MSRasterGeoReferenceInfo geo{};
        mdlRaster_geoReferenceInfoGet(&geo, pv__raster);
        EXPECT_EQ(geo.origin.x, 14);
        EXPECT_EQ(geo.origin.y, 22);
        EXPECT_EQ(geo.extentX, 8);
        EXPECT_EQ(geo.extentY, 6);
        EXPECT_EQ(geo.rotation, 15);
        MSRasterFileInfo info{};
        j_rasterFileInfo(&info, pv__raster);
        EXPECT_EQ(narrowText(info.fileName), path("plan-cropped.png"));
    });
    EXPECT_EQ(imagefile::read(path("plan-cropped.png")).pixels, block);
    EXPECT_EQ(imagefile::read(path("plan.png")).pixels, img.pixels) << "undoable: the edited file stays";
    // A record of kind view must have been made during the write.
    bool view = false;
    for (const auto& r : hostsim::records()) view = view || r.kind == "view";
    EXPECT_TRUE(view);

    // The output is its own backup: editing it makes none.
    t_rasterInfo* out = openRecord("plan-cropped.png");
    as([&] { EXPECT_EQ(j_backupMake(1, out->fileName, nullptr), kReported); });
}

TEST_F(Output, NotUndoableReplacesTheFileAfterItsBackup) {
    writeImage("plan.png", counting(10, 6, 24));
    open({attachment("plan.png", {{"extent", {20, 12}}})});
    t_rasterInfo* rec = openRecord("plan.png");
    std::vector<std::uint8_t> original = fileBytes(path("plan.png"));
    std::vector<std::uint8_t> block = counting(4, 3, 24, 9).pixels;
    Point2d size{4, 3};
    as([&] {
        DPoint3d origin{0, 0, 0};
        // Not undoable: plan.png is backed up to plan-backup.png and then replaced by the 4 x 3
        // output, leaving no plan-cropped.png, the record's known flag 0 and no centre message.
        v_outputRasterWrite(block.data(), &size, &origin, nullptr, nullptr, "cropped", 0, 0, 1);
        MSRasterFileInfo info{};
        j_rasterFileInfo(&info, pv__raster);
        EXPECT_EQ(narrowText(info.fileName), path("plan.png"));
        EXPECT_EQ(info.width, 4);
    });
    EXPECT_EQ(rec->known, 0);
    EXPECT_EQ(fileBytes(path("plan-backup.png")), original);
    EXPECT_EQ(imagefile::read(path("plan.png")).pixels, block);
    EXPECT_FALSE(exists(path("plan-cropped.png")));
    EXPECT_TRUE(center().empty());
}

TEST_F(Output, FailedRenameLeavesTheOutputFile) {
    writeImage("plan.png", counting(10, 6, 24));
    open({attachment("plan.png")});
    ASSERT_NE(openRecord("plan.png"), nullptr);
    // An output on another file system cannot be renamed over the edited file.
    char tmpl[] = "/dev/shm/pelmend-out-XXXXXX";
    // The test is skipped when /dev/shm cannot take a directory.
    if (!mkdtemp(tmpl)) GTEST_SKIP() << "no second file system";
    std::string other = std::string(tmpl) + "/out.tif";
    std::vector<std::uint8_t> original = fileBytes(path("plan.png"));
    std::vector<std::uint8_t> block = counting(4, 3, 24).pixels;
    Point2d size{4, 3};
    as([&] {
        DPoint3d origin{0, 0, 0};
        // With the output elsewhere, putting it back under plan.png fails after the original was
        // detached: one centre message names both paths, and out.tif and the untouched plan.png
        // both remain.
        v_outputRasterWrite(block.data(), &size, &origin, nullptr, other.c_str(), "cropped", 0, 0, 1);
        EXPECT_EQ(j_rasterCount(), 0) << "the original was detached";
    });
    EXPECT_EQ(center(), std::vector<std::string>{"Unable to rename output raster <" + other +
                                                 "> back to original raster name <" + path("plan.png") + ">."});
    EXPECT_TRUE(exists(other));
    EXPECT_EQ(fileBytes(path("plan.png")), original) << "the edited file is never lost";
    // Removes the directory made under /dev/shm, which lies outside dir_.
    std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

TEST_F(Output, FailedWriteIsReported) {
    writeImage("plan.png", counting(10, 6, 24));
    open({attachment("plan.png")});
    ASSERT_NE(openRecord("plan.png"), nullptr);
    // A full disk fails the output write: one centre message carries rc=-106, and the source
    // raster stays attached.
    hostsim::faults().diskFull = true;
    std::vector<std::uint8_t> block = counting(4, 3, 24).pixels;
    Point2d size{4, 3};
    as([&] {
        DPoint3d origin{0, 0, 0};
        v_outputRasterWrite(block.data(), &size, &origin, nullptr, nullptr, "copied", 1, 0, 0);
        EXPECT_EQ(j_rasterCount(), 1);
    });
    EXPECT_EQ(center(), std::vector<std::string>{"Unable to save output raster <" + path("plan-copied.png") + ">. rc=-106."});
}

}  // namespace
