/*
 * Places pictures on a dark canvas, as a labelled grid or as a pair, and picks evenly spread frame
 * numbers. The canvas size is worked out first, then each picture is copied to its offset. Labels
 * are placed from the top of the canvas and pictures from its bottom, so a grid cell needs both
 * measures.
 */
#include "tools/render/Layout.h"

#include <algorithm>
#include <cmath>

#include "tools/render/BitmapFont.h"
#include "tools/render/ImageIO.h"

namespace qelrender {

using qelhost::Colour8;
using qelhost::Picture8;

namespace {
const Colour8 kBackground{28, 28, 30, 255};
const Colour8 kLabel{225, 225, 225, 255};
}  // namespace

Picture8 MakeGrid(const std::vector<GridCell>& cells, int columns)
{
    if (cells.empty())
        return Picture8();
    // Depends on the empty check above: clamp needs an upper bound of at least 1. It also keeps
    // the divisions below from dividing by 0.
    columns = std::clamp(columns, 1, static_cast<int>(cells.size()));
    // Rounds up, so a part-filled last row gets its space: 10 cells in 4 columns give 13 / 4 = 3
    // rows.
    const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
    const int w = cells.front().picture.width, h = cells.front().picture.height;
    Picture8 grid(kGridGap + columns * (w + kGridGap), kGridGap + rows * (kLabelHeight + h + kGridGap), kBackground);
    for (size_t i = 0; i < cells.size(); ++i) {
        const int column = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
        const int left = kGridGap + column * (w + kGridGap);
        const int top = kGridGap + row * (kLabelHeight + h + kGridGap);  // from the top of the grid
        DrawText(grid, left + 1, top + 2, FitText(cells[i].label, w - 2), kLabel);
        // Paste takes GL rows: the picture's bottom row sits at the cell's bottom.
        Paste(grid, cells[i].picture, left, grid.height - (top + kLabelHeight + h));
    }
    return grid;
}

Picture8 SideBySide(const Picture8& left, const Picture8& right)
{
    Picture8 pair(left.width + kPairGap + right.width, std::max(left.height, right.height), kBackground);
    // Row 0 is the bottom, so the shorter picture leaves background above it.
    Paste(pair, left, 0, 0);
    Paste(pair, right, left.width + kPairGap, 0);
    return pair;
}

std::vector<int> EvenlySpaced(int total, int count)
{
    std::vector<int> frames;
    if (total <= 0 || count <= 0)
        return frames;
    if (count >= total) {
        for (int i = 0; i < total; ++i)
            frames.push_back(i);
        return frames;
    }
    if (count == 1)
        return {total - 1};
    // Here 2 <= count < total, so the divisor is not 0 and the step exceeds 1, which rules out
    // duplicates. 12 of 45 frames: the step is 44 / 11 = 4, giving 0, 4, ..., 44.
    for (int i = 0; i < count; ++i)
        frames.push_back(static_cast<int>(std::lround(static_cast<double>(i) * (total - 1) / (count - 1))));
    return frames;
}

}  // namespace qelrender
