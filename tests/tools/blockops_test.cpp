// Copy, move, delete and crop of a block or fence, through key-ins of the
// simulated host on real files of every depth the plug-in edits. Expected
// pixels are computed here from the fixture's own colours; every data point
// that changes pixels is one undo step that gives back the file bytes.
#include "tools_fixture.h"

#include "resize.h"

#include <clocale>

#include <array>
#include <functional>

namespace toolstest {
namespace {

using Rgb = std::array<std::uint8_t, 3>;
// The colours of a raster as a viewer shows them: rows top row first.
using Colours = std::vector<std::vector<Rgb>>;

// Keeps only red, green and blue, so any fourth component a palette entry carries plays no part
// when colours are compared.
Rgb rgbOf(const imagefile::Color& c) { return Rgb{c.red, c.green, c.blue}; }

// The colour of every pixel of a file, by its palette, gray ramp or RGB bytes.
Colours coloursOf(const std::string& path) {
    // Reads the whole file once; each pixel's colour then comes from its decoded rows and palette,
    // whatever depth the file has.
    imagefile::Image img = imagefile::read(path);
    // Sized height rows of width colours, top row first, so the result compares directly with the
    // expected tables the tests build.
    Colours out(static_cast<std::size_t>(img.height), std::vector<Rgb>(static_cast<std::size_t>(img.width)));
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const std::uint8_t* row = img.row(y);
            Rgb& c = out[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            if (img.bitsPerPixel == 1) {
                // A 1-bit pixel is bit 7 - (x & 7) of byte x >> 3 and picks palette entry 0 or 1;
                // for x = 10 that is byte 1 shifted right by 5.
                c = rgbOf(img.palette[static_cast<std::size_t>((row[x >> 3] >> (7 - (x & 7))) & 1)]);
            } else if (img.bitsPerPixel == 8) {
                // An 8-bit file flagged gray is read as its own value on all three channels;
                // otherwise the byte indexes the 256-entry palette.
                c = img.gray ? Rgb{row[x], row[x], row[x]} : rgbOf(img.palette[row[x]]);
            } else {
                // Anything else is read as 3 or 4 bytes per pixel, with the first three taken in
                // stored order; a fourth byte is ignored.
                const std::size_t step = static_cast<std::size_t>(img.bitsPerPixel / 8);
                const std::uint8_t* p = row + step * static_cast<std::size_t>(x);
                c = Rgb{p[0], p[1], p[2]};
            }
        }
    return out;
}

// A depth of raster file and the colour its canvas takes.
struct Depth {
    const char* name;
    int bits;    // 1, 8 (gray or palette), 24, 32
    bool gray;
    // The file of w x h pixels: ink on paper in a pattern, values that differ
    // from pixel to pixel in the deeper files.
    imagefile::Image image(int w, int h) const {
        // Starts from a blank file of the depth and writes every pixel, so the content does not
        // depend on what blank() fills in.
        imagefile::Image img = imagefile::blank(w, h, bits);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* row = img.row(y);
                // v runs from 100 (x = 0, y = 0) up to 196, so a pixel the tools turn into canvas
                // (index 7 or (10, 20, 30)) never matches an untouched one.
                const int v = (x * 7 + y * 13) % 97 + 100;  // 100 to 196: never the canvas
                if (bits == 1) {
                    // 1-bit files get ink on every third diagonal, set by ORing bit 0x80 >> (x &
                    // 7) into byte x >> 3.
                    if ((x + y) % 3 == 0) row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
                } else if (bits == 8) {
                    row[x] = static_cast<std::uint8_t>(v);
                } else {
                    // 24- and 32-bit pixels are bits / 8 bytes wide; the three channels (v, 255 -
                    // v, v / 2) differ from each other and from pixel to pixel, so a misplaced
                    // pixel shows.
                    std::uint8_t* p = row + static_cast<std::size_t>(bits / 8) * static_cast<std::size_t>(x);
                    p[0] = static_cast<std::uint8_t>(v);
                    p[1] = static_cast<std::uint8_t>(255 - v);
                    p[2] = static_cast<std::uint8_t>(v / 2);
                    // The fourth byte of a 32-bit pixel is made opaque.
                    if (bits == 32) p[3] = 255;
                }
            }
        // Value 0 shows white and value 1 black, so the set bits above are ink on white paper.
        if (bits == 1) img.palette = {kWhite, kBlack};
        if (bits == 8) {
            // The gray flag decides whether coloursOf reads the byte directly or through the
            // palette.
            img.gray = gray;
            img.palette.resize(256);
            // Every index gets its own colour: a gray ramp, or (i, 255 - i, i / 3), which makes
            // index 7 (7, 248, 2) in the palette file.
            for (int i = 0; i < 256; ++i) {
                const auto b = static_cast<std::uint8_t>(i);
                img.palette[static_cast<std::size_t>(i)] =
                    gray ? imagefile::Color{b, b, b, 255}
                         : imagefile::Color{b, static_cast<std::uint8_t>(255 - b), static_cast<std::uint8_t>(b / 3), 255};
            }
        }
        return img;
    }
};

// The five depths each parameterised suite runs over; their names also become the test names and
// the fixture file names.
const Depth kDepths[] = {{"Bits1", 1, false}, {"Gray8", 8, true}, {"Palette8", 8, false}, {"Rgb24", 24, false},
                         {"Rgba32", 32, false}};

// Canvas settings of the tests: index 7 for 8-bit rasters, (10, 20, 30) for
// 24-bit ones, paper for 1-bit ones.
constexpr int kCanvasIndex = 7;
// Neither the canvas index nor this colour falls in the 100 to 196 range Depth::image writes, so
// cleared pixels stand out.
const Rgb kCanvasRgb{10, 20, 30};

// The colour a pixel cleared by a tool is expected to take in a file of depth `d`.
Rgb canvasOf(const Depth& d) {
    if (d.bits == 1) return Rgb{255, 255, 255};
    if (d.bits == 8) {
        // A 1 x 1 image is built only for its palette, so index 7 is looked up through the same
        // table the fixture uses: (7, 7, 7) for Gray8, (7, 248, 2) for Palette8.
        imagefile::Image img = d.image(1, 1);
        return rgbOf(img.palette[kCanvasIndex]);
    }
    // 24- and 32-bit depths take the canvas colour itself.
    return kCanvasRgb;
}

// The file name of a depth's fixture.
std::string fileOf(const Depth& d) { return std::string("plan-") + d.name + ".tif"; }

// Pixels (x, y up) of a raster `height` rows high as rows of the colours.
Rgb& pixel(Colours& c, int x, int yUp) {
    // Rows are stored top first, so y up 0 is the last row; with 10 rows, y up 3 is row 6.
    return c[c.size() - 1 - static_cast<std::size_t>(yUp)][static_cast<std::size_t>(x)];
}

// Fixture shared by every test here: attaches fixture files, sets the canvas globals and builds
// expected pixels from the colours read back.
class BlockOps : public ToolsFixture {
  protected:
    void SetUp() override {
        // Adds nothing to the base set-up; each test attaches its own rasters.
        ToolsFixture::SetUp();
    }
    // The design over one raster of `d`, w x h pixels, with the tests' canvas.
    void openDepth(const Depth& d, int w, int h) {
        // The fixture file is written, then attached through open(), then the canvas globals are
        // set.
        write(fileOf(d), d.image(w, h));
        open(nlohmann::json::array({at(fileOf(d))}));
        canvas();
    }
    void canvas() {
        // CanvasAuto 0 makes the tools use the fixed index and colour below rather than one taken
        // from the raster, which the automatic-canvas resize test exercises.
        s__globals.CanvasAuto = 0;
        s__globals.CanvasColorIndex = kCanvasIndex;
        // Copies three bytes, red, green and blue, into the host's canvas colour.
        std::memcpy(s__globals.CanvasColor, kCanvasRgb.data(), 3);
        s__globals.DisplayPrompts = 1;
    }
    // `before` with the pixels of [x0, x1) x [y0, y1) (y up) set to `c`.
    static Colours filled(Colours before, int x0, int y0, int x1, int y1, Rgb c) {
        // Ranges are half-open and y is up; filled(before, 2, 3, 6, 8, c) sets columns 2 to 5 of y
        // 3 to 7, 4 x 5 pixels.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) pixel(before, x, y) = c;
        return before;
    }
    static Colours window(const Colours& c, int x0, int y0, int x1, int y1) {
        // Cuts the half-open area out as a new raster, top row first: the loop starts at y1 - 1,
        // so window(c, 3, 2, 9, 7) gives 5 rows of 6 colours.
        Colours out;
        for (int y = y1 - 1; y >= y0; --y) {
            const auto& row = c[c.size() - 1 - static_cast<std::size_t>(y)];
            out.emplace_back(row.begin() + x0, row.begin() + x1);
        }
        return out;
    }
    std::vector<std::string> questions() const {
        // Only yes/no and yes/no/cancel boxes count as questions; plain message boxes are left out
        // of the result.
        std::vector<std::string> out;
        for (const auto& r : recordsOf("box"))
            if (r.id == MSGBOX_YESNO || r.id == MSGBOX_YESNOCANCEL) out.push_back(r.text);
        return out;
    }
};

// ---------------------------------------------------------------- delete

class DeleteDepths : public BlockOps, public testing::WithParamInterface<Depth> {};

// Two data points of one delete on every depth: the cleared pixels, the backup of the file, and
// each point undone on its own.
TEST_P(DeleteDepths, EachDataPointFillsTheMovedBlockWithCanvasAndIsOneUndoStep) {
    const Depth& d = GetParam();
    // 12 x 10 pixels, with the raster's pixels one design unit each, as the geo checks of the
    // other tests show.
    openDepth(d, 12, 10);
    const std::string file = path(fileOf(d));
    // Kept to compare the file bytes after both undos.
    const auto original = fileBytes(file);
    const Colours before = coloursOf(file);
    // ModifyMode 1 works on blocks spanned by two points and 0 on the placed fence; MaskMethod 1
    // changes pixels rather than adding a mask.
    s__globals.ModifyMode = 1;
    s__globals.MaskMethod = 1;
    // The block (2,3)-(6,8); the first point deletes it, the second the
    // same block moved by (5, -2).
    keys({"pelmend delete", "point 2,3", "point 6,8", "point 2,3"});
    // The block's two points span half-open columns 2 to 5 and y 3 to 7, which all become the
    // depth's canvas colour.
    const Colours once = filled(before, 2, 3, 6, 8, canvasOf(d));
    EXPECT_EQ(coloursOf(file), once);
    // The backup holds the file as it was before the first change.
    EXPECT_EQ(fileBytes(path("plan-" + std::string(d.name) + "-backup.tif")), original) << "the backup";
    const auto afterOne = fileBytes(file);
    // The anchor (2,3) moved to (7,1) shifts the block by (5, -2), so the second deletion covers
    // columns 7 to 10 and y 1 to 5.
    key("point 7,1");
    EXPECT_EQ(coloursOf(file), filled(once, 7, 1, 11, 6, canvasOf(d)));
    // Each undo restores exactly the bytes before its data point, first the second deletion and
    // then the first.
    key("undo");
    EXPECT_EQ(fileBytes(file), afterOne);
    key("undo");
    EXPECT_EQ(fileBytes(file), original);
}

// One instance per depth, named after the depth.
INSTANTIATE_TEST_SUITE_P(Depths, DeleteDepths, testing::ValuesIn(kDepths),
                         [](const testing::TestParamInfo<Depth>& i) { return std::string(i.param.name); });

// A third of the pixels ink, on diagonals.
bool diagonal(int x, int y) { return (x + y) % 3 == 0; }

// With a fence, only pixels whose centre lies in the polygon are cleared, not its bounding box.
TEST_F(BlockOps, DeleteInAFenceFillsThePolygonOnly) {
    write("ink.tif", picture(rowsWhere(12, 10, diagonal)));
    open(nlohmann::json::array({at("ink.tif")}));
    // Fence mode; the single data point inside the fence applies the delete.
    s__globals.ModifyMode = 0;
    s__globals.MaskMethod = 1;
    // A triangle: pixels whose centre lies inside become paper.
    keys({"fence place 1,1 9,1 1,9", "pelmend delete", "point 2,2"});
    // cy turns the top-first row into a y-up centre; pixel (2, yDown 7) has centre (2.5, 2.5),
    // lies inside the triangle (1,1) (9,1) (1,9), and was ink since (2 + 7) % 3 == 0, so it
    // becomes paper.
    const Rows expected = rowsWhere(12, 10, [](int x, int yDown) {
        const double cx = x + 0.5, cy = 10 - yDown - 0.5;  // centre, y up
        return diagonal(x, yDown) && !(cx > 1 && cy > 1 && cx + cy < 10);
    });
    EXPECT_EQ(rowsOf(path("ink.tif")), expected);
}

TEST_F(BlockOps, MaskOnlyDeleteAndClipOnlyCropChangeNoPixel) {
    // The Rgb24 depth, whose fixture is plan-Rgb24.tif.
    const Depth& d = kDepths[3];
    openDepth(d, 12, 10);
    const std::string file = path(fileOf(d));
    const auto original = fileBytes(file);
    s__globals.ModifyMode = 1;
    // MaskMethod 0: the delete hides the block with a clip mask and leaves the pixels as they are.
    s__globals.MaskMethod = 0;
    keys({"pelmend delete", "point 2,3", "point 6,8", "point 2,3"});
    DgnRasterP raster = rasterOf(fileOf(d));
    int masks = 0;
    MSRasterRenderingInfo rendering{};
    as([&] {
        mdlRaster_clipMaskCount(&masks, raster);
        mdlRaster_renderingInfoGet(&rendering, raster);
    });
    // One mask, clipping switched on, and not one byte of the file changed.
    EXPECT_EQ(masks, 1);
    EXPECT_EQ(rendering.clipOn, 1);
    EXPECT_EQ(fileBytes(file), original);
    // The mask goes away with a single undo.
    key("undo");
    as([&] { mdlRaster_clipMaskCount(&masks, raster); });
    EXPECT_EQ(masks, 0) << "the mask is one undo step";

    // Ends the delete tool before the crop starts.
    key("reset");
    // ClipMethod 0: the crop only sets a clip boundary on the attachment.
    s__globals.ClipMethod = 0;
    keys({"pelmend crop", "point 1,1", "point 5,5", "point 2,2"});
    MSElementDescr* boundary = nullptr;
    as([&] { mdlRaster_clipBoundaryGet(&boundary, raster); });
    ASSERT_NE(boundary, nullptr);
    // The boundary's third vertex lies at x 5, the x of the second corner point given.
    EXPECT_DOUBLE_EQ(boundary->el.vertex[2].x, 5.0);
    as([&] { mdlElmdscr_freeAll(&boundary); });
    EXPECT_EQ(fileBytes(file), original);
    // No cropped file is written when only the boundary is set.
    EXPECT_FALSE(exists(path("plan-Rgb24-cropped.tif")));
}

// With HybridMode, a fence delete also removes the design elements inside the fence, and one undo
// restores both pixels and elements.
TEST_F(BlockOps, HybridDeleteTakesTheElementsInTheFenceInTheSameUndoStep) {
    write("ink.tif", picture(rowsWhere(12, 10, diagonal)));
    const auto original = fileBytes(path("ink.tif"));
    // One model with the raster and two lines: (2,2)-(4,4) inside the later fence, (9,2)-(11,2)
    // outside it.
    nlohmann::json d;
    d["models"] = nlohmann::json::array({nlohmann::json{
        {"name", "Default"},
        {"rasters", nlohmann::json::array({at("ink.tif")})},
        {"elements", nlohmann::json::array({nlohmann::json{{"type", "line"}, {"points", {{2, 2}, {4, 4}}}},
                                            nlohmann::json{{"type", "line"}, {"points", {{9, 2}, {11, 2}}}}})}}});
    std::ofstream(path("design.json")) << d.dump();
    // openDesign returns an empty string when the design opened.
    ASSERT_EQ(hostsim::openDesign(path("design.json")), "");
    // The plug-in is loaded by key-in here, since the design is opened directly rather than
    // through open().
    key("mdl load pelmend");
    s__globals.ModifyMode = 0;
    s__globals.MaskMethod = 1;
    s__globals.HybridMode = 1;
    keys({"fence place 1,1 6,1 6,6 1,6", "pelmend delete", "point 3,3"});
    // Saves the design and counts the first model's elements, so the count reflects the host's
    // current state.
    const auto elements = [&] {
        EXPECT_EQ(hostsim::saveDesign(path("saved.json")), "");
        return nlohmann::json::parse(std::ifstream(path("saved.json")))["models"][0]["elements"].size();
    };
    EXPECT_EQ(elements(), 1u) << "the line inside the fence is gone";
    // The square fence (1,1)-(6,6) in y up covers columns 1 to 5 and, in a 10-row raster,
    // top-first rows 4 to 8.
    EXPECT_EQ(rowsOf(path("ink.tif")),
              rowsWhere(12, 10, [](int x, int y) { return diagonal(x, y) && !(x >= 1 && x < 6 && y >= 4 && y < 9); }));
    // A single undo brings back both the line and the pixel bytes.
    key("undo");
    EXPECT_EQ(elements(), 2u);
    EXPECT_EQ(fileBytes(path("ink.tif")), original);
}

// ------------------------------------------------------------------ crop

class CropDepths : public BlockOps, public testing::WithParamInterface<Depth> {};

// Crop of a block on every depth, once in place and once as a new file: the result holds the
// block's pixels and sits where they were.
TEST_P(CropDepths, TheCroppedRasterTakesTheAttachmentsPlaceWhereItsPixelsWere) {
    const Depth& d = GetParam();
    const std::string name = fileOf(d), file = path(name);
    const std::string stem = "plan-" + std::string(d.name);
    // CropCopy 0 rewrites the file after a backup; CropCopy 1 writes a new file and makes the crop
    // undoable.
    for (int undoable : {0, 1}) {
        openDepth(d, 12, 10);
        const auto original = fileBytes(file);
        const Colours before = coloursOf(file);
        s__globals.ModifyMode = 1;
        s__globals.ClipMethod = 1;
        s__globals.CropCopy = undoable;
        // The block (3,2)-(9,7) is 6 x 5 pixels, the window of the file's colours checked below.
        keys({"pelmend crop", "point 3,2", "point 9,7", "point 4,4"});
        // Undoable: a new file beside the edited one, which stays; else the
        // edited file itself, after its backup.
        const std::string result = undoable ? stem + "-cropped.tif" : name;
        EXPECT_EQ(coloursOf(path(result)), window(before, 3, 2, 9, 7)) << undoable;
        if (undoable) {
            EXPECT_EQ(fileBytes(file), original);
            // The new file's attachment replaces the old one, so the old name is no longer
            // attached.
            EXPECT_EQ(rasterOf(name), nullptr);
        } else {
            EXPECT_EQ(fileBytes(path(stem + "-backup.tif")), original);
        }
        DgnRasterP raster = rasterOf(result);
        ASSERT_NE(raster, nullptr);
        MSRasterGeoReferenceInfo geo{};
        as([&] { mdlRaster_geoReferenceInfoGet(&geo, raster); });
        // Origin (3,2) and extent 6 x 5 put the smaller raster exactly over the pixels it came
        // from.
        EXPECT_DOUBLE_EQ(geo.origin.x, 3.0);
        EXPECT_DOUBLE_EQ(geo.origin.y, 2.0);
        EXPECT_DOUBLE_EQ(geo.extentX, 6.0);
        EXPECT_DOUBLE_EQ(geo.extentY, 5.0);
        if (undoable) {
            // Undo removes the cropped attachment and brings back the original at its full 12-unit
            // width.
            key("undo");
            EXPECT_EQ(fileBytes(file), original);
            EXPECT_EQ(rasterOf(result), nullptr);
            ASSERT_NE(rasterOf(name), nullptr);
            as([&] { mdlRaster_geoReferenceInfoGet(&geo, rasterOf(name)); });
            EXPECT_DOUBLE_EQ(geo.extentX, 12.0) << "the attachment is back as it was";
        }
        // Detaches everything and removes the backup, so the second pass starts from a freshly
        // written fixture.
        hostsim::unloadAll();
        std::remove(path(stem + "-backup.tif").c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, CropDepths, testing::ValuesIn(kDepths),
                         [](const testing::TestParamInfo<Depth>& i) { return std::string(i.param.name); });

// A fence crop with CropCopy writes a new file the size of the fence's bounding box, with canvas
// outside the polygon.
TEST_F(BlockOps, CropOfAFenceWithCropCopyMakesANewFileWithCanvasOutsideThePolygon) {
    write("ink.tif", picture(rowsWhere(12, 10, diagonal)));
    const auto original = fileBytes(path("ink.tif"));
    open(nlohmann::json::array({at("ink.tif")}));
    s__globals.ModifyMode = 0;
    s__globals.ClipMethod = 1;
    s__globals.CropCopy = 1;
    // The triangle (2,1) (10,1) (2,9) has a bounding box of 8 x 8 pixels at (2,1).
    keys({"fence place 2,1 10,1 2,9", "pelmend crop", "point 3,3"});
    EXPECT_EQ(fileBytes(path("ink.tif")), original) << "an undoable crop leaves the file";
    // Columns 2 to 9, rows (y down) 1 to 8 of the raster.
    const Rows expected = rowsWhere(8, 8, [](int x, int yDown) {
        const double cx = x + 0.5, cy = 8 - yDown - 0.5;
        // Row yDown of the cropped file is raster row yDown + 1 and column x is raster column x +
        // 2.
        return cx + cy < 8 && diagonal(x + 2, yDown + 1);
    });
    EXPECT_EQ(rowsOf(path("ink-cropped.tif")), expected);
    // The cropped raster takes over the attachment, and undo puts the original back.
    EXPECT_EQ(rasterOf("ink.tif"), nullptr) << "the cropped raster took the attachment's place";
    EXPECT_NE(rasterOf("ink-cropped.tif"), nullptr);
    key("undo");
    EXPECT_NE(rasterOf("ink.tif"), nullptr);
    EXPECT_EQ(rasterOf("ink-cropped.tif"), nullptr);
}

TEST_F(BlockOps, ACroppedRasterKeepsTheClipMasksOfTheAttachment) {
    write("ink.tif", picture(rowsWhere(12, 10, diagonal)));
    nlohmann::json raster = at("ink.tif");
    // A square mask (4,4)-(6,6) that lies inside the crop area below.
    raster["clipMasks"] = nlohmann::json::array({nlohmann::json{{4, 4}, {6, 4}, {6, 6}, {4, 6}}});
    open(nlohmann::json::array({raster}));
    s__globals.ModifyMode = 1;
    s__globals.ClipMethod = 1;
    s__globals.CropCopy = 1;
    // The block (2,2)-(10,8) is 8 x 6 pixels.
    keys({"pelmend crop", "point 2,2", "point 10,8", "point 3,3"});
    // Every pixel of the area is in the cropped file, the masked ones too.
    EXPECT_EQ(rowsOf(path("ink-cropped.tif")), rowsWhere(8, 6, [](int x, int y) { return diagonal(x + 2, y + 2); }));
    int masks = 0;
    as([&] { mdlRaster_clipMaskCount(&masks, rasterOf("ink-cropped.tif")); });
    // The mask moves to the new attachment rather than being burned into its pixels.
    EXPECT_EQ(masks, 1) << "the mask hides the same place of the new attachment";
}

// The four ways a monochrome scan can hold its ink: black on white or white
// on black, each stored "min is white" or "min is black".
struct Polarity {
    const char* name;
    bool inkWhite;
    bool minIsBlack;
};
const Polarity kPolarities[] = {{"BlackOnWhiteMinIsWhite", false, false},
                                {"BlackOnWhiteMinIsBlack", false, true},
                                {"WhiteOnBlackMinIsWhite", true, false},
                                {"WhiteOnBlackMinIsBlack", true, true}};

// `rows` ('#' ink) as a file of that polarity.
imagefile::Image scan(const Rows& rows, const Polarity& p) {
    // Ink and paper as the eye sees them, separate from which stored value shows which.
    const imagefile::Color ink = p.inkWhite ? kWhite : kBlack, paper = p.inkWhite ? kBlack : kWhite;
    // Value 0 shows white in a "min is white" file, black otherwise.
    const imagefile::Color zero = p.minIsBlack ? kBlack : kWhite, one = p.minIsBlack ? kWhite : kBlack;
    Rows raw = rows;
    // When the ink colour is the one value 0 shows, '#' and '.' are swapped, so ink pixels are
    // stored as 0; for example, white on black stored "min is white".
    if (ink == zero)
        for (auto& r : raw)
            for (auto& c : r) c = c == '#' ? '.' : '#';
    (void)paper;
    return picture(raw, zero, one);
}

class PolarityCases : public BlockOps, public testing::WithParamInterface<Polarity> {
  protected:
    // The colour the tests treat as ink for this polarity.
    imagefile::Color ink() const { return GetParam().inkWhite ? kWhite : kBlack; }
    // The rows ('#' ink) of a raster as the host shows it: raw bits through
    // the attachment's display colours.
    Rows shown(const std::string& name) {
        // Decodes the raw bits through the attachment's foreground (value 1) and background (value
        // 0) colours, so the result is what the host displays, not what the file header says.
        DgnRasterP raster = rasterOf(name);
        EXPECT_NE(raster, nullptr) << name;
        MSRasterRenderingInfo rendering{};
        as([&] { mdlRaster_renderingInfoGet(&rendering, raster); });
        imagefile::Image img = imagefile::read(path(name));
        const Rgb inkRgb = rgbOf(ink());
        return rowsWhere(img.width, img.height, [&](int x, int y) {
            const int raw = (img.row(y)[x >> 3] >> (7 - (x & 7))) & 1;
            const std::uint8_t* c = raw ? rendering.foreground : rendering.background;
            // A pixel counts as ink when its displayed colour equals the ink colour.
            return Rgb{c[0], c[1], c[2]} == inkRgb;
        });
    }
};

// 16 x 12 pixels: column 7, row 5 (top first), and one dot at (1,1).
const Rows kCross = rowsWhere(16, 12, [](int x, int y) { return x == 7 || y == 5 || (x == 1 && y == 1); });

TEST_P(PolarityCases, DeleteCropAndResizeKeepInkAndPaper) {
    write("scan.tif", scan(kCross, GetParam()));
    open(nlohmann::json::array({at("scan.tif")}));
    canvas();
    // Precondition: the host shows the cross the right way round in all four polarities before any
    // tool runs.
    ASSERT_EQ(shown("scan.tif"), kCross);
    s__globals.ModifyMode = 1;
    s__globals.MaskMethod = 1;
    // Delete the block (6,0)-(9,4): the cross's lower arm goes.
    keys({"pelmend delete", "point 6,0", "point 9,4", "point 6,0", "reset", "reset"});
    Rows deleted = rowsWhere(16, 12, [](int x, int y) { return (x == 7 && y < 8) || y == 5 || (x == 1 && y == 1); });
    EXPECT_EQ(shown("scan.tif"), deleted);
    // rowsOf is given the ink colour, so the file decoded on its own must match as well as the
    // host's view.
    EXPECT_EQ(rowsOf(path("scan.tif"), ink()), deleted) << "the file itself shows ink as before";

    s__globals.ClipMethod = 1;
    s__globals.CropCopy = 0;
    // Crop (2,2)-(14,10): columns 2 to 13, rows (y down) 2 to 9.
    keys({"pelmend crop", "point 2,2", "point 14,10", "point 3,3"});
    Rows cropped;
    for (std::size_t y = 2; y < 10; ++y) cropped.push_back(deleted[y].substr(2, 12));
    EXPECT_EQ(shown("scan.tif"), cropped);
    EXPECT_EQ(rowsOf(path("scan.tif"), ink()), cropped) << "in any viewer";

    // A border of one pixel: paper.
    s__globals.ResizeCopy = 0;
    key("pelmend resize");
    const std::int32_t border[4] = {1, 1, 1, 1};
    std::memcpy(s__globals.ResizeMargins, border, sizeof border);
    key("pelmend resize apply");
    // A 14 x 10 sheet of paper with the cropped 12 x 8 rows placed one pixel in from each edge.
    Rows resized(10, std::string(14, '.'));
    for (std::size_t y = 0; y < 8; ++y) resized[y + 1].replace(1, 12, cropped[y]);
    EXPECT_EQ(shown("scan.tif"), resized);
    EXPECT_EQ(rowsOf(path("scan.tif"), ink()), resized) << "in any viewer";
}

INSTANTIATE_TEST_SUITE_P(Scans, PolarityCases, testing::ValuesIn(kPolarities),
                         [](const testing::TestParamInfo<Polarity>& i) { return std::string(i.param.name); });

TEST_F(BlockOps, ACropWhoseWriteFailsKeepsTheFileAndSaysWhy) {
    write("ink.tif", picture(kCross));
    const auto original = fileBytes(path("ink.tif"));
    open(nlohmann::json::array({at("ink.tif")}));
    s__globals.ModifyMode = 1;
    s__globals.ClipMethod = 1;
    s__globals.CropCopy = 0;
    // The fault is switched on only around the crop and cleared afterwards.
    keys({"fault disk-full on", "pelmend crop", "point 2,2", "point 14,10", "point 3,3", "fault clear"});
    EXPECT_EQ(fileBytes(path("ink.tif")), original);
    ASSERT_FALSE(center().empty());
    // The last message in the centre field names the failure; the file and its attachment stay as
    // they were.
    EXPECT_NE(center().back().find("Unable to save output raster <"), std::string::npos) << center().back();
    EXPECT_NE(rasterOf("ink.tif"), nullptr) << "still attached";
}

// --------------------------------------------------------- copy and move

// Rows ('#' ink) addressed as pixels (x, y up).
char& dot(Rows& rows, int x, int yUp) {
    // As pixel(), but for '#' rows; with 12 rows, y up 0 is row 11.
    return rows[rows.size() - 1 - static_cast<std::size_t>(yUp)][static_cast<std::size_t>(x)];
}

// 20 x 12 pixels: a 3 x 3 mark with one corner cut at (1,1)-(4,4), the rest paper.
const Rows kMark = [] {
    // 20 x 12 paper; the mark fills x and y 1 to 3 except (3,3), the top-right corner, leaving 8
    // ink pixels.
    Rows rows(12, std::string(20, '.'));
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x)
            if (!(x == 3 && y == 3)) dot(rows, x, y) = '#';
    return rows;
}();

class CopyMove : public BlockOps {
  protected:

    // One raster of `rows` ('#' ink) at the origin, block mode, no questions
    // of the output writer but the file name.
    void openRows(const Rows& rows, const std::string& name = "plan.tif") {
        // Besides block mode, copies are put down as they are: no merging, no new file, no
        // automatic enlargement, no turn, scale 1.
        write(name, picture(rows));
        open(nlohmann::json::array({at(name)}));
        canvas();
        s__globals.ModifyMode = 1;
        s__globals.MergePixels = 0;
        s__globals.CreateNewFile = 0;
        s__globals.ResizeDestination = 0;
        s__globals.ResizeCopy = 1;
        s__globals.RotationAngle = 0;
        s__globals.ScaleX = s__globals.ScaleY = 1.0;
    }
    // `rows` with the 3 x 3 source (1,1)-(4,4) put down so that source pixel
    // (1 + i, 1 + j) lands on `to(i, j)`.
    template <typename To>
    static Rows pasted(Rows rows, const Rows& source, To to) {
        // Source pixel (1 + i, 1 + j) goes to to(i, j); with to = (7 + i, 5 + j), the mark's (1,1)
        // lands on (7,5).
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                // dot() needs a non-const Rows, so the source is read through a copy.
                Rows copy = source;
                auto [x, y] = to(i, j);
                dot(rows, x, y) = dot(copy, 1 + i, 1 + j);
            }
        return rows;
    }
};

// A copy keeps its block after the first destination, so each further point pastes again and is
// undone on its own.
TEST_F(CopyMove, CopyRepeatsAtEveryDestinationAndEachCopyIsOneUndoStep) {
    openRows(kMark);
    const auto original = fileBytes(path("plan.tif"));
    // The data points are the block's two corners, the anchor and then each destination.
    keys({"pelmend copy", "point 1,1", "point 4,4", "point 1,1", "point 7,5"});
    const Rows once = pasted(kMark, kMark, [](int i, int j) { return std::pair{7 + i, 5 + j}; });
    EXPECT_EQ(rowsOf(path("plan.tif")), once);
    const auto afterOne = fileBytes(path("plan.tif"));
    key("point 12,2");
    EXPECT_EQ(rowsOf(path("plan.tif")), pasted(once, kMark, [](int i, int j) { return std::pair{12 + i, 2 + j}; }));
    // No yes/no question is asked when the whole copy lands on the raster.
    EXPECT_TRUE(questions().empty());
    key("undo");
    EXPECT_EQ(fileBytes(path("plan.tif")), afterOne);
    key("undo");
    EXPECT_EQ(fileBytes(path("plan.tif")), original);
}

// Quarter and half turns are exact, so every pixel of the turned 3 x 3 block can be checked.
TEST_F(CopyMove, RotationByQuarterAndHalfTurnsMapsEveryPixel) {
    struct Case {
        int angle;
        std::function<std::pair<int, int>(int, int)> to;  // source offset (i, j) to destination pixel
    };
    // Anchor (1,1), destination (10,5): the block turns about the anchor.
    const Case cases[] = {
        {90, [](int i, int j) { return std::pair{9 - j, 5 + i}; }},
        {180, [](int i, int j) { return std::pair{9 - i, 4 - j}; }},
        {270, [](int i, int j) { return std::pair{10 + j, 4 - i}; }},
    };
    // The offsets turn about the anchor; at 90 degrees, pixel (1,1) has centre (1.5, 1.5), 1 unit
    // from anchor (1,1) on each axis, which turns to (-0.5, 0.5) and lands at (9.5, 5.5) from
    // (10,5), pixel (9,5) = (9 - 0, 5 + 0).
    for (const Case& c : cases) {
        openRows(kMark);
        s__globals.RotationAngle = c.angle;
        keys({"pelmend copy", "point 1,1", "point 4,4", "point 1,1", "point 10,5"});
        EXPECT_EQ(rowsOf(path("plan.tif")), pasted(kMark, kMark, c.to)) << c.angle;
        // Detaches everything so the next case's openRows writes and attaches a fresh file.
        hostsim::unloadAll();
    }
}

TEST_F(CopyMove, AnOddAngleTurnsTheBlockIntoItsRotatedShape) {
    // A solid 6 x 6 square turned 45 degrees about its lower-left corner
    // becomes a diamond; the corners of its rectangle stay as they were.
    const Rows square = rowsWhere(30, 20, [](int x, int y) { return x >= 1 && x < 7 && y >= 13 && y < 19; });
    openRows(square);
    s__globals.RotationAngle = 45;
    keys({"pelmend copy", "point 1,1", "point 7,7", "point 1,1", "point 20,5"});
    Rows after = rowsOf(path("plan.tif"));
    // The square's diagonal is 6 * sqrt(2) = 8.49, so the diamond reaches 4.24 on each side of x
    // 20 and rises from y 5 to 13.49.
    const double half = 6 / std::sqrt(2.0);  // the diamond spans x 20 +- 4.24, y 5 to 13.49
    // (20,9) lies near the diamond's centre, about 4.24 above its bottom corner at (20,5).
    EXPECT_EQ(dot(after, 20, 9), '#') << "the centre";
    EXPECT_EQ(dot(after, 20, 6), '#');
    // int(20 - 4.24) = 15 at y 5 is a bottom corner of the bounding rectangle, outside the
    // diamond.
    EXPECT_EQ(dot(after, static_cast<int>(20 - half), 5), '.') << "a corner of the rectangle, outside the diamond";
    // int(24.24) - 1 = 23 at y 12 is near the top-right corner of the rectangle.
    EXPECT_EQ(dot(after, static_cast<int>(20 + half) - 1, 12), '.');
    Rows unchanged = after;
    // Blanking the turned block's whole rectangle, x 15 to 24 and y 5 to 13, must leave the
    // original square untouched.
    for (int y = 5; y < 14; ++y)
        for (int x = 15; x < 25; ++x) dot(unchanged, x, y) = '.';
    EXPECT_EQ(unchanged, square) << "nothing outside the turned block changes";
}

// A destination partly off the raster asks whether to enlarge it; Cancel leaves the file, and No
// pastes only the part on the raster.
TEST_F(CopyMove, APartlyOutsideCopyAsksAndNoWritesOnlyTheInsideCancelNothing) {
    openRows(kMark);
    const auto original = fileBytes(path("plan.tif"));
    // To (18,10): columns 18 and 19 of the block's three are on the raster, rows 10 and 11.
    keys({"pelmend copy", "point 1,1", "point 4,4", "point 1,1", "answer cancel", "point 18,10"});
    const std::string question =
        "A portion of the copied data falls outside the boundary of the destination raster file. Would you like to "
        "resize the destination raster file's canvas so the copied data will fit?";
    EXPECT_EQ(questions(), std::vector<std::string>{question});
    EXPECT_EQ(fileBytes(path("plan.tif")), original) << "Cancel changes nothing";
    // The same destination answered No.
    keys({"answer no", "point 18,10"});
    Rows expected = kMark;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) dot(expected, 18 + i, 10 + j) = dot(expected, 1 + i, 1 + j);
    EXPECT_EQ(rowsOf(path("plan.tif")), expected) << "No: the part on the raster";
    EXPECT_FALSE(exists(path("plan-resized.tif")));
}

