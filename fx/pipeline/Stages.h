#pragma once
// The GPU pass groups of the pipeline, each owning its programs and targets.
// FXBase sequences them every frame; each Run draws its passes and leaves the
// viewport at its last target's size (the frame restores the host's).
#include <GL/glew.h>

#include "fx/pipeline/PassUtil.h"
#include "fx/pipeline/SharedTargets.h"
#include "gl/ShaderProgram.h"

namespace fx {

// Sizes and scale of the working input, shared by the passes of a frame.
struct FieldFrame {
    GLuint input = 0;  // the working input (host texture or stabilised copy)
    float maxU = 1.0f, maxV = 1.0f;
    float texelX = 1.0f / 480.0f, texelY = 1.0f / 16.0f;
};

// Mask pass, two-axis blur and temporal smoothing into maskField.
struct MaskFieldStage {
    ffglex::ShaderProgram mask, blur, smooth;
    ffglex::FramebufferTexture freshMask, blurScratch;
    PingPong maskField;
    int smoothWarm = 2;

    bool MakeTextures(int width, int height);
    void ReleaseTextures();
    void ReleasePrograms();
    void Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, float maskMode, float lumaKey, float amin);
};

// Motion field at field resolution, and the motion reveal at input resolution.
struct MotionStage {
    ffglex::ShaderProgram motion, reveal;
    PingPong motionField, revealField;
    int motionWarm = 0;
    int revealWarm = 2;
    bool revealFailed = false;

    bool MakeMotionTextures(int width, int height);
    void RunMotion(const ffglex::ScreenQuad& quad, const FieldFrame& f, float sens, float decay);
    // Builds the reveal program on first need and makes the reveal pair when
    // it is missing; false when the reveal cannot run this frame.
    bool PrepareReveal(int width, int height);
    void RunReveal(const ffglex::ScreenQuad& quad, GLuint current, GLuint previous, float thr, float decay,
                   bool stabWarm);
    void ReleaseTextures();
    void ReleasePrograms();
};

// Edge smoothing of the input's alpha over time, at input resolution.
struct StabilisationStage {
    ffglex::ShaderProgram stab;
    PingPong stabTex;
    int width = 0, height = 0;
    int stabWarm = 2;
    bool stabActive = false;
    bool revealActive = false;

    // Remakes the pair when the size changed or it is missing; `remade` tells
    // whether it did. False when a texture cannot be made.
    bool EnsureTextures(int w, int h, bool& remade);
    void Run(const ffglex::ScreenQuad& quad, GLuint hostInput, float amin);
    void ReleaseTextures();
};

// Body physics (optical flow and a damped spring per field texel) and the
// once-per-frame inertia low-pass for big outputs.
struct PhysicsStage {
    ffglex::ShaderProgram phys, inertia;
    PingPong physTex, physVTex;  // flip together
    ffglex::FramebufferTexture inertiaField;
    int physWarm = 0;
    // Per ping-pong slot k, a framebuffer with physVTex[k] and physTex[k]
    // attached, so that one draw writes both stages; made with the textures.
    // Where they cannot be made the stages are drawn one by one.
    GLuint bothStages[2] = {0, 0};
    bool drawStagesTogether = true;

    bool MakeTextures(int width, int height, bool withInertia);
    void Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, GLuint maskField, float dt, float inertiaGain);
    void RunInertia(const ffglex::ScreenQuad& quad, float aspYX);
    bool MakeBothStagesFramebuffers();
    void ReleaseBothStagesFramebuffers();
    void ReleaseTextures();
    void ReleasePrograms();
};

// Reduced-size rendering of the main pass and its scale-up blit.
struct ScaledOutput {
    ffglex::ShaderProgram blit;
    SharedTargetRef target;
    int width = 0, height = 0;
    bool blitFailed = false;

    // Makes the blit program on first need and acquires a shared target of
    // the render size; false (size 0 x 0) when either is unavailable.
    bool Prepare(int renderWidth, int renderHeight);
    void Blit(const ffglex::ScreenQuad& quad);
    void Release();
};

}  // namespace fx
