// The render pipeline of the real effect class, driven in-process frame by
// frame: render scale and shared targets, field textures across resizes and
// teardown, the mask field under the scope parameters, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "GLTestSupport.h"
#include "fx/pipeline/SharedTargets.h"
#include "gl/ShaderProgram.h"
#include "support/FXHarness.h"

using namespace qelhost;
using testfx::FXHarness;

namespace {

// Checks an effect by running real frames into an off-screen target, then reading back both the
// pixels and the effect's internal sizes, textures and counters. Each test starts harness `a`, and
// `b` where two instances must be compared, sets parameters by name, calls Frame with an input
// texture and inspects the stages through `fx`. Both harnesses draw in the fixture's GL context
// unless a test makes another one current. The registry of shared targets outlives a single
// harness, so a test that leaves a reference behind shows up in the tear-down check.
class Pipeline : public qeltest::GLTest {
protected:
    // The base set-up runs first because the input texture can only be made in a current GL
    // context. Its flat colour 120, 60, 30 has a luma of about 74.5, and 80 % of that is the grey
    // near 59 that several tests expect.
    void SetUp() override
    {
        qeltest::GLTest::SetUp();
        ASSERT_TRUE(input.Create(SolidPicture(64, 48, Colour8{120, 60, 30, 255})));
    }
    // Order matters here: stopping a harness gives back its shared target, so the registry can
    // only be empty after both stops, and the base tear-down comes last because releasing GL
    // objects needs the context. Stop also runs on harnesses that a test has already stopped or
    // never started, so it has to accept both.
    void TearDown() override
    {
        a.Stop();
        b.Stop();
        EXPECT_TRUE(fx::SharedTargetEntries().empty()) << "every shared target was released";
        qeltest::GLTest::TearDown();
    }
    FXHarness a, b;
    InputTexture input;
};

TEST_F(Pipeline, RenderScaleOptionsGiveTheirRenderSizes)
{
    // The viewport is what the host shows, the render size is what the effect computes at. Option
    // 3 halves 64x48 to 32x24, but 20x20 would become 10x10 and is held at 16x16, which still
    // counts as scaled.
    struct Case {
        float option;
        int vpW, vpH;
        int renderW, renderH;
        bool scaled;
    } cases[] = {
        {0.0f, 64, 48, 64, 48, false},  // Auto leaves small outputs alone
        {1.0f, 64, 48, 64, 48, false},  // Full
        {2.0f, 64, 48, 48, 36, true},   // 75%
        {3.0f, 64, 48, 32, 24, true},   // 50%
        {3.0f, 20, 20, 16, 16, true},   // never below 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.option << " at " << c.vpW << "x" << c.vpH);
        RenderTarget out;
        ASSERT_TRUE(out.Create(c.vpW, c.vpH));
        ASSERT_TRUE(a.Start(c.vpW, c.vpH));
        a.Set("Render_Scale", c.option);
        HostGLState before;
        // `before` is taken anew ahead of each frame, so the comparison after the loop covers the
        // second frame alone, once the first has made its lazily built objects.
        for (int i = 0; i < 2; ++i) {
            // Binding the target and viewport here puts the state a host would have into the
            // snapshot, so a frame that leaves its own smaller framebuffer or viewport bound is
            // noticed.
            glBindFramebuffer(GL_FRAMEBUFFER, out.FramebufferId());
            glViewport(0, 0, c.vpW, c.vpH);
            before = HostGLState::Capture();
            ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
        }
        EXPECT_EQ(before.Differences(HostGLState::Capture()), "");
        EXPECT_EQ(a.fx->LastRenderWidth(), c.renderW);
        EXPECT_EQ(a.fx->LastRenderHeight(), c.renderH);
        EXPECT_EQ(a.fx->LastFrameScaled(), c.scaled);
        // A flat picture greys to one flat colour, scaled or not, over the whole viewport.
        Picture8 pic = out.Read8();
        Colour8 expected{};
        // 0.299 * 120 + 0.587 * 60 + 0.114 * 30 = 74.52, times 0.8 = 59.6, rounded to 60. The
        // tolerance of 2 absorbs the rounding of shader and 8-bit target, and also covers the 59
        // written out in other tests.
        expected.r = expected.g = expected.b = static_cast<uint8_t>(std::lround(0.8f * (0.299f * 120 + 0.587f * 60 + 0.114f * 30)));
        expected.a = 255;
        // The far corner is the telling probe: a scaled image copied without stretching would fill
        // only 32x24 of a 64x48 viewport and leave that corner untouched.
        for (Colour8 px : {pic.At(0, 0), pic.At(c.vpW - 1, c.vpH - 1), pic.At(c.vpW / 2, c.vpH / 2)})
            EXPECT_LE(MaxChannelDifference(px, expected), 2) << ToString(px);
        // Stopping inside the loop lets the next case start with a new viewport and no leftover
        // shared target.
        a.Stop();
    }
}

TEST_F(Pipeline, InstancesOfOneSizeInOneContextShareOneTarget)
{
    RenderTarget out;
    ASSERT_TRUE(out.Create(64, 48));
    ASSERT_TRUE(a.Start(64, 48));
    ASSERT_TRUE(b.Start(64, 48));
    a.Set("Render_Scale", 3.0f);
    b.Set("Render_Scale", 3.0f);
    ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
    ASSERT_EQ(b.Frame(input.TextureInfo(), out), FF_SUCCESS);
    // Both instances render at 32x24 in the same context, so the second Frame must find the first
    // one's entry instead of adding another.
    ASSERT_EQ(fx::SharedTargetEntries().size(), 1u);
    // This is a plain pointer that holds no reference of its own. It stays usable only while `a`
    // or `b` holds the entry, so nothing may read it after b.Stop() below.
    fx::SharedTarget* shared = fx::SharedTargetEntries()[0];
    EXPECT_EQ(shared->referenceCount, 2);
    EXPECT_EQ(a.fx->OutputStage().Target().entry, shared);
    EXPECT_EQ(b.fx->OutputStage().Target().entry, shared);
    EXPECT_EQ(shared->width, 32);
    EXPECT_EQ(shared->height, 24);
    ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
    EXPECT_EQ(shared->referenceCount, 2) << "acquiring again changes no count";

    // Another render size moves the instance to another entry.
    a.Set("Render_Scale", 2.0f);
    // At 75 % the render size is 48x36. The move has two halves: `a` takes a reference on a new
    // entry and drops its old one, so the count at 32x24 goes from 2 to 1 with `b` as the sole
    // holder.
    ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
    ASSERT_EQ(fx::SharedTargetEntries().size(), 2u);
    EXPECT_EQ(shared->referenceCount, 1);

    b.Stop();
    ASSERT_EQ(fx::SharedTargetEntries().size(), 1u) << "the last reference freed its entry";
    // Width 48 shows that the surviving entry is the one `a` moved to, not the 32x24 one.
    EXPECT_EQ(fx::SharedTargetEntries()[0]->width, 48);
}

TEST_F(Pipeline, ASecondContextGetsItsOwnTarget)
{
    RenderTarget out;
    ASSERT_TRUE(out.Create(64, 48));
    ASSERT_TRUE(a.Start(64, 48));
    a.Set("Render_Scale", 3.0f);
    ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);