// Whether asked or set to enlarge without asking, the destination grows into a new file that takes
// over the attachment and is read by later copies.
TEST_F(CopyMove, AnEnlargedDestinationIsANewFileAndLaterCopiesReadFromIt) {
    for (bool asked : {true, false}) {
        openRows(kMark);
        const auto original = fileBytes(path("plan.tif"));
        // ResizeDestination 1 enlarges without the question, so no answer is queued.
        s__globals.ResizeDestination = asked ? 0 : 1;
        keys({"pelmend copy", "point 1,1", "point 4,4", "point 1,1"});
        if (asked) key("answer yes");
        key("point 18,10");
        EXPECT_EQ(questions().size(), asked ? 1u : 0u);
        // 21 x 13: one more column and row of paper; the mark at (18,10).
        Rows enlarged(13, std::string(21, '.'));
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) enlarged[static_cast<std::size_t>(y + 1)][static_cast<std::size_t>(x)] = kMark[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        enlarged = pasted(enlarged, kMark, [](int i, int j) { return std::pair{18 + i, 10 + j}; });
        EXPECT_EQ(rowsOf(path("plan-resized.tif")), enlarged) << asked;
        EXPECT_EQ(fileBytes(path("plan.tif")), original) << "the enlargement is undoable: a new file";
        EXPECT_EQ(rasterOf("plan.tif"), nullptr);
        ASSERT_NE(rasterOf("plan-resized.tif"), nullptr);
        // The copy's source now refers to the enlarged attachment.
        EXPECT_EQ(SourceRaster, rasterOf("plan-resized.tif"));
        // A later copy at (18,-2): the source block is read from the enlarged
        // file, which grows again downwards.
        if (asked) key("answer yes");
        // Destination (10,-2) reaches below the raster, so the enlarged file grows by two rows at
        // the bottom into a second file.
        key("point 10,-2");
        ASSERT_TRUE(exists(path("plan-resized2.tif")));
        Rows twice = enlarged;
        // Two rows of paper are added at the bottom, and the mark lands at y 0 to 2 of the grown
        // file.
        twice.insert(twice.end(), 2, std::string(21, '.'));
        twice = pasted(twice, kMark, [](int i, int j) { return std::pair{10 + i, j}; });
        EXPECT_EQ(rowsOf(path("plan-resized2.tif")), twice) << "y 0 of the enlarged file is the old y -1";
        // The question count includes the one asked for the first enlargement.
        EXPECT_EQ(questions().size(), asked ? 2u : 0u);
        // Two undos, one per enlargement, return the first attachment and its unchanged bytes.
        keys({"undo", "undo"});
        EXPECT_NE(rasterOf("plan.tif"), nullptr) << "undo gives the attachment back";
        EXPECT_EQ(rasterOf("plan-resized.tif"), nullptr);
        EXPECT_EQ(fileBytes(path("plan.tif")), original);
        hostsim::unloadAll();
        // Both enlarged files are removed, so the next pass starts without them.
        std::remove(path("plan-resized.tif").c_str());
        std::remove(path("plan-resized2.tif").c_str());
    }
}

