// `view export`: the view as a user sees it, written to a PNG file. Rasters
// are placed by their geo-reference (rotation and affinity), drawn with their
// display settings and clips, in attachment order; the model's elements, the
// transient elements, the elements the dynamics last showed and the fence are
// drawn on top. Model elements are drawn with their colours, weights, line
// styles, fills, patterns and text outlines through the GDI layer's drawing
// core; transients, dynamics and the fence as thin lines.
#include "elem.h"

#include <gdicore.h>

#include <algorithm>
#include <cmath>

namespace {

// Colour of the fence outline (magenta), distinct from the basic element colours' use.
constexpr std::uint8_t kFenceColor[3] = {255, 0, 255};
// Longer side of an exported view when no size is given, pixels.
constexpr int kDefaultExportSide = 512;

struct Canvas {
    int w, h;
    imagefile::Image img;
    void set(int x, int y, const std::uint8_t c[3]) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        std::uint8_t* p = img.row(y) + 3 * static_cast<std::size_t>(x);
        p[0] = c[0], p[1] = c[1], p[2] = c[2];
    }
};

struct ViewMap {
    const View* v;
    int w, h;
    double c, s;
    // Design point to image coordinates (x right, y down; pixel centres at +0.5).
    void toImage(const DPoint3d& d, double* x, double* y) const {
        double ox = d.x - v->origin.x, oy = d.y - v->origin.y;
        double lx = c * ox + s * oy, ly = -s * ox + c * oy;
        *x = lx / v->extentX * w;
        *y = h - ly / v->extentY * h;
    }
    void toDesign(double x, double y, double* dx, double* dy) const {
        double lx = x / w * v->extentX, ly = (h - y) / h * v->extentY;
        *dx = v->origin.x + c * lx - s * ly;
        *dy = v->origin.y + s * lx + c * ly;
    }
};

// Cuts the segment (x0, y0)-(x1, y1) to the rectangle from (lo, lo) to
// (hiX, hiY) (Cohen-Sutherland); false when nothing of it lies inside. An
// end outside is moved onto the edge it crosses, that coordinate set exactly
// and the other from the fraction of the segment, so far-away ends (a fence
// at 1e308) are never converted to pixels and lose no precision.
bool clipSegment(double& x0, double& y0, double& x1, double& y1, double lo, double hiX, double hiY) {
    enum { kLeft = 1, kRight = 2, kBelow = 4, kAbove = 8 };
    const auto code = [&](double x, double y) {
        return (x < lo ? kLeft : x > hiX ? kRight : 0) | (y < lo ? kBelow : y > hiY ? kAbove : 0);
    };
    int c0 = code(x0, y0), c1 = code(x1, y1);
    for (int round = 0; round < 8; ++round) {
        if (!(c0 | c1)) return true;
        if (c0 & c1) return false;
        const int c = c0 ? c0 : c1;
        double& x = c0 ? x0 : x1;
        double& y = c0 ? y0 : y1;
        const double ox = c0 ? x1 : x0, oy = c0 ? y1 : y0;
        if (c & (kLeft | kRight)) {
            const double edge = c & kLeft ? lo : hiX;
            y = y + (edge - x) / (ox - x) * (oy - y);
            x = edge;
        } else {
            const double edge = c & kBelow ? lo : hiY;
            x = x + (edge - y) / (oy - y) * (ox - x);
            y = edge;
        }
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        (c0 ? c0 : c1) = code(x, y);
    }
    return !(c0 | c1);
}

void line(Canvas& cv, const ViewMap& m, const DPoint3d& a, const DPoint3d& b, const std::uint8_t c[3]) {
    double x0, y0, x1, y1;
    m.toImage(a, &x0, &y0);
    m.toImage(b, &x1, &y1);
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    // Only the part over the canvas (and a pixel around it) is stepped along.
    if (!clipSegment(x0, y0, x1, y1, -1.0, cv.w + 1.0, cv.h + 1.0)) return;
    double len = std::max(std::fabs(x1 - x0), std::fabs(y1 - y0));
    int steps = static_cast<int>(std::ceil(len)) + 1;
    for (int i = 0; i <= steps; ++i) {
        double t = static_cast<double>(i) / steps;
        const double x = std::floor(x0 + (x1 - x0) * t), y = std::floor(y0 + (y1 - y0) * t);
        if (x >= 0 && y >= 0 && x < cv.w && y < cv.h) cv.set(static_cast<int>(x), static_cast<int>(y), c);
    }
}

