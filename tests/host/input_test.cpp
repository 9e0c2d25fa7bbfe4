// What the host takes from outside: design files that nest too deep or hold
// numbers out of range, a view export with coordinates far off the canvas,
// and a raster file larger than the pixel limit, whose reads answer the
// insufficient-memory status.
#include "host_fixture.h"

#include <cstdlib>
#include <fstream>

using hosttest::HostFixture;
using nlohmann::json;

namespace {

class HostInput : public HostFixture {
  protected:
    // The text is written as is, so it need not be valid JSON; the result is the host's error
    // string, empty on success.
    std::string openText(const std::string& text) {
        std::ofstream(path("design.json")) << text;
        return hostsim::openDesign(path("design.json"));
    }
};

TEST_F(HostInput, DeeplyNestedDesignIsRefusedWithItsName) {
    for (std::size_t depth : {65u, 100000u}) {
        // The models member holds depth nested empty arrays; 65 is just past the limit, and 100000
        // checks that a very deep text gets the same message.
        const std::string text = "{\"models\": " + std::string(depth, '[') + std::string(depth, ']') + "}";
        const std::string err = openText(text);
        EXPECT_EQ(err, path("design.json") + ": not a design file: nested deeper than 64 levels") << depth;
    }
    // 64 levels are a design file's business: here an unknown member, kept.
    std::string kept = "{\"models\": [], \"notes\": " + std::string(62, '[') + std::string(62, ']') + "}";
    EXPECT_EQ(openText(kept), "");
}

TEST_F(HostInput, NumbersOutOfRangeNameTheMember) {
    // Every case attaches this two-pixel TIFF, so the raster entry itself is valid and the failing
    // member is the one under test.
    writeImage("a.tif", hosttest::bitImage({"#."}, imagefile::FileType::Tiff));
    const json raster{{"file", "a.tif"}, {"extent", {2, 1}}};
    struct Case {
        const char* label;
        json design;
        const char* error;
    };
    // model() builds the default model and merges extra members into it with update, which
    // overwrites keys of the same name.
    const auto model = [&](json extra) {
        json m{{"name", "Default"}, {"rasters", json::array({raster})}};
        m.update(extra);
        return m;
    };
    // With one model the active model index range is 0 to 0, so 1e20, -1 and 0.5 each fail, the
    // last for not being whole.
    const Case cases[] = {
        {"active model 1e20", json{{"models", {model(json::object())}}, {"activeModel", 1e20}},
         "activeModel must be a whole number from 0 to 0"},
        {"active model -1", json{{"models", {model(json::object())}}, {"activeModel", -1}},
         "activeModel must be a whole number from 0 to 0"},
        {"active model 0.5", json{{"models", {model(json::object())}}, {"activeModel", 0.5}},
         "activeModel must be a whole number from 0 to 0"},
        {"element colour 1e20",
         json{{"models", {model({{"elements", {{{"type", "line"}, {"color", 1e20}, {"points", {{0, 0}, {1, 1}}}}}}})}}},
         "models[0].elements[0].color must be a whole number from 0 to 255"},
        {"element style text",
         json{{"models", {model({{"elements", {{{"type", "line"}, {"style", "dashed"}, {"points", {{0, 0}, {1, 1}}}}}}})}}},
         "models[0].elements[0].style must be a whole number"},
        {"display colour 256",
         json{{"models", {{{"name", "Default"}, {"rasters", {{{"file", "a.tif"}, {"display", {{"foreground", {0, 256, 0}}}}}}}}}}},
         "models[0].rasters[0].display.foreground[1] must be a whole number from 0 to 255"},
        {"background index 1e300",
         json{{"models", {{{"name", "Default"}, {"rasters", {{{"file", "a.tif"}, {"backgroundIndex", 1e300}}}}}}}},
         "models[0].rasters[0].backgroundIndex must be a whole number from 0 to 255"},
        {"view number 9", json{{"models", {model(json::object())}}, {"views", {{{"number", 9}}}}},
         "views[0].number must be a whole number from 1 to 8"},
        // Found by the design fuzzer: a view number 0 (read as unsigned) indexed view -1.
        {"view number 0", json{{"models", {model(json::object())}}, {"views", {{{"number", 0}}}}},
         "views[0].number must be a whole number from 1 to 8"},
    };
    // Each case checks that the error begins with the file path and a colon, names the member, and
    // leaves no active model.
    for (const Case& c : cases) {
        const std::string err = openText(c.design.dump());
        // rfind from position 0 can match only at the start, so a result of 0 means the path
        // prefix is there.
        EXPECT_EQ(err.rfind(path("design.json") + ": ", 0), 0u) << c.label << ": " << err;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.label << ": " << err;
        EXPECT_FALSE(mdlModelRef_getActive()) << c.label;
    }
}

// View 1 spans 10 by 10 units and is exported at 10 by 10 pixels, one unit per pixel, with image
// rows counted down from the top: design y 2 is near row 8 and y 8 near row 2.
TEST_F(HostInput, ViewExportDrawsAFenceFarOffTheCanvas) {
    ASSERT_EQ(openText(json{{"models", {{{"name", "Default"}}}},
                            {"views", {{{"number", 1}, {"origin", {0, 0}}, {"extent", {10, 10}}}}}}
                           .dump()),
              "");
    // The fence's right edge lies at 1e308: only the part over the view is drawn.
    ASSERT_EQ(hostsim::keyin("fence place 2,2 1e308,2 1e308,8 2,8"), "");
    ASSERT_EQ(hostsim::keyin("view export 1 " + path("view.png") + " 10 10"), "");
    const imagefile::Image view = imagefile::read(path("view.png"));
    // at() reads one RGB pixel: three bytes per pixel, so column x starts at byte 3 * x of its
    // row.
    const auto at = [&](int x, int y) {
        const std::uint8_t* p = view.row(y) + 3 * x;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> magenta{255, 0, 255}, white{255, 255, 255};
    EXPECT_EQ(at(5, 8), magenta);  // the bottom edge, y 2
    EXPECT_EQ(at(5, 2), magenta);  // the top edge, y 8
    EXPECT_EQ(at(2, 5), magenta);  // the left edge, x 2
    // The fence is drawn as an outline, so its interior keeps the white background.
    EXPECT_EQ(at(5, 5), white);    // inside
}

TEST_F(HostInput, RasterPastThePixelLimitAnswersInsufficientMemory) {
    // 40 by 30 is 1200 pixels, above the 1000 limit set next; 10 by 10 is 100 and stays within it.
    writeImage("big.png", imagefile::blank(40, 30, 8));
    writeImage("small.png", imagefile::blank(10, 10, 8));
    ::setenv(imagefile::kMaxPixelsVariable, "1000", 1);
    // The design still opens and lists the large raster; the limit shows only when its pixels are
    // read.
    openDesign(json::array({json{{"file", "big.png"}, {"extent", {40, 30}}}}));
    DgnRasterP big = raster(0);
    ASSERT_TRUE(big);
    std::vector<std::uint8_t> buffer(100);
    MSRasterBlockFormat format{};
    format.colorMode = RASTERCOLOR_GRAY;
    // A 10 by 10 gray request into a 100-byte buffer, one byte per pixel.
    MSRasterRect rect{0, 0, 10, 10};
    Point2d size{10, 10};
    EXPECT_EQ(mdlRaster_bitmapGet(buffer.data(), buffer.size(), &format, &rect, &size, big), MDLERR_INSFMEMORY);
    DgnRasterP opened = nullptr;
    // wide() widens byte by byte, which carries over the temporary folder's ASCII path unchanged.
    const auto wide = [&](const std::string& file) {
        const std::string full = path(file);
        return std::u16string(full.begin(), full.end());
    };
    const std::u16string name = wide("big.png");
    // Opening the file directly meets the same limit and answers MDLERR_INSFMEMORY, not a read
    // failure.
    EXPECT_EQ(mdlRaster_fileOpen(&opened, name.c_str(), mdlModelRef_getActive(), 3, 0), MDLERR_INSFMEMORY);
    // A damaged file stays a failed read.
    std::ofstream(path("damaged.png")) << "\x89PNG\r\n\x1a\n and no more";
    const std::u16string damaged = wide("damaged.png");
    // The damaged file has a PNG signature and no image data; it answers MDLERR_READFAILED, so the
    // two statuses stay apart.
    EXPECT_EQ(mdlRaster_fileOpen(&opened, damaged.c_str(), mdlModelRef_getActive(), 3, 0), MDLERR_READFAILED);
    // Within the limit the same calls read.
    const std::u16string small = wide("small.png");
    EXPECT_EQ(mdlRaster_fileOpen(&opened, small.c_str(), mdlModelRef_getActive(), 3, 0), 0);
    ::unsetenv(imagefile::kMaxPixelsVariable);
}

}  // namespace
