#pragma once
// Pieces every pass group uses: the working input of a frame, target
// creation and clearing, the bindings of one pass (program and sampled
// textures, left empty again afterwards) and the draw of one full-screen pass
// into a framebuffer texture.
#include <GL/glew.h>

#include <initializer_list>
#include <string>

#include "gl/FramebufferTexture.h"
#include "gl/ScopedBindings.h"
#include "gl/ScreenQuad.h"
#include "gl/ShaderProgram.h"

namespace fx {

// The physics's neighbour inputs, which the mask field's smoothing draw can
// write beside the field: the body's newest texture (velocity in rg) and the
// target of the field's size. Empty when the physics does not read them.
struct NeighbourCopy {
    GLuint body = 0;
    const ffglex::FramebufferTexture* target = nullptr;
};

// The 3D looks' relief textures, which the physics gradients pass can write
// beside its gradients: both have the gradients' size. Empty when no look
// needs them this frame.
struct ReliefTargets {
    const ffglex::FramebufferTexture* studio = nullptr;
    const ffglex::FramebufferTexture* volume = nullptr;
};

// The working input of a frame and its extent, shared by the passes.
struct FieldFrame {
    GLuint input = 0;  // the host's texture, or the stabilised copy
    float maxU = 1.0f, maxV = 1.0f;
    float texelX = 1.0f / 480.0f, texelY = 1.0f / 16.0f;
};

// The level-0 size of a host's input texture. False, with no GL call that
// could fail, when the name is not a 2D texture of this context: deleted,
// never made, or of another target (where the context can tell).
bool InputTextureSize(GLuint handle, int& width, int& height);

// A shader source with `defines` ("#define ...\n" lines) right after its
// version line: the compiled-in settings of a program variant.
std::string WithDefines(const char* source, const std::string& defines);
// A pass source with the shared finite test (kFiniteFS: fxIsFinite, fxIsNaN,
// fxFiniteOrZero) right after its version line, for passes outside the
// pipeline's modules that stop non-finite values.
std::string WithFiniteTest(const char* source);

// The GLSL prelude of the pipeline's passes (prelude.glsl, starts with a
// newline): the finite test (Finite.glsl), luma (Luma.glsl, which the
// effect library holds too) and the physics signal with its gradient and
// rate (fieldSignal, springSignal, signalGradient, signalRate).
extern const char kPipelinePreludeFS[];
// A pipeline pass's fragment source as its program is built: the version
// line, `defines` ("#define ...\n" lines), the prelude, then the rest.
std::string WithPrelude(const char* source, const std::string& defines = std::string());

// True when every built program of the list is held by another instance of
// the current context as well: that instance drew them at its own
// initialisation, so the renderer has compiled them for the frame's formats.
bool SharedWithAnotherInstance(std::initializer_list<const ffglex::ShaderProgram*> programs);

// Release followed by Initialise.
bool MakeTarget(ffglex::FramebufferTexture& target, int width, int height, GLenum internalFormat);

// Attaches the textures to `framebuffer` (made first when it is 0) as colour
// attachments 0, 1, ... in list order and draws into each; a texture of 0
// leaves its attachment empty and its draw buffer off, so that the outputs
// of a program keep their locations. False when GL gives no framebuffer or
// it is not complete. The caller's framebuffer bindings are kept.
bool AttachColourTargets(GLuint& framebuffer, std::initializer_list<GLuint> textures);

// Clears a target to transparent black; framebuffers and viewport are restored
// and the host's clear colour is not touched.
void ClearTarget(const ffglex::FramebufferTexture& target);

// Binds textures to numbered units; ending unbinds every unit it bound and
// leaves unit 0 active.
class TextureUnits {
public:
    TextureUnits() = default;
    ~TextureUnits() { Unbind(); }
    TextureUnits(const TextureUnits&) = delete;
    TextureUnits& operator=(const TextureUnits&) = delete;

    void Bind(int unit, GLuint texture);
    void Unbind();

private:
    static constexpr int kMaxUnits = 16;
    int units[kMaxUnits];
    int count = 0;
};

// Builds a program of kQuadVS and the fragment source unless it is built, or
// an earlier build failed (`failed` remembers that); true when it is built.
// `built` tells whether this call built it (its uniforms are to be located).
bool BuildOnFirstNeed(ffglex::ShaderProgram& program, const std::string& fragmentSource, bool& failed,
                      bool& built);

// A texture a pass samples, with its program's sampler uniform.
struct TextureInput {
    ffglex::Uniform sampler;
    GLuint texture;
};

// The bindings of one pass while it lives: the program, and the samplers on
// units 0, 1, ... in list order with each sampler uniform set to its unit.
// Ending unbinds the units, then the program.
class PassBinding {
public:
    PassBinding(const ffglex::ShaderProgram& program, std::initializer_list<TextureInput> inputs);
    PassBinding(const PassBinding&) = delete;
    PassBinding& operator=(const PassBinding&) = delete;

    // Binds one more texture on the next unit.
    void Add(const TextureInput& input);

private:
    ffglex::ScopedProgramBinding bound;
    TextureUnits units;
    int nextUnit = 0;
};

// Draws the quad into the target with the viewport set to its size. The
// caller's framebuffers are bound again afterwards; the viewport is left at
// the target's size (pass groups restore the host's once at their end).
void DrawPass(const ffglex::ScreenQuad& quad, const ffglex::FramebufferTexture& target);
void DrawPass(const ffglex::ScreenQuad& quad, GLuint framebuffer, int width, int height);

// The host viewport saved at the start of a frame.
struct Viewport {
    GLint x = 0, y = 0, width = 0, height = 0;
    static Viewport Current();
    void Apply() const { glViewport(x, y, width, height); }
};

}  // namespace fx
