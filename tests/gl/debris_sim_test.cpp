// The debris simulation shader against a CPU reference of the same update,
// on pieces with chosen state and chosen field textures.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "debris_reference.h"
#include "fx/debris/Debris.h"
#include "fx/debris/DebrisMaterials.h"
#include "fx/debris/DebrisShaders.h"
#include "pass_test_support.h"

namespace {

using debrisref::Piece;
using debrisref::SimInputs;
using debrisref::State;
using passtest::Image;
using passtest::Px;

// Each value is an index into fx::kDebrisMaterials, which Fields::Inputs reads directly, so the
// numbers have to follow the order of that table.
enum Row { kFragment = 0, kSolid = 1, kLeaf = 2, kWater = 3, kViscous = 4, kGasFire = 5, kLight = 6, kSparks = 7,
           kSandDust = 8, kDigital = 9 };

// A living piece: position, velocity, life, gravity, size, lifeS and depth.
Piece Live(float x, float y, float vx, float vy, float life, float grav, float size, float lifeS = 1.0f,
           float z = 0.0f, float vz = 0.0f)
{
    // The literals fill components the callers have no need to choose. Component b of s[2] is the
    // birth flag and starts at 0, so a flag of 1 after a step can only come from that step.
    Piece p;
    p.s[0] = {x, y, vx, vy};
    p.s[1] = {life, grav, 0.3f, 2.0f};
    p.s[2] = {size, 41.0f, 0.0f, lifeS};
    p.s[3] = {z, vz, 0.4f, 1.5f};
    return p;
}

// Gives each frame number its own seed for the hashes, repeating after 9973 frames so the float
// stays small. Seed(17) is 17 * 0.61803 + 1 = 11.50651; the largest, for frame 9972, is about
// 6164.
float Seed(int frame) { return static_cast<float>(frame % 9973) * 0.61803f + 1.0f; }

// Runs one simulation step three ways: Step and StepWhole on the GPU, Reference on the CPU. All
// take the same State and SimInputs and leave them unchanged, so their results can be compared
// directly with Matches or bit by bit.
class DebrisSim : public passtest::PassTest {
protected:
    void SetUp() override
    {
        PassTest::SetUp();
        // The assertion below ends SetUp when the program fails to build, and googletest then
        // skips the test body, so the helpers can use sim without checking it.
        sim = Program(fx::WithFiniteTest(fx::kDebrisSimFS));
        ASSERT_NE(sim, nullptr);
    }

    // The stage's values of a frame with these inputs.
    static fx::DebrisFrame FrameOf(const SimInputs& u)
    {
        // Material, aspect and seed are not part of this struct; both step functions hand them to
        // SetSimUniforms as separate arguments.
        fx::DebrisFrame frame;
        frame.amount = u.amount;
        frame.collide = u.collide;
        frame.ground = u.ground;
        frame.inertia = u.inertia;
        frame.frameDt = u.dt;
        frame.useMotion = u.useMotion;
        return frame;
    }

    // The four passes of one frame, each into its own 96 x 1 float target.
    State Step(const State& in, const SimInputs& u)
    {
        // Each of the four state vectors becomes one row of texels, with piece i at texel i.
        // Reading the result back uses the same layout.
        Image s[4];
        for (int k = 0; k < 4; ++k) {
            s[k] = Image(debrisref::kPieces, 1);
            for (int i = 0; i < debrisref::kPieces; ++i)
                s[k].At(i, 0) = in[i].s[k];
        }
        // The old state is uploaded once and shared by all four passes. No pass sees what an
        // earlier one wrote, so the order of the stages has no effect on the result.
        const std::vector<passtest::Input> inputs = {
            {"fxTex", Upload(*u.fx)},        {"s0Tex", Upload(s[0])},         {"s1Tex", Upload(s[1])},
            {"s2Tex", Upload(s[2])},         {"physTex", Upload(*u.phys)},    {"fieldTex", Upload(*u.field)},
            {"motionTex", Upload(*u.motion)}, {"s3Tex", Upload(s[3])}};
        State out{};
        for (int stage = 0; stage < 4; ++stage) {
            const Image result = Run(*sim, debrisref::kPieces, 1, inputs, [&](ffglex::ShaderProgram& p) {
                fx::SetSimUniforms(p, u.mat, FrameOf(u), u.aspect, u.seed);
                // Selects which state vector this pass writes to its single output. The value is
                // passed as a float, which picks the float overload of SetUniform; an int would
                // take the overload used for samplers.
                p.SetUniform("stage", static_cast<float>(stage));
            });
            for (int i = 0; i < debrisref::kPieces; ++i)
                out[i].s[stage] = result.At(i, 0);
        }
        return out;
    }