    // From here on the new context is current, so everything `b` builds belongs to it while `a`
    // keeps its target in the fixture's context.
    GLContext other;
    ASSERT_TRUE(other.Create());
    {
        // The inner block ends the lives of this input and output before other.Destroy(), while
        // the context that owns their GL objects still exists.
        InputTexture otherInput;
        RenderTarget otherOut;
        ASSERT_TRUE(otherInput.Create(SolidPicture(64, 48, Colour8{10, 200, 10, 255})));
        ASSERT_TRUE(otherOut.Create(64, 48));
        ASSERT_TRUE(b.Start(64, 48));
        b.Set("Render_Scale", 3.0f);
        ASSERT_EQ(b.Frame(otherInput.TextureInfo(), otherOut), FF_SUCCESS);
        // Size and scale match those of `a`, so two entries can only come from the context being
        // part of what is matched. Sharing across them would fail, as framebuffer objects are not
        // shared between GL contexts.
        ASSERT_EQ(fx::SharedTargetEntries().size(), 2u);
        EXPECT_NE(fx::SharedTargetEntries()[0]->context, fx::SharedTargetEntries()[1]->context);
        EXPECT_EQ(fx::SharedTargetEntries()[1]->referenceCount, 1);
        // `b` must stop while its own context is current. Left to the tear-down, its release would
        // run against the fixture's context.
        b.Stop();
    }
    other.Destroy();
    // `a` still holds GL objects of the fixture's context, and its Stop in the tear-down needs
    // that context to be current again.
    ASSERT_TRUE(context.MakeCurrent());
    EXPECT_EQ(fx::SharedTargetEntries().size(), 1u);
}

