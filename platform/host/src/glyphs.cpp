// Text as glyph outlines: the host reads the text's font (DejaVu, from the
// fonts-dejavu-core package) through FreeType, lays the glyphs out on the
// baseline by their advance widths and turns each glyph's contours into
// closed point rings in design coordinates.
#include "elem.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <map>
#include <memory>

namespace {

// Where the font files are, unless the configuration variable PELHOST_FONTDIR says otherwise.
constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu";
// Cap height as a share of the em when a font does not give its own.
constexpr double kDefaultCapHeight = 0.7;

std::string fontFile(const char* font) {
    std::string name = toLower(font ? font : "");
    std::string file = "DejaVuSans.ttf";
    if (name.find("mono") != std::string::npos) file = "DejaVuSansMono.ttf";
    else if (name.find("serif") != std::string::npos) file = "DejaVuSerif.ttf";
    if (name.find("bold") != std::string::npos) file.insert(file.size() - 4, "-Bold");
    auto dir = S().cfg.find("PELHOST_FONTDIR");
    return (dir != S().cfg.end() && !dir->second.empty() ? dir->second : std::string(kFontDir)) + "/" + file;
}

struct Fonts {
    FT_Library lib = nullptr;
    std::map<std::string, FT_Face> faces;
    Fonts() {
        if (FT_Init_FreeType(&lib)) lib = nullptr;
    }
    ~Fonts() {
        for (auto& f : faces) FT_Done_Face(f.second);
        if (lib) FT_Done_FreeType(lib);
    }
    FT_Face face(const std::string& path) {
        if (!lib) return nullptr;
        auto it = faces.find(path);
        if (it != faces.end()) return it->second;
        FT_Face f = nullptr;
        if (FT_New_Face(lib, path.c_str(), 0, &f)) return nullptr;
        faces[path] = f;
        return f;
    }
};

Fonts& fonts() {
    static Fonts f;
    return f;
}

// UTF-8 to code points (a bad byte stands for itself).
std::vector<char32_t> codePoints(const char* s) {
    std::vector<char32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        char32_t c = *p;
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        if (extra) c &= (0x3f >> extra);
        ++p;
        for (int k = 0; k < extra && (*p & 0xc0) == 0x80; ++k, ++p) c = (c << 6) | (*p & 0x3f);
        out.push_back(c);
    }
    return out;
}

// The layout of a text element: scale (design units a font unit) and where
// each glyph's origin lies along the baseline, in font units.
struct Layout {
    FT_Face face = nullptr;
    double scale = 0;            // design units per font unit (vertical)
    double width = 0;            // font units
    double capHeight = 0;        // font units
    std::vector<std::pair<FT_UInt, double>> glyphs;  // index, pen x in font units
};

bool layout(const Elem& e, Layout* l, int* error) {
    *error = MDLERR_BADARG;
    l->face = fonts().face(fontFile(e.font));
    if (!l->face) return false;
    const FT_Face f = l->face;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    l->capHeight = os2 && os2->version >= 2 && os2->sCapHeight > 0 ? os2->sCapHeight : kDefaultCapHeight * f->units_per_EM;
    l->scale = e.height / l->capHeight;
    double pen = 0;
    for (char32_t c : codePoints(e.text)) {
        FT_UInt g = FT_Get_Char_Index(f, c);
        if (FT_Load_Glyph(f, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
        l->glyphs.emplace_back(g, pen);
        pen += static_cast<double>(f->glyph->advance.x);
    }
    l->width = pen;
    *error = 0;
    return true;
}

// Design point of font-unit point (u, v) of a glyph whose pen is at `pen`.
struct Placer {
    DPoint3d origin;
    double scale, widthFactor, c, s, dx, dy;
    DPoint3d at(double u, double v) const {
        double x = (u + dx) * scale * widthFactor, y = (v + dy) * scale;
        return DPoint3d{origin.x + c * x - s * y, origin.y + s * x + c * y, origin.z};
    }
};

Placer placer(const Elem& e, const Layout& l) {
    Placer p{e.points[0], l.scale, e.widthFactor, std::cos(e.rotation), std::sin(e.rotation), 0, 0};
    const int h = e.just % 3, v = e.just / 3;  // 0 left/bottom, 1 centre, 2 right/top
    p.dx = -l.width * h / 2.0;
    p.dy = -l.capHeight * v / 2.0;
    return p;
}

// Contours of one glyph in font units, curves cut to `tol` font units.
struct Flattener {
    std::vector<Polygon> contours;
    double tol;
    double lastX = 0, lastY = 0;
    void point(double x, double y) {
        contours.back().push_back(DPoint3d{x, y, 0});
        lastX = x, lastY = y;
    }
    int segments(double bend) const {
        double n = std::ceil(std::sqrt(bend / (8 * tol)));
        return static_cast<int>(std::clamp(n, 1.0, 256.0));
    }
    static int moveTo(const FT_Vector* to, void* user) {
        auto* f = static_cast<Flattener*>(user);
        f->contours.emplace_back();
        f->point(to->x, to->y);
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user) {
        static_cast<Flattener*>(user)->point(to->x, to->y);
        return 0;
    }
    static int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
        auto* f = static_cast<Flattener*>(user);
        const double x0 = f->lastX, y0 = f->lastY;
        // |B''| of a quadratic is 2 |p0 - 2c + p1|.
        const int n = f->segments(2 * std::hypot(x0 - 2.0 * c->x + to->x, y0 - 2.0 * c->y + to->y));
        for (int k = 1; k <= n; ++k) {
            double t = static_cast<double>(k) / n, u = 1 - t;
            f->point(u * u * x0 + 2 * u * t * c->x + t * t * to->x, u * u * y0 + 2 * u * t * c->y + t * t * to->y);
        }
        return 0;
    }
    static int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        auto* f = static_cast<Flattener*>(user);
        const double x0 = f->lastX, y0 = f->lastY;
        const double bend = 6 * std::max(std::hypot(x0 - 2.0 * c1->x + c2->x, y0 - 2.0 * c1->y + c2->y),
                                         std::hypot(c1->x - 2.0 * c2->x + to->x, c1->y - 2.0 * c2->y + to->y));
        const int n = f->segments(bend);
        for (int k = 1; k <= n; ++k) {
            double t = static_cast<double>(k) / n, u = 1 - t;
            double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
            f->point(w0 * x0 + w1 * c1->x + w2 * c2->x + w3 * to->x, w0 * y0 + w1 * c1->y + w2 * c2->y + w3 * to->y);
        }
        return 0;
    }
};

