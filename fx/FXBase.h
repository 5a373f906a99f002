#pragma once
// The effect framework base: feature switches, the common parameter block,
// the assembly of the effect's shader and the GPU pipeline around it.
#include <string>

#include "fx/pipeline/Stages.h"
#include "quickstart/Effect.h"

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

    // The pipeline: builds its programs, runs the frame's passes, releases.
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

    // Feature switches for effects of the family; call before SetupEffect.
    void EnableState(float scale = 1.0f, int iterations = 1);
    void EnableHistory(int count, float scale = 0.5f, float delay = 0.1f);
    void EnablePre(float scale = 0.5f, double maxPixels = 1036800.0, int fixedWidth = 0, int fixedHeight = 0);

    // Makes the field textures for this size when they are missing or of
    // another size; false when one cannot be made.
    bool EnsureFieldTextures(int width, int height);
    // Current value of the parameter with this exact name, or the fallback
    // when there is none or its value is not a finite number.
    float ParamOr(const char* name, float fallback) const;
    bool HasParam(const char* name) const;

private:
    void RunStabilisation(const FFGLTextureStruct& input, float renderScale, int renderWidth, int renderHeight,
                          bool personScope, float edgeSmooth, bool revealRequested, fx::FieldFrame& fieldFrame);
    void RunMainPass(const fx::FieldFrame& fieldFrame, bool scaled, bool bigOutput);

public:
    // Pipeline state, readable by tests and tools.
    fx::MaskFieldStage maskStage;
    fx::MotionStage motionStage;
    fx::StabilisationStage stabStage;
    fx::PhysicsStage physicsStage;
    fx::ScaledOutput scaledOutput;
    ffglex::ShaderProgram preProgram, stateProgram, copyProgram;
    int fieldWidth = 0, fieldHeight = 0;
    int maxTextureSize = 16384;  // of the context, read at Init
    float frameDt = 1.0f / 60.0f;
    double lastFrameTime = -1.0;
    float barCount = 0.0f;
    float lastBarPhase = 0.0f;
    // What the last frame did, for diagnostics and tests.
    int lastRenderWidth = 0, lastRenderHeight = 0;
    bool lastFrameScaled = false;
};
