/*
 * Simulates and draws a fixed set of debris pieces on the CPU, with the caller holding the state
 * and images. SimStep turns one piece's four texels into the next four, either moving a live piece
 * or trying to give birth to one in an empty slot. AtlasTexel then reads the birth flag and
 * position from that new state to copy a patch of the effect image into the piece's tile, so it
 * has to see each step's state before the next step clears the flag. DrawPixel takes the same
 * state plus the atlas and layers the pieces behind and in front of the effect image. Colours are
 * premultiplied by alpha, and positions are 0..1 across the image, with x scaled by the aspect
 * wherever distances matter.
 */
#pragma once
// CPU references of the debris shaders, written from the same formulas in
// single precision, for the GL tests to compare the shaders against. Field
// textures are sampled like GL_LINEAR with clamp-to-edge (pass_test_support.h).
#include <algorithm>
#include <array>
#include <cmath>

#include "fx/debris/DebrisMaterials.h"
#include "pass_test_support.h"

namespace debrisref {

using passtest::Image;
using passtest::Px;

// Must equal the 12 by 8 tiles that AtlasTexel and DrawPixel hard-code; a larger count would have
// no tile for the extra pieces.
constexpr int kPieces = 96;

struct V2 {
    float x = 0.0f, y = 0.0f;
};
inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
inline V2 operator*(V2 a, V2 b) { return {a.x * b.x, a.y * b.y}; }
inline float Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline float Length(V2 a) { return std::sqrt(Dot(a, a)); }

// Floor-based as in GLSL, so negative input wraps upward: Fract(-0.25) is 0.75.
inline float Fract(float x) { return x - std::floor(x); }
inline float Smoothstep(float e0, float e1, float x) { return passtest::Smoothstep(e0, e1, x); }
using passtest::Mix;

// The shaders' hash; evaluated without fused multiply-adds it matches the
// GPU's bits.
inline float H21(float x, float y)
{
    // The two multipliers differ, so swapping the arguments gives a different number. SimStep
    // relies on this to draw several values from one piece index and seed.
    x = Fract(x * 123.34f);
    y = Fract(y * 456.21f);
    const float d = x * (x + 45.32f) + y * (y + 45.32f);
    x += d;
    y += d;
    return Fract(x * y);
}

// The state of one piece: S0..S3 as the textures hold it.
struct Piece {
    // Layout: s[0] is position and velocity; s[1] is life, gravity, angle, spin; s[2] is size,
    // seed, birth flag, lifetime scale; s[3] is depth, depth speed, tilt, tilt speed. Life runs
    // from 1 down to 0, and 0 marks a free slot.
    Px s[4];
};
using State = std::array<Piece, kPieces>;

struct SimInputs {
    // Images are borrowed and read without a null check. The motion image is needed only while
    // useMotion is true.
    const Image* fx = nullptr;      // effect image (alpha read)
    const Image* phys = nullptr;    // rg body velocity
    const Image* field = nullptr;   // r mask, g soft, b wide
    const Image* motion = nullptr;  // r motion history
    bool useMotion = true;
    fx::DebrisMaterial mat{};
    // "Collide", "Ground", "Debris" and "Inertia" as the frame hands them over.
    float collide = 1.0f, ground = 1.0f, dt = 1.0f / 60.0f, amount = 0.0f, inertia = 1.0f, seed = 1.0f,
          aspect = 16.0f / 9.0f;
};

// Comparisons with NaN are false, so NaN fails here just as infinity and huge values do.
inline bool Finite(const Px& p) { return std::fabs(p.r) < 1e30f && std::fabs(p.g) < 1e30f && std::fabs(p.b) < 1e30f && std::fabs(p.a) < 1e30f; }

// One step of piece i, as kDebrisSimFS computes it.
inline Piece SimStep(int i, const Piece& in, const SimInputs& u)
{
    const fx::DebrisMaterial& m = u.mat;
    // A product of zero turns off the body, the floor and the side walls together.
    const float mCollide = u.collide * m.collideScale;
    const float mFloor = u.ground;
    const float fi = static_cast<float>(i);
    auto field = [&](V2 p) { return u.field->Sample(p.x, p.y); };
    // Central difference of the wide field. It points towards higher values, so callers negate it
    // to get the outward direction; the length is not divided by the step and serves only to
    // detect a flat field.
    auto wideGradient = [&](V2 p) {
        return V2{field(p + V2{0.004f, 0.0f}).b - field(p - V2{0.004f, 0.0f}).b,
                  field(p + V2{0.0f, 0.004f}).b - field(p - V2{0.0f, 0.004f}).b};
    };

    V2 pos{in.s[0].r, in.s[0].g}, vel{in.s[0].b, in.s[0].a};
    float life = in.s[1].r, grav = in.s[1].g, angle = in.s[1].b, spin = in.s[1].a;
    float size = in.s[2].r, pieceSeed = in.s[2].g, spawned = 0.0f;
    // A stored scale of 0.1 or less falls back to 1, which keeps the life decrement below from
    // dividing by zero.
    float lifeS = in.s[2].a > 0.1f ? in.s[2].a : 1.0f;
    float z = in.s[3].r, vz = in.s[3].g, tilt = in.s[3].b, tiltSpeed = in.s[3].a;

    if (life > 0.0f) {
        const float sizeMid = (m.mSizeMin + m.mSizeMax) * 0.5f;
        // Larger pieces respond more slowly to drag: twice the middle size doubles tau, within
        // limits of 0.35 and 2.8 times.
        const float tau = m.mTau * std::clamp(size / std::max(sizeMid, 1e-4f), 0.35f, 2.8f);
        const float k = std::exp(-u.dt / tau);
        // Exact solution of linear drag: velocity relaxes towards the terminal velocity gv by the
        // factor k, and the position below is its integral over dt. It therefore stays stable for
        // long steps.
        const V2 gv = V2{0.0f, -grav} * tau;
        const V2 v0 = vel;
        vel = gv + (v0 - gv) * k;
        // Random kicks grow with the square root of dt, so their accumulated spread hardly depends
        // on the frame rate. The position update uses v0, so a kick moves the piece from the next
        // step on.
        vel = vel + (V2{H21(fi, u.seed), H21(u.seed, fi + 5.0f)} - V2{0.5f, 0.5f}) * m.mTurb *
                        V2{1.0f / u.aspect, 1.0f} * std::sqrt(u.dt) * 4.0f;
        pos = pos + gv * u.dt + (v0 - gv) * tau * (1.0f - k);
        const float age = (1.0f - life) * m.mLife;

        // The age limit lets a newborn piece leave the body it came from, and the depth limit
        // restricts contact to pieces near the image plane. Age leaves out lifeS: with a scale of
        // 0.6 it passes 0.08 after 0.048 seconds.
        if (mCollide > 0.0f && age > 0.08f && std::fabs(z) < 0.28f) {
            const Px Fc = field(pos);
            if (Fc.r > 0.5f) {
                const V2 gn = wideGradient(pos);
                // From here the contact is solved in units of image height, where directions are
                // not skewed by the aspect; a gradient divides x by it while velocities multiply.
                const V2 gP{gn.x / u.aspect, gn.y};
                const float gLen = Length(gP);
                if (gLen > 1e-6f) {
                    const V2 n = gP * (-1.0f / gLen);
                    V2 vP{vel.x * u.aspect, vel.y};
                    const Px b = u.phys->Sample(pos.x, pos.y);
                    V2 bP = V2{b.r, b.g} * 1.6f;
                    bP.x *= u.aspect;
                    V2 vr = vP - bP;
                    const float vn = Dot(vr, n);
                    // Negative means the piece approaches the surface relative to the moving body.
                    // Without this test a piece already leaving would be turned back in. With vn =
                    // -0.5 and r = 0.4 it departs at 0.2 along the normal.
                    if (vn < 0.0f) {
                        const V2 vt = vr - n * vn;
                        const float r = m.mRest * mCollide;
                        const float fr = m.mFric * mCollide;
                        vr = n * (-r * vn) + vt * (1.0f - fr);
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0f * fr;
                        tiltSpeed += std::fabs(vn) * 6.0f * fr;
                        vP = bP + vr;
                        vel = V2{vP.x / u.aspect, vP.y};
                    }
                    // Runs even when the piece is already moving away, so it cannot linger inside.
                    // A soft value of 1 gives 0.015 + 0.004 = 0.019 of the image height.
                    const float pen = std::max((Fc.g - 0.5f) * 0.03f, 0.0f) + 0.004f;
                    pos = pos + V2{n.x / u.aspect, n.y} * (pen * mCollide);
                }
            }
        }

        // Nearly weightless and rising pieces ignore the floor.
        if (mFloor > 0.5f && mCollide > 0.0f && grav > 0.05f) {
            // Height at which the lower edge rests on the floor line: a size of 0.04 gives 0.05.
            const float fy = 0.03f + size * 0.5f;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0f) {
                    vel.y = -vel.y * m.mRest;
                    // Ends the bouncing: an impact at 0.1 with restitution 0.5 would rebound at
                    // 0.05, which is cut to zero.
                    if (vel.y < 0.06f)
                        vel.y = 0.0f;
                    vel.x *= 1.0f - m.mFric * 0.7f;
                    spin *= 0.4f;
                    tiltSpeed *= 0.3f;
                }
                vel.x *= std::exp(-u.dt * 6.0f * m.mFric);
                // Moves a quarter of the way to the nearest multiple of pi, where the piece shows
                // its full face. A tilt of 2.0 becomes about 2.285 on its way to 3.14159.
                tilt = Mix(tilt, std::floor(tilt / 3.14159f + 0.5f) * 3.14159f, 0.25f);
            }
        }

