// The debris stage inside the real effect's frame: when it takes the main
// pass, what a fast body sheds and how the pieces fall and settle, switching
// it off and on, teardown, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "GLTestSupport.h"
#include "fx/pipeline/SharedTargets.h"
#include "support/BodyPicture.h"
#include "support/FXHarness.h"

using namespace qelhost;
using testfx::FXHarness;

namespace {

Picture8 Disc(int w, int h, float cx, float cy, float radius) { return testfx::DiscBody(w, h, cx, cy, radius); }

// The pieces' state as the newest set holds it: S0..S3 of every piece.
struct Pieces {
    PictureF s[4];
    int Alive() const
    {
        int n = 0;
        for (const ColourF& c : s[1].pixels)
            n += c.r > 0.0f;
        return n;
    }
};

Pieces ReadPieces(const FXHarness& h)
{
    Pieces p;
    const fx::DebrisStage& d = h.fx->Debris();
    for (int k = 0; k < 4; ++k) {
        const ffglex::FramebufferTexture& t = d.Textures().state[d.Index()][k];
        p.s[k] = ReadTextureF(t.Texture(), t.Width(), t.Height());
    }
    return p;
}

class PipelineDebris : public qeltest::GLTest {
protected:
    void TearDown() override
    {
        a.Stop();
        b.Stop();
        EXPECT_TRUE(fx::SharedTargetEntries().empty()) << "every shared target was released";
        qeltest::GLTest::TearDown();
    }

    // The person scope with the input's alpha as its matte, and debris.
    static void DebrisOn(FXHarness& h, float material)
    {
        h.Set("Scope", 1.0f);
        h.Set("Material", material);
        h.Set("Debris", 1.0f);
    }

    FXHarness a, b;
};

// A wide frame keeps the field passes cheap: the fields are 480 x 60.
constexpr int kW = 256, kH = 32;

// The disc's centre at a frame: moving right at 0.15 frame widths a second.
float DiscX(int frame) { return 0.1f + 0.15f * frame / 60.0f; }

TEST_F(PipelineDebris, ABodyShedsPiecesThatFlyWithItFallAndSettle)
{
    RenderTarget out;
    ASSERT_TRUE(out.Create(kW, kH));
    InputTexture input;
    ASSERT_TRUE(input.Create(Disc(kW, kH, DiscX(0), 0.55f, 0.3f)));
    ASSERT_TRUE(a.Start(kW, kH));
    DebrisOn(a, 3.0f);  // "Solid"
    const float aspect = static_cast<float>(kW) / kH;
    std::vector<float> birthDistance;
    for (int frame = 0; frame < 30; ++frame) {
        ASSERT_TRUE(input.Update(Disc(kW, kH, DiscX(frame), 0.55f, 0.3f)));
        ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
        ASSERT_TRUE(a.fx->LastFrameDebris());
        const Pieces p = ReadPieces(a);
        for (int i = 0; i < 96; ++i) {
            if (p.s[2].At(i, 0).b != 1.0f)
                continue;
            const float dx = (p.s[0].At(i, 0).r - DiscX(frame)) * aspect, dy = p.s[0].At(i, 0).g - 0.55f;
            birthDistance.push_back(std::sqrt(dx * dx + dy * dy));
        }
    }
    // Born on the outline (radius 0.3), within the soft band of the wide mask.
    ASSERT_GT(birthDistance.size(), 10u);
    std::sort(birthDistance.begin(), birthDistance.end());
    EXPECT_NEAR(birthDistance[birthDistance.size() / 2], 0.3f, 0.07f);
    EXPECT_GT(birthDistance[birthDistance.size() / 10], 0.12f);
    EXPECT_LT(birthDistance.back(), 0.5f);
    const Pieces flying = ReadPieces(a);
    ASSERT_GT(flying.Alive(), 10);
    double meanVx = 0.0;
    for (int i = 0; i < 96; ++i)
        if (flying.s[1].At(i, 0).r > 0.0f)
            meanVx += flying.s[0].At(i, 0).b / flying.Alive();
    EXPECT_GT(meanVx, 0.05) << "the pieces fly on to the right with the body";

    // The body leaves; a second later the pieces lie on the floor. (At 40
    // frames a second one step of gravity bounces back below the settling
    // speed of 0.06; at 15 it would not.)
    ASSERT_TRUE(input.Update(Picture8(kW, kH, Colour8{0, 0, 0, 0})));
    a.fps = 40.0;
    a.frames = 20;  // host time 0.5 s, going on in steps of 1/40 s
    for (int frame = 0; frame < 40; ++frame)
        ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
    const Pieces landed = ReadPieces(a);
    int resting = 0;
    for (int i = 0; i < 96; ++i) {
        if (landed.s[1].At(i, 0).r <= 0.0f)
            continue;
        const float floorY = 0.03f + landed.s[2].At(i, 0).r * 0.5f;
        EXPECT_GE(landed.s[0].At(i, 0).g, floorY - 1e-6f) << "nothing sinks through the floor";
        resting += landed.s[0].At(i, 0).g < floorY + 1e-4f && landed.s[0].At(i, 0).a == 0.0f;
    }
    EXPECT_GT(resting, 3) << "pieces settle on the floor";
    // The output shows them there, where the input is transparent.
    const Picture8 shown = out.Read8();
    int covered = 0;
    for (int x = 0; x < kW; ++x)
        covered += shown.At(x, 1).a > 0;
    EXPECT_GT(covered, 4);
}

TEST_F(PipelineDebris, TheMainPassGoesToTheDebrisTargetWhenMaterialAndDebrisAskForIt)
{
    struct Case {
        float material, debris, renderScale;
        bool debrisRuns, scaled;
        int targetW, targetH;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, false, false, 0, 0},    // "None"
        {0.4f, 1.0f, 1.0f, false, false, 0, 0},    // rounds to "None"
        {2.0f, 0.001f, 1.0f, false, false, 0, 0},  // too little debris
        {2.0f, 0.0011f, 1.0f, true, false, 64, 40},
        {1.4f, 0.35f, 1.0f, true, false, 64, 40},  // "Auto"
        {11.0f, 0.35f, 2.0f, true, false, 48, 30},  // "75%": debris at the render size, no blit
        {0.0f, 1.0f, 3.0f, false, true, 0, 0},     // "50%" without debris: scaled
    };
    RenderTarget out;
    ASSERT_TRUE(out.Create(64, 40));
    InputTexture input;
    ASSERT_TRUE(input.Create(SolidPicture(64, 40, Colour8{90, 140, 200, 255})));
    ASSERT_TRUE(a.Start(64, 40));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.material) + " " + std::to_string(c.debris) + " " + std::to_string(c.renderScale));
        a.Set("Material", c.material);
        a.Set("Debris", c.debris);
        a.Set("Render_Scale", c.renderScale);
        out.Clear(Colour8{255, 0, 255, 255});
        ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
        EXPECT_EQ(a.fx->LastFrameDebris(), c.debrisRuns);
        EXPECT_EQ(a.fx->LastFrameScaled(), c.scaled);
        if (c.debrisRuns) {
            EXPECT_EQ(a.fx->Debris().Width(), c.targetW);
            EXPECT_EQ(a.fx->Debris().Height(), c.targetH);
        }
        // Every pixel of the viewport is drawn, scaled or not.
        const Picture8 shown = out.Read8();
        int marked = 0;
        for (const Colour8& px : shown.pixels)
            marked += px.r == 255 && px.g == 0 && px.b == 255;
        EXPECT_EQ(marked, 0);
    }
    // The debris stage and the scaled output share the target of one size.
    a.Set("Material", 2.0f);
    a.Set("Render_Scale", 3.0f);
    ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
    EXPECT_EQ(a.fx->Debris().Target().entry, a.fx->OutputStage().Target().entry);
}