void polyline(Canvas& cv, const ViewMap& m, const Polygon& p, const std::uint8_t c[3]) {
    for (std::size_t i = 1; i < p.size(); ++i) line(cv, m, p[i - 1], p[i], c);
}

void element(Canvas& cv, const ViewMap& m, const Elem& e) {
    int rgb[3];
    elementColorRgb(e.color, rgb);
    std::uint8_t c[3] = {static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                         static_cast<std::uint8_t>(rgb[2])};
    if (e.type == LINE_ELM || e.type == LINE_STRING_ELM || e.type == SHAPE_ELM) {
        polyline(cv, m, e.points, c);
        return;
    }
    // Arcs, ellipses and curves by their points, half a pixel apart at most.
    std::vector<Path> paths;
    int error;
    if (strokePaths(e, 0.5 * std::max(m.v->extentX / m.w, m.v->extentY / m.h), &paths, &error))
        for (const Path& p : paths) polyline(cv, m, p.pts, c);
}

// Dash and gap lengths in pixels of the host's line styles 1 to 7 on screen.
const std::vector<std::uint32_t> kStyleDashes[8] = {{},     {1, 3},       {8, 4},          {12, 4, 2, 4},
                                                    {4, 4}, {12, 4, 2, 4, 2, 4}, {8, 4, 2, 4}, {16, 4}};
// Points farther than this many pixels off the picture are cut or pulled in before drawing.
constexpr double kFar = 1e7;

struct ElementPainter {
    Canvas& cv;
    const ViewMap& m;
    int view;
    bool fill;
    gdicore::Surface surface;

    ElementPainter(Canvas& c, const ViewMap& map, int v, bool f) : cv(c), m(map), view(v), fill(f) {
        surface.bits = cv.img.pixels.data();
        surface.width = cv.w;
        surface.height = cv.h;
        surface.stride = static_cast<int>(cv.img.rowBytes());
        surface.depth = 24;
        surface.bottomUp = false;
    }

    static std::uint32_t pixelOf(std::uint32_t color) {
        int rgb[3];
        elementColorRgb(color, rgb);
        // The canvas holds R, G, B bytes; the core writes the value's low byte first.
        return static_cast<std::uint32_t>(rgb[0]) | static_cast<std::uint32_t>(rgb[1]) << 8 |
               static_cast<std::uint32_t>(rgb[2]) << 16;
    }

    gdicore::Point pixel(const DPoint3d& p) const {
        double x, y;
        m.toImage(p, &x, &y);
        x = std::isnan(x) ? kFar : std::clamp(x, -kFar, kFar), y = std::isnan(y) ? kFar : std::clamp(y, -kFar, kFar);
        return gdicore::Point{static_cast<std::int64_t>(std::floor(x)), static_cast<std::int64_t>(std::floor(y))};
    }

    bool near(const Polygon& pts) const {
        for (const auto& p : pts) {
            double x, y;
            m.toImage(p, &x, &y);
            if (!(std::fabs(x) < kFar && std::fabs(y) < kFar)) return false;
        }
        return true;
    }

    std::vector<gdicore::Point> pixels(const Polygon& pts) const {
        std::vector<gdicore::Point> out;
        for (const auto& p : pts) out.push_back(pixel(p));
        return out;
    }

