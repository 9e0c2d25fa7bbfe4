// Drawing through the Linux GDI layer on small monochrome sections, compared
// with pictures worked out by hand ('#' black, '.' white).
#include <windows.h>
#include <win32sim.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Picture = std::vector<std::string>;

// A bottom-up DIB section of `bits` per pixel in a memory context, white.
class Sheet {
public:
    Sheet(int width, int height, WORD bits = 1) : width_(width), height_(height), bits_(bits) {
        std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
        h->biSize = sizeof(BITMAPINFOHEADER);
        h->biWidth = width;
        h->biHeight = height;
        h->biPlanes = 1;
        h->biBitCount = bits;
        auto* table = reinterpret_cast<RGBQUAD*>(h + 1);
        for (int i = 0; i < 256; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        if (bits == 1) table[1] = RGBQUAD{255, 255, 255, 0};
        dc = CreateCompatibleDC(nullptr);
        void* p = nullptr;
        bitmap_ = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &p, nullptr, 0);
        bits_p = static_cast<BYTE*>(p);
        stride_ = ((width * bits + 31) / 32) * 4;
        std::memset(bits_p, 0xFF, static_cast<std::size_t>(stride_) * height);
        old_ = SelectObject(dc, bitmap_);
    }
    ~Sheet() {
        SelectObject(dc, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc);
    }
    unsigned pixel(int x, int y) const {
        const BYTE* row = bits_p + static_cast<std::size_t>(height_ - 1 - y) * stride_;
        return bits_ == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x];
    }
    Picture picture() const {
        Picture p;
        for (int y = 0; y < height_; ++y) {
            std::string row;
            for (int x = 0; x < width_; ++x) row += pixel(x, y) ? '.' : '#';
            p.push_back(row);
        }
        return p;
    }
    HDC dc = nullptr;
    BYTE* bits_p = nullptr;

private:
    int width_, height_;
    WORD bits_;
    int stride_ = 0;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

HPEN geometric(int width, std::vector<DWORD> dashes = {}, COLORREF colour = 0) {
    LOGBRUSH b{BS_SOLID, colour, 0};
    DWORD style = PS_GEOMETRIC | PS_ENDCAP_FLAT | (dashes.empty() ? PS_SOLID : PS_USERSTYLE);
    return ExtCreatePen(style, static_cast<DWORD>(width), &b, static_cast<DWORD>(dashes.size()),
                        dashes.empty() ? nullptr : dashes.data());
}

struct Case {
    const char* name;
    int width, height;
    std::function<void(HDC)> draw;
    Picture expected;
};

// Test names show the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class GdiPictures : public ::testing::TestWithParam<Case> {};

TEST_P(GdiPictures, DrawAsWorkedOutByHand) {
    const Case& c = GetParam();
    std::size_t objects = win32sim::liveGdiObjects();
    {
        Sheet sheet(c.width, c.height);
        c.draw(sheet.dc);
        EXPECT_TRUE(GdiFlush());
        EXPECT_EQ(sheet.picture(), c.expected) << c.name;
    }
    EXPECT_EQ(win32sim::liveGdiObjects(), objects) << c.name << ": pens, brushes or regions left behind";
}

// Selects `pen`, draws, puts the stock pen back and deletes it.
void withPen(HDC dc, HPEN pen, const std::function<void()>& draw) {
    ASSERT_NE(pen, nullptr);
    HGDIOBJ old = SelectObject(dc, pen);
    draw();
    SelectObject(dc, old);
    DeleteObject(pen);
}

