#pragma once
// A tiny built-in 5x7 bitmap font (printable ASCII, with descenders in an
// 8-pixel cell) for labels on contact sheets and sweep grids.
#include <string>

#include "tools/hostlib/Pictures.h"

namespace qelrender {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphAdvance = 6;  // glyph plus one pixel of spacing
constexpr int kGlyphHeight = 8;   // seven rows above the baseline, one below

// Width in pixels of `text` at the given scale (no trailing spacing).
int TextWidth(const std::string& text, int scale = 1);

// Draws `text` with its top-left corner at (left, top), counted from the
// picture's top row (the picture itself is in GL row order). Characters
// outside printable ASCII draw as '?'. Pixels outside the picture are skipped.
void DrawText(qelhost::Picture8& picture, int left, int top, const std::string& text, qelhost::Colour8 colour,
              int scale = 1);

// The longest prefix of `text` that fits in `width` pixels, with "..." at the
// end when it had to be cut.
std::string FitText(const std::string& text, int width, int scale = 1);

}  // namespace qelrender
