#pragma once
// Shared pieces of the GL tests: a fixture with a current headless context,
// small pass shaders and scans for GL objects that were left behind.
#include <gtest/gtest.h>

#include <vector>

#include <GL/glew.h>

#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"

namespace qeltest {

class GLTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(context.Create()) << context.Error(); }
    void TearDown() override { EXPECT_EQ(qelhost::GLErrorText(), "") << "GL error left pending by the test"; }

    qelhost::GLContext context;
};

// A pass vertex stage for the screen quad: position at 0, uv at 1.
inline const char* const kPassVS = R"(#version 410 core
layout(location = 0) in vec3 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main()
{
    uv = vUV;
    gl_Position = vec4(vPosition, 1.0);
}
)";

// Copies its input at the interpolated uv.
inline const char* const kCopyFS = R"(#version 410 core
uniform sampler2D inputTexture;
in vec2 uv;
out vec4 fragColor;
void main()
{
    fragColor = texture(inputTexture, uv);
}
)";

// Writes one uniform colour.
inline const char* const kSolidFS = R"(#version 410 core
uniform vec4 colour;
out vec4 fragColor;
void main()
{
    fragColor = colour;
}
)";

// Names of live GL objects among the first few hundred names: in a fresh
// context every object a test makes has a small name.
inline std::vector<GLuint> LiveNames(GLboolean (*isObject)(GLuint))
{
    std::vector<GLuint> names;
    for (GLuint name = 1; name <= 512; ++name)
        if (isObject(name))
            names.push_back(name);
    return names;
}
inline std::vector<GLuint> LiveShaders() { return LiveNames([](GLuint n) { return glIsShader(n); }); }
inline std::vector<GLuint> LivePrograms() { return LiveNames([](GLuint n) { return glIsProgram(n); }); }
inline std::vector<GLuint> LiveTextures() { return LiveNames([](GLuint n) { return glIsTexture(n); }); }
inline std::vector<GLuint> LiveFramebuffers() { return LiveNames([](GLuint n) { return glIsFramebuffer(n); }); }
inline std::vector<GLuint> LiveBuffers() { return LiveNames([](GLuint n) { return glIsBuffer(n); }); }
inline std::vector<GLuint> LiveVertexArrays() { return LiveNames([](GLuint n) { return glIsVertexArray(n); }); }

}  // namespace qeltest
