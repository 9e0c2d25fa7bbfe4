// `view export`: the view as a user sees it, written to a PNG file. Rasters
// are placed by their geo-reference (rotation and affinity), drawn with their
// display settings and clips, in attachment order; the model's elements, the
// transient elements, the elements the dynamics last showed and the fence are
// drawn on top.
#include "session.h"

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
    polyline(cv, m, e.points, c);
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
    for (const Elem& e : model->elements)
        if (!e.deleted) element(cv, m, e);
    for (const auto& t : S().transients)
        if (t->viewMask & (1 << (view - 1)))
            for (const Elem& e : t->elements) element(cv, m, e);
    // What the running tool's dynamics showed at the last cursor position
    // (the shape being dragged, the resize outline and its handles).
    for (const Elem& e : S().displayed) element(cv, m, e);
    if (S().tcb.fence > 0 && S().tcb.fenceView == view) polyline(cv, m, S().fence, kFenceColor);
    cv.img.type = imagefile::FileType::Png;
    cv.img.compression = imagefile::Compression::Deflate;
    int rc = writeImageFile(normalizePath(pngPath), cv.img);
    return rc ? pngPath + ": cannot write the view (status " + std::to_string(rc) + ")" : "";
}
