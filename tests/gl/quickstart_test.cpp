// The quickstart frame cycle through plugMain in a real GL context, with a
// small test effect: generated program, built-in and parameter uniforms,
// instantiation and teardown, host GL state.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gl/GLLoader.h"
#include "gl/ShaderProgram.h"
#include "support/TestEffects.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/PluginHost.h"

using namespace qelhost;

namespace {

// Nothing below names this object. Its constructor runs before main, and the tests reach
// TestEffect only through plugMain.
CFFGLPluginInfo testInfo(ffglqs::CreateInstance<testfx::TestEffect>, "TQS1", "Quickstart Test", 2, 1, 1, 0,
                         FF_EFFECT, "", "");

// Packs eight uniform values into the two pixels of a 2 x 1 target. The pixel centres lie at x
// 0.25 and 0.75, so the test at 0.5 gives each branch one pixel. Gain and Mode share a channel:
// Gain 1.5 with Mode 1 reads 16.
const char* kUniformProbe =
    "void main()\n{\n"
    "\tfragColor = i_uv.x < 0.5 ? vec4(float(frame), resolution.x, resolution.y, bpm)\n"
    "\t                        : vec4(time, deltaTime, phase, Gain * 10.0 + Mode);\n"
    "}\n";

// Each test gets a fresh context and a host that is not yet instantiated, so a test can change the
// shader body or the failure switch before it calls Instantiate.
class Quickstart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.Create()) << gl.Error();
        // These three live outside the fixture and outlast a test, so they are reset here.
        // Otherwise a broken body or a forced failure set by one test would leak into the next.
        testfx::NextBody() = "void main()\n{\n\tfragColor = texture(inputTexture, i_uv);\n}\n";
        testfx::NextInitFails() = false;
        testfx::CleanCalls() = 0;
    }
    void TearDown() override
    {
        // Some tests deinstantiate themselves or never get an instance, hence the check. The GL
        // error check comes last so that it also covers errors raised by the teardown.
        if (host.IsInstantiated())
            host.Deinstantiate();
        EXPECT_EQ(GLErrorText(), "");
    }
    // Left probe pixel and right probe pixel of a 2 x 1 float output.
    void Probe(ColourF& left, ColourF& right)
    {
        PictureF out = target.ReadF();
        left = out.At(0, 0);
        right = out.At(1, 0);
    }

    // Members are destroyed in reverse order, so the context, declared first, outlives the target
    // and input that hold GL objects in it.
    GLContext gl;
    PluginHost host{plugMain};
    RenderTarget target;
    InputTexture input;
};

TEST_F(Quickstart, DrawsItsInputUnflippedThroughTheGeneratedProgram)
{
    // The picture covers 48/64 = 0.75 by 32/64 = 0.5 of the texture. The body samples at i_uv
    // directly, so i_uv must already be scaled to that part; an unscaled one would bring in the
    // red padding, and a flip would swap the quadrants.
    Picture8 picture = QuadrantPicture(48, 32);
    // A padded host texture: the picture fills 48 x 32 of 64 x 64, the rest is red.
    ASSERT_TRUE(input.Create(picture, 64, 64, Colour8{255, 0, 0, 255}));
    ASSERT_TRUE(target.Create(48, 32));
    ASSERT_TRUE(host.Instantiate(48, 32));
    EXPECT_EQ(host.ProcessFrame(input.TextureInfo(), target), FF_SUCCESS);
    EXPECT_EQ(host.StateChangesOfLastFrame(), "");
    PictureDifference d = Compare(target.Read8(), picture, 1);
    EXPECT_EQ(d.differingPixels, 0) << "first difference at " << d.firstX << "," << d.firstY;
}

