// The deskew command end to end in the simulated host: sheets turned by a
// known angle written as raster files, the three modes driven by key-ins and
// points, and the files read back.
#include "tools_fixture.h"

#include "deskew.h"
#include "skewsheet.h"

#include <host/shown.h>
#include <host/textitems.h>

#include <cmath>
#include <cstdio>

namespace toolstest {
namespace {

const char* const kNoSkew =
    "PelMender has scanned this entire raster file and it appears that it does not need to be deskewed. If you "
    "wish to deskew it anyway, please choose \"Define by 2 points\" or \"Enter manually\".";
const char* const kZeroCalculated =
    "Cannot deskew raster file based on a calculated skew angle of zero degrees. Please use \"Define by 2 points\" "
    "or \"Enter manually\" to deskew this file anyway.";
const char* const kZeroEntered =
    "You have entered a zero-degree skew angle. Please enter a skew angle between -10 and 10 degrees.";
const char* const kAcceptPrompt = "Deskew: accept to straighten the raster, or reset";
const char* const kSecondPrompt = "Deskew: enter the second point of the line";

// A page of text, turned counter-clockwise as displayed by `degrees`; ink
// `ink` on paper `paper`.
imagefile::Image textPage(double degrees, imagefile::Color paper = kWhite, imagefile::Color ink = kBlack) {
    skewsheet::Bits sheet = skewsheet::Draw(skewsheet::Content::Text, 480, 320, 100, 7);
    if (degrees != 0) sheet = skewsheet::Turn(sheet, degrees);
    imagefile::Image img = imagefile::blank(sheet.width, sheet.height, 1);
    img.palette = {paper, ink};
    img.pixels = sheet.bytes;
    return img;
}

// The share of pixels of a 1-bit file with the colour `c`.
double shareOf(const std::string& file, imagefile::Color c) {
    imagefile::Image img = imagefile::read(file);
    long n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const imagefile::Color& p = img.palette[static_cast<std::size_t>((img.row(y)[x >> 3] >> (7 - (x & 7))) & 1)];
            if (p.red == c.red && p.green == c.green && p.blue == c.blue) ++n;
        }
    return double(n) / (double(img.width) * img.height);
}

class Deskew : public ToolsFixture {
  protected:
    void TearDown() override {
        // A detection that is never followed by a correction keeps the
        // library loaded until the next one; the tests let it go here.
        hostsim::callAs("pelmend", [] { v_deskewRelease(); });  // nothing when the plug-in is gone
        ToolsFixture::TearDown();
    }
    void openScan(const imagefile::Image& img, nlohmann::json extra = nlohmann::json::object()) {
        write("scan.tif", img);
        extra["file"] = "scan.tif";
        open(nlohmann::json::array({extra}));
    }
    std::vector<hostsim::Record> boxRecords() const { return recordsOf("box"); }
};

TEST_F(Deskew, StraightScanGivesBothZeroAngleMessagesAndChangesNothing) {
    openScan(textPage(0));
    const auto before = fileBytes(path("scan.tif"));
    s__globals.DeskewMode = 0;
    keys({"answer ok", "pelmend deskew", "point 10,10"});
    const auto b = boxRecords();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].text, kNoSkew);
    EXPECT_EQ(b[0].icon, MSGBOX_ICON_INFORMATION);
    EXPECT_EQ(b[1].text, kZeroCalculated);
    EXPECT_EQ(lastPrompt(), kAcceptPrompt) << "the tool keeps waiting";
    EXPECT_EQ(fileBytes(path("scan.tif")), before);
}

TEST_F(Deskew, DetectedTiltIsStraightenedInOneUndoableStep) {
    openScan(textPage(3.0));
    const auto before = fileBytes(path("scan.tif"));
    s__globals.DeskewMode = 0;
    key("pelmend deskew");
    EXPECT_NEAR(s__globals.DeskewAngle, 3.0, 0.05);
    EXPECT_EQ(s__globals.DeskewAngleSaved, s__globals.DeskewAngle);
    EXPECT_TRUE(boxRecords().empty());
    EXPECT_NE(pv__libraryModule, nullptr) << "the library waits for the correction";
    key("point 10,10");
    EXPECT_EQ(pv__libraryModule, nullptr) << "the correction lets the library go";
    EXPECT_NE(fileBytes(path("scan.tif")), before);

    // One undo brings the file back byte for byte.
    const auto after = fileBytes(path("scan.tif"));
    key("undo");
    EXPECT_EQ(fileBytes(path("scan.tif")), before);

    // The straightened sheet has nothing left to deskew.
    std::ofstream(path("scan.tif"), std::ios::binary)
        .write(reinterpret_cast<const char*>(after.data()), static_cast<std::streamsize>(after.size()));
    hostsim::unloadAll();
    open(nlohmann::json::array({at("scan.tif")}));
    s__globals.DeskewMode = 0;
    keys({"answer ok", "pelmend deskew"});
    ASSERT_EQ(boxRecords().size(), 1u);
    EXPECT_EQ(boxRecords()[0].text, kNoSkew);
}

