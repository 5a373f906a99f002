#pragma once
// The motion field at field resolution: the luma difference against the
// previous frame, with a fading, diffusing history, into the motionField pair.
#include <GL/glew.h>

#include <string>

#include "fx/pipeline/FeedbackPass.h"
#include "fx/pipeline/PassUtil.h"
#include "gl/FramebufferTexture.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

// motion.glsl. Uniforms: inputTexture, prevTex, maxUV, fieldTexel, sens,
// decay, warm. Writes (history, raw motion, input luma, 1).
extern const char kMotionFS[];

// kMaskFS with FX_MOTION defined: the mask pass that writes this field from
// the same input samples into its second output, with motion.glsl's
// arithmetic (both take it from motion_history.glsl).
std::string MaskWithMotionFS();

class MotionField {
public:
    // Builds the mask pass with the motion output, and the program that
    // draws the field alone (where the two outputs cannot be attached).
    bool Build();
    // Whether another instance of this context holds (and so drew) its programs.
    bool ProgramsShared() const { return SharedWithAnotherInstance({&withMask, &program}); }
    // Makes the pair at the field size, cleared; false when it cannot be made.
    bool MakeTextures(int width, int height) { return field.Make(width, height, GL_RGBA16F); }
    // `decay` is the per-frame history weight.
    void Run(const ffglex::ScreenQuad& quad, const FieldFrame& f, float sens, float decay);
    // The mask pass into `mask` (uniforms as MaskField sets them) and this
    // field in one draw, both from the same input samples. False, with
    // nothing drawn, where that draw cannot be made or it is switched off.
    bool RunWithMask(const ffglex::ScreenQuad& quad, const FieldFrame& f, const ffglex::FramebufferTexture& mask,
                     float maskMode, float lumaKey, float sens, float decay);
    // Program, framebuffer and textures.
    void Release();

    // Its newest texture is bound as motionField.
    const FeedbackPass& Field() const { return field; }
    // Switch for tests: the field drawn in a pass of its own after the mask's.
    void DrawWithMask(bool on) { drawWithMask = on; }

private:
    struct Uniforms {
        FeedbackPass::Uniforms feedback;
        ffglex::Uniform inputTexture, maxUV, fieldTexel, sens, decay;
    };
    struct WithMaskUniforms {
        Uniforms motion;
        ffglex::Uniform maskMode, lumaKey;
    };
    static Uniforms Locate(ffglex::ShaderProgram& program);

    ffglex::ShaderProgram program, withMask;
    Uniforms u;
    WithMaskUniforms withMaskU;
    FeedbackPass field;
    // The mask target and the pair's next texture attached as colour 0 and
    // 1, attached anew at every draw (either may have been remade).
    GLuint together = 0;
    bool drawWithMask = true;
};

// The motion field to draw with the mask pass of a frame.
struct MotionStep {
    MotionField& field;
    float sens, decay;
};

}  // namespace fx
