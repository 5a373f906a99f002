/*
 * Simulates a fixed number of debris pieces on the GPU and draws them over the effect image. The
 * pieces' state lives in two sets of textures: a frame reads the set at debrisIndex, writes the
 * other one and flips the index, and the atlas is carried over from set to set in the same way.
 * PrepareDebris has to succeed first and provides the target that holds the effect image;
 * RenderDebris then simulates, captures the atlas, marks which pieces can touch which screen tile
 * and draws the result. Build makes the programs and runs them once ahead of the first frame, and
 * Release drops everything and clears the record of a failed build.
 */
#include "fx/debris/Debris.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "fx/debris/DebrisShaders.h"
#include "fx/pipeline/QuadShaders.h"
#include "gl/ScopedBindings.h"
#include "platform/Platform.h"

namespace fx {

// The shape and the loop kind are compiled in as defines, so each pair is a program text of its
// own. A shape outside 0 to 8 takes the nearest end: 12 gives "#define FX_DEBRIS_SHAPE 8".
std::string DebrisDrawSource(int shape, DebrisLoop loop)
{
    return WithDefines(kDebrisDrawFS, "#define FX_DEBRIS_SHAPE " + std::to_string(std::clamp(shape, 0, 8)) +
                                          "\n#define FX_DEBRIS_LOOP " + std::to_string(static_cast<int>(loop)) +
                                          "\n");
}

// ---- textures -------------------------------------------------------------------

bool DebrisTextures::Complete() const
{
    // The wholeState framebuffers are left out of this test on purpose: 0 there is a valid state,
    // in which Simulate writes the four textures one after another.
    for (const auto& set : state)
        for (const ffglex::FramebufferTexture& t : set)
            if (t.FramebufferId() == 0)
                return false;
    return atlas[0].FramebufferId() != 0 && atlas[1].FramebufferId() != 0;
}

// Names are set back to 0 after deletion, so a second call finds nothing to delete. The
// framebuffers go before the textures attached to them.
void DebrisTextures::Release()
{
    for (GLuint& fb : wholeState) {
        if (fb != 0)
            glDeleteFramebuffers(1, &fb);
        fb = 0;
    }
    for (auto& set : state)
        for (ffglex::FramebufferTexture& t : set)
            t.Release();
    atlas[0].Release();
    atlas[1].Release();
}

namespace {

// A framebuffer with the four state textures of a set as colour attachments
// 0 to 3; 0 when GL gives none or it is not complete.
GLuint WholeStateFramebuffer(const ffglex::FramebufferTexture (&set)[4])
{
    GLuint fb = 0;
    // A failed attach can still have created the framebuffer, so the name is checked and deleted
    // below rather than lost.
    if (AttachColourTargets(fb, {set[0].Texture(), set[1].Texture(), set[2].Texture(), set[3].Texture()}))
        return fb;
    if (fb != 0)
        glDeleteFramebuffers(1, &fb);
    return 0;
}

}  // namespace

// Makes both sets or nothing: the first texture that fails releases those made before it, so the
// caller never keeps half a set. Expects t to hold no whole-state framebuffers, because the new
// names overwrite the old ones.
bool MakeDebrisTextures(DebrisTextures& t, MakeTargetFn make)
{
    for (int set = 0; set < 2; ++set) {
        bool ok = true;
        // The loop stops at the first failure, and the test below then skips the atlas of this set
        // as well.
        for (int s = 0; s < 4 && ok; ++s)
            ok = make(t.state[set][s], DebrisStage::kPieces, 1, GL_RGBA32F);
        if (!ok || !make(t.atlas[set], DebrisStage::kAtlasWidth, DebrisStage::kAtlasHeight, GL_RGBA8)) {
            t.Release();
            return false;
        }
    }
    // All state starts at zero: every piece is dead.
    for (int s = 0; s < 4; ++s)
        for (int set = 0; set < 2; ++set)
            ClearTarget(t.state[set][s]);
    // The atlases are cleared too, since the first capture reads the other set's atlas as its
    // previous one and new texture storage has undefined content.
    ClearTarget(t.atlas[0]);
    ClearTarget(t.atlas[1]);
    // A result of 0 is no failure here; it selects the four-pass path in Simulate.
    for (int set = 0; set < 2; ++set)
        t.wholeState[set] = WholeStateFramebuffer(t.state[set]);
    return true;
}

// ---- uniforms -------------------------------------------------------------------

DebrisSimUniforms::DebrisSimUniforms(ffglex::ShaderProgram& p)
    : fxTex(p.Require("fxTex")), s0Tex(p.Require("s0Tex")), s1Tex(p.Require("s1Tex")), s2Tex(p.Require("s2Tex")),
      s3Tex(p.Require("s3Tex")), physTex(p.Require("physTex")), fieldTex(p.Require("fieldTex")),
      motionTex(p.Require("motionTex")), useMotion(p.Require("useMotion")), mSizeBy(p.Require("mSizeBy")),
      mRest(p.Require("mRest")), mFric(p.Require("mFric")), mCollide(p.Require("mCollide")),
      mFloor(p.Require("mFloor")), dt(p.Require("dt")), amount(p.Require("amount")), inertia(p.Require("inertia")),
      seed(p.Require("seed")), stage(p.Require("stage")), aspect(p.Require("aspect")), mG(p.Require("mG")),
      mTau(p.Require("mTau")), mInherit(p.Require("mInherit")), mPop(p.Require("mPop")), mSpin(p.Require("mSpin")),
      mLife(p.Require("mLife")), mSizeMin(p.Require("mSizeMin")), mSizeMax(p.Require("mSizeMax")),
      mSpawn(p.Require("mSpawn")), mDrip(p.Require("mDrip")), mTurb(p.Require("mTurb"))
{
}

// Sets the plain values, apart from `stage`, which Simulate sets for each pass. The parameters are
// expected in range already; RenderDebris limits them before they get here.
void DebrisSimUniforms::Set(const DebrisMaterial& mat, const DebrisFrame& frame, float aspectValue,
                            float seedValue) const
{
    useMotion.Set(frame.useMotion ? 1.0f : 0.0f);
    mSizeBy.Set(mat.mSizeBy);
    mRest.Set(mat.mRest);
    mFric.Set(mat.mFric);
    // The user's amount is scaled by the material: collide 0.5 with a collideScale of 0.5 gives
    // 0.25, and a scale of 0 turns it off for that material.
    mCollide.Set(frame.collide * mat.collideScale);
    mFloor.Set(frame.ground);
    dt.Set(frame.frameDt);
    amount.Set(frame.amount);
    inertia.Set(frame.inertia);
    seed.Set(seedValue);
    aspect.Set(aspectValue);
    mG.Set(mat.mG);
    mTau.Set(mat.mTau);
    mInherit.Set(mat.mInherit);
    mPop.Set(mat.mPop);
    mSpin.Set(mat.mSpin);
    mLife.Set(mat.mLife);
    mSizeMin.Set(mat.mSizeMin);
    mSizeMax.Set(mat.mSizeMax);
    mSpawn.Set(mat.mSpawn);
    mDrip.Set(mat.mDrip);
    mTurb.Set(mat.mTurb);
}

DebrisAtlasUniforms::DebrisAtlasUniforms(ffglex::ShaderProgram& p)
    : fxTex(p.Require("fxTex")), prevAtlas(p.Require("prevAtlas")), s0Tex(p.Require("s0Tex")),
      s2Tex(p.Require("s2Tex")), aspect(p.Require("aspect"))
{
}

// One set of uniforms serves the tile, empty, reach and binning programs. They come from one text
// with different defines, so a uniform can be absent from some of them; hence Find here, where the
// simulation and the atlas use Require.
DebrisDrawUniforms::DebrisDrawUniforms(const ffglex::ShaderProgram& p)
    : fxTex(p.Find("fxTex")), atlasTex(p.Find("atlasTex")), s0Tex(p.Find("s0Tex")), s1Tex(p.Find("s1Tex")),
      s2Tex(p.Find("s2Tex")), s3Tex(p.Find("s3Tex")), binTex(p.Find("binTex")), reachTex(p.Find("reachTex")),
      aspect(p.Find("aspect")), ptime(p.Find("ptime")), lastDt(p.Find("lastDt")), mLife(p.Find("mLife")),
      mStretch(p.Find("mStretch")), mExpand(p.Find("mExpand")), mTwinkle(p.Find("mTwinkle")),
      mAdditive(p.Find("mAdditive")), mQuant(p.Find("mQuant")), mFlutA(p.Find("mFlutA")), mFlutW(p.Find("mFlutW")),
      tileUV(p.Find("tileUV")), pixelUV(p.Find("pixelUV")), tileColumns(p.Find("tileColumns")),
      tileCount(p.Find("tileCount")), binOutline(p.Find("binOutline")), binStretch(p.Find("binStretch"))
{
}

// Sets what the draw programs have in common. The tile and bin uniforms are not touched here;
// DrawPieces sets them for the passes that need them.
void DebrisDrawUniforms::Set(const DebrisMaterial& mat, float aspectValue, float ptimeValue, float frameDt) const
{
    aspect.Set(aspectValue);
    ptime.Set(ptimeValue);
    lastDt.Set(frameDt);
    mLife.Set(mat.mLife);
    mStretch.Set(mat.mStretch);
    mExpand.Set(mat.mExpand);
    mTwinkle.Set(mat.mTwinkle);
    mAdditive.Set(mat.mAdditive);
    mQuant.Set(mat.mQuant);
    mFlutA.Set(mat.mFlutA);
    mFlutW.Set(mat.mFlutW);
}

// Looks every uniform up again on each call, unlike the stage itself, which keeps the sets found
// by LocateUniforms. `stage` is left as it was.
void SetSimUniforms(ffglex::ShaderProgram& p, const DebrisMaterial& mat, const DebrisFrame& frame, float aspect,
                    float seed)
{
    DebrisSimUniforms(p).Set(mat, frame, aspect, seed);
}

void SetDrawUniforms(ffglex::ShaderProgram& p, const DebrisMaterial& mat, float aspect, float ptime, float dt)
{
    DebrisDrawUniforms(p).Set(mat, aspect, ptime, dt);
}

// ---- stage ----------------------------------------------------------------------

namespace {

// NaN is tested first because its comparisons are all false, so std::clamp would hand it through.
// With the range 0 to 1 and fallback 1, NaN gives 1, 3 gives 1 and minus infinity gives 0.
float InRange(float v, float lo, float hi, float fallback) { return std::isnan(v) ? fallback : std::clamp(v, lo, hi); }

// Adds the fragments to one draw buffer (blending on, one plus one) while it
// lives; that buffer's blend function and equation and its blend switch are
// given back afterwards.
class ScopedAdditiveBlend {
public:
    // The state is read before it is changed, with the indexed calls, so that the blending of the
    // other draw buffers stays as it is.
    explicit ScopedAdditiveBlend(GLuint drawBuffer) : buffer(drawBuffer)
    {
        enabled = glIsEnabledi(GL_BLEND, buffer);
        for (int k = 0; k < 6; ++k)
            glGetIntegeri_v(kState[k], buffer, &saved[k]);
        glBlendEquationi(buffer, GL_FUNC_ADD);
        glBlendFunci(buffer, GL_ONE, GL_ONE);
        glEnablei(GL_BLEND, buffer);
    }
    ~ScopedAdditiveBlend()
    {
        // The calls in the constructor set colour and alpha alike, but the earlier state may have
        // differed between them, so both are restored separately. The indices follow the order of
        // kState: two equations, then source and destination for colour, then for alpha.
        glBlendEquationSeparatei(buffer, static_cast<GLenum>(saved[0]), static_cast<GLenum>(saved[1]));
        glBlendFuncSeparatei(buffer, static_cast<GLenum>(saved[2]), static_cast<GLenum>(saved[3]),
                             static_cast<GLenum>(saved[4]), static_cast<GLenum>(saved[5]));
        if (enabled == GL_TRUE)
            glEnablei(GL_BLEND, buffer);
        else
            glDisablei(GL_BLEND, buffer);
    }
    // A copy would restore the state a second time, possibly over later changes.
    ScopedAdditiveBlend(const ScopedAdditiveBlend&) = delete;
    ScopedAdditiveBlend& operator=(const ScopedAdditiveBlend&) = delete;

private:
    // The order is fixed by the destructor, which picks the saved values by index.
    static constexpr GLenum kState[6] = {GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA, GL_BLEND_SRC_RGB,
                                         GL_BLEND_DST_RGB,      GL_BLEND_SRC_ALPHA,      GL_BLEND_DST_ALPHA};
    GLuint buffer;
    GLboolean enabled = GL_FALSE;
    GLint saved[6] = {};
};

}  // namespace

bool DebrisStage::ProgramsBuilt() const
{
    for (const ffglex::ShaderProgram& p : debrisDrawProgram)
        if (!p.IsReady())
            return false;
    return debrisSimProgram.IsReady() && debrisAtlasProgram.IsReady() && reachProgram.IsReady() &&
           binProgram.IsReady() && emptyProgram.IsReady();
}

// Builds what is not ready yet, all or nothing. A failure releases every program and sets
// debrisFailed, so that later frames return at once instead of compiling again; Release clears the
// flag.
bool DebrisStage::BuildPrograms()
{
    if (ProgramsBuilt())
        return true;
    if (debrisFailed)
        return false;
    // One draw program per shape, each with only its shape's code: code
    // switched off by a uniform would still cost its price per pixel. All are
    // built together, so that switching "Material" builds nothing.
    const char* draw = drawSource ? drawSource : kDebrisDrawFS;
    // The address is compared, not the text: a replacement in drawSource is used exactly as given,
    // without defines, so every shape and loop kind then gets the same fragment text.
    auto variant = [draw](int s, DebrisLoop loop) {
        return draw == kDebrisDrawFS ? DebrisDrawSource(s, loop) : std::string(draw);
    };
    // The && chain stops at the first program that fails. Reach, binning and empty are built with
    // shape 0 only and serve every material.
    bool ok =
        (debrisSimProgram.IsReady() ||
         debrisSimProgram.Build(kQuadVS, WithFiniteTest(simSource ? simSource : kDebrisSimFS))) &&
        (debrisAtlasProgram.IsReady() || debrisAtlasProgram.Build(kQuadVS, atlasSource ? atlasSource : kDebrisAtlasFS)) &&
        (reachProgram.IsReady() || reachProgram.Build(kQuadVS, variant(0, DebrisLoop::Reach))) &&
        (binProgram.IsReady() || binProgram.Build(kDebrisBinsVS, variant(0, DebrisLoop::Binning))) &&
        (emptyProgram.IsReady() || emptyProgram.Build(kQuadVS, variant(0, DebrisLoop::Empty)));
    for (int shape = 0; shape < kShapes && ok; ++shape)
        ok = debrisDrawProgram[shape].IsReady() ||
             debrisDrawProgram[shape].Build(kDebrisTileVS, variant(shape, DebrisLoop::TileBins));
    if (ok) {
        // Locations belong to a linked program, so they are looked up only once all programs
        // stand.
        LocateUniforms();
        return true;
    }
    ReleasePrograms();
    debrisFailed = true;
    return false;
}

bool DebrisStage::Build(const ffglex::ScreenQuad& quad)
{
    if (!BuildPrograms())
        return false;
    // The renderer compiles a program for the formats and states it meets at
    // a draw. A run of the stage over stand-in fields, into a stand-in
    // output, with a material of every shape, has that happen here rather
    // than in a frame. Everything it makes is released again and its clock,
    // frame count and set index are put back. Programs another instance of
    // this context built were drawn by that instance already.
    void* context = platform::CurrentGLContext();
    // A use count above 1 means that another holder has the program. Every draw program must pass;
    // a single unshared one brings the full trial run.
    bool shared = true;
    for (const ffglex::ShaderProgram& p : debrisDrawProgram)
        shared = shared && ffglex::SharedProgramRegistry::Instance().UseCount(context, p.ProgramId()) > 1;
    if (shared)
        return true;
    // RenderDebris advances the clock and the frame count and flips the index, so all three are
    // kept for putting back below.
    const float time = debrisTime;
    const int frames = debrisFrame, index = debrisIndex;
    const Viewport saved = Viewport::Current();
    GLint hostProgram = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &hostProgram);
    // PrepareDebris rounds up, (3 * kTile + kTile - 1) / kTile = 3, so this side gives exactly
    // three tiles each way.
    constexpr int kSide = 3 * kTile;  // an output of 3 x 3 tiles, a 3 x 3 render
    ffglex::FramebufferTexture output, field;
    if (output.Initialise(kSide, kSide, GL_RGBA8) && field.Initialise(3, 3, GL_RGBA16F)) {
        // Ends with this block, so the previous framebuffer is bound again before `output` is
        // released.
        ffglex::ScopedFramebufferBinding bound(output.FramebufferId(), ffglex::restorePrevious);
        DebrisFrame frame;
        // One texture stands in for all three fields.
        frame.physTex = frame.maskField = frame.motionField = field.Texture();
        // The simulation and the atlas capture meet the same states with
        // every material: they run once, with the first; the pieces are drawn
        // with one material of every shape.
        int shapeDrawn = -1;
        bool simulated = false;
        for (int row = 0; row < kDebrisMaterialCount; ++row) {
            // Compares with the last drawn shape only, so rows of one shape are expected side by
            // side: shapes 0, 0, 1 draw rows 0 and 2, while 0, 1, 0 would draw all three.
            if (kDebrisMaterials[row].mShape == shapeDrawn || !PrepareDebris(3, 3, kSide, kSide))
                continue;
            shapeDrawn = kDebrisMaterials[row].mShape;
            frame.row = row;
            if (simulated) {
                DrawPieces(quad, row, frame.frameDt, Viewport{0, 0, kSide, kSide});
            } else {
                RenderDebris(quad, frame, Viewport{0, 0, kSide, kSide});
                simulated = true;
            }
        }
    }
    output.Release();
    field.Release();
    ReleaseSharedTarget(debrisTarget);
    // The pieces of the trial run go with their textures; the next PrepareDebris makes new ones,
    // cleared to dead pieces.
    textures.Release();
    reach.Release();
    ReleaseBins();
    debrisSize[0] = debrisSize[1] = 0;
    debrisTime = time;
    debrisFrame = frames;
    debrisIndex = index;
    saved.Apply();
    glUseProgram(static_cast<GLuint>(hostProgram));
    return true;
}