    // The frame as the stage draws it: one stage-0 pass into the four
    // targets attached together.
    State StepWhole(const State& in, const SimInputs& u)
    {
        Image s[4];
        ffglex::FramebufferTexture* outs[4];
        for (int k = 0; k < 4; ++k) {
            s[k] = Image(debrisref::kPieces, 1);
            for (int i = 0; i < debrisref::kPieces; ++i)
                s[k].At(i, 0) = in[i].s[k];
            // 32-bit float targets keep the full precision of the shader's output, which the
            // bitwise comparison with Step depends on.
            outs[k] = Target(debrisref::kPieces, 1, GL_RGBA32F);
            if (!outs[k]) {
                // The ASSERT macros only work in functions returning void, so the failure is
                // recorded here and an empty state returned.
                ADD_FAILURE() << "no state target";
                return State{};
            }
        }
        // The order here must match the names in samplers, since the loop below pairs texture and
        // sampler by index. It is also the order of the inputs in Step.
        const GLuint inputs[8] = {Upload(*u.fx),    Upload(s[0]),    Upload(s[1]),     Upload(s[2]),
                                  Upload(*u.phys),  Upload(*u.field), Upload(*u.motion), Upload(s[3])};
        const char* samplers[8] = {"fxTex", "s0Tex", "s1Tex", "s2Tex", "physTex", "fieldTex", "motionTex", "s3Tex"};
        GLuint fb = 0;
        glGenFramebuffers(1, &fb);
        State out{};
        {
            // The inner block ends this binding, and with it restores the previous framebuffer,
            // before fb is deleted and the targets are read back.
            ffglex::ScopedFramebufferBinding bind(fb, ffglex::restorePrevious);
            GLenum buffers[4];
            for (int k = 0; k < 4; ++k) {
                buffers[k] = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + k);
                glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[k], GL_TEXTURE_2D, outs[k]->Texture(), 0);
            }
            // A new framebuffer object draws to its first attachment only. Without this call
            // outputs 1 to 3 would be dropped and their targets would keep whatever they held. The
            // same enum values serve as attachment points and as the draw buffer list.
            glDrawBuffers(4, buffers);
            EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            // One pixel for each piece, so the fragment at x = i computes piece i.
            glViewport(0, 0, debrisref::kPieces, 1);
            ffglex::ScopedProgramBinding bound(sim->ProgramId());
            for (int unit = 0; unit < 8; ++unit) {
                glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
                glBindTexture(GL_TEXTURE_2D, inputs[unit]);
                // Setting a uniform acts on the program in use, so this has to stay inside the
                // scope of the program binding above.
                sim->SetUniform(samplers[unit], unit);
            }
            fx::SetSimUniforms(*sim, u.mat, FrameOf(u), u.aspect, u.seed);
            sim->SetUniform("stage", 0.0f);
            quad.Draw();
            // Counts down from unit 7 to unit 0, which leaves no input bound and GL_TEXTURE0 as
            // the active unit for whatever draws next.
            for (int unit = 8; unit-- > 0;) {
                glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
                glBindTexture(GL_TEXTURE_2D, 0);
            }
        }
        // Deleting the framebuffer only detaches the targets; their textures live on and are read
        // below.
        glDeleteFramebuffers(1, &fb);
        for (int k = 0; k < 4; ++k) {
            const Image result = Read(*outs[k]);
            for (int i = 0; i < debrisref::kPieces; ++i)
                out[i].s[k] = result.At(i, 0);
        }
        return out;
    }

    static State Reference(const State& in, const SimInputs& u)
    {
        State out{};
        // The slot index goes in along with the piece, because the random draws are hashed from
        // index and seed. The GPU gets the same index from the pixel position.
        for (int i = 0; i < debrisref::kPieces; ++i)
            out[i] = debrisref::SimStep(i, in[i], u);
        return out;
    }

    // Every component of every piece within a small tolerance of the reference.
    static ::testing::AssertionResult Matches(const State& got, const State& want, float tol = 2e-4f)
    {
        // Counts every difference but describes only the first eight, which keeps the message
        // readable when a whole pass goes wrong.
        int bad = 0;
        std::string text;
        for (int i = 0; i < debrisref::kPieces; ++i)
            for (int k = 0; k < 4; ++k) {
                // Walks the components as four consecutive floats, so c = 0 to 3 stands for r, g,
                // b, a, the letters used in the message.
                const float* g = &got[i].s[k].r;
                const float* w = &want[i].s[k].r;
                for (int c = 0; c < 4; ++c) {
                    // The tolerance is absolute near zero and relative for large values: with 2e-4
                    // a wanted 0 allows 0.0002 and a wanted 41 allows 0.0084. The test is written
                    // as "within, then skip" because a comparison with NaN is false, so a NaN on
                    // either side counts as a difference.
                    if (std::fabs(g[c] - w[c]) <= tol * (1.0f + std::fabs(w[c])))
                        continue;
                    if (++bad <= 8)
                        text += "\n  piece " + std::to_string(i) + " S" + std::to_string(k) + "." + "rgba"[c] +
                                ": got " + std::to_string(g[c]) + ", want " + std::to_string(w[c]);
                }
            }
        if (bad == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << bad << " values differ:" << text;
    }

    ffglex::ShaderProgram* sim = nullptr;
};

