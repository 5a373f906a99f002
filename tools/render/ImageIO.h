#pragma once
// Pictures in and out of files: PNG reading and writing, and the conversions
// between the premultiplied pictures a plugin sees and the straight or
// composited pixels a file holds. Pictures keep the host library's GL row
// order (row 0 at the bottom); files are written top row first.
#include <string>

#include "tools/hostlib/Pictures.h"

namespace qelrender {

using qelhost::Colour8;
using qelhost::Picture8;

// The largest picture side the tools read or make: a file's header can
// declare any size, and the picture is allocated before it is decoded.
constexpr int kMaxPictureSide = 16384;

// Reads a PNG of any colour type and bit depth as 8-bit straight RGBA (an
// image without alpha comes out opaque). False with `error` set on failure,
// and for an image larger than kMaxPictureSide on a side.
bool ReadPNG(const std::string& path, Picture8& straight, std::string& error);

// Writes straight RGBA, or RGB without the alpha channel when `withAlpha` is
// false. False with `error` set on failure.
bool WritePNG(const std::string& path, const Picture8& straight, bool withAlpha, std::string& error);

// Straight to premultiplied colour, rounded.
Picture8 Premultiply(const Picture8& straight);
// Premultiplied to straight colour; a fully transparent pixel becomes (0, 0, 0, 0).
Picture8 Unpremultiply(const Picture8& premultiplied);
// A premultiplied picture composited over opaque black: the colour as it is,
// alpha 255.
Picture8 OverBlack(const Picture8& premultiplied);

// Scales to the given size by averaging the source area under each target
// pixel (bilinear when enlarging). Works on premultiplied pictures.
Picture8 Resize(const Picture8& picture, int width, int height);
// Scales to cover width x height with the aspect ratio kept, cropping the
// overflow around the centre; only the kept pixels are made.
Picture8 ResizeToCover(const Picture8& picture, int width, int height);
// Copies `source` into `target` with its bottom-left corner at (x, y) in GL
// row order; what falls outside is dropped.
void Paste(Picture8& target, const Picture8& source, int x, int y);

// Rows top first, as files and pipes carry them: 4 bytes per pixel (RGBA) or
// 3 (RGB, alpha dropped).
void CopyRowsTopFirst(const Picture8& picture, bool withAlpha, unsigned char* out);
// The reverse, from RGBA rows top first.
void FillFromRowsTopFirst(Picture8& picture, const unsigned char* rgba);

}  // namespace qelrender
