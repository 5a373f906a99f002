#pragma once
// CPU pictures for feeding a plugin and checking what it drew. Rows are in GL
// order: row 0 is the bottom row of the picture, as glTexImage2D and
// glReadPixels see it. Colours are premultiplied RGBA.
#include <cstdint>
#include <string>
#include <vector>

namespace qelhost {

struct Colour8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Colour8& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Colour8& o) const { return !(*this == o); }
};

struct ColourF {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const ColourF& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const ColourF& o) const { return !(*this == o); }
};

// Premultiplies a straight colour: rgb scaled by alpha, rounded.
Colour8 Premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
ColourF ToFloat(Colour8 c);
// Rounds and clamps to 0..255.
Colour8 ToBytes(ColourF c);
std::string ToString(Colour8 c);
std::string ToString(const ColourF& c);
// The largest difference of any channel.
int MaxChannelDifference(Colour8 a, Colour8 b);
float MaxChannelDifference(const ColourF& a, const ColourF& b);

template <typename Colour>
struct PictureOf {
    int width = 0;
    int height = 0;
    std::vector<Colour> pixels;  // width * height, row 0 at the bottom

    PictureOf() = default;
    PictureOf(int w, int h, Colour fill = Colour{}) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}

    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    Colour& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Colour& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // Fills the part of the rectangle that lies inside the picture.
    void Fill(int x, int y, int w, int h, Colour c)
    {
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx)
                if (Contains(xx, yy))
                    At(xx, yy) = c;
    }
    const void* Data() const { return pixels.data(); }
    void* Data() { return pixels.data(); }
};

using Picture8 = PictureOf<Colour8>;  // GL_RGBA8, GL_UNSIGNED_BYTE
using PictureF = PictureOf<ColourF>;  // GL_RGBA16F / GL_RGBA32F, GL_FLOAT

PictureF ToFloat(const Picture8& picture);
Picture8 ToBytes(const PictureF& picture);

// ---- test pictures --------------------------------------------------------
Picture8 SolidPicture(int width, int height, Colour8 colour);
// Linear blend from `from` to `to`, left to right (or bottom to top when vertical).
Picture8 GradientPicture(int width, int height, Colour8 from, Colour8 to, bool vertical = false);
// Cells of `cell` pixels; the bottom-left cell has colour a.
Picture8 CheckerboardPicture(int width, int height, int cell, Colour8 a, Colour8 b);
// A square of `size` pixels with its bottom-left corner at (x, y) over a background.
Picture8 SquarePicture(int width, int height, Colour8 background, Colour8 square, int x, int y, int size);
// Distinct opaque colours in the four corner quadrants: red bottom-left,
// green bottom-right, blue top-left, white top-right.
Picture8 QuadrantPicture(int width, int height);
// Makes a rectangle fully transparent (premultiplied: all channels 0).
void MakeTransparent(Picture8& picture, int x, int y, int w, int h);

// ---- comparison -----------------------------------------------------------
struct PictureDifference {
    int maxDifference = 0;  // largest channel difference over all pixels
    int differingPixels = 0;  // pixels whose difference exceeds the tolerance
    int firstX = -1, firstY = -1;  // first such pixel, in row order
};
// Pictures of different sizes compare as everything differing (maxDifference 255).
PictureDifference Compare(const Picture8& a, const Picture8& b, int tolerance = 0);

}  // namespace qelhost
