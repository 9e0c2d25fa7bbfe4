// gdi_bench: the Linux GDI layer drawing what the stamp tool draws, on the
// surface the stamp draws into: a DIB section of an A0 sheet at 400 dpi
// (13,244 x 18,724 pixels) selected into a memory device context.
//
// Each case draws 10,000 lines whose ends lie anywhere on the sheet (seeded,
// the same lines for every case) with one geometric flat-cap pen, the pen the
// stamp makes, then GdiFlush; the median of kRuns runs is printed with the
// pixels painted per second. A second grid draws 10,000 short lines (up to
// 400 pixels, the size of a sheet's annotations) and 2,000 filled polygons.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <time.h>
#include <cmath>
#include <string>
#include <vector>

#include "measure.h"

namespace {

constexpr int kRuns = 3;
constexpr int kLines = 10000;
constexpr int kPolygons = 2000;
// A0 (841 x 1189 mm) at 400 dots per inch.
constexpr int kSheetWidth = 13244, kSheetHeight = 18724;
constexpr int kShortLine = 400;  // pixels: the longest of the short lines

// Processor time of this thread in milliseconds: the machine is shared, and
// the drawing runs on one thread.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct Surface {
    HDC dc = nullptr;
    HBITMAP section = nullptr;
    HGDIOBJ old = nullptr;
    void* bits = nullptr;
};

// A white A0 section of `depth` bits (1: black and white; 8: a gray ramp).
Surface makeSurface(int depth) {
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = kSheetWidth;
    info.header.biHeight = kSheetHeight;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(depth);
    info.header.biCompression = BI_RGB;
    for (int i = 0; i < 256; ++i) {
        BYTE v = static_cast<BYTE>(depth == 1 ? (i ? 255 : 0) : i);
        info.colours[i] = RGBQUAD{v, v, v, 0};
    }
    Surface s;
    s.dc = CreateCompatibleDC(nullptr);
    s.section = CreateDIBSection(s.dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &s.bits, nullptr, 0);
    s.old = SelectObject(s.dc, s.section);
    return s;
}

void freeSurface(Surface& s) {
    SelectObject(s.dc, s.old);
    DeleteObject(s.section);
    DeleteDC(s.dc);
}

struct Figure {
    std::vector<POINT> points;
};

std::vector<Figure> lines(int count, int longest, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> x(0, kSheetWidth - 1), y(0, kSheetHeight - 1), d(-longest, longest);
    std::vector<Figure> out(static_cast<std::size_t>(count));
    for (Figure& f : out) {
        POINT a{x(random), y(random)};
        POINT b = longest > 0 ? POINT{a.x + d(random), a.y + d(random)} : POINT{x(random), y(random)};
        f.points = {a, b};
    }
    return out;
}

// Closed figures of 3 to 12 corners around random centres (up to 300
// pixels across).
std::vector<Figure> polygons(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> x(0, kSheetWidth - 1), y(0, kSheetHeight - 1), n(3, 12), r(20, 150);
    std::vector<Figure> out(static_cast<std::size_t>(count));
    for (Figure& f : out) {
        POINT c{x(random), y(random)};
        int corners = n(random);
        for (int i = 0; i < corners; ++i) {
            double a = 6.283185307179586 * i / corners;
            int radius = r(random);
            f.points.push_back(POINT{c.x + static_cast<LONG>(radius * std::cos(a)), c.y + static_cast<LONG>(radius * std::sin(a))});
        }
    }
    return out;
}

struct Case {
    const char* what;
    int depth;
    int width;
    std::vector<DWORD> dashes;
    bool fill;
    const std::vector<Figure>* figures;
};

// The pen the stamp tool makes: geometric, flat caps, solid or user-styled.
HPEN stampPen(int width, const std::vector<DWORD>& dashes, COLORREF colour) {
    LOGBRUSH brush{BS_SOLID, colour, 0};
    DWORD style = PS_GEOMETRIC | PS_ENDCAP_FLAT | (dashes.size() >= 2 ? PS_USERSTYLE : PS_SOLID);
    return ExtCreatePen(style, static_cast<DWORD>(width), &brush, dashes.size() >= 2 ? static_cast<DWORD>(dashes.size()) : 0,
                        dashes.size() >= 2 ? dashes.data() : nullptr);
}