TEST_F(Quickstart, BuiltInAndParameterUniformsFollowTheFrameCycle)
{
    testfx::NextBody() = kUniformProbe;
    ASSERT_TRUE(input.Create(SolidPicture(2, 1, Colour8{0, 0, 0, 255})));
    // A float target is needed because values such as 640 or 120 would be clamped to 1 in a
    // normalised 8-bit one. The viewport passed next differs from the 2 x 1 target on purpose:
    // resolution must follow the host's viewport.
    ASSERT_TRUE(target.Create(2, 1, GL_RGBA32F));
    ASSERT_TRUE(host.Instantiate(640, 360));
    ColourF left, right;

    ASSERT_EQ(host.ProcessFrame(input.TextureInfo(), target), FF_SUCCESS);
    Probe(left, right);
    EXPECT_EQ(left.r, 1.0f) << "the first frame sends 1";
    EXPECT_EQ(left.g, 640.0f);
    EXPECT_EQ(left.b, 360.0f);
    EXPECT_EQ(left.a, 120.0f) << "bpm before any beat info";
    EXPECT_GE(right.r, 0.0f);
    EXPECT_EQ(right.g, right.r) << "free-running clock: the first deltaTime equals time";
    EXPECT_EQ(right.b, 0.0f);
    EXPECT_EQ(right.a, 10.0f) << "Gain 1, Mode at its first option";

    host.Resize(1280, 720);
    host.SetBeatInfo(133.0f, 0.75f);
    host.SetParameter("Gain", 1.5f);
    host.SetParameter("Mode", 1.0f);
    ASSERT_EQ(host.ProcessFrame(input.TextureInfo(), target), FF_SUCCESS);
    // Kept before Probe overwrites right, since the next deltaTime is checked against the
    // difference of the two times.
    float firstTime = right.r;
    Probe(left, right);
    EXPECT_EQ(left.r, 2.0f);
    EXPECT_EQ(left.g, 1280.0f);
    EXPECT_EQ(left.b, 720.0f);
    EXPECT_EQ(left.a, 133.0f);
    EXPECT_GE(right.r, firstTime);
    EXPECT_NEAR(right.g, right.r - firstTime, 1e-4f);
    EXPECT_EQ(right.b, 0.75f);
    EXPECT_EQ(right.a, 16.0f) << "Gain 1.5 and the second option as 1.0";

    // An option's uniform is the index of the option its value names, the
    // one the host shows: 1.7 is the second option, -0.5 the first.
    struct Step {
        float mode, uniform;
    } steps[] = {{1.7f, 1.0f}, {2.5f, 2.0f}, {-0.5f, 0.0f}, {0.99f, 0.0f}};
    // 0.25 * 10 is exactly 2.5 in binary floating point, so the sums below can be compared for
    // equality: Mode 1.7 selects index 1 and reads 3.5.
    host.SetParameter("Gain", 0.25f);
    for (const Step& s : steps) {
        host.SetParameter("Mode", s.mode);
        ASSERT_EQ(host.ProcessFrame(input.TextureInfo(), target), FF_SUCCESS);
        Probe(left, right);
        EXPECT_EQ(right.a, 2.5f + s.uniform) << "Mode " << s.mode;
    }
}

// Uniform locations are asked of GL once per name, not once per frame.
GLint (*realGetUniformLocation)(GLuint, const GLchar*) = nullptr;
int uniformLookups = 0;
// Stands in for the loader's function pointer, so it needs the same signature and calling
// convention. It counts, then forwards, so the program still gets real locations.
GLint GLAPIENTRY CountingGetUniformLocation(GLuint program, const GLchar* name)
{
    ++uniformLookups;
    return realGetUniformLocation(program, name);
}

TEST_F(Quickstart, FramesAskGLForNoUniformLocationAfterTheFirst)
{
    ASSERT_TRUE(input.Create(SolidPicture(8, 8, Colour8{10, 20, 30, 255})));
    ASSERT_TRUE(target.Create(8, 8));
    ASSERT_TRUE(host.Instantiate(8, 8));
    // The swap has to follow Instantiate, which sets up the loader's pointers; lookups made during
    // instantiation are therefore not counted.
    realGetUniformLocation = __glewGetUniformLocation;
    __glewGetUniformLocation = CountingGetUniformLocation;
    host.ProcessFrame(input.TextureInfo(), target);
    int afterFirst = uniformLookups;
    for (int i = 0; i < 3; ++i)
        host.ProcessFrame(input.TextureInfo(), target);
    // Restored before the checks, with no ASSERT in between that could return early and leave the
    // counting function installed for later tests.
    __glewGetUniformLocation = realGetUniformLocation;
    // Shows that the counter really is in the call path; without it, the equality below would also
    // hold at zero.
    EXPECT_GT(afterFirst, 0);
    EXPECT_EQ(uniformLookups, afterFirst);
}

TEST_F(Quickstart, FirstFrameConnectsAndDeinstantiateReleasesEverything)
{
    ASSERT_TRUE(input.Create(SolidPicture(8, 8, Colour8{10, 20, 30, 255})));
    ASSERT_TRUE(target.Create(8, 8));
    ASSERT_TRUE(host.Instantiate(8, 8));
    auto* fx = static_cast<testfx::TestEffect*>(host.Instance());
    // The name is copied out now because fx must not be used once Deinstantiate has destroyed the
    // instance, while glIsProgram is still asked about it afterwards.
    GLuint program = fx->ProgramName();
    EXPECT_TRUE(glIsProgram(program));
    EXPECT_TRUE(fx->QuadBuilt());
    EXPECT_FALSE(fx->IsConnected());
    host.ProcessFrame(input.TextureInfo(), target);
    EXPECT_TRUE(fx->IsConnected());
    EXPECT_EQ(host.Deinstantiate(), FF_SUCCESS);
    EXPECT_EQ(testfx::CleanCalls(), 1);
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_EQ(ffglex::SharedProgramRegistry::Instance().Records().size(), 0u);
}

