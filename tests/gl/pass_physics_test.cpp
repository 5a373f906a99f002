// Body physics and inertia low-pass shaders against CPU references.
#include "pass_test_support.h"

#include <cmath>
#include <string>
#include <vector>

#include "fx/pipeline/Physics.h"

namespace {

using passtest::Image;
using passtest::Mix;
using passtest::Px;
using passtest::Smoothstep;

struct PhysState {
    Image field;  // newest maskField: g soft mask, a luma
    Image phys;   // rg body velocity, ba spring displacement
    Image physV;  // rg spring velocity, b and a the previous frame's g and a
};

struct PhysResult {
    Image stage0, stage1;
};

struct V2 {
    float x = 0.0f, y = 0.0f;
};

float Clampf(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

// CPU copy of kPhysFS for every texel, sampling like GL_LINEAR.
PhysResult PhysReference(const PhysState& s, float dt, float warm, float inertia)
{
    const int w = s.field.width;
    const int h = s.field.height;
    const float ex = 1.0f / w;
    const float ey = 1.0f / h;
    auto sig = [&](float u, float v) {
        const Px f = s.field.Sample(u, v);
        return 0.75f * f.g + 0.25f * f.a;
    };
    auto prevSig = [&](float u, float v) {
        const Px p = s.physV.Sample(u, v);
        return 0.75f * p.b + 0.25f * p.a;
    };
    PhysResult out{Image(w, h), Image(w, h)};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const float u = s.field.U(x);
            const float v = s.field.V(y);
            const Px& F = s.field.At(x, y);
            const Px& P = s.phys.At(x, y);
            const Px& V = s.physV.At(x, y);

            double sxx = 0, sxy = 0, syy = 0, sxt = 0, syt = 0;
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i) {
                    const float qu = u + i * ex * 1.5f;
                    const float qv = v + j * ey * 1.5f;
                    const double gx = (sig(qu + ex, qv) - sig(qu - ex, qv)) / (2.0 * ex);
                    const double gy = (sig(qu, qv + ey) - sig(qu, qv - ey)) / (2.0 * ey);
                    const double t = (sig(qu, qv) - prevSig(qu, qv)) / dt;
                    const double wt = std::exp(-(i * i + j * j) * 0.25);
                    sxx += gx * gx * wt;
                    sxy += gx * gy * wt;
                    syy += gy * gy * wt;
                    sxt += gx * t * wt;
                    syt += gy * t * wt;
                }
            const double tr = sxx + syy;
            const double lambda = 0.02 * tr + 0.001;
            const double det = std::max((sxx + lambda) * (syy + lambda) - sxy * sxy, 1e-6);
            V2 vn{static_cast<float>(-((syy + lambda) * sxt - sxy * syt) / det),
                  static_cast<float>(-((sxx + lambda) * syt - sxy * sxt) / det)};
            vn = {Clampf(vn.x, -4.0f, 4.0f), Clampf(vn.y, -4.0f, 4.0f)};
            const float gate = Smoothstep(0.03f, 0.09f, std::hypot(vn.x, vn.y));
            vn = {vn.x * gate, vn.y * gate};
            const float trust = Smoothstep(20.0f, 200.0f, static_cast<float>(tr)) * warm;

            V2 nSum;
            float mSum = 0.0f;
            for (int k = 0; k < 8; ++k) {
                const float angle = 6.2831853f * k / 8.0f;
                const float qu = u + std::cos(angle) * ex * 2.5f;
                const float qv = v + std::sin(angle) * ey * 2.5f;
                const float m = 0.3f + s.field.Sample(qu, qv).g;
                const Px pq = s.phys.Sample(qu, qv);
                nSum.x += m * pq.r;
                nSum.y += m * pq.g;
                mSum += m;
            }
            const V2 nbr{nSum.x / mSum, nSum.y / mSum};

            const float inside = Smoothstep(0.3f, 0.7f, F.g);
            const float keep = std::exp(-dt * Mix(4.0f, 1.5f, inside));
            const V2 vel{Mix(Mix(nbr.x, P.r, 0.35f) * keep, vn.x, 0.6f * trust) * warm,
                         Mix(Mix(nbr.y, P.g, 0.35f) * keep, vn.y, 0.6f * trust) * warm};
            const V2 acc{Clampf((vel.x - P.r) / dt, -6.0f, 6.0f), Clampf((vel.y - P.g) / dt, -6.0f, 6.0f)};

            const float k = 101.0f;
            const float c = 2.0f * 0.35f * std::sqrt(k);
            const V2 sv{V.r + (-k * P.b - c * V.r - 3.0f * inertia * acc.x) * dt,
                        V.g + (-k * P.a - c * V.g - 3.0f * inertia * acc.y) * dt};
            const V2 d{Clampf(P.b + sv.x * dt, -0.08f, 0.08f), Clampf(P.a + sv.y * dt, -0.08f, 0.08f)};

            out.stage0.At(x, y) = {sv.x * warm, sv.y * warm, F.g, F.a};
            out.stage1.At(x, y) = {vel.x, vel.y, d.x * warm, d.y * warm};
        }
    }
    return out;
}

