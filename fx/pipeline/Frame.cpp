// The frame of FXBase: builds the pipeline programs, runs the stages of every
// frame around the effect's main program (the table kFrameStages), and
// releases everything.
#include <algorithm>
#include <cmath>
#include <optional>

#include "fx/FXBase.h"
#include "fx/diagnostics/PassTiming.h"
#include "fx/pipeline/PassMath.h"
#include "gl/ScopedBindings.h"
#include "quickstart/FragmentSource.h"

namespace fx {

namespace {
constexpr int kFieldWidth = 480;
// Four times the field's width: portrait outputs up to 1:4 keep square field
// texels, taller ones are squeezed instead of allocating up to 16384 rows.
constexpr int kMaxFieldHeight = 4 * kFieldWidth;
}

FFResult FXBase::Init()
{
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    // In a fixed order; the first program that fails ends Init.
    if (!maskField.BuildMaskAndBlur())
        return FF_FAIL;
    if (motionEnabled && !motionField.Build())
        return FF_FAIL;
    if (stateEnabled && !memoryPass.Build(vertexCode, ffglqs::GenerateFragmentSource(*this, stateSource)))
        return FF_FAIL;
    if (preEnabled && !prePass.Build(vertexCode, ffglqs::GenerateFragmentSource(*this, preSource)))
        return FF_FAIL;
    if (echoCount > 0 && !echoRing.Build())
        return FF_FAIL;
    if (!physics.BuildPhysics() || !stabilisation.Build() || !maskField.BuildSmoothing())
        return FF_FAIL;
    if (genericInertia && !physics.BuildInertia())
        return FF_FAIL;
    if (!relief.Build())
        return FF_FAIL;
    mainUniforms.Locate(shader);
    // Drawing the taps by screen cells needs the marking programs and
    // viewport arrays; without them the taps variant draws the whole target.
    const bool cells = genericInertia && InertiaTiles::Supported() && inertiaTiles.Build();
    if (!mainVariants.Build(*this, shader, mainUniforms, quad, MainPassUnits(), cells ? &inertiaTiles : nullptr))
        return FF_FAIL;
    if (!blockPassSource.empty() &&
        !blockValues.Build(vertexCode, ffglqs::GenerateFragmentSource(*this, blockPassSource), quad))
        return FF_FAIL;
    // Programs a frame may come to need are built now too, so that no frame
    // compiles one; a failure here only switches their stage off (the frame
    // then renders without the reveal, unscaled or without debris).
    if (revealEnabled)
        reveal.BuildProgram();
    scaledOutput.BuildProgram();
    debrisStage.Build(quad);
    DrawPassesOnce();
    return FF_SUCCESS;
}

void FXBase::DrawPassesOnce()
{
    // The stand-ins have the formats a frame meets (an 8-bit input, float
    // fields, not powers of two like most inputs), because the renderer
    // compiles a program per format and sampler state. The fields are a few
    // texels a side, powers of two where the first frame's are (StandInSide),
    // so that the draws cost their compiles and hardly any pixels.
    // Programs another instance of this context holds were drawn by it at its
    // own initialisation; drawing them again only costs time and driver memory.
    if (stabilisation.ProgramsShared() && reveal.ProgramsShared() && maskField.ProgramsShared() &&
        motionField.ProgramsShared() && physics.ProgramsShared() && relief.ProgramsShared())
        return;
    const fx::Viewport saved = fx::Viewport::Current();
    const int rows = FieldRows(saved);
    ffglex::FramebufferTexture standIn;
    fx::FieldFrame f;
    f.texelX = 1.0f / static_cast<float>(kFieldWidth);
    f.texelY = 1.0f / static_cast<float>(rows);
    bool remade = false;
    if (standIn.Initialise(3, 3, GL_RGBA8) &&
        EnsureFieldTextures(StandInSide(kFieldWidth, kGradientMargin), StandInSide(rows, kGradientMargin)) &&
        stabilisation.EnsureTextures(3, 3, remade)) {
        stabilisation.Run(quad, standIn.Texture(), 0.5f);
        if (revealEnabled && reveal.Prepare(3, 3))
            reveal.Run(quad, stabilisation.Output(), 0.5f, 0.9f);
        f.input = stabilisation.Output().Newest().Texture();
        const MotionStep motion{motionField, 0.5f, 0.9f};
        // The smoothing with the physics's neighbour inputs beside it, as
        // frames draw it, then without them, and the physics's own copy of
        // them after it. "Full Frame" blurs with a program of its own: drawn
        // too.
        const NeighbourCopy neighbours = physics.NeighboursToCopy();
        if (maskField.Run(quad, f, 0.0f, 0.12f, 0.5f, motionEnabled ? &motion : nullptr, &neighbours))
            physics.NeighboursWritten();
        // The physics with the looks' relief beside its gradients, then the
        // relief pass on its own and the physics without it.
        const bool reliefMade = relief.EnsureTextures(fieldWidth, fieldHeight);
        physics.Run(quad, f, maskField.Smoothed().Newest().Texture(), 1.0f / 60.0f, 1.0f,
                    reliefMade ? relief.Targets() : ReliefTargets{});
        if (reliefMade)
            relief.Run(quad, maskField.Smoothed().Newest().Texture(), f.texelX, f.texelY);
        maskField.Run(quad, f, 2.0f, 0.12f, 0.5f, motionEnabled ? &motion : nullptr);
        physics.Run(quad, f, maskField.Smoothed().Newest().Texture(), 1.0f / 60.0f, 1.0f);
        if (physics.HasInertiaField())
            physics.RunInertia(quad, 1.0f);
    }
    standIn.Release();
    stabilisation.ReleaseTextures();
    relief.ReleaseTextures();
    reveal.ReleaseTextures();
    fieldWidth = fieldHeight = 0;  // the first frame makes the fields afresh
    saved.Apply();
}

void FXBase::Clean()
{
    maskField.Release();
    motionField.Release();
    reveal.Release();
    stabilisation.Release();
    physics.Release();
    relief.Release();
    scaledOutput.Release();
    echoRing.Release();
    prePass.Release();
    memoryPass.Release();
    fx::PerfReleaseQueries(perfLog);
    debrisStage.Release();
    mainVariants.Release();
    inertiaTiles.Release();
    blockValues.Release();
    fieldWidth = fieldHeight = 0;
}

bool FXBase::EnsureFieldTextures(int width, int height)
{
    if (fieldWidth == width && fieldHeight == height && maskField.HasTextures())
        return true;
    fieldWidth = fieldHeight = 0;
    if (!maskField.MakeTextures(width, height))
        return false;
    if (motionEnabled && !motionField.MakeTextures(width, height))
        return false;
    if (!physics.MakeTextures(width, height, genericInertia))
        return false;
    fieldWidth = width;
    fieldHeight = height;
    lastFrameTime.reset();  // the next frame interval is 1/60
    return true;
}

int FXBase::FieldRows(const fx::Viewport& host) const
{
    const FFGLViewportStruct& stored = GetViewport();
    const bool storedKnown = stored.width != 0 && stored.height != 0;
    const uint32_t fieldW = storedKnown ? stored.width : static_cast<uint32_t>(std::max(host.width, 0));
    const uint32_t fieldVpH = storedKnown ? stored.height : static_cast<uint32_t>(std::max(host.height, 0));
    return std::min({fx::FieldHeight(fieldW, fieldVpH), kMaxFieldHeight, std::max(16, maxTextureSize)});
}

// The frame's stages in the order they run. Reads and publishes name the
// resources (fx/pipeline/Stages.h); a row's own previous output is history
// and not listed. The frame start publishes the input and both clocks as the
// last frame left them (kFrameStartPublishes).
const FXBase::StageRow FXBase::kFrameStages[kStageCount] = {
    // Input stabilisation and the motion reveal, when the scope or the
    // reveal asks for them; otherwise the host's input stays the working input.
    {Stage::Stabilisation, "stabilisation", kPassStab, res::kInput | res::kPreviousDt, res::kInput | res::kReveal,
     nullptr,
     [](FXBase& e, FrameState& f) {
         const bool ran = e.RunStabilisation(f);
         f.host.Apply();
         return ran;
     }},
    // The fields run with the previous frame's interval. The mask pass
    // writes the motion field too (when the effect has one), from the same
    // input samples; the smoothing writes the physics's neighbour inputs
    // beside the field (the field's g and the body's velocity, the physics
    // row's history), which saves the physics a pass.
    {Stage::MaskField, "mask and motion fields", kPassFields, res::kInput | res::kPreviousDt,
     res::kMask | res::kMotion, nullptr,
     [](FXBase& e, FrameState& f) {
         const MotionStep motion{e.motionField, f.params.motionSens,
                                 DecayPerFrame(f.params.motionDecay, f.previousDt)};
         const NeighbourCopy neighbours = e.physics.NeighboursToCopy();
         if (e.maskField.Run(e.quad, f.field, f.params.MaskMode(), f.params.lumaKey,
                             MaskSmoothingAmin(f.params.edgeSmooth, f.previousDt), e.motionEnabled ? &motion : nullptr,
                             &neighbours))
             e.physics.NeighboursWritten();
         return true;
     }},
    // This frame's interval, from the host time of the last frame.
    {Stage::FrameClock, "frame clock", kPassFields, res::kPreviousDt, res::kFrameDt, nullptr,
     [](FXBase& e, FrameState& f) {
         f.frameDt = e.AdvanceFrameClock(f.hostTime);
         return true;
     }},
    // With a 3D look on, the gradients pass writes the looks' relief beside
    // its own output, which saves the relief row its pass.
    {Stage::Physics, "physics", kPassFields, res::kMask | res::kFrameDt, res::kPhysics, nullptr,
     [](FXBase& e, FrameState& f) {
         const bool look = e.LooksNeedRelief(f) && e.relief.EnsureTextures(e.fieldWidth, e.fieldHeight);
         e.relief.WrittenByGradients(e.physics.Run(e.quad, f.field, e.maskField.Smoothed().Newest().Texture(),
                                                   f.frameDt, f.params.inertia,
                                                   look ? e.relief.Targets() : fx::ReliefTargets{}));
         return true;
     }},
    // The inertia field, which big outputs read instead of the inertia taps.
    {Stage::Inertia, "inertia", kPassFields, res::kPhysics, res::kInertia,
     [](const FXBase& e, const FrameState& f) {
         return f.bigOutput && f.params.inertia > 0.0f && e.physics.HasInertiaField();
     },
     [](FXBase& e, FrameState& f) {
         e.physics.RunInertia(e.quad, InertiaAspect(f.vpW, f.vpH));
         return true;
     }},
    // The 3D looks' gradients, when a look is on: the studio look, or the
    // volume shading of an effect whose text calls it.
    {Stage::Relief, "relief", kPassFields, res::kMask, res::kRelief,
     [](const FXBase& e, const FrameState& f) { return e.LooksNeedRelief(f); },
     [](FXBase& e, FrameState& f) {
         return e.relief.EnsureTextures(e.fieldWidth, e.fieldHeight) &&
                e.relief.Run(e.quad, e.maskField.Smoothed().Newest().Texture(), f.field.texelX, f.field.texelY);
     }},
    // The effect's hook after the physics.
    {Stage::PhysicsDone, "physics done", kPassFields, res::kPhysics | res::kInertia, 0, nullptr,
     [](FXBase& e, FrameState& f) {
         f.host.Apply();
         e.OnPhysicsDone();
         return true;
     }},
    {Stage::PastFrames, "past frames", kPassHist, res::kInput, res::kPastFrames,
     [](const FXBase& e, const FrameState&) { return e.echoCount > 0; },
     [](FXBase& e, FrameState& f) {
         e.echoRing.Capture(e.quad, f.field, e.echoCount, e.echoScale, static_cast<int>(f.vpW),
                            static_cast<int>(f.vpH), f.hostTime,
                            CaptureDelay(f.params.hasDelay, f.params.delay, e.echoDelay));
         f.host.Apply();
         return true;
     }},
    // The effect's pre-pass and memory pass see the bar clock before the wrap.
    {Stage::Pre, "pre", kPassPre, res::kInput | res::kMask | res::kMotion | res::kPhysics | res::kBarBeforeWrap,
     res::kPre, [](const FXBase& e, const FrameState&) { return e.preEnabled; },
     [](FXBase& e, FrameState& f) {
         e.prePass.Run(e, e.quad, e.EffectPassInputsOf(f), f.renderW, f.renderH, e.preScale, e.preMaxPixels,
                       e.preFixedWidth, e.preFixedHeight);
         f.host.Apply();
         return true;
     }},
    {Stage::State, "state", kPassState,
     res::kInput | res::kMask | res::kMotion | res::kPhysics | res::kPre | res::kBarBeforeWrap, res::kState,
     [](const FXBase& e, const FrameState&) { return e.stateEnabled; },
     [](FXBase& e, FrameState& f) {
         e.memoryPass.Run(e, e.quad, e.EffectPassInputsOf(f), e.preEnabled ? &e.prePass : nullptr, e.stateScale,
                          e.stateIterations, static_cast<int>(f.vpW), static_cast<int>(f.vpH), f.hostTime);
         f.host.Apply();
         return true;
     }},
    // The debris stage takes the main pass when "Material" and "Debris" ask
    // for it and it can run; else the scaled target or the host's
    // framebuffer. Then the program for the frame.
    {Stage::MainTarget, "main target", kPassMain, 0, res::kMainTarget, nullptr,
     [](FXBase& e, FrameState& f) { return e.ChooseMainTarget(f); }},
    // The main pass sees the bar clock after this frame's wrap check.
    {Stage::BarClock, "bar clock", kPassMain, res::kBarBeforeWrap, res::kBarClock, nullptr,
     [](FXBase& e, FrameState& f) {
         f.barClock = e.AdvanceBarClock();
         return true;
     }},
    // Without block values the frame draws with the full program.
    {Stage::BlockValues, "block values", kPassMain, res::kInput | res::kMotion | res::kMainTarget,
     res::kBlockValues, [](const FXBase&, const FrameState& f) { return f.variant.blocks; },
     [](FXBase& e, FrameState& f) {
         if (e.RunBlockPass(f))
             return true;
         f.variant = ProgramVariant{};
         return false;
     }},
    // The screen cells whose pixels the inertia (taps or low-pass field) can
    // move, when the frame's program is a taps or field variant with a Still
    // twin; the main pass then draws the inertia over those cells only. For
    // the studio look also the cells where its tube can show, from the mask
    // field.
    {Stage::InertiaCells, "inertia cells", kPassMain, res::kPhysics | res::kMask | res::kMainTarget,
     res::kInertiaCells,
     [](const FXBase& e, const FrameState& f) { return e.mainVariants.DrawsByCells(f.variant); },
     [](FXBase& e, FrameState& f) {
         f.cells = e.MarkInertiaCells(f);
         f.host.Apply();
         return f.cells;
     }},
    {Stage::Main, "main", kPassMain,
     MainInputResources() | res::kMainTarget | res::kBarClock | res::kInertiaCells, res::kOutput, nullptr,
     [](FXBase& e, FrameState& f) {
         e.RunMainPass(f);
         return true;
     }},
    {Stage::Blit, "blit", kPassBlit, res::kOutput, res::kOutput,
     [](const FXBase&, const FrameState& f) { return f.scaled; },
     [](FXBase& e, FrameState& f) {
         f.host.Apply();
         e.scaledOutput.Blit(e.quad);
         return true;
     }},
    // The pieces and the effect image into the host's framebuffer.
    {Stage::Debris, "debris", kPassDebris,
     res::kOutput | res::kMask | res::kMotion | res::kPhysics | res::kFrameDt, res::kOutput,
     [](const FXBase&, const FrameState& f) { return f.debris; },
     [](FXBase& e, FrameState& f) {
         e.RunDebris(f);
         return true;
     }},
};

FFResult FXBase::Render(ProcessOpenGLStruct* frameRecord)
{
    FrameState fs;
    if (!BeginFrame(frameRecord, fs))
        return FF_FAIL;
    RunStages(kFrameStages, kStageCount, *this, fs, lastStages);
    EndFrame(fs);
    return FF_SUCCESS;
}

bool FXBase::BeginFrame(ProcessOpenGLStruct* frameRecord, FrameState& fs)
{
    const FFGLTextureStruct* first = FirstInput(frameRecord);
    if (!first)
        return false;  // nothing to draw from; nothing is touched
    // A handle GL cannot sample (deleted, never made, another kind of
    // texture) fails the frame before anything is bound or drawn.
    int textureW = 0, textureH = 0;
    if (first->Width == 0 || first->Height == 0 || !InputTextureSize(first->Handle, textureW, textureH))
        return false;
    // The texture's hardware size is never taken larger than the texture
    // really is: a record claiming more would size the stabilisation pair.
    fs.hostInput = first->Handle;
    fs.inputHardwareW = std::min(first->HardwareWidth, static_cast<uint32_t>(textureW));
    fs.inputHardwareH = std::min(first->HardwareHeight, static_cast<uint32_t>(textureH));
    fs.field.input = first->Handle;
    fs.field.maxU = static_cast<float>(first->Width) / static_cast<float>(fs.inputHardwareW);
    fs.field.maxV = static_cast<float>(first->Height) / static_cast<float>(fs.inputHardwareH);

    // The field follows the stored viewport; a side of 0 there is unknown and
    // the GL viewport stands in. Very tall, narrow outputs (LED columns) get
    // a field squeezed vertically to at most kMaxFieldHeight rows.
    fs.host = Viewport::Current();
    const int fieldH = FieldRows(fs.host);
    if (!EnsureFieldTextures(kFieldWidth, fieldH))
        return false;
    fs.field.texelX = 1.0f / static_cast<float>(kFieldWidth);
    fs.field.texelY = 1.0f / static_cast<float>(fieldH);

    fs.params = FrameParams::Read(*this, volumeParam);
    fs.vpW = static_cast<uint32_t>(std::max(fs.host.width, 0));
    fs.vpH = static_cast<uint32_t>(std::max(fs.host.height, 0));

    // Timing: the frame starts here.
    PerfFrameBegin(perfLog);
    fs.renderScale = RenderScaleFactor(fs.params.renderScale, fs.params.hasRenderScale, fs.vpW, fs.vpH);
    fs.renderW = RenderSize(static_cast<int>(fs.vpW), fs.renderScale);
    fs.renderH = RenderSize(static_cast<int>(fs.vpH), fs.renderScale);
    fs.bigOutput = genericInertia && static_cast<double>(fs.renderW) * fs.renderH > 4000000.0;
    lastRenderWidth = fs.renderW;
    lastRenderHeight = fs.renderH;

    // Both clocks as the last frame left them.
    fs.hostTime = GetHostTime();
    fs.previousDt = fs.frameDt = frameDt;
    fs.barBeforeWrap = fs.barClock = barCount + GetBarPhase();
    return true;
}

void FXBase::EndFrame(const FrameState& fs)
{
    PassReport();
    PerfFrameEnd(perfLog, fs.vpW, fs.vpH, fs.renderScale);
}

bool FXBase::RunStabilisation(FrameState& fs)
{
    const FrameParams& frameParams = fs.params;
    const bool revealRequested = revealEnabled && frameParams.RevealRequested();
    if (!(frameParams.PersonScope() && frameParams.edgeSmooth > 0.001f) && !revealRequested) {
        stabilisation.Pause();
        return false;
    }
    if (stabilisation.Resume(revealRequested))
        reveal.RestartWarmUp();

    int w = std::max<int>(1, static_cast<int>(fs.inputHardwareW));
    int h = std::max<int>(1, static_cast<int>(fs.inputHardwareH));
    if (fs.renderScale < 0.999f) {
        w = std::min(w, fs.renderW);
        h = std::min(h, fs.renderH);
    }
    bool remade = false;
    if (!stabilisation.EnsureTextures(w, h, remade))
        return false;  // skipped this fs; the host's input stays the working input
    if (remade) {
        reveal.ReleaseTextures();
        reveal.RestartWarmUp();
    }
    const bool revealReady = revealRequested && reveal.Prepare(w, h);

    stabilisation.Run(quad, fs.hostInput, SmoothingAmin(frameParams.edgeSmooth, fs.previousDt));
    fs.field.input = stabilisation.Output().Newest().Texture();

    if (revealReady)
        reveal.Run(quad, stabilisation.Output(), RevealThreshold(frameParams.revealSens),
                   DecayPerFrame(frameParams.revealDecay, fs.previousDt));
    return true;
}

float FXBase::AdvanceFrameClock(double now)
{
    frameDt = fx::FrameDt(lastFrameTime, now);
    lastFrameTime = now;
    return frameDt;
}

float FXBase::AdvanceBarClock()
{
    // A phase that falls back by more than half a bar starts the next bar.
    const float phase = GetBarPhase();
    if (phase < lastBarPhase - 0.5f)
        barCount += 1.0f;
    lastBarPhase = phase;
    return barCount + phase;
}

bool FXBase::ChooseMainTarget(FrameState& fs)
{
    fs.debrisRow = DebrisMaterialRow(fs.params.material, ownMaterial);
    fs.debris = fs.params.DebrisRequested() &&
                   debrisStage.PrepareDebris(fs.renderW, fs.renderH, fs.host.width, fs.host.height);
    fs.scaled = !fs.debris && fs.renderScale < 0.999f && scaledOutput.Prepare(fs.renderW, fs.renderH);
    fs.target = MainTarget{};  // the host's framebuffer
    if (fs.debris)
        fs.target = {debrisStage.TargetFramebuffer(), debrisStage.Width(), debrisStage.Height()};
    else if (fs.scaled)
        fs.target = {scaledOutput.Framebuffer(), scaledOutput.Width(), scaledOutput.Height()};
    fs.variant = fullProgramOnly ? ProgramVariant{}
                                    : mainVariants.Choose(fs.params.studio3D, fs.params.volume3D,
                                                          fs.bigOutput, true);
    return true;
}

EffectPassInputs FXBase::EffectPassInputsOf(const FrameState& fs) const
{
    EffectPassInputs inputs;
    inputs.field = &fs.field;
    inputs.maskField = maskField.Smoothed().Newest().Texture();
    inputs.motionField = motionEnabled ? motionField.Field().Newest().Texture() : 0;
    inputs.physField = physics.Body().Newest().Texture();
    inputs.beatClock = fs.barBeforeWrap;
    return inputs;
}

MainPassUnits FXBase::MainPassUnits() const
{
    fx::MainPassUnits units;
    units.motion = motionEnabled;
    units.reveal = revealEnabled;
    units.echoes = echoCount > 0;
    units.state = stateEnabled;
    units.pre = preEnabled;
    units.preFormat = PreFormat(preFixedWidth);
    return units;
}

void FXBase::RunDebris(const FrameState& fs)
{
    DebrisFrame pieces;
    pieces.amount = fs.params.debris;
    pieces.collide = fs.params.collide;
    pieces.ground = fs.params.ground;
    pieces.inertia = fs.params.inertia;
    pieces.row = fs.debrisRow;
    pieces.frameDt = fs.frameDt;
    pieces.useMotion = motionEnabled;
    pieces.physTex = physics.Body().Newest().Texture();
    pieces.maskField = maskField.Smoothed().Newest().Texture();
    pieces.motionField = motionEnabled ? motionField.Field().Newest().Texture() : 0;  // the stage falls back
    debrisStage.RenderDebris(quad, pieces, fs.host);
}

bool FXBase::RunBlockPass(const FrameState& fs)
{
    // The main program's resolution: the target's size, or what the frame
    // cycle sent.
    const MainTarget& mainTarget = fs.target;
    float width = static_cast<float>(mainTarget.width), height = static_cast<float>(mainTarget.height);
    if (mainTarget.framebuffer == 0) {
        width = static_cast<float>(GetViewport().width);
        height = static_cast<float>(GetViewport().height);
    }
    if (!blockValues.IsReady() || !motionEnabled)
        return false;
    const auto sizeParam = GetParam(blockParam);
    if (!sizeParam)
        return false;
    // The wrapper moves a sample position by at most 0.02 x "Inertia" uv.
    const float inertia = genericInertia ? fs.params.inertia : 0.0f;
    const float reach = inertia > 0.0f ? 0.0201f * inertia : 0.0f;
    BlockGrid grid;
    if (!BlockGridFor(width, height, std::max(sizeParam->GetValue(), blockMinimum), reach, blockTexels,
                      maxTextureSize, grid) ||
        !blockValues.Prepare(grid, blockTexels))
        return false;
    ffglex::ShaderProgram& program = blockValues.Program();
    const EffectUniforms& u = blockValues.Uniforms();
    ffglex::ScopedProgramBinding bound(program.ProgramId());
    SendDefaultUniforms(program);
    SendParams(program);
    u.resolution.Set(width, height);
    u.maxUV.Set(fs.field.maxU, fs.field.maxV);
    TextureUnits units;
    u.Bind(units, MainInput::Input, fs.field.input);
    u.Bind(units, MainInput::Motion, motionField.Field().Newest().Texture());
    blockValues.Draw(quad);
    return true;
}

bool FXBase::MarkInertiaCells(const FrameState& fs)
{
    // The cells cover the viewport the main pass draws in; the taps' reach
    // follows the program's resolution (as in RunBlockPass).
    const MainTarget& mainTarget = fs.target;
    const bool offscreen = mainTarget.framebuffer != 0;
    const int width = offscreen ? mainTarget.width : fs.host.width;
    const int height = offscreen ? mainTarget.height : fs.host.height;
    const float resolutionX = static_cast<float>(offscreen ? mainTarget.width : static_cast<int>(GetViewport().width));
    const float resolutionY =
        static_cast<float>(offscreen ? mainTarget.height : static_cast<int>(GetViewport().height));
    if (!inertiaTiles.IsReady() || !inertiaTiles.Prepare(width, height))
        return false;
    const ffglex::FramebufferTexture& body = physics.Body().Newest();
    const float lowPassAspect = fs.variant.inertia == InertiaSource::Field ? InertiaAspect(fs.vpW, fs.vpH) : -1.0f;
    // The studio look's tube cells too, when there are programs without the
    // tube and the tube's noise and width stay within the marks' window.
    const ffglex::FramebufferTexture& mask = maskField.Smoothed().Newest();
    const bool tube = fs.variant.studio3D && mainVariants.Cells(fs.variant).tapsNoTube &&
                      fs.params.studio3D <= 1.0f && std::isfinite(GetTime());
    inertiaTiles.Mark(quad, body.Texture(), body.Width(), body.Height(), resolutionX, resolutionY, fs.params.inertia,
                      lowPassAspect, tube ? mask.Texture() : 0, mask.Width(), mask.Height());
    return true;
}

void FXBase::RunMainPass(const FrameState& fs)
{
    lastVariant = fs.variant;
    // Without a target the effect draws straight into the host's framebuffer
    // with the host's viewport; else into the cleared target, the scaled or
    // the debris stage's.
    const MainTarget& mainTarget = fs.target;
    const bool offscreen = mainTarget.framebuffer != 0;
    std::optional<ffglex::ScopedFramebufferBinding> target;
    if (offscreen) {
        target.emplace(mainTarget.framebuffer, ffglex::restorePrevious);
        glViewport(0, 0, mainTarget.width, mainTarget.height);
        const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, zero);
    }

