// The debris stage: preparing its programs, textures and target, failures
// that switch it off, one frame of simulation, atlas and draw, and release.
#include <cmath>
#include <vector>

#include "fx/debris/Debris.h"
#include "fx/pipeline/SharedTargets.h"
#include "GLTestSupport.h"
#include "gl/ScopedBindings.h"
#include "pass_test_support.h"

namespace {

using passtest::Image;
using passtest::Px;

// The fixture holds the stage under test and two helpers for reading it: `All` lists the textures
// it made and `AllZero` reads one back. The input textures and host framebuffers come from the
// base fixture through `Upload` and `Target`.
class DebrisStageTest : public passtest::PassTest {
protected:
    void TearDown() override
    {
        // The stage's GL objects go before the base teardown runs. Some tests have released the
        // stage already, so `Release` has to tolerate a second call.
        stage.Release();
        PassTest::TearDown();
    }


    // Compares all four channels exactly, alpha included. A NaN texel differs from 0 as well, so
    // it counts as not zero.
    bool AllZero(const ffglex::FramebufferTexture& t)
    {
        for (const Px& p : Read(t).px)
            if (p.r != 0.0f || p.g != 0.0f || p.b != 0.0f || p.a != 0.0f)
                return false;
        return true;
    }

    // Every texture of the stage, in the order they are made.
    std::vector<const ffglex::FramebufferTexture*> All()
    {
        const fx::DebrisTextures& t = stage.Textures();
        std::vector<const ffglex::FramebufferTexture*> all;
        // Set s starts at index 5 * s: four state textures, then its atlas. So `All()[0]` is the
        // first state texture of set 0, `All()[4]` the atlas of set 0, and `All()[9]` the atlas of
        // set 1.
        for (int set = 0; set < 2; ++set) {
            for (int s = 0; s < 4; ++s)
                all.push_back(&t.state[set][s]);
            all.push_back(&t.atlas[set]);
        }
        return all;
    }