TEST_F(Pipeline, AFailedBlitProgramOrTargetRendersUnscaled)
{
    RenderTarget out;
    ASSERT_TRUE(out.Create(64, 48));
    ASSERT_TRUE(a.Start(64, 48));
    a.Set("Render_Scale", 3.0f);
    a.fx->GiveUpScaledOutput();  // as after a failed build: no retry
    ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
    EXPECT_FALSE(a.fx->LastFrameScaled());
    // A width of 0 means the output stage never acquired a target, which together with the empty
    // registry shows that the fallback skips the scaled path altogether.
    EXPECT_EQ(a.fx->OutputStage().Width(), 0);
    EXPECT_FALSE(a.fx->OutputStage().BlitReady());
    EXPECT_TRUE(fx::SharedTargetEntries().empty());
    EXPECT_LE(MaxChannelDifference(out.Read8().At(63, 47), Colour8{59, 59, 59, 255}), 2)
        << "the frame is still drawn, straight into the host's framebuffer";

    // A target that cannot be made leaves nothing in the registry.
    fx::SharedTargetRef ref;
    // The request must fail as a whole: a false result, an empty reference and no entry. A
    // half-made entry would be handed to the next instance asking for the same size.
    EXPECT_FALSE(fx::AcquireSharedTarget(ref, 100000, 16));
    EXPECT_TRUE(ref.Empty());
    EXPECT_TRUE(fx::SharedTargetEntries().empty());
    // Reading the errors clears them, so this expected one is not blamed on later GL calls.
    TakeGLErrors();  // the oversized allocation's own error
}

TEST_F(Pipeline, FieldTexturesFollowTheViewportAspectAndResetTheClock)
{
    RenderTarget out;
    ASSERT_TRUE(out.Create(64, 48));
    // The viewport differs from the 64x48 target on purpose of the check: field sizes come from
    // the viewport's aspect, 480 * 1080 / 1920 = 270 rows, not from the framebuffer drawn into.
    ASSERT_TRUE(a.Start(1920, 1080));
    ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
    EXPECT_EQ(a.fx->FieldWidth(), 480);
    EXPECT_EQ(a.fx->FieldHeight(), 270);
    GLuint maskTexture = a.fx->MaskStage().Fresh().Texture();
    // New fields start with two warm-up runs and each frame uses up one, so the counters reach 0
    // only after this second frame.
    ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
    EXPECT_EQ(a.fx->MaskStage().Smoothed().WarmUpRunsLeft(), 0);
    EXPECT_EQ(a.fx->MotionStage().Field().WarmUpRunsLeft(), 0);
    EXPECT_EQ(a.fx->PhysicsStage().Body().WarmUpRunsLeft(), 0);

    // Same aspect: the field stays as it is.
    FFGLViewportStruct same{0, 0, 1280, 720};
    // 480 * 720 / 1280 is again 270, so the field size does not change and the texture name saved
    // above must survive, along with the history in the carried fields.
    a.fx->Resize(&same);
    ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
    EXPECT_EQ(a.fx->MaskStage().Fresh().Texture(), maskTexture);

    // Portrait: every field texture is made anew, warm-ups restart and the
    // next frame interval is 1/60 whatever the host time did.
    FFGLViewportStruct portrait{0, 0, 1080, 1920};
    a.fx->Resize(&portrait);
    // Without a clock reset the next interval would span those two seconds, and the motion
    // computed from it would be far off.
    a.frames += 120;  // a two-second jump of host time
    ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
    // 480 * 1920 / 1080 = 853.3, cut to 853. The checks below read one texture per stage, since a
    // stage left at 270 rows would mix sizes with the others.
    EXPECT_EQ(a.fx->FieldHeight(), 853);
    EXPECT_EQ(a.fx->MaskStage().Fresh().Height(), 853);
    EXPECT_EQ(a.fx->MotionStage().Field().Previous().Height(), 853);
    EXPECT_EQ(a.fx->PhysicsStage().Spring().Previous().Height(), 853);
    EXPECT_EQ(a.fx->MaskStage().Smoothed().WarmUpRunsLeft(), 1) << "two warm-up runs from the new textures, one done";
    EXPECT_EQ(a.fx->MotionStage().Field().WarmUpRunsLeft(), 1);
    EXPECT_EQ(a.fx->PhysicsStage().Body().WarmUpRunsLeft(), 1);
    EXPECT_FLOAT_EQ(a.fx->FrameDt(), 1.0f / 60.0f);
}

