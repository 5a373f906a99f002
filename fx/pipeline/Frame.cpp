// The frame of FXBase: builds the pipeline programs, sequences the passes of
// every frame around the effect's main program, and releases everything.
#include <algorithm>
#include <cmath>
#include <optional>

#include "fx/FXBase.h"
#include "fx/pipeline/MaskField.h"
#include "fx/pipeline/MotionField.h"
#include "fx/pipeline/PassMath.h"
#include "fx/pipeline/Physics.h"
#include "fx/pipeline/QuadShaders.h"
#include "fx/pipeline/Stabilisation.h"
#include "gl/ScopedBindings.h"
#include "quickstart/FragmentSource.h"

namespace {
constexpr int kFieldWidth = 480;
}

float FXBase::ParamOr(const char* name, float fallback) const
{
    // A value that is not a finite number would be carried from frame to
    // frame by the fields; it counts as missing.
    for (const auto& p : GetParams())
        if (p->GetName() == name)
            return std::isfinite(p->GetValue()) ? p->GetValue() : fallback;
    return fallback;
}

bool FXBase::HasParam(const char* name) const
{
    for (const auto& p : GetParams())
        if (p->GetName() == name)
            return true;
    return false;
}

FFResult FXBase::Init()
{
    using fx::kQuadVS;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    if (!maskStage.mask.Build(kQuadVS, fx::kMaskFS) || !maskStage.blur.Build(kQuadVS, fx::kBlurFS))
        return FF_FAIL;
    if (motionEnabled && !motionStage.motion.Build(kQuadVS, fx::kMotionFS))
        return FF_FAIL;
    if (stateEnabled && !stateProgram.Build(vertexCode, ffglqs::GenerateFragmentSource(*this, stateSource)))
        return FF_FAIL;
    if (preEnabled && !preProgram.Build(vertexCode, ffglqs::GenerateFragmentSource(*this, preSource)))
        return FF_FAIL;
    if (echoCount > 0 && !copyProgram.Build(kQuadVS, fx::kCopyFS))
        return FF_FAIL;
    if (!physicsStage.phys.Build(kQuadVS, fx::kPhysFS) || !stabStage.stab.Build(kQuadVS, fx::kStabFS) ||
        !maskStage.smooth.Build(kQuadVS, fx::kSmoothFS))
        return FF_FAIL;
    if (genericInertia && !physicsStage.inertia.Build(kQuadVS, fx::kInertiaFS))
        return FF_FAIL;
    return FF_SUCCESS;
}

void FXBase::Clean()
{
    maskStage.ReleaseTextures();
    maskStage.ReleasePrograms();
    motionStage.ReleaseTextures();
    motionStage.ReleasePrograms();
    stabStage.ReleaseTextures();
    stabStage.stab.Release();
    physicsStage.ReleaseTextures();
    physicsStage.ReleasePrograms();
    scaledOutput.Release();
    preProgram.Release();
    stateProgram.Release();
    copyProgram.Release();
    fieldWidth = fieldHeight = 0;
}

bool FXBase::EnsureFieldTextures(int width, int height)
{
    if (fieldWidth == width && fieldHeight == height && maskStage.freshMask.FramebufferId() != 0 &&
        maskStage.blurScratch.FramebufferId() != 0)
        return true;
    fieldWidth = fieldHeight = 0;
    if (!maskStage.MakeTextures(width, height))
        return false;
    if (motionEnabled && !motionStage.MakeMotionTextures(width, height))
        return false;
    if (!physicsStage.MakeTextures(width, height, genericInertia))
        return false;
    fieldWidth = width;
    fieldHeight = height;
    lastFrameTime = -1.0;  // the next frame interval is 1/60
    return true;
}