TEST_F(CopyMove, ANewFileHoldsTheUnturnedAreaScaledAtTheDestination) {
    openRows(kMark);
    // Fence mode with a new file: the new raster holds the fence's area as it is, and turn and
    // scale go into its georeference.
    s__globals.ModifyMode = 0;
    s__globals.CreateNewFile = 1;
    s__globals.RotationAngle = 90;
    s__globals.ScaleX = 2.0;
    s__globals.ScaleY = 3.0;
    // A triangle fence: the corner it leaves out becomes canvas.
    keys({"fence place 1,1 4,1 1,4", "pelmend copy", "point 1,1", "file mark.tif", "point 40,40"});
    // Pixels whose centre lies inside the triangle (i + j < 2) keep the mark.
    EXPECT_EQ(rowsOf(path("mark.tif")), (Rows{"...", "#..", "##."})) << "not turned; paper outside the fence";
    DgnRasterP raster = rasterOf("mark.tif");
    ASSERT_NE(raster, nullptr);
    MSRasterGeoReferenceInfo geo{};
    as([&] { mdlRaster_geoReferenceInfoGet(&geo, raster); });
    // Origin at the destination; extents 3 x 2 = 6 and 3 x 3 = 9 units; rotation 90; the pixels
    // themselves stay unturned.
    EXPECT_DOUBLE_EQ(geo.origin.x, 40.0);
    EXPECT_DOUBLE_EQ(geo.origin.y, 40.0);
    EXPECT_DOUBLE_EQ(geo.extentX, 6.0);
    EXPECT_DOUBLE_EQ(geo.extentY, 9.0);
    EXPECT_DOUBLE_EQ(geo.rotation, 90.0);
    // Undo removes the new attachment in one step.
    key("undo");
    EXPECT_EQ(rasterOf("mark.tif"), nullptr) << "the new attachment is one undo step";
}