TEST_F(Pipeline, CleanThenInitRebuildsEverything)
{
    RenderTarget out;
    ASSERT_TRUE(out.Create(64, 48));
    ASSERT_TRUE(a.Start(64, 48));
    ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
    // The names are copied out now because the stages report none of them after DeInitGL, and
    // glIsTexture needs the old names to prove the deletion.
    std::vector<GLuint> textures = {a.fx->MaskStage().Fresh().Texture(),
                                    a.fx->MaskStage().Smoothed().Previous().Texture(),
                                    a.fx->MotionStage().Field().Newest().Texture(),
                                    a.fx->PhysicsStage().InertiaField().Texture()};
    GLuint program = a.fx->MaskStage().MaskProgram().ProgramId();
    // DeInitGL is called on the effect itself, not through the harness's Stop, so the same object
    // can be initialised again below.
    a.fx->DeInitGL();
    EXPECT_EQ(a.fx->MaskStage().Fresh().FramebufferId(), 0u);
    EXPECT_EQ(a.fx->MotionStage().Field().Newest().FramebufferId(), 0u);
    EXPECT_EQ(a.fx->PhysicsStage().Body().Newest().FramebufferId(), 0u);
    EXPECT_FALSE(a.fx->MaskStage().MaskProgram().IsReady());
    EXPECT_EQ(a.fx->FieldHeight(), 0);
    for (GLuint t : textures)
        EXPECT_FALSE(glIsTexture(t)) << "texture " << t << " survived Clean";
    EXPECT_FALSE(glIsProgram(program));

    FFGLViewportStruct vp{0, 0, 64, 48};
    ASSERT_EQ(a.fx->InitGL(&vp), FF_SUCCESS);
    ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
    EXPECT_NE(a.fx->MaskStage().Fresh().FramebufferId(), 0u);
    // One warm-up run left after one frame means the carried fields began from scratch and took
    // nothing over from before the clean-up.
    EXPECT_EQ(a.fx->MaskStage().Smoothed().WarmUpRunsLeft(), 1);
    EXPECT_LE(MaxChannelDifference(out.Read8().At(10, 10), Colour8{59, 59, 59, 255}), 2);
}

// The mask field's coverage channel, read back at a field texel.
float MaskAt(FXHarness& h, float u, float v)
{
    // The smoothed field is read, not the fresh mask, so the value includes the blending with
    // earlier frames.
    const ffglex::FramebufferTexture& field = h.fx->MaskStage().Smoothed().Newest();
    PictureF p = ReadTextureF(field.Texture(), field.Width(), field.Height());
    // u = 0.8 on a field 480 wide gives column 384. The clamp matters at u = 1.0, where 480 would
    // lie one past the last column.
    int x = std::min(field.Width() - 1, static_cast<int>(u * field.Width()));
    int y = std::min(field.Height() - 1, static_cast<int>(v * field.Height()));
    return p.At(x, y).r;
}

