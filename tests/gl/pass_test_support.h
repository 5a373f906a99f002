#pragma once
// Support for the pipeline pass shader tests: a headless GL context, float
// pictures with a CPU copy of GL_LINEAR + clamp-to-edge sampling, and a
// fixture that builds a pass program, draws it into a float target and reads
// the target back.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fx/pipeline/PassUtil.h"
#include "fx/pipeline/QuadShaders.h"
#include "gl/FramebufferTexture.h"
#include "gl/ScopedBindings.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"
#include "tools/hostlib/GLContext.h"

namespace passtest {

struct Px {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};
static_assert(sizeof(Px) == 4 * sizeof(float), "Px is read back as GL_RGBA floats");

inline Px operator+(Px x, Px y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
inline Px operator*(Px x, float s) { return {x.r * s, x.g * s, x.b * s, x.a * s}; }

// GLSL helpers for the CPU references.
inline float Smoothstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
inline float Mix(float x, float y, float a) { return x * (1.0f - a) + y * a; }
inline float Lum(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// A repeatable pseudo-random value in [0, 1) for texel (x, y), channel c.
inline float Noise(int x, int y, int c, unsigned seed = 1)
{
    unsigned h = seed * 0x9E3779B9u ^ static_cast<unsigned>(x) * 0x85EBCA6Bu ^ static_cast<unsigned>(y) * 0xC2B2AE35u ^
                 static_cast<unsigned>(c) * 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return static_cast<float>(h >> 8) / 16777216.0f;
}

// A picture of RGBA floats; row 0 is the row at uv.y near 0, like GL's
// texture rows and glReadPixels rows.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Px> px;

    Image() = default;
    Image(int w, int h, Px fill = {}) : width(w), height(h), px(static_cast<size_t>(w) * h, fill) {}

    Px& At(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
    const Px& At(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }

    // Texel fetch with clamp-to-edge.
    const Px& Clamped(int x, int y) const
    {
        return At(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
    }

    // GL_LINEAR sampling with clamp-to-edge at normalised coordinates.
    Px Sample(float u, float v) const
    {
        const float x = u * width - 0.5f;
        const float y = v * height - 0.5f;
        const int x0 = static_cast<int>(std::floor(x));
        const int y0 = static_cast<int>(std::floor(y));
        const float fx = x - x0;
        const float fy = y - y0;
        const Px bottom = Clamped(x0, y0) * (1.0f - fx) + Clamped(x0 + 1, y0) * fx;
        const Px top = Clamped(x0, y0 + 1) * (1.0f - fx) + Clamped(x0 + 1, y0 + 1) * fx;
        return bottom * (1.0f - fy) + top * fy;
    }

    // uv of the centre of texel (x, y).
    float U(int x) const { return (x + 0.5f) / width; }
    float V(int y) const { return (y + 0.5f) / height; }
};

// Compares two pictures channel by channel with |got - want| <= absTol +
// relTol * |want|; reports the first few mismatches with their texel.
inline ::testing::AssertionResult ImagesNear(const Image& got, const Image& want, float absTol, float relTol)
{
    if (got.width != want.width || got.height != want.height)
        return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height << ", want "
                                             << want.width << "x" << want.height;
    std::ostringstream out;
    int bad = 0;
    for (int y = 0; y < want.height; ++y) {
        for (int x = 0; x < want.width; ++x) {
            const float* g = &got.At(x, y).r;
            const float* w = &want.At(x, y).r;
            for (int c = 0; c < 4; ++c) {
                if (std::fabs(g[c] - w[c]) <= absTol + relTol * std::fabs(w[c]))
                    continue;
                if (++bad <= 8)
                    out << "\n  texel (" << x << ", " << y << ") channel " << "rgba"[c] << ": got " << g[c]
                        << ", want " << w[c];
            }
        }
    }
    if (bad == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " channel values differ:" << out.str();
}

// One texture bound for a draw: the sampler uniform gets the unit number,
// units counted from 0 in list order.
struct Input {
    const char* sampler;
    GLuint texture;
};

using Uniforms = std::function<void(ffglex::ShaderProgram&)>;

class PassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.Create(4, 1)) << context.Error();
        ASSERT_TRUE(quad.Initialise());
    }

    void TearDown() override
    {
        for (ffglex::ShaderProgram& program : programs)
            program.Release();
        for (ffglex::FramebufferTexture& target : targets)
            target.Release();
        if (!textures.empty())
            glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
        quad.Release();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // Builds kQuadVS with the given fragment source; null when it fails.
    ffglex::ShaderProgram* Program(const char* fragmentSource)
    {
        programs.emplace_back();
        if (!programs.back().Build(fx::kQuadVS, fragmentSource))
            return nullptr;
        return &programs.back();
    }
    ffglex::ShaderProgram* Program(const std::string& fragmentSource) { return Program(fragmentSource.c_str()); }

    // A linear, clamp-to-edge texture holding the picture.
    GLuint Upload(const Image& image, GLenum internalFormat = GL_RGBA32F)
    {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        textures.push_back(texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), image.width, image.height, 0, GL_RGBA,
                     GL_FLOAT, image.px.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    }

    ffglex::FramebufferTexture* Target(int width, int height, GLenum internalFormat)
    {
        targets.emplace_back();
        if (!targets.back().Initialise(width, height, internalFormat))
            return nullptr;
        return &targets.back();
    }

    // Draws the quad with the program into the target, the way the pipeline
    // runs a pass: own framebuffer, viewport of the target's size.
    void Draw(ffglex::ShaderProgram& program, const ffglex::FramebufferTexture& target,
              const std::vector<Input>& inputs, const Uniforms& uniforms)
    {
        ffglex::ScopedFramebufferBinding framebuffer(target.FramebufferId(), ffglex::restorePrevious);
        glViewport(0, 0, target.Width(), target.Height());
        ffglex::ScopedProgramBinding bound(program.ProgramId());
        for (size_t unit = 0; unit < inputs.size(); ++unit) {
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_2D, inputs[unit].texture);
            program.SetUniform(inputs[unit].sampler, static_cast<int>(unit));
        }
        if (uniforms)
            uniforms(program);
        quad.Draw();
        for (size_t unit = inputs.size(); unit-- > 0;) {
            glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }

    Image Read(const ffglex::FramebufferTexture& target)
    {
        Image image(target.Width(), target.Height());
        ffglex::ScopedFramebufferBinding framebuffer(target.FramebufferId(), ffglex::restorePrevious);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, image.px.data());
        return image;
    }

    // Draw into a fresh target of the given size and format and read it back.
    Image Run(ffglex::ShaderProgram& program, int width, int height, const std::vector<Input>& inputs,
              const Uniforms& uniforms, GLenum targetFormat = GL_RGBA32F)
    {
        ffglex::FramebufferTexture* target = Target(width, height, targetFormat);
        if (!target) {
            ADD_FAILURE() << "no " << width << "x" << height << " target";
            return Image();
        }
        Draw(program, *target, inputs, uniforms);
        return Read(*target);
    }

    qelhost::GLContext context;
    ffglex::ScreenQuad quad;
    std::deque<ffglex::ShaderProgram> programs;
    std::deque<ffglex::FramebufferTexture> targets;
    std::vector<GLuint> textures;
};

}  // namespace passtest