FFResult FXBase::Render(ProcessOpenGLStruct* frameRecord)
{
    const FFGLTextureStruct* first = FirstInput(frameRecord);
    if (!first)
        return FF_FAIL;  // nothing to draw from; nothing is touched
    const FFGLTextureStruct& input = *first;

    fx::FieldFrame fieldFrame;
    fieldFrame.input = input.Handle;
    fieldFrame.maxU = static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth);
    fieldFrame.maxV = static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight);

    const FFGLViewportStruct& stored = GetViewport();
    // Very tall, narrow outputs (LED columns) would ask for a field taller
    // than GL allows: the field is then squeezed vertically instead.
    int fieldH = std::min(fx::FieldHeight(stored.width, stored.height), std::max(16, maxTextureSize));
    if (!EnsureFieldTextures(kFieldWidth, fieldH))
        return FF_FAIL;
    fieldFrame.texelX = 1.0f / static_cast<float>(kFieldWidth);
    fieldFrame.texelY = 1.0f / static_cast<float>(fieldH);

    const float maskSource = ParamOr("Mask_Source", 0.0f);
    const bool hasScope = HasParam("Scope");
    const float scope = ParamOr("Scope", 1.0f);
    const float lumaKey = ParamOr("Luma_Key", 0.12f);

    const fx::Viewport host = fx::Viewport::Current();
    const uint32_t vpW = static_cast<uint32_t>(std::max(host.width, 0));
    const uint32_t vpH = static_cast<uint32_t>(std::max(host.height, 0));

    // Timing point: frame start.
    const float scale = fx::RenderScaleFactor(ParamOr("Render_Scale", 0.0f), HasParam("Render_Scale"), vpW, vpH);
    const int renderW = fx::RenderSize(static_cast<int>(vpW), scale);
    const int renderH = fx::RenderSize(static_cast<int>(vpH), scale);
    const bool bigOutput = genericInertia && static_cast<double>(renderW) * renderH > 4000000.0;
    lastRenderWidth = renderW;
    lastRenderHeight = renderH;

    // Timing point "stab".
    const float edgeSmooth = ParamOr("Edge_Smooth", 0.8f);
    const bool revealRequested =
        revealEnabled && ParamOr("Motion_Mode", 0.0f) > 0.5f && ParamOr("Motion", 1.0f) > 0.001f;
    const bool personScope = !hasScope || scope >= 0.5f;
    RunStabilisation(input, scale, renderW, renderH, personScope, edgeSmooth, revealRequested, fieldFrame);
    host.Apply();

    // Timing point "fields".
    const float maskMode = (hasScope && scope < 0.5f) ? 2.0f : maskSource;
    maskStage.Run(quad, fieldFrame, maskMode, lumaKey, fx::MaskSmoothingAmin(edgeSmooth, frameDt));
    if (motionEnabled)
        motionStage.RunMotion(quad, fieldFrame, ParamOr("Motion_Sens", 0.5f),
                              fx::DecayPerFrame(ParamOr("Motion_Decay", 0.9f), frameDt));

    // Frame clock: the passes above used the previous frame's interval.
    const double now = GetHostTime();
    frameDt = fx::FrameDt(lastFrameTime, now);
    lastFrameTime = now;

    const float inertiaGain = ParamOr("Inertia", 1.0f);
    physicsStage.Run(quad, fieldFrame, maskStage.maskField.Newest().Texture(), frameDt, inertiaGain);
    if (bigOutput && inertiaGain > 0.0f && physicsStage.inertiaField.FramebufferId() != 0)
        physicsStage.RunInertia(quad, fx::InertiaAspect(vpW, vpH));
    host.Apply();
    OnPhysicsDone();

    // Timing points "hist", "pre", "state": frame memory runs here for effects
    // that enable it.

    // Timing point "main". The debris stage would take the main pass first
    // when "Material" and "Debris" ask for it; without it the choice is the
    // scaled target or the host's framebuffer.
    const bool scaled = scale < 0.999f && scaledOutput.Prepare(renderW, renderH);
    lastFrameScaled = scaled;
    RunMainPass(fieldFrame, scaled, bigOutput);

    // Timing point "blit".
    if (scaled) {
        host.Apply();
        scaledOutput.Blit(quad);
    }
    // Timing point "debris"; then the frame's timing report.
    return FF_SUCCESS;
}

