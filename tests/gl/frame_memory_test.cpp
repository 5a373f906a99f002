// Frame memory driven in-process through the tests' memory effect: the ring
// of past frames (capture spacing, refills, slot order, ages), the pre-pass
// and the memory pass (sizes, iterations, clearing, stateDt), stages whose
// texture cannot be made, and bad host time and parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "GLTestSupport.h"
#include "support/BodyPicture.h"
#include "support/FXHarness.h"
#include "tests/fixtures/MemoryEffect.h"

using namespace qelhost;

namespace {

using Harness = testfx::EffectHarness<testfx::MemoryEffect>;

enum Show { kPastFrame = 0, kPre = 1, kMemory = 2, kAges = 3, kCounters = 4, kInput = 5 };

class FrameMemory : public qeltest::GLTest {
protected:
    void TearDown() override
    {
        h.Stop();
        qeltest::GLTest::TearDown();
    }

    void Start(const testfx::MemoryConfig& config, int w = 128, int hh = 16)
    {
        ASSERT_TRUE(h.Start(w, hh, config));
        Resize(w, hh);
    }
    void Resize(int w, int hh)
    {
        out.Release();
        input.Destroy();
        ASSERT_TRUE(out.Create(w, hh, GL_RGBA32F));
        ASSERT_TRUE(input.Create(SolidPicture(w, hh, Colour8{0, 0, 0, 255})));
    }
    // A frame whose input is a solid colour with red = `mark` / 255, so a
    // past frame tells which frame it was.
    void Frame(double t, int mark)
    {
        ASSERT_TRUE(input.Update(SolidPicture(out.Width(), out.Height(), Colour8{static_cast<uint8_t>(mark), 64, 128, 255})));
        glBindFramebuffer(GL_FRAMEBUFFER, out.FramebufferId());
        glViewport(0, 0, out.Width(), out.Height());
        const HostGLState before = HostGLState::Capture();
        ASSERT_EQ(h.FrameAt(t, input.TextureInfo(), out), FF_SUCCESS);
        EXPECT_EQ(before.Differences(HostGLState::Capture()), "") << "at " << t;
        EXPECT_EQ(GLErrorText(), "") << "at " << t;
    }
    // The output's centre after one more frame at the same host time (the
    // ring captures nothing then) with "Show" and "Slot" set.
    ColourF Shown(Show show, int slot = 0)
    {
        h.Set("Show", static_cast<float>(show));
        h.Set("Slot", static_cast<float>(slot));
        EXPECT_EQ(h.FrameAt(h.fx->GetHostTime(), input.TextureInfo(), out), FF_SUCCESS);
        return out.ReadF().At(out.Width() / 2, out.Height() / 2);
    }
    // The frame mark that a ring slot holds.
    int SlotMark(int slot)
    {
        const auto& tex = h.fx->EchoStage().Slot(slot);
        return ReadTexture8(tex.Texture(), tex.Width(), tex.Height()).At(tex.Width() / 2, tex.Height() / 2).r;
    }
    // The marks echoTex0..3 show in the main pass.
    std::vector<int> ShownMarks()
    {
        std::vector<int> marks;
        for (int i = 0; i < 4; ++i)
            marks.push_back(static_cast<int>(std::lround(Shown(kPastFrame, i).r * 255.0f)));
        return marks;
    }
    ColourF MemoryTexel()
    {
        const auto& state = h.fx->MemoryStage().State().Newest();
        return ReadTextureF(state.Texture(), state.Width(), state.Height()).At(state.Width() / 2, state.Height() / 2);
    }