void DebrisStage::LocateUniforms()
{
    simUniforms = DebrisSimUniforms(debrisSimProgram);
    atlasUniforms = DebrisAtlasUniforms(debrisAtlasProgram);
    for (int shape = 0; shape < kShapes; ++shape)
        drawUniforms[shape] = DebrisDrawUniforms(debrisDrawProgram[shape]);
    reachUniforms = DebrisDrawUniforms(reachProgram);
    binUniforms = DebrisDrawUniforms(binProgram);
    emptyUniforms = DebrisDrawUniforms(emptyProgram);
}

// The uniform sets are emptied along with the programs, so that no location of a released program
// stays behind. debrisFailed is left alone, because BuildPrograms calls this on its way to setting
// it.
void DebrisStage::ReleasePrograms()
{
    simUniforms = DebrisSimUniforms();
    atlasUniforms = DebrisAtlasUniforms();
    for (DebrisDrawUniforms& u : drawUniforms)
        u = DebrisDrawUniforms();
    reachUniforms = binUniforms = emptyUniforms = DebrisDrawUniforms();
    debrisSimProgram.Release();
    debrisAtlasProgram.Release();
    for (ffglex::ShaderProgram& p : debrisDrawProgram)
        p.Release();
    reachProgram.Release();
    binProgram.Release();
    emptyProgram.Release();
}