// Fields of an empty stage: nothing there, nothing moves.
struct Fields {
    Image fx{32, 18}, phys{32, 18}, field{32, 18}, motion{32, 18};

    // The inputs point at the pictures of this object, so it must outlive them, and later changes
    // to a picture show through. The material is a copy: a test can alter one of its values
    // without touching the table.
    SimInputs Inputs(int row)
    {
        SimInputs u;
        u.fx = &fx;
        u.phys = &phys;
        u.field = &field;
        u.motion = &motion;
        u.mat = fx::kDebrisMaterials[row];
        return u;
    }
};

// ---- flight, floor, walls, ageing ----------------------------------------------

// Pieces that exercise the flight, the floor, the walls, ageing and death.
State FlightPieces()
{
    // Slots 12 and up stay zero. Life 0 marks them as free, so they can take new pieces when the
    // fields give them a reason to.
    State s{};
    s[0] = Live(0.5f, 0.6f, 0.1f, 0.2f, 0.8f, 4.9f, 0.02f, 1.2f, 0.1f, 0.3f);  // in the air
    s[1] = Live(0.3f, 0.02f, 0.2f, -1.0f, 0.7f, 5.0f, 0.02f);                  // hits the floor fast: bounces
    // The floor for a piece of size 0.02 is at 0.03 + 0.02 * 0.5 = 0.04. Pieces 1 and 2 start
    // below that height and piece 3 exactly on it.
    s[2] = Live(0.6f, 0.03f, 0.3f, -0.02f, 0.7f, 5.0f, 0.02f);                 // hits it slowly: settles
    s[3] = Live(0.7f, 0.04f, 0.4f, 0.0f, 0.6f, 5.0f, 0.02f);                   // lies on it: slides
    s[3].s[3].b = 1.0f;                                                        // tilted: eases flat
    s[4] = Live(-0.01f, 0.5f, -0.5f, 0.0f, 0.7f, 4.9f, 0.02f);                 // left wall
    s[5] = Live(1.01f, 0.5f, 0.5f, 0.0f, 0.7f, 4.9f, 0.02f);                   // right wall
    s[6] = Live(1.25f, 0.5f, -0.1f, 0.0f, 0.7f, 4.9f, 0.02f);                  // right of the frame: dies
    // At 60 frames per second and a material life of 2.2 s this piece loses (1/60) / (2.2 * 0.6) =
    // 0.0126 in a step, more than the 0.005 it has left, so the clamp at 0 is exercised.
    s[7] = Live(0.4f, 0.5f, 0.0f, 0.0f, 0.005f, 4.9f, 0.02f, 0.6f);            // at the end of its life
    s[8] = Live(0.4f, 0.7f, 0.0f, 0.0f, 0.5f, 4.9f, 0.05f, 0.05f);             // lifeS 0.05 counts as 1, heavy
    // One step of 1/60 s at speed 0.8 adds about 0.013, which carries it from 1.34 past the limit
    // of 1.35.
    s[9] = Live(0.2f, 1.34f, 0.0f, 0.8f, 0.5f, -0.9f, 0.03f);                  // rising past the top: dies
    s[10] = Live(0.8f, 0.8f, 0.0f, 0.0f, 0.5f, 0.08f, 0.002f);                 // light float, tiny
    // A free slot with left-over values: kept, life at least 0, lifeS read as 1.
    s[11] = Live(0.3f, 0.3f, 0.2f, 0.1f, -0.3f, 4.9f, 0.02f, 0.05f);
    // Set on purpose, so the test can see the step clear a birth flag left over from an earlier
    // frame.
    s[11].s[2].b = 1.0f;
    return s;
}

