// The built plugin driven by a hostile host: one that leaves all of its GL
// state set, binds a pixel-unpack buffer, hands over textures GL cannot
// sample, sends stale and made-up instance handles, and makes its last
// calls from its own exit handler.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/HostileGL.h"
#include "tests/gl/PluginFixture.h"

using namespace qelhost;
using qeltest::FullGLState;

namespace {

constexpr int kW = 64, kH = 36;

int Grey(Colour8 c) { return static_cast<int>(std::lround(0.8f * (0.299f * c.r + 0.587f * c.g + 0.114f * c.b))); }

class HostileHost : public qeltest::PluginFixture {
protected:
    HostileHost() : PluginFixture(QEL_PLUGIN_PATH) {}
    void SetUp() override
    {
        PluginFixture::SetUp();
        if (HasFatalFailure())
            return;
        picture = GradientPicture(kW, kH, Colour8{200, 40, 20, 255}, Colour8{30, 90, 220, 255});
        ASSERT_TRUE(input.Create(picture));
        ASSERT_TRUE(target.Create(kW, kH));
    }
    void TearDown() override
    {
        hostile.Release();
        PluginFixture::TearDown();
    }

    // A still picture comes out greyed to 80 % of its luma, every pixel.
    int WorstGreyError()
    {
        const Picture8 out = target.Read8();
        int worst = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Colour8 o = out.At(x, y);
                const int g = Grey(picture.At(x, y));
                worst = std::max({worst, std::abs(o.r - g), std::abs(o.g - g), std::abs(o.b - g), 255 - o.a});
            }
        return worst;
    }

    Picture8 picture;
    qeltest::HostileHost hostile;
};

TEST_F(HostileHost, EveryCallGivesBackAllStateAndTheOutputIgnoresIt)
{
    hostile.Apply();
    FullGLState before = FullGLState::Capture();
    ASSERT_TRUE(host.Instantiate(kW, kH));
    EXPECT_EQ(GLErrorText(), "") << "instantiation";
    EXPECT_EQ(before.Differences(FullGLState::Capture()), "") << "instantiation";

    for (int frame = 0; frame < 3; ++frame) {
        host.SetTime(frame / 60.0);
        // ProcessFrame binds the output and sets its viewport: capture after that.
        glBindFramebuffer(GL_FRAMEBUFFER, target.FramebufferId());
        glViewport(0, 0, kW, kH);
        before = FullGLState::Capture();
        EXPECT_EQ(host.ProcessFrame(input.TextureInfo(), target), FF_SUCCESS) << "frame " << frame;
        EXPECT_EQ(GLErrorText(), "") << "frame " << frame;
        EXPECT_EQ(before.Differences(FullGLState::Capture()), "") << "frame " << frame;
    }
    EXPECT_EQ(host.Resize(kW, kH), FF_SUCCESS);

    // The whole output, not only the 2 x 2 scissor box, in every channel.
    hostile.Release();
    EXPECT_LE(WorstGreyError(), 2);
    hostile.Apply();

    before = FullGLState::Capture();
    EXPECT_EQ(host.Deinstantiate(), FF_SUCCESS);
    EXPECT_EQ(GLErrorText(), "") << "deinstantiation";
    EXPECT_EQ(before.Differences(FullGLState::Capture()), "") << "deinstantiation";
}

// The rectangle, scissor box and scissor switch of viewports 1 to 15.
std::vector<std::vector<GLfloat>> IndexedViewportState()
{
    std::vector<std::vector<GLfloat>> state;
    for (GLuint i = 1; i < 16; ++i) {
        GLfloat view[4] = {-1, -1, -1, -1};
        GLint box[4] = {-1, -1, -1, -1};
        glGetFloati_v(GL_VIEWPORT, i, view);
        glGetIntegeri_v(GL_SCISSOR_BOX, i, box);
        state.push_back({view[0], view[1], view[2], view[3], static_cast<GLfloat>(box[0]),
                         static_cast<GLfloat>(box[1]), static_cast<GLfloat>(box[2]), static_cast<GLfloat>(box[3]),
                         static_cast<GLfloat>(glIsEnabledi(GL_SCISSOR_TEST, i))});
    }
    return state;
}