    // GoogleTest makes a new fixture object for each test, so the clock, frame count and set index
    // start afresh here although `Release` keeps them.
    fx::DebrisStage stage;
};

TEST_F(DebrisStageTest, PrepareMakesEverythingOnceAndStartsWithEveryPieceDead)
{
    ASSERT_TRUE(stage.PrepareDebris(320, 180, 640, 360));
    EXPECT_TRUE(stage.ProgramsBuilt());
    EXPECT_EQ(stage.Width(), 320);
    EXPECT_EQ(stage.Height(), 180);
    EXPECT_FLOAT_EQ(stage.Aspect(), 320.0f / 180.0f);
    // An assertion rather than an expectation, because the next lines go through `entry`.
    ASSERT_FALSE(stage.Target().Empty());
    EXPECT_EQ(stage.Target().entry->width, 320);
    EXPECT_EQ(stage.Target().entry->height, 180);
    // 40 x 23 tiles (360 / 16 rounded up): they fit into the atlas's size,
    // which the bins then have, so that both can be drawn into one framebuffer.
    EXPECT_EQ(stage.Bins().Width(), 384);
    EXPECT_EQ(stage.Bins().Height(), 256);
    std::vector<GLuint> names;
    for (const ffglex::FramebufferTexture* t : All()) {
        // Framebuffer id 0 marks a texture that was not made; reading it back would tell nothing.
        ASSERT_NE(t->FramebufferId(), 0u);
        EXPECT_TRUE(AllZero(*t));
        // The names are kept so that the later prepares can be checked for leaving these very
        // textures in place.
        names.push_back(t->Texture());
    }
    // One texel per piece: 96 pieces in a single row, with each piece's state spread over the
    // set's four textures.
    EXPECT_EQ(All()[0]->Width(), 96);
    EXPECT_EQ(All()[0]->Height(), 1);
    EXPECT_EQ(All()[0]->InternalFormat(), static_cast<GLenum>(GL_RGBA32F));
    // One 32 x 32 cell per piece in 12 columns and 8 rows: 12 * 32 = 384 and 8 * 32 = 256, for 96
    // cells.
    EXPECT_EQ(All()[4]->Width(), 384);
    EXPECT_EQ(All()[4]->Height(), 256);
    EXPECT_EQ(All()[4]->InternalFormat(), static_cast<GLenum>(GL_RGBA8));

    // The same size again, or another render size: the state stays; only
    // the target follows the render size.
    ASSERT_TRUE(stage.PrepareDebris(320, 180, 640, 360));
    ASSERT_TRUE(stage.PrepareDebris(200, 100, 640, 360));
    EXPECT_EQ(stage.Target().entry->width, 200);
    EXPECT_EQ(fx::SharedTargetEntries().size(), 1u) << "the old target was the last reference";
    for (size_t k = 0; k < names.size(); ++k)
        EXPECT_EQ(All()[k]->Texture(), names[k]);

    // An output wider than 384 tiles: bins of its own size.
    ASSERT_TRUE(stage.PrepareDebris(200, 100, 6160, 40));
    // 6160 / 16 = 385 tiles, one more than the atlas is wide, and 40 / 16 = 2.5 rounds up to 3.
    // Once one side does not fit, the height is no longer padded to 256 either.
    EXPECT_EQ(stage.Bins().Width(), 385);
    EXPECT_EQ(stage.Bins().Height(), 3);
}

// The first pair of arguments is the render size and the second the output size; zero and negative
// values are tried, and a refused prepare must not hold a shared target.
TEST_F(DebrisStageTest, NoStageForEmptySizes)
{
    EXPECT_FALSE(stage.PrepareDebris(0, 180, 640, 360));
    EXPECT_FALSE(stage.PrepareDebris(320, -1, 640, 360));
    EXPECT_FALSE(stage.PrepareDebris(320, 180, 0, 360));
    EXPECT_TRUE(stage.Target().Empty());
}

TEST_F(DebrisStageTest, AProgramThatFailsSwitchesTheStageOffUntilRelease)
{
    // Comparing with this list after each failure shows that the programs which did compile were
    // released along with the broken one.
    const std::vector<GLuint> before = qeltest::LivePrograms();
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        // One source is broken per round; a null pointer leaves the stage with its own source, as
        // the successful prepare at the end of the round shows.
        stage.simSource = which == 0 ? "#version 410 core\nbroken" : nullptr;
        stage.drawSource = which == 1 ? "#version 410 core\nbroken" : nullptr;
        stage.atlasSource = which == 2 ? "#version 410 core\nbroken" : nullptr;
        EXPECT_FALSE(stage.PrepareDebris(320, 180, 320, 180));
        EXPECT_TRUE(stage.Failed());
        EXPECT_EQ(qeltest::LivePrograms(), before) << "all three released";
        EXPECT_TRUE(stage.Target().Empty());
        EXPECT_EQ(stage.Textures().state[0][0].FramebufferId(), 0u);

        // With all sources good again, the refusal that follows can only come from the remembered
        // failure.
        stage.simSource = stage.drawSource = stage.atlasSource = nullptr;
        EXPECT_FALSE(stage.PrepareDebris(320, 180, 320, 180)) << "no retry before release";
        stage.Release();
        EXPECT_FALSE(stage.Failed());
        EXPECT_TRUE(stage.PrepareDebris(320, 180, 320, 180)) << "tries again after release";
        // Removes the programs just built, so that the next round compiles anew and its live
        // programs can be compared with `before` again.
        stage.Release();
    }
}

// A maker that fails at its n-th call.
int makeCalls = 0;
// The index, counted from 0, of the call that fails. The count never equals -1, so -1 lets every
// call through.
int failAt = -1;
bool FailingMake(ffglex::FramebufferTexture& t, int w, int h, GLenum format)
{
    // The count goes up on the failing call too: with `failAt` 3, calls 0 to 2 make textures, the
    // fourth returns false and `makeCalls` ends at 4.
    if (makeCalls++ == failAt)
        return false;
    return fx::MakeTarget(t, w, h, format);
}

