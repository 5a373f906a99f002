#pragma once
// A keyer before the effect, as hosts put one in front of a plugin: it turns
// part of an opaque picture transparent, so that an effect that works on the
// picture's matte (the person scope, debris breaking off the outline) has one.
//
//   luma   Y = 0.299 R + 0.587 G + 0.114 B of the straight colour (0..1);
//          kept = smoothstep(THRESHOLD - SOFTNESS/2, THRESHOLD + SOFTNESS/2, Y):
//          bright parts stay, dark parts go (SOFTNESS 0: kept where Y >= THRESHOLD).
//   chroma D = the distance of the straight colour from the key colour in RGB,
//          sqrt((dR^2 + dG^2 + dB^2) / 3), 0..1;
//          kept = smoothstep(TOLERANCE, TOLERANCE + SOFTNESS, D): colours near
//          the key colour go (SOFTNESS 0: kept where D >= TOLERANCE).
//
// The picture is premultiplied before and after: every channel of a pixel,
// alpha included, is multiplied by its `kept`, so a matte the picture already
// had is kept too.
#include <string>

#include "tools/hostlib/Pictures.h"

namespace qelrender {

struct Key {
    enum class Kind { None, Luma, Chroma };
    Kind kind = Kind::None;
    float threshold = 0.5f;      // luma: the luma where half is kept
    float red = 0, green = 1, blue = 0;  // chroma: the key colour, 0..1
    float tolerance = 0.25f;     // chroma: the distance up to which all goes
    float softness = 0.08f;      // the width of the soft edge

    static constexpr float kLumaSoftness = 0.08f;
    static constexpr float kChromaSoftness = 0.1f;

    bool IsOn() const { return kind != Kind::None; }
    // How much of a straight colour (0..1) the key keeps, 0..1.
    float Kept(float r, float g, float b) const;
    // "luma=0.5,0.08", "chroma=00FF00,0.25,0.1" or "off": the form ParseKey reads.
    std::string Text() const;
};

// "luma=THRESHOLD[,SOFTNESS]", "chroma=RRGGBB[,TOLERANCE[,SOFTNESS]]" (a '#'
// before the colour is allowed) or "off". False with `error` saying what is valid.
bool ParseKey(const std::string& text, Key& key, std::string& error);

// Keys a premultiplied picture in place.
void ApplyKey(const Key& key, qelhost::Picture8& premultiplied);

}  // namespace qelrender
