/*
 * Computes pictures of an animated figure on the CPU from the time alone. Frame copies the stored
 * background, gets hip position and joint angles from PoseAt, has Parts turn them into capsules
 * from back to front, and blends each into the pixels by its distance from them. Lengths are in
 * picture heights, so the figure keeps its proportions at any output size. Frames can be asked for
 * in any order, as a call leaves nothing behind for the next.
 */
#include "tools/render/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qelrender {
namespace {

using qelhost::Colour8;
using qelhost::Picture8;

constexpr double kPi = 3.14159265358979323846;
constexpr double kCycle = 4.0;

struct Vec {
    double x = 0, y = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
// A unit vector at `angle` radians from straight down, counter-clockwise.
Vec Down(double angle) { return {std::sin(angle), -std::cos(angle)}; }

// Integer hash to 0..1, for the background texture.
double Hash(int x, int y)
{
    // Unsigned arithmetic wraps in a defined way, so a cell gets the same value in each render.
    // The low 24 bits divided by their maximum cover 0 to 1, both ends included.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFFFF) / double(0xFFFFFF);
}

double SmoothStep(double a, double b, double x)
{
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A limb: a capsule between two joints, with a straight colour.
struct Part {
    Vec a, b;
    double radius;
    Colour8 colour;
    bool striped;
};

// Measures from the nearest point of the segment: negative inside, 0 on the outline. With a at (0,
// 0), b at (0, 1), radius 0.1 and p at (0.3, 0.5), t is 0.5 and the result 0.3 - 0.1 = 0.2. Joints
// that coincide give a disc.
double CapsuleDistance(Vec p, const Part& part)
{
    const Vec ab = part.b - part.a, ap = p - part.a;
    const double len2 = Dot(ab, ab);
    const double t = len2 > 0 ? std::clamp(Dot(ap, ab) / len2, 0.0, 1.0) : 0.0;
    const Vec d = ap - ab * t;
    return std::sqrt(Dot(d, d)) - part.radius;
}

// Joint angles and hip position of the figure at one moment, in picture
// heights (y up, the picture is 1 high and `aspect` wide).
struct Pose {
    Vec hip;
    double shoulder[2] = {0.25, -0.25};  // left, right arm from straight down
    double elbow[2] = {0.15, -0.15};     // forearm relative to the upper arm
    double thigh[2] = {0.08, -0.08};
    double knee[2] = {0, 0};
};

Pose PoseAt(double t, double aspect)
{
    // Rounding down keeps times before 0 on the same timeline: -1 s is cycle -1 with s = 3, and
    // walks leftwards like the other odd cycles.
    const int cycle = static_cast<int>(std::floor(t / kCycle));
    const double s = t - cycle * kCycle;
    const double left = 0.3 * aspect, right = 0.7 * aspect;
    const bool rightwards = cycle % 2 == 0;
    Pose pose;
    pose.hip = {rightwards ? left : right, 0.38};

    if (s >= 0.6 && s < 1.4) {
        // Fast waving: both arms swing high at 2.5 swings a second; the
        // envelope brings them back to rest at both ends.
        const double u = s - 0.6;
        // Is 0 at u = 0 and 0.8 and peaks at 0.4. The arms swing in opposition under it: at u =
        // 0.1 swing is 1, the envelope about 0.38, and the shoulders stand near 1.21 and -0.52.
        const double envelope = std::sin(kPi * u / 0.8);
        const double swing = std::sin(2 * kPi * 2.5 * u);
        pose.shoulder[0] = 0.25 + envelope * (1.6 + 0.9 * swing);
        pose.shoulder[1] = -0.25 - envelope * (1.6 - 0.9 * swing);
        pose.elbow[0] = 0.15 + envelope * 0.8 * std::sin(2 * kPi * 2.5 * u + 1.0);
        pose.elbow[1] = -0.15 - envelope * 0.8 * std::sin(2 * kPi * 2.5 * u + 2.0);
    } else if (s >= 1.9 && s < 3.4) {
        // Walking: three strides of half a second while the hip travels.
        const double u = s - 1.9;
        const double progress = SmoothStep(0.0, 1.5, u) * 0.15 + (u / 1.5) * 0.85;
        const double from = rightwards ? left : right, to = rightwards ? right : left;
        // Three whole periods fit into the 1.5 s, so swing is 0 at both ends and the limbs meet
        // the standing pose without a jump.
        const double swing = std::sin(2 * kPi * u / 0.5);
        const double dir = rightwards ? 1.0 : -1.0;
        pose.hip.x = from + (to - from) * progress;
        pose.hip.y = 0.38 + 0.012 * std::fabs(std::sin(2 * kPi * u / 0.5));
        pose.thigh[0] = 0.08 + dir * 0.5 * swing;
        pose.thigh[1] = -0.08 - dir * 0.5 * swing;
        // One knee bends at a time, on the leg that is behind. In a rightward walk a negative
        // swing takes thigh 0 back and bends its knee by up to 0.6, while the other stays
        // straight.
        pose.knee[0] = -dir * 0.6 * std::max(0.0, -swing);
        pose.knee[1] = -dir * 0.6 * std::max(0.0, swing);
        pose.shoulder[0] = 0.25 - dir * 0.45 * swing;
        pose.shoulder[1] = -0.25 + dir * 0.45 * swing;
    } else if (s >= 3.4) {
        // The next cycle starts on the side where this walk ended, so the hip does not jump when
        // the cycle turns over.
        pose.hip.x = rightwards ? right : left;
    }
    return pose;
}

// The figure's parts in drawing order (back to front).
std::vector<Part> Parts(const Pose& pose)
{
    const Colour8 shirt{236, 112, 36, 255}, skin{232, 188, 156, 255}, jeans{48, 72, 168, 255},
        shoe{30, 28, 34, 255}, sleeve{210, 80, 30, 255};
    const Vec neck = pose.hip + Vec{0, 0.24};
    const Vec shoulders[2] = {neck + Vec{0.04, -0.02}, neck + Vec{-0.04, -0.02}};
    std::vector<Part> parts;
    for (int side = 0; side < 2; ++side) {
        const Vec hip = pose.hip + Vec{side ? -0.03 : 0.03, 0};
        // Angles add up along the limb, so swinging the thigh carries the shin and shoe with it.
        const Vec knee = hip + Down(pose.thigh[side]) * 0.16;
        const Vec ankle = knee + Down(pose.thigh[side] + pose.knee[side]) * 0.15;
        parts.push_back({hip, knee, 0.032, jeans, false});
        parts.push_back({knee, ankle, 0.028, jeans, false});
        parts.push_back({ankle, ankle + Vec{side ? -0.035 : 0.035, -0.004}, 0.02, shoe, false});
    }
    parts.push_back({pose.hip + Vec{0, 0.03}, neck - Vec{0, 0.02}, 0.06, shirt, true});
    for (int side = 0; side < 2; ++side) {
        const Vec elbow = shoulders[side] + Down(pose.shoulder[side]) * 0.12;
        const Vec wrist = elbow + Down(pose.shoulder[side] + pose.elbow[side]) * 0.11;
        parts.push_back({shoulders[side], elbow, 0.025, sleeve, true});
        parts.push_back({elbow, wrist, 0.021, skin, false});
    }
    parts.push_back({neck + Vec{0, 0.065}, neck + Vec{0, 0.075}, 0.055, skin, false});
    return parts;
}

// Premultiplied "over" of a straight colour with the given coverage.
void Over(Colour8& under, Colour8 c, double coverage)
{
    // The pixel below is already premultiplied and is scaled by 1 - k alone; the straight colour
    // on top takes k. A channel of 200 at half coverage over transparent black gives 100, with
    // alpha 127.5 rounded to 128.
    const double k = coverage * c.a / 255.0;
    auto mix = [k](uint8_t top, uint8_t bottom, double topAlpha) {
        return static_cast<uint8_t>(std::lround(top * topAlpha + bottom * (1 - k)));
    };
    under = {mix(c.r, under.r, k), mix(c.g, under.g, k), mix(c.b, under.b, k),
             static_cast<uint8_t>(std::lround(255 * k + under.a * (1 - k)))};
}

Picture8 MakeBackground(int width, int height)
{
    Picture8 picture(width, height);
    const double px = 1.0 / height;  // one pixel in picture heights
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) * px, v = (y + 0.5) * px;
            const double grain = Hash(x, y) * 0.12 - 0.06;
            double r, g, b;
            if (v < 0.2) {
                // Floor: teal boards with dark seams.
                const int board = static_cast<int>(std::floor(v / 0.05));
                const double tone = 0.85 + 0.3 * Hash(board, 7);
                // Seam and mortar widths are set in pixels through px, so they stay thin lines at
                // large sizes.
                const bool seam = std::fmod(v, 0.05) < px * 1.5;
                r = 0.12 * tone;
                g = 0.46 * tone;
                b = 0.44 * tone;
                if (seam)
                    r *= 0.4, g *= 0.4, b *= 0.4;
            } else {
                // Wall: bricks of varied warm and cool colours in a running bond.
                const double bw = 0.12, bh = 0.05;
                const int row = static_cast<int>(std::floor((v - 0.2) / bh));
                const double shifted = u + (row % 2) * bw * 0.5;
                const int col = static_cast<int>(std::floor(shifted / bw));
                const bool mortar = std::fmod(v - 0.2, bh) < px * 2 || std::fmod(shifted, bw) < px * 2;
                const double h = Hash(col, row);
                if (mortar) {
                    r = g = b = 0.78;
                } else if (h < 0.5) {
                    r = 0.62 + 0.2 * h, g = 0.22 + 0.1 * h, b = 0.16;
                } else if (h < 0.8) {
                    r = 0.78, g = 0.56 + 0.2 * (h - 0.5), b = 0.18;
                } else {
                    r = 0.20, g = 0.36, b = 0.70;
                }
            }
            // The clamp matters at the dark end: a seam's red can be 0.12 * 0.85 * 0.4 = 0.041,
            // and grain near -0.06 would take it below 0.
            auto byte = [grain](double c) {
                return static_cast<uint8_t>(std::lround(std::clamp(c + grain, 0.0, 1.0) * 255));
            };
            picture.At(x, y) = {byte(r), byte(g), byte(b), 255};
        }
    return picture;
}

}  // namespace