const Case kCases[] = {
    // Steps from the start; the exact half at x = 6 goes to the smaller row;
    // the cosmetic pen leaves the last pixel out.
    {"cosmetic", 14, 3,
     [](HDC dc) {
         MoveToEx(dc, 0, 0, nullptr);
         LineTo(dc, 12, 1);
     },
     {"#######.......", //
      ".......#####..", //
      ".............."}},
    // A geometric pen of width 1 keeps the end pixel, except on an axis.
    {"geometric_thin", 14, 4,
     [](HDC dc) {
         withPen(dc, geometric(1), [&] {
             POINT slope[] = {{0, 0}, {12, 1}};
             Polyline(dc, slope, 2);
             POINT back[] = {{12, 3}, {0, 3}};
             Polyline(dc, back, 2);
         });
     },
     {"#######.......", //
      ".......######.", //
      "..............", //
      ".############."}},
    // Width 2 diagonal: the parallelogram (1,3) (3,1) (7,5) (5,7), flat ends.
    {"wide_diagonal", 9, 8,
     [](HDC dc) {
         withPen(dc, geometric(2), [&] {
             MoveToEx(dc, 2, 2, nullptr);
             LineTo(dc, 6, 6);
         });
     },
     {".........", //
      ".........", //
      "..##.....", //
      ".####....", //
      "..####...", //
      "...####..", //
      "....##...", //
      "........."}},
    // Width 3: a horizontal run x 1..5 on rows 1..3, a vertical one on
    // columns 5..7, and the 3-pixel disc (rows 1, 3, 1) at the corner.
    {"wide_join", 9, 8,
     [](HDC dc) {
         withPen(dc, geometric(3), [&] {
             POINT p[] = {{1, 2}, {6, 2}, {6, 7}};
             Polyline(dc, p, 3);
         });
     },
     {".........", //
      ".######..", //
      ".#######.", //
      ".#######.", //
      ".....###.", //
      ".....###.", //
      ".....###.", //
      "........."}},
    // {3, 2}: the phase runs on round the corner; a styled pen keeps no end pixel.
    {"dashes_turn_the_corner", 6, 5,
     [](HDC dc) {
         withPen(dc, geometric(1, {3, 2}), [&] {
             POINT p[] = {{0, 0}, {4, 0}, {4, 4}};
             Polyline(dc, p, 3);
         });
     },
     {"###...", //
      "....#.", //
      "....#.", //
      "....#.", //
      "......"}},
    // An odd count swaps on and off on its second pass: on 1, off 2, on 1,
    // then off 1, on 2, off 1.
    {"odd_dash_count", 12, 1,
     [](HDC dc) {
         withPen(dc, geometric(1, {1, 2, 1}), [&] {
             POINT p[] = {{0, 0}, {12, 0}};
             Polyline(dc, p, 2);
         });
     },
     {"#..#.##.#..#"}},
    // The pen is null; the brush fills points inside, left and top edges in.
    {"polygon_fill", 9, 7,
     [](HDC dc) {
         HGDIOBJ pen = SelectObject(dc, GetStockObject(NULL_PEN));
         HGDIOBJ brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
         POINT square[] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
         Polygon(dc, square, 4);
         POINT diamond[] = {{6, 2}, {8, 4}, {6, 6}, {4, 4}};
         Polygon(dc, diamond, 4);
         SelectObject(dc, pen);
         SelectObject(dc, brush);
     },
     {".........", //
      ".###.....", //
      ".###.....", //
      ".###.##..", //
      "....####.", //
      ".....##..", //
      "........."}},
    // A square XOR a smaller square: a frame; OR a triangle beside it.
    {"regions", 12, 8,
     [](HDC dc) {
         POINT outer[] = {{0, 0}, {6, 0}, {6, 6}, {0, 6}};
         POINT inner[] = {{2, 2}, {4, 2}, {4, 4}, {2, 4}};
         POINT step[] = {{7, 1}, {11, 1}, {11, 5}};
         HRGN a = CreatePolygonRgn(outer, 4, ALTERNATE), b = CreatePolygonRgn(inner, 4, ALTERNATE);
         HRGN c = CreatePolygonRgn(step, 3, ALTERNATE);
         EXPECT_EQ(CombineRgn(a, a, b, RGN_XOR), COMPLEXREGION);
         EXPECT_EQ(CombineRgn(a, a, c, RGN_OR), COMPLEXREGION);
         HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
         EXPECT_TRUE(FillRgn(dc, a, black));
         DeleteObject(black);
         DeleteObject(a);
         DeleteObject(b);
         DeleteObject(c);
     },
     {"######......", //
      "######.####.", //
      "##..##..###.", //
      "##..##...##.", //
      "######....#.", //
      "######......", //
      "............", //
      "............"}},
    // A line from far away: only its pixels inside the sheet are visited.
    {"far_away", 6, 6,
     [](HDC dc) {
         MoveToEx(dc, -100000000, -100000000, nullptr);
         LineTo(dc, 100000000, 100000000);
     },
     {"#.....", //
      ".#....", //
      "..#...", //
      "...#..", //
      "....#.", //
      ".....#"}},
    // Pens and brushes of any colour but white are black on a monochrome sheet.
    {"monochrome_colours", 4, 2,
     [](HDC dc) {
         HBRUSH nearWhite = CreateSolidBrush(RGB(254, 254, 254)), white = CreateSolidBrush(RGB(255, 255, 255));
         HGDIOBJ pen = SelectObject(dc, GetStockObject(NULL_PEN));
         HGDIOBJ old = SelectObject(dc, nearWhite);
         POINT left[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
         Polygon(dc, left, 4);
         SelectObject(dc, white);
         POINT right[] = {{1, 0}, {3, 0}, {3, 1}, {1, 1}};
         Polygon(dc, right, 4);
         SelectObject(dc, old);
         SelectObject(dc, pen);
         DeleteObject(nearWhite);
         DeleteObject(white);
     },
     {"#...", //
      "##.."}},
};

INSTANTIATE_TEST_SUITE_P(Scenes, GdiPictures, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(GdiColours, EightBitsTakeTheNearestEntryLowestFirst) {
    Sheet sheet(4, 1, 8);
    struct {
        COLORREF colour;
        unsigned index;
    } cases[] = {{RGB(255, 0, 0), 0x55}, {RGB(255, 192, 203), 0xD9}, {RGB(1, 0, 0), 0}, {RGB(2, 0, 0), 1}};
    for (const auto& c : cases) {
        HBRUSH b = CreateSolidBrush(c.colour);
        POINT p[] = {{0, 0}, {4, 0}, {4, 1}, {0, 1}};
        HGDIOBJ pen = SelectObject(sheet.dc, GetStockObject(NULL_PEN)), old = SelectObject(sheet.dc, b);
        Polygon(sheet.dc, p, 4);
        SelectObject(sheet.dc, old);
        SelectObject(sheet.dc, pen);
        DeleteObject(b);
        EXPECT_EQ(sheet.pixel(3, 0), c.index) << std::hex << c.colour;
    }
}

// Fills the whole sheet with a solid brush of `colour`, no pen.
void paint(const Sheet& sheet, int width, COLORREF colour) {
    HBRUSH b = CreateSolidBrush(colour);
    HGDIOBJ pen = SelectObject(sheet.dc, GetStockObject(NULL_PEN)), old = SelectObject(sheet.dc, b);
    POINT p[] = {{0, 0}, {width, 0}, {width, 1}, {0, 1}};
    Polygon(sheet.dc, p, 4);
    SelectObject(sheet.dc, old);
    SelectObject(sheet.dc, pen);
    DeleteObject(b);
}

TEST(GdiColours, TrueColourRowsHoldBlueGreenRed) {
    Sheet sheet(2, 1, 24);
    paint(sheet, 2, RGB(1, 2, 3));
    EXPECT_EQ(std::vector<BYTE>(sheet.bits_p, sheet.bits_p + 6), (std::vector<BYTE>{3, 2, 1, 3, 2, 1}));
    EXPECT_EQ(sheet.bits_p[6], 0xFF) << "row padding written";
}

TEST(GdiColours, MonochromeOffTableColoursTakeThePixelOppositeTheBackground) {
    Sheet sheet(8, 1);
    paint(sheet, 8, RGB(192, 192, 192));
    EXPECT_EQ(sheet.picture(), (Picture{"########"}));
    EXPECT_EQ(SetBkColor(sheet.dc, RGB(0, 0, 0)), RGB(255, 255, 255));
    paint(sheet, 4, RGB(192, 192, 192));
    paint(sheet, 2, RGB(0, 0, 0));  // in the table: black whatever the background
    EXPECT_EQ(sheet.picture(), (Picture{"##..####"}));
}

TEST(GdiObjects, SelectedPenDeletedLaterAndRefusedStylesKeepThePenBefore) {
    std::size_t objects = win32sim::liveGdiObjects();
    Sheet sheet(4, 2);
    HPEN pen = geometric(1);
    HGDIOBJ old = SelectObject(sheet.dc, pen);
    EXPECT_EQ(old, GetStockObject(BLACK_PEN));
    EXPECT_TRUE(DeleteObject(pen));  // still selected: it goes when released
    // All-zero dashes: refused, and the context keeps drawing with the pen before.
    SetLastError(0);
    EXPECT_EQ(geometric(2, {0, 0}), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    POINT p[] = {{0, 0}, {3, 1}};
    EXPECT_TRUE(Polyline(sheet.dc, p, 2));
    EXPECT_EQ(sheet.picture(), (Picture{"##..", "..##"}));
    EXPECT_FALSE(Polyline(sheet.dc, p, 1));
    SelectObject(sheet.dc, old);
    EXPECT_EQ(win32sim::liveGdiObjects(), objects + 2);  // the sheet's context and section
    EXPECT_EQ(SelectObject(sheet.dc, pen), nullptr);      // gone now
}

}  // namespace