// A destination on no raster asks whether to create a file; No writes nothing, and Yes writes the
// block into the named file.
TEST_F(CopyMove, NoRasterAtTheDestinationOffersANewFile) {
    openRows(kMark);
    const auto original = fileBytes(path("plan.tif"));
    keys({"pelmend copy", "point 1,1", "point 4,4", "point 1,1", "answer no", "point 60,60"});
    EXPECT_EQ(questions(), std::vector<std::string>{
                               "Block is outside raster boundary. Would you like to create a new raster file?"});
    EXPECT_EQ(fileBytes(path("plan.tif")), original);
    keys({"answer yes", "file far.tif", "point 60,60"});
    // The new file holds the 3 x 3 block as it is, its top-right corner cut.
    EXPECT_EQ(rowsOf(path("far.tif")), (Rows{"##.", "###", "###"}));
}

TEST_F(CopyMove, ACancelledFileDialogWritesNothing) {
    openRows(kMark);
    const auto original = fileBytes(path("plan.tif"));
    s__globals.CreateNewFile = 1;
    // The name dialog is cancelled before the destination is given.
    keys({"pelmend copy", "point 1,1", "point 4,4", "point 1,1", "file cancel", "point 40,40"});
    EXPECT_FALSE(exists(path("plan-copied.tif")));
    // The file name was asked exactly once, and nothing was written or attached.
    EXPECT_EQ(texts("file").size(), 1u) << "the name was asked";
    EXPECT_EQ(fileBytes(path("plan.tif")), original);
    EXPECT_EQ(rasterOf("plan-copied.tif"), nullptr);
}