TEST_F(PipelineDebris, MaterialNoneFreezesThePiecesAndGivesThePlainEffect)
{
    RenderTarget outA, outB;
    ASSERT_TRUE(outA.Create(kW, kH));
    ASSERT_TRUE(outB.Create(kW, kH));
    InputTexture input;
    ASSERT_TRUE(input.Create(Disc(kW, kH, DiscX(0), 0.55f, 0.3f)));
    ASSERT_TRUE(a.Start(kW, kH));
    ASSERT_TRUE(b.Start(kW, kH));
    DebrisOn(a, 2.0f);
    b.Set("Scope", 1.0f);
    // The glitch tiles follow the shader clock, which runs on the wall clock
    // here: without them the two instances draw the same frames.
    a.Set("Mosh", 0.0f);
    b.Set("Mosh", 0.0f);
    int frame = 0;
    auto both = [&] {
        ASSERT_TRUE(input.Update(Disc(kW, kH, DiscX(frame), 0.55f, 0.3f)));
        ASSERT_EQ(a.Frame(input.TextureInfo(), outA), FF_SUCCESS);
        ASSERT_EQ(b.Frame(input.TextureInfo(), outB), FF_SUCCESS);
        ++frame;
    };
    for (int i = 0; i < 16; ++i)
        both();
    const Pieces before = ReadPieces(a);
    ASSERT_GT(before.Alive(), 0);
    const int stageFrames = a.fx->Debris().Frame();

    a.Set("Material", 0.0f);
    for (int i = 0; i < 3; ++i) {
        both();
        EXPECT_EQ(outA.Read8().pixels, outB.Read8().pixels) << "exactly the plain effect";
    }
    const Pieces frozen = ReadPieces(a);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(frozen.s[k].pixels, before.s[k].pixels) << "S" << k << " is kept as it was";
    EXPECT_EQ(a.fx->Debris().Frame(), stageFrames);

    // Back on, they go on from there.
    a.Set("Material", 2.0f);
    both();
    EXPECT_TRUE(a.fx->LastFrameDebris());
    EXPECT_EQ(a.fx->Debris().Frame(), stageFrames + 1);
    EXPECT_NE(ReadPieces(a).s[0].pixels, before.s[0].pixels);
}

