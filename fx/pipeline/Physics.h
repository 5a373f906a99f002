#pragma once
// Body physics at field resolution: the optical flow of the mask signal
// drives a damped spring per texel (the physTex and physVTex pairs, which
// flip together), and for big outputs a once-per-frame golden-angle low-pass
// of the spring displacement into inertiaField.
#include <GL/glew.h>

#include "fx/pipeline/FeedbackPass.h"
#include "fx/pipeline/PassUtil.h"
#include "gl/FramebufferTexture.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

// phys.glsl. Uniforms: fieldTex (newest maskField), physTex, physVTex
// (previous state), fieldTexel, dt, warm, inertia, stage.
// stage 0 writes (spring velocity, soft mask, luma) for physVTex;
// stage 1 writes (body velocity, spring displacement) for physTex.
// Output location 1 always holds stage 1's result: with physVTex and physTex
// attached as colour attachments 0 and 1, one stage-0 draw writes both.
extern const char kPhysFS[];

// inertia.glsl. Uniforms: physTex, aspYX (viewport height / width).
// Writes (low-passed displacement, 0, 1).
extern const char kInertiaFS[];

class Physics {
public:
    bool BuildPhysics();
    bool BuildInertia();
    // Makes both pairs at the field size, cleared, and inertiaField when
    // asked; false when one cannot be made.
    bool MakeTextures(int width, int height, bool withInertia);
    // Both stages from the newest maskField texture, with this frame's `dt`.
    void Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, GLuint maskField, float dt, float inertiaGain);
    bool HasInertiaField() const { return inertiaField.FramebufferId() != 0; }
    void RunInertia(const ffglex::ScreenQuad& quad, float aspYX);
    // Programs and textures.
    void Release();

    // The body velocity and displacement; its newest texture is bound as physField.
    const FeedbackPass& Body() const { return body; }
    // The spring velocity and the signal of the frame that wrote it.
    const FeedbackPass& Spring() const { return spring; }
    const ffglex::FramebufferTexture& InertiaField() const { return inertiaField; }
    // Where the framebuffers with both stages attached exist, one draw writes
    // both stages (the default); otherwise, or switched off, two draws do.
    void DrawStagesTogether(bool on) { drawStagesTogether = on; }

private:
    bool MakeBothStagesFramebuffers();
    void ReleaseBothStagesFramebuffers();
    void ReleaseTextures();

    ffglex::ShaderProgram phys, inertia;
    // Made and advanced together, so their warm-up counters agree; the
    // body's is sent.
    FeedbackPass body, spring;
    ffglex::FramebufferTexture inertiaField;
    // Per slot k, a framebuffer with spring slot k and body slot k attached.
    GLuint bothStages[2] = {0, 0};
    bool drawStagesTogether = true;
};

}  // namespace fx