        if (mCollide > 0.0f) {
            // The direction test spares a piece that is outside but already returning, whose
            // velocity would otherwise be flipped outwards again.
            if (pos.x < 0.0f && vel.x < 0.0f) {
                pos.x = 0.0f;
                vel.x = -vel.x * m.mRest;
            }
            if (pos.x > 1.0f && vel.x > 0.0f) {
                pos.x = 1.0f;
                vel.x = -vel.x * m.mRest;
            }
        }

        vz *= k;
        // These bounds give a magnification between about 2.2 at the near end and 0.4 at the far
        // end in DrawPixel.
        z = std::clamp(z + vz * u.dt, -1.1f, 3.0f);
        angle += spin * u.dt;
        spin *= std::exp(-u.dt / 1.5f);
        tilt += tiltSpeed * u.dt;
        tiltSpeed *= std::exp(-u.dt / 2.0f);
        life -= u.dt / (m.mLife * lifeS);
        // The margins let a piece leave the view before its slot is freed; the top one is larger,
        // so pieces thrown upwards can fall back.
        if (pos.x < -0.2f || pos.x > 1.2f || pos.y < -0.2f || pos.y > 1.35f)
            life = 0.0f;
    } else if (H21(fi, u.seed) < std::min(u.amount * 0.6f * m.mSpawn, 0.95f)) {
        // An empty slot gets here with probability min(amount * 0.6 * mSpawn, 0.95), for example
        // 0.3 for 0.5 and 1. The first of 24 random points to pass the tests becomes the
        // birthplace; if none does, the slot stays empty. A piece that dies in this step cannot be
        // reborn until the next.
        for (int kk = 0; kk < 24; ++kk) {
            const float fk = static_cast<float>(kk);
            const V2 c{H21(fi * 1.37f + fk, u.seed * 1.1f), H21(fk * 2.11f + fi, u.seed * 1.7f + 3.0f)};
            const Px bs = u.phys->Sample(c.x, c.y);
            const V2 bv = V2{bs.r, bs.g} * 1.6f;
            const float spd = Length(bv * V2{u.aspect, 1.0f});
            // Peaks at 1 where the wide field is 0.5, the outline of the body. The 0.35 limit
            // below accepts field values from 0.175 to 0.825.
            const float edge = 1.0f - std::fabs(field(c).b - 0.5f) * 2.0f;
            const float mot = u.useMotion ? u.motion->Sample(c.x, c.y).r : 1.0f;
            if (edge < 0.35f || mot < 0.3f || u.fx->Sample(c.x, c.y).a < 0.6f)
                continue;
            const V2 gn = wideGradient(c);
            const float gLen = Length(gn);
            const V2 nout = gLen > 1e-5f ? gn * (-1.0f / gLen) : V2{};
            // Where the body is almost still, births happen only on downward-facing edges, and
            // only for materials that drip.
            const bool drip = m.mDrip > 0.0f && nout.y < -0.55f && spd < 0.15f;
            if (spd < 0.15f && !drip)
                continue;
            // The hash does not involve the candidate, so a piece refused here is refused as a
            // drip at all its points in this step.
            if (drip && H21(fi + 3.0f, u.seed * 2.3f) > 0.25f)
                continue;

            // Independent of the candidate point and shared by several properties, so these are
            // correlated: hh[0], for instance, feeds sideways velocity, gravity, lifetime and
            // seed.
            const float hh[4] = {H21(fi, u.seed + 7.0f), H21(fi + 9.0f, u.seed), H21(u.seed, fi * 3.0f),
                                 H21(u.seed * 0.7f, fi + 11.0f)};
            const float strong = Smoothstep(0.15f, 1.2f, spd);
            const V2 inherited = bv * (m.mInherit * u.inertia);
            pos = c;
            if (drip)
                vel = V2{0.0f, -0.05f};
            else
                vel = inherited +
                      nout * (m.mPop * (0.6f + 0.8f * hh[2]) * (0.5f + strong)) * V2{1.0f / u.aspect, 1.0f} * u.inertia +
                      (V2{hh[0], hh[1]} - V2{0.5f, 0.5f}) * V2{0.14f / u.aspect, 0.14f} * (0.5f + strong);
            z = 0.0f;
            vz = drip ? 0.0f : (hh[3] - 0.5f) * 2.0f * (m.mPop * 1.8f + 0.15f) * (0.4f + strong) * u.inertia;
            life = 1.0f;
            // A gravity setting from 0 up to 0.5 is replaced by a random 0.02 to 0.14; other
            // values, including negative ones that make pieces rise, vary by 20 percent either
            // way.
            grav = (m.mG >= 0.0f && m.mG < 0.5f) ? 0.02f + 0.12f * hh[0] : m.mG * (0.8f + 0.4f * hh[0]);
            angle = 0.0f;
            spin = (hh[1] - 0.5f) * 2.0f * m.mSpin * (0.5f + strong);
            tilt = 0.0f;
            tiltSpeed = (hh[2] - 0.5f) * 2.0f * (m.mSpin * 1.2f + 0.4f) * (0.4f + strong);
            const float sMid = (m.mSizeMin + m.mSizeMax) * 0.5f;
            // The sign of mSizeBy picks the size that fast births tend to, and its magnitude how
            // far. With -1 and full strength the base is mSizeMin.
            const float tgt = m.mSizeBy >= 0.0f ? m.mSizeMax : m.mSizeMin;
            size = Mix(sMid, tgt, strong * std::fabs(m.mSizeBy)) * (0.65f + 0.7f * hh[2]);
            // Skews the spread towards small pieces with a few large ones: the factor runs from
            // about 0.39 to 2.59.
            size *= std::exp((hh[3] - 0.5f) * 1.9f);
            size = std::clamp(size, m.mSizeMin * 0.4f, m.mSizeMax * 2.0f);
            // Heavier pieces are thrown less: at the 2.5 limit the piece's own velocity drops to
            // about 0.63. The velocity taken from the body is kept apart and varied between 0.7
            // and 1.3.
            const float massK = std::clamp(size / std::max(sMid, 1e-4f), 0.4f, 2.5f);
            if (!drip)
                vel = (vel - inherited) * (1.0f / std::sqrt(massK)) + inherited * (0.7f + 0.6f * Fract(hh[1] * 5.3f));
            lifeS = 0.6f + 0.8f * Fract(hh[0] * 7.31f + hh[3]);
            pieceSeed = hh[0] * 97.0f;
            // Set for the step of birth alone, because spawned starts at zero on each call;
            // AtlasTexel keys on it.
            spawned = 1.0f;
            break;
        }
    }

    Piece out;
    out.s[0] = {pos.x, pos.y, vel.x, vel.y};
    out.s[1] = {life > 0.0f ? life : 0.0f, grav, angle, spin};  // GPUs' max(NaN, 0) gives 0
    out.s[2] = {size, pieceSeed, spawned, lifeS};
    out.s[3] = {z, vz, tilt, tiltSpeed};
    // One bad channel resets the whole piece, so a NaN cannot carry over into later steps.
    if (!(Finite(out.s[0]) && Finite(out.s[1]) && Finite(out.s[2]) && Finite(out.s[3])))
        out = Piece{};
    return out;
}