void FXBase::RunStabilisation(const FFGLTextureStruct& input, float renderScale, int renderWidth, int renderHeight,
                              bool personScope, float edgeSmooth, bool revealRequested, fx::FieldFrame& fieldFrame)
{
    fx::StabilisationStage& st = stabStage;
    const bool requested = (personScope && edgeSmooth > 0.001f) || revealRequested;
    if (!requested) {
        st.stabActive = false;
        st.revealActive = false;
        return;
    }
    if (!st.stabActive) {
        st.stabWarm = 2;
        motionStage.revealWarm = 2;
    }
    if (revealRequested && !st.revealActive)
        motionStage.revealWarm = 2;
    st.stabActive = true;
    st.revealActive = revealRequested;

    int w = std::max<int>(1, static_cast<int>(input.HardwareWidth));
    int h = std::max<int>(1, static_cast<int>(input.HardwareHeight));
    if (renderScale < 0.999f) {
        w = std::min(w, renderWidth);
        h = std::min(h, renderHeight);
    }
    bool remade = false;
    if (!st.EnsureTextures(w, h, remade))
        return;  // skipped this frame; the host's input stays the working input
    if (remade) {
        motionStage.revealField.Release();
        motionStage.revealWarm = 2;
    }
    const bool revealReady = revealRequested && motionStage.PrepareReveal(w, h);

    st.Run(quad, input.Handle, fx::SmoothingAmin(edgeSmooth, frameDt));
    fieldFrame.input = st.stabTex.Newest().Texture();

    if (revealReady)
        motionStage.RunReveal(quad, st.stabTex.Newest().Texture(), st.stabTex.Other().Texture(),
                              fx::RevealThreshold(ParamOr("Motion_Sens", 0.6f)),
                              fx::DecayPerFrame(ParamOr("Motion_Decay", 0.92f), frameDt), st.stabWarm >= 1);
}

void FXBase::RunMainPass(const fx::FieldFrame& fieldFrame, bool scaled, bool bigOutput)
{
    // Unscaled, the effect draws straight into the host's framebuffer with the
    // host's viewport; scaled, into the cleared shared target.
    std::optional<ffglex::ScopedFramebufferBinding> target;
    if (scaled) {
        target.emplace(scaledOutput.target.entry->target.FramebufferId(), ffglex::restorePrevious);
        glViewport(0, 0, scaledOutput.width, scaledOutput.height);
        const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, zero);
    }

    ffglex::ScopedProgramBinding program(shader.ProgramId());
    fx::TextureUnits units;
    units.Bind(0, fieldFrame.input);
    shader.SetUniform("inputTexture", 0);
    shader.SetUniform("maxUV", fieldFrame.maxU, fieldFrame.maxV);
    shader.SetUniform("fieldTexel", fieldFrame.texelX, fieldFrame.texelY);
    if (scaled)
        shader.SetUniform("resolution", static_cast<float>(scaledOutput.width),
                          static_cast<float>(scaledOutput.height));
    units.Bind(1, maskStage.maskField.Newest().Texture());
    shader.SetUniform("maskField", 1);

    const float phase = GetBarPhase();
    if (phase < lastBarPhase - 0.5f)
        barCount += 1.0f;
    lastBarPhase = phase;
    shader.SetUniform("beatClock", barCount + phase);

    if (motionEnabled) {
        units.Bind(3, motionStage.motionField.Newest().Texture());
        shader.SetUniform("motionField", 3);
    }
    units.Bind(5, physicsStage.physTex.Newest().Texture());
    shader.SetUniform("physField", 5);
    if (genericInertia) {
        if (bigOutput) {
            units.Bind(15, physicsStage.inertiaField.Texture());
            shader.SetUniform("inertiaField", 15);
        }
        shader.SetUniform("fxInertiaPre", bigOutput ? 1.0f : 0.0f);
    }
    if (revealEnabled && motionStage.revealField.Newest().FramebufferId() != 0) {
        units.Bind(6, motionStage.revealField.Newest().Texture());
        shader.SetUniform("revealField", 6);
    }
    if (brandEnabled)
        OnBrandBind(shader.ProgramId());
    OnBeforeMainDraw();
    quad.Draw();
    OnAfterMainDraw();
    if (brandEnabled)
        OnBrandRelease();
}
