// The debris stage of the built plugin, driven through plugMain as a host
// drives it: pieces shed by a fast body on a transparent background, their
// fall to the floor, switching "Material" back to "None", a scaled render,
// and bad input. Every frame must give the host's GL state back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "support/BodyPicture.h"
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/PluginHost.h"

using namespace qelhost;

namespace {

// A wide frame keeps the field passes cheap.
constexpr int kW = 256, kH = 32;

Picture8 Disc(float cx, float cy, float radius) { return testfx::DiscBody(kW, kH, cx, cy, radius); }

bool Premultiplied(const Picture8& p)
{
    for (const Colour8& c : p.pixels)
        if (c.r > c.a || c.g > c.a || c.b > c.a)
            return false;
    return true;
}

class PluginDebris : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.Load(QEL_PLUGIN_PATH)) << lib.Error();
        host.SetPlugMain(lib.PlugMain());
        other.SetPlugMain(lib.PlugMain());
        ASSERT_TRUE(gl.Create()) << gl.Error();
    }
    void TearDown() override
    {
        for (PluginHost* h : {&host, &other})
            if (h->IsInstantiated()) {
                EXPECT_EQ(h->Deinstantiate(), FF_SUCCESS);
            }
        EXPECT_EQ(host.Deinitialise(), FF_SUCCESS);
        EXPECT_EQ(GLErrorText(), "");
    }
    // The person scope on the input's alpha; no glitch tiles or frames, so the
    // effect shows exactly the input's coverage and the rest is debris.
    static void Setup(PluginHost& h, float material)
    {
        ASSERT_EQ(h.SetParameter("Scope", 1.0f), FF_SUCCESS);
        ASSERT_EQ(h.SetParameter("Mosh", 0.0f), FF_SUCCESS);
        ASSERT_EQ(h.SetParameter("Cyan", 0.0f), FF_SUCCESS);
        ASSERT_EQ(h.SetParameter("Material", material), FF_SUCCESS);
        ASSERT_EQ(h.SetParameter("Debris", 1.0f), FF_SUCCESS);
    }
    void Frame(PluginHost& h, double time, const FFGLTextureStruct& in, const RenderTarget& out)
    {
        h.SetTime(time);
        ASSERT_EQ(h.ProcessFrame(in, out), FF_SUCCESS);
        EXPECT_EQ(h.StateChangesOfLastFrame(), "");
    }

    PluginLibrary lib;
    GLContext gl;
    PluginHost host, other;
};

TEST_F(PluginDebris, AFastBodyShedsPiecesThatFallToTheFloorUntilMaterialIsNone)
{
    InputTexture input;
    RenderTarget out;
    ASSERT_TRUE(input.Create(Disc(0.1f, 0.55f, 0.3f)));
    ASSERT_TRUE(out.Create(kW, kH));
    ASSERT_TRUE(host.Instantiate(kW, kH));
    Setup(host, 3.0f);  // "Solid"
    int away = 0;
    for (int f = 0; f < 30; ++f) {
        const float cx = 0.1f + 0.15f * f / 60.0f;
        ASSERT_TRUE(input.Update(Disc(cx, 0.55f, 0.3f)));
        Frame(host, f / 60.0, input.TextureInfo(), out);
        // Pieces show where the input is transparent, well off the body.
        const Picture8 shown = out.Read8();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float dx = (x + 0.5f) / kH - cx * kW / kH, dy = (y + 0.5f) / kH - 0.55f;
                away += shown.At(x, y).a > 0 && std::sqrt(dx * dx + dy * dy) > 0.6f;
            }
        ASSERT_TRUE(Premultiplied(shown));
    }
    EXPECT_GT(away, 20) << "pieces fly off the body";

    // The body leaves; the pieces fall and lie on the floor.
    ASSERT_TRUE(input.Update(Picture8(kW, kH, Colour8{0, 0, 0, 0})));
    for (int f = 0; f < 40; ++f)
        Frame(host, 0.5 + f / 40.0, input.TextureInfo(), out);
    Picture8 shown = out.Read8();
    int onFloor = 0, inTheAir = 0;
    for (int x = 0; x < kW; ++x) {
        onFloor += shown.At(x, 1).a > 0;
        inTheAir += shown.At(x, kH - 4).a > 0;
    }
    EXPECT_GT(onFloor, 4);
    EXPECT_LT(inTheAir, onFloor);

    // "None": the plain effect, here the transparent input itself.
    ASSERT_EQ(host.SetParameter("Material", 0.0f), FF_SUCCESS);
    Frame(host, 1.6, input.TextureInfo(), out);
    shown = out.Read8();
    int covered = 0;
    for (const Colour8& c : shown.pixels)
        covered += c.a > 0;
    EXPECT_EQ(covered, 0);
}