TEST_F(PipelineDebris, TeardownLeavesNoDebrisObjectBehind)
{
    RenderTarget out;
    ASSERT_TRUE(out.Create(64, 40));
    InputTexture input;
    ASSERT_TRUE(input.Create(SolidPicture(64, 40, Colour8{90, 140, 200, 255})));
    const std::vector<GLuint> textures = qeltest::LiveTextures();
    const std::vector<GLuint> framebuffers = qeltest::LiveFramebuffers();
    const std::vector<GLuint> programs = qeltest::LivePrograms();
    ASSERT_TRUE(a.Start(64, 40));
    DebrisOn(a, 5.0f);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
    ASSERT_TRUE(a.fx->Debris().ProgramsBuilt());
    a.fx->Clean();
    EXPECT_FALSE(a.fx->Debris().ProgramsBuilt());
    EXPECT_EQ(a.fx->Debris().Width(), 0);
    EXPECT_TRUE(a.fx->Debris().Target().Empty());
    a.Stop();
    EXPECT_EQ(qeltest::LiveTextures(), textures);
    EXPECT_EQ(qeltest::LiveFramebuffers(), framebuffers);
    EXPECT_EQ(qeltest::LivePrograms(), programs);
}

// Piece state that is carried from frame to frame stays finite under any
// parameter values, host clock and input picture.
TEST_F(PipelineDebris, NoNaNEntersThePiecesFromParametersClockOrPicture)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    RenderTarget out;
    ASSERT_TRUE(out.Create(kW, kH));
    ASSERT_TRUE(a.Start(kW, kH));
    DebrisOn(a, 3.0f);
    InputTexture input;
    ASSERT_TRUE(input.Create(Disc(kW, kH, DiscX(0), 0.55f, 0.3f)));
    // A float picture with NaN and infinity in it.
    PictureF bad = ToFloat(Disc(kW, kH, 0.5f, 0.5f, 0.3f));
    for (int x = 0; x < kW; x += 3)
        bad.At(x, kH / 2) = ColourF{nan, inf, -inf, nan};
    InputTexture badInput;
    ASSERT_TRUE(badInput.Create(bad, GL_RGBA32F));

    auto check = [&](const char* what) {
        const Pieces p = ReadPieces(a);
        for (int k = 0; k < 4; ++k)
            for (const ColourF& c : p.s[k].pixels)
                ASSERT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a))
                    << what << ": S" << k;
        for (const Colour8& px : out.Read8().pixels)
            ASSERT_TRUE(px.r <= px.a && px.g <= px.a && px.b <= px.a) << what;
        EXPECT_EQ(GLErrorText(), "") << what;
    };
    int frame = 0;
    auto run = [&](int n, const FFGLTextureStruct& in) {
        for (int i = 0; i < n; ++i, ++frame) {
            ASSERT_TRUE(input.Update(Disc(kW, kH, DiscX(frame), 0.55f, 0.3f)));
            ASSERT_EQ(a.Frame(in, out), FF_SUCCESS);
        }
    };
    run(8, input.TextureInfo());
    check("moving body");
    for (const char* name : {"Debris", "Collide", "Ground", "Inertia", "Material"})
        for (float v : {nan, inf, -inf, 1e30f, -1e30f, 7.5f}) {
            a.Set(name, v);
            run(1, input.TextureInfo());
            check(name);
            DebrisOn(a, 3.0f);
            a.Set("Collide", 1.0f);
            a.Set("Ground", 1.0f);
            a.Set("Inertia", 1.0f);
        }
    // Host time that stands still, goes backwards, jumps.
    for (int f : {frame, frame, frame - 30, frame + 6000, -5}) {
        a.frames = f;
        run(1, input.TextureInfo());
        check("host time");
    }
    run(6, badInput.TextureInfo());
    check("float picture with NaN");
    run(2, input.TextureInfo());
    check("after the bad picture");
}

TEST_F(PipelineDebris, TinyAndVeryWideOutputs)
{
    InputTexture input;
    ASSERT_TRUE(input.Create(Disc(64, 16, 0.5f, 0.5f, 0.3f)));
    for (auto [w, h] : {std::pair<int, int>{1, 1}, {16384, 16}}) {
        SCOPED_TRACE(w);
        RenderTarget out;
        ASSERT_TRUE(out.Create(w, h));
        ASSERT_TRUE(a.Start(w, h));
        DebrisOn(a, 9.0f);
        a.Set("Render_Scale", 1.0f);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
        EXPECT_TRUE(a.fx->LastFrameDebris());
        EXPECT_EQ(GLErrorText(), "");
        const Picture8 shown = out.Read8();
        for (int x = 0; x < w; x += std::max(1, w / 64))
            EXPECT_LE(shown.At(x, 0).r, shown.At(x, 0).a);
        a.Stop();
    }
}

}  // namespace
