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

inline float Fract(float x) { return x - std::floor(x); }
inline float Smoothstep(float e0, float e1, float x) { return passtest::Smoothstep(e0, e1, x); }
inline float Mix(float x, float y, float a) { return x * (1.0f - a) + y * a; }

// The shaders' hash; evaluated without fused multiply-adds it matches the
// GPU's bits.
inline float H21(float x, float y)
{
    x = Fract(x * 123.34f);
    y = Fract(y * 456.21f);
    const float d = x * (x + 45.32f) + y * (y + 45.32f);
    x += d;
    y += d;
    return Fract(x * y);
}

// The state of one piece: S0..S3 as the textures hold it.
struct Piece {
    Px s[4];
    // Named access.
    float& pos(int c) { return c == 0 ? s[0].r : s[0].g; }
    float life() const { return s[1].r; }
};
using State = std::array<Piece, kPieces>;

struct SimInputs {
    const Image* fx = nullptr;      // effect image (alpha read)
    const Image* phys = nullptr;    // rg body velocity
    const Image* field = nullptr;   // r mask, g soft, b wide
    const Image* motion = nullptr;  // r motion history
    bool useMotion = true;
    fx::DebrisMaterial mat{};
    float mCollide = 1.0f, mFloor = 1.0f, dt = 1.0f / 60.0f, amount = 0.0f, inertia = 1.0f, seed = 1.0f,
          aspect = 16.0f / 9.0f;
};

inline bool Finite(const Px& p) { return std::fabs(p.r) < 1e30f && std::fabs(p.g) < 1e30f && std::fabs(p.b) < 1e30f && std::fabs(p.a) < 1e30f; }