    Harness h;
    InputTexture input;
    RenderTarget out;
};

testfx::MemoryConfig Ring(int count)
{
    testfx::MemoryConfig c;
    c.echoCount = count;
    return c;
}

// Host time in 64ths of a second: every step is exact in float and double.
constexpr double kStep = 1.0 / 64.0;

TEST_F(FrameMemory, RingCapturesOncePerDelayNewestFirstWithHostAges)
{
    Start(Ring(3));
    h.Set("Delay", 4 * kStep);
    Frame(0.0, 0);
    // The first frame fills every slot with itself.
    const fx::EchoRing& ring = h.fx->EchoStage();
    EXPECT_EQ(ring.Size().width, 64);
    EXPECT_EQ(ring.Size().height, 8) << "8 pixels at least";
    EXPECT_EQ(ring.Write(), 0);
    EXPECT_EQ(ShownMarks(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(qelhost::ToString(Shown(kAges)), qelhost::ToString(ColourF{0, 0, 0, 0}));
    EXPECT_EQ(Shown(kCounters).r, 3.0f) << "echoCount";

    // One capture every four frames, into slot 0, 1, 2, 0, ...
    for (int k = 1; k <= 16; ++k) {
        Frame(k * kStep, k);
        EXPECT_EQ(ring.Write(), (k / 4) % 3) << "frame " << k;
    }
    EXPECT_EQ(SlotMark(0), 16);
    EXPECT_EQ(SlotMark(1), 8);
    EXPECT_EQ(SlotMark(2), 12);
    // echoWrite 1 of 3: slots 0, 2, 1 and the oldest again.
    EXPECT_EQ(ShownMarks(), (std::vector<int>{16, 12, 8, 8}));
    Frame(17 * kStep, 17);
    Frame(18 * kStep, 18);
    const ColourF ages = Shown(kAges);
    const float f = static_cast<float>(kStep);
    EXPECT_EQ(qelhost::ToString(ages), qelhost::ToString(ColourF{2 * f, 6 * f, 10 * f, 10 * f}));
}

TEST_F(FrameMemory, RingRefillsAfterLongPausesJumpsBackAndRemakes)
{
    Start(Ring(4));
    h.Set("Delay", 0.0f);  // 20 ms at least: every second frame at 64 fps
    for (int k = 0; k <= 6; ++k)
        Frame(k * kStep, k);
    EXPECT_EQ(h.fx->EchoStage().Write(), 3);
    EXPECT_EQ(ShownMarks(), (std::vector<int>{6, 4, 2, 0}));

    struct Step {
        double t;
        int mark;
        bool refill;
    } steps[] = {
        {6 * kStep + 1.25, 20, false},  // a pause of 1.25 s: one capture, due at once
        {6 * kStep + 3.25, 21, true},   // 2 s
        {1.0, 22, true},                // back in time
        {1.0 + 3 * 3600.0, 23, true},   // three hours on
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "to " << s.t);
        const int write = h.fx->EchoStage().Write();
        Frame(s.t, s.mark);
        if (s.refill) {
            EXPECT_EQ(h.fx->EchoStage().Write(), 0);
            EXPECT_EQ(ShownMarks(), (std::vector<int>(4, s.mark)));
            EXPECT_EQ(qelhost::ToString(Shown(kAges)), qelhost::ToString(ColourF{0, 0, 0, 0}));
        } else {
            EXPECT_EQ(h.fx->EchoStage().Write(), (write + 1) % 4);
            EXPECT_EQ(ShownMarks()[0], s.mark);
            EXPECT_NE(ShownMarks()[1], s.mark);
        }
    }
    // Host time standing still: nothing is captured, the ages stand still too.
    const double still = h.fx->GetHostTime() + 0.5;
    Frame(still, 30);
    for (int i = 0; i < 3; ++i)
        Frame(still, 31 + i);
    EXPECT_EQ(ShownMarks()[0], 30);
    EXPECT_EQ(Shown(kAges).r, 0.0f);
    // Host times that are no finite number are not taken: the ring goes on
    // as if time stood still.
    Frame(std::numeric_limits<double>::quiet_NaN(), 40);
    Frame(std::numeric_limits<double>::infinity(), 41);
    EXPECT_EQ(ShownMarks()[0], 30);
    EXPECT_EQ(Shown(kAges).r, 0.0f);

    // Another host viewport remakes the slots and fills them anew.
    Resize(64, 24);
    Frame(still + 0.25, 50);
    EXPECT_EQ(h.fx->EchoStage().Size().width, 32);
    EXPECT_EQ(ShownMarks(), (std::vector<int>(4, 50)));
}

TEST_F(FrameMemory, ADelayLongerThanThePauseLimitStillKeepsDistinctFrames)
{
    Start(Ring(2));
    h.Set("Delay", 2.0f);
    for (int k = 0; k <= 40; ++k)  // 8 frames a second for 5 s
        Frame(k * 0.125, k);
    // Captures at 0 s (the fill), 2 s and 4 s.
    EXPECT_EQ(ShownMarks(), (std::vector<int>{32, 16, 16, 16}));
    const ColourF ages = Shown(kAges);
    EXPECT_EQ(ages.r, 1.0f);
    EXPECT_EQ(ages.g, 3.0f);
}

TEST_F(FrameMemory, BadDelayValuesKeepTheRingDefined)
{
    Start(Ring(4));  // echoDelay 0.1 s
    struct Step {
        float delay;
        int captures;  // in the next four frames at 64 fps
    } steps[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0},  // as if missing: 0.1 s, after the first fill
        {-5.0f, 2},                                    // 20 ms: every second frame
        {-std::numeric_limits<float>::infinity(), 0},  // as if missing again
        {0.5f, 0},
    };
    int k = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "Delay " << s.delay);
        h.Set("Delay", s.delay);
        const int write = k == 0 ? 0 : h.fx->EchoStage().Write();
        for (int i = 0; i < 4; ++i, ++k)
            Frame(k * kStep, k);
        EXPECT_EQ(h.fx->EchoStage().Write(), (write + s.captures) % 4);
    }
}

