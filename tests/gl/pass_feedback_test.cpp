// The feedback-pass type every pass with a history runs on: which texture a
// run reads and writes, the warm-up uniform over a pair's life, and what a
// run leaves bound.
#include "pass_test_support.h"

#include "fx/pipeline/FeedbackPass.h"
#include "tools/hostlib/HostGL.h"

namespace {

using passtest::Image;
using passtest::Px;

// r counts the runs since the last warm-up run, g is the run's `warm`, b the
// input.
constexpr const char kCounterFS[] = R"(#version 410 core
in vec2 uv;
layout(location = 0) out vec4 fragColor;
uniform sampler2D inputTex;
uniform sampler2D historyTex;
uniform float warm;
uniform float step;
void main()
{
    fragColor = vec4(texture(historyTex, uv).r * warm + step, warm, texture(inputTex, uv).r, 1.0);
}
)";

class FeedbackPassTest : public passtest::PassTest {
protected:
    void TearDown() override
    {
        pass.Release();
        passtest::PassTest::TearDown();
    }

    // One run with `step`; the texture it wrote, read back at texel (0, 0).
    Px RunOnce(GLuint input, float step, bool inputsWarm = true)
    {
        const GLuint written = pass.Previous().Texture();
        const fx::FeedbackPass::Uniforms feedback{counter->Require("warm"), counter->Require("historyTex")};
        const ffglex::Uniform stepUniform = counter->Require("step");
        pass.Run(quad, *counter, feedback, {{counter->Require("inputTex"), input}}, [&] { stepUniform.Set(step); },
                 inputsWarm);
        EXPECT_EQ(pass.Newest().Texture(), written) << "the texture written becomes the newest";
        return Read(pass.Newest()).At(0, 0);
    }

    fx::FeedbackPass pass;
    ffglex::ShaderProgram* counter = nullptr;
};

TEST_F(FeedbackPassTest, RunsReadTheNewestWriteTheOtherAndWarmUpTwice)
{
    counter = Program(kCounterFS);
    ASSERT_NE(counter, nullptr);
    const GLuint input = Upload(Image(4, 2, Px{0.25f, 0.0f, 0.0f, 1.0f}));
    ASSERT_TRUE(pass.Make(4, 2, GL_RGBA32F));
    EXPECT_EQ(pass.WarmUpRunsLeft(), 2);
    for (const ffglex::FramebufferTexture* t : {&pass.Newest(), &pass.Previous()})
        EXPECT_TRUE(passtest::ImagesNear(Read(*t), Image(4, 2), 0.0f, 0.0f)) << "a new pair starts at zero";

    // A host framebuffer that every run binds again; the viewport is the
    // caller's to restore.
    ffglex::FramebufferTexture* host = Target(8, 8, GL_RGBA8);
    ASSERT_NE(host, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, host->FramebufferId());
    const qelhost::HostGLState before = qelhost::HostGLState::Capture();

    // Two warm-up runs, one into each texture; then every run builds on the
    // run before.
    struct Expect {
        float count, warm;
        int warmUpLeft;
    } const runs[] = {{1.0f, 0.0f, 1}, {1.0f, 0.0f, 0}, {2.0f, 1.0f, 0}, {3.0f, 1.0f, 0}};
    for (const Expect& e : runs) {
        const Px got = RunOnce(input, 1.0f);
        EXPECT_EQ(got.r, e.count);
        EXPECT_EQ(got.g, e.warm);
        EXPECT_EQ(got.b, 0.25f) << "the input is on unit 0, the history after it";
        EXPECT_EQ(pass.WarmUpRunsLeft(), e.warmUpLeft);
        qelhost::HostGLState now = qelhost::HostGLState::Capture();
        std::copy(before.viewport, before.viewport + 4, now.viewport);
        EXPECT_EQ(before.Differences(now), "") << "framebuffers, program and active unit as before";
    }
    EXPECT_EQ(Read(pass.Previous()).At(0, 0).r, 2.0f) << "the texture before the newest holds the run before";

    // Inputs still warming up hold `warm` at 0 without using up the pair's
    // own warm-up.
    pass.RestartWarmUp();
    EXPECT_EQ(RunOnce(input, 1.0f).g, 0.0f);
    EXPECT_EQ(RunOnce(input, 1.0f, false).g, 0.0f);
    EXPECT_EQ(pass.WarmUpRunsLeft(), 0);
    EXPECT_EQ(RunOnce(input, 1.0f, false).g, 0.0f);
    const Px after = RunOnce(input, 1.0f);
    EXPECT_EQ(after.g, 1.0f);
    EXPECT_EQ(after.r, 2.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(FeedbackPassTest, MakingAnewClearsAndAFailedMakeLeavesNothing)
{
    counter = Program(kCounterFS);
    ASSERT_NE(counter, nullptr);
    const GLuint input = Upload(Image(4, 2));
    ASSERT_TRUE(pass.Make(4, 2, GL_RGBA16F));
    for (int i = 0; i < 3; ++i)
        RunOnce(input, 0.5f);

    // Another size: both textures are new, zero, and warming up again.
    ASSERT_TRUE(pass.Make(6, 3, GL_RGBA16F));
    EXPECT_EQ(pass.WarmUpRunsLeft(), 2);
    for (const ffglex::FramebufferTexture* t : {&pass.Newest(), &pass.Previous()}) {
        EXPECT_EQ(t->Width(), 6);
        EXPECT_TRUE(passtest::ImagesNear(Read(*t), Image(6, 3), 0.0f, 0.0f));
    }

    // A size GL cannot make: nothing is left half made.
    EXPECT_FALSE(pass.Make(100000, 16, GL_RGBA16F));
    while (glGetError() != GL_NO_ERROR) {
    }  // the oversized allocation's own error
    EXPECT_FALSE(pass.Exists());
    EXPECT_EQ(pass.Newest().FramebufferId(), 0u);
    EXPECT_EQ(pass.Previous().FramebufferId(), 0u);
}

}  // namespace