// A host drawing with viewport arrays keeps viewports 1 to 15 of its own
// while it calls the plugin; a frame (whose main pass draws the inertia taps
// by screen cells through those indices) gives each back as it was.
TEST_F(HostileHost, ViewportsAndScissorsOfEveryIndexSurviveAFrame)
{
    GLint maxViewports = 0;
    glGetIntegerv(GL_MAX_VIEWPORTS, &maxViewports);
    if (maxViewports < 16)
        GTEST_SKIP() << "the context has " << maxViewports << " viewports";
    hostile.Apply();
    ASSERT_TRUE(host.Instantiate(kW, kH));
    for (int frame = 0; frame < 2; ++frame) {
        host.SetTime(frame / 60.0);
        glBindFramebuffer(GL_FRAMEBUFFER, target.FramebufferId());
        glViewportIndexedf(0, 0.0f, 0.0f, static_cast<GLfloat>(kW), static_cast<GLfloat>(kH));
        for (GLuint i = 1; i < 16; ++i) {
            const GLfloat f = static_cast<GLfloat>(i);
            glViewportIndexedf(i, f, 2.0f * f, 30.0f + f, 20.0f + f);
            glScissorIndexed(i, static_cast<GLint>(i), static_cast<GLint>(i) + 1, 5 + static_cast<GLsizei>(i),
                             6 + static_cast<GLsizei>(i));
            if (i % 2)
                glEnablei(GL_SCISSOR_TEST, i);
            else
                glDisablei(GL_SCISSOR_TEST, i);
        }
        const auto before = IndexedViewportState();
        const FullGLState fullBefore = FullGLState::Capture();
        FFGLTextureStruct texture = input.TextureInfo();
        FFGLTextureStruct* textures[] = {&texture};
        ProcessOpenGLStruct record{};
        record.numInputTextures = 1;
        record.inputTextures = textures;
        record.HostFBO = target.FramebufferId();
        EXPECT_EQ(host.CallPointer(FF_PROCESS_OPENGL, &record), FF_SUCCESS) << "frame " << frame;
        EXPECT_EQ(GLErrorText(), "") << "frame " << frame;
        EXPECT_EQ(fullBefore.Differences(FullGLState::Capture()), "") << "frame " << frame;
        const auto after = IndexedViewportState();
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(before[i], after[i]) << "viewport " << i + 1 << ", frame " << frame;
    }
    hostile.Release();
    for (GLuint i = 0; i < 16; ++i)
        glDisablei(GL_SCISSOR_TEST, i);
    glViewport(0, 0, kW, kH);
    EXPECT_EQ(host.Deinstantiate(), FF_SUCCESS);
}

TEST_F(HostileHost, AHostUnpackBufferIsNeitherReadNorLost)
{
    // A large buffer full of bytes: texture allocation must not copy them.
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    std::vector<uint8_t> bytes(8u << 20, 0x7F);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STREAM_DRAW);

    ASSERT_TRUE(host.Instantiate(kW, kH));
    ASSERT_EQ(host.SetParameter("Scope", 1.0f), FF_SUCCESS);  // the stabilisation pair is made too
    for (int frame = 0; frame < 2; ++frame) {
        host.SetTime(frame / 60.0);
        ASSERT_EQ(host.ProcessFrame(input.TextureInfo(), target), FF_SUCCESS);
        EXPECT_EQ(GLErrorText(), "");
    }
    GLint bound = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(buffer));
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    EXPECT_LE(WorstGreyError(), 2);
    glDeleteBuffers(1, &buffer);
}

