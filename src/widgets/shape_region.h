#pragma once
// The shape of a skin picture: every pixel whose colour differs from the colour of the
// picture's top-left pixel (the key colour) belongs to the shape.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <vector>

namespace rivu {

// The runs of the picture, row by row from the top and left to right within a row: each run is
// a maximal sequence of non-key pixels in one row, as a one-pixel-high rectangle moved by
// `offset`. A run reaching the right edge ends there. Colours are compared by red, green and
// blue. The list grows as needed: any number of runs is kept.
std::vector<QRect> ShapeRuns(const QImage& picture, QPoint offset);

// The union of the runs as a region; empty for an empty picture or a picture of one colour.
QRegion ShapeRegion(const QImage& picture, QPoint offset);

}  // namespace rivu