    void outline(const Path& path, const gdicore::Pen& pen, std::uint32_t pix) {
        gdicore::SurfacePainter painter(surface, pix);
        if (near(path.pts)) {
            auto pts = pixels(path.pts);
            gdicore::strokePolyline(pen, pts.data(), static_cast<int>(pts.size()), false, painter);
            return;
        }
        // Far points: each segment cut to the picture first.
        for (std::size_t i = 1; i < path.pts.size(); ++i) {
            double x0, y0, x1, y1;
            m.toImage(path.pts[i - 1], &x0, &y0);
            m.toImage(path.pts[i], &x1, &y1);
            if (!clipSegment(x0, y0, x1, y1, -pen.width - 2.0, cv.w + pen.width + 2.0, cv.h + pen.width + 2.0)) continue;
            gdicore::Point seg[2] = {{static_cast<std::int64_t>(std::floor(x0)), static_cast<std::int64_t>(std::floor(y0))},
                                     {static_cast<std::int64_t>(std::floor(x1)), static_cast<std::int64_t>(std::floor(y1))}};
            gdicore::strokePolyline(pen, seg, 2, false, painter);
        }
    }

    gdicore::Pen penOf(std::uint32_t weight, std::int32_t style) const {
        gdicore::Pen pen;
        pen.geometric = true;
        pen.width = static_cast<int>(std::min<std::uint32_t>(weight, 31)) + 1;
        if (style >= 1 && style <= 7) pen.dashes = kStyleDashes[style];
        return pen;
    }

    double tolerance() const { return 0.5 * std::max(m.v->extentX / m.w, m.v->extentY / m.h); }

    // Draws one simple element: its fill (when the view shows fills) and its lines.
    void piece(const Elem& e) {
        std::uint32_t color, weight, fillColor;
        std::int32_t style;
        effectiveSymbology(e, view, &color, &weight, &style, &fillColor);
        std::vector<Path> paths;
        int error;
        if (!strokePaths(e, tolerance(), &paths, &error)) return;
        const bool filled = fill && e.filled && isClosedElem(e);
        for (const Path& p : paths) {
            if (filled && p.pts.size() >= 3) {
                auto pts = pixels(p.pts);
                gdicore::SurfacePainter painter(surface, pixelOf(fillColor));
                gdicore::fillPolygon(pts.data(), static_cast<int>(pts.size()), painter);
            }
            outline(p, penOf(weight, style), pixelOf(color));
        }
    }

    // A filled grouped hole: one region of its solids less its holes, then every outline.
    void region(const std::vector<const Elem*>& parts) {
        if (fill) {
            gdicore::Region area;
            bool first = true;
            std::uint32_t fillColor = 0;
            for (const Elem* e : parts) {
                std::vector<Path> paths;
                int error;
                if (!strokePaths(*e, tolerance(), &paths, &error)) continue;
                if (first) effectiveSymbology(*e, view, nullptr, nullptr, nullptr, &fillColor);
                for (const Path& p : paths) {
                    auto pts = pixels(p.pts);
                    gdicore::Region r = gdicore::Region::polygon(pts.data(), static_cast<int>(pts.size()));
                    area = first ? r : gdicore::Region::combine(area, r, (e->props & ELEMENT_PROPS_HOLE) ? gdicore::Region::Mode::Xor
                                                                                                       : gdicore::Region::Mode::Or);
                    first = false;
                }
            }
            gdicore::SurfacePainter painter(surface, pixelOf(fillColor));
            if (!first) area.paint(painter);
        }
        for (const Elem* e : parts) {
            Elem lines = *e;
            lines.filled = 0;
            piece(lines);
        }
    }

    void element(const Elem& e, HostModelRef* model) {
        std::vector<DrawPiece> pieces;
        int regions = 0;
        drawPieces(e, model, &pieces, &regions);
        std::vector<std::vector<const Elem*>> byRegion(static_cast<std::size_t>(regions));
        for (const DrawPiece& p : pieces)
            if (p.region >= 0) byRegion[static_cast<std::size_t>(p.region)].push_back(&p.elem);
        std::vector<bool> done(byRegion.size(), false);
        for (const DrawPiece& p : pieces) {
            if (p.region < 0) {
                piece(p.elem);
            } else if (!done[static_cast<std::size_t>(p.region)]) {
                done[static_cast<std::size_t>(p.region)] = true;
                region(byRegion[static_cast<std::size_t>(p.region)]);
            }
        }
    }
};

