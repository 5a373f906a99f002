// The effect program sources and the common GLSL library on Mesa: the
// assembled sources must compile and link, and the library's math must agree
// with small CPU references. Every test draws into a GL_RGBA32F target and
// reads the floats back.
#include "effect_program_support.h"
#include "effects/ShardwaltzShader.h"
#include "fx/CommonLibrary.h"
#include "fx/pipeline/Relief.h"
#include "fx/ShaderAssembly.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/Pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <GL/glew.h>

namespace {

using namespace effecttest;

// ---------------------------------------------------------------- sources

// Test mains read their per-pixel arguments from two float textures.
const char kProbePrelude[] = R"(
uniform sampler2D argA;
uniform sampler2D argB;
uniform vec4 knob;
vec4 ArgA() { return texelFetch(argA, ivec2(gl_FragCoord.xy), 0); }
vec4 ArgB() { return texelFetch(argB, ivec2(gl_FragCoord.xy), 0); }
)";

// Header, finite test, safe math and the guarded library, as every effect
// program has them, then a probe main; `defines` after the header.
std::string LibraryProbe(const std::string& probeMain, const char* defines = "")
{
    return QuickstartHeader(kPluginParams) + defines + fx::kFiniteFS + fx::kSafeMathFS +
           fx::GuardBuiltins(fx::kCommonLibraryFS) + kProbePrelude + probeMain;
}

float VNoise(float px, float py, bool& ambiguous)
{
    const float ix = std::floor(px), iy = std::floor(py);
    const float fx = px - ix, fy = py - iy;
    const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
    const float a = Hash21(ix, iy), b = Hash21(ix + 1.0f, iy);
    const float c = Hash21(ix, iy + 1.0f), d = Hash21(ix + 1.0f, iy + 1.0f);
    ambiguous = ambiguous || NearWrap(a) || NearWrap(b) || NearWrap(c) || NearWrap(d);
    return Mix(Mix(a, b, ux), Mix(c, d, ux), uy);
}

float Fbm2(float px, float py, bool& ambiguous)
{
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    float sum = 0.0f, amp = 0.5f;
    for (int k = 0; k < 5; ++k) {
        sum += amp * VNoise(px, py, ambiguous);
        const float nx = (c * px - s * py) * 2.03f + 11.7f;
        const float ny = (s * px + c * py) * 2.03f + 11.7f;
        px = nx;
        py = ny;
        amp *= 0.5f;
    }
    return sum / 0.96875f;
}

// A round "person" in the middle of a w x h mask field: r crisp mask,
// g soft blur, b wide blur, a luma.
PictureF BlobField(int w, int h)
{
    PictureF field(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            const float d = std::hypot(u - 0.5f, v - 0.5f);
            field.At(x, y) = ColourF{d < 0.3f ? 1.0f : 0.0f, std::clamp(1.0f - d / 0.45f, 0.0f, 1.0f),
                                     std::clamp(1.0f - d / 0.6f, 0.0f, 1.0f), 0.3f + 0.5f * u * v};
        }
    return field;
}

class AssembledProgram : public ShaderGL {};
class LibraryMath : public ShaderGL {};

// ---------------------------------------------------------------- programs

TEST_F(AssembledProgram, EffectSourceLinksForEverySwitchSet)
{
    struct Case {
        const char* name;
        fx::ShaderSwitches sw;
    };
    fx::ShaderSwitches all;
    all.genericInertia = all.make3D = all.revealEnabled = all.brandEnabled = true;
    const Case cases[] = {
        {"plugin (1, 1, 0, 0)", PluginSwitches()},
        {"none", fx::ShaderSwitches{}},
        // Reveal and brand blocks are compiled out in this plugin: compile them once here.
        {"all", all},
    };
    for (const Case& c : cases) {
        std::vector<std::string> params = kPluginParams;
        if (c.sw.revealEnabled) {
            params.push_back("Motion_Mode");
            params.push_back("Motion");
        }
        const std::string source = QuickstartHeader(params) + fx::AssembleEffectSource(effects::kShardwaltzFS, c.sw);
        EXPECT_TRUE(Build(source)) << c.name;
    }
}

TEST_F(AssembledProgram, VariantsLinkAndClampTheirOutput)
{
    const std::string effect =
        "vec4 fxPre(vec2 p) { return vec4(1e6, -1e6, p.x, 1.0); }\n"
        "vec4 fxState(vec2 p) { return vec4(1e6, -5.0, p.y, 1.0); }\n"
        "void main()\n"
        "{\n"
        "    fragColor = fxPre(i_uv) + srcPM(i_uv);\n"
        "}\n";
    const std::string header = QuickstartHeader(kPluginParams);

    ASSERT_TRUE(Build(header + fx::AssemblePreSource(effect)));
    PictureF pre = Draw(4, 2);
    ASSERT_TRUE(Build(header + fx::AssembleStateSource(effect)));
    PictureF state = Draw(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const float u = (x + 0.5f) / 4.0f, v = (y + 0.5f) / 2.0f;
            // The uv channel carries only interpolation rounding.
            EXPECT_LT(qelhost::MaxChannelDifference(pre.At(x, y), ColourF{65000.0f, -65000.0f, u, 1.0f}), 1e-6f)
                << x << "," << y << ": " << qelhost::ToString(pre.At(x, y));
            EXPECT_LT(qelhost::MaxChannelDifference(state.At(x, y), ColourF{65000.0f, 0.0f, v, 1.0f}), 1e-6f)
                << x << "," << y << ": " << qelhost::ToString(state.At(x, y));
        }
}

TEST_F(AssembledProgram, VariantsWriteNaNAsZeroAndClampInfinities)
{
    // "Block" is set to 0 only when drawing: Block / Block is a NaN made at
    // run time, so no compiler can fold it away.
    const std::string effect =
        "vec4 fxPre(vec2 p) { float n = Block / Block; return vec4(n, -1.0 / Block, 1.0 / Block, p.x); }\n"
        "vec4 fxState(vec2 p) { float n = Block / Block; return vec4(p.y, -1.0 / Block, 1.0 / Block, n); }\n"
        "void main()\n"
        "{\n"
        "    fragColor = fxPre(i_uv);\n"
        "}\n";
    const std::string header = QuickstartHeader(kPluginParams);
    ASSERT_TRUE(Build(header + fx::AssemblePreSource(effect)));
    const PictureF pre = Draw(2, 1, [](ffglex::ShaderProgram& p) { p.SetUniform("Block", 0.0f); });
    ASSERT_TRUE(Build(header + fx::AssembleStateSource(effect)));
    const PictureF state = Draw(2, 1, [](ffglex::ShaderProgram& p) { p.SetUniform("Block", 0.0f); });
    for (int x = 0; x < 2; ++x) {
        const float u = (x + 0.5f) / 2.0f;
        EXPECT_EQ(qelhost::ToString(pre.At(x, 0)), qelhost::ToString(ColourF{0.0f, -65000.0f, 65000.0f, u}));
        EXPECT_EQ(qelhost::ToString(state.At(x, 0)), qelhost::ToString(ColourF{0.5f, 0.0f, 65000.0f, 0.0f}));
    }
}