// Cheap to call each frame: programs, bins and piece textures are made only when missing or when
// the tile counts change. After false the frame must not go on to RenderDebris.
bool DebrisStage::PrepareDebris(int width, int height, int outputWidth, int outputHeight)
{
    if (width <= 0 || height <= 0 || outputWidth <= 0 || outputHeight <= 0)
        return false;
    if (!BuildPrograms())
        return false;
    if (!AcquireSharedTarget(debrisTarget, width, height))
        return false;

    // The bins: one texel per screen tile of the output. Where the tiles fit
    // into the atlas's size the texture has that size, so that the atlas
    // capture and the bins can be drawn into one framebuffer.
    const int tx = (outputWidth + kTile - 1) / kTile;
    // Rounds up so that a partly covered tile at the edge counts: an output 2 * kTile + 1 pixels
    // high needs 3 rows.
    const int ty = (outputHeight + kTile - 1) / kTile;
    if (tx != tilesX || ty != tilesY || bins.FramebufferId() == 0) {
        // Zeroed until the texture exists, so that after a failure the comparison above differs
        // and the next call tries again.
        tilesX = tilesY = 0;
        const bool beside = tx <= kAtlasWidth && ty <= kAtlasHeight;
        if (!MakeTarget(bins, beside ? kAtlasWidth : tx, beside ? kAtlasHeight : ty, GL_RGBA32F))
            return false;
        tilesX = tx;
        tilesY = ty;
    }
    // DrawPieces takes the size of a tile and of a pixel in texture coordinates from this size,
    // not from the render size.
    outputSize[0] = outputWidth;
    outputSize[1] = outputHeight;

    // The piece textures do not depend on the render size.
    if (reach.FramebufferId() == 0 && !MakeTarget(reach, kPieces, kPieceRows, GL_RGBA32F))
        return false;
    // Live pieces therefore survive a change of the render size; only missing textures start the
    // state afresh.
    if (!textures.Complete()) {
        debrisSize[0] = debrisSize[1] = 0;
        if (!MakeDebrisTextures(textures))
            return false;
    }
    debrisSize[0] = width;
    debrisSize[1] = height;
    return true;
}