TEST_F(PluginDebris, AScaledRenderComesBackToTheViewportThroughTheDraw)
{
    // Without living pieces the draw is the effect image scaled up, exactly
    // as the blit of a scaled render without debris shows it.
    InputTexture input;
    RenderTarget withDebris, without;
    ASSERT_TRUE(input.Create(GradientPicture(kW, kH, Colour8{200, 40, 20, 255}, Colour8{30, 90, 220, 255})));
    ASSERT_TRUE(withDebris.Create(kW, kH));
    ASSERT_TRUE(without.Create(kW, kH));
    ASSERT_TRUE(host.Instantiate(kW, kH));
    ASSERT_TRUE(other.Instantiate(kW, kH));
    for (PluginHost* p : {&host, &other}) {
        ASSERT_EQ(p->SetParameter("Render_Scale", 3.0f), FF_SUCCESS);  // "50%"
        ASSERT_EQ(p->SetParameter("Mosh", 0.0f), FF_SUCCESS);
    }
    ASSERT_EQ(host.SetParameter("Material", 1.0f), FF_SUCCESS);  // "Auto"
    for (int f = 0; f < 2; ++f) {
        withDebris.Clear(Colour8{255, 0, 255, 255});
        Frame(host, f / 60.0, input.TextureInfo(), withDebris);
        Frame(other, f / 60.0, input.TextureInfo(), without);
    }
    EXPECT_EQ(withDebris.Read8().pixels, without.Read8().pixels);

    // A body moving in the right half sheds pieces there: the draw covers
    // the whole viewport, not the render size.
    Setup(host, 1.0f);
    InputTexture body;
    ASSERT_TRUE(body.Create(Disc(0.7f, 0.55f, 0.3f)));
    int right = 0;
    for (int f = 0; f < 24; ++f) {
        const float cx = 0.7f + 0.15f * f / 60.0f;
        ASSERT_TRUE(body.Update(Disc(cx, 0.55f, 0.3f)));
        Frame(host, (f + 2) / 60.0, body.TextureInfo(), withDebris);
        const Picture8 shown = withDebris.Read8();
        for (int y = 0; y < kH; ++y)
            for (int x = kW / 2; x < kW; ++x)
                right += shown.At(x, y).a > 0 && std::fabs((x + 0.5f) / kW - cx) * kW / kH > 0.6f;
    }
    EXPECT_GT(right, 10);
}

TEST_F(PluginDebris, BadInputKeepsTheOutputValidAndTheHostStateIntact)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    InputTexture input;
    RenderTarget out;
    ASSERT_TRUE(input.Create(Disc(0.2f, 0.55f, 0.3f)));
    ASSERT_TRUE(out.Create(kW, kH));
    ASSERT_TRUE(host.Instantiate(kW, kH));
    Setup(host, 2.0f);
    double t = 0.0;
    auto frame = [&](const FFGLTextureStruct& in) {
        Frame(host, t, in, out);
        EXPECT_TRUE(Premultiplied(out.Read8()));
    };
    for (int f = 0; f < 6; ++f, t += 1.0 / 60.0) {
        ASSERT_TRUE(input.Update(Disc(0.2f + 0.0025f * f, 0.55f, 0.3f)));
        frame(input.TextureInfo());
    }
    for (const char* name : {"Debris", "Collide", "Ground", "Inertia", "Material"})
        for (float v : {nan, inf, -inf, 1e30f, -1e30f, 3.5f}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(v));
            host.SetParameter(name, v);
            frame(input.TextureInfo());
            Setup(host, 2.0f);
            for (const char* reset : {"Collide", "Ground", "Inertia"})
                host.SetParameter(reset, 1.0f);
        }
    // Host time standing still, going back, jumping.
    for (double time : {t, t, t - 1.0, t + 1000.0, -3.0})
        Frame(host, time, input.TextureInfo(), out);
    // A float picture with NaN in it.
    PictureF bad = ToFloat(Disc(0.3f, 0.5f, 0.3f));
    for (int x = 0; x < kW; x += 2)
        bad.At(x, kH / 2) = ColourF{nan, inf, nan, nan};
    InputTexture badInput;
    ASSERT_TRUE(badInput.Create(bad, GL_RGBA32F));
    for (int f = 0; f < 3; ++f)
        frame(badInput.TextureInfo());
    EXPECT_EQ(GLErrorText(), "");

    // The smallest and a very wide output.
    for (auto [w, h] : {std::pair<int, int>{1, 1}, {16384, 16}}) {
        SCOPED_TRACE(w);
        ASSERT_EQ(host.Deinstantiate(), FF_SUCCESS);
        RenderTarget odd;
        ASSERT_TRUE(odd.Create(w, h));
        ASSERT_TRUE(host.Instantiate(w, h));
        Setup(host, 11.0f);
        for (int f = 0; f < 2; ++f) {
            Frame(host, f / 60.0, input.TextureInfo(), odd);
            EXPECT_TRUE(Premultiplied(odd.Read8()));
        }
    }
}

}  // namespace