// The destination (2,2) overlaps the source (1,1)-(4,4); the expected result pastes the original
// pixels over the cleared source.
TEST_F(CopyMove, AMoveClearsItsSourceFirstAlsoWhereTheDestinationOverlapsIt) {
    openRows(kMark);
    keys({"pelmend move", "point 1,1", "point 4,4", "point 1,1", "point 2,2"});
    Rows cleared = kMark;
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x) dot(cleared, x, y) = '.';
    EXPECT_EQ(rowsOf(path("plan.tif")), pasted(cleared, kMark, [](int i, int j) { return std::pair{2 + i, 2 + j}; }));
    // Unlike a copy, the move resets its data points after its one destination.
    EXPECT_EQ(PointCount, 0) << "a move is done once per area";
    key("undo");
    // One undo restores both the cleared source and the overwritten destination.
    EXPECT_EQ(rowsOf(path("plan.tif")), kMark) << "source and destination in one step";
}

// Whether the centre of pixel (i, j) of a 3 x 3 block lies inside the
// triangle (0,0) (3,0) (1.5,3) of the block.
bool inTriangle(int i, int j) {
    // Pixel (1,0) has centre (1.5, 0.5) and lies inside since 0.25 < 1.5 < 2.75; pixel (0,2) has
    // centre (0.5, 2.5) and fails 0.5 > 1.25.
    const double x = i + 0.5, y = j + 0.5;
    return x > 0.5 * y && x < 3 - 0.5 * y;
}