// ---- atlas and draw ----------------------------------------------------------------

struct V3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator+(V3 a, float s) { return {a.x + s, a.y + s, a.z + s}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Mix(V3 a, V3 b, float t) { return a * (1.0f - t) + b * t; }
inline V3 Min(V3 a, float m) { return {std::min(a.x, m), std::min(a.y, m), std::min(a.z, m)}; }
inline V3 Rgb(const Px& c) { return {c.r, c.g, c.b}; }
inline Px Rgba(V3 c, float a) { return {c.x, c.y, c.z, a}; }
// Undoes premultiplication, returning d where alpha is too small to divide by.
inline V3 Unpm(const Px& c, V3 d) { return c.a > 0.001f ? Rgb(c) * (1.0f / c.a) : d; }
// GLSL leaves atan undefined when both arguments are zero, so the centre of a piece gets a fixed
// angle.
inline float Satan(float y, float x) { return std::fabs(x) + std::fabs(y) < 1e-20f ? 0.0f : std::atan2(y, x); }
// Returns 1 on equality, so Step(sq, 0.7f) reads as sq <= 0.7.
inline float Step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }
// Unlike std::fmod, the result takes the sign of y: GlslMod(-1, 3) is 2. The polygon in DrawPixel
// needs this for negative angles.
inline float GlslMod(float x, float y) { return x - y * std::floor(x / y); }