// Input handles GL cannot sample: the frame fails, nothing is drawn, no GL
// error is left for the host.
TEST_F(HostileHost, AnUnusableInputHandleFailsTheFrameWithoutDrawing)
{
    GLuint deleted = 0, volume = 0, layered = 0;
    glGenTextures(1, &deleted);
    glBindTexture(GL_TEXTURE_2D, deleted);
    glDeleteTextures(1, &deleted);
    glGenTextures(1, &volume);
    glBindTexture(GL_TEXTURE_3D, volume);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, kW, kH, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_3D, 0);
    glGenTextures(1, &layered);
    glBindTexture(GL_TEXTURE_2D_ARRAY, layered);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, kW, kH, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    ASSERT_EQ(GLErrorText(), "");

    const struct {
        const char* what;
        GLuint handle;
    } cases[] = {{"a deleted texture", deleted},
                 {"a name never generated", 987654},
                 {"a 3D texture", volume},
                 {"a 2D array texture", layered},
                 {"no texture", 0}};
    ASSERT_TRUE(host.Instantiate(kW, kH));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        target.Clear(Colour8{1, 2, 3, 4});
        FFGLTextureStruct record = input.TextureInfo();
        record.Handle = c.handle;
        EXPECT_EQ(host.ProcessFrame(record, target), FF_FAIL);
        EXPECT_EQ(GLErrorText(), "");
        EXPECT_EQ(host.StateChangesOfLastFrame(), "");
        EXPECT_EQ(target.Read8().At(kW / 2, kH / 2), (Colour8{1, 2, 3, 4}));
    }
    // The instance is unharmed.
    EXPECT_EQ(host.ProcessFrame(input.TextureInfo(), target), FF_SUCCESS);
    glDeleteTextures(1, &volume);
    glDeleteTextures(1, &layered);
}

// Handles that are not live instances of this library: every instance code
// answers a failure without touching them.
TEST_F(HostileHost, StaleAndMadeUpHandlesAreRefused)
{
    ASSERT_TRUE(host.Instantiate(kW, kH));
    PluginHost other(lib.PlugMain());
    ASSERT_TRUE(other.Instantiate(kW, kH));
    void* stale = other.Instance();
    ASSERT_EQ(other.Deinstantiate(), FF_SUCCESS);

    const PlugMainFn plugMain = lib.PlugMain();
    EXPECT_EQ(Low32(plugMain(FF_DEINSTANTIATE_GL, FFNumber(0), stale)), FF_FAIL) << "a second deinstantiation";

    int onTheStack = 0;
    alignas(8) unsigned char record[256] = {};
    const std::vector<std::pair<const char*, void*>> handles = {
        {"stale", stale},
        {"misaligned", static_cast<unsigned char*>(host.Instance()) + 1},
        {"on the stack", &onTheStack},
        {"wild", reinterpret_cast<void*>(uintptr_t{0xDEADBEEF0})},
        {"record", record}};
    // Every code that reads an instance when a handle is given.
    const uint32_t codes[] = {FF_GET_PARAMETER_DISPLAY,        FF_SET_PARAMETER,
                              FF_GET_PARAMETER,                FF_GET_INPUT_STATUS,
                              FF_PROCESS_OPENGL,               FF_DEINSTANTIATE_GL,
                              FF_SET_TIME,                     FF_CONNECT,
                              FF_DISCONNECT,                   FF_RESIZE,
                              FF_GET_NUM_PARAMETER_ELEMENTS,   FF_GET_PARAMETER_ELEMENT_NAME,
                              FF_GET_PARAMETER_ELEMENT_DEFAULT, FF_SET_PARAMETER_ELEMENT_VALUE,
                              FF_SET_BEATINFO,                 FF_SET_HOSTINFO,
                              FF_SET_SAMPLERATE,               FF_GET_PARAMETER_VISIBILITY,
                              FF_GET_PARAMETER_EVENTS,         FF_GET_PARAMETER_DISPLAY_NAME,
                              FF_ENABLE_PLUGIN_CAP};
    for (const auto& h : handles)
        for (uint32_t code : codes) {
            SCOPED_TRACE(testing::Message() << h.first << " handle, code " << code);
            const FFMixed r = plugMain(code, FFPointer(record), h.second);
            const bool failure = Raw64(r) == 0 || Low32(r) == FF_FAIL;
            EXPECT_TRUE(failure) << "answered " << Raw64(r);
        }
    EXPECT_EQ(GLErrorText(), "");
    // The live instance still works.
    EXPECT_EQ(host.ProcessFrame(input.TextureInfo(), target), FF_SUCCESS);
    EXPECT_LE(WorstGreyError(), 2);
}