// Every case runs twice: the physics pass computing the gradients itself,
// and the gradient pass first (the parameter true), which must give the same
// result up to float rounding.
class PhysicsShader : public passtest::PassTest, public ::testing::WithParamInterface<bool> {
protected:
    // Runs stage 0 and stage 1 on the same inputs into GL_RGBA16F targets,
    // as the pipeline does into physVTex and physTex.
    PhysResult Step(const PhysState& s, float dt, float warm, float inertia)
    {
        const bool twoSteps = GetParam();
        ffglex::ShaderProgram* phys = Program(twoSteps ? fx::PhysFromGradientsFS() : fx::WithPrelude(fx::kPhysFS));
        ffglex::ShaderProgram* grad = Program(fx::WithPrelude(fx::kPhysGradFS));
        ffglex::ShaderProgram* nbr = Program(fx::WithPrelude(fx::kPhysNbrFS));
        if (!phys || !grad || !nbr) {
            ADD_FAILURE() << "physics programs";
            return {};
        }
        const int w = s.field.width, h = s.field.height;
        const GLuint field = Upload(s.field);
        const GLuint physTex = Upload(s.phys);
        const GLuint physVTex = Upload(s.physV);
        std::vector<passtest::Input> inputs = {{"fieldTex", field}, {"physTex", physTex}, {"physVTex", physVTex}};
        const int m = fx::kGradientMargin;
        if (twoSteps) {
            ffglex::FramebufferTexture* gradients = Target(w + 2 * m, h + 2 * m, GL_RGBA32F);
            if (!gradients) {
                ADD_FAILURE() << "gradient target";
                return {};
            }
            Draw(*grad, *gradients, {{"fieldTex", field}, {"physVTex", physVTex}}, [&](ffglex::ShaderProgram& p) {
                p.SetUniform("fieldTexel", 1.0f / w, 1.0f / h);
                p.SetUniform("dt", dt);
                p.SetUniform("gradScale", float(w + 2 * m) / w, float(h + 2 * m) / h);
                p.SetUniform("gradOffset", float(m) / w, float(m) / h);
            });
            inputs.push_back({"gradTex", gradients->Texture()});
            // The neighbour spread's inputs side by side, in the fields' format.
            ffglex::FramebufferTexture* neighbours = Target(w, h, GL_RGBA32F);
            if (!neighbours) {
                ADD_FAILURE() << "neighbour target";
                return {};
            }
            Draw(*nbr, *neighbours, {{"fieldTex", field}, {"physTex", physTex}}, [](ffglex::ShaderProgram&) {});
            inputs.push_back({"nbrTex", neighbours->Texture()});
        }
        PhysResult result;
        for (int stage = 0; stage < 2; ++stage) {
            Image got = Run(*phys, w, h, inputs,
                            [&](ffglex::ShaderProgram& p) {
                                p.SetUniform("fieldTexel", 1.0f / w, 1.0f / h);
                                p.SetUniform("dt", dt);
                                p.SetUniform("warm", warm);
                                p.SetUniform("inertia", inertia);
                                p.SetUniform("stage", static_cast<float>(stage));
                                p.SetUniform("gradMap", float(w) / (w + 2 * m), float(h) / (h + 2 * m),
                                             float(m) / (w + 2 * m), float(m) / (h + 2 * m));
                            },
                            GL_RGBA16F);
            (stage == 0 ? result.stage0 : result.stage1) = std::move(got);
        }
        return result;
    }
};