// The atlas pass at uv: the birth picture of a piece born this frame, else
// the previous atlas.
inline Px AtlasTexel(float u, float v, const State& s, const Image& fx, const Image& prev, float aspect)
{
    // Tiles run row by row: u = 0.5, v = 0.3 gives column 6, row 2, hence piece 30. The clamp
    // covers u or v of exactly 1.
    const int tx = static_cast<int>(std::floor(u * 12.0f)), ty = static_cast<int>(std::floor(v * 8.0f));
    const int i = std::clamp(ty * 12 + tx, 0, kPieces - 1);
    const Px& S2 = s[i].s[2];
    if (S2.b < 0.5f)
        return prev.Sample(u, v);
    // Maps the tile to -1..1, so the picture spans one size either side of the birth position.
    // Dividing x by the aspect keeps that patch square on screen.
    const V2 loc = V2{Fract(u * 12.0f), Fract(v * 8.0f)} * 2.0f - V2{1.0f, 1.0f};
    const V2 c{s[i].s[0].r, s[i].s[0].g};
    const V2 at = c + loc * S2.r * V2{1.0f / aspect, 1.0f};
    return fx.Sample(at.x, at.y);
}

struct DrawInputs {
    const Image* fx = nullptr;     // this frame's effect image
    const Image* atlas = nullptr;  // the birth pictures
    fx::DebrisMaterial mat{};
    float aspect = 16.0f / 9.0f, ptime = 0.0f, lastDt = 1.0f / 60.0f;
};

