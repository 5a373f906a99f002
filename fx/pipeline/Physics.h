#pragma once
// Body physics at field resolution: the optical flow of the mask signal
// drives a damped spring per texel (the physTex and physVTex pairs, which
// flip together), and for big outputs a once-per-frame golden-angle low-pass
// of the spring displacement into inertiaField.
#include <GL/glew.h>

#include <string>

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

// phys_grad.glsl. Uniforms: fieldTex (newest maskField), physVTex (previous
// state), fieldTexel, dt, gradScale, gradOffset. Writes, per texel of the
// field widened by kGradientMargin texels on every side, the signal's spatial
// gradient (rg, signal per uv) and its time difference (b, signal per
// second), which the physics pass then reads with linear filtering in its
// 5 x 5 window instead of recomputing them from 150 field reads. Because
// both are linear in the signal, the result equals the one-step pass up to
// float rounding.
extern const char kPhysGradFS[];
constexpr int kGradientMargin = 4;

// kPhysGradFS with FX_RELIEF defined: also writes the 3D looks' relief
// (what kReliefFS writes) to outputs 1 and 2, from the same field.
std::string PhysGradWithReliefFS();

// phys_nbr.glsl. Uniforms: fieldTex (newest maskField), physTex (previous
// state). Copies, texel for texel into a texture of the field's size and
// format, what the physics pass's neighbour spread reads: the field's g and
// the body's velocity, so that each of its filtered reads gives both.
extern const char kPhysNbrFS[];

// kPhysFS with FX_PHYS_GRADIENTS defined: the window reads gradTex, mapped
// from field uv by gradMap (scale xy, offset zw), and the neighbour spread
// reads nbrTex.
std::string PhysFromGradientsFS();

// inertia.glsl. Uniforms: physTex, aspYX (viewport height / width).
// Writes (low-passed displacement, 0, 1).
extern const char kInertiaFS[];

class Physics {
public:
    bool BuildPhysics();
    // Whether another instance of this context holds (and so drew) its programs.
    bool ProgramsShared() const
    {
        return SharedWithAnotherInstance({&phys, &inertia, &grad, &gradWithRelief, &nbr, &physFromGrad});
    }
    bool BuildInertia();
    // Makes both pairs at the field size, cleared, and inertiaField when
    // asked; false when one cannot be made.
    bool MakeTextures(int width, int height, bool withInertia);
    // Both stages from the newest maskField texture, with this frame's `dt`.
    // With `relief` textures, the gradients pass writes the 3D looks' relief
    // beside its own output where it can; true when it did.
    bool Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, GLuint maskField, float dt, float inertiaGain,
             const ReliefTargets& relief = {});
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
    // Where the gradient texture exists, the gradients are computed in a pass
    // of their own first (the default); otherwise, or switched off, the
    // physics pass computes them itself.
    void ComputeGradientsFirst(bool on) { gradientsFirst = on; }
    const ffglex::FramebufferTexture& Gradients() const { return gradients; }
    const ffglex::FramebufferTexture& Neighbours() const { return neighbours; }
    // The neighbour inputs the next Run reads, for the mask field's smoothing
    // draw to write beside the field (empty when Run will not read them, or
    // switched off); after it did, NeighboursWritten() has the next Run
    // leave out its copy pass.
    NeighbourCopy NeighboursToCopy() const;
    void NeighboursWritten() { neighboursWritten = true; }
    // Whether the last Run read neighbour inputs that the smoothing wrote.
    bool NeighboursFromSmoothing() const { return neighboursFromSmoothing; }
    void CopyNeighboursWithSmoothing(bool on) { copyWithSmoothing = on; }

private:
    bool MakeBothStagesFramebuffers();
    void ReleaseBothStagesFramebuffers();
    void ReleaseTextures();

    struct PhysUniforms {
        ffglex::Uniform fieldTex, physTex, physVTex, fieldTexel, dt, warm, inertia, stage;
        ffglex::Uniform gradTex, gradMap, nbrTex;  // only in the text that reads the gradients
    };
    struct GradUniforms {
        ffglex::Uniform fieldTex, physVTex, fieldTexel, dt, gradScale, gradOffset;
    };
    struct NbrUniforms {
        ffglex::Uniform fieldTex, physTex;
    };
    struct InertiaUniforms {
        ffglex::Uniform physTex, aspYX;
    };
    static PhysUniforms LocatePhys(ffglex::ShaderProgram& program, bool fromGradients);

    ffglex::ShaderProgram phys, inertia, grad, gradWithRelief, nbr, physFromGrad;
    PhysUniforms physU, physFromGradU;
    GradUniforms gradU, gradWithReliefU;
    NbrUniforms nbrU;
    InertiaUniforms inertiaU;
    // Made and advanced together, so their warm-up counters agree; the
    // body's is sent.
    FeedbackPass body, spring;
    ffglex::FramebufferTexture inertiaField;
    // GL_RGBA32F, the field size plus the margin on every side.
    ffglex::FramebufferTexture gradients;
    // GL_RGBA16F, the field size: the neighbour spread's inputs (kPhysNbrFS).
    ffglex::FramebufferTexture neighbours;
    // Per slot k, a framebuffer with spring slot k and body slot k attached.
    GLuint bothStages[2] = {0, 0};
    // The gradients with the relief textures of the frame beside them.
    GLuint gradientsAndRelief = 0;
    bool drawStagesTogether = true;
    bool gradientsFirst = true;
    bool copyWithSmoothing = true;
    bool neighboursWritten = false;  // this frame, by the smoothing
    bool neighboursFromSmoothing = false;
};

}  // namespace fx