TEST_F(FrameMemory, MemoryAccumulatesHostTimeWithTwoIterationsAndClearsAfterAPause)
{
    testfx::MemoryConfig c;
    c.stateScale = 0.5f;
    c.stateIterations = 2;
    Start(c, 96, 24);
    struct Step {
        double t;
        float stateDt;
        float seconds;  // the memory's r: host seconds since it was cleared
        float passes;   // its g: memory passes since then
    } steps[] = {
        {0.0, 1.0f / 60, 1.0f / 60, 2},                          // first frame: cleared, 1/60
        {kStep, 1.0f / 64, 1.0f / 60 + 1.0f / 64, 4},
        {kStep + 0.001, 1.0f / 240, 1.0f / 60 + 1.0f / 64 + 1.0f / 240, 6},  // clamped up
        {kStep + 0.501, 1.0f / 15, 1.0f / 60 + 1.0f / 64 + 1.0f / 240 + 1.0f / 15, 8},  // clamped down
        {kStep + 1.75, 1.0f / 60, 1.0f / 60, 2},                 // a pause over 1 s clears
        {kStep + 1.5, 1.0f / 60, 1.0f / 60, 2},                  // so does time going back
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "at " << s.t);
        Frame(s.t, 100);
        EXPECT_FLOAT_EQ(h.fx->MemoryStage().StateDt(), s.stateDt);
        const ColourF m = MemoryTexel();
        EXPECT_NEAR(m.r, s.seconds, s.seconds * 2e-3f) << "the 16-bit memory";
        EXPECT_EQ(m.g, s.passes) << "iteration 1 reads iteration 0";
    }
    EXPECT_EQ(h.fx->MemoryStage().Size().width, 48);
    EXPECT_EQ(h.fx->MemoryStage().Size().height, 12);
    // The main pass reads the newest memory, with its texel and interval.
    const ColourF counters = Shown(kCounters);
    EXPECT_FLOAT_EQ(counters.g, 1.0f / 240) << "time standing still";
    EXPECT_FLOAT_EQ(counters.a, 1.0f / 48);
    const float shownPasses = Shown(kMemory).g;
    EXPECT_EQ(shownPasses, MemoryTexel().g);
}

// The memory counts host seconds and follows the input's luma with a time
// constant in seconds, so 30 and 120 frames per second agree at equal host
// times: the seconds within the 16-bit memory's rounding; the luma within
// 0.04, because each frame steps the whole interval since the one before, so
// the frame that first sees the new input is ahead by one interval (1/30 or
// 1/120 s) of a continuous follower: about 4 x (1/30 - 1/120) x e^(-4 x 0.3)
// = 0.03 of the step 0.3 s after it.
TEST_F(FrameMemory, MemoryFollowsHostTimeAlikeAt30And120FramesPerSecond)
{
    ColourF at[2];
    const int rates[2] = {30, 120};
    for (int r = 0; r < 2; ++r) {
        const int fps = rates[r];
        Start(testfx::MemoryConfig{});
        for (int k = 0; k <= fps / 2; ++k)
            Frame(static_cast<double>(k) / fps, k * 5 >= fps ? 250 : 0);  // the input steps up at 0.2 s
        at[r] = MemoryTexel();
        h.Stop();
    }
    EXPECT_NEAR(at[0].r, 0.5f + 1.0f / 60, 2e-3f) << "host seconds, and the 1/60 of the first frame";
    EXPECT_NEAR(at[1].r, at[0].r, 2e-3f);
    EXPECT_EQ(at[0].g, 2.0f * 16);
    EXPECT_EQ(at[1].g, 2.0f * 61);
    EXPECT_GT(at[0].b, 0.3f) << "well on its way to the new luma";
    EXPECT_NEAR(at[1].b, at[0].b, 0.04f);
}