INSTANTIATE_TEST_SUITE_P(OneAndTwoSteps, PhysicsShader, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "GradientsFirst" : "OnePass";
                         });

// Half-float targets: 1e-3 relative, plus 1e-5 for values near zero.
constexpr float kHalfRel = 1e-3f;
constexpr float kHalfAbs = 1e-5f;

TEST_P(PhysicsShader, StepOnAStillUniformField)
{
    // Every texel alike and last frame's signal equal to this frame's: no
    // gradient, no temporal change, so the flow is 0 and only the decay of
    // the body velocity and the spring remain.
    struct Case {
        const char* what;
        float softMask;
        Px phys, physV;
        float dt, warm, inertia;
    };
    const Case cases[] = {
        {"velocity decays outside the body", 0.0f, {0.5f, -0.3f, 0, 0}, {}, 1 / 60.0f, 1, 0},
        {"velocity decays inside the body", 1.0f, {0.5f, -0.3f, 0, 0}, {}, 1 / 60.0f, 1, 0},
        {"half inside, 30 fps", 0.5f, {0.5f, -0.3f, 0, 0}, {}, 1 / 30.0f, 1, 0},
        {"spring at rest stays at rest", 1.0f, {}, {}, 1 / 60.0f, 1, 1},
        {"decaying velocity pushes the spring", 0.0f, {0.5f, -0.3f, 0, 0}, {}, 1 / 60.0f, 1, 1},
        {"acceleration is clamped", 0.0f, {4.0f, -4.0f, 0, 0}, {}, 1 / 60.0f, 1, 1},
        {"released spring swings back", 1.0f, {0, 0, 0.05f, -0.02f}, {}, 1 / 60.0f, 1, 1},
        {"moving spring is damped", 1.0f, {0, 0, 0.01f, 0}, {0.2f, -0.1f, 0, 0}, 1 / 60.0f, 1, 1},
        {"displacement stops at 0.08", 1.0f, {0, 0, 0.079f, -0.079f}, {2.0f, -2.0f, 0, 0}, 1 / 60.0f, 1, 0},
        {"warm-up writes zeros", 1.0f, {0.5f, -0.3f, 0.05f, -0.02f}, {0.2f, 0.1f, 0, 0}, 1 / 60.0f, 0, 1},
    };
    for (const Case& c : cases) {
        PhysState s{Image(24, 16, Px{0.0f, c.softMask, 0.0f, 0.2f}), Image(24, 16, c.phys),
                    Image(24, 16, Px{c.physV.r, c.physV.g, c.softMask, 0.2f})};
        const PhysResult got = Step(s, c.dt, c.warm, c.inertia);
        const PhysResult want = PhysReference(s, c.dt, c.warm, c.inertia);
        EXPECT_TRUE(passtest::ImagesNear(got.stage0, want.stage0, kHalfAbs, kHalfRel)) << c.what << ", stage 0";
        EXPECT_TRUE(passtest::ImagesNear(got.stage1, want.stage1, kHalfAbs, kHalfRel)) << c.what << ", stage 1";
    }
}

TEST_P(PhysicsShader, StillPictureDecayRates)
{
    // At 60 fps a still body keeps 0.9753 of its velocity per frame, empty
    // space 0.9355; the spring is left alone without inertia.
    for (float softMask : {0.0f, 1.0f}) {
        PhysState s{Image(24, 16, Px{0.0f, softMask, 0.0f, 0.5f}), Image(24, 16, Px{1.0f, -1.0f, 0.0f, 0.0f}),
                    Image(24, 16, Px{0.0f, 0.0f, softMask, 0.5f})};
        const PhysResult got = Step(s, 1.0f / 60.0f, 1.0f, 0.0f);
        ASSERT_EQ(got.stage1.width, 24);
        const float keep = softMask > 0.5f ? 0.9753f : 0.9355f;
        EXPECT_NEAR(got.stage1.At(5, 5).r, keep, 1e-3f) << "soft mask " << softMask;
        EXPECT_NEAR(got.stage1.At(5, 5).g, -keep, 1e-3f) << "soft mask " << softMask;
        EXPECT_EQ(got.stage1.At(5, 5).b, 0.0f);
        EXPECT_EQ(got.stage0.At(5, 5).r, 0.0f);
    }
}