// Gives 0 while no target is held. To GL that name is the default framebuffer, so a caller has to
// check it before binding.
GLuint DebrisStage::TargetFramebuffer() const
{
    return debrisTarget.entry ? debrisTarget.entry->target.FramebufferId() : 0;
}

GLuint DebrisStage::TargetTexture() const { return debrisTarget.entry ? debrisTarget.entry->target.Texture() : 0; }

// Needs a successful PrepareDebris; without its programs and textures the call returns before the
// clock moves. Expects the output framebuffer to be bound and draws into it with the given
// viewport.
void DebrisStage::RenderDebris(const ffglex::ScreenQuad& quad, const DebrisFrame& frame, const Viewport& output)
{
    const DebrisMaterial& mat = kDebrisMaterials[std::clamp(frame.row, 0, kDebrisMaterialCount - 1)];
    if (!ProgramsBuilt() || !textures.Complete() || bins.FramebufferId() == 0 || reach.FramebufferId() == 0)
        return;
    const float aspect = Aspect();
    // Wrapping keeps the float fine enough for small steps: just below 4096 its spacing is about
    // 0.00024. A clock of 4095.5 plus 1 becomes 0.5.
    debrisTime = std::fmod(debrisTime + frame.frameDt, 4096.0f);
    // Restarts at 1 instead of overflowing, which is undefined for a signed int.
    debrisFrame = debrisFrame < INT_MAX ? debrisFrame + 1 : 1;
    // Differs from frame to frame and repeats after 9973 frames. Frame 1 gives 1.61803, frame 9973
    // gives 1.0, and the value stays below 6165.
    const float seed = static_cast<float>(debrisFrame % 9973) * 0.61803f + 1.0f;

    // Parameter values beyond their ranges are taken at the nearest end.
    DebrisFrame inRange = frame;
    // NaN turns the amount off, while the three below fall back to 1.
    inRange.amount = InRange(frame.amount, 0.0f, 1.0f, 0.0f);
    inRange.collide = InRange(frame.collide, 0.0f, 1.0f, 1.0f);
    inRange.ground = InRange(frame.ground, 0.0f, 1.0f, 1.0f);
    inRange.inertia = InRange(frame.inertia, 0.0f, 2.0f, 1.0f);
    Simulate(quad, inRange, mat, aspect, seed);
    // The flip has to stand between the two calls: Simulate wrote the other set, and DrawPieces,
    // with the atlas capture in it, reads the set at debrisIndex.
    debrisIndex ^= 1;
    DrawPieces(quad, frame.row, frame.frameDt, output, true);
}