TEST_F(FrameMemory, ANaNFromTheEffectDoesNotStayInTheMemory)
{
    Start(testfx::MemoryConfig{});
    for (int k = 0; k < 3; ++k)
        Frame(k * kStep, 100);
    h.Set("Poison", 1.0f);
    Frame(3 * kStep, 100);
    const ColourF poisoned = MemoryTexel();
    EXPECT_EQ(qelhost::ToString(poisoned), qelhost::ToString(ColourF{0, 0, 0, 0})) << "written as 0";
    h.Set("Poison", 0.0f);
    Frame(4 * kStep, 100);
    Frame(5 * kStep, 100);
    const ColourF m = MemoryTexel();
    EXPECT_FLOAT_EQ(m.r, 2 * kStep) << "counting again from 0";
    EXPECT_EQ(m.g, 4.0f);
    const PictureF shown = out.ReadF();
    for (const ColourF& px : shown.pixels)
        ASSERT_TRUE(std::isfinite(px.r) && std::isfinite(px.g) && std::isfinite(px.b) && std::isfinite(px.a));
}

TEST_F(FrameMemory, PrePassIsBoundInTheMemoryAndMainPasses)
{
    Start(testfx::MemoryConfig{}, 96, 24);
    Frame(0.0, 200);
    const fx::PrePass& pre = h.fx->PreStage();
    ASSERT_EQ(pre.Size().width, 96) << "small outputs get the pre-pass at full size";
    ASSERT_EQ(pre.Size().height, 24);
    EXPECT_EQ(pre.Texture().InternalFormat(), static_cast<GLenum>(GL_RGBA16F));
    const float luma = (0.299f * 200 + 0.587f * 64 + 0.114f * 128) / 255.0f;
    const PictureF texels = ReadTextureF(pre.Texture().Texture(), 96, 24);
    EXPECT_NEAR(texels.At(10, 3).r, 10.5f / 96, 1e-3f);
    EXPECT_NEAR(texels.At(10, 3).g, 3.5f / 24, 1e-3f);
    EXPECT_NEAR(texels.At(10, 3).b, luma, 1e-3f);
    EXPECT_NEAR(MemoryTexel().a, luma, 1e-3f) << "the memory pass reads preTex";
    const ColourF shown = Shown(kPre);
    EXPECT_NEAR(shown.r, 48.5f / 96, 1e-3f);
    EXPECT_NEAR(shown.b, luma, 1e-3f);
    EXPECT_FLOAT_EQ(Shown(kCounters).b, 1.0f / 96) << "preTexel";
}

TEST_F(FrameMemory, AFixedPreSizeIsAFloatTableWhateverTheOutput)
{
    testfx::MemoryConfig c;
    c.preFixedWidth = 96;
    c.preFixedHeight = 1;
    Start(c, 128, 32);
    Frame(0.0, 10);
    const fx::PrePass& pre = h.fx->PreStage();
    EXPECT_EQ(pre.Size().width, 96);
    EXPECT_EQ(pre.Size().height, 1);
    EXPECT_EQ(pre.Texture().InternalFormat(), static_cast<GLenum>(GL_RGBA32F));
    const PictureF table = ReadTextureF(pre.Texture().Texture(), 96, 1);
    EXPECT_NEAR(table.At(5, 0).r, 5.5f / 96, 1e-6f) << "32-bit texels";
    EXPECT_FLOAT_EQ(Shown(kCounters).b, 1.0f / 96);
}

TEST_F(FrameMemory, ATextureThatCannotBeMadeSkipsItsStageAndTheNextFrameTriesAgain)
{
    // Five times a 4000-pixel-wide output: 20000 pixels, wider than GL allows.
    testfx::MemoryConfig c;
    c.echoScale = 5.0f;
    c.preScale = 5.0f;
    c.stateScale = 5.0f;
    c.preMaxPixels = 4e6;
    Start(c, 4000, 16);
    Frame(0.0, 1);
    EXPECT_TRUE(h.fx->EchoStage().Size().Empty());
    EXPECT_TRUE(h.fx->PreStage().Size().Empty());
    EXPECT_TRUE(h.fx->MemoryStage().Size().Empty());
    // Nothing is bound: the effect reads empty units, never the input on unit 0.
    const std::string empty = qelhost::ToString(ColourF{0, 0, 0, 1});
    EXPECT_EQ(qelhost::ToString(Shown(kPastFrame)), empty);
    EXPECT_EQ(qelhost::ToString(Shown(kPre)), empty);
    EXPECT_EQ(qelhost::ToString(Shown(kMemory)), empty);
    EXPECT_EQ(Shown(kCounters).r, 0.0f) << "echoCount tells there are no past frames";

    Resize(400, 16);
    Frame(kStep, 2);
    EXPECT_EQ(h.fx->EchoStage().Size().width, 2000);
    EXPECT_EQ(h.fx->PreStage().Size().width, 2000);
    EXPECT_EQ(h.fx->MemoryStage().Size().width, 2000);
    EXPECT_EQ(MemoryTexel().g, 2.0f) << "made, cleared, then two passes";
    EXPECT_EQ(ShownMarks(), (std::vector<int>(4, 2)));
    const float shownPasses = Shown(kMemory).g;
    EXPECT_EQ(shownPasses, MemoryTexel().g);
}

