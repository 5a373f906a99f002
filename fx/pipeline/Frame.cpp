// The frame of FXBase: builds the pipeline programs, runs the passes of every
// frame around the effect's main program, and releases everything.
#include <algorithm>
#include <optional>

#include "fx/FXBase.h"
#include "fx/diagnostics/PassTiming.h"
#include "fx/pipeline/PassMath.h"
#include "gl/ScopedBindings.h"
#include "quickstart/FragmentSource.h"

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
    if (!mainVariants.Build(*this, shader, quad, MainPassUnits()))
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
    // fields of the first frame's size, not powers of two like most inputs),
    // because the renderer compiles a program per format and sampler state.
    // Programs another instance of this context holds were drawn by it at its
    // own initialisation; drawing them again only costs time and driver memory.
    if (stabilisation.ProgramsShared() && reveal.ProgramsShared() && maskField.ProgramsShared() &&
        motionField.ProgramsShared() && physics.ProgramsShared())
        return;
    const fx::Viewport saved = fx::Viewport::Current();
    const int rows = FieldRows(saved);
    ffglex::FramebufferTexture standIn;
    fx::FieldFrame f;
    f.texelX = 1.0f / static_cast<float>(kFieldWidth);
    f.texelY = 1.0f / static_cast<float>(rows);
    bool remade = false;
    if (standIn.Initialise(3, 3, GL_RGBA8) && EnsureFieldTextures(kFieldWidth, rows) &&
        stabilisation.EnsureTextures(3, 3, remade)) {
        stabilisation.Run(quad, standIn.Texture(), 0.5f);
        if (revealEnabled && reveal.Prepare(3, 3))
            reveal.Run(quad, stabilisation.Output(), 0.5f, 0.9f);
        f.input = stabilisation.Output().Newest().Texture();
        maskField.Run(quad, f, 0.0f, 0.12f, 0.5f);
        if (motionEnabled)
            motionField.Run(quad, f, 0.5f, 0.9f);
        physics.Run(quad, f, maskField.Smoothed().Newest().Texture(), 1.0f / 60.0f, 1.0f);
        if (physics.HasInertiaField())
            physics.RunInertia(quad, 1.0f);
    }
    standIn.Release();
    stabilisation.ReleaseTextures();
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
    scaledOutput.Release();
    echoRing.Release();
    prePass.Release();
    memoryPass.Release();
    fx::PerfReleaseQueries(perfLog);
    debrisStage.Release();
    mainVariants.Release();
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