TEST_F(CopyMove, ABlockReplacesAFenceOrMergePixelsMerges) {
    // Ink everywhere in the destination column x 10 to 12.
    const Rows base = [] {
        Rows r = kMark;
        // Column 11 is made all ink, so the destination column x 10 to 12 has prior ink for
        // merging to keep.
        for (int y = 0; y < 12; ++y) dot(r, 11, y) = '#';
        return r;
    }();
    struct Case {
        const char* name;
        bool fence, merge;
        std::function<char(int, int, char, char)> expect;  // (i, j, source, prior) of the 3 x 3 destination
    };
    // A block replaces every destination pixel; merging ORs in the prior ink; a fence takes only
    // the pixels whose centre lies in the triangle.
    const Case cases[] = {
        {"block", false, false, [](int, int, char s, char) { return s; }},
        {"block merged", false, true, [](int, int, char s, char p) { return s == '#' || p == '#' ? '#' : '.'; }},
        // The triangle (1,1) (4,1) (2.5,4): pixels whose centre is inside come from the source.
        {"fence", true, false, [](int i, int j, char s, char p) { return inTriangle(i, j) ? s : p; }},
        {"fence merged", true, true,
         [](int i, int j, char s, char p) { return (inTriangle(i, j) && s == '#') || p == '#' ? '#' : '.'; }},
    };
    for (const Case& c : cases) {
        openRows(base);
        s__globals.MergePixels = c.merge;
        if (c.fence) {
            s__globals.ModifyMode = 0;
            // Relative to the anchor (1,1), the fence (1,1) (4,1) (2.5,4) is the triangle (0,0)
            // (3,0) (1.5,3) that inTriangle tests.
            keys({"fence place 1,1 4,1 2.5,4", "pelmend copy", "point 1,1", "point 10,6"});
        } else {
            keys({"pelmend copy", "point 1,1", "point 4,4", "point 1,1", "point 10,6"});
        }
        Rows expected = base, source = base;
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                dot(expected, 10 + i, 6 + j) = c.expect(i, j, dot(source, 1 + i, 1 + j), dot(source, 10 + i, 6 + j));
        EXPECT_EQ(rowsOf(path("plan.tif")), expected) << c.name;
        // Detaches everything so the next case starts from a freshly written base.
        hostsim::unloadAll();
    }
}

