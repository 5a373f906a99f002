#pragma once
// The motion reveal at stabilisation resolution: a 3 x 3 count of changed
// pixels between this frame's and the previous frame's stabilised input,
// with a fading history, into the revealField pair. Its program is built at
// initialisation and its pair made on first need; the pair lives and dies
// with the stabilised one.
#include "fx/pipeline/FeedbackPass.h"
#include "fx/pipeline/PassUtil.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

// reveal.glsl. Uniforms: curTex, prevTex, histTex, texel, thr, decay, warm.
// Writes (history, raw motion, 0, 1).
extern const char kRevealFS[];

class MotionReveal {
public:
    // Whether another instance of this context holds (and so drew) its programs.
    bool ProgramsShared() const { return SharedWithAnotherInstance({&program}); }
    // Builds the program unless it is built or a build failed (then not
    // again until Release); the pipeline does it at initialisation.
    void BuildProgram();
    // Builds the program when it is missing (after one failure not again
    // until Release) and makes the pair when it is missing; false when the
    // reveal cannot run this frame.
    bool Prepare(int width, int height);
    // Compares the newest stabilised texture with the one before it; no
    // change counts while either pair is warming up. `thr` is the change
    // threshold, `decay` the per-frame history weight.
    void Run(const ffglex::ScreenQuad& quad, const FeedbackPass& stabilised, float thr, float decay);
    void RestartWarmUp() { field.RestartWarmUp(); }
    void ReleaseTextures() { field.Release(); }
    // Program and textures; the program may be built again.
    void Release();

    // Its newest texture, when it exists, is bound as revealField.
    const FeedbackPass& Field() const { return field; }

private:
    // Builds the program on first need and locates its uniforms.
    bool EnsureProgram();

    struct Uniforms {
        FeedbackPass::Uniforms feedback;
        ffglex::Uniform curTex, prevTex, texel, thr, decay;
    };

    ffglex::ShaderProgram program;
    Uniforms u;
    FeedbackPass field;
    bool failed = false;
};

}  // namespace fx