// One material with its Collide and Ground settings. The check is optional: every case is compared
// with the reference, and check adds expectations that would also catch a mistake shared by shader
// and reference.
struct FlightCase {
    const char* name;
    int row;
    float collide, ground;
    std::function<void(const State& in, const State& out)> check;
};

TEST_F(DebrisSim, FlightFloorWallsAndAgeingMatchTheReference)
{
    const float dt = 1.0f / 60.0f;
    const FlightCase cases[] = {
        {"Solid", kSolid, 1.0f, 1.0f,
         [&](const State&, const State& o) {
             EXPECT_GT(o[1].s[0].a, 0.06f) << "a fast landing bounces";
             EXPECT_FLOAT_EQ(o[1].s[0].g, 0.03f + 0.02f * 0.5f) << "and is put on the floor";
             EXPECT_EQ(o[2].s[0].a, 0.0f) << "a slow landing settles";
             EXPECT_LT(o[3].s[3].b, 1.0f) << "a piece on the floor eases flat";
             EXPECT_EQ(o[4].s[0].r, 0.0f);
             EXPECT_GT(o[4].s[0].b, 0.0f) << "the left wall throws it back";
             EXPECT_EQ(o[5].s[0].r, 1.0f);
             EXPECT_LT(o[5].s[0].b, 0.0f) << "the right wall throws it back";
             EXPECT_EQ(o[6].s[1].r, 0.0f) << "out of range dies";
             EXPECT_EQ(o[7].s[1].r, 0.0f) << "life ends at 0, never below";
             // Life is a fraction counting down from 1, so a step takes dt over the life in
             // seconds: 0.5 - 0.016667 / 2.2 = 0.49242. Had lifeS 0.05 been used as it stands, the
             // loss would be twenty times larger.
             EXPECT_NEAR(o[8].s[1].r, 0.5f - dt / 2.2f, 1e-6f) << "lifeS 0.05 ages as 1.0";
             EXPECT_EQ(o[8].s[2].a, 1.0f);
             EXPECT_EQ(o[9].s[1].r, 0.0f) << "above 1.35 dies";
             EXPECT_EQ(o[11].s[1].r, 0.0f);
             EXPECT_EQ(o[11].s[0].r, 0.3f) << "a free slot keeps its values";
             EXPECT_EQ(o[11].s[2].b, 0.0f) << "spawned is 1 only in the frame of birth";
             EXPECT_EQ(o[11].s[2].a, 1.0f);
         }},
        {"Solid, Ground off", kSolid, 1.0f, 0.3f,
         [&](const State& in, const State& o) {
             EXPECT_LT(o[1].s[0].g, in[1].s[0].g) << "no floor: it falls on";
             EXPECT_EQ(o[4].s[0].r, 0.0f) << "the walls stay";
         }},
        {"Solid, Collide 0", kSolid, 0.0f, 1.0f,
         [&](const State&, const State& o) {
             // From 0.02 at speed -1 the piece falls to roughly 0.003 in one step. Had the floor
             // acted, it would sit at 0.04.
             EXPECT_LT(o[1].s[0].g, 0.03f) << "no floor";
             EXPECT_LT(o[4].s[0].r, 0.0f) << "no walls";
         }},
        {"Light passes through", kLight, 1.0f, 1.0f,
         [&](const State&, const State& o) {
             EXPECT_LT(o[1].s[0].g, 0.03f) << "no floor for light";
             EXPECT_GT(o[5].s[0].r, 1.0f) << "no walls for light";
         }},
        {"Gas Fire", kGasFire, 1.0f, 1.0f, [&](const State&, const State& o) { EXPECT_EQ(o[9].s[1].r, 0.0f); }},
        {"Leaf Paper", kLeaf, 1.0f, 1.0f, nullptr},
        {"Sparks", kSparks, 1.0f, 1.0f, nullptr},
        {"Sand Dust", kSandDust, 1.0f, 1.0f, nullptr},
    };
    Fields f;
    const State in = FlightPieces();
    for (const FlightCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimInputs u = f.Inputs(c.row);
        u.collide = c.collide;
        u.ground = c.ground;
        u.dt = dt;
        u.seed = Seed(17);
        const State out = Step(in, u);
        EXPECT_TRUE(Matches(out, Reference(in, u)));
        if (c.check)
            c.check(in, out);
    }
}