TEST_F(Deskew, ResetInDetectModeBringsTheSavedAngleBack) {
    openScan(textPage(-2.0));
    s__globals.DeskewMode = 0;
    key("pelmend deskew");
    const double detected = s__globals.DeskewAngle;
    EXPECT_NEAR(detected, -2.0, 0.25);
    s__globals.DeskewAngle = 7.0;  // typed over while waiting
    key("reset");
    EXPECT_EQ(s__globals.DeskewAngle, detected);
    EXPECT_EQ(lastPrompt(), kAcceptPrompt);
}

TEST_F(Deskew, WhiteOnBlackScanKeepsItsPolarity) {
    openScan(textPage(4.0, kBlack, kWhite));
    ASSERT_GT(shareOf(path("scan.tif"), kBlack), 0.8);
    s__globals.DeskewMode = 0;
    keys({"pelmend deskew", "point 10,10"});
    EXPECT_NEAR(s__globals.DeskewAngle, 4.0, 0.05);
    EXPECT_GT(shareOf(path("scan.tif"), kBlack), 0.8) << "the paper stays black, the ink white";
}

// The angle of two data points in a raster turned by `rotation` with
// `affinity`; the expected angle or message.
TEST_F(Deskew, TwoPointAngleFollowsTheRastersRotationAndAffinity) {
    auto tan = [](double deg) { return std::tan(deg * M_PI / 180.0); };
    struct Case {
        double rotation, affinity;
        DPoint3d a, b;
        double angle;  // expected; NAN: ignored (the tool waits for another point)
    };
    const Case cases[] = {
        {0, 0, {10, 10, 0}, {110, 10 + 100 * tan(2), 0}, 2.0},      // a level line rising by 2 degrees
        {0, 0, {110, 10, 0}, {10, 10 - 100 * tan(2), 0}, 2.0},      // the same, drawn right to left
        {1.5, 0, {10, 10, 0}, {110, 10 + 100 * tan(2), 0}, 0.5},    // the raster's own rotation taken off
        {0, 0, {10, 10, 0}, {10 - 100 * tan(3), 110, 0}, 3.0},      // a plumb line leaning left by 3 degrees
        {1, 0.5, {10, 10, 0}, {10 - 100 * tan(3), 110, 0}, 1.5},    // plumb: rotation and affinity taken off
        {0, 0, {10, 10, 0}, {110, 10 + 100 * tan(9.99), 0}, 9.99},   // near the largest angle
        {0, 0, {10, 10, 0}, {110, 10, 0}, NAN},                     // exactly level
        {0, 0, {10, 10, 0}, {10, 110, 0}, NAN},                     // exactly plumb
    };
    for (const Case& c : cases) {
        openScan(textPage(0), {{"rotation", c.rotation}, {"affinity", c.affinity}});
        s__globals.DeskewMode = 1;
        s__globals.DeskewAngle = 0;
        char a[64], b[64];
        std::snprintf(a, sizeof a, "point %.9f,%.9f", c.a.x, c.a.y);
        std::snprintf(b, sizeof b, "point %.9f,%.9f", c.b.x, c.b.y);
        keys({"pelmend deskew", a, b});
        EXPECT_TRUE(boxRecords().empty());
        if (std::isnan(c.angle)) {
            EXPECT_EQ(s__globals.DeskewAngle, 0.0) << b;
            EXPECT_EQ(lastPrompt(), kSecondPrompt) << b;
        } else {
            EXPECT_NEAR(s__globals.DeskewAngle, c.angle, 1e-6) << b;
            EXPECT_EQ(lastPrompt(), kAcceptPrompt) << b;
        }
        hostsim::unloadAll();
    }
}