FFResult FXBase::Render(ProcessOpenGLStruct* frameRecord)
{
    const FFGLTextureStruct* first = FirstInput(frameRecord);
    if (!first)
        return FF_FAIL;  // nothing to draw from; nothing is touched
    // A handle GL cannot sample (deleted, never made, another kind of
    // texture) fails the frame before anything is bound or drawn.
    int textureW = 0, textureH = 0;
    if (first->Width == 0 || first->Height == 0 || !fx::InputTextureSize(first->Handle, textureW, textureH))
        return FF_FAIL;
    // The texture's hardware size is never taken larger than the texture
    // really is: a record claiming more would size the stabilisation pair.
    FFGLTextureStruct input = *first;
    input.HardwareWidth = std::min(input.HardwareWidth, static_cast<uint32_t>(textureW));
    input.HardwareHeight = std::min(input.HardwareHeight, static_cast<uint32_t>(textureH));

    fx::FieldFrame fieldFrame;
    fieldFrame.input = input.Handle;
    fieldFrame.maxU = static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth);
    fieldFrame.maxV = static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight);

    // The field follows the stored viewport; a side of 0 there is unknown and
    // the GL viewport stands in. Very tall, narrow outputs (LED columns) get
    // a field squeezed vertically to at most kMaxFieldHeight rows.
    const fx::Viewport host = fx::Viewport::Current();
    const int fieldH = FieldRows(host);
    if (!EnsureFieldTextures(kFieldWidth, fieldH))
        return FF_FAIL;
    fieldFrame.texelX = 1.0f / static_cast<float>(kFieldWidth);
    fieldFrame.texelY = 1.0f / static_cast<float>(fieldH);

    const fx::FrameParams frameParams = fx::FrameParams::Read(*this, volumeParam);
    const uint32_t vpW = static_cast<uint32_t>(std::max(host.width, 0));
    const uint32_t vpH = static_cast<uint32_t>(std::max(host.height, 0));

    // Timing: the frame starts here.
    fx::PerfFrameBegin(perfLog);
    const float scale = fx::RenderScaleFactor(frameParams.renderScale, frameParams.hasRenderScale, vpW, vpH);
    const int renderW = fx::RenderSize(static_cast<int>(vpW), scale);
    const int renderH = fx::RenderSize(static_cast<int>(vpH), scale);
    const bool bigOutput = genericInertia && static_cast<double>(renderW) * renderH > 4000000.0;
    lastRenderWidth = renderW;
    lastRenderHeight = renderH;

    // Timing point "stab": input stabilisation and motion reveal.
    fx::PassMark(fx::kPassStab);
    RunStabilisation(input, scale, renderW, renderH, frameParams, fieldFrame);
    host.Apply();

    // Timing point "fields": mask field and motion field, with the previous
    // frame's interval; then the frame clock; then body physics with this
    // frame's interval.
    fx::PassMark(fx::kPassFields);
    maskField.Run(quad, fieldFrame, frameParams.MaskMode(), frameParams.lumaKey,
                  fx::MaskSmoothingAmin(frameParams.edgeSmooth, frameDt));
    if (motionEnabled)
        motionField.Run(quad, fieldFrame, frameParams.motionSens, fx::DecayPerFrame(frameParams.motionDecay, frameDt));
    AdvanceFrameClock();
    physics.Run(quad, fieldFrame, maskField.Smoothed().Newest().Texture(), frameDt, frameParams.inertia);
    if (bigOutput && frameParams.inertia > 0.0f && physics.HasInertiaField())
        physics.RunInertia(quad, fx::InertiaAspect(vpW, vpH));
    host.Apply();
    OnPhysicsDone();

    // Timing point "hist": past frames.
    fx::PassMark(fx::kPassHist);
    const double now = GetHostTime();
    if (echoCount > 0) {
        echoRing.Capture(quad, fieldFrame, echoCount, echoScale, static_cast<int>(vpW), static_cast<int>(vpH), now,
                         fx::CaptureDelay(frameParams.hasDelay, frameParams.delay, echoDelay));
        host.Apply();
    }
    const fx::EffectPassInputs memoryInputs = EffectPassInputsOf(fieldFrame);
    // Timing point "pre": the effect's pre-pass.
    fx::PassMark(fx::kPassPre);
    if (preEnabled) {
        prePass.Run(*this, quad, memoryInputs, renderW, renderH, preScale, preMaxPixels, preFixedWidth,
                    preFixedHeight);
        host.Apply();
    }
    // Timing point "state": the effect's memory pass.
    fx::PassMark(fx::kPassState);
    if (stateEnabled) {
        memoryPass.Run(*this, quad, memoryInputs, preEnabled ? &prePass : nullptr, stateScale, stateIterations,
                       static_cast<int>(vpW), static_cast<int>(vpH), now);
        host.Apply();
    }

    // Timing point "main": the debris stage takes the main pass when
    // "Material" and "Debris" ask for it and it can run; else the scaled
    // target or the host's framebuffer.
    fx::PassMark(fx::kPassMain);
    const int debrisRow = fx::DebrisMaterialRow(frameParams.material, ownMaterial);
    const bool debris = frameParams.DebrisRequested() &&
                        debrisStage.PrepareDebris(renderW, renderH, host.width, host.height);
    const bool scaled = !debris && scale < 0.999f && scaledOutput.Prepare(renderW, renderH);
    lastFrameScaled = scaled;
    lastFrameDebris = debris;
    MainTarget mainTarget;  // the host's framebuffer
    if (debris)
        mainTarget = {debrisStage.TargetFramebuffer(), debrisStage.Width(), debrisStage.Height()};
    else if (scaled)
        mainTarget = {scaledOutput.Framebuffer(), scaledOutput.Width(), scaledOutput.Height()};
    lastVariant = fullProgramOnly ? fx::ProgramVariant{}
                                  : mainVariants.Choose(frameParams.studio3D, frameParams.volume3D, bigOutput, true);
    if (lastVariant.blocks && !RunBlockPass(fieldFrame, mainTarget, frameParams.inertia))
        lastVariant = fx::ProgramVariant{};
    RunMainPass(fieldFrame, mainTarget, bigOutput, lastVariant);

    // Timing point "blit".
    fx::PassMark(fx::kPassBlit);
    if (scaled) {
        host.Apply();
        scaledOutput.Blit(quad);
    }
    // Timing point "debris": the pieces and the effect image into the host's
    // framebuffer. Then the frame's timing report.
    fx::PassMark(fx::kPassDebris);
    if (debris)
        RunDebris(frameParams, debrisRow, host);
    fx::PassReport();
    fx::PerfFrameEnd(perfLog, vpW, vpH, scale);
    return FF_SUCCESS;
}