// One step of piece i, as kDebrisSimFS computes it.
inline Piece SimStep(int i, const Piece& in, const SimInputs& u)
{
    const fx::DebrisMaterial& m = u.mat;
    const float fi = static_cast<float>(i);
    auto field = [&](V2 p) { return u.field->Sample(p.x, p.y); };
    auto wideGradient = [&](V2 p) {
        return V2{field(p + V2{0.004f, 0.0f}).b - field(p - V2{0.004f, 0.0f}).b,
                  field(p + V2{0.0f, 0.004f}).b - field(p - V2{0.0f, 0.004f}).b};
    };

    V2 pos{in.s[0].r, in.s[0].g}, vel{in.s[0].b, in.s[0].a};
    float life = in.s[1].r, grav = in.s[1].g, angle = in.s[1].b, spin = in.s[1].a;
    float size = in.s[2].r, pieceSeed = in.s[2].g, spawned = 0.0f;
    float lifeS = in.s[2].a > 0.1f ? in.s[2].a : 1.0f;
    float z = in.s[3].r, vz = in.s[3].g, tilt = in.s[3].b, tiltSpeed = in.s[3].a;

    if (life > 0.0f) {
        const float sizeMid = (m.mSizeMin + m.mSizeMax) * 0.5f;
        const float tau = m.mTau * std::clamp(size / std::max(sizeMid, 1e-4f), 0.35f, 2.8f);
        const float k = std::exp(-u.dt / tau);
        const V2 gv = V2{0.0f, -grav} * tau;
        const V2 v0 = vel;
        vel = gv + (v0 - gv) * k;
        vel = vel + (V2{H21(fi, u.seed), H21(u.seed, fi + 5.0f)} - V2{0.5f, 0.5f}) * m.mTurb *
                        V2{1.0f / u.aspect, 1.0f} * std::sqrt(u.dt) * 4.0f;
        pos = pos + gv * u.dt + (v0 - gv) * tau * (1.0f - k);
        const float age = (1.0f - life) * m.mLife;

        if (u.mCollide > 0.0f && age > 0.08f && std::fabs(z) < 0.28f) {
            const Px Fc = field(pos);
            if (Fc.r > 0.5f) {
                const V2 gn = wideGradient(pos);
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
                    if (vn < 0.0f) {
                        const V2 vt = vr - n * vn;
                        const float r = m.mRest * u.mCollide;
                        const float fr = m.mFric * u.mCollide;
                        vr = n * (-r * vn) + vt * (1.0f - fr);
                        spin += (vt.x * n.y - vt.y * n.x) * 40.0f * fr;
                        tiltSpeed += std::fabs(vn) * 6.0f * fr;
                        vP = bP + vr;
                        vel = V2{vP.x / u.aspect, vP.y};
                    }
                    const float pen = std::max((Fc.g - 0.5f) * 0.03f, 0.0f) + 0.004f;
                    pos = pos + V2{n.x / u.aspect, n.y} * (pen * u.mCollide);
                }
            }
        }

        if (u.mFloor > 0.5f && u.mCollide > 0.0f && grav > 0.05f) {
            const float fy = 0.03f + size * 0.5f;
            if (pos.y < fy) {
                pos.y = fy;
                if (vel.y < 0.0f) {
                    vel.y = -vel.y * m.mRest;
                    if (vel.y < 0.06f)
                        vel.y = 0.0f;
                    vel.x *= 1.0f - m.mFric * 0.7f;
                    spin *= 0.4f;
                    tiltSpeed *= 0.3f;
                }
                vel.x *= std::exp(-u.dt * 6.0f * m.mFric);
                tilt = Mix(tilt, std::floor(tilt / 3.14159f + 0.5f) * 3.14159f, 0.25f);
            }
        }

        if (u.mCollide > 0.0f) {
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
        z = std::clamp(z + vz * u.dt, -1.1f, 3.0f);
        angle += spin * u.dt;
        spin *= std::exp(-u.dt / 1.5f);
        tilt += tiltSpeed * u.dt;
        tiltSpeed *= std::exp(-u.dt / 2.0f);
        life -= u.dt / (m.mLife * lifeS);
        if (pos.x < -0.2f || pos.x > 1.2f || pos.y < -0.2f || pos.y > 1.35f)
            life = 0.0f;
    } else if (H21(fi, u.seed) < std::min(u.amount * 0.6f * m.mSpawn, 0.95f)) {
        for (int kk = 0; kk < 24; ++kk) {
            const float fk = static_cast<float>(kk);
            const V2 c{H21(fi * 1.37f + fk, u.seed * 1.1f), H21(fk * 2.11f + fi, u.seed * 1.7f + 3.0f)};
            const Px bs = u.phys->Sample(c.x, c.y);
            const V2 bv = V2{bs.r, bs.g} * 1.6f;
            const float spd = Length(bv * V2{u.aspect, 1.0f});
            const float edge = 1.0f - std::fabs(field(c).b - 0.5f) * 2.0f;
            const float mot = u.useMotion ? u.motion->Sample(c.x, c.y).r : 1.0f;
            if (edge < 0.35f || mot < 0.3f || u.fx->Sample(c.x, c.y).a < 0.6f)
                continue;
            const V2 gn = wideGradient(c);
            const float gLen = Length(gn);
            const V2 nout = gLen > 1e-5f ? gn * (-1.0f / gLen) : V2{};
            const bool drip = m.mDrip > 0.0f && nout.y < -0.55f && spd < 0.15f;
            if (spd < 0.15f && !drip)
                continue;
            if (drip && H21(fi + 3.0f, u.seed * 2.3f) > 0.25f)
                continue;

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
            grav = (m.mG >= 0.0f && m.mG < 0.5f) ? 0.02f + 0.12f * hh[0] : m.mG * (0.8f + 0.4f * hh[0]);
            angle = 0.0f;
            spin = (hh[1] - 0.5f) * 2.0f * m.mSpin * (0.5f + strong);
            tilt = 0.0f;
            tiltSpeed = (hh[2] - 0.5f) * 2.0f * (m.mSpin * 1.2f + 0.4f) * (0.4f + strong);
            const float sMid = (m.mSizeMin + m.mSizeMax) * 0.5f;
            const float tgt = m.mSizeBy >= 0.0f ? m.mSizeMax : m.mSizeMin;
            size = Mix(sMid, tgt, strong * std::fabs(m.mSizeBy)) * (0.65f + 0.7f * hh[2]);
            size *= std::exp((hh[3] - 0.5f) * 1.9f);
            size = std::clamp(size, m.mSizeMin * 0.4f, m.mSizeMax * 2.0f);
            const float massK = std::clamp(size / std::max(sMid, 1e-4f), 0.4f, 2.5f);
            if (!drip)
                vel = (vel - inherited) * (1.0f / std::sqrt(massK)) + inherited * (0.7f + 0.6f * Fract(hh[1] * 5.3f));
            lifeS = 0.6f + 0.8f * Fract(hh[0] * 7.31f + hh[3]);
            pieceSeed = hh[0] * 97.0f;
            spawned = 1.0f;
            break;
        }
    }

    Piece out;
    out.s[0] = {pos.x, pos.y, vel.x, vel.y};
    out.s[1] = {life > 0.0f ? life : 0.0f, grav, angle, spin};  // GPUs' max(NaN, 0) gives 0
    out.s[2] = {size, pieceSeed, spawned, lifeS};
    out.s[3] = {z, vz, tilt, tiltSpeed};
    if (!(Finite(out.s[0]) && Finite(out.s[1]) && Finite(out.s[2]) && Finite(out.s[3])))
        out = Piece{};
    return out;
}

}  // namespace debrisref