// The aspect of the render size, not of the output. The fallback, used while no size is set, is
// that of 16:9, as in 1920 / 1080.
float DebrisStage::Aspect() const
{
    return debrisSize[1] < 1 ? 1.7778f : static_cast<float>(debrisSize[0]) / static_cast<float>(debrisSize[1]);
}

// Reads the set at debrisIndex and writes only the other one, since sampling a texture that is
// being drawn to is undefined. The index is flipped by the caller, not here.
void DebrisStage::Simulate(const ffglex::ScreenQuad& quad, const DebrisFrame& frame, const DebrisMaterial& mat,
                           float aspect, float seed)
{
    const DebrisSimUniforms& u = simUniforms;
    const auto& old = textures.state[debrisIndex];
    // Units 0 to 7 in this order.
    PassBinding pass(debrisSimProgram, {{u.fxTex, TargetTexture()},
                                              {u.s0Tex, old[0].Texture()},
                                              {u.s1Tex, old[1].Texture()},
                                              {u.s2Tex, old[2].Texture()},
                                              {u.physTex, frame.physTex},
                                              {u.fieldTex, frame.maskField},
                                              {u.motionTex, frame.useMotion ? frame.motionField : frame.maskField},
                                              {u.s3Tex, old[3].Texture()}});
    u.Set(mat, frame, aspect, seed);
    const auto& next = textures.state[debrisIndex ^ 1];
    // With all four textures attached, one draw writes the whole next state.
    u.stage.Set(0.0f);
    const GLuint whole = textures.wholeState[debrisIndex ^ 1];
    if (whole != 0) {
        DrawPass(quad, whole, next[0].Width(), next[0].Height());
        return;
    }
    // Every pass reads the old set, so the passes do not see each other's results and together
    // give one consistent step.
    for (int s = 0; s < 4; ++s) {
        u.stage.Set(static_cast<float>(s));
        DrawPass(quad, next[s]);
    }
}