TEST_F(Pipeline, ScopeAndMaskSourceDriveTheMaskFieldAndTheStabilisation)
{
    // Left half transparent, right half opaque: dark on top, bright below.
    Picture8 pic(64, 48, Colour8{0, 0, 0, 0});
    pic.Fill(32, 0, 32, 24, Colour8{230, 230, 230, 255});
    // Rows count from the bottom as in GL, so the bright block at row 0 is the lower one and v =
    // 0.2 lands in it. As for the luma key, 230 / 255 is about 0.90 and passes 0.12, while 10 /
    // 255 is about 0.04 and is keyed out.
    pic.Fill(32, 24, 32, 24, Colour8{10, 10, 10, 255});
    InputTexture matte;
    ASSERT_TRUE(matte.Create(pic));
    RenderTarget out;
    ASSERT_TRUE(out.Create(64, 48));

    struct Case {
        float scope, source;
        float transparent, brightOpaque, darkOpaque;
        bool stabilised;
    } cases[] = {
        {0.0f, 0.0f, 1.0f, 1.0f, 1.0f, false},  // Full Frame: everything, no edge smoothing
        {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, true},   // Person, alpha matte
        {1.0f, 1.0f, 0.0f, 1.0f, 0.0f, true},   // Person, luma key at 0.12
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scope " << c.scope << " source " << c.source);
        // A new start per case keeps the smoothed mask of one scope from bleeding into the next.
        ASSERT_TRUE(a.Start(64, 48));
        a.Set("Scope", c.scope);
        a.Set("Mask_Source", c.source);
        // Three frames outlast the two warm-up runs of the smoothed field, so the values are read
        // in its normal running state.
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(a.Frame(matte.TextureInfo(), out), FF_SUCCESS);
        EXPECT_NEAR(MaskAt(a, 0.2f, 0.5f), c.transparent, 1e-3);
        EXPECT_NEAR(MaskAt(a, 0.8f, 0.2f), c.brightOpaque, 1e-3);
        EXPECT_NEAR(MaskAt(a, 0.8f, 0.8f), c.darkOpaque, 1e-3);
        EXPECT_EQ(a.fx->StabilisationStage().Active(), c.stabilised);
        // A framebuffer id of 0 means the stage's buffers do not exist: with full-frame scope the
        // stabilisation is not only idle, it takes no texture memory.
        EXPECT_EQ(a.fx->StabilisationStage().Output().Newest().FramebufferId() != 0, c.stabilised);
        a.Stop();
    }

    // Edge smoothing off: the person scope runs no stabilisation either.
    ASSERT_TRUE(a.Start(64, 48));
    a.Set("Scope", 1.0f);
    a.Set("Edge_Smooth", 0.0f);
    ASSERT_EQ(a.Frame(matte.TextureInfo(), out), FF_SUCCESS);
    EXPECT_FALSE(a.fx->StabilisationStage().Active());
}

TEST_F(Pipeline, BothPhysicsStagesInOneDrawEqualTwoDraws)
{
    // A person moving right: the mask has structure, so flow, velocity and the
    // spring all become non-zero.
    RenderTarget out;
    ASSERT_TRUE(out.Create(96, 32));
    ASSERT_TRUE(a.Start(96, 32));
    ASSERT_TRUE(b.Start(96, 32));
    // Only `b` draws the two stages separately. Scope, input and frame sequence are identical, so
    // any difference in the results comes from this switch.
    b.fx->DrawPhysicsStagesTogether(false);
    for (FXHarness* h : {&a, &b})
        h->Set("Scope", 1.0f);
    InputTexture moving;
    Picture8 pic(96, 32, Colour8{0, 0, 0, 0});
    ASSERT_TRUE(moving.Create(pic));
    for (int frame = 0; frame < 6; ++frame) {
        pic = Picture8(96, 32, Colour8{0, 0, 0, 0});
        // The block moves 4 pixels a frame, from column 10 to column 30, and its right edge ends
        // at 50 of 96, so it never leaves the picture.
        pic.Fill(10 + frame * 4, 6, 20, 20, Colour8{200, 180, 160, 255});
        ASSERT_TRUE(moving.Update(pic));
        ASSERT_EQ(a.Frame(moving.TextureInfo(), out), FF_SUCCESS);
        ASSERT_EQ(b.Frame(moving.TextureInfo(), out), FF_SUCCESS);
    }
    auto read = [](const ffglex::FramebufferTexture& t) { return ReadTextureF(t.Texture(), t.Width(), t.Height()); };
    PictureF physA = read(a.fx->PhysicsStage().Body().Newest()), physB = read(b.fx->PhysicsStage().Body().Newest());
    PictureF springA = read(a.fx->PhysicsStage().Spring().Newest());
    PictureF springB = read(b.fx->PhysicsStage().Spring().Newest());
    float moved = 0.0f;
    // One index serves all four pictures because both harnesses run at 96x32 and so have fields of
    // equal size.
    for (size_t i = 0; i < physA.pixels.size(); ++i) {
        // Equality is exact, with no tolerance: these fields feed the next frame, where even a
        // tiny difference would build up over time.
        ASSERT_EQ(physA.pixels[i], physB.pixels[i]) << "physTex texel " << i;
        ASSERT_EQ(springA.pixels[i], springB.pixels[i]) << "physVTex texel " << i;
        // The largest velocity is tracked because two all-zero fields would be equal as well, and
        // the comparison would then prove nothing.
        moved = std::max(moved, std::fabs(physA.pixels[i].r));
    }
    EXPECT_GT(moved, 0.01f) << "the body velocity is not trivially zero";
}