TEST_F(Quickstart, InstantiationInitialisesTheLoaderOnceAndAppliesDefaults)
{
    ASSERT_TRUE(host.Instantiate(8, 8));
    PluginHost second{plugMain};
    ASSERT_TRUE(second.Instantiate(8, 8));
    ffglex::GLLoaderStatus status = ffglex::CurrentGLLoaderStatus();
    EXPECT_TRUE(status.attempted);
    EXPECT_TRUE(status.succeeded);
    EXPECT_EQ(second.GetParameter(0), 1.0f);
    EXPECT_EQ(ffglex::SharedProgramRegistry::Instance().Records().size(), 1u) << "one program for both";
    // TearDown only handles host, so this instance has to be released here.
    EXPECT_EQ(second.Deinstantiate(), FF_SUCCESS);
}

TEST_F(Quickstart, ABrokenShaderFailsInstantiationWithItsLogLineAndLeavesNothing)
{
    testfx::NextBody() = "void main()\n{\n\tfragColor = undefinedThing;\n}\n";
    HostGLState before = HostGLState::Capture();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(host.Instantiate(8, 8));
    std::string log = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start, so this checks that the log begins with
    // the prefix.
    EXPECT_EQ(log.rfind("Fragment Shader error: ", 0), 0u) << log;
    // Torn down by InitGL itself and once more by the entry point: both are safe.
    EXPECT_EQ(testfx::CleanCalls(), 2);
    EXPECT_EQ(ffglex::SharedProgramRegistry::Instance().Records().size(), 0u);
    EXPECT_EQ(before.Differences(HostGLState::Capture()), "");
}

TEST_F(Quickstart, AFailingInitTearsDownThePartlyBuiltInstance)
{
    testfx::NextInitFails() = true;
    EXPECT_FALSE(host.Instantiate(8, 8));
    EXPECT_EQ(testfx::CleanCalls(), 2);
    EXPECT_EQ(ffglex::SharedProgramRegistry::Instance().Records().size(), 0u);
}

TEST_F(Quickstart, FramesWithoutAnInputFailAndTouchNothing)
{
    ASSERT_TRUE(target.Create(8, 8));
    target.Clear(Colour8{1, 2, 3, 4});
    ASSERT_TRUE(host.Instantiate(8, 8));
    EXPECT_EQ(host.ProcessFrame(std::vector<FFGLTextureStruct>{}, target), FF_FAIL);
    EXPECT_EQ(host.StateChangesOfLastFrame(), "");

    // ProcessFrame takes texture structs by value, so the two malformed inputs go straight to
    // plugMain: an array whose single entry is null, then a null array with a count of 1.
    FFGLTextureStruct* none[1] = {nullptr};
    ProcessOpenGLStruct frame{1, none, target.FramebufferId()};
    EXPECT_EQ(qelhost::Low32(plugMain(FF_PROCESS_OPENGL, FFPointer(&frame), host.Instance())), FF_FAIL);
    ProcessOpenGLStruct noArray{1, nullptr, target.FramebufferId()};
    EXPECT_EQ(qelhost::Low32(plugMain(FF_PROCESS_OPENGL, FFPointer(&noArray), host.Instance())), FF_FAIL);
    // The clear colour is still there, so none of the three failed frames drew over this pixel.
    EXPECT_EQ(target.Read8().At(3, 3), (Colour8{1, 2, 3, 4}));
}

TEST_F(Quickstart, AZeroViewportStillInstantiatesAndDraws)
{
    ASSERT_TRUE(input.Create(SolidPicture(4, 4, Colour8{200, 100, 50, 255})));
    ASSERT_TRUE(target.Create(4, 4));
    ASSERT_TRUE(host.Instantiate(0, 0));
    EXPECT_EQ(host.ProcessFrame(input.TextureInfo(), target), FF_SUCCESS);
    EXPECT_EQ(target.Read8().At(1, 1), (Colour8{200, 100, 50, 255}));
}

TEST_F(Quickstart, WithoutACurrentContextInstantiationFailsAndLaterOnesStillWork)
{
    ASSERT_TRUE(gl.ReleaseCurrent());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(host.Instantiate(8, 8));
    // Ends the capture and drops the text; the output of the failed call is not under test here.
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(gl.MakeCurrent());
    EXPECT_TRUE(host.Instantiate(8, 8)) << "the loader was not spent on the failed call";
}

}  // namespace