Scene::Scene(int sceneWidth, int sceneHeight, bool withMatte)
    : width(sceneWidth), height(sceneHeight), matte(withMatte)
{
    background = matte ? Picture8(width, height) : MakeBackground(width, height);
}

// Repeats the limits used in PoseAt, so a change to the timeline has to be made in both. 5 s falls
// at s = 1, waving, and gives false; 7.5 s falls at 3.5 and gives true.
bool Scene::IsStill(double seconds)
{
    const double s = seconds - std::floor(seconds / kCycle) * kCycle;
    return s < 0.6 || (s >= 1.4 && s < 1.9) || s >= 3.4;
}

Picture8 Scene::Frame(double seconds) const
{
    Picture8 picture = background;
    const double aspect = static_cast<double>(width) / height;
    const std::vector<Part> parts = Parts(PoseAt(seconds, aspect));

    // Only the figure's bounding box needs work.
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const Part& p : parts) {
        minX = std::min({minX, p.a.x - p.radius, p.b.x - p.radius});
        maxX = std::max({maxX, p.a.x + p.radius, p.b.x + p.radius});
        minY = std::min({minY, p.a.y - p.radius, p.b.y - p.radius});
        maxY = std::max({maxY, p.a.y + p.radius, p.b.y + p.radius});
    }
    // The margin of 2 pixels covers the truncation to int and the soft edge, which reaches half a
    // pixel past the outline. The clamping keeps At inside the picture.
    const int x0 = std::max(0, static_cast<int>(minX * height) - 2);
    const int x1 = std::min(width - 1, static_cast<int>(maxX * height) + 2);
    const int y0 = std::max(0, static_cast<int>(minY * height) - 2);
    const int y1 = std::min(height - 1, static_cast<int>(maxY * height) + 2);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const Vec p{(x + 0.5) / height, (y + 0.5) / height};
            Colour8& pixel = picture.At(x, y);
            for (const Part& part : parts) {
                // Signed distance in pixels gives a one-pixel soft edge.
                const double coverage = std::clamp(0.5 - CapsuleDistance(p, part) * height, 0.0, 1.0);
                // An outline through the pixel's centre gives 0.5, half a pixel further in gives 1
                // and half a pixel out 0.
                if (coverage <= 0)
                    continue;
                Colour8 c = part.colour;
                // fmod keeps the sign of its argument, so 10 is added to stay positive below the
                // joint. Measuring from part.a lets the stripes rise and fall with the limb.
                if (part.striped && std::fmod(p.y - part.a.y + 10.0, 0.03) < 0.012)
                    c = {255, 236, 200, 255};
                Over(pixel, c, coverage);
            }
        }
    return picture;
}

}  // namespace qelrender
