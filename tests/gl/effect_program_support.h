#pragma once
// Shared pieces of the GL tests of the assembled effect program: the
// hand-written quickstart header, the effect vertex stage, CPU references of
// the library hashes, and a fixture that binds float textures to named
// samplers, draws the program into a GL_RGBA32F target and reads it back.
#include "fx/ShaderAssembly.h"
#include "gl/FramebufferTexture.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/Pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <GL/glew.h>

namespace effecttest {

using qelhost::ColourF;
using qelhost::PictureF;

// ---------------------------------------------------------------- sources

inline const std::vector<std::string> kPluginParams = {
    "Block",     "Mosh",    "Magenta", "Cyan",     "Gray",        "Motion_Sens", "Motion_Decay",
    "Volume_3D", "Mix",     "Studio_3D", "Debris", "Collide",     "Ground",      "Material",
    "Edge_Smooth", "Inertia", "Scope", "Mask_Source", "Luma_Key", "Render_Scale"};

// The generated quickstart header: base lines, effect lines, one float
// uniform per parameter.
inline std::string QuickstartHeader(const std::vector<std::string>& params)
{
    std::string header = "\n";
    for (const char* line : {"#version 410 core", "out vec4 fragColor;", "uniform vec2 resolution;",
                             "uniform float time;", "uniform float deltaTime;", "uniform int frame;",
                             "uniform float bpm;", "uniform float phase;"})
        header += std::string("\t\t") + line + "\n";
    header += "\t";
    header += "\n\t\tin vec2 i_uv;\n\t\tuniform sampler2D inputTexture;\n\t";
    for (const std::string& name : params)
        header += "uniform float " + name + ";\n";
    return header;
}

// The quickstart effect vertex stage.
inline constexpr char kEffectVS[] = R"(#version 410 core
uniform vec2 maxUV;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;
void main()
{
    gl_Position = vPosition;
    i_uv = vUV * maxUV;
}
)";

// The switches of this plugin's effect program: generic inertia and studio 3D.
inline fx::ShaderSwitches PluginSwitches()
{
    fx::ShaderSwitches sw;
    sw.genericInertia = true;
    sw.make3D = true;
    return sw;
}

// ---------------------------------------------------------------- CPU side

inline float Fract(float x) { return x - std::floor(x); }
inline float Mix(float x, float y, float t) { return x * (1.0f - t) + y * t; }
inline float Luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

inline float Hash11(float p)
{
    p = Fract(p * 0.1031f);
    p *= p + 33.33f;
    p *= p + p;
    return Fract(p);
}

inline float Hash21(float px, float py)
{
    float qx = Fract(px * 0.1031f), qy = Fract(py * 0.1031f), qz = Fract(px * 0.1031f);
    const float d = qx * (qy + 33.33f) + qy * (qz + 33.33f) + qz * (qx + 33.33f);
    qx += d;
    qy += d;
    qz += d;
    return Fract((qx + qy) * qz);
}

inline void Hash22(float px, float py, float out[2])
{
    float qx = Fract(px * 0.1031f), qy = Fract(py * 0.1030f), qz = Fract(px * 0.0973f);
    const float d = qx * (qy + 33.33f) + qy * (qz + 33.33f) + qz * (qx + 33.33f);
    qx += d;
    qy += d;
    qz += d;
    out[0] = Fract((qx + qy) * qz);
    out[1] = Fract((qx + qz) * qy);
}

inline void Hash32(float px, float py, float out[3])
{
    float qx = Fract(px * 0.1031f), qy = Fract(py * 0.1030f), qz = Fract(px * 0.0973f);
    const float d = qx * (qy + 33.33f) + qy * (qx + 33.33f) + qz * (qz + 33.33f);
    qx += d;
    qy += d;
    qz += d;
    out[0] = Fract((qx + qy) * qz);
    out[1] = Fract((qx + qz) * qy);
    out[2] = Fract((qy + qz) * qx);
}

// A hash within this distance of the fract() wrap may land on the other
// side of it on the GPU (the hashes agree with these references to about
// 8e-3), which moves a noise value by up to the whole octave weight, or a
// hashed offset by its whole range: such points have no well-defined
// reference value.
inline constexpr float kWrapMargin = 0.01f;