TEST_F(DebrisStageTest, WhenOnlySomeTexturesCanBeMadeAllAreReleased)
{
    const std::vector<GLuint> before = qeltest::LiveTextures();
    // The loop counts with the global itself, so the maker sees each round's value. Ten rounds
    // cover each texture: two sets of four states and one atlas.
    for (failAt = 0; failAt < 10; ++failAt) {
        SCOPED_TRACE(failAt);
        makeCalls = 0;
        fx::DebrisTextures t;
        EXPECT_FALSE(fx::MakeDebrisTextures(t, FailingMake));
        EXPECT_EQ(makeCalls, failAt + 1) << "made in order until the failure";
        EXPECT_FALSE(t.Complete());
        for (int set = 0; set < 2; ++set) {
            for (int s = 0; s < 4; ++s)
                EXPECT_EQ(t.state[set][s].FramebufferId(), 0u);
            EXPECT_EQ(t.atlas[set].FramebufferId(), 0u);
        }
        EXPECT_EQ(qeltest::LiveTextures(), before);
    }
    fx::DebrisTextures t;
    failAt = -1;
    makeCalls = 0;
    EXPECT_TRUE(fx::MakeDebrisTextures(t, FailingMake));
    EXPECT_EQ(makeCalls, 10);
    EXPECT_TRUE(t.Complete());
    // `t` is local to the test, so the fixture's teardown would not release it.
    t.Release();
}

TEST_F(DebrisStageTest, ReleaseKeepsTheClockAndLeavesNoGLObject)
{
    // Taken before the stage and the test make anything, so the lists at the end must match with
    // the test's own objects gone too.
    const std::vector<GLuint> textures0 = qeltest::LiveTextures();
    const std::vector<GLuint> framebuffers0 = qeltest::LiveFramebuffers();
    const std::vector<GLuint> programs0 = qeltest::LivePrograms();
    ASSERT_TRUE(stage.PrepareDebris(64, 36, 64, 36));
    Image field(32, 18);
    const GLuint fieldTex = Upload(field);
    ffglex::FramebufferTexture* out = Target(64, 36, GL_RGBA8);
    fx::DebrisFrame frame;
    frame.physTex = frame.maskField = frame.motionField = fieldTex;
    frame.row = 9;
    // A quarter is exact in binary, so three frames add up to exactly 0.75 s.
    frame.frameDt = 0.25f;
    {
        ffglex::ScopedFramebufferBinding bind(out->FramebufferId(), ffglex::restorePrevious);
        stage.RenderDebris(quad, frame, fx::Viewport{0, 0, 64, 36});
        stage.RenderDebris(quad, frame, fx::Viewport{0, 0, 64, 36});
        stage.RenderDebris(quad, frame, fx::Viewport{0, 0, 64, 36});
    }
    EXPECT_EQ(stage.Frame(), 3);
    EXPECT_FLOAT_EQ(stage.Time(), 0.75f);
    // The two sets take turns, one swap per frame: 1, 0, 1.
    EXPECT_EQ(stage.Index(), 1);
    stage.Release();
    EXPECT_EQ(stage.Width(), 0);
    EXPECT_EQ(stage.Frame(), 3);
    EXPECT_FLOAT_EQ(stage.Time(), 0.75f);
    EXPECT_EQ(stage.Index(), 1);
    EXPECT_TRUE(stage.Target().Empty());
    EXPECT_TRUE(fx::SharedTargetEntries().empty());
    // The test's own target and textures have to go before the counts; what then still differs
    // from the first lists was left by the stage.
    out->Release();
    glDeleteTextures(1, &fieldTex);
    textures.clear();
    EXPECT_EQ(qeltest::LiveTextures(), textures0);
    EXPECT_EQ(qeltest::LiveFramebuffers(), framebuffers0);
    EXPECT_EQ(qeltest::LivePrograms(), programs0);
}