// A host that counts from a pre-roll sends host times below 0: they are
// times like any other. Runs that start at -10 s, that cross 0 and that start
// at +10 s, with a body moving through the same pictures at 32 frames a
// second, give the same frame intervals, past frames with their ages, memory
// and debris pieces, bit for bit (every time is exact in binary).
TEST_F(FrameMemory, HostTimesBelowZeroGiveTheSameMemoryIntervalsAndDebris)
{
    struct Run {
        std::vector<float> frameDt, stateDt;
        std::vector<int> write;
        std::vector<double> ringAges;  // of slots 0..2 and of the last capture, at the end
        PictureF memory, pieces[4];
    };
    const auto run = [&](double start) {
        Run r;
        testfx::MemoryConfig c;
        Start(c, 256, 32);
        h.Set("Scope", 1.0f);
        h.Set("Material", 3.0f);  // "Solid"
        h.Set("Debris", 1.0f);
        for (int k = 0; k < 24; ++k) {
            EXPECT_TRUE(input.Update(testfx::DiscBody(256, 32, 0.1f + 0.6f * k / 24.0f, 0.55f, 0.3f)));
            EXPECT_EQ(h.FrameAt(start + k / 32.0, input.TextureInfo(), out), FF_SUCCESS);
            EXPECT_TRUE(h.fx->LastFrameDebris());
            r.frameDt.push_back(h.fx->FrameDt());
            r.stateDt.push_back(h.fx->MemoryStage().StateDt());
            r.write.push_back(h.fx->EchoStage().Write());
        }
        const double now = h.fx->GetHostTime();
        for (int slot = 0; slot < 3; ++slot)
            r.ringAges.push_back(now - h.fx->EchoStage().SlotTime(slot));
        r.ringAges.push_back(now - h.fx->EchoStage().LastCaptureTime().value_or(1e9));
        const auto& state = h.fx->MemoryStage().State().Newest();
        r.memory = ReadTextureF(state.Texture(), state.Width(), state.Height());
        const fx::DebrisStage& d = h.fx->Debris();
        for (int k = 0; k < 4; ++k) {
            const ffglex::FramebufferTexture& t = d.Textures().state[d.Index()][k];
            r.pieces[k] = ReadTextureF(t.Texture(), t.Width(), t.Height());
        }
        h.Stop();
        return r;
    };
    const Run reference = run(10.0);
    ASSERT_EQ(reference.frameDt.back(), 1.0f / 32.0f);
    ASSERT_EQ(reference.write.back(), 2) << "a capture every fourth frame";
    int alive = 0;
    for (const ColourF& piece : reference.pieces[1].pixels)
        alive += piece.r > 0.0f;
    ASSERT_GT(alive, 0) << "the moving body sheds pieces";

    for (const double start : {-10.0, -0.375}) {
        SCOPED_TRACE(testing::Message() << "from " << start << " s");
        const Run r = run(start);
        EXPECT_EQ(r.frameDt, reference.frameDt);
        EXPECT_EQ(r.stateDt, reference.stateDt);
        EXPECT_EQ(r.write, reference.write);
        EXPECT_EQ(r.ringAges, reference.ringAges);
        EXPECT_TRUE(r.memory.pixels == reference.memory.pixels) << "the memory";
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(r.pieces[k].pixels == reference.pieces[k].pixels) << "debris state S" << k;
    }
}

TEST_F(FrameMemory, CleanReleasesEveryMemoryTextureAndProgram)
{
    const std::vector<GLuint> texturesBefore = qeltest::LiveTextures();
    const std::vector<GLuint> programsBefore = qeltest::LivePrograms();
    Start(testfx::MemoryConfig{});
    Frame(0.0, 1);
    const std::set<GLuint> ours = {input.Handle(), out.Texture()};
    h.Stop();
    for (GLuint name : qeltest::LiveTextures())
        EXPECT_TRUE(ours.count(name) || std::count(texturesBefore.begin(), texturesBefore.end(), name))
            << "texture " << name << " left behind";
    EXPECT_EQ(qeltest::LivePrograms(), programsBefore);
    // A new instance starts from nothing: ring filled, memory cleared.
    Start(testfx::MemoryConfig{});
    Frame(5.0, 7);
    EXPECT_EQ(h.fx->EchoStage().Write(), 0);
    EXPECT_EQ(MemoryTexel().g, 2.0f);
}

}  // namespace