// The draw pass at one output pixel, testing every piece in index order.
inline Px DrawPixel(float u, float v, const State& s, const DrawInputs& d)
{
    const fx::DebrisMaterial& m = d.mat;
    const int shape = m.mShape;
    const bool shiny = shape == 1 || shape == 3 || shape == 8;
    const float DCAM = 2.0f;
    const V3 Lk{-0.4472f, 0.6202f, 0.6202f};
    const float aspect = d.aspect;
    auto fxAt = [&](float x, float y) { return d.fx->Sample(x, y); };
    // Inverse of the tile layout in AtlasTexel. Callers keep q within 0.02 to 0.98 so that
    // filtering is less likely to pick up neighbouring tiles.
    auto atlasAt = [&](int i, V2 q) {
        const V2 tile{static_cast<float>(i % 12), static_cast<float>(i / 12)};
        const V2 at = tile + q;
        return d.atlas->Sample(at.x / 12.0f, at.y / 8.0f);
    };
    auto reflectZ = [&](V3 n) {  // dot(reflect(-Lk, n), (0, 0, 1))
        const V3 i = Lk * -1.0f;
        const V3 r = i - n * (2.0f * Dot(n, i));
        return r.z;
    };

    const Px f = fxAt(u, v);
    const V2 P{u * aspect, v};
    const V2 C{aspect * 0.5f, 0.5f};
    Px front, back;
    V3 glowF, glowB;
    float floorShadow = 0.0f;
    // Four taps around the pixel stand in for surrounding light. The average colour is weakened
    // where the effect is sparse, down to 0.15 of its strength.
    Px envS = fxAt(u + 0.05f / aspect, v) + fxAt(u - 0.05f / aspect, v) + fxAt(u, v + 0.05f) + fxAt(u, v - 0.05f);
    const V3 env = Unpm(envS * 0.25f, V3{}) * std::min(envS.a * 0.25f + 0.15f, 1.0f);
    const V3 floorTap = Unpm(fxAt(u, 0.04f), env);

    for (int i = 0; i < kPieces; ++i) {
        const Px& S0 = s[i].s[0];
        const Px& S1 = s[i].s[1];
        const Px& S2 = s[i].s[2];
        const Px& S3 = s[i].s[3];
        // Negative depth is nearer: z = -1 doubles the size, z = 2 halves it. The 0.35 floor keeps
        // the divisor away from zero.
        const float persp = DCAM / std::max(DCAM + S3.r, 0.35f);
        const V2 cp = C + (V2{S0.r * aspect, S0.g} - C) * persp;
        const V2 vP = V2{S0.b * aspect, S0.a} * persp;
        const float spd = Length(vP);
        const float sz0 = S2.r * persp;
        // Cull radius with room for stretch, growth, flutter and motion blur. Anything that
        // enlarges a shape below has to be allowed for here, or its edge gets cut off.
        const float ext =
            sz0 * (1.0f + m.mStretch * spd * 8.0f) * (1.0f + m.mExpand) * 1.7f + m.mFlutA * 0.2f + spd * d.lastDt * 1.5f;
        const V2 dp0 = P - cp;
        const float life = S1.r;
        const float hgt = S0.g - 0.03f;
        // Comes before the cull, since a shadow falls on pixels well outside its piece. Taking the
        // maximum keeps overlapping shadows from adding up, and Step drops dead pieces.
        if (hgt < 0.2f && v < 0.08f) {
            const V2 sp{P.x - cp.x, (P.y - 0.03f) * 5.0f};
            floorShadow = std::max(floorShadow, std::exp(-Dot(sp, sp) / std::max(sz0 * sz0 * 2.0f, 1e-6f)) *
                                                    std::exp(-std::max(hgt, 0.0f) * 12.0f) * Step(0.001f, life) * 0.5f);
        }
        if (Dot(dp0, dp0) > ext * ext || life <= 0.0f)
            continue;

        const float age = (1.0f - life) * m.mLife;
        const float ph = S2.g;
        // Stays 0 until half the life is gone, then rises to 1 at death; it drives the final
        // swelling and dissolve.
        const float endB = 1.0f - Smoothstep(0.0f, 0.5f, life);
        const float sz = sz0 * (1.0f + m.mExpand * (1.0f - life)) * (1.0f + 0.35f * endB);
        // Amplitude over frequency is the displacement of a sway whose peak speed is mFlutA.
        const V2 fl = V2{m.mFlutA / std::max(m.mFlutW, 0.001f) * std::sin(m.mFlutW * age + ph), 0.0f} * persp;
        V2 dp = dp0 - fl;
        const float blurLen = spd * d.lastDt * 0.5f / std::max(sz, 1e-4f);
        if (spd > 1e-4f && shape != 3 && shape != 6) {
            const V2 e = vP * (1.0f / spd);
            // Shrinks the offset along the motion, which draws the piece longer by 1 + blurLen.
            // Shapes 3 and 6 are left out because they add blurLen to their own stretch.
            dp = dp - e * (Dot(dp, e) * (1.0f - 1.0f / (1.0f + blurLen)));
        }
        if (m.mQuant > 0.5f) {
            const float q = std::max(sz, 0.004f);
            // Snaps the centre to a grid with cells as large as the piece, replacing the flutter
            // and blur offsets computed above.
            dp = P - (V2{std::floor(cp.x / q), std::floor(cp.y / q)} + V2{0.5f, 0.5f}) * q;
        }
        const float angle = S1.b + (m.mFlutW > 0.0f ? 0.7f * std::sin(m.mFlutW * age + ph * 1.3f) : 0.0f);
        const float tilt = S3.b + (m.mFlutW > 0.0f ? 0.9f * std::sin(m.mFlutW * 0.7f * age + ph) : 0.0f);
        const float ct = std::cos(tilt);
        // The lower limit stops an edge-on piece from vanishing and lf.x from being divided by
        // nearly zero.
        const float fore = std::max(std::fabs(ct), shape == 2 ? 0.38f : 0.2f);
        const float ca = std::cos(angle), sa = std::sin(angle);
        // Rotates into the piece's own axes in units of its size; lf then undoes the
        // foreshortening, so the outlines can be written for a flat piece.
        const V2 l = V2{ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y} * (1.0f / sz);
        const V2 lf{l.x / fore, l.y};
        V3 n{ca * std::sin(tilt), sa * std::sin(tilt), ct};
        n = n * (1.0f / std::sqrt(Dot(n, n)));
        // The absolute value lights both faces; a piece seen from behind is dimmed by backside
        // instead.
        float dif = std::fabs(Dot(n, Lk));
        float backside = ct < 0.0f ? 0.62f : 1.0f;

        float mm = 0.0f;
        Px c;
        float emissive = 0.0f, thick = 0.0f;
        const V2 tuv{std::clamp(lf.x * 0.5f + 0.5f, 0.02f, 0.98f), std::clamp(lf.y * 0.5f + 0.5f, 0.02f, 0.98f)};
        const V2 centre{0.5f, 0.5f};
        if (shape == 0) {
            const float th = Satan(lf.y, lf.x);
            const float rr = 0.72f + 0.14f * std::sin(th * 3.0f + ph) + 0.08f * std::sin(th * 5.0f + ph * 1.7f);
            const float rl = Length(lf);
            mm = 1.0f - Smoothstep(rr - 0.06f, rr, rl);
            thick = Smoothstep(rr - 0.12f - (1.0f - fore) * 0.25f, rr - 0.04f, rl) * 0.35f;
            c = atlasAt(i, tuv);
        } else if (shape == 1) {
            // Gives 3 to 5 sides. The radius rp below is 1 at the corners and cos(pi / nn) at
            // mid-edge, about 0.71 for four sides.
            const float nn = 3.0f + std::floor(Fract(ph * 0.37f) * 3.0f);
            const float th = Satan(lf.y, lf.x) + ph;
            const float rp = std::cos(3.14159f / nn) / std::cos(GlslMod(th, 6.28318f / nn) - 3.14159f / nn);
            const float rl = Length(lf);
            mm = 1.0f - Smoothstep(0.82f * rp - 0.03f, 0.82f * rp, rl);
            thick = Smoothstep(0.82f * rp - 0.1f - (1.0f - fore) * 0.35f, 0.82f * rp - 0.02f, rl);
            c = atlasAt(i, tuv);
            c.r += 0.3f * thick * c.a;
            c.g += 0.3f * thick * c.a;
            c.b += 0.3f * thick * c.a;
        } else if (shape == 2) {
            const float w = 0.42f * std::pow(std::max(1.0f - lf.y * lf.y, 0.0f), 0.7f);
            mm = (1.0f - Smoothstep(w - 0.05f, w, std::fabs(lf.x))) * Step(std::fabs(lf.y), 1.0f);
            thick = Smoothstep(w - 0.1f, w - 0.02f, std::fabs(lf.x)) * 0.25f;
            c = atlasAt(i, tuv);
            const float shade = 0.85f + 0.3f * Smoothstep(-0.4f, 0.4f, lf.x);
            const V3 rib = V3{0.12f, 0.14f, 0.05f} * (std::exp(-lf.x * lf.x * 90.0f) * c.a);
            c = Rgba(Rgb(c) * shade + rib, c.a);
        } else if (shape == 3) {
            // The long axis follows the motion; a piece at rest has no direction, so down is used.
            const V2 e = spd > 1e-4f ? vP * (1.0f / spd) : V2{0.0f, -1.0f};
            V2 q = V2{Dot(dp, e), e.x * dp.y - e.y * dp.x} * (1.0f / sz);
            q.x /= 1.0f + m.mStretch * spd * 8.0f + blurLen;
            const float rl = Length(q);
            mm = 1.0f - Smoothstep(0.85f, 1.0f, rl);
            const V3 body = Unpm(atlasAt(i, centre), V3{0.6f, 0.6f, 0.6f});
            // Treats the disc as a bulging surface: the normal faces the viewer at the centre and
            // leans outwards at the rim, where the surroundings are mixed in more strongly.
            const V3 nd{q.x * 0.9f, q.y * 0.9f, std::sqrt(std::max(1.0f - Dot(q, q) * 0.81f, 0.0f))};
            const float rim = 1.0f - nd.z;
            const float fr = rim * rim * rim;
            V3 col = Mix(body * 1.05f + 0.08f, env + body * 0.6f + 0.25f, fr);
            col = col + std::pow(std::max(reflectZ(nd), 0.0f), 50.0f) * 1.6f;
            c = Rgba(col, 0.85f + 0.15f * fr);
            n = nd;
            dif = 1.0f;
            backside = 1.0f;
        } else if (shape == 4) {
            const float rot = age * (0.6f + 0.4f * Fract(ph));
            const V2 o1 = V2{std::cos(ph + rot), std::sin(ph + rot)} * 0.45f;
            const V2 o2 = V2{std::cos(ph * 1.7f - rot), std::sin(ph * 1.7f - rot)} * 0.4f;
            const float rl = Length(l);
            mm = (std::exp(-rl * rl * 2.2f) + 0.7f * std::exp(-Dot(l - o1, l - o1) * 3.0f) +
                  0.6f * std::exp(-Dot(l - o2, l - o2) * 3.5f)) *
                 0.32f;
            const V2 at{std::clamp(l.x * 0.15f + 0.5f, 0.02f, 0.98f), std::clamp(l.y * 0.15f + 0.5f, 0.02f, 0.98f)};
            c = Rgba(Unpm(atlasAt(i, at), V3{0.5f, 0.5f, 0.5f}), 1.0f);
            // Splits the puff between added light and ordinary cover; below 0.5 it also goes
            // through the lighting step.
            emissive = m.mAdditive;
        } else if (shape == 5) {
            const float rl = Length(l);
            const float tw = 0.55f + 0.45f * std::sin(d.ptime * (14.0f + 10.0f * Fract(ph)) + ph * 5.0f);
            mm = (std::exp(-rl * rl * 14.0f) + (std::exp(-std::fabs(l.x) * 22.0f) * std::exp(-l.y * l.y * 1.5f) +
                                                 std::exp(-std::fabs(l.y) * 22.0f) * std::exp(-l.x * l.x * 1.5f)) *
                                                    0.5f) *
                 Mix(1.0f, tw, m.mTwinkle);
            c = Rgba(Mix(Unpm(atlasAt(i, centre), V3{1, 1, 1}), V3{1, 1, 1}, 0.35f) * 1.6f, 1.0f);
            emissive = 1.0f;
        } else if (shape == 6) {
            const V2 e = spd > 1e-4f ? vP * (1.0f / spd) : V2{0.0f, 1.0f};
            const V2 q = V2{Dot(dp, e), e.x * dp.y - e.y * dp.x} * (1.0f / sz);
            const float len = 1.0f + m.mStretch * spd * 14.0f + blurLen;
            const float along = std::clamp(q.x / len, -1.0f, 0.3f);
            // The tail fades in from -1 to -0.2 of the length and the head fades out from 0 to
            // 0.3. At -0.6 the tail factor is 0.5.
            mm = std::exp(-q.y * q.y * 6.0f) * Smoothstep(-1.0f, -0.2f, along) * (1.0f - Smoothstep(0.0f, 0.3f, q.x / len));
            mm *= Mix(1.0f, 0.7f + 0.3f * std::sin(d.ptime * 30.0f + ph * 7.0f), m.mTwinkle);
            const float cool = Smoothstep(0.0f, 1.0f, age / std::max(m.mLife, 0.001f));
            const V3 hot = Mix(Unpm(atlasAt(i, centre), V3{1.0f, 0.7f, 0.3f}), V3{1.0f, 0.95f, 0.8f}, 0.4f) * 1.8f;
            c = Rgba(Mix(hot, V3{1.0f, 0.35f, 0.08f}, cool * 0.6f), 1.0f);
            emissive = 1.0f;
        } else if (shape == 7) {
            mm = 1.0f - Smoothstep(0.7f, 1.0f, Length(l));
            c = Rgba(Unpm(atlasAt(i, centre), V3{0.7f, 0.7f, 0.7f}) * (0.8f + 0.4f * H21(static_cast<float>(i), 3.0f)),
                     1.0f);
        } else {
            // Redrawn 15 times a second, hiding roughly 18 percent of the pieces each time. The
            // floor shadow was already counted and remains.
            if (H21(static_cast<float>(i), std::floor(d.ptime * 15.0f)) < 0.18f)
                continue;
            const V2 lq = dp * (1.0f / sz);
            const float sq = std::max(std::fabs(lq.x), std::fabs(lq.y));
            mm = Step(sq, 0.7f);
            thick = Step(0.55f, sq) * 0.4f;
            c = atlasAt(i, V2{std::clamp(lq.x * 0.5f + 0.5f, 0.02f, 0.98f), std::clamp(lq.y * 0.5f + 0.5f, 0.02f, 0.98f)});
        }

        // Lighting works on plain colour, so alpha is divided out first and multiplied back after
        // clamping. Shape 3 and strongly emissive shapes already carry their final colour.
        if (shape != 3 && emissive < 0.5f) {
            const V3 alb = Unpm(c, V3{0.5f, 0.5f, 0.5f});
            const float nearFloor = std::exp(-std::max(S0.g - 0.03f, 0.0f) * 10.0f);
            const V3 floorBounce = floorTap * (0.25f * nearFloor);
            V3 col = alb * ((0.34f + 0.8f * dif) * backside) + env * alb * 0.45f + floorBounce * alb;
            col = Mix(col, col * 0.55f, thick);
            if (shiny)
                col = col + std::pow(std::max(reflectZ(n), 0.0f), 40.0f) * 0.8f;
            c = Rgba(Min(col, 1.0f) * c.a, c.a);
        }
        // Brightness varies from 0.72 to 1.28 without touching alpha, so colour can exceed alpha
        // until the clamp at the end.
        const float variety = 0.72f + 0.56f * Fract(ph * 3.17f);
        c = Rgba(Rgb(c) * variety, c.a);
        if (shape == 4) {
            // Thins the puff by its grown area: mExpand = 1 at half life gives 1.5, so the opacity
            // is divided by 2.25.
            const float grown = 1.0f + m.mExpand * (1.0f - life);
            mm /= grown * grown;
        } else if (shape == 5) {
            mm += 0.18f / (1.0f + Dot(l, l) * 10.0f);
        }
        const float rb = Length(lf);
        const float blob = std::exp(-rb * rb * 1.6f) * 0.85f;
        // Blends the outline into a soft round blob as the piece dies, and fades it to 15 percent.
        mm = Mix(mm, std::min(mm, blob) + blob * 0.35f, endB) * (1.0f - 0.85f * endB);
        const float dz = S3.r;
        // Depth softening only lowers opacity, by at most 0.6 * 0.35 = 21 percent.
        const float dof = std::clamp(std::fabs(dz) * 0.35f, 0.0f, 0.6f);
        mm *= 1.0f - dof * 0.35f;
        if (dz > 0.0f)
            c = Rgba(Rgb(c) * (1.0f - std::clamp(dz * 0.18f, 0.0f, 0.45f)), c.a);
        mm *= Smoothstep(0.0f, 0.3f, life) / (1.0f + blurLen * 0.3f);
        if (mm <= 0.001f)
            continue;
        // Pieces are born at depth 0 and so start behind the effect image; they must come slightly
        // nearer to pass over it.
        const bool isFront = dz < -0.05f;
        if (emissive > 0.0f) {
            (isFront ? glowF : glowB) = (isFront ? glowF : glowB) + Rgb(c) * (mm * emissive);
            c = c * (1.0f - emissive);
        }
        c = c * mm;
        Px& layer = isFront ? front : back;
        // Later indices cover earlier ones within a layer; depth chooses the layer but does not
        // sort inside it.
        layer = c + layer * (1.0f - c.a);
    }

    auto glow = [](V3 g) { return Rgba(g, std::clamp(std::max(g.x, std::max(g.y, g.z)), 0.0f, 1.0f)); };
    // Glow takes its brightest channel as alpha, so strong light also hides what lies beneath.
    // From the bottom up the stack is shadow, back glow, back pieces, effect, front glow, front
    // pieces.
    Px behind = back + glow(glowB) * (1.0f - back.a);
    behind = behind + Px{0.0f, 0.0f, 0.0f, floorShadow} * (1.0f - behind.a);
    const Px res = f + behind * (1.0f - f.a);
    const Px infront = front + glow(glowF) * (1.0f - front.a);
    const Px o = infront + res * (1.0f - infront.a);
    const float a = std::clamp(o.a, 0.0f, 1.0f);
    // Limiting colour to alpha keeps the result valid as premultiplied colour after the additive
    // glow and the brightness variation.
    return {std::clamp(o.r, 0.0f, a), std::clamp(o.g, 0.0f, a), std::clamp(o.b, 0.0f, a), a};
}

}  // namespace debrisref
