#pragma once
// The effect framework base: feature switches, the common parameter block,
// the assembly of the effect's shader and the GPU pipeline around it.
#include <optional>
#include <string>

#include "fx/diagnostics/PerfLog.h"
#include "fx/pipeline/FrameMemory.h"
#include "fx/debris/Debris.h"
#include "fx/pipeline/BlockValues.h"
#include "fx/pipeline/FrameParams.h"
#include "fx/pipeline/MainVariants.h"
#include "fx/pipeline/MaskField.h"
#include "fx/pipeline/MotionField.h"
#include "fx/pipeline/PassUtil.h"
#include "fx/pipeline/Physics.h"
#include "fx/pipeline/Relief.h"
#include "fx/pipeline/Reveal.h"
#include "fx/pipeline/ScaledOutput.h"
#include "fx/pipeline/Stabilisation.h"
#include "fx/pipeline/Stages.h"
#include "gl/ShaderProgram.h"
#include "quickstart/Effect.h"

namespace fx {

class FXBase : public ffglqs::Effect {
public:
    FXBase();
    ~FXBase() override;

    // Feature configuration, fixed at construction.
    int ownMaterial = 0;
    bool brandEnabled = false;
    bool motionEnabled = false;
    bool stateEnabled = false;
    bool preEnabled = false;
    bool revealEnabled = false;
    bool genericInertia = false;
    bool make3D = false;
    int echoCount = 0;
    float echoScale = 0.5f;
    float echoDelay = 0.1f;
    float preScale = 0.5f;
    double preMaxPixels = 1036800.0;
    int preFixedWidth = 0;
    int preFixedHeight = 0;
    float stateScale = 1.0f;
    int stateIterations = 1;
    std::string preSource;
    std::string stateSource;
    // The effect parameter that is the amount of every vol3D call in its
    // text, set before SetupEffect: frames with it at 0.001 or below draw with
    // a program that leaves the shading out. Empty: the shading stays in.
    std::string volumeParam;
    // The effect's per-block path, set before SetupEffect: a text with
    // fxBlockValues(bid, k), texel k of the `blockTexels` values that every
    // pixel of block bid shares, and a main that reads them with fxBlock
    // (the texts of BlockEffectText). The blocks are squares of the named
    // parameter's value, at least `blockMinimum`, in P units. Empty: every
    // pixel computes them.
    std::string blockSource;
    std::string blockParam;
    float blockMinimum = 0.0f;
    int blockTexels = 1;

    // The pipeline: builds its programs, runs the frame's stages, releases.
    FFResult Init() override;
    FFResult Render(ProcessOpenGLStruct* frame) override;
    void Clean() override;

    // Effect hooks, empty here.
    virtual void OnBeforeMainDraw() {}
    virtual void OnAfterMainDraw() {}
    virtual void OnPhysicsDone() {}
    virtual void OnBrandBind(unsigned int program) { (void)program; }
    virtual void OnBrandRelease() {}

protected:
    // Called once at the end of the concrete effect's constructor.
    void SetupEffect(const std::string& effectSource, bool make3D, int ownMaterial, int scopeKind);
    // Assembles the main program and its variants from the effect's text.
    void ComposeMainPrograms(bool reliefFields);

    // Feature switches for effects of the family; call before SetupEffect.
    void EnableState(float scale = 1.0f, int iterations = 1);
    void EnableHistory(int count, float scale = 0.5f, float delay = 0.1f);
    void EnablePre(float scale = 0.5f, double maxPixels = 1036800.0, int fixedWidth = 0, int fixedHeight = 0);

    // Makes the field textures for this size when they are missing or of
    // another size; false when one cannot be made.
    bool EnsureFieldTextures(int width, int height);

public:
    // The pipeline's state, read-only, for tests and tools.
    const fx::MaskField& MaskStage() const { return maskField; }
    const fx::MotionField& MotionStage() const { return motionField; }
    const fx::MotionReveal& RevealStage() const { return reveal; }
    const fx::Stabilisation& StabilisationStage() const { return stabilisation; }
    const fx::Physics& PhysicsStage() const { return physics; }
    const fx::ScaledOutput& OutputStage() const { return scaledOutput; }
    const fx::EchoRing& EchoStage() const { return echoRing; }
    const fx::PrePass& PreStage() const { return prePass; }
    const fx::MemoryPass& MemoryStage() const { return memoryPass; }
    const fx::DebrisStage& Debris() const { return debrisStage; }
    const fx::MainVariants& MainProgramVariants() const { return mainVariants; }
    int FieldWidth() const { return fieldWidth; }
    int FieldHeight() const { return fieldHeight; }
    int MaxTextureSize() const { return maxTextureSize; }
    float FrameDt() const { return frameDt; }
    // The frame's stages, in the order they run (fx::kStageCount rows).
    using StageRow = fx::StageRow<FXBase>;
    static const StageRow* FrameStages() { return kFrameStages; }
    // What the last frame did: the stages that ran (the scaled output is
    // the blit stage, debris the debris stage), its render size and program.
    bool LastFrameRan(fx::Stage stage) const { return lastStages.Ran(stage); }
    const fx::StageRecord& LastFrameStages() const { return lastStages; }
    int LastRenderWidth() const { return lastRenderWidth; }
    int LastRenderHeight() const { return lastRenderHeight; }
    bool LastFrameScaled() const { return lastStages.Ran(fx::Stage::Blit); }
    const fx::PerfLog& PerfLogState() const { return perfLog; }
    bool LastFrameDebris() const { return lastStages.Ran(fx::Stage::Debris); }
    const fx::ProgramVariant& LastVariant() const { return lastVariant; }
    // Whether the last frame drew the inertia taps by screen cells, and the
    // cells' marks.
    bool LastFrameByCells() const { return lastStages.Ran(fx::Stage::InertiaCells); }
    const fx::InertiaTiles& InertiaCells() const { return inertiaTiles; }
    // Switches for tests: both physics stages drawn one by one; the physics
    // gradients computed inside the physics pass; the mask blurs drawn in
    // "Full Frame" too; the motion field in a pass of its own; the physics's
    // neighbour inputs copied in a pass of their own; the 3D looks' relief
    // drawn in a pass of its own; the blit program as if its build had
    // failed; every frame with the full main program.
    void DrawPhysicsStagesTogether(bool on) { physics.DrawStagesTogether(on); }
    void ComputePhysicsGradientsFirst(bool on) { physics.ComputeGradientsFirst(on); }
    void SkipConstantMaskBlurs(bool on) { maskField.SkipConstantBlurs(on); }
    void DrawMotionWithMask(bool on) { motionField.DrawWithMask(on); }
    void CopyPhysicsNeighboursWithSmoothing(bool on) { physics.CopyNeighboursWithSmoothing(on); }
    void WriteReliefWithPhysicsGradients(bool on) { relief.WriteWithGradients(on); }
    void GiveUpScaledOutput() { scaledOutput.GiveUpBlit(); }
    void DrawWithFullProgram(bool on) { fullProgramOnly = on; }
    // Switch for tests, before InitGL: the 3D looks read the mask field's
    // four samples in the main pass instead of the relief pass's gradients.
    void LooksReadTheMaskField() { ComposeMainPrograms(false); }
    const fx::Relief& ReliefStage() const { return relief; }
    const fx::BlockValues& BlockStage() const { return blockValues; }
    const std::string& BlockPassSource() const { return blockPassSource; }

private:
    static const StageRow kFrameStages[fx::kStageCount];