// Runs after the flip, so n is the new state and n ^ 1 the atlas of the frame before. A
// framebuffer other than 0 must have atlas[n] as its attachment 0; with 0 the atlas's own
// framebuffer is used.
void DebrisStage::Capture(const ffglex::ScreenQuad& quad, float aspect, GLuint framebuffer)
{
    const DebrisAtlasUniforms& u = atlasUniforms;
    const int n = debrisIndex;
    PassBinding pass(debrisAtlasProgram, {{u.fxTex, TargetTexture()},
                                                {u.prevAtlas, textures.atlas[n ^ 1].Texture()},
                                                {u.s0Tex, textures.state[n][0].Texture()},
                                                {u.s2Tex, textures.state[n][2].Texture()}});
    u.aspect.Set(aspect);
    if (framebuffer != 0)
        DrawPass(quad, framebuffer, kAtlasWidth, kAtlasHeight);
    else
        DrawPass(quad, textures.atlas[n]);
}

// The bins are attachment 1 in both cases, so the binning pass writes the same output either way.
// The atlas changes with debrisIndex, so this has to be called again after each flip.
bool DebrisStage::AttachBins(bool besideAtlas)
{
    return AttachColourTargets(binFramebuffer,
                               {besideAtlas ? textures.atlas[debrisIndex].Texture() : 0u, bins.Texture()});
}