void FXBase::RunStabilisation(const FFGLTextureStruct& input, float renderScale, int renderWidth, int renderHeight,
                              const fx::FrameParams& frameParams, fx::FieldFrame& fieldFrame)
{
    const bool revealRequested = revealEnabled && frameParams.RevealRequested();
    if (!(frameParams.PersonScope() && frameParams.edgeSmooth > 0.001f) && !revealRequested) {
        stabilisation.Pause();
        return;
    }
    if (stabilisation.Resume(revealRequested))
        reveal.RestartWarmUp();

    int w = std::max<int>(1, static_cast<int>(input.HardwareWidth));
    int h = std::max<int>(1, static_cast<int>(input.HardwareHeight));
    if (renderScale < 0.999f) {
        w = std::min(w, renderWidth);
        h = std::min(h, renderHeight);
    }
    bool remade = false;
    if (!stabilisation.EnsureTextures(w, h, remade))
        return;  // skipped this frame; the host's input stays the working input
    if (remade) {
        reveal.ReleaseTextures();
        reveal.RestartWarmUp();
    }
    const bool revealReady = revealRequested && reveal.Prepare(w, h);

    stabilisation.Run(quad, input.Handle, fx::SmoothingAmin(frameParams.edgeSmooth, frameDt));
    fieldFrame.input = stabilisation.Output().Newest().Texture();

    if (revealReady)
        reveal.Run(quad, stabilisation.Output(), fx::RevealThreshold(frameParams.revealSens),
                   fx::DecayPerFrame(frameParams.revealDecay, frameDt));
}

void FXBase::AdvanceFrameClock()
{
    const double now = GetHostTime();
    frameDt = fx::FrameDt(lastFrameTime, now);
    lastFrameTime = now;
}

fx::EffectPassInputs FXBase::EffectPassInputsOf(const fx::FieldFrame& fieldFrame) const
{
    // The pre-pass and the memory pass see the bar clock before this frame's
    // wrap check.
    fx::EffectPassInputs inputs;
    inputs.field = &fieldFrame;
    inputs.maskField = maskField.Smoothed().Newest().Texture();
    inputs.motionField = motionEnabled ? motionField.Field().Newest().Texture() : 0;
    inputs.physField = physics.Body().Newest().Texture();
    inputs.beatClock = barCount + GetBarPhase();
    return inputs;
}

fx::MainPassUnits FXBase::MainPassUnits() const
{
    fx::MainPassUnits units;
    units.motion = motionEnabled;
    units.reveal = revealEnabled;
    units.echoes = echoCount > 0;
    units.state = stateEnabled;
    units.pre = preEnabled;
    units.preFormat = fx::PreFormat(preFixedWidth);
    return units;
}

void FXBase::RunDebris(const fx::FrameParams& frameParams, int row, const fx::Viewport& host)
{
    fx::DebrisFrame pieces;
    pieces.amount = frameParams.debris;
    pieces.collide = frameParams.collide;
    pieces.ground = frameParams.ground;
    pieces.inertia = frameParams.inertia;
    pieces.row = row;
    pieces.frameDt = frameDt;
    pieces.useMotion = motionEnabled;
    pieces.physTex = physics.Body().Newest().Texture();
    pieces.maskField = maskField.Smoothed().Newest().Texture();
    pieces.motionField = motionEnabled ? motionField.Field().Newest().Texture() : 0;  // the stage falls back
    debrisStage.RenderDebris(quad, pieces, host);
}