// An effect whose text breaks the contract: no "void main()" to rename, so
// its own main clashes with the wrapper's.
class BrokenEffect : public fx::FXBase {
public:
    // The spaces inside "main ( )" are legal GLSL but do not match the exact text "void main()",
    // so the failure appears when the shader is compiled.
    BrokenEffect() { SetupEffect("void main ( ) { fragColor = vec4(1.0); }\n", true, 0, 0); }
};

TEST_F(Pipeline, ABrokenEffectTextFailsInitialisationWithItsLogLine)
{
    BrokenEffect broken;
    FFGLViewportStruct vp{0, 0, 64, 48};
    // The capture has to start before InitGL to catch its log line. The check after it is an
    // EXPECT, as an ASSERT would leave the test with stdout still captured.
    testing::internal::CaptureStdout();
    EXPECT_EQ(broken.InitGL(&vp), FF_FAIL);
    std::string log = testing::internal::GetCapturedStdout();
    // rfind with start position 0 can match only at the beginning, so this demands that the log
    // opens with the text.
    EXPECT_EQ(log.rfind("Fragment Shader error: ", 0), 0u) << log;
    // Cleaning up after a failed InitGL has to work too. Neither harness is started in this test,
    // so any record left in the registry would belong to `broken`.
    broken.DeInitGL();
    EXPECT_TRUE(ffglex::SharedProgramRegistry::Instance().Records().empty()) << "no program is left behind";
}

// No parameter value, however absurd, leaves a non-number in the fields
// that carry over from frame to frame.
TEST_F(Pipeline, AbsurdParametersDoNotPoisonTheCarriedFields)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    RenderTarget out;
    ASSERT_TRUE(out.Create(96, 32));
    InputTexture moving;
    Picture8 pic(96, 32, Colour8{0, 0, 0, 0});
    ASSERT_TRUE(moving.Create(pic));
    // 1e30 is finite, yet its square exceeds the float range of about 3.4e38 and becomes infinity,
    // from which a subtraction or a product with 0 makes a NaN. Large finite values therefore need
    // testing beside NaN and infinity.
    for (float bad : {nan, inf, 1e30f, -1e30f}) {
        SCOPED_TRACE(bad);
        // Each value gets a new start, so a field spoilt by one cannot fail the next.
        ASSERT_TRUE(a.Start(96, 32));
        a.Set("Scope", 1.0f);
        // Frames 0 to 2 run on good values and fill the carried fields with real motion; the bad
        // value then acts on frames 3 to 7, long enough to spread through the feedback.
        for (int frame = 0; frame < 8; ++frame) {
            if (frame == 3)
                for (const char* name : {"Inertia", "Edge_Smooth", "Motion_Sens", "Motion_Decay", "Luma_Key"})
                    a.Set(name, bad);
            pic = Picture8(96, 32, Colour8{0, 0, 0, 0});
            pic.Fill(10 + frame * 5, 6, 20, 20, Colour8{200, 180, 160, 255});
            ASSERT_TRUE(moving.Update(pic));
            ASSERT_EQ(a.Frame(moving.TextureInfo(), out), FF_SUCCESS);
        }
        for (const ffglex::FramebufferTexture* t :
             {&a.fx->PhysicsStage().Body().Newest(), &a.fx->PhysicsStage().Spring().Newest(),
              &a.fx->MaskStage().Smoothed().Newest(), &a.fx->MotionStage().Field().Newest()}) {
            PictureF p = ReadTextureF(t->Texture(), t->Width(), t->Height());
            // Counting first gives one failure per texture. A check on each texel could print tens
            // of thousands, as a 480x160 field holds 76800.
            int notFinite = 0;
            for (const ColourF& c : p.pixels)
                notFinite += !std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.a);
            EXPECT_EQ(notFinite, 0) << "texture " << t->Texture();
        }
        a.Stop();
    }
}