TEST_P(PhysicsShader, NeighbourSpreadWeightsTheBody)
{
    // A soft-mask ramp too gentle to be trusted for flow (structure well
    // below the trust threshold), one fast texel in a slow background: the
    // spread carries it to the ring 2.5 texels around, weighted by the mask.
    PhysState s{Image(24, 16), Image(24, 16, Px{0.1f, 0.05f, 0.0f, 0.0f}), Image(24, 16)};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            const float g = 0.2f + 0.6f * s.field.U(x);
            s.field.At(x, y) = {0.0f, g, 0.0f, 0.3f};
            s.physV.At(x, y) = {0.0f, 0.0f, g, 0.3f};
        }
    s.phys.At(12, 8) = {1.0f, -0.5f, 0.0f, 0.0f};
    const PhysResult got = Step(s, 1.0f / 60.0f, 1.0f, 1.0f);
    const PhysResult want = PhysReference(s, 1.0f / 60.0f, 1.0f, 1.0f);
    // Off-centre ring taps use the sampler's fractional weights: 1e-3 of the
    // fast texel's speed covers their quantisation.
    EXPECT_TRUE(passtest::ImagesNear(got.stage1, want.stage1, 1e-3f, kHalfRel));
    EXPECT_TRUE(passtest::ImagesNear(got.stage0, want.stage0, 1e-3f, kHalfRel));
}

TEST_P(PhysicsShader, MovingRampGivesFlowAlongTheMotion)
{
    // A 480-wide field with a steep signal ramp (10 per uv between u = 0.3
    // and 0.4) that moved by `shift` uv since the last frame. Inside the ramp
    // Lucas-Kanade gives shift / dt / 1.02 (the regulariser), fully trusted,
    // of which the body velocity takes 0.6.
    constexpr int kW = 480;
    constexpr int kH = 16;
    auto ramp = [](float u) { return std::clamp(10.0f * (u - 0.3f), 0.0f, 1.0f); };

    struct Case {
        float shift, dt, wantVelX;
    };
    const Case cases[] = {
        {0.003f, 1.0f / 60.0f, 0.6f * 0.18f / 1.02f},
        {-0.003f, 1.0f / 60.0f, -0.6f * 0.18f / 1.02f},
        {0.006f, 1.0f / 30.0f, 0.6f * 0.18f / 1.02f},  // same speed at 30 fps
        {0.00034f, 1.0f / 60.0f, 0.0f},                // about 0.02 uv per second: dropped as noise
    };
    for (const Case& c : cases) {
        const float dt = c.dt;
        PhysState s{Image(kW, kH), Image(kW, kH), Image(kW, kH)};
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float now = ramp(s.field.U(x));
                const float before = ramp(s.field.U(x) + c.shift);
                s.field.At(x, y) = {0.0f, now, 0.0f, now};
                s.physV.At(x, y) = {0.0f, 0.0f, before, before};
            }
        const PhysResult got = Step(s, dt, 1.0f, 1.0f);
        const PhysResult want = PhysReference(s, dt, 1.0f, 1.0f);
        ASSERT_EQ(got.stage1.width, kW);
        // The whole field, ramp ends included, where the window only partly
        // covers structure and trust fades: half-float rounding of values up
        // to about 0.3.
        EXPECT_TRUE(passtest::ImagesNear(got.stage0, want.stage0, 2e-4f, kHalfRel)) << "shift " << c.shift;
        EXPECT_TRUE(passtest::ImagesNear(got.stage1, want.stage1, 2e-4f, kHalfRel)) << "shift " << c.shift;
        // Texels whose whole window lies on the ramp in both frames: the
        // analytic velocity to within half-float rounding.
        for (int x = 150; x <= 184; ++x) {
            for (int y : {0, 7, kH - 1}) {
                const Px& v = got.stage1.At(x, y);
                EXPECT_NEAR(v.r, c.wantVelX, 2e-3f * std::fabs(c.wantVelX) + 1e-5f) << "shift " << c.shift << " x " << x;
                EXPECT_NEAR(v.g, 0.0f, 1e-5f);
                // The body's acceleration (clamped to 6 uv/s^2) pushes the
                // spring the other way.
                const float acc = std::clamp(c.wantVelX / dt, -6.0f, 6.0f);
                EXPECT_NEAR(got.stage0.At(x, y).r, -3.0f * acc * dt, 2e-3f) << "shift " << c.shift << " x " << x;
                EXPECT_NEAR(got.stage1.At(x, y).b, -3.0f * acc * dt * dt, 5e-5f);
            }
        }
    }
}

