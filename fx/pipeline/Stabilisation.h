#pragma once
// The input stabilisation at input resolution: low-passes the input's alpha
// over time and keeps the colour of the current frame, into the stabTex pair
// whose newest texture replaces the host's input for the rest of the frame.
// The motion reveal compares the pair's two textures.
#include <GL/glew.h>

#include "fx/pipeline/FeedbackPass.h"
#include "fx/pipeline/PassUtil.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

// stab.glsl. Uniforms: inputTexture, prevTex (previous stabilised frame),
// amin (per-frame blend weight of alpha), warm (0 takes the current alpha
// unchanged). Writes premultiplied colour with the stabilised alpha.
extern const char kStabFS[];

class Stabilisation {
public:
    bool Build();
    // Whether another instance of this context holds (and so drew) its programs.
    bool ProgramsShared() const { return SharedWithAnotherInstance({&program}); }

    // The frame's decision. Pause: not requested this frame. Resume:
    // requested, with or without the reveal; starting after a frame without
    // it restarts the warm-up. Answers whether the reveal (re)starts, so that
    // its warm-up restarts too.
    void Pause() { active = revealActive = false; }
    bool Resume(bool withReveal);

    // Remakes the pair when the size changed or it is missing; `remade` tells
    // whether it did. False when a texture cannot be made.
    bool EnsureTextures(int w, int h, bool& remade);
    void Run(const ffglex::ScreenQuad& quad, GLuint hostInput, float amin);
    // The pair; the next EnsureTextures makes it afresh.
    void ReleaseTextures()
    {
        pair.Release();
        width = height = 0;
    }
    // Program and textures; size 0 x 0, neither pass active.
    void Release();

    const FeedbackPass& Output() const { return pair; }
    bool Active() const { return active; }

private:
    struct Uniforms {
        FeedbackPass::Uniforms feedback;
        ffglex::Uniform inputTexture, amin;
    };

    ffglex::ShaderProgram program;
    Uniforms u;
    FeedbackPass pair;
    int width = 0, height = 0;
    bool active = false;        // requested in the previous frame
    bool revealActive = false;  // the reveal was requested in the previous frame
};

}  // namespace fx