TEST_F(CopyMove, ACopyToARasterOfAnotherDepthIsRefused) {
    write("plan.tif", picture(kMark));
    write("colour.tif", kDepths[3].image(20, 12));
    const auto colour = fileBytes(path("colour.tif"));
    // The 24-bit raster is attached 100 units to the right, so the destination (105,5) falls on
    // it.
    open(nlohmann::json::array({at("plan.tif"), at("colour.tif", 100, 0)}));
    s__globals.ModifyMode = 1;
    keys({"pelmend copy", "point 1,1", "point 4,4", "point 1,1", "point 105,5"});
    // The depth mismatch is reported in a plain message box, and the colour file keeps its bytes.
    EXPECT_EQ(texts("box"), std::vector<std::string>{"Color depth of source file doesn't match color depth of "
                                                     "destination file. Operation is impossible."});
    EXPECT_EQ(fileBytes(path("colour.tif")), colour);
    // The copy keeps its source and waits for another destination.
    EXPECT_EQ(PointCount, 1) << "the copy waits for another destination";
}

class CopyDepths : public CopyMove, public testing::WithParamInterface<Depth> {};

// A move on every depth: the source becomes canvas and the destination takes the source's exact
// colours.
TEST_P(CopyDepths, ABlockCopyCarriesEveryPixelsColour) {
    const Depth& d = GetParam();
    openDepth(d, 12, 10);
    s__globals.ModifyMode = 1;
    s__globals.MergePixels = 0;
    s__globals.RotationAngle = 0;
    s__globals.ScaleX = s__globals.ScaleY = 1.0;
    const std::string file = path(fileOf(d));
    const auto original = fileBytes(file);
    Colours expected = coloursOf(file);
    const Colours before = expected;
    // The source (1,1)-(4,4) and the destination (7,5)-(10,8) do not overlap.
    keys({"pelmend move", "point 1,1", "point 4,4", "point 1,1", "point 7,5"});
    // pixel() needs a non-const table, so the untouched colours are read through a copy.
    Colours source = before;
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 4; ++x) pixel(expected, x, y) = canvasOf(d);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) pixel(expected, 7 + x, 5 + y) = pixel(source, 1 + x, 1 + y);
    EXPECT_EQ(coloursOf(file), expected);
    key("undo");
    EXPECT_EQ(fileBytes(file), original);
}