double signedArea(const Polygon& p) {
    double a = 0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) a += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
    if (!p.empty()) a += p.back().x * p.front().y - p.front().x * p.back().y;
    return a / 2;
}

}  // namespace

bool textBox(const Elem& e, DPoint3d corners[4]) {
    if (e.type != TEXT_ELM || e.points.empty() || !(e.height > 0)) return false;
    Layout l;
    int error;
    if (!layout(e, &l, &error)) return false;
    Placer p = placer(e, l);
    corners[0] = p.at(0, 0);
    corners[1] = p.at(l.width, 0);
    corners[2] = p.at(l.width, l.capHeight);
    corners[3] = p.at(0, l.capHeight);
    return true;
}

bool textGlyphs(const Elem& e, double tol, std::vector<std::vector<GlyphContour>>* glyphs, int* error) {
    *error = MDLERR_BADELEMENT;
    if (e.type != TEXT_ELM || e.points.empty() || !(e.height > 0) || !(tol > 0)) return false;
    Layout l;
    if (!layout(e, &l, error)) return false;
    const Placer p = placer(e, l);
    FT_Outline_Funcs funcs{};
    funcs.move_to = &Flattener::moveTo;
    funcs.line_to = &Flattener::lineTo;
    funcs.conic_to = &Flattener::conicTo;
    funcs.cubic_to = &Flattener::cubicTo;
    for (const auto& [index, pen] : l.glyphs) {
        if (FT_Load_Glyph(l.face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ||
            l.face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
            *error = MDLERR_BADARG;
            return false;
        }
        Flattener f;
        f.tol = tol / (l.scale * std::min(1.0, e.widthFactor));
        FT_Outline* outline = &l.face->glyph->outline;
        if (FT_Outline_Decompose(outline, &funcs, &f)) {
            *error = MDLERR_BADARG;
            return false;
        }
        // Outer contours run clockwise in TrueType fonts, counter-clockwise in PostScript ones.
        const bool trueType = FT_Outline_Get_Orientation(outline) == FT_ORIENTATION_TRUETYPE;
        std::vector<GlyphContour> glyph;
        for (Polygon& c : f.contours) {
            if (c.size() < 3) continue;
            const double area = signedArea(c);
            if (area == 0) continue;
            GlyphContour gc;
            gc.hole = trueType ? area > 0 : area < 0;
            for (const auto& q : c) gc.pts.push_back(p.at(q.x + pen, q.y));
            if (gc.pts.front().x != gc.pts.back().x || gc.pts.front().y != gc.pts.back().y) gc.pts.push_back(gc.pts.front());
            glyph.push_back(std::move(gc));
        }
        if (!glyph.empty()) glyphs->push_back(std::move(glyph));
    }
    *error = 0;
    return true;
}