TEST_F(DebrisSim, TurbulenceScalesWithTheSquareRootOfTheStep)
{
    // Gas Fire walks at random: the change of velocity beyond drag and
    // gravity follows the shared hashes and sqrt(dt).
    Fields f;
    // Eight pieces at rest with equal values except for x, in slots 0 to 7. The hashes give them
    // different pushes.
    State in{};
    for (int i = 0; i < 8; ++i)
        in[i] = Live(0.2f + 0.08f * i, 0.5f, 0.0f, 0.0f, 0.9f, -0.9f, 0.03f);
    // The steps span a factor of 16, so a push growing with the square root of dt changes by a
    // factor of 4. Scaling by dt itself would disagree with the reference.
    for (float dt : {1.0f / 240.0f, 1.0f / 60.0f, 1.0f / 15.0f}) {
        SimInputs u = f.Inputs(kGasFire);
        u.dt = dt;
        u.seed = Seed(5);
        const State out = Step(in, u);
        EXPECT_TRUE(Matches(out, Reference(in, u))) << "dt " << dt;
        SimInputs still = u;
        still.mat.mTurb = 0.0f;
        // The same step without turbulence serves as the baseline. It guards against a pass in
        // which shader and reference agree only because neither moves anything.
        const State calm = Reference(in, still);
        EXPECT_GT(std::fabs(out[3].s[0].b - calm[3].s[0].b), 1e-4f) << "turbulence moves it";
    }
}

// ---- the body ---------------------------------------------------------------------

// A body covering the right part of the frame: mask r = 1 for x > 0.5, the
// wide mask b ramps up from x = 0.4 to 0.6, the soft mask g is 0.9 inside;
// it moves right at 0.1 uv/s.
Fields BodyFields()
{
    Fields f;
    for (int y = 0; y < f.field.height; ++y)
        for (int x = 0; x < f.field.width; ++x) {
            const float u = f.field.U(x);
            const float inside = u > 0.5f ? 1.0f : 0.0f;
            // The ramp in b gives the body edge a direction: it rises by 5 per unit of u, so
            // outward is to the left. At x = 0.55, where most test pieces start, b is about 0.75
            // and the hard mask is already 1.
            f.field.At(x, y) = {inside, 0.9f * inside, std::clamp((u - 0.4f) / 0.2f, 0.0f, 1.0f), 1.0f};
            // The motion is the same over the whole picture, outside the body too, so a piece's
            // speed relative to the body does not depend on where it is sampled.
            f.phys.At(x, y) = {0.1f / 1.6f, 0.0f, 0.0f, 0.0f};
        }
    return f;
}