    // The rows of the field textures for the stored viewport (the GL
    // viewport `host` where a side of it is unknown).
    int FieldRows(const fx::Viewport& host) const;
    // Runs the stabilisation, mask, motion and physics passes once over a
    // stand-in input at the field size of the first frame, so that the
    // renderer's compile at a program's first draw happens at Init; the first
    // frame makes every texture afresh.
    void DrawPassesOnce();
    // The frame start: checks the input, makes the field textures, reads the
    // parameters and both clocks as the last frame left them; false fails
    // the frame before anything is drawn.
    bool BeginFrame(ProcessOpenGLStruct* frameRecord, fx::FrameState& fs);
    void EndFrame(const fx::FrameState& fs);
    // The stages that need more than a few lines.
    bool RunStabilisation(fx::FrameState& fs);
    float AdvanceFrameClock(double now);
    float AdvanceBarClock();
    bool ChooseMainTarget(fx::FrameState& fs);
    // Whether a 3D look reads the relief this frame: the studio look, or the
    // volume shading of an effect whose text calls it.
    bool LooksNeedRelief(const fx::FrameState& fs) const
    {
        return (make3D && fs.params.studio3D > 0.001f) || (textShadesVolume && fs.params.volume3D > 0.001f);
    }
    fx::EffectPassInputs EffectPassInputsOf(const fx::FrameState& fs) const;
    fx::MainPassUnits MainPassUnits() const;
    // Runs the block pass for the main pass's resolution into blockValues
    // with the main pass's textures bound; false when the frame cannot have
    // block values.
    bool RunBlockPass(const fx::FrameState& fs);
    // Marks the screen cells that need the inertia taps for this main
    // target; false when the marks cannot be made (the taps then draw
    // everywhere).
    bool MarkInertiaCells(const fx::FrameState& fs);
    void RunMainPass(const fx::FrameState& fs);
    void RunDebris(const fx::FrameState& fs);

    // The pass groups.
    fx::Stabilisation stabilisation;
    fx::MotionReveal reveal;
    fx::MaskField maskField;
    fx::MotionField motionField;
    fx::Physics physics;
    // The 3D looks' field gradients, when a look is on.
    fx::Relief relief;
    fx::ScaledOutput scaledOutput;
    // Frame memory, for effects that enable it.
    fx::EchoRing echoRing;
    fx::PrePass prePass;
    fx::MemoryPass memoryPass;
    fx::DebrisStage debrisStage;
    // The main program without the blocks a frame leaves unused.
    fx::MainVariants mainVariants;
    // The marks of the screen cells that need the inertia taps.
    fx::InertiaTiles inertiaTiles;
    // The per-block values the block variants read, and the block pass text.
    fx::BlockValues blockValues;
    std::string blockPassSource;
    // The effect's text the main programs are assembled from, and whether it
    // calls the volume shading (vol3D or vol3DPM).
    std::string composedSource;
    bool textShadesVolume = false;
    // The pipeline's uniforms of the full main program.
    fx::EffectUniforms mainUniforms;

    int fieldWidth = 0, fieldHeight = 0;
    int maxTextureSize = 16384;  // of the context, read at Init
    // Frame clock: the clamped interval and the host time of the last frame
    // (none after a reset).
    float frameDt = 1.0f / 60.0f;
    std::optional<double> lastFrameTime;
    // Bar clock: host bars since the instance was made.
    float barCount = 0.0f;
    float lastBarPhase = 0.0f;
    int lastRenderWidth = 0, lastRenderHeight = 0;
    fx::PerfLog perfLog;  // this instance's performance log
    fx::StageRecord lastStages;
    fx::ProgramVariant lastVariant;
    bool fullProgramOnly = false;
};

}  // namespace fx
