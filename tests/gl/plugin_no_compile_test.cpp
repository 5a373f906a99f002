// No frame compiles or links a GL program: everything a frame can come to
// need is built when the instance is made, and a second instance in the same
// context finds every program already there. The count is taken at the GL
// loader's entry points, which the built plugin and the test share, so it
// sees every glCompileShader and glLinkProgram whoever makes it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/BodyPicture.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/PluginHost.h"

using namespace qelhost;

namespace {

constexpr int kW = 96, kH = 54;

// Counts the calls made through the loader's glCompileShader and
// glLinkProgram while installed.
struct CompileCounter {
    static int compiles, links;
    static PFNGLCOMPILESHADERPROC compile;
    static PFNGLLINKPROGRAMPROC link;
    static void GLAPIENTRY Compile(GLuint shader)
    {
        ++compiles;
        compile(shader);
    }
    static void GLAPIENTRY Link(GLuint program)
    {
        ++links;
        link(program);
    }
    static void Install()
    {
        compiles = links = 0;
        compile = __glewCompileShader;
        link = __glewLinkProgram;
        __glewCompileShader = Compile;
        __glewLinkProgram = Link;
    }
    static void Uninstall()
    {
        if (__glewCompileShader == Compile)
            __glewCompileShader = compile;
        if (__glewLinkProgram == Link)
            __glewLinkProgram = link;
    }
    static int Builds() { return compiles + links; }
};
int CompileCounter::compiles = 0, CompileCounter::links = 0;
PFNGLCOMPILESHADERPROC CompileCounter::compile = nullptr;
PFNGLLINKPROGRAMPROC CompileCounter::link = nullptr;

class PluginNoCompile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.Load(QEL_PLUGIN_PATH)) << lib.Error();
        for (PluginHost* h : {&host, &other, &elsewhere})
            h->SetPlugMain(lib.PlugMain());
        ASSERT_TRUE(gl.Create()) << gl.Error();
    }
    void TearDown() override
    {
        CompileCounter::Uninstall();
        if (elsewhere.IsInstantiated() && secondContext.MakeCurrent()) {
            EXPECT_EQ(elsewhere.Deinstantiate(), FF_SUCCESS);
        }
        ASSERT_TRUE(gl.MakeCurrent());
        for (PluginHost* h : {&host, &other})
            if (h->IsInstantiated()) {
                EXPECT_EQ(h->Deinstantiate(), FF_SUCCESS);
            }
        EXPECT_EQ(host.Deinitialise(), FF_SUCCESS);
        EXPECT_EQ(GLErrorText(), "");
    }

    PluginLibrary lib;
    GLContext gl, secondContext;
    PluginHost host, other, elsewhere;
};

// Frames that switch "Material" through every value with debris on and off,
// each program variant of the main pass, every scope, mask source and render
// scale: not one compile or link after FF_INSTANTIATE_GL.
TEST_F(PluginNoCompile, NoFrameAndNoSecondInstanceBuildsAProgram)
{
    InputTexture input;
    RenderTarget out;
    ASSERT_TRUE(out.Create(kW, kH));
    ASSERT_TRUE(input.Create(testfx::DiscBody(kW, kH, 0.3f, 0.5f, 0.3f)));
    ASSERT_TRUE(host.Instantiate(kW, kH));  // the plugin's GL loader is set up by now
    CompileCounter::Install();

    struct Setting {
        const char* name;
        float value;
    };
    std::vector<std::vector<Setting>> frames = {
        {{"Scope", 1.0f}, {"Debris", 1.0f}, {"Material", 0.0f}},
        {{"Render_Scale", 3.0f}},  // "50%": the scaled target and the blit
        {{"Render_Scale", 2.0f}},  // "75%"
        {{"Render_Scale", 1.0f}, {"Volume_3D", 1.0f}, {"Inertia", 0.0f}},
        {{"Volume_3D", 0.0f}, {"Inertia", 2.0f}, {"Edge_Smooth", 0.0f}},
        {{"Studio_3D", 0.5f}},  // the studio look's variants, flat and shaded
        {{"Volume_3D", 1.0f}},
        {{"Studio_3D", 0.0f}, {"Volume_3D", 0.0f}},
        {{"Edge_Smooth", 1.0f}, {"Scope", 0.0f}, {"Mask_Source", 1.0f}},
        {{"Scope", 1.0f}, {"Mask_Source", 0.0f}, {"Render_Scale", 0.0f}},
    };
    // Every "Material" value, debris on, then each again scaled and with
    // "Debris" 0.
    for (float material : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 0.0f})
        frames.push_back({{"Material", material}, {"Debris", 1.0f}});
    for (float material : {11.0f, 10.0f, 9.0f, 8.0f, 7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f})
        frames.push_back({{"Material", material}, {"Render_Scale", 3.0f}});
    frames.push_back({{"Debris", 0.0f}, {"Render_Scale", 0.0f}});
    frames.push_back({{"Debris", 1.0f}});

    double time = 0.0;
    int frame = 0;
    for (const std::vector<Setting>& settings : frames) {
        SCOPED_TRACE(frame++);
        for (const Setting& s : settings)
            ASSERT_EQ(host.SetParameter(s.name, s.value), FF_SUCCESS) << s.name;
        input.Update(testfx::DiscBody(kW, kH, 0.3f + 0.05f * static_cast<float>(frame % 8), 0.5f, 0.3f));
        host.SetTime(time += 1.0 / 30.0);
        ASSERT_EQ(host.ProcessFrame(input.TextureInfo(), out), FF_SUCCESS);
        EXPECT_EQ(CompileCounter::Builds(), 0);
    }

    // A second instance in the same context shares every program by its text.
    ASSERT_TRUE(other.Instantiate(kW, kH));
    EXPECT_EQ(CompileCounter::Builds(), 0) << "a second instance compiled programs of its own";
    ASSERT_EQ(other.SetParameter("Debris", 1.0f), FF_SUCCESS);
    for (float material : {0.0f, 2.0f, 7.0f, 11.0f}) {
        ASSERT_EQ(other.SetParameter("Material", material), FF_SUCCESS);
        host.SetTime(time += 1.0 / 30.0);
        other.SetTime(time);
        ASSERT_EQ(other.ProcessFrame(input.TextureInfo(), out), FF_SUCCESS);
    }
    EXPECT_EQ(CompileCounter::Builds(), 0);

    // Against a vacuous pass: an instance in a context of its own builds its
    // programs through the counted entry points.
    ASSERT_TRUE(secondContext.Create()) << secondContext.Error();
    ASSERT_TRUE(elsewhere.Instantiate(kW, kH));
    EXPECT_GT(CompileCounter::compiles, 10);
    EXPECT_GT(CompileCounter::links, 10);
}

}  // namespace