inline bool NearWrap(float h) { return h < kWrapMargin || h > 1.0f - kWrapMargin; }

// Distance on the unit circle: hashes are fractions, so 0.9995 and 0.0003 are close.
inline float WrapDistance(float a, float b)
{
    const float d = std::fabs(a - b);
    return std::min(d, 1.0f - d);
}

inline PictureF RowOf(const std::vector<ColourF>& cells)
{
    PictureF picture(static_cast<int>(cells.size()), 1);
    picture.pixels = cells;
    return picture;
}

inline PictureF Solid(int w, int h, ColourF c) { return PictureF(w, h, c); }

// ---------------------------------------------------------------- fixture

class ShaderGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.Create()) << context.Error();
        ASSERT_TRUE(quad.Initialise());
    }

    void TearDown() override
    {
        program.Release();
        target.Release();
        quad.Release();
        textures.clear();
        EXPECT_EQ(qelhost::GLErrorText(), "") << "GL error left pending";
    }

    bool Build(const std::string& fragment)
    {
        program.Release();
        return program.Build(std::string(kEffectVS), fragment);
    }

    // Uploads a float picture as GL_RGBA32F and binds it to a unit and sampler.
    void Texture(const std::string& sampler, int unit, const PictureF& picture, GLenum filter = GL_NEAREST,
                 int hardwareWidth = 0, int hardwareHeight = 0, ColourF padding = ColourF{})
    {
        auto texture = std::make_unique<qelhost::InputTexture>();
        ASSERT_TRUE(texture->Create(picture, GL_RGBA32F, hardwareWidth, hardwareHeight, padding));
        texture->SetFilter(filter);
        bindings.push_back({sampler, unit, texture->Handle()});
        textures.push_back(std::move(texture));
    }

    void Args(const std::vector<ColourF>& a, const std::vector<ColourF>& b = {})
    {
        Texture("argA", 6, RowOf(a));
        Texture("argB", 7, RowOf(b.empty() ? a : b));
    }

    // Draws the program over a fresh w x h float target and reads it back.
    // Defaults: resolution = target size, maxUV = 1, fieldTexel = 1/8.
    PictureF Draw(int w, int h, const std::function<void(ffglex::ShaderProgram&)>& uniforms = {})
    {
        target.Release();
        EXPECT_TRUE(target.Initialise(w, h, GL_RGBA32F));
        glBindFramebuffer(GL_FRAMEBUFFER, target.FramebufferId());
        glViewport(0, 0, w, h);
        glClearColor(-7.0f, -7.0f, -7.0f, -7.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(program.ProgramId());
        program.SetUniform("resolution", static_cast<float>(w), static_cast<float>(h));
        program.SetUniform("maxUV", 1.0f, 1.0f);
        program.SetUniform("fieldTexel", 1.0f / 8.0f, 1.0f / 8.0f);
        if (uniforms)
            uniforms(program);
        for (const Binding& b : bindings) {
            program.SetUniform(b.sampler, b.unit);
            glActiveTexture(GL_TEXTURE0 + b.unit);
            glBindTexture(GL_TEXTURE_2D, b.texture);
        }
        quad.Draw();
        for (const Binding& b : bindings) {
            glActiveTexture(GL_TEXTURE0 + b.unit);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return qelhost::ReadPixelsF(target.FramebufferId(), 0, 0, w, h);
    }

    PictureF DrawRow(size_t n, const std::function<void(ffglex::ShaderProgram&)>& uniforms = {})
    {
        return Draw(static_cast<int>(n), 1, uniforms);
    }

    struct Binding {
        std::string sampler;
        int unit;
        GLuint texture;
    };

    qelhost::GLContext context;
    ffglex::ScreenQuad quad;
    ffglex::FramebufferTexture target;
    ffglex::ShaderProgram program;
    std::vector<std::unique_ptr<qelhost::InputTexture>> textures;
    std::vector<Binding> bindings;
};

}  // namespace effecttest
