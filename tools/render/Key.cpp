/*
 * Turns a key given as text into a Key and uses it to fade pixels out of a premultiplied picture.
 * ParseKey fills a fresh Key and hands it over only when the whole text is valid. ApplyKey then
 * asks Kept for a factor from 0 to 1 for each pixel that is not fully transparent and scales its
 * four channels by it. Text writes the settings in the form ParseKey reads.
 */
#include "tools/render/Key.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/render/CommandLine.h"

namespace qelrender {

namespace {

// Rises from 0 at edge0 to 1 at edge1 with flat ends; a quarter of the way gives 0.0625 * 2.5 =
// 0.156. Equal edges, which a softness of 0 produces, would divide by zero and become a hard step
// instead.
float SmoothStep(float edge0, float edge1, float x)
{
    if (edge1 <= edge0)
        return x >= edge1 ? 1.0f : 0.0f;
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// A number from 0 to 1; false when the text is not one.
bool Fraction(const std::string& text, float& out)
{
    // Trimming allows blanks around a value, as in "0.5 , 0.1"; a trailing one would otherwise
    // fail the *end check.
    const std::string t = Trim(text);
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (t.empty() || *end != '\0' || !std::isfinite(v) || v < 0 || v > 1)
        return false;
    out = static_cast<float>(v);
    return true;
}

bool HexColour(std::string text, float& r, float& g, float& b)
{
    text = Trim(text);
    if (!text.empty() && text[0] == '#')
        text.erase(0, 1);
    // strtol alone would also take a sign, a 0x prefix or fewer digits, so the form is checked
    // first.
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        }))
        return false;
    const long v = std::strtol(text.c_str(), nullptr, 16);
    // FF8000 gives 255, 128 and 0, that is 1, 0.502 and 0.
    r = static_cast<float>((v >> 16) & 255) / 255.0f;
    g = static_cast<float>((v >> 8) & 255) / 255.0f;
    b = static_cast<float>(v & 255) / 255.0f;
    return true;
}

std::vector<std::string> SplitCommas(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Empty pieces are kept, and an empty text gives one empty part, so ParseKey can read parts[0]
    // without checking the size.
    while (true) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

uint8_t Scaled(uint8_t channel, float k) { return static_cast<uint8_t>(std::lround(channel * k)); }

}  // namespace

float Key::Kept(float r, float g, float b) const
{
    switch (kind) {
    case Kind::None:
        return 1.0f;
    case Kind::Luma: {
        // The weights add up to 1, so white gives 1 and y shares the threshold's range.
        const float y = 0.299f * r + 0.587f * g + 0.114f * b;
        // The fade is centred on the threshold: 0.5 with softness 0.2 removes luma up to 0.4 and
        // keeps it from 0.6.
        return SmoothStep(threshold - softness / 2, threshold + softness / 2, y);
    }
    case Kind::Chroma: {
        const float dr = r - red, dg = g - green, db = b - blue;
        // Dividing by 3 makes the distance from black to white exactly 1, to suit a tolerance from
        // 0 to 1.
        const float d = std::sqrt((dr * dr + dg * dg + db * db) / 3.0f);
        // Here the fade lies wholly beyond the tolerance: 0.1 with softness 0.05 removes distances
        // up to 0.1 and keeps those from 0.15.
        return SmoothStep(tolerance, tolerance + softness, d);
    }
    }
    return 1.0f;
}

std::string Key::Text() const
{
    char text[64];
    if (kind == Kind::Luma)
        std::snprintf(text, sizeof text, "luma=%g,%g", threshold, softness);
    else if (kind == Kind::Chroma)
        std::snprintf(text, sizeof text, "chroma=%02X%02X%02X,%g,%g", static_cast<int>(std::lround(red * 255)),
                      static_cast<int>(std::lround(green * 255)), static_cast<int>(std::lround(blue * 255)),
                      tolerance, softness);
    else
        return "off";
    return text;
}

bool ParseKey(const std::string& given, Key& key, std::string& error)
{
    const std::string text = Trim(given);
    const size_t eq = text.find('=');
    // Without an '=' eq is npos, and substr then returns the whole text.
    const std::string kind = Trim(text.substr(0, eq));
    const std::vector<std::string> parts = SplitCommas(eq == std::string::npos ? "" : text.substr(eq + 1));
    Key k;
    bool ok = true;
    if (kind == "off" && eq == std::string::npos) {
        key = k;
        return true;
    } else if (kind == "luma" && eq != std::string::npos && parts.size() <= 2) {
        k.kind = Key::Kind::Luma;
        // Set before parsing, so the default stands when the text gives no softness.
        k.softness = Key::kLumaSoftness;
        ok = Fraction(parts[0], k.threshold) && (parts.size() < 2 || Fraction(parts[1], k.softness));
    } else if (kind == "chroma" && eq != std::string::npos && parts.size() <= 3) {
        k.kind = Key::Kind::Chroma;
        k.softness = Key::kChromaSoftness;
        ok = HexColour(parts[0], k.red, k.green, k.blue) && (parts.size() < 2 || Fraction(parts[1], k.tolerance)) &&
             (parts.size() < 3 || Fraction(parts[2], k.softness));
    } else {
        ok = false;
    }
    if (!ok) {
        error = "--key takes luma=THRESHOLD[,SOFTNESS] or chroma=RRGGBB[,TOLERANCE[,SOFTNESS]] (numbers from 0 "
                "to 1, the colour as six hex digits) or off, not \"" +
                given + "\"";
        return false;
    }
    key = k;
    return true;
}

void ApplyKey(const Key& key, qelhost::Picture8& picture)
{
    if (!key.IsOn())
        return;
    for (qelhost::Colour8& c : picture.pixels) {
        // A fully transparent pixel has no colour to test, and its alpha is the divisor below.
        if (c.a == 0)
            continue;
        // The straight colour of the premultiplied pixel.
        const float k = key.Kept(c.r / static_cast<float>(c.a), c.g / static_cast<float>(c.a),
                                 c.b / static_cast<float>(c.a));
        // Scaling colour and alpha alike keeps the pixel premultiplied: (100, 50, 0, 200) at 0.5
        // becomes (50, 25, 0, 100), the same straight colour at half the opacity.
        c = {Scaled(c.r, k), Scaled(c.g, k), Scaled(c.b, k), Scaled(c.a, k)};
    }
}

}  // namespace qelrender