TEST_F(DebrisSim, BodyCollisionBouncesSpinsAndPushesOut)
{
    Fields f = BodyFields();
    State in{};
    in[0] = Live(0.55f, 0.5f, 0.5f, 0.0f, 0.5f, 0.03f, 0.02f);        // into the body
    in[1] = Live(0.55f, 0.5f, -0.5f, 0.1f, 0.5f, 0.03f, 0.02f);       // already leaving: pushed out only
    in[2] = Live(0.55f, 0.5f, 0.5f, 0.0f, 0.97f, 0.03f, 0.02f);       // just born: no collision yet
    in[3] = Live(0.55f, 0.5f, 0.5f, 0.0f, 0.5f, 0.03f, 0.02f, 1.0f, 0.3f);  // in front of the body
    in[4] = Live(0.56f, 0.5f, 0.3f, 0.4f, 0.5f, 0.03f, 0.02f);        // grazing: tumbles
    in[5] = Live(0.3f, 0.5f, 0.5f, 0.0f, 0.5f, 0.03f, 0.02f);         // outside the body

    SimInputs u = f.Inputs(kFragment);
    u.seed = Seed(3);
    const State out = Step(in, u);
    EXPECT_TRUE(Matches(out, Reference(in, u)));

    // The same frame with collision off. Seed and fields are unchanged, so any difference between
    // out and free comes from the body.
    SimInputs off = u;
    off.collide = 0.0f;
    const State free = Reference(in, off);
    EXPECT_LT(out[0].s[0].b, 0.1f) << "bounced back against the body's motion";
    EXPECT_LT(out[0].s[0].r, free[0].s[0].r) << "pushed out of the body";
    EXPECT_GT(std::fabs(out[0].s[3].a), std::fabs(free[0].s[3].a)) << "the hit kicks the tilt";
    EXPECT_FLOAT_EQ(out[1].s[0].b, free[1].s[0].b) << "leaving: velocity unchanged";
    EXPECT_LT(out[1].s[0].r, free[1].s[0].r) << "leaving: still pushed out";
    EXPECT_NEAR(out[2].s[0].r, free[2].s[0].r, 1e-6f) << "no collision within 0.08 s of birth";
    EXPECT_NEAR(out[3].s[0].r, free[3].s[0].r, 1e-6f) << "no collision away from the body's depth";
    EXPECT_NE(out[4].s[1].a, free[4].s[1].a) << "a grazing hit changes the spin";
    EXPECT_NEAR(out[5].s[0].r, free[5].s[0].r, 1e-6f);

    // The expectations above compare shader output with a free flight computed on the CPU. This
    // run confirms that the shader produces that same free flight.
    const State noCollide = Step(in, off);
    EXPECT_TRUE(Matches(noCollide, free)) << "Collide 0: no body";
}

// ---- spawning -----------------------------------------------------------------------

// A round body in the middle of the frame (radius about 0.25 in uv): the wide
// mask falls from 1 to 0 across its outline, the effect image is opaque
// inside radius 0.3, motion everywhere except the left quarter; the body
// moves with the given velocity.
Fields RoundBody(float vx, float vy)
{
    Fields f;
    // Replaces the smaller default pictures, since the loops below write 64 x 36 texels.
    for (Image* im : {&f.fx, &f.phys, &f.field, &f.motion})
        *im = Image(64, 36);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            const float u = f.field.U(x), v = f.field.V(y);
            const float d = std::hypot(u - 0.5f, v - 0.5f);
            // The falloff is centred on the outline: at d = 0.25, halfway between 0.15 and 0.35,
            // wide is 0.5. Birth on the outline is later tested as closeness to that value.
            const float wide = 1.0f - passtest::Smoothstep(0.15f, 0.35f, d);
            f.field.At(x, y) = {d < 0.25f ? 1.0f : 0.0f, d < 0.25f ? 1.0f : 0.0f, wide, 1.0f};
            f.fx.At(x, y) = {0.5f, 0.5f, 0.5f, d < 0.3f ? 1.0f : 0.0f};
            f.motion.At(x, y) = {u < 0.25f ? 0.0f : 1.0f, 0, 0, 1};
            f.phys.At(x, y) = {vx, vy, 0.0f, 0.0f};
        }
    return f;
}

// Counts the pieces born in the step that produced this state; the flag is cleared again in the
// next one.
int Born(const State& s)
{
    int n = 0;
    for (const Piece& p : s)
        n += p.s[2].b == 1.0f;
    return n;
}