// ---------------------------------------------------------------- hashes, noise

TEST_F(LibraryMath, HashesMatchCpuReference)
{
    ASSERT_TRUE(Build(LibraryProbe(R"(
void main()
{
    vec4 a = ArgA();
    vec2 p = knob.x < 0.5 ? a.xy : a.zw;
    fragColor = knob.y < 0.5 ? vec4(hash11(p.x), hash21(p), hash22(p)) : vec4(hash32(p), 0.0);
}
)")));
    // Fractional inputs in xy, integer lattice points (as vnoise and the block ids use) in zw.
    const int w = 16, h = 16;
    PictureF args(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            args.At(x, y) = ColourF{x * 3.7f - 29.6f + y * 0.013f, y * 2.9f - 11.3f, float(x - 8), float(3 * y - 20)};
    Texture("argA", 6, args);

    // The hashes end in fract() of products up to about 2e4, where one float
    // step is about 2e-3; a one-ulp difference earlier (fused multiply-add in
    // the dot product) moves the result by a few of those (llvmpipe differs
    // by up to 5e-3 here). A wrong constant or swizzle moves it by a random
    // amount, typically 0.3.
    const float tolerance = 8e-3f;
    for (int pair = 0; pair < 2; ++pair) {
        const PictureF first = Draw(w, h, [&](ffglex::ShaderProgram& p) { p.SetUniform("knob", float(pair), 0.0f, 0.0f, 0.0f); });
        const PictureF second = Draw(w, h, [&](ffglex::ShaderProgram& p) { p.SetUniform("knob", float(pair), 1.0f, 0.0f, 0.0f); });
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const ColourF a = args.At(x, y);
                const float px = pair ? a.b : a.r, py = pair ? a.a : a.g;
                float h22[2], h32[3];
                Hash22(px, py, h22);
                Hash32(px, py, h32);
                const ColourF f = first.At(x, y), s = second.At(x, y);
                EXPECT_LT(WrapDistance(f.r, Hash11(px)), tolerance) << "hash11 " << px;
                EXPECT_LT(WrapDistance(f.g, Hash21(px, py)), tolerance) << "hash21 " << px << "," << py;
                EXPECT_LT(WrapDistance(f.b, h22[0]), tolerance) << "hash22.x " << px << "," << py;
                EXPECT_LT(WrapDistance(f.a, h22[1]), tolerance) << "hash22.y " << px << "," << py;
                EXPECT_LT(WrapDistance(s.r, h32[0]), tolerance) << "hash32.x " << px << "," << py;
                EXPECT_LT(WrapDistance(s.g, h32[1]), tolerance) << "hash32.y " << px << "," << py;
                EXPECT_LT(WrapDistance(s.b, h32[2]), tolerance) << "hash32.z " << px << "," << py;
                for (float v : {f.r, f.g, f.b, f.a, s.r, s.g, s.b}) {
                    EXPECT_GE(v, 0.0f);
                    EXPECT_LT(v, 1.0f);
                }
            }
    }
}

TEST_F(LibraryMath, Fbm2MatchesCpuReferenceWithinZeroToOne)
{
    ASSERT_TRUE(Build(LibraryProbe(R"(
void main()
{
    vec4 a = ArgA();
    fragColor = vec4(fbm2(a.xy), vnoise(a.xy), 0.0, 0.0);
}
)")));
    const int w = 16, h = 16;
    PictureF args(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            args.At(x, y) = ColourF{x * 0.73f - 3.1f, y * 0.61f + 1.7f, 0.0f, 0.0f};
    Texture("argA", 6, args);
    const PictureF out = Draw(w, h);

    // Each lattice hash may be off by the hash tolerance above (value noise is
    // continuous, so position rounding near cell borders adds almost nothing);
    // the octave weights sum to one. A wrong normaliser (1 instead of 0.96875)
    // or a missing octave moves the mean error well above this.
    const float tolerance = 8e-3f;
    float lo = 1.0f, hi = 0.0f, errorSum = 0.0f;
    int compared = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const ColourF a = args.At(x, y);
            const float got = out.At(x, y).r;
            lo = std::min(lo, got);
            hi = std::max(hi, got);
            bool noiseAmbiguous = false, fbmAmbiguous = false;
            const float noise = VNoise(a.r, a.g, noiseAmbiguous);
            const float expected = Fbm2(a.r, a.g, fbmAmbiguous);
            if (!noiseAmbiguous) {
                EXPECT_NEAR(out.At(x, y).g, noise, tolerance) << "vnoise " << a.r << "," << a.g;
            }
            if (fbmAmbiguous)
                continue;
            EXPECT_NEAR(got, expected, tolerance) << "fbm2 " << a.r << "," << a.g;
            errorSum += std::fabs(got - expected);
            ++compared;
        }
    ASSERT_GT(compared, w * h / 2) << "too few points with a well-defined reference";
    EXPECT_LT(errorSum / compared, 2e-3f);
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_GT(hi - lo, 0.25f) << "fbm2 barely varies";
}

TEST_F(LibraryMath, SimplexAndFbm3StayInTheirRanges)
{
    ASSERT_TRUE(Build(LibraryProbe(R"(
void main()
{
    vec2 g = floor(gl_FragCoord.xy);
    vec3 p = vec3(g.x * 0.173 + g.y * 0.05, g.y * 0.191, knob.x);
    fragColor = vec4(snoise(p), fbm3(p), snoise(p * 7.3 + 11.0), fbm3(p * 3.1 - 40.0));
}
)")));
    float sLo = 1e9f, sHi = -1e9f, fLo = 1e9f, fHi = -1e9f, fSum = 0.0f;
    int count = 0;
    for (float z : {0.0f, 1.37f, -8.2f}) {
        const PictureF out = Draw(32, 32, [&](ffglex::ShaderProgram& p) { p.SetUniform("knob", z, 0.0f, 0.0f, 0.0f); });
        for (const ColourF& c : out.pixels) {
            for (float s : {c.r, c.b}) {
                ASSERT_TRUE(std::isfinite(s));
                sLo = std::min(sLo, s);
                sHi = std::max(sHi, s);
            }
            for (float f : {c.g, c.a}) {
                ASSERT_TRUE(std::isfinite(f));
                fLo = std::min(fLo, f);
                fHi = std::max(fHi, f);
                fSum += f;
                ++count;
            }
        }
    }
    // Simplex noise stays within -1..1 and uses most of it; fbm3 maps to 0..1 around 0.5.
    EXPECT_GE(sLo, -1.0f);
    EXPECT_LE(sHi, 1.0f);
    EXPECT_LT(sLo, -0.5f);
    EXPECT_GT(sHi, 0.5f);
    EXPECT_GE(fLo, 0.0f);
    EXPECT_LE(fHi, 1.0f);
    EXPECT_GT(fHi - fLo, 0.35f);
    EXPECT_NEAR(fSum / count, 0.5f, 0.08f);
}

// ---------------------------------------------------------------- guards

TEST_F(LibraryMath, GuardsAtTheirGuardedInputs)
{
    ASSERT_TRUE(Build(LibraryProbe(R"(
void main()
{
    vec4 a = ArgA();
    int f = int(a.w);
    vec4 r = vec4(0.0);
    if (f == 0) r = vec4(fxSmoothstep(a.x, a.y, a.z));
    else if (f == 1) r = vec4(fxNormalize(a.xyz), 0.0);
    else if (f == 2) r = vec4(fxNormalize(a.xy), fxNormalize(vec4(a.xyz, 0.0)).xy);
    else if (f == 3) r = vec4(fxAtan(a.x, a.y));
    else if (f == 4) r = vec4(fxPow(a.x, a.y));
    else if (f == 5) r = vec4(fxSqrt(a.x));
    else if (f == 6) r = vec4(fxLog(a.x), fxLog2(a.x), 0.0, 0.0);
    else if (f == 7) r = vec4(fxSmoothstep(vec3(a.x), vec3(a.y), vec3(a.z, a.z - 1.0, a.z + 1.0)), 0.0);
    fragColor = r;
}
)")));
    struct Case {
        const char* what;
        ColourF arg;       // a.w selects the function
        ColourF expected;  // only the first `channels` are compared
        int channels;
    };
    const float pi = 3.14159265f;
    const Case cases[] = {
        {"fxSmoothstep(0.3, 0.3, 0.29)", {0.3f, 0.3f, 0.29f, 0}, {0, 0, 0, 0}, 1},
        {"fxSmoothstep(0.3, 0.3, 0.3)", {0.3f, 0.3f, 0.3f, 0}, {1, 0, 0, 0}, 1},
        {"fxSmoothstep(0.3, 0.3, 0.31)", {0.3f, 0.3f, 0.31f, 0}, {1, 0, 0, 0}, 1},
        {"fxSmoothstep(0, 1, 0.5)", {0.0f, 1.0f, 0.5f, 0}, {0.5f, 0, 0, 0}, 1},
        {"fxSmoothstep(1, 0, 0.25) (reversed edges)", {1.0f, 0.0f, 0.25f, 0}, {0.84375f, 0, 0, 0}, 1},
        {"fxSmoothstep vec3 at equal edges", {0.3f, 0.3f, 0.3f, 7}, {1, 0, 1, 0}, 3},
        {"fxNormalize(vec3(0))", {0, 0, 0, 1}, {0, 0, 1, 0}, 3},
        {"fxNormalize(vec3(1e-25, 0, 0))", {1e-25f, 0, 0, 1}, {0, 0, 1, 0}, 3},
        {"fxNormalize(vec3(3, 4, 0))", {3, 4, 0, 1}, {0.6f, 0.8f, 0, 0}, 3},
        {"fxNormalize(vec2(0)), fxNormalize(vec4(0))", {0, 0, 0, 2}, {0, 0, 0, 0}, 4},
        {"fxNormalize(vec2(0, -2)), fxNormalize(vec4(0, -2, 0, 0))", {0, -2, 0, 2}, {0, -1, 0, -1}, 4},
        {"fxAtan(0, 0)", {0, 0, 0, 3}, {0, 0, 0, 0}, 1},
        {"fxAtan(1, -1)", {1, -1, 0, 3}, {0.75f * pi, 0, 0, 0}, 1},
        {"fxAtan(0, -1)", {0, -1, 0, 3}, {pi, 0, 0, 0}, 1},
        {"fxPow(-2, 2)", {-2, 2, 0, 4}, {0, 0, 0, 0}, 1},
        {"fxPow(2, 3)", {2, 3, 0, 4}, {8, 0, 0, 0}, 1},
        {"fxPow(0, 0)", {0, 0, 0, 4}, {1, 0, 0, 0}, 1},
        {"fxSqrt(-1)", {-1, 0, 0, 5}, {0, 0, 0, 0}, 1},
        {"fxSqrt(4)", {4, 0, 0, 5}, {2, 0, 0, 0}, 1},
        {"fxLog, fxLog2 of 0", {0, 0, 0, 6}, {std::log(1e-30f), std::log2(1e-30f), 0, 0}, 2},
        {"fxLog, fxLog2 of -5", {-5, 0, 0, 6}, {std::log(1e-30f), std::log2(1e-30f), 0, 0}, 2},
        {"fxLog, fxLog2 of 8", {8, 0, 0, 6}, {std::log(8.0f), 3, 0, 0}, 2},
    };
    std::vector<ColourF> args;
    for (const Case& c : cases)
        args.push_back(c.arg);
    Args(args);
    const PictureF out = DrawRow(args.size());
    // Built-in transcendental functions on llvmpipe are accurate to a few
    // float ulps; 1e-5 relative covers them. fxPow(-2, 2) is (1e-30)^2,
    // which is 0 in single precision, and certainly not 4.
    for (size_t i = 0; i < args.size(); ++i) {
        const Case& c = cases[i];
        const ColourF got = out.pixels[i];
        const float g[4] = {got.r, got.g, got.b, got.a};
        const float e[4] = {c.expected.r, c.expected.g, c.expected.b, c.expected.a};
        for (int k = 0; k < c.channels; ++k)
            EXPECT_NEAR(g[k], e[k], 1e-5f * std::max(1.0f, std::fabs(e[k]))) << c.what << " channel " << k;
    }
}

// ---------------------------------------------------------------- finite test

// The shared finite test on special bit patterns, against the CPU's: zeros,
// the smallest denormal, the largest finite values, infinities, NaNs of
// either sign and with a payload.
TEST_F(LibraryMath, TheFiniteTestReadsTheBits)
{
    ASSERT_TRUE(Build(LibraryProbe(R"(
void main()
{
    vec4 a = ArgA();
    if (knob.x < 0.5)
        fragColor = vec4(fxIsFinite(a));
    else if (knob.x < 1.5)
        fragColor = vec4(fxIsNaN(a));
    else
        fragColor = fxFiniteOrZero(a);
}
)")));
    const auto bits = [](uint32_t b) {
        float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float max = std::numeric_limits<float>::max();
    const std::vector<ColourF> values = {
        {0.0f, -0.0f, bits(0x00000001u), -bits(0x00000001u)},
        {max, -max, inf, -inf},
        {bits(0x7FC00000u), bits(0xFFC00000u), bits(0x7F800001u), bits(0x7FFFFFFFu)},
        {1.0f, -2.5f, 1e-30f, bits(0xFF812345u)},
    };
    Args(values);
    const auto component = [](const ColourF& c, int k) { return k == 0 ? c.r : k == 1 ? c.g : k == 2 ? c.b : c.a; };
    for (int mode = 0; mode < 3; ++mode) {
        const PictureF out = DrawRow(values.size(), [&](ffglex::ShaderProgram& p) {
            p.SetUniform("knob", static_cast<float>(mode), 0.0f, 0.0f, 0.0f);
        });
        for (size_t i = 0; i < values.size(); ++i)
            for (int k = 0; k < 4; ++k) {
                const float v = component(values[i], k), got = component(out.pixels[i], k);
                uint32_t vb;
                std::memcpy(&vb, &v, sizeof vb);
                SCOPED_TRACE(testing::Message() << "mode " << mode << " bits 0x" << std::hex << vb);
                if (mode == 0)
                    EXPECT_EQ(got, std::isfinite(v) ? 1.0f : 0.0f);
                else if (mode == 1)
                    EXPECT_EQ(got, std::isnan(v) ? 1.0f : 0.0f);
                else if (std::fpclassify(v) == FP_SUBNORMAL)
                    EXPECT_TRUE(got == v || got == 0.0f) << "a denormal may be flushed to 0";
                else
                    EXPECT_EQ(got, std::isfinite(v) ? v : 0.0f);
            }
    }
}

// ---------------------------------------------------------------- colour helpers

TEST_F(LibraryMath, PremultipliedHelpers)
{
    ASSERT_TRUE(Build(LibraryProbe(R"(
void main()
{
    vec4 a = ArgA();
    vec4 b = ArgB();
    if (knob.x < 0.5) {
        fragColor = safePM(a);
    } else if (knob.x < 1.5) {
        fragColor = outPM(a.rgb, a.a);
    } else if (knob.x < 2.5) {
        fragColor = over(a, b);
    } else {
        vec3 col = a.rgb;
        float alpha = a.a;
        hudOver(col, alpha, b);
        fragColor = vec4(col, alpha);
    }
}
)")));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        int mode;
        ColourF a, b, expected;
    };
    const Case cases[] = {
        {"safePM NaN", 0, {2, 0.5f, nan, 1}, {}, {0, 0, 0, 0}},
        {"safePM NaN alpha", 0, {0.1f, 0.1f, 0.1f, nan}, {}, {0, 0, 0, 0}},
        {"safePM +inf", 0, {inf, 0, 0, 1}, {}, {0, 0, 0, 0}},
        {"safePM -inf", 0, {0.2f, -inf, 0, 1}, {}, {0, 0, 0, 0}},
        {"safePM rgb above alpha", 0, {0.9f, 0.2f, 0.1f, 0.5f}, {}, {0.5f, 0.2f, 0.1f, 0.5f}},
        {"safePM out of range", 0, {-0.5f, 0.3f, 1.2f, 2.0f}, {}, {0, 0.3f, 1, 1}},
        {"safePM huge but finite", 0, {1e30f, 0, 0, 1}, {}, {1, 0, 0, 1}},
        {"safePM zero alpha", 0, {0.2f, 0.2f, 0.2f, 0}, {}, {0, 0, 0, 0}},
        {"safePM valid", 0, {0.1f, 0.2f, 0.3f, 0.4f}, {}, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"outPM", 1, {1.5f, -0.2f, 0.5f, 0.5f}, {}, {0.5f, 0, 0.25f, 0.5f}},
        {"outPM alpha above 1", 1, {0.4f, 0.6f, 0.8f, 2.0f}, {}, {0.4f, 0.6f, 0.8f, 1}},
        {"outPM negative alpha", 1, {0.4f, 0.6f, 0.8f, -1.0f}, {}, {0, 0, 0, 0}},
        {"over half over opaque", 2, {0.2f, 0.1f, 0, 0.5f}, {0.8f, 0.8f, 0.8f, 1}, {0.6f, 0.5f, 0.4f, 1}},
        {"over opaque hides under", 2, {0.3f, 0.2f, 0.1f, 1}, {0.8f, 0.8f, 0.8f, 1}, {0.3f, 0.2f, 0.1f, 1}},
        {"over transparent shows under", 2, {0, 0, 0, 0}, {0.2f, 0.3f, 0.4f, 0.5f}, {0.2f, 0.3f, 0.4f, 0.5f}},
        {"hudOver half on opaque", 3, {1, 0, 0, 1}, {0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 1}},
        {"hudOver on transparent", 3, {0.7f, 0.7f, 0.7f, 0}, {0.2f, 0.1f, 0, 0.25f}, {0.8f, 0.4f, 0, 0.25f}},
        {"hudOver nothing on nothing", 3, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        Args({c.a}, {c.b});
        const PictureF out = DrawRow(1, [&](ffglex::ShaderProgram& p) { p.SetUniform("knob", float(c.mode), 0.0f, 0.0f, 0.0f); });
        // Plain float arithmetic: only rounding of a few operations.
        EXPECT_LT(qelhost::MaxChannelDifference(out.pixels[0], c.expected), 1e-6f)
            << c.what << ": " << qelhost::ToString(out.pixels[0]);
        bindings.clear();
        textures.clear();
    }
}

TEST_F(LibraryMath, HexAndGrad4)
{
    ASSERT_TRUE(Build(LibraryProbe(R"(
void main()
{
    vec4 a = ArgA();
    if (knob.x < 0.5)
        fragColor = vec4(hex(int(a.x)), 0.0);
    else
        fragColor = vec4(grad4(a.x, vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), vec3(0.0, 0.0, 1.0), vec3(1.0)), 0.0);
}
)")));
    struct Case {
        float arg;
        ColourF expected;
    };
    const Case hexCases[] = {
        {float(0xFF8000), {1, 128.0f / 255.0f, 0, 0}},
        {float(0x123456), {0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0}},
        {float(0x000000), {0, 0, 0, 0}},
        {float(0xFFFFFF), {1, 1, 1, 0}},
    };
    const Case gradCases[] = {
        {-1.0f, {1, 0, 0, 0}},          // clamped to the first stop
        {0.0f, {1, 0, 0, 0}},
        {0.25f, {0.25f, 0.75f, 0, 0}},  // 3/4 of the way from a to b
        {1.0f / 3.0f, {0, 1, 0, 0}},
        {0.5f, {0, 0.5f, 0.5f, 0}},     // mix(b, c, 0.5)
        {0.9f, {0.7f, 0.7f, 1, 0}},     // mix(c, d, 0.7)
        {1.0f, {1, 1, 1, 0}},
        {2.0f, {1, 1, 1, 0}},
    };
    for (int mode = 0; mode < 2; ++mode) {
        std::vector<Case> cases = mode == 0 ? std::vector<Case>(std::begin(hexCases), std::end(hexCases))
                                            : std::vector<Case>(std::begin(gradCases), std::end(gradCases));
        std::vector<ColourF> args;
        for (const Case& c : cases)
            args.push_back(ColourF{c.arg, 0, 0, 0});
        bindings.clear();
        textures.clear();
        Args(args);
        const PictureF out = DrawRow(args.size(), [&](ffglex::ShaderProgram& p) { p.SetUniform("knob", float(mode), 0.0f, 0.0f, 0.0f); });
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_LT(qelhost::MaxChannelDifference(out.pixels[i], cases[i].expected), 2e-6f)
                << (mode ? "grad4 " : "hex ") << cases[i].arg << ": " << qelhost::ToString(out.pixels[i]);
    }
}

// ---------------------------------------------------------------- input and mask

TEST_F(LibraryMath, MaskAtFollowsScopeSourceAndKey)
{
    ASSERT_TRUE(Build(LibraryProbe(R"(
void main()
{
    fragColor = vec4(maskAt(i_uv / maxUV));
}
)")));
    // Premultiplied input pixels: grey lumas 0.05, 0.2 and 0.12 (the key),
    // a transparent pixel that still carries colour, and a half-covered grey 0.5.
    const std::vector<ColourF> input = {
        {0.05f, 0.05f, 0.05f, 1}, {0.2f, 0.2f, 0.2f, 1}, {0.12f, 0.12f, 0.12f, 1}, {1, 1, 1, 0}, {0.25f, 0.25f, 0.25f, 0.5f}};
    Texture("inputTexture", 0, RowOf(input));
    struct Case {
        const char* mode;
        float scope, source;
        float expected[5];
    };
    const Case cases[] = {
        {"Full Frame", 0.0f, 1.0f, {1, 1, 1, 1, 1}},
        {"Person, Alpha", 1.0f, 0.0f, {1, 1, 1, 0, 0.5f}},
        {"Person, Alpha (0.4 rounds down)", 1.0f, 0.4f, {1, 1, 1, 0, 0.5f}},
        {"Person, Luma Key", 1.0f, 1.0f, {0, 1, 0.5f, 0, 1}},
        {"Person, Luma Key (0.6 rounds up)", 1.0f, 0.6f, {0, 1, 0.5f, 0, 1}},
    };
    for (const Case& c : cases) {
        const PictureF out = DrawRow(input.size(), [&](ffglex::ShaderProgram& p) {
            p.SetUniform("Scope", c.scope);
            p.SetUniform("Mask_Source", c.source);
            p.SetUniform("Luma_Key", 0.12f);
        });
        // The key's smoothstep has slope 18.75: float rounding of the edges
        // and of the luma weights stays far below 1e-4.
        for (size_t i = 0; i < input.size(); ++i)
            EXPECT_NEAR(out.pixels[i].r, c.expected[i], 1e-4f) << c.mode << " pixel " << i;
    }
}

TEST_F(LibraryMath, SourceReadsClampToThePictureAndScaleByMaxUV)
{
    ASSERT_TRUE(Build(LibraryProbe(R"(
void main()
{
    vec4 a = ArgA();
    fragColor = knob.x < 0.5 ? srcPM(a.xy) : vec4(srcRGB(a.xy), 0.0);
}
)")));
    // A 4 x 4 picture with a distinct colour per texel; two texels carry
    // alphas at and just above the 1e-4 limit of srcRGB.
    PictureF picture(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            picture.At(x, y) = ColourF{0.1f * x, 0.1f * y, 0.05f, 0.5f};
    picture.At(1, 2) = ColourF{0.5e-4f, 0, 0, 1e-4f};
    picture.At(2, 2) = ColourF{1e-4f, 0, 0, 2e-4f};
    auto texel = [](int i) { return (i + 0.5f) / 4.0f; };
    struct Case {
        float u, v;
        int tx, ty;
        bool farEdge;  // clamped to uv 1
    };
    const std::vector<Case> cases = {
        {texel(0), texel(0), 0, 0, false}, {texel(3), texel(1), 3, 1, false}, {texel(2), texel(3), 2, 3, false},
        {-0.3f, -2.0f, 0, 0, false},  // outside: the nearest edge pixel
        {1.5f, texel(1), 3, 1, true},      {texel(2), 7.0f, 2, 3, true},      {5.0f, 5.0f, 3, 3, true},
        {texel(1), texel(2), 1, 2, false}, {texel(2), texel(2), 2, 2, false},
    };
    std::vector<ColourF> args;
    for (const Case& c : cases)
        args.push_back(ColourF{c.u, c.v, 0, 0});

    struct Layout {
        const char* name;
        int hardware;  // texture side; 8 pads the picture with magenta
        float maxUV;
    };
    for (const Layout& layout : {Layout{"unpadded", 0, 1.0f}, Layout{"padded", 8, 0.5f}}) {
        bindings.clear();
        textures.clear();
        Args(args);
        Texture("inputTexture", 0, picture, GL_LINEAR, layout.hardware, layout.hardware, ColourF{1, 0, 1, 1});
        for (int mode = 0; mode < 2; ++mode) {
            const PictureF out = DrawRow(args.size(), [&](ffglex::ShaderProgram& p) {
                p.SetUniform("maxUV", layout.maxUV, layout.maxUV);
                p.SetUniform("knob", float(mode), 0.0f, 0.0f, 0.0f);
            });
            for (size_t i = 0; i < cases.size(); ++i) {
                ColourF pm = picture.At(cases[i].tx, cases[i].ty);
                if (cases[i].farEdge && layout.hardware != 0) {
                    // uv 1 lands on the picture's outer border, which the
                    // linear filter shares with the padding: half of each
                    // clamped axis comes from the padding. Without the clamp
                    // the read would be all padding.
                    const float keep = (cases[i].u > 1.0f ? 0.5f : 1.0f) * (cases[i].v > 1.0f ? 0.5f : 1.0f);
                    pm = ColourF{pm.r * keep + (1.0f - keep), pm.g * keep, pm.b * keep + (1.0f - keep),
                                 pm.a * keep + (1.0f - keep)};
                }
                ColourF expected = pm;
                if (mode == 1) {
                    expected = pm.a > 1e-4f ? ColourF{pm.r / pm.a, pm.g / pm.a, pm.b / pm.a, 0} : ColourF{};
                }
                // Linear filtering at texel centres and clamped edges gives
                // the texel itself, up to the filter's weight rounding.
                EXPECT_LT(qelhost::MaxChannelDifference(out.pixels[i], expected), 1e-5f)
                    << layout.name << (mode ? " srcRGB" : " srcPM") << " at " << cases[i].u << "," << cases[i].v
                    << ": " << qelhost::ToString(out.pixels[i]);
            }
        }
    }
}

// ---------------------------------------------------------------- 3D look

TEST_F(LibraryMath, Vol3DKeepsItsInputWhereTheFieldIsFlat)
{
    ASSERT_TRUE(Build(LibraryProbe(R"(
void main()
{
    vec2 uv = i_uv / maxUV;
    vec4 a = ArgA();
    fragColor = knob.y < 0.5 ? vec4(vol3D(a.rgb, uv, knob.x), a.a) : vol3DPM(a, uv, knob.x);
}
)")));
    const int n = 8;  // the field and the target: 8 x 8, fieldTexel 1/8
    PictureF colours(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float a = x == 0 ? 0.0f : 0.25f + 0.1f * (x % 4);  // column 0 fully transparent
            colours.At(x, y) = ColourF{a * (x / 8.0f), a * (y / 8.0f), a * 0.5f, a};
        }
    struct Case {
        const char* what;
        PictureF field;
        float amt;
        bool premultiplied;
        bool keepsInput;
    };
    const Case cases[] = {
        {"full field (all channels 1)", Solid(n, n, {1, 1, 1, 1}), 0.7f, false, true},
        {"full field, amt 1", Solid(n, n, {1, 1, 1, 1}), 1.0f, false, true},
        {"empty field", Solid(n, n, {0, 0, 0, 0}), 1.0f, false, true},
        {"person, amt 0.001", BlobField(n, n), 0.001f, false, true},
        {"person, amt 0", BlobField(n, n), 0.0f, true, true},
        {"person, amt 1 (shades)", BlobField(n, n), 1.0f, false, false},
    };
    for (const Case& c : cases) {
        bindings.clear();
        textures.clear();
        Texture("argA", 6, colours);
        Texture("maskField", 1, c.field, GL_LINEAR);
        const PictureF out = Draw(n, n, [&](ffglex::ShaderProgram& p) {
            p.SetUniform("knob", c.amt, c.premultiplied ? 1.0f : 0.0f, 0.0f, 0.0f);
        });
        float largest = 0.0f;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                largest = std::max(largest, qelhost::MaxChannelDifference(out.At(x, y), colours.At(x, y)));
        // On a flat field the diffuse term is (0.3 + Ld.z) / (0.3 + Ld.z) and
        // the colour goes through one mix: a few float ulps at most.
        if (c.keepsInput)
            EXPECT_LT(largest, 1e-5f) << c.what;
        else
            EXPECT_GT(largest, 0.02f) << c.what << ": the shading should show on a rounded person";
    }

    // A fully transparent pixel stays transparent black under the shading.
    bindings.clear();
    textures.clear();
    Texture("argA", 6, colours);
    Texture("maskField", 1, BlobField(n, n), GL_LINEAR);
    const PictureF pm = Draw(n, n, [&](ffglex::ShaderProgram& p) { p.SetUniform("knob", 1.0f, 1.0f, 0.0f, 0.0f); });
    for (int y = 0; y < n; ++y)
        EXPECT_EQ(pm.At(0, y), ColourF{}) << "row " << y;
}

class Make3DPM : public ShaderGL {
protected:
    void SetUp() override
    {
        ShaderGL::SetUp();
        ASSERT_TRUE(Build(LibraryProbe(R"(
void main()
{
    vec2 uv = i_uv / maxUV;
    fragColor = make3DPM(ArgA(), uv, knob.x, knob.y, knob.z);
}
)")));
    }

    PictureF Run(const PictureF& fx, const PictureF& field, float relief, float edge, float shadow)
    {
        bindings.clear();
        textures.clear();
        Texture("argA", 6, fx);
        Texture("maskField", 1, field, GL_LINEAR);
        // A moving body and a picture for the tube tint: both must stay out of an identity result.
        Texture("physField", 2, Solid(8, 8, {0.3f, -0.2f, 0.01f, 0.0f}), GL_LINEAR);
        Texture("inputTexture", 0, Solid(8, 8, {0.2f, 0.4f, 0.6f, 1.0f}), GL_LINEAR);
        return Draw(fx.width, fx.height, [&](ffglex::ShaderProgram& p) {
            p.SetUniform("knob", relief, edge, shadow, 0.0f);
            p.SetUniform("time", 1.25f);
        });
    }
};

TEST_F(Make3DPM, ReturnsItsInputWhenReliefEdgeAndShadowAreZero)
{
    PictureF fx(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const float a = (x + 1) / 8.0f;
            fx.At(x, y) = ColourF{a * y / 8.0f, a * 0.5f, a * (1.0f - y / 8.0f), a};
        }
    fx.At(0, 0) = ColourF{};
    fx.At(1, 0) = ColourF{1e-5f, 0, 0, 2e-5f};  // alpha below 1e-4: its colour counts as black
    for (const PictureF& field : {BlobField(8, 8), Solid(8, 8, {1, 1, 1, 1})}) {
        const PictureF out = Run(fx, field, 0.0f, 0.0f, 0.0f);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                ColourF expected = fx.At(x, y);
                if (x == 1 && y == 0)
                    expected = ColourF{0, 0, 0, 2e-5f};
                // rgb / a * a: one division and one multiplication of rounding.
                EXPECT_LT(qelhost::MaxChannelDifference(out.At(x, y), expected), 1e-6f)
                    << x << "," << y << ": " << qelhost::ToString(out.At(x, y));
            }
    }
}

TEST_F(Make3DPM, ShadowIsCappedAtNineTenthsAndHidesUnderOpaquePixels)
{
    // On a full field both shadow terms are at their maximum, 0.55 + 0.35.
    struct Case {
        const char* what;
        ColourF fx;
        float shadow;
        ColourF expected;
    };
    const Case cases[] = {
        {"transparent, strong shadow", {0, 0, 0, 0}, 3.0f, {0, 0, 0, 0.9f}},
        {"transparent, shadow 0.5", {0, 0, 0, 0}, 0.5f, {0, 0, 0, 0.45f}},
        {"opaque", {0.3f, 0.2f, 0.1f, 1}, 3.0f, {0.3f, 0.2f, 0.1f, 1}},
        // 0.5 + 0.9 * (1 - 0.5)^2: the under layer is scaled by (1 - a) twice.
        {"half covered", {0.2f, 0.1f, 0, 0.5f}, 3.0f, {0.2f, 0.1f, 0, 0.725f}},
    };
    for (const Case& c : cases) {
        const PictureF out = Run(Solid(8, 8, c.fx), Solid(8, 8, {1, 1, 1, 1}), 0.0f, 0.0f, c.shadow);
        for (const ColourF& got : out.pixels)
            ASSERT_LT(qelhost::MaxChannelDifference(got, c.expected), 1e-6f) << c.what << ": " << qelhost::ToString(got);
    }

    // Over a rounded person with an absurd shadow amount the alpha stays at or below 0.9.
    const PictureF out = Run(Solid(8, 8, {}), BlobField(8, 8), 0.0f, 0.0f, 10.0f);
    float highest = 0.0f;
    for (const ColourF& got : out.pixels) {
        EXPECT_LE(got.a, 0.9f + 1e-6f);
        EXPECT_EQ(got.r, 0.0f);
        highest = std::max(highest, got.a);
    }
    EXPECT_GT(highest, 0.5f);
}

TEST_F(Make3DPM, LooksChangeWithStudioAmounts)
{
    // Guards against a make3DPM that always returns its input.
    PictureF fx = Solid(8, 8, {0.3f, 0.2f, 0.1f, 0.6f});
    const PictureF out = Run(fx, BlobField(8, 8), 0.9f, 0.6f, 0.7f);
    float largest = 0.0f;
    for (int i = 0; i < 64; ++i) {
        const ColourF& got = out.pixels[i];
        ASSERT_TRUE(std::isfinite(got.r) && std::isfinite(got.g) && std::isfinite(got.b) && std::isfinite(got.a));
        largest = std::max(largest, qelhost::MaxChannelDifference(got, fx.pixels[i]));
    }
    EXPECT_GT(largest, 0.05f);
}

// The main pass's looks read their gradients from the relief pass: filtered
// at the pixel they are the four field samples' differences up to float
// rounding, on a field read between its texels, at its edges and across the
// person's outline.
TEST_F(LibraryMath, LooksFromTheReliefPassEqualThoseFromTheFieldSamples)
{
    const char* const probe = R"(
void main()
{
    vec2 uv = i_uv / maxUV;
    vec4 a = ArgA();
    fragColor = knob.w < 0.5 ? make3DPM(a, uv, knob.x, knob.y, knob.z) : vec4(vol3D(a.rgb, uv, knob.x), a.a);
}
)";
    const int fw = 24, fh = 16, w = 41, h = 27;
    PictureF field = BlobField(fw, fh);
    for (int y = 0; y < fh; ++y)
        for (int x = 0; x < fw; ++x)
            field.At(x, y).a = 0.5f + 0.4f * std::sin(0.9f * x) * std::cos(0.7f * y);  // luma with structure
    PictureF colours(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            colours.At(x, y) = ColourF{0.8f * x / w, 0.6f * y / h, 0.4f, 1.0f};
    Texture("argA", 6, colours);
    Texture("maskField", 1, field, GL_LINEAR);
    Texture("physField", 5, Solid(8, 8, {0.3f, -0.2f, 0.01f, 0.0f}), GL_LINEAR);
    Texture("inputTexture", 0, Solid(8, 8, {0.2f, 0.4f, 0.6f, 1.0f}), GL_LINEAR);

    fx::Relief relief;
    ASSERT_TRUE(relief.Build());
    ASSERT_TRUE(relief.EnsureTextures(fw, fh));
    ASSERT_TRUE(relief.Run(quad, bindings[1].texture, 1.0f / fw, 1.0f / fh));
    struct Look {
        const char* what;
        float knob[4];
    } const looks[] = {{"studio", {0.9f, 0.6f, 0.7f, 0.0f}}, {"volume", {1.0f, 0.0f, 0.0f, 1.0f}}};
    for (const Look& look : looks) {
        auto draw = [&] {
            return Draw(w, h, [&](ffglex::ShaderProgram& p) {
                p.SetUniform("knob", look.knob[0], look.knob[1], look.knob[2], look.knob[3]);
                p.SetUniform("fieldTexel", 1.0f / fw, 1.0f / fh);
                p.SetUniform("time", 1.25f);
            });
        };
        ASSERT_TRUE(Build(LibraryProbe(probe)));
        const PictureF fromField = draw();
        ASSERT_TRUE(Build(LibraryProbe(probe, "#define FX_RELIEF_FIELDS 1\n")));
        bindings.push_back({"studioRelief", 2, relief.Studio().Texture()});
        bindings.push_back({"volumeRelief", 3, relief.Volume().Texture()});
        const PictureF fromRelief = draw();
        bindings.resize(bindings.size() - 2);
        float largest = 0.0f, shaded = 0.0f;
        for (size_t i = 0; i < fromField.pixels.size(); ++i) {
            largest = std::max(largest, qelhost::MaxChannelDifference(fromField.pixels[i], fromRelief.pixels[i]));
            shaded = std::max(shaded, qelhost::MaxChannelDifference(fromField.pixels[i], colours.pixels[i]));
        }
        // The studio look's highlights (powers up to 110) magnify the
        // rounding of its normal: a few millionths.
        EXPECT_LT(largest, 2e-5f) << look.what;
        EXPECT_GT(shaded, 0.05f) << look.what << ": the look should show";
    }
    relief.Release();
}

// ---------------------------------------------------------------- the block glitch effect

class ShardwaltzGL : public ShaderGL {
protected:
    static constexpr int kW = 64, kH = 32;  // aspect 2; Block 0.25 gives 8-pixel blocks, 8 x 4 of them

    void SetUp() override
    {
        ShaderGL::SetUp();
        ASSERT_TRUE(Build(QuickstartHeader(kPluginParams) + fx::AssembleEffectSource(effects::kShardwaltzFS, PluginSwitches())));
    }

    // Motion history per block (8 x 4 texels, one per block), input picture, body fields.
    void Bind(const PictureF& input, const PictureF& motion, ColourF phys = {}, ColourF inertiaLowPass = {})
    {
        bindings.clear();
        textures.clear();
        Texture("inputTexture", 0, input, GL_LINEAR);
        Texture("maskField", 1, Solid(8, 8, {}), GL_LINEAR);
        Texture("physField", 2, Solid(8, 8, phys), GL_LINEAR);
        Texture("motionField", 3, motion, GL_NEAREST);
        Texture("inertiaField", 4, Solid(8, 8, inertiaLowPass), GL_LINEAR);
    }

    struct Params {
        float mosh = 1, magenta = 1, cyan = 1, gray = 1, mix = 1, inertia = 0, inertiaPre = 0;
    };

    PictureF Run(const Params& q)
    {
        return Draw(kW, kH, [&](ffglex::ShaderProgram& p) {
            p.SetUniform("time", 0.37f);
            p.SetUniform("Block", 0.25f);
            p.SetUniform("Mosh", q.mosh);
            p.SetUniform("Magenta", q.magenta);
            p.SetUniform("Cyan", q.cyan);
            p.SetUniform("Gray", q.gray);
            p.SetUniform("Volume_3D", 0.0f);
            p.SetUniform("Mix", q.mix);
            p.SetUniform("Studio_3D", 0.0f);
            p.SetUniform("Inertia", q.inertia);
            p.SetUniform("fxInertiaPre", q.inertiaPre);
            p.SetUniform("Scope", 0.0f);
            p.SetUniform("Luma_Key", 0.12f);
        });
    }
};

TEST_F(ShardwaltzGL, MovingBlockGlitchesAndGetsACyanFrame)
{
    const ColourF s{0.4f, 0.6f, 0.2f, 1.0f};
    const float L = Luma(s.r, s.g, s.b);
    struct Case {
        const char* what;
        float motion;  // history of block (3, 1); every other block is still
        Params params;
        bool glitched;
    };
    const Case cases[] = {
        {"moving", 1.0f, {1, 1, 1, 1, 1, 0, 0}, true},
        {"history exactly 0.25", 0.25f, {1, 1, 1, 1, 1, 0, 0}, true},
        {"history just below 0.25", 0.2499f, {1, 1, 1, 1, 1, 0, 0}, false},
        {"Mosh 0 keeps colours, frame stays", 1.0f, {0, 1, 1, 1, 1, 0, 0}, true},
        {"half amounts, no grey", 1.0f, {0.5f, 0.5f, 0.5f, 0, 1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        PictureF motion(8, 4);
        motion.At(3, 1) = ColourF{c.motion, 0, 0, 0};
        Bind(Solid(kW, kH, s), motion);
        const PictureF out = Run(c.params);

        const Params& q = c.params;
        float still[3], mag[3], inner[3];
        const float sc[3] = {s.r, s.g, s.b}, tint[3] = {1.0f, 0.1f, 0.75f}, cyan[3] = {0.2f, 0.85f, 1.0f};
        for (int k = 0; k < 3; ++k) {
            still[k] = Mix(sc[k], L * 0.8f, q.gray);
            // A flat input: the displaced tile point shows the same colour.
            mag[k] = Mix(sc[k], tint[k] * (0.35f + 0.9f * L), q.magenta);
            inner[k] = Mix(still[k], mag[k], q.mosh);
        }
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool inBlock = x / 8 == 3 && y / 8 == 1;
                const bool onRing = x % 8 == 0 || x % 8 == 7 || y % 8 == 0 || y % 8 == 7;
                float e[3];
                for (int k = 0; k < 3; ++k) {
                    e[k] = still[k];
                    if (inBlock && c.glitched) {
                        e[k] = inner[k];
                        if (onRing)
                            e[k] = Mix(inner[k], cyan[k], q.cyan);
                    }
                }
                const ColourF expected{e[0], e[1], e[2], 1.0f};
                // No transcendental math on this path: float rounding only.
                ASSERT_LT(qelhost::MaxChannelDifference(out.At(x, y), expected), 1e-5f)
                    << c.what << " at " << x << "," << y << ": " << qelhost::ToString(out.At(x, y));
            }
    }
}

TEST_F(ShardwaltzGL, StillPictureTurnsGreyAndMixZeroShowsTheInput)
{
    PictureF input(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float a = y < 16 ? 1.0f : 0.5f;
            input.At(x, y) = ColourF{a * x / 64.0f, a * y / 32.0f, a * 0.3f, a};
        }
    input.At(5, 5) = ColourF{};
    struct Case {
        const char* what;
        float motion;
        Params params;
        bool grey;
    };
    const Case cases[] = {
        {"no motion, Gray 1", 0.0f, {1, 1, 1, 1, 1, 0, 0}, true},
        {"no motion, Gray 0", 0.0f, {1, 1, 1, 0, 1, 0, 0}, false},
        {"all moving, Mix 0", 1.0f, {1, 1, 1, 1, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        Bind(input, Solid(8, 4, {c.motion, 0, 0, 0}));
        const PictureF out = Run(c.params);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const ColourF in = input.At(x, y);
                ColourF expected = in;
                if (c.grey && in.a > 0.0f) {
                    const float g = Luma(in.r / in.a, in.g / in.a, in.b / in.a) * 0.8f * in.a;
                    expected = ColourF{g, g, g, in.a};
                }
                ASSERT_LT(qelhost::MaxChannelDifference(out.At(x, y), expected), 1e-5f)
                    << c.what << " at " << x << "," << y << ": " << qelhost::ToString(out.At(x, y));
            }
    }
}

TEST_F(ShardwaltzGL, WrapperDisplacesTheEffectWithTheSpring)
{
    // A horizontal ramp, red = uv.x, shows any sideways shift of the sample position.
    PictureF ramp(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ramp.At(x, y) = ColourF{(x + 0.5f) / kW, 0, 0, 1};
    const float factor = [] {  // smoothstep(0.0015, 0.005, 0.003)
        const float t = (0.003f - 0.0015f) / 0.0035f;
        return t * t * (3.0f - 2.0f * t);
    }();
    struct Case {
        const char* what;
        float spring;    // ba of physField: x displacement in uv
        float lowPass;   // r of inertiaField
        float pre;       // fxInertiaPre
        float inertia;
        float shift;     // expected uv shift of the sample position
    };
    const Case cases[] = {
        {"spring 0.01", 0.01f, 0, 0, 1, 0.01f},
        {"Inertia 0", 0.01f, 0, 0, 0, 0},
        {"at rest below 0.0015", 0.001f, 0, 0, 1, 0},
        {"soft start at 0.003", 0.003f, 0, 0, 1, 0.003f * factor},
        {"cut to 0.02, then Inertia 2", 0.05f, 0, 0, 2, 0.04f},
        {"negative spring", -0.01f, 0, 0, 1.5f, -0.015f},
        {"this frame's low-pass field", 0.05f, 0.008f, 1, 1, 0.008f},
    };
    for (const Case& c : cases) {
        Bind(ramp, Solid(8, 4, {}), ColourF{0, 0, c.spring, 0}, ColourF{c.lowPass, 0, 0, 0});
        Params q;
        q.gray = 0;
        q.inertia = c.inertia;
        q.inertiaPre = c.pre;
        const PictureF out = Run(q);
        // Away from the picture's edges (the shift is at most 3 pixels):
        // linear filtering of a ramp reproduces the ramp up to the filter's
        // weight precision, well below 1e-4.
        for (int y = 0; y < kH; ++y)
            for (int x = 8; x < kW - 8; ++x)
                ASSERT_NEAR(out.At(x, y).r, (x + 0.5f) / kW - c.shift, 1e-4f) << c.what << " at " << x << "," << y;
    }
}

}  // namespace
