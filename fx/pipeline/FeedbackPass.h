#pragma once
// A pass that reads its own previous output: a ping-pong pair of framebuffer
// textures, the index of the newest, and the warm-up counter.
#include <GL/glew.h>

#include <initializer_list>

#include "fx/pipeline/PassUtil.h"
#include "gl/FramebufferTexture.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

// A run reads Newest() (with whatever else it samples) and draws into the
// other texture, which then becomes the newest. The counter makes the first
// two runs after the pair is made (or after RestartWarmUp) warm-up runs:
// their `warm` uniform is 0, so the shader drops the terms that need a valid
// previous frame, one run for each texture of the pair.
class FeedbackPass {
public:
    // Makes both textures anew, cleared to transparent black, and restarts the
    // warm-up. False, with both released, when either cannot be made.
    bool Make(int width, int height, GLenum internalFormat);
    void Release();
    bool Exists() const { return tex[0].FramebufferId() != 0 && tex[1].FramebufferId() != 0; }

    const ffglex::FramebufferTexture& Newest() const { return tex[index]; }
    // The texture before the newest, which the next run overwrites.
    const ffglex::FramebufferTexture& Previous() const { return tex[index ^ 1]; }

    // The `warm` uniform of the next run: 1.0 once the warm-up runs are done.
    float Warm() const { return WarmingUp() ? 0.0f : 1.0f; }
    bool WarmingUp() const { return warmUp >= 1; }
    int WarmUpRunsLeft() const { return warmUp; }
    void RestartWarmUp() { warmUp = 2; }

    // The uniforms of a program a pair runs: `warm`, and the sampler the
    // newest texture is bound to.
    struct Uniforms {
        ffglex::Uniform warm;
        ffglex::Uniform history;
    };

    // One run: binds the program with `inputs` on units 0, 1, ... and the
    // newest texture as `feedback.history` on the unit after them, sets
    // `feedback.warm` (1.0 once this pair and, by `inputsWarm`, the inputs it
    // compares are past their warm-up), lets `setUniforms()` set the rest,
    // and draws into Previous() with the viewport at its size. The caller's
    // framebuffers are bound again afterwards; then Advance().
    // With a `framebuffer` (not 0) it draws into that one instead, which has
    // Previous() as colour attachment 0 and more outputs beside it.
    template <typename SetUniforms>
    void Run(const ffglex::ScreenQuad& quad, ffglex::ShaderProgram& program, const Uniforms& feedback,
             std::initializer_list<TextureInput> inputs, SetUniforms&& setUniforms, bool inputsWarm = true,
             GLuint framebuffer = 0)
    {
        {
            PassBinding pass(program, inputs);
            pass.Add({feedback.history, Newest().Texture()});
            feedback.warm.Set(!WarmingUp() && inputsWarm ? 1.0f : 0.0f);
            setUniforms();
            if (framebuffer != 0)
                DrawPass(quad, framebuffer, Previous().Width(), Previous().Height());
            else
                DrawPass(quad, Previous());
        }
        Advance();
    }

    // Ends a run that drew into Previous() by other means: flips the index
    // and counts a warm-up run.
    void Advance();

    // The texture of a slot (0 or 1) and the slot the next run writes, for
    // framebuffers that attach the textures of pairs that flip together.
    const ffglex::FramebufferTexture& Slot(int slot) const { return tex[slot & 1]; }
    int NextSlot() const { return index ^ 1; }

private:
    ffglex::FramebufferTexture tex[2];
    int index = 0;
    int warmUp = 2;
};

}  // namespace fx
