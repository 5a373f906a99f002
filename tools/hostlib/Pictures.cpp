/*
 * Converts colours between bytes and floats, draws simple test pictures and compares pictures
 * pixel by pixel. Results computed in float become bytes through one helper that clamps and
 * rounds, so conversions, premultiplying and gradients agree on rounding. Whole-picture
 * conversions apply the single-colour versions to each pixel in storage order.
 */
#include "tools/hostlib/Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qelhost {
namespace {

// Clamps before the cast, since a value outside 0..255 would wrap: 256 would become 0. Halves
// round up, so 127.5 gives 128.
uint8_t RoundByte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); }

}  // namespace

Colour8 Premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // For (200, 100, 0, 128) k is about 0.502, which gives (100, 50, 0, 128).
    const float k = a / 255.0f;
    return {RoundByte(r * k), RoundByte(g * k), RoundByte(b * k), a};
}

ColourF ToFloat(Colour8 c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

Colour8 ToBytes(ColourF c) { return {RoundByte(c.r * 255), RoundByte(c.g * 255), RoundByte(c.b * 255), RoundByte(c.a * 255)}; }

std::string ToString(Colour8 c)
{
    char text[48];
    std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", c.r, c.g, c.b, c.a);
    return text;
}

std::string ToString(const ColourF& c)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%g, %g, %g, %g)", c.r, c.g, c.b, c.a);
    return text;
}

int MaxChannelDifference(Colour8 a, Colour8 b)
{
    // The bytes are promoted to int before subtracting, so a negative difference keeps its sign
    // until abs.
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

float MaxChannelDifference(const ColourF& a, const ColourF& b)
{
    return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b), std::fabs(a.a - b.a)});
}

PictureF ToFloat(const Picture8& picture)
{
    PictureF out(picture.width, picture.height);
    std::transform(picture.pixels.begin(), picture.pixels.end(), out.pixels.begin(),
                   [](Colour8 c) { return ToFloat(c); });
    return out;
}

Picture8 ToBytes(const PictureF& picture)
{
    Picture8 out(picture.width, picture.height);
    std::transform(picture.pixels.begin(), picture.pixels.end(), out.pixels.begin(),
                   [](const ColourF& c) { return ToBytes(c); });
    return out;
}

Picture8 SolidPicture(int width, int height, Colour8 colour) { return Picture8(width, height, colour); }

Picture8 GradientPicture(int width, int height, Colour8 from, Colour8 to, bool vertical)
{
    Picture8 picture(width, height);
    // Dividing by one less than the length makes the last pixel exactly `to`. The lower bound of 1
    // avoids dividing by zero for a single pixel, which gets `from`.
    const int steps = std::max(1, (vertical ? height : width) - 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float t = static_cast<float>(vertical ? y : x) / steps;
            // From 0 to 255 over 5 pixels, the second has t = 0.25 and 63.75 rounds to 64. b - a
            // is an int, so falling gradients work too.
            auto mix = [t](uint8_t a, uint8_t b) { return RoundByte(a + (b - a) * t); };
            picture.At(x, y) = {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)};
        }
    return picture;
}

Picture8 CheckerboardPicture(int width, int height, int cell, Colour8 a, Colour8 b)
{
    // A cell of 0 would divide by zero below.
    cell = std::max(1, cell);
    Picture8 picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.At(x, y) = ((x / cell + y / cell) % 2 == 0) ? a : b;
    return picture;
}

Picture8 SquarePicture(int width, int height, Colour8 background, Colour8 square, int x, int y, int size)
{
    Picture8 picture(width, height, background);
    picture.Fill(x, y, size, size, square);
    return picture;
}

Picture8 QuadrantPicture(int width, int height)
{
    Picture8 picture(width, height);
    // For odd sizes the right and top parts take the extra pixel: 5 splits into 2 and 3.
    const int halfW = width / 2, halfH = height / 2;
    picture.Fill(0, 0, halfW, halfH, {255, 0, 0, 255});
    picture.Fill(halfW, 0, width - halfW, halfH, {0, 255, 0, 255});
    picture.Fill(0, halfH, halfW, height - halfH, {0, 0, 255, 255});
    picture.Fill(halfW, halfH, width - halfW, height - halfH, {255, 255, 255, 255});
    return picture;
}

void MakeTransparent(Picture8& picture, int x, int y, int w, int h) { picture.Fill(x, y, w, h, Colour8{}); }

PictureDifference Compare(const Picture8& a, const Picture8& b, int tolerance)
{
    PictureDifference result;
    // Returns before any pixel is read, because At does not check its range. The tolerance plays
    // no part and firstX and firstY stay -1; 4x4 against 2x3 reports 16 differing pixels.
    if (a.width != b.width || a.height != b.height) {
        result.maxDifference = 255;
        result.differingPixels = std::max(a.width * a.height, b.width * b.height);
        return result;
    }
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const int d = MaxChannelDifference(a.At(x, y), b.At(x, y));
            // Counts differences within the tolerance too: a difference of 3 at tolerance 5 gives
            // maxDifference 3 but no differing pixel.
            result.maxDifference = std::max(result.maxDifference, d);
            if (d > tolerance) {
                if (result.differingPixels == 0) {
                    result.firstX = x;
                    result.firstY = y;
                }
                ++result.differingPixels;
            }
        }
    return result;
}

}  // namespace qelhost