// Build at initialisation: every program, one run over stand-ins, and
// nothing else left behind: no texture, framebuffer or shared target, the
// viewport and program as they were, the clock, frame count and set index
// kept. A program that fails switches the stage off.
TEST_F(DebrisStageTest, BuildMakesEveryProgramAndLeavesNothingElseBehind)
{
    // One real frame first moves the clock, frame count and set index off their starting values,
    // so that keeping them can be told from resetting them.
    ASSERT_TRUE(stage.PrepareDebris(64, 36, 64, 36));
    Image field(32, 18);
    const GLuint fieldTex = Upload(field);
    ffglex::FramebufferTexture* out = Target(64, 36, GL_RGBA8);
    fx::DebrisFrame frame;
    frame.physTex = frame.maskField = frame.motionField = fieldTex;
    {
        ffglex::ScopedFramebufferBinding bind(out->FramebufferId(), ffglex::restorePrevious);
        stage.RenderDebris(quad, frame, fx::Viewport{0, 0, 64, 36});
    }
    stage.Release();
    // The stage is released by now, while the field texture and `out` are still alive and thus
    // part of these lists.
    const std::vector<GLuint> textures0 = qeltest::LiveTextures();
    const std::vector<GLuint> framebuffers0 = qeltest::LiveFramebuffers();
    const std::vector<GLuint> programs0 = qeltest::LivePrograms();
    // An unusual viewport, so that one set by the run inside `Build` cannot pass for the restored
    // one.
    glViewport(3, 4, 50, 60);
    glUseProgram(0);

    ASSERT_TRUE(stage.Build(quad));
    EXPECT_TRUE(stage.ProgramsBuilt());
    EXPECT_EQ(qeltest::LivePrograms().size(), programs0.size() + 5 + fx::DebrisStage::kShapes)
        << "simulation, atlas, piece reach, binning, empty tiles and a draw program per shape";
    EXPECT_EQ(qeltest::LiveTextures(), textures0);
    EXPECT_EQ(qeltest::LiveFramebuffers(), framebuffers0);
    EXPECT_TRUE(fx::SharedTargetEntries().empty());
    EXPECT_TRUE(stage.Target().Empty());
    EXPECT_EQ(stage.Width(), 0);
    // Still the one frame drawn above: the run inside `Build` must not count, or this would be 2
    // and the index back at 0.
    EXPECT_EQ(stage.Frame(), 1);
    EXPECT_FLOAT_EQ(stage.Time(), 1.0f / 60.0f);
    EXPECT_EQ(stage.Index(), 1);
    // `program` starts at -1, so a query that writes nothing cannot pass for program 0.
    GLint viewport[4] = {0, 0, 0, 0}, program = -1;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[1], 4);
    EXPECT_EQ(viewport[2], 50);
    EXPECT_EQ(viewport[3], 60);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_TRUE(stage.PrepareDebris(64, 36, 64, 36)) << "the frame makes its textures as before";
    // The same count as after `Build`: preparing the frame reuses the programs and compiles none
    // again.
    EXPECT_EQ(qeltest::LivePrograms().size(), programs0.size() + 5 + fx::DebrisStage::kShapes);
    stage.Release();

    // The release just before matters: the broken source is only compiled when the programs have
    // to be built again.
    stage.drawSource = "#version 410 core\nbroken";
    EXPECT_FALSE(stage.Build(quad));
    EXPECT_TRUE(stage.Failed());
    EXPECT_FALSE(stage.ProgramsBuilt());
    EXPECT_EQ(qeltest::LivePrograms(), programs0);
    stage.drawSource = nullptr;
    out->Release();
    glDeleteTextures(1, &fieldTex);
}

// A body moving fast to the right: the stage's first frames shed pieces.
struct MovingBody {
    // Both pictures have the same size, so one loop fills them texel for texel.
    Image phys{48, 27}, field{48, 27};
    MovingBody()
    {
        for (int y = 0; y < 27; ++y)
            for (int x = 0; x < 48; ++x) {
                const float d = std::hypot(field.U(x) - 0.5f, field.V(y) - 0.5f);
                // Red is a hard disc of radius 0.25 and blue a soft one, 1 up to 0.15 and 0 from
                // 0.35 on; at 0.25 the blue is 0.5. Distances are in texture coordinates, so the
                // disc is an ellipse in pixels.
                field.At(x, y) = {d < 0.25f ? 1.0f : 0.0f, 0.0f, 1.0f - passtest::Smoothstep(0.15f, 0.35f, d), 1.0f};
                phys.At(x, y) = {0.6f, 0.1f, 0.0f, 0.0f};
            }
    }
};