INSTANTIATE_TEST_SUITE_P(Depths, CopyDepths, testing::ValuesIn(kDepths),
                         [](const testing::TestParamInfo<Depth>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- resize

class Resize : public BlockOps {
  protected:
    // Margins in the order of ResizeMargins: bottom, top, left, right.
    void margins(int bottom, int top, int left, int right) {
        // Written straight into the host's margins in its order: bottom, top, left, right.
        const std::int32_t m[4] = {bottom, top, left, right};
        std::memcpy(s__globals.ResizeMargins, m, sizeof m);
    }
    std::vector<int> marginsNow() const {
        return {s__globals.ResizeMargins[0], s__globals.ResizeMargins[1], s__globals.ResizeMargins[2],
                s__globals.ResizeMargins[3]};
    }
};

class ResizeDepths : public Resize, public testing::WithParamInterface<Depth> {};

// Typed margins, positive to add canvas and negative to cut, resize in place; the origin moves so
// the kept pixels stay where they were.
TEST_P(ResizeDepths, TypedMarginsAddCanvasOrCutAndTheRasterStaysInPlace) {
    const Depth& d = GetParam();
    const std::string name = fileOf(d), file = path(name);
    struct Case {
        int bottom, top, left, right;
    };
    // Growth on three sides, a cut on all four, and a mix of the two.
    for (const Case& c : {Case{2, 1, 3, 0}, Case{-2, -1, -3, -4}, Case{1, -2, -1, 2}}) {
        openDepth(d, 12, 10);
        const auto original = fileBytes(file);
        const Colours before = coloursOf(file);
        s__globals.ResizeCopy = 0;
        key("pelmend resize");
        margins(c.bottom, c.top, c.left, c.right);
        key("pelmend resize apply");
        // Case {2, 1, 3, 0} gives 15 x 13 pixels, and {-2, -1, -3, -4} gives 5 x 7.
        const int w = 12 + c.left + c.right, h = 10 + c.top + c.bottom;
        Colours expected(static_cast<std::size_t>(h), std::vector<Rgb>(static_cast<std::size_t>(w), canvasOf(d)));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // New pixel (x, y) shows old pixel (x - left, y - bottom); with left 3 and bottom
                // 2, new (3,2) shows old (0,0), and pixels with no old one stay canvas.
                const int sx = x - c.left, sy = y - c.bottom;  // y up in both
                if (sx >= 0 && sx < 12 && sy >= 0 && sy < 10) {
                    Colours copy = before;
                    pixel(expected, x, y) = pixel(copy, sx, sy);
                }
            }
        EXPECT_EQ(coloursOf(file), expected) << c.bottom << c.top << c.left << c.right;
        EXPECT_EQ(fileBytes(path("plan-" + std::string(d.name) + "-backup.tif")), original);
        MSRasterGeoReferenceInfo geo{};
        as([&] { mdlRaster_geoReferenceInfoGet(&geo, rasterOf(name)); });
        // The origin moves by the left and bottom margins; with left 3 it lands at x -3, keeping
        // old pixel (0,0) at (0,0).
        EXPECT_DOUBLE_EQ(geo.origin.x, -c.left);
        EXPECT_DOUBLE_EQ(geo.origin.y, -c.bottom);
        EXPECT_DOUBLE_EQ(geo.extentX, w);
        hostsim::unloadAll();
        // Each case's backup is removed before the next case is opened.
        std::remove(path("plan-" + std::string(d.name) + "-backup.tif").c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, ResizeDepths, testing::ValuesIn(kDepths),
                         [](const testing::TestParamInfo<Depth>& i) { return std::string(i.param.name); });

TEST_F(Resize, AutomaticCanvasIsTheRastersBackground) {
    // 24-bit: mostly (200, 210, 220), one dark pixel.
    imagefile::Image img = imagefile::blank(6, 4, 24);
    for (std::size_t i = 0; i < img.pixels.size(); i += 3) {
        img.pixels[i] = 200;
        img.pixels[i + 1] = 210;
        img.pixels[i + 2] = 220;
    }
    // Only the first stored pixel, the top left, is made black.
    img.pixels[0] = img.pixels[1] = img.pixels[2] = 0;
    write("photo.tif", img);
    open(nlohmann::json::array({at("photo.tif")}));
    // CanvasAuto 1 takes the canvas from the raster instead of the fixed colour.
    s__globals.CanvasAuto = 1;
    s__globals.ResizeCopy = 0;
    key("pelmend resize");
    margins(0, 0, 0, 2);
    key("pelmend resize apply");
    const Colours after = coloursOf(path("photo.tif"));
    ASSERT_EQ(after[0].size(), 8u);
    // The added columns take (200, 210, 220), the colour of every pixel but one, and the dark
    // pixel stays put.
    EXPECT_EQ(after[0][7], (Rgb{200, 210, 220}));
    EXPECT_EQ(after[3][6], (Rgb{200, 210, 220}));
    EXPECT_EQ(after[0][0], (Rgb{0, 0, 0}));
}

TEST_F(Resize, DraggedEdgesStopAtTheOppositeEdgeAndAResetPutsTheAmountsBack) {
    write("plan.tif", picture(kMark));
    // With ResizeText1 reading "20 x 12", the dragged amounts below are in whole pixels.
    open(nlohmann::json::array({at("plan.tif")}));  // 20 x 12; view 1 shows it whole
    key("pelmend resize");
    EXPECT_EQ(std::string(s__globals.ResizeText1), "20 x 12");
    // Grab the right edge at its handle (20, 6) and drag it out, then drop.
    keys({"cursor 20,6", "point 20,6", "cursor 25.7,6", "point 25.7,6"});
    EXPECT_EQ(marginsNow(), (std::vector<int>{0, 0, 0, 5}));
    EXPECT_EQ(std::string(s__globals.ResizeText2), "25 x 12");
    // Drag it past the left edge: it stops where it last was right of it.
    keys({"point 25,6", "cursor 3,6", "cursor -5,6", "point -5,6"});
    EXPECT_EQ(marginsNow(), (std::vector<int>{0, 0, 0, -17}));
    // The left edge cannot pass the right edge (at x 3) either; the top edge
    // (handle (2.5, 12) now) not the bottom one.
    keys({"cursor 0,6", "point 0,6", "cursor 3.5,6", "cursor 2,6", "point 2,6"});
    EXPECT_EQ(marginsNow(), (std::vector<int>{0, 0, -2, -17}));
    // The top edge stops at y -3 no further than the bottom edge; the later 4 is accepted, so the
    // top margin becomes 12 - 8 = 4.
    keys({"point 2.5,12", "cursor 2.5,-3", "cursor 2.5,4", "point 2.5,4"});
    EXPECT_EQ(marginsNow(), (std::vector<int>{0, -8, -2, -17}));
    // Grab the bottom edge (2.5, 0), drag, type a left amount meanwhile,
    // reset: the bottom goes back, the typed amount stays.
    keys({"point 2.5,0", "cursor 2.5,-3"});
    EXPECT_EQ(s__globals.ResizeMargins[0], 3);
    // A left amount typed while dragging, announced the way the test calls the change handler.
    s__globals.ResizeMargins[2] = 1;
    as([] { v_resizeMarginChanged(3); });
    // Reset undoes only the drag in progress: the bottom goes back to 0, and the typed left amount
    // stays.
    key("reset");
    EXPECT_EQ(marginsNow(), (std::vector<int>{0, -8, 1, -17}));
    // Width 20 + 1 - 17 = 4 and height 12 - 8 = 4.
    EXPECT_EQ(std::string(s__globals.ResizeText2), "4 x 4");
    // The outline and the handles are in the view while dragging: the
    // grabbed right edge's handle red, the outline black at the new right
    // edge (x 5 of the 20 design units the 512 pixels of the view show).
    keys({"point 3,2", "cursor 5,2", "view export 1 " + path("drag.png")});
    const Colours view = coloursOf(path("drag.png"));
    // Counts pixels of colour c in columns [x0, x1) over every row of the exported view.
    const auto count = [&](Rgb c, std::size_t x0, std::size_t x1) {
        int n = 0;
        for (const auto& row : view)
            for (std::size_t x = x0; x < x1 && x < row.size(); ++x) n += row[x] == c;
        return n;
    };
    // x 5 of 20 design units across 512 view pixels is about pixel 128, so the grabbed handle
    // shows near there.
    EXPECT_GT(count(Rgb{255, 0, 0}, 110, 150), 0) << "the grabbed handle";
    EXPECT_EQ(count(Rgb{255, 0, 0}, 0, 100), 0) << "only there";
    // At least 20 black pixels in columns 126 to 129 make up the outline's vertical right edge.
    EXPECT_GT(count(Rgb{0, 0, 0}, 126, 130), 20) << "the outline's right edge at x 5";
    key("cursor 6,2");
    key("view export 1 " + path("drag2.png"));
    const Colours moved = coloursOf(path("drag2.png"));
    int left = 0;
    // After the cursor moves to 6, column 127 keeps at most a few black pixels, so the outline
    // drawn there before has been erased.
    for (const auto& row : moved) left += row[127] == (Rgb{0, 0, 0});
    EXPECT_LT(left, 5) << "the former outline is erased";
    // Ends the resize without applying it.
    key("pelmend resize cancel");
}

TEST_F(Resize, SizeTextsGroupDigitsAsTheLocaleSays) {
    // Needs a locale that groups thousands with commas; the test fails rather than passes if the
    // system has none.
    ASSERT_TRUE(groupingLocaleAvailable()) << "localedef cannot build en_US.UTF-8 here";
    write("big.tif", picture(rowsWhere(1500, 1200, [](int x, int y) { return x == y; })));
    // The locale is in force only while the file is opened and the tool started, so the size texts
    // are formatted then; it is reset to "C" before the checks.
    std::setlocale(LC_ALL, "en_US.UTF-8");
    open(nlohmann::json::array({at("big.tif")}));
    key("pelmend resize");
    std::setlocale(LC_ALL, "C");
    // 1500 x 1200 pixels, grouped as "1,500 x 1,200".
    EXPECT_EQ(std::string(s__globals.ResizeText1), "1,500 x 1,200");
    EXPECT_EQ(std::string(s__globals.ResizeText2), "1,500 x 1,200");
}

TEST_F(Resize, ApplyWithoutARunningResizeDoesNothing) {
    write("plan.tif", picture(kMark));
    const auto original = fileBytes(path("plan.tif"));
    open(nlohmann::json::array({at("plan.tif")}));
    margins(3, 3, 3, 3);
    key("pelmend resize apply");
    EXPECT_EQ(fileBytes(path("plan.tif")), original);
    // Nothing happens at all: no file change and no host record.
    EXPECT_TRUE(hostsim::records().empty());
    // Reset ends the resize tool, so a later apply again does nothing.
    keys({"pelmend resize", "reset", "pelmend resize apply"});
    EXPECT_EQ(fileBytes(path("plan.tif")), original) << "the tool ended";
}

TEST_F(Resize, AnUndoableResizeIsANewFileAndUndoGivesTheAttachmentBack) {
    write("plan.tif", picture(kMark));
    const auto original = fileBytes(path("plan.tif"));
    open(nlohmann::json::array({at("plan.tif")}));
    s__globals.ResizeCopy = 1;
    key("pelmend resize");
    margins(1, 1, 1, 1);
    key("pelmend resize apply");
    EXPECT_EQ(fileBytes(path("plan.tif")), original);
    // 12 rows plus a margin of 1 at the top and the bottom.
    EXPECT_EQ(rowsOf(path("plan-resized.tif")).size(), 14u);
    // The resized file takes over the attachment until undo.
    EXPECT_EQ(rasterOf("plan.tif"), nullptr);
    key("undo");
    EXPECT_NE(rasterOf("plan.tif"), nullptr);
    EXPECT_EQ(rasterOf("plan-resized.tif"), nullptr);
}

TEST_F(Resize, AFailedWriteKeepsTheOriginalAndSaysWhy) {
    for (const char* fault : {"fault disk-full on"}) {
        write("plan.tif", picture(kMark));
        const auto original = fileBytes(path("plan.tif"));
        open(nlohmann::json::array({at("plan.tif")}));
        s__globals.ResizeCopy = 0;
        key("pelmend resize");
        margins(2, 2, 2, 2);
        // The fault is on only around the apply and cleared afterwards.
        keys({fault, "pelmend resize apply", "fault clear"});
        EXPECT_EQ(fileBytes(path("plan.tif")), original) << fault;
        ASSERT_FALSE(center().empty()) << fault;
        // The original file keeps its bytes and stays attached, and the centre message names the
        // failure.
        EXPECT_NE(center().back().find("Unable to save output raster <"), std::string::npos) << center().back();
        EXPECT_NE(rasterOf("plan.tif"), nullptr);
        hostsim::unloadAll();
    }
}

}  // namespace
}  // namespace toolstest
