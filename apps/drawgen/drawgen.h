// A synthetic scanned engineering drawing with noise, for the benchmark, the
// demo and the tests.
//
// The sheet is drawn from a fixed seed: frame and title block, part views with
// outlines of several line weights, holes with centre lines, fillet arcs,
// hatched sections, dimension lines with arrows and figures, and rows of
// letter-like glyphs (with the dots of i and j and accents just above their
// letters). Scanner noise is laid over it: specks of 1 to 3 pixels across
// and clusters of dust. The same options always give the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drawgen {

struct Options {
    int width = 2480;                   // pixels
    int height = 3508;                  // pixels
    double dpi = 300;                   // pixels per inch; sizes the lines and text
    std::uint32_t seed = 1;
    // Loose specks per square inch of sheet; dust clusters come on top, one
    // for every kSpecksPerCluster specks. 0 draws a clean sheet.
    double specksPerSquareInch = 4;
};

// One specks-per-cluster ratio for every sheet: enough clusters to matter on
// an A4 sheet (about ten at the default density) without burying the drawing.
constexpr double kSpecksPerCluster = 40;

struct Sheet {
    int width = 0, height = 0;
    double dpi = 0;
    std::size_t stride = 0;           // bytes per row: (width + 7) / 8, no padding
    std::vector<std::uint8_t> bytes;  // rows top first; ink = 1, leftmost pixel in the MSB
    int specks = 0;                   // noise particles drawn (loose specks and dust)

    bool ink(int x, int y) const {
        return (bytes[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) / 8] >>
                (7 - x % 8)) & 1;
    }
};

// Named sheet sizes at their usual scanning resolution.
struct Preset {
    const char* name;
    int width, height;  // pixels
    double dpi;
};
const std::vector<Preset>& presets();  // A4 300 dpi, A1 400 dpi, A0 400 dpi

// Options for a named sheet (case-insensitive), at `dpi` when it is above 0
// (the pixel size scaled to it). Returns false for an unknown name.
bool sheetOptions(const std::string& name, double dpi, Options& options);

// Draws the sheet. Throws std::invalid_argument for sizes below 16 pixels or
// above 100000, a resolution outside 10 to 10000 dpi or a negative density.
Sheet generate(const Options& options);

}  // namespace drawgen