TEST_F(DebrisStageTest, AFrameSimulatesKeepsBirthPicturesAndDrawsIntoTheBoundFramebuffer)
{
    const int w = 96, h = 54;
    ASSERT_TRUE(stage.PrepareDebris(w, h, w, h));
    MovingBody body;
    fx::DebrisFrame frame;
    frame.amount = 1.0f;
    frame.row = 0;
    frame.physTex = Upload(body.phys);
    frame.maskField = frame.motionField = Upload(body.field);
    frame.useMotion = false;

    // Ten pixels larger each way: with the viewport at (5, 5) a border of 5 pixels stays free on
    // every side, where any stray drawing would show.
    ffglex::FramebufferTexture* host = Target(w + 10, h + 10, GL_RGBA8);
    ffglex::FramebufferTexture* other = Target(8, 8, GL_RGBA8);
    // Fills the stage's target with one colour, standing in for the effect image that newborn
    // pieces take their picture from. It has to run before `run`.
    auto paint = [&](float r, float g, float b) {
        ffglex::ScopedFramebufferBinding bind(stage.TargetFramebuffer(), ffglex::restorePrevious);
        glViewport(0, 0, w, h);
        const GLfloat c[4] = {r, g, b, 1.0f};
        glClearBufferfv(GL_COLOR, 0, c);
    };
    auto run = [&] {
        // A host that binds its own framebuffer for drawing and another one for
        // reading, with a viewport off the origin.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, host->FramebufferId());
        // Two different bindings reveal a stage that saves only one of them and restores it to
        // both.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, other->FramebufferId());
        glViewport(5, 5, w, h);
        stage.RenderDebris(quad, frame, fx::Viewport{5, 5, w, h});
        GLint draw = 0, read = 0, vp[4] = {0, 0, 0, 0}, program = 0, active = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glGetIntegerv(GL_VIEWPORT, vp);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        EXPECT_EQ(static_cast<GLuint>(draw), host->FramebufferId());
        EXPECT_EQ(static_cast<GLuint>(read), other->FramebufferId());
        EXPECT_EQ(vp[0], 5);
        EXPECT_EQ(vp[1], 5);
        EXPECT_EQ(vp[2], w);
        EXPECT_EQ(vp[3], h);
        EXPECT_EQ(program, 0);
        EXPECT_EQ(active, GL_TEXTURE0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    };

    paint(1.0f, 0.0f, 0.0f);
    run();
    // `Index` is asked after the run, because each frame swaps the sets and the newest state is in
    // the one it names then.
    const Image s2 = Read(stage.Textures().state[stage.Index()][2]);
    std::vector<int> born;
    for (int i = 0; i < 96; ++i)
        if (s2.At(i, 0).b == 1.0f)
            born.push_back(i);
    ASSERT_FALSE(born.empty()) << "a fast body sheds pieces";
    const Image atlas1 = Read(stage.Textures().atlas[stage.Index()]);
    for (int i : born) {
        // The centre of cell i. Piece 29 sits in column 5 and row 2, so its texel is (5 * 32 + 16,
        // 2 * 32 + 16) = (176, 80).
        const Px& p = atlas1.At((i % 12) * 32 + 16, (i / 12) * 32 + 16);
        EXPECT_NEAR(p.r, 1.0f, 1e-6f) << "cell " << i << " holds the red picture of its birth";
        EXPECT_EQ(p.g, 0.0f);
    }

    // The next frame shows another picture; the pieces keep theirs.
    frame.amount = 0.0f;
    // Green shares no channel with red, so a cell that was wrongly filled again would show in both
    // checks below.
    paint(0.0f, 1.0f, 0.0f);
    run();
    const Image s2b = Read(stage.Textures().state[stage.Index()][2]);
    // This is the other set's atlas, since the index has swapped; the red pictures must have been
    // carried over into it.
    const Image atlas2 = Read(stage.Textures().atlas[stage.Index()]);
    for (int i : born) {
        EXPECT_EQ(s2b.At(i, 0).b, 0.0f) << "spawned only in the frame of birth";
        const Px& p = atlas2.At((i % 12) * 32 + 16, (i / 12) * 32 + 16);
        EXPECT_NEAR(p.r, 1.0f, 1e-6f) << "cell " << i;
        EXPECT_EQ(p.g, 0.0f);
    }

    // The draw filled the host's viewport and nothing outside it.
    const Image drawn = Read(*host);
    // Pixel (2, 2) lies in the free border.
    EXPECT_EQ(drawn.At(2, 2).a, 0.0f);
    // Pixel (53, 7), two rows inside the viewport's edge. The pieces born in the first frame hold
    // red pictures, so green here comes from the second image.
    EXPECT_GT(drawn.At(5 + w / 2, 5 + 2).g, 0.2f) << "the green effect image";
}

}  // namespace