// A host that makes its last calls from its own exit handler, after the
// library's static objects have been destroyed: a frame, the end of its
// instances, and the library-level calls. Under AddressSanitizer a registry
// destroyed at exit shows as a use after free.
struct ExitTimeHost {
    PluginLibrary* lib = nullptr;
    GLContext* gl = nullptr;
    InputTexture* input = nullptr;
    RenderTarget* target = nullptr;
    PluginHost* hosts[2] = {nullptr, nullptr};
};
ExitTimeHost exitTimeHost;

// Ends the exit-time process with the failed call named on standard error.
[[noreturn]] void ExitFailure(const std::string& what)
{
    std::fprintf(stderr, "at exit: %s\n", what.c_str());
    std::_Exit(3);
}

void CallsAtExit()
{
    ExitTimeHost& h = exitTimeHost;
    if (!h.gl->MakeCurrent())
        ExitFailure("the context cannot be made current");
    if (h.hosts[0]->ProcessFrame(h.input->TextureInfo(), *h.target) != FF_SUCCESS)
        ExitFailure("FF_PROCESS_OPENGL failed");
    // The first drops one use of each shared program and target, the second
    // deletes them and their registry records.
    for (PluginHost* host : h.hosts)
        if (host->Deinstantiate() != FF_SUCCESS)
            ExitFailure("FF_DEINSTANTIATE_GL failed");
    if (!GLErrorText().empty())
        ExitFailure("GL error " + GLErrorText());
    PluginHost& host = *h.hosts[0];
    if (host.Deinitialise() != FF_SUCCESS)
        ExitFailure("FF_DEINITIALISE failed");
    if (host.Name() != "Qel Shardwaltz")
        ExitFailure("FF_GET_INFO answered the name '" + host.Name() + "'");
    if (host.NumParameters() != 20)
        ExitFailure("FF_GET_NUM_PARAMETERS answered " + std::to_string(host.NumParameters()));
    if (host.Deinitialise() != FF_SUCCESS)
        ExitFailure("FF_DEINITIALISE of the new prototype failed");
}

void RunAndExit()
{
    // Registered before the library is loaded, so it runs after the
    // library's static destructors: exit runs its handlers and the
    // destructors of static objects in the reverse order of registration,
    // and a library's static objects register theirs as it loads.
    std::atexit(CallsAtExit);
    exitTimeHost.lib = new PluginLibrary;
    exitTimeHost.gl = new GLContext;
    if (!exitTimeHost.lib->Load(QEL_PLUGIN_PATH) || !exitTimeHost.gl->Create())
        std::_Exit(1);
    exitTimeHost.input = new InputTexture;
    exitTimeHost.target = new RenderTarget;
    if (!exitTimeHost.input->Create(SolidPicture(32, 18, Colour8{90, 90, 90, 255})) ||
        !exitTimeHost.target->Create(32, 18))
        std::_Exit(2);
    for (PluginHost*& host : exitTimeHost.hosts) {
        host = new PluginHost(exitTimeHost.lib->PlugMain());
        // At 50 % the frame renders through a shared target.
        if (!host->Instantiate(32, 18) || host->SetParameter("Render_Scale", 3.0f) != FF_SUCCESS ||
            host->ProcessFrame(exitTimeHost.input->TextureInfo(), *exitTimeHost.target) != FF_SUCCESS)
            std::_Exit(2);
    }
    std::exit(0);
}

TEST(HostileHostDeathTest, LastCallsFromAnExitHandlerAfterStaticDestruction)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(), testing::ExitedWithCode(0), "");
}

}  // namespace