// Milliseconds to draw the case's figures once; `painted` gets the pixels
// that changed.
double drawOnce(const Case& c, std::uint64_t* painted) {
    Surface s = makeSurface(c.depth);
    const std::size_t stride = ((static_cast<std::size_t>(kSheetWidth) * static_cast<std::size_t>(c.depth) + 31) / 32) * 4;
    const std::size_t bytes = stride * kSheetHeight;
    std::fill(static_cast<std::uint8_t*>(s.bits), static_cast<std::uint8_t*>(s.bits) + bytes, 0xff);
    HPEN pen = stampPen(c.width, c.dashes, 0);
    HBRUSH brush = CreateSolidBrush(0x808080);
    HGDIOBJ oldPen = SelectObject(s.dc, pen), oldBrush = SelectObject(s.dc, brush);
    double start = threadMs();
    for (const Figure& f : *c.figures) {
        if (c.fill)
            Polygon(s.dc, f.points.data(), static_cast<int>(f.points.size()));
        else
            Polyline(s.dc, f.points.data(), static_cast<int>(f.points.size()));
    }
    GdiFlush();
    double ms = threadMs() - start;
    std::uint64_t changed = 0;
    const auto* p = static_cast<const std::uint8_t*>(s.bits);
    for (std::size_t i = 0; i < bytes; ++i) changed += static_cast<std::uint64_t>(__builtin_popcount(static_cast<unsigned>(p[i] ^ 0xff)));
    *painted = c.depth == 1 ? changed : 0;
    SelectObject(s.dc, oldPen);
    SelectObject(s.dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
    freeSurface(s);
    return ms;
}

std::string describe(const Case& c) {
    std::string pen = c.fill ? "filled" : "w " + std::to_string(c.width);
    if (c.dashes.size() >= 2) pen += " dashed";
    return std::string(c.what) + " " + std::to_string(c.depth) + " " + pen;
}

void run(const Case& c) {
    std::vector<double> times;
    std::uint64_t painted = 0;
    for (int i = 0; i < kRuns; ++i) times.push_back(drawOnce(c, &painted));
    std::sort(times.begin(), times.end());
    double ms = times[times.size() / 2];
    std::string pen = c.fill ? "filled" : "w " + std::to_string(c.width);
    if (c.dashes.size() >= 2) pen += " dashed";
    std::printf("%-28s %5d %-12s %10.1f %14s\n", c.what, c.depth, pen.c_str(), ms,
                painted ? (std::to_string(static_cast<long long>(painted / (ms / 1000.0) / 1e6)) + " M").c_str() : "-");
}

}  // namespace

// `gdi_bench [TEXT]` runs only the cases whose description contains TEXT
// (as printed: "across 1 w 5").
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    std::printf("gdi_bench: Linux GDI layer, A0 at 400 dpi (%d x %d pixels), median of %d runs\n", kSheetWidth,
                kSheetHeight, kRuns);
    std::printf("%s\n\n", bench::MachineLine("Linux GDI layer (gdicore)").c_str());
    std::printf("%-28s %5s %-12s %10s %14s\n", "figures", "bits", "pen", "ms", "pixels/s (1 bit)");
    const std::vector<Figure> across = lines(kLines, 0, 18), shortLines = lines(kLines, kShortLine, 19),
                              shapes = polygons(kPolygons, 20);
    const std::vector<DWORD> dash{24, 12};
    // Lines across the sheet touch a new row (and on 8 and 24 bits a new
    // memory page) with every pixel of a steep line: they measure the memory
    // more than the drawing, so the deeper surfaces get the short lines only.
    const Case cases[] = {
        {"10,000 lines across", 1, 1, {}, false, &across},
        {"10,000 lines across", 1, 2, {}, false, &across},
        {"10,000 lines across", 1, 5, {}, false, &across},
        {"10,000 lines across", 1, 10, {}, false, &across},
        {"10,000 lines across", 1, 1, dash, false, &across},
        {"10,000 lines across", 1, 5, dash, false, &across},
        {"10,000 lines up to 400 px", 1, 1, {}, false, &shortLines},
        {"10,000 lines up to 400 px", 1, 5, {}, false, &shortLines},
        {"10,000 lines up to 400 px", 8, 1, {}, false, &shortLines},
        {"10,000 lines up to 400 px", 8, 5, {}, false, &shortLines},
        {"10,000 lines up to 400 px", 24, 1, {}, false, &shortLines},
        {"10,000 lines up to 400 px", 24, 5, {}, false, &shortLines},
        {"2,000 polygons", 1, 3, {}, true, &shapes},
        {"2,000 polygons", 8, 3, {}, true, &shapes},
        {"2,000 polygons", 24, 3, {}, true, &shapes},
    };

    for (const Case& c : cases)
        if (only.empty() || describe(c).find(only) != std::string::npos) run(c);
    return 0;
}