TEST_F(Deskew, FirstPointShowsTheLineToTheCursor) {
    openScan(textPage(0));
    s__globals.DeskewMode = 1;
    keys({"pelmend deskew", "point 10,20"});
    hostsim::clearRecords();
    key("cursor 60,40");
    const auto shown = hostsim::shownElements();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().type, LINE_ELM);
    ASSERT_EQ(shown.back().points.size(), 2u);
    EXPECT_EQ(shown.back().points[0].x, 10);
    EXPECT_EQ(shown.back().points[0].y, 20);
    EXPECT_EQ(shown.back().points[1].x, 60);
    EXPECT_EQ(shown.back().points[1].y, 40);
}

TEST_F(Deskew, TooLargeAnglesAreRefused) {
    openScan(textPage(0));
    const auto before = fileBytes(path("scan.tif"));
    // Two points: a message, and a new pair of points.
    s__globals.DeskewMode = 1;
    const double t = 100 * std::tan(10.5 * M_PI / 180.0);
    char b[64];
    std::snprintf(b, sizeof b, "point 110,%.9f", 10 + t);
    keys({"answer ok", "pelmend deskew", "point 10,10", b});
    ASSERT_EQ(boxRecords().size(), 1u);
    const double angle = std::atan(t / 100) * 180.0 / M_PI;
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "Angle %f is too big to be deskewed. Please define a skew angle between -10 and 10 degrees.", angle);
    EXPECT_EQ(boxRecords()[0].text, expected);
    EXPECT_EQ(boxRecords()[0].icon, MSGBOX_ICON_CRITICAL);
    EXPECT_EQ(lastPrompt(), "Deskew: enter the first point of a line that should be level or plumb");

    // Typed: the accept does nothing at all; 0 is explained.
    hostsim::unloadAll();
    openScan(textPage(0));
    s__globals.DeskewMode = 2;
    s__globals.DeskewAngle = 10.5;
    keys({"answer ok", "pelmend deskew", "point 10,10"});
    EXPECT_TRUE(boxRecords().empty());
    EXPECT_EQ(lastPrompt(), kAcceptPrompt);
    s__globals.DeskewAngle = 0;
    key("point 10,10");
    ASSERT_EQ(boxRecords().size(), 1u);
    EXPECT_EQ(boxRecords()[0].text, kZeroEntered);
    EXPECT_EQ(fileBytes(path("scan.tif")), before);

    // 10 degrees exactly is straightened.
    s__globals.DeskewAngle = 10;
    key("point 10,10");
    EXPECT_NE(fileBytes(path("scan.tif")), before);
    EXPECT_EQ(pv__libraryModule, nullptr);
}

// A plain colour sheet turned by +5 degrees about each corner: the corner
// keeps its pixel; the next corner clockwise round the sheet is uncovered and
// takes the canvas colour; the one before it stays covered.
TEST_F(Deskew, CornerTableTurnsAboutTheNamedCorner) {
    const int w = 60, h = 40;
    imagefile::Image img = imagefile::blank(w, h, 24);
    for (std::size_t i = 0; i < img.pixels.size(); i += 3) {
        img.pixels[i] = 200;
        img.pixels[i + 1] = 30;
        img.pixels[i + 2] = 10;
    }
    // Corners clockwise from the top left: (x, y) of the picture, top row 0.
    const int corners[4][2] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
    // DeskewCorner -> its place in that round: 0 top left, 1 bottom left,
    // 2 top right, 3 bottom right.
    const int place[4] = {0, 3, 1, 2};
    for (double angle : {5.0, -5.0}) {
        for (int corner = 0; corner < 4; ++corner) {
            openScan(img);
            s__globals.DeskewMode = 2;
            s__globals.DeskewCorner = corner;
            s__globals.DeskewAngle = angle;
            s__globals.CanvasAuto = 0;
            s__globals.CanvasColor[0] = 0;
            s__globals.CanvasColor[1] = 0;
            s__globals.CanvasColor[2] = 255;
            keys({"pelmend deskew", "point 10,10"});
            imagefile::Image out = imagefile::read(path("scan.tif"));
            auto colour = [&](int k) {
                const std::uint8_t* p = out.row(corners[k & 3][1]) + 3 * corners[k & 3][0];
                return std::vector<int>{p[0], p[1], p[2]};
            };
            const std::vector<int> sheet{200, 30, 10}, canvas{0, 0, 255};
            const int pivot = place[corner];
            // Clockwise turns uncover the next corner clockwise, counter-clockwise ones the one before.
            const int uncovered = angle > 0 ? pivot + 1 : pivot + 3, covered = angle > 0 ? pivot + 3 : pivot + 1;
            EXPECT_EQ(colour(pivot), sheet) << "corner " << corner << " angle " << angle;
            EXPECT_EQ(colour(uncovered), canvas) << "corner " << corner << " angle " << angle;
            EXPECT_EQ(colour(covered), sheet) << "corner " << corner << " angle " << angle;
            hostsim::unloadAll();
        }
    }
}