// Draws the current state without advancing it. The order is fixed: reach for the gas, then atlas
// and bins, then the output, which samples them all.
void DebrisStage::DrawPieces(const ffglex::ScreenQuad& quad, int row, float dt, const Viewport& output, bool capture)
{
    const DebrisMaterial& mat = kDebrisMaterials[std::clamp(row, 0, kDebrisMaterialCount - 1)];
    if (!ProgramsBuilt() || !textures.Complete() || bins.FramebufferId() == 0 || reach.FramebufferId() == 0)
        return;
    const float aspect = Aspect();
    const auto& set = textures.state[debrisIndex];
    // The size of a tile in the output's 0 to 1 coordinates: one third for an output three tiles
    // wide.
    const float tileUV[2] = {static_cast<float>(kTile) / static_cast<float>(outputSize[0]),
                             static_cast<float>(kTile) / static_cast<float>(outputSize[1])};

    // The bins: a bit per piece that can touch a screen tile. The gas's
    // draw also reads what the piece pass works out of each piece.
    const int shape = std::clamp(mat.mShape, 0, kShapes - 1);
    const float outline = kShapeOutline[shape];
    const float stretch = mat.mShape == 3 ? 1.0f : 0.0f;
    // Both work a piece's values out from its state and the material.
    auto pieceInputs = [&](PassBinding& pass, const DebrisDrawUniforms& u) {
        const ffglex::Uniform* samplers[4] = {&u.s0Tex, &u.s1Tex, &u.s2Tex, &u.s3Tex};
        for (int s = 0; s < 4; ++s)
            pass.Add({*samplers[s], set[s].Texture()});
        u.Set(mat, aspect, debrisTime, dt);
        u.binOutline.Set(outline);
        u.binStretch.Set(stretch);
    };
    // Must come before the draws below, which sample the result through reachTex.
    if (shape == kGasShape) {
        PassBinding pass(reachProgram, {});
        pieceInputs(pass, reachUniforms);
        DrawPass(quad, reach);
    }
    // With the bins beside the atlas in one framebuffer, the capture and the
    // bins draw there (each with the other's channels masked), which saves
    // the renderer a framebuffer switch; else each into its own.
    const bool beside = bins.Width() == kAtlasWidth && bins.Height() == kAtlasHeight && AttachBins(true);
    if (!beside && !AttachBins(false))
        return;
    if (capture && !beside)
        Capture(quad, aspect, 0);
    {
        ffglex::ScopedFramebufferBinding bind(binFramebuffer, ffglex::restorePrevious);
        if (capture && beside) {
            // The capture is meant for attachment 0 only; without the mask it could write
            // undefined values into the bins attached beside it.
            glColorMaski(1, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            Capture(quad, aspect, binFramebuffer);
            // Has to be on again before the clear below, because glClearBufferfv obeys the colour
            // mask.
            glColorMaski(1, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
        // Protects the atlas just captured from the binning pass, which is meant for attachment 1
        // alone.
        glColorMaski(0, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        const DebrisDrawUniforms& u = binUniforms;
        PassBinding pass(binProgram, {});
        pieceInputs(pass, u);
        u.tileUV.Set(tileUV[0], tileUV[1]);
        u.pixelUV.Set(1.0f / static_cast<float>(outputSize[0]), 1.0f / static_cast<float>(outputSize[1]));
        u.tileCount.Set(static_cast<float>(tilesX), static_cast<float>(tilesY));
        // One pixel per tile. The texture can be larger than this, in which case only its lower
        // left corner is used.
        glViewport(0, 0, tilesX, tilesY);
        const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The pieces are added up, so marks left from the last frame would be counted in with the
        // new ones.
        glClearBufferfv(GL_COLOR, 1, zero);
        {
            // Each piece adds its bit to the tiles it touches.
            const ScopedAdditiveBlend blend(1);
            glBindVertexArray(quad.VertexArray());
            // One quad of two triangles per piece. Triangles that share an edge do not both cover
            // a pixel on it, so a piece is not added twice to a tile along the diagonal.
            glDrawArraysInstanced(GL_TRIANGLES, 0, 6, kPieces);
            glBindVertexArray(0);
        }
        // The mask is context state, not part of the framebuffer; left off, it would also stop the
        // draws into the output below.
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    // The passes above set viewports of their own size. The output framebuffer is bound again
    // already, as the scoped binding ended with the block, so the atlas and the bins can now be
    // sampled.
    output.Apply();

    // The effect image alone everywhere, then the tiles that pieces can touch
    // drawn over it with their pieces.
    const struct {
        // References, so that the table copies neither programs nor uniform sets. The address also
        // tells the two draws apart in the loop.
        const ffglex::ShaderProgram& program;
        const DebrisDrawUniforms& u;
    } draws[2] = {{emptyProgram, emptyUniforms}, {debrisDrawProgram[shape], drawUniforms[shape]}};
    // The order matters: the full-screen draw would cover the pieces if it came second.
    for (const auto& [program, u] : draws) {
        PassBinding pass(program, {{u.fxTex, TargetTexture()},
                                   {u.atlasTex, textures.atlas[debrisIndex].Texture()},
                                   {u.s0Tex, set[0].Texture()},
                                   {u.s1Tex, set[1].Texture()},
                                   {u.s2Tex, set[2].Texture()},
                                   {u.s3Tex, set[3].Texture()},
                                   {u.binTex, bins.Texture()},
                                   {u.reachTex, reach.Texture()}});
        u.Set(mat, aspect, debrisTime, dt);
        u.tileUV.Set(tileUV[0], tileUV[1]);
        if (&program == &emptyProgram) {
            quad.Draw();
            continue;
        }
        u.tileColumns.Set(tilesX);
        glBindVertexArray(quad.VertexArray());
        // One instance per tile, so 3 x 3 tiles draw 9 quads.
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, tilesX * tilesY);
        glBindVertexArray(0);
    }
}

// Needs the context current, as it deletes GL objects. With debrisFailed cleared, a later
// PrepareDebris may try the build again; the clock, the frame count and the set index keep their
// values.
void DebrisStage::Release()
{
    ReleasePrograms();
    debrisFailed = false;
    ReleaseSharedTarget(debrisTarget);
    textures.Release();
    reach.Release();
    ReleaseBins();
    debrisSize[0] = debrisSize[1] = 0;
}

void DebrisStage::ReleaseBins()
{
    bins.Release();
    if (binFramebuffer != 0)
        glDeleteFramebuffers(1, &binFramebuffer);
    binFramebuffer = 0;
    // Zero tile counts make the next PrepareDebris create the bins again.
    tilesX = tilesY = 0;
}

}  // namespace fx