bool FXBase::RunBlockPass(const fx::FieldFrame& fieldFrame, const MainTarget& mainTarget, float inertiaValue)
{
    // The main program's resolution: the target's size, or what the frame
    // cycle sent.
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
    const float inertia = genericInertia ? inertiaValue : 0.0f;
    const float reach = inertia > 0.0f ? 0.0201f * inertia : 0.0f;
    fx::BlockGrid grid;
    if (!fx::BlockGridFor(width, height, std::max(sizeParam->GetValue(), blockMinimum), reach, blockTexels,
                          maxTextureSize, grid) ||
        !blockValues.Prepare(grid, blockTexels))
        return false;
    ffglex::ShaderProgram& program = blockValues.Program();
    ffglex::ScopedProgramBinding bound(program.ProgramId());
    SendDefaultUniforms(program);
    SendParams(program);
    program.SetUniform("resolution", width, height);
    program.SetUniform("maxUV", fieldFrame.maxU, fieldFrame.maxV);
    fx::TextureUnits units;
    units.Bind(0, fieldFrame.input);
    program.SetUniform("inputTexture", 0);
    units.Bind(3, motionField.Field().Newest().Texture());
    program.SetUniform("motionField", 3);
    blockValues.Draw(quad);
    return true;
}

void FXBase::RunMainPass(const fx::FieldFrame& fieldFrame, const MainTarget& mainTarget, bool bigOutput,
                         const fx::ProgramVariant& variant)
{
    // Without a target the effect draws straight into the host's framebuffer
    // with the host's viewport; else into the cleared target, the scaled or
    // the debris stage's.
    const bool offscreen = mainTarget.framebuffer != 0;
    std::optional<ffglex::ScopedFramebufferBinding> target;
    if (offscreen) {
        target.emplace(mainTarget.framebuffer, ffglex::restorePrevious);
        glViewport(0, 0, mainTarget.width, mainTarget.height);
        const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, zero);
    }

    // The frame cycle set the built-in and parameter uniforms on the full
    // program; a variant gets them here.
    ffglex::ShaderProgram* variantProgram = mainVariants.Program(variant);
    ffglex::ShaderProgram& program = variantProgram ? *variantProgram : shader;
    ffglex::ScopedProgramBinding bound(program.ProgramId());
    if (variantProgram) {
        SendDefaultUniforms(program);
        SendParams(program);
    }
    fx::TextureUnits units;
    units.Bind(0, fieldFrame.input);
    program.SetUniform("inputTexture", 0);
    program.SetUniform("maxUV", fieldFrame.maxU, fieldFrame.maxV);
    program.SetUniform("fieldTexel", fieldFrame.texelX, fieldFrame.texelY);
    if (offscreen)
        program.SetUniform("resolution", static_cast<float>(mainTarget.width), static_cast<float>(mainTarget.height));
    units.Bind(1, maskField.Smoothed().Newest().Texture());
    program.SetUniform("maskField", 1);

    const float phase = GetBarPhase();
    if (phase < lastBarPhase - 0.5f)
        barCount += 1.0f;
    lastBarPhase = phase;
    program.SetUniform("beatClock", barCount + phase);

    if (motionEnabled) {
        units.Bind(3, motionField.Field().Newest().Texture());
        program.SetUniform("motionField", 3);
    }
    units.Bind(5, physics.Body().Newest().Texture());
    program.SetUniform("physField", 5);
    if (genericInertia) {
        if (bigOutput) {
            units.Bind(15, physics.InertiaField().Texture());
            program.SetUniform("inertiaField", 15);
        }
        program.SetUniform("fxInertiaPre", bigOutput ? 1.0f : 0.0f);
    }
    if (variant.blocks) {
        units.Bind(fx::BlockValues::kUnit, blockValues.Texture());
        program.SetUniform("fxBlocks", fx::BlockValues::kUnit);
        const fx::BlockGrid& grid = blockValues.Grid();
        program.SetUniform("fxBlockOrigin", static_cast<float>(grid.originX), static_cast<float>(grid.originY));
        program.SetUniform("fxBlockTexels", blockValues.TexelsPerBlock());
    }
    if (revealEnabled && reveal.Field().Newest().FramebufferId() != 0) {
        units.Bind(6, reveal.Field().Newest().Texture());
        program.SetUniform("revealField", 6);
    }
    // Frame memory: past frames on units 9 to 12, the memory on 8, the
    // pre-pass on 4.
    if (echoCount > 0)
        echoRing.BindMain(program, units, echoCount, GetHostTime());
    if (stateEnabled)
        memoryPass.Bind(program, units);
    if (preEnabled)
        prePass.Bind(program, units);
    if (brandEnabled)
        OnBrandBind(program.ProgramId());
    OnBeforeMainDraw();
    quad.Draw();
    OnAfterMainDraw();
    if (brandEnabled)
        OnBrandRelease();
}