TEST_F(Deskew, PaletteRasterTakesTheCanvasIndex) {
    const int w = 48, h = 32;
    imagefile::Image img = imagefile::blank(w, h, 8);
    img.palette.assign(256, imagefile::Color{0, 0, 0, 255});
    img.palette[1] = {250, 250, 250, 255};
    img.palette[5] = {0, 200, 0, 255};
    img.palette[9] = {180, 0, 180, 255};
    std::fill(img.pixels.begin(), img.pixels.end(), std::uint8_t{5});
    openScan(img);
    s__globals.DeskewMode = 2;
    s__globals.DeskewCorner = 0;
    s__globals.DeskewAngle = 6.0;
    s__globals.CanvasAuto = 0;
    s__globals.CanvasColorIndex = 9;
    keys({"pelmend deskew", "point 10,10"});
    imagefile::Image out = imagefile::read(path("scan.tif"));
    ASSERT_EQ(out.bitsPerPixel, 8);
    EXPECT_EQ(out.row(0)[0], 5) << "the turning corner";
    EXPECT_EQ(out.row(0)[w - 1], 9) << "uncovered: the canvas index";
    int others = 0;
    for (std::uint8_t v : out.pixels) others += v != 5 && v != 9;
    EXPECT_EQ(others, 0) << "indices are never mixed";
}

TEST_F(Deskew, MonochromeRasterIsNotFilled) {
    // A framed sheet: the uncovered corner is what the library leaves there,
    // the paper of the read, whatever the canvas index says.
    imagefile::Image img = picture(rowsWhere(48, 32, [](int x, int y) { return x < 2 || y < 2 || x > 45 || y > 29; }));
    openScan(img);
    s__globals.DeskewMode = 2;
    s__globals.DeskewAngle = 6.0;
    s__globals.CanvasAuto = 0;
    s__globals.CanvasColorIndex = 1;
    keys({"pelmend deskew", "point 10,10"});
    Rows rows = rowsOf(path("scan.tif"));
    EXPECT_EQ(rows[0][0], '#') << "the turning corner";
    EXPECT_EQ(rows[0][47], '.') << "uncovered: paper";
    EXPECT_EQ(rows[3][47], '.') << "uncovered: paper";
}

TEST_F(Deskew, AngleFieldIsEditableOnlyWhenTyped) {
    openScan(textPage(0));
    s__globals.DeskewMode = 2;
    key("dialog toolsettings open");
    key("pelmend deskew");
    MSDialogP settings = nullptr;
    as([&] { settings = mdlDialog_getToolSettings(); });
    ASSERT_NE(settings, nullptr);
    DialogItem* angle = mdlDialog_itemGetByTypeAndId(settings, rtype("dTxt"), 9, 0);
    ASSERT_NE(angle, nullptr);
    EXPECT_EQ(mdlDialog_textGetInfo(settings, angle->itemIndex), 0);
    // Choosing detection restarts the tool and locks the field.
    key("item set toolsettings oBtn 12 0");
    EXPECT_EQ(mdlDialog_textGetInfo(settings, angle->itemIndex), 0x44);
    EXPECT_NE(hostsim::keyin("item set toolsettings dTxt 9 3"), "") << "a locked field takes no typing";
    key("item set toolsettings oBtn 12 2");
    EXPECT_EQ(mdlDialog_textGetInfo(settings, angle->itemIndex), 0);
    key("item set toolsettings dTxt 9 3");
    EXPECT_EQ(s__globals.DeskewAngle, 3.0);
}

}  // namespace
}  // namespace toolstest
