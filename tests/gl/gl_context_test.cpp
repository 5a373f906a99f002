// The headless host context, the platform's context identity and the
// once-per-process GL loader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gl/GLLoader.h"
#include "platform/Platform.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/GLDebug.h"
#include "tools/hostlib/HostGL.h"

namespace {

using qelhost::GLContext;

TEST(GLContextTest, MakesACoreProfileContextOfAtLeast41)
{
    GLContext context;
    ASSERT_TRUE(context.Create()) << context.Error();
    EXPECT_TRUE(context.IsCurrent());
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    // Puts both numbers into one: 4.1 gives 41, 4.6 gives 46, and 3.3 gives 33, which fails. This
    // works because GL minor versions have a single digit.
    EXPECT_GE(major * 10 + minor, 41);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    // GLEW built for GLX answers OK or "no GLX display" in an EGL context.
    const int glew = qelhost::HostGlewResult();
    EXPECT_TRUE(glew == GLEW_OK || glew == GLEW_ERROR_NO_GLX_DISPLAY) << glew;
    std::printf("host glewInit answered %d; GL %s\n", glew, reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    EXPECT_EQ(qelhost::GLErrorText(), "");
}

TEST(GLContextTest, ContextIdentityIsNullDistinctAndStable)
{
    // Holds only if whatever ran earlier in this process left no context current.
    EXPECT_EQ(platform::CurrentGLContext(), nullptr) << "no context made yet";

    GLContext first, second;
    ASSERT_TRUE(first.Create()) << first.Error();
    void* firstId = platform::CurrentGLContext();
    EXPECT_NE(firstId, nullptr);
    EXPECT_EQ(firstId, first.Handle());
    EXPECT_EQ(platform::CurrentGLContext(), firstId) << "stable while the same context is current";

    // Create also makes the new context current, so the identity changes without a MakeCurrent
    // call.
    ASSERT_TRUE(second.Create()) << second.Error();
    void* secondId = platform::CurrentGLContext();
    EXPECT_NE(secondId, nullptr);
    EXPECT_NE(secondId, firstId);

    ASSERT_TRUE(first.MakeCurrent());
    EXPECT_EQ(platform::CurrentGLContext(), firstId);
    ASSERT_TRUE(second.MakeCurrent());
    EXPECT_EQ(platform::CurrentGLContext(), secondId);

    ASSERT_TRUE(second.ReleaseCurrent());
    EXPECT_EQ(platform::CurrentGLContext(), nullptr);
    EXPECT_FALSE(first.IsCurrent());
    EXPECT_FALSE(second.IsCurrent());
}

TEST(GLContextTest, TwoContextsKeepTheirOwnObjects)
{
    // Locals die in reverse order: inFirst goes before both contexts, and the test ends with first
    // current, the context its names belong to.
    GLContext first, second;
    ASSERT_TRUE(first.Create()) << first.Error();
    qelhost::RenderTarget inFirst;
    ASSERT_TRUE(inFirst.Create(2, 2));
    inFirst.Clear(qelhost::Colour8{255, 0, 0, 255});

    ASSERT_TRUE(second.Create()) << second.Error();
    // Has to be asked before second gets a framebuffer of its own, since each context counts its
    // names separately and inSecond may receive the same number.
    EXPECT_FALSE(glIsFramebuffer(inFirst.FramebufferId())) << "contexts share no objects";
    {
        // The block ends inSecond while its context is still current; Destroy comes after.
        qelhost::RenderTarget inSecond;
        ASSERT_TRUE(inSecond.Create(2, 2));
        inSecond.Clear(qelhost::Colour8{0, 0, 255, 255});
        EXPECT_EQ(inSecond.Read8().At(1, 1), (qelhost::Colour8{0, 0, 255, 255}));
    }
    second.Destroy();
    EXPECT_EQ(platform::CurrentGLContext(), nullptr) << "destroying the current context leaves none current";

    ASSERT_TRUE(first.MakeCurrent());
    EXPECT_EQ(inFirst.Read8().At(1, 1), (qelhost::Colour8{255, 0, 0, 255}));
}

// ---- the plugin's GL loader -----------------------------------------------

TEST(GLLoaderTest, ASuccessIsRememberedWithoutAContext)
{
    GLContext context;
    ASSERT_TRUE(context.Create()) << context.Error();
    // The loader's outcome is kept for the whole process, so this test needs one in which nothing
    // has asked the loader yet. The failure test below needs a fresh process too, because the
    // first outcome, good or bad, stays.
    EXPECT_FALSE(ffglex::CurrentGLLoaderStatus().attempted);
    ASSERT_TRUE(ffglex::InitialiseGLLoader());
    const ffglex::GLLoaderStatus status = ffglex::CurrentGLLoaderStatus();
    EXPECT_TRUE(status.attempted);
    EXPECT_TRUE(status.succeeded);
    std::printf("plugin glewInit answered %u\n", status.glewResult);

    // A second glewInit without a context would fail: the outcome is not asked again.
    ASSERT_TRUE(context.ReleaseCurrent());
    EXPECT_TRUE(ffglex::InitialiseGLLoader());
    EXPECT_EQ(ffglex::CurrentGLLoaderStatus().glewResult, status.glewResult);
}

TEST(GLLoaderTest, AFailureIsRememberedOnceAContextExists)
{
    // No context current: glewInit cannot read a GL version.
    EXPECT_FALSE(ffglex::InitialiseGLLoader());
    const ffglex::GLLoaderStatus status = ffglex::CurrentGLLoaderStatus();
    EXPECT_TRUE(status.attempted);
    EXPECT_FALSE(status.succeeded);
    EXPECT_EQ(status.glewResult, static_cast<GLenum>(GLEW_ERROR_NO_GL_VERSION));

    // With a context current glewInit could now read a GL version, so a false result shows the
    // remembered outcome and not a second failure.
    GLContext context;
    ASSERT_TRUE(context.Create()) << context.Error();
    EXPECT_FALSE(ffglex::InitialiseGLLoader()) << "the loader is not retried";
}

TEST(GLLoaderTest, OnlyOKOrNoGLXDisplayWithEveryEntryPointIsUsable)
{
    GLContext context;
    ASSERT_TRUE(context.Create()) << context.Error();
    // "No GLX display" counts as usable only with every entry point there, so the checks below
    // need this to hold first.
    ASSERT_TRUE(ffglex::RequiredGLEntryPointsLoaded());

    EXPECT_TRUE(ffglex::GLLoaderResultUsable(GLEW_OK));
    EXPECT_TRUE(ffglex::GLLoaderResultUsable(GLEW_ERROR_NO_GLX_DISPLAY));
    // 4 is left out because it is GLEW_ERROR_NO_GLX_DISPLAY, accepted above.
    for (GLenum other : {1u, 2u, 3u, 5u})  // no GL version, GL 1.0 only, GLX 1.1 only, unknown
        EXPECT_FALSE(ffglex::GLLoaderResultUsable(other)) << other;

    // One missing entry point, first or last in the list, turns "no GLX display" into a failure.
    auto withoutEntryPoint = [](auto& pointer) {
        // Takes GLEW's own pointer by reference and clears it for one call. It must be put back
        // before anything else uses GL, as GLEW's gl names call through these pointers. The
        // parameter is auto because each pointer has its own function type.
        auto saved = pointer;
        pointer = nullptr;
        const bool usable = ffglex::GLLoaderResultUsable(GLEW_ERROR_NO_GLX_DISPLAY);
        pointer = saved;
        return usable;
    };
    EXPECT_FALSE(withoutEntryPoint(__glewCreateShader));
    EXPECT_FALSE(withoutEntryPoint(__glewTransformFeedbackVaryings));
    EXPECT_FALSE(withoutEntryPoint(__glewGetQueryObjectui64v));
    EXPECT_FALSE(withoutEntryPoint(__glewBlitFramebuffer));
    EXPECT_TRUE(ffglex::GLLoaderResultUsable(GLEW_ERROR_NO_GLX_DISPLAY)) << "entry points restored";
}

}  // namespace

// ---- the test host's debug output -------------------------------------------

TEST(GLDebugTest, TheDriverExplainsARefusedCallAtOnce)
{
    GLContext context;
    ASSERT_TRUE(context.Create()) << context.Error();
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    EXPECT_NE(flags & GL_CONTEXT_FLAG_DEBUG_BIT, 0) << "a debug context";
    // Every test fails on such a message; this one expects it.
    qelhost::SetGLDebugErrorHandler(nullptr);
    // Empties the list, so that the count of 1 below covers the bind alone.
    qelhost::TakeGLDebugErrors();
    // A core profile refuses names that glGenTextures did not return; a compatibility profile
    // would create the texture.
    glBindTexture(GL_TEXTURE_2D, 987654);  // a name never generated
    // Read straight after the call, so the message must have arrived by the time the call
    // returned: the debug output has to be synchronous.
    const std::vector<std::string> messages = qelhost::TakeGLDebugErrors();
    EXPECT_EQ(qelhost::GLErrorText(), "GL_INVALID_OPERATION");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("GL error message"), std::string::npos) << messages[0];
}