// --- inertia low-pass ------------------------------------------------------

Image InertiaReference(const Image& phys, float aspYX)
{
    Image want(phys.width, phys.height);
    for (int y = 0; y < phys.height; ++y)
        for (int x = 0; x < phys.width; ++x) {
            float dx = 0.0f, dy = 0.0f, wSum = 0.0f;
            for (int k = 0; k < 9; ++k) {
                const float angle = 2.39996f * k;
                const float r = k == 0 ? 0.0f : 0.04f * std::sqrt(k / 8.0f);
                const float u = std::clamp(phys.U(x) + std::cos(angle) * r * aspYX, 0.0f, 1.0f);
                const float v = std::clamp(phys.V(y) + std::sin(angle) * r, 0.0f, 1.0f);
                const float w = k == 0 ? 2.0f : 1.0f;
                const Px s = phys.Sample(u, v);
                dx += w * s.b;
                dy += w * s.a;
                wSum += w;
            }
            want.At(x, y) = {dx / wSum, dy / wSum, 0.0f, 1.0f};
        }
    return want;
}

class InertiaShader : public passtest::PassTest {
protected:
    Image LowPass(const Image& phys, float aspYX, GLenum format)
    {
        ffglex::ShaderProgram* inertia = Program(fx::WithPrelude(fx::kInertiaFS));
        if (!inertia) {
            ADD_FAILURE() << "inertia program";
            return Image();
        }
        return Run(*inertia, phys.width, phys.height, {{"physTex", Upload(phys)}},
                   [&](ffglex::ShaderProgram& p) { p.SetUniform("aspYX", aspYX); }, format);
    }
};

TEST_F(InertiaShader, ConstantDisplacementPassesUnchanged)
{
    // 1080 is the aspect of a zero-width 1080-high viewport: taps far
    // outside are clamped back into the field.
    const Image phys(48, 32, Px{0.7f, -0.2f, 0.03f, -0.05f});
    for (float aspYX : {0.5625f, 1.0f, 1080.0f}) {
        // Half-float target: the constant comes back within 1e-3 relative.
        EXPECT_TRUE(passtest::ImagesNear(LowPass(phys, aspYX, GL_RGBA16F), Image(48, 32, Px{0.03f, -0.05f, 0.0f, 1.0f}),
                                         1e-6f, kHalfRel))
            << "aspYX " << aspYX;
    }
}

TEST_F(InertiaShader, SpiralFootprintOfAnImpulse)
{
    // One displaced texel: every output texel within 0.04 uv picks it up
    // through the taps of the golden-angle spiral, stretched by aspYX in x.
    Image phys(96, 64);
    phys.At(48, 32) = {0.0f, 0.0f, 1.0f, -0.5f};
    for (float aspYX : {0.5625f, 1.0f}) {
        // Float target; linear filtering at off-centre taps weighs texels
        // with 8-bit fractions at worst, 1e-3 covers it on taps of weight 0.1.
        EXPECT_TRUE(passtest::ImagesNear(LowPass(phys, aspYX, GL_RGBA32F), InertiaReference(phys, aspYX), 1e-3f, 0.0f))
            << "aspYX " << aspYX;
    }
}

}  // namespace
