// Element helpers shared by the host's element, scan, clip, view and drawing
// files: geometry of every element type, descriptors, expansion into
// components and glyph outlines.
#pragma once

#include "session.h"

#include <string>
#include <vector>

// A polyline or (closed: last point = first) ring.
struct Path {
    Polygon pts;
    bool closed = false;
};

// ------------------------------------------------------------ geometry.cpp

bool isComplexType(int type);      // holds components: 2, 7, 12, 14, 34
bool isClosedElem(const Elem& e);  // shape, ellipse, complex shape, closed multi-line
bool isAreaElem(const Elem& e);    // a closed element or grouped hole that is filled or patterned
bool isGroupedHole(const Elem& e);
// Points of an arc or ellipse, no chord farther than `tol` from the curve;
// empty when that needs more points than the host gives.
Polygon strokeArc(const Elem& e, double tol);
// The point of an arc or ellipse at parameter angle `t`.
DPoint3d arcPoint(const Elem& e, double t);
// The element's lines: one path for simple and complex chains and shapes,
// the paths of every component for cells and text nodes. False (with *error)
// for types that must be dropped first, bad geometry or too many points.
bool strokePaths(const Elem& e, double tol, std::vector<Path>* out, int* error);
// A tolerance fine enough for the host's own cutting and patterning: a
// ten-thousandth of the element's size.
double fineTolerance(const Elem& e);
// Recomputes the ranges of the element and its components.
void updateRange(Elem& e, HostModelRef* model);
// Applies `t` to the element (uniform scale `scale`, turn `rotation` radians).
void transformElem(Elem& e, const Transform& t, double scale, double rotation);
// Whether the element's range is finite (a huge text or pattern may overflow it).
bool rangeFinite(const Elem& e);
// Throws std::runtime_error when the element cannot stand in a model.
void checkElem(const Elem& e, bool component);

// ------------------------------------------------------------- element.cpp

MSElementDescr* descrOf(const Elem& e);       // a new descriptor tree
Elem elemOfDescr(const MSElementDescr* d);    // the descriptor with its components (not its chain)
// Appends each element as a descriptor of a chain (*head may hold one already).
void appendChain(MSElementDescr** head, const std::vector<Elem>& elems);
// Element colour to RGB through the design's colour table.
void elementColorRgb(std::uint32_t color, int rgb[3]);
// Colour, weight, style and fill colour as drawn in a view (1 to 8).
void effectiveSymbology(const Elem& e, int view, std::uint32_t* color, std::uint32_t* weight, std::int32_t* style,
                        std::uint32_t* fillColor);
// Whether the element's level is displayed in view (1 to 8) and it is not invisible.
bool shownInView(const Elem& e, int view);

// -------------------------------------------------------------- expand.cpp

// Each returns 0 or a host status; results are validated elements.
int patternLines(const Elem& e, std::vector<Elem>* out);
int lineStyleGeometry(const Elem& e, std::vector<Elem>* out);
int dimensionParts(const Elem& e, std::vector<Elem>* out);
int mlineParts(const Elem& e, std::vector<Elem>* out);
int sharedCellAsCell(const Elem& e, HostModelRef* model, Elem* cell);
// Text (or a text node) as glyphs: one chain of closed shapes per glyph.
int dropText(const Elem& e, std::vector<std::vector<Elem>>* glyphs);
// The simple elements the element stands for when it is drawn: components
// expanded, text dropped, patterns and custom styles added; each with a flag
// saying whether it lies in a filled grouped hole's region.
struct DrawPiece {
    Elem elem;
    int region = -1;   // index of the grouped hole it belongs to, -1 none
};
void drawPieces(const Elem& e, HostModelRef* model, std::vector<DrawPiece>* out, int* regionCounter);

// -------------------------------------------------------------- glyphs.cpp

// The glyph contours of a text element in design coordinates (each closed,
// holes with hole = true), stroked to `tol`; *error a host status.
struct GlyphContour {
    Polygon pts;
    bool hole = false;
};
bool textGlyphs(const Elem& text, double tol, std::vector<std::vector<GlyphContour>>* glyphs, int* error);
// The four corners of a text element's box (baseline to cap height).
bool textBox(const Elem& text, DPoint3d corners[4]);