    // One program over the whole target, or the two that share it by cells:
    // the taps over the marked cells, the Still twin over the others; for
    // the studio look each also without the tube, over the cells where the
    // tube cannot show.
    auto drawWith = [&](MainVariants::Variant* variant, bool marked, int tube) {
        // The frame cycle set the built-in and parameter uniforms on the full
        // program; a variant gets them here.
        ffglex::ShaderProgram& program = variant ? variant->program : shader;
        const EffectUniforms& u = variant ? variant->uniforms : mainUniforms;
        ffglex::ScopedProgramBinding bound(program.ProgramId());
        if (variant) {
            SendDefaultUniforms(program);
            SendParams(program);
        }
        TextureUnits units;
        u.Bind(units, MainInput::Input, fs.field.input);
        u.maxUV.Set(fs.field.maxU, fs.field.maxV);
        u.fieldTexel.Set(fs.field.texelX, fs.field.texelY);
        if (offscreen)
            u.resolution.Set(static_cast<float>(mainTarget.width), static_cast<float>(mainTarget.height));
        u.Bind(units, MainInput::Mask, maskField.Smoothed().Newest().Texture());
        u.beatClock.Set(fs.barClock);
        if (motionEnabled)
            u.Bind(units, MainInput::Motion, motionField.Field().Newest().Texture());
        u.Bind(units, MainInput::Physics, physics.Body().Newest().Texture());
        u.Bind(units, MainInput::StudioRelief, relief.Studio().Texture());
        u.Bind(units, MainInput::VolumeRelief, relief.Volume().Texture());
        if (genericInertia) {
            if (fs.bigOutput)
                u.Bind(units, MainInput::Inertia, physics.InertiaField().Texture());
            u.inertiaPre.Set(fs.bigOutput ? 1.0f : 0.0f);
        }
        if (fs.variant.blocks) {
            u.Bind(units, MainInput::Blocks, blockValues.Texture());
            const BlockGrid& grid = blockValues.Grid();
            u.blockOrigin.Set(static_cast<float>(grid.originX), static_cast<float>(grid.originY));
            u.blockTexels.Set(blockValues.TexelsPerBlock());
        }
        if (revealEnabled && reveal.Field().Newest().FramebufferId() != 0)
            u.Bind(units, MainInput::Reveal, reveal.Field().Newest().Texture());
        // Frame memory: past frames, the memory and the pre-pass.
        if (echoCount > 0)
            echoRing.BindMain(u, units, echoCount, fs.hostTime);
        if (stateEnabled)
            memoryPass.Bind(u, units);
        if (preEnabled)
            prePass.Bind(u, units);
        if (brandEnabled)
            OnBrandBind(program.ProgramId());
        OnBeforeMainDraw();
        if (variant && variant->cells && fs.cells)
            inertiaTiles.Draw(variant->cellUniforms, quad, marked, tube);
        else
            quad.Draw();
        OnAfterMainDraw();
        if (brandEnabled)
            OnBrandRelease();
    };
    const MainVariants::CellPair cells = fs.cells ? mainVariants.Cells(fs.variant) : MainVariants::CellPair{};
    if (cells.taps && cells.tapsNoTube && inertiaTiles.TubeMarked()) {
        // The studio look's tube only over the cells where it can show.
        drawWith(cells.taps, true, 1);
        drawWith(cells.tapsNoTube, true, 0);
        drawWith(cells.still, false, 1);
        drawWith(cells.stillNoTube, false, 0);
        return;
    }
    if (cells.taps) {
        drawWith(cells.taps, true, -1);
        drawWith(cells.still, false, -1);
        return;
    }
    // A taps variant built for the cells draws only through them; without
    // this frame's marks the full program draws the taps everywhere.
    MainVariants::Variant* variant = mainVariants.Find(fs.variant);
    drawWith(variant && variant->cells ? nullptr : variant, false, -1);
}

}  // namespace fx