// The active model and every model it references, each once.
std::vector<HostModelRef*> shownModels() {
    std::vector<HostModelRef*> out{S().models[S().activeModel].get()};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (const std::string& name : out[i]->references)
            for (const auto& m : S().models)
                if (m->name == name && std::find(out.begin(), out.end(), m.get()) == out.end()) out.push_back(m.get());
    return out;
}

}  // namespace

std::string hostsim::exportView(int view, const std::string& pngPath, int width, int height) {
    if (!S().designOpen) return "no design file is open";
    if (view < 1 || view > 8) return "view " + std::to_string(view) + " does not exist";
    const View& v = S().views[static_cast<std::size_t>(view - 1)];
    if (!v.open) return "view " + std::to_string(view) + " is not open";
    if (width < 0 || height < 0 || width > 8192 || height > 8192) return "export size out of range";
    if (width == 0 || height == 0) {
        // The aspect is kept between 1:side and side:1, so each side stays 1 to kDefaultExportSide.
        const double aspect = std::clamp(v.extentX / v.extentY, 1.0 / kDefaultExportSide, 1.0 * kDefaultExportSide);
        width = aspect >= 1 ? kDefaultExportSide : std::max(1, static_cast<int>(std::lround(kDefaultExportSide * aspect)));
        height = aspect >= 1 ? std::max(1, static_cast<int>(std::lround(kDefaultExportSide / aspect))) : kDefaultExportSide;
    }
    Canvas cv{width, height, imagefile::blank(width, height, 24)};
    std::fill(cv.img.pixels.begin(), cv.img.pixels.end(), 255);
    double rot = v.rotation * M_PI / 180.0;
    ViewMap m{&v, width, height, std::cos(rot), std::sin(rot)};
    HostModelRef* model = S().models[S().activeModel].get();
    for (HostRaster* r : model->rasters) {
        if (!r->loaded) continue;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double dx, dy, px, py;
                m.toDesign(x + 0.5, y + 0.5, &dx, &dy);
                designToPixel(*r, dx, dy, &px, &py);
                if (!(px >= 0 && py >= 0 && px < r->image.width && py < r->image.height)) continue;
                std::uint8_t c[3];
                if (displayedColor(*r, static_cast<int>(px), static_cast<int>(py), c)) cv.set(x, y, c);
            }
    }
    ElementPainter painter(cv, m, view, v.fill);
    for (HostModelRef* shown : shownModels())
        for (const Elem& e : shown->elements)
            if (!e.deleted && shownInView(e, view)) painter.element(e, shown);
    for (const auto& t : S().transients)
        if (t->viewMask & (1 << (view - 1)))
            for (const Elem& e : t->elements) element(cv, m, e);
    // What the running tool's dynamics showed at the last cursor position
    // (the shape being dragged, the resize outline and its handles).
    for (const Elem& e : S().displayed) element(cv, m, e);
    if (S().tcb.fence > 0 && S().tcb.fenceView == view) polyline(cv, m, S().fence, kFenceColor);
    // The file's name says its type: PNG, TIFF (LZW) or BMP; any other is refused.
    std::string ext = toLower(pngPath.substr(pngPath.rfind('.') == std::string::npos ? pngPath.size() : pngPath.rfind('.')));
    if (ext == ".png") {
        cv.img.type = imagefile::FileType::Png;
        cv.img.compression = imagefile::Compression::Deflate;
    } else if (ext == ".tif" || ext == ".tiff") {
        cv.img.type = imagefile::FileType::Tiff;
        cv.img.compression = imagefile::Compression::Lzw;
    } else if (ext == ".bmp") {
        cv.img.type = imagefile::FileType::Bmp;
        cv.img.compression = imagefile::Compression::None;
    } else {
        return pngPath + ": a view is exported as .png, .tif or .bmp";
    }
    int rc = writeImageFile(normalizePath(pngPath), cv.img);
    if (rc) return pngPath + ": cannot write the view (status " + std::to_string(rc) + ")";
    hostNotice("view " + std::to_string(view) + " exported to " + pngPath + " (" + std::to_string(width) + "x" +
               std::to_string(height) + ")");
    return "";
}
