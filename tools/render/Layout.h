#pragma once
// Contact sheets and sweep grids: thumbnails in a grid, each under a label
// strip drawn with the built-in font.
//
// Layout: a gap of kGridGap pixels around and between the cells; a cell is a
// label strip kLabelHeight pixels high above its picture. With C columns and
// R rows of W x H pictures the image is
//   (kGridGap + C * (W + kGridGap)) x (kGridGap + R * (kLabelHeight + H + kGridGap)).
#include <string>
#include <vector>

#include "tools/hostlib/Pictures.h"

namespace qelrender {

constexpr int kGridGap = 4;
constexpr int kLabelHeight = 12;
constexpr int kPairGap = 2;  // between the input and the output of a pair

struct GridCell {
    qelhost::Picture8 picture;  // opaque; every cell of a grid has the same size
    std::string label;
};

// Lays the cells out row by row, `columns` to a row.
qelhost::Picture8 MakeGrid(const std::vector<GridCell>& cells, int columns);

// The input and the output of one frame side by side, kPairGap apart.
qelhost::Picture8 SideBySide(const qelhost::Picture8& left, const qelhost::Picture8& right);

// `count` frame numbers evenly spaced from the first frame to the last of
// `total` (all of them when count >= total).
std::vector<int> EvenlySpaced(int total, int count);

}  // namespace qelrender