TEST_F(DebrisSim, AFastBodyShedsPiecesFromItsOutline)
{
    Fields f = RoundBody(0.5f, 0.2f);
    const State in{};  // every slot free
    struct Case {
        const char* name;
        int row;
        float amount, inertia;
    };
    const Case cases[] = {
        {"Fragment", kFragment, 0.35f, 1.0f},  // chance 0.21
        {"Sand Dust saturates", kSandDust, 0.6f, 1.0f},  // chance 0.95
        {"Solid", kSolid, 1.0f, 1.0f},
        {"Water", kWater, 1.0f, 1.0f},
        {"Gas Fire", kGasFire, 1.0f, 1.0f},
        {"Light", kLight, 1.0f, 1.0f},
        {"Digital, Inertia 0", kDigital, 1.0f, 0.0f},
        {"Leaf Paper, Inertia 2", kLeaf, 1.0f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimInputs u = f.Inputs(c.row);
        u.amount = c.amount;
        u.inertia = c.inertia;
        u.seed = Seed(11);
        const State out = Step(in, u);
        EXPECT_TRUE(Matches(out, Reference(in, u), 1e-3f));

        // The expected chance for each slot, capped at 0.95. For Fragment it is 0.35 * 0.6 * 1 =
        // 0.21, or about 20 of 96 slots; at the cap it is about 91. The lower bounds on tried at
        // the end of the loop leave room for luck.
        const float chance = std::min(c.amount * 0.6f * u.mat.mSpawn, 0.95f);
        int tried = 0;
        // Repeats the draw for each slot with the same hash and seed. Winning it is necessary but
        // not sufficient, as the place found must also suit, hence the upper bound on born rather
        // than equality.
        for (int i = 0; i < debrisref::kPieces; ++i)
            tried += debrisref::H21(static_cast<float>(i), u.seed) < chance;
        const int born = Born(out);
        EXPECT_GT(born, 0);
        EXPECT_LE(born, tried) << "only slots that drew the chance";
        for (const Piece& p : out) {
            if (p.s[2].b != 1.0f)
                continue;
            const Px at = f.field.Sample(p.s[0].r, p.s[0].g);
            // Equivalent to a wide mask between 0.175 and 0.825 at the place of birth, a band
            // around the outline value 0.5.
            EXPECT_GE(1.0f - std::fabs(at.b - 0.5f) * 2.0f, 0.35f) << "born on the outline";
            // Motion begins at u = 0.25. The margin of 0.01 is a little over half a texel of the
            // 64 wide picture.
            EXPECT_GE(p.s[0].r, 0.24f) << "not where nothing moves";
            EXPECT_EQ(p.s[1].r, 1.0f);
            EXPECT_GE(p.s[2].r, u.mat.mSizeMin * 0.4f - 1e-7f);
            EXPECT_LE(p.s[2].r, u.mat.mSizeMax * 2.0f + 1e-7f);
            EXPECT_GE(p.s[2].a, 0.6f);
            EXPECT_LE(p.s[2].a, 1.4f);
            // Materials with weak downward gravity give each piece its own value in this range.
            // Heavier and rising materials are left out of the check.
            if (u.mat.mG >= 0.0f && u.mat.mG < 0.5f) {
                EXPECT_GE(p.s[1].g, 0.02f) << "light-float rule";
                EXPECT_LE(p.s[1].g, 0.14f);
            }
        }
        // Compared through std::string because name is a char pointer, and == on two pointers
        // would compare addresses.
        if (c.name == std::string("Fragment")) {
            EXPECT_GT(tried, 10);
        }
        if (c.name == std::string("Sand Dust saturates")) {
            EXPECT_GT(tried, 80);
        }
    }
}

// The stage writes the new state in one pass with four outputs; every bit of
// it is what the four passes, one output each, write: pieces in flight, on
// the floor and against the body, and new pieces in the free slots.
TEST_F(DebrisSim, OnePassWithFourOutputsWritesWhatTheFourPassesWrite)
{
    Fields f = RoundBody(0.5f, 0.2f);
    const State in = FlightPieces();
    for (int row : {kFragment, kLeaf, kWater, kGasFire, kSparks, kDigital}) {
        SCOPED_TRACE(row);
        SimInputs u = f.Inputs(row);
        u.amount = 1.0f;
        u.seed = Seed(5);
        const State apart = Step(in, u);
        const State whole = StepWhole(in, u);
        // Makes sure the comparison covers births as well as pieces already in flight.
        EXPECT_GT(Born(apart), 0);
        int differ = 0;
        // memcmp is stricter than comparing floats: 0 and -0 count as different, and no rounding
        // is forgiven.
        for (int i = 0; i < debrisref::kPieces; ++i)
            differ += std::memcmp(&apart[i], &whole[i], sizeof apart[i]) != 0;
        EXPECT_EQ(differ, 0) << "pieces whose state differs in some bit";
    }
}

TEST_F(DebrisSim, AStillBodySpawnsOnlyDrips)
{
    // Only the velocity is zero. The motion picture still reports movement right of u = 0.25, so
    // that picture alone must not be enough to shed pieces.
    Fields f = RoundBody(0.0f, 0.0f);
    const State in{};
    for (int row : {kWater, kViscous, kFragment, kSolid}) {
        SCOPED_TRACE(row);
        SimInputs u = f.Inputs(row);
        u.amount = 1.0f;
        int drips = 0;
        // Drips depend on chance, so they are added up over four seeds. Every round starts from
        // the same empty state, not from the previous result.
        for (int frame = 1; frame <= 4; ++frame) {
            u.seed = Seed(frame);
            const State out = Step(in, u);
            EXPECT_TRUE(Matches(out, Reference(in, u), 1e-3f));
            for (const Piece& p : out) {
                if (p.s[2].b != 1.0f)
                    continue;
                ++drips;
                EXPECT_EQ(p.s[0].b, 0.0f);
                // Compared exactly, because a drop keeps its starting velocity in the frame of its
                // birth, with no gravity or drag applied yet.
                EXPECT_EQ(p.s[0].a, -0.05f) << "a drop falls from the outline";
                EXPECT_EQ(p.s[3].g, 0.0f);
                EXPECT_LT(p.s[0].g, 0.5f) << "from the lower half, where the outline faces down";
            }
        }
        // The material table decides which outcome is expected, so the test follows a change of
        // mDrip without an edit here.
        if (u.mat.mDrip > 0.0f) {
            EXPECT_GT(drips, 0);
        } else {
            EXPECT_EQ(drips, 0) << "a still body sheds nothing";
        }
    }
}

// ---- bad input --------------------------------------------------------------------

TEST_F(DebrisSim, NoNaNOrInfinityEntersTheState)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Fields f = RoundBody(0.5f, 0.2f);
    // Bad fields in the upper half (a float input picture with NaN in it).
    for (int y = 18; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            f.phys.At(x, y) = {nan, inf, nan, nan};
            // Only the wide mask is spoiled; the other components of the field stay valid, so bad
            // and good values meet in one texel.
            f.field.At(x, y).b = nan;
        }
    State in{};
    // Pieces 0 to 3 each carry a single bad value, in x, x velocity, life and depth velocity in
    // turn.
    in[0] = Live(nan, 0.5f, 0.1f, 0.0f, 0.8f, 4.9f, 0.02f);
    in[1] = Live(0.5f, 0.5f, inf, 0.0f, 0.8f, 4.9f, 0.02f);
    in[2] = Live(0.5f, 0.5f, 0.0f, 0.0f, nan, 4.9f, 0.02f);
    in[3] = Live(0.5f, 0.7f, 0.0f, 0.0f, 0.8f, 4.9f, 0.02f, 1.0f, 0.0f, inf);
    in[4] = Live(0.6f, 0.6f, 0.2f, 0.0f, 0.8f, 4.9f, 0.02f);  // good piece inside the bad fields
    in[5] = Live(0.3f, 0.2f, 0.2f, 0.0f, 0.8f, 4.9f, 0.02f);  // good piece
    SimInputs u = f.Inputs(kFragment);
    u.amount = 1.0f;
    for (int frame = 1; frame <= 3; ++frame) {
        u.seed = Seed(frame);
        const State out = Step(in, u);
        // Checks all slots, not just the six filled above, because free slots may give birth while
        // reading the bad fields.
        for (int i = 0; i < debrisref::kPieces; ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(debrisref::Finite(out[i].s[k])) << "piece " << i << " S" << k;
        // Piece 2 is not listed: its life is itself the NaN, so it is only required to end up
        // finite and equal to the reference.
        for (int i : {0, 1, 3})
            EXPECT_EQ(out[i].s[1].r, 0.0f) << "piece " << i << " with a bad state dies";
        EXPECT_GT(out[5].s[1].r, 0.0f) << "a good piece lives on";
        EXPECT_TRUE(Matches(out, Reference(in, u), 1e-3f));
    }
}

}  // namespace