TEST_F(Pipeline, BadInputStillDrawsWithoutGLErrors)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    RenderTarget out;
    ASSERT_TRUE(out.Create(64, 48));
    ASSERT_TRUE(a.Start(64, 48));

    // A texture record claiming more picture than the texture holds.
    FFGLTextureStruct oversized = input.TextureInfo();
    oversized.Width = 128;
    oversized.Height = 96;
    EXPECT_EQ(a.Frame(oversized, out), FF_SUCCESS);

    // Every parameter at NaN, infinities and far outside its range.
    for (float v : {nan, inf, -inf, 1e30f, -1e30f}) {
        // The same effect runs through all five values without a restart, so damage from any of
        // them would still be in the carried fields when the defaults return below.
        for (uint32_t i = 0; i < a.fx->GetParams().size(); ++i)
            a.fx->SetFloatParameter(i, v);
        EXPECT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS) << v;
        EXPECT_EQ(GLErrorText(), "") << v;
        Colour8 px = out.Read8().At(5, 5);
        // In premultiplied colour no channel may exceed alpha. The bound holds whatever look the
        // absurd values produce, so no exact colour is needed.
        EXPECT_LE(px.r, px.a) << "premultiplied output at parameter value " << v;
    }

    // Back at the defaults, the picture is the plain still look again: no
    // bad value survives in the fields that carry over from frame to frame.
    for (uint32_t i = 0; i < a.fx->GetParams().size(); ++i)
        a.fx->SetFloatParameter(i, a.fx->FindParam(i)->defaultValue);
    // These frames run on the old field textures, since nothing has resized or restarted them. A
    // NaN in the feedback would survive any number of blends and show up here.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS);
    Picture8 recovered = out.Read8();
    for (Colour8 px : {recovered.At(0, 0), recovered.At(32, 24), recovered.At(63, 47)})
        EXPECT_LE(MaxChannelDifference(px, Colour8{59, 59, 59, 255}), 2) << ToString(px);

    // A viewport that changes every frame.
    for (uint32_t i = 0; i < 4; ++i)
        a.fx->SetFloatParameter(i, 0.5f);
    // Each width gives another aspect, so the fields are rebuilt on every pass. Width 1 is the
    // extreme: 480 * 48 / 1 = 23040 rows, which the limit of 1920 cuts down.
    for (uint32_t size : {17u, 64u, 1u, 300u}) {
        FFGLViewportStruct vp{0, 0, size, 48};
        a.fx->Resize(&vp);
        EXPECT_EQ(a.Frame(input.TextureInfo(), out), FF_SUCCESS) << size;
    }

    // A texture of zero hardware size cannot be sampled: the frame fails, nothing is drawn.
    FFGLTextureStruct empty = input.TextureInfo();
    empty.HardwareWidth = 0;
    // Unlike the oversized record above, which is still drawn, this one must be refused.
    EXPECT_EQ(a.Frame(empty, out), FF_FAIL);
}

TEST_F(Pipeline, TinyAndVeryWideOutputs)
{
    // Field height is 480 * h / w held between 16 and 1920: 1x1 gives 480, 16384x16 gives 0.47 and
    // is raised to 16, 8x4000 gives 240000 and is cut to 1920.
    struct Case {
        int w, h, fieldHeight;
    } cases[] = {{1, 1, 480}, {16384, 16, 16}, {8, 4000, 1920}};  // the tall column squeezed to 1920 rows
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        InputTexture in;
        ASSERT_TRUE(in.Create(SolidPicture(c.w, c.h, Colour8{200, 200, 200, 255})));
        RenderTarget out;
        ASSERT_TRUE(out.Create(c.w, c.h));
        ASSERT_TRUE(a.Start(c.w, c.h));
        ASSERT_EQ(a.Frame(in.TextureInfo(), out), FF_SUCCESS);
        ASSERT_EQ(a.Frame(in.TextureInfo(), out), FF_SUCCESS);
        // The driver's texture limit also caps the field, so the expected height follows it on
        // hardware that allows less.
        EXPECT_EQ(a.fx->FieldHeight(), std::min(c.fieldHeight, a.fx->MaxTextureSize()));
        // Grey 200 at 80 % is 160. The last pixel is probed because it shows that the draw reached
        // the far end; at 1x1 it is the only one.
        EXPECT_LE(MaxChannelDifference(out.Read8().At(c.w - 1, c.h - 1), Colour8{160, 160, 160, 255}), 2);
        a.Stop();
    }
}

}  // namespace
