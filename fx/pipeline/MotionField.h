#pragma once
// The motion field at field resolution: the luma difference against the
// previous frame, with a fading, diffusing history, into the motionField pair.
#include "fx/pipeline/FeedbackPass.h"
#include "fx/pipeline/PassUtil.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

// motion.glsl. Uniforms: inputTexture, prevTex, maxUV, fieldTexel, sens,
// decay, warm. Writes (history, raw motion, input luma, 1).
extern const char kMotionFS[];

class MotionField {
public:
    bool Build();
    // Whether another instance of this context holds (and so drew) its programs.
    bool ProgramsShared() const { return SharedWithAnotherInstance({&program}); }
    // Makes the pair at the field size, cleared; false when it cannot be made.
    bool MakeTextures(int width, int height) { return field.Make(width, height, GL_RGBA16F); }
    // `decay` is the per-frame history weight.
    void Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, float sens, float decay);
    // Program and textures.
    void Release();

    // Its newest texture is bound as motionField.
    const FeedbackPass& Field() const { return field; }

private:
    struct Uniforms {
        FeedbackPass::Uniforms feedback;
        ffglex::Uniform inputTexture, maxUV, fieldTexel, sens, decay;
    };

    ffglex::ShaderProgram program;
    Uniforms u;
    FeedbackPass field;
};

}  // namespace fx
