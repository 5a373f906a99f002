#pragma once
// Pieces every pass group uses: ping-pong pairs, target creation and
// clearing, texture unit bindings that leave the units empty again, and the
// draw of one full-screen pass into a framebuffer texture.
#include <GL/glew.h>

#include "gl/FramebufferTexture.h"
#include "gl/ScreenQuad.h"

namespace fx {

// Two textures of which `index` names the newest. A pass reads Newest(),
// renders into Next() and then flips.
struct PingPong {
    ffglex::FramebufferTexture tex[2];
    int index = 0;

    ffglex::FramebufferTexture& Newest() { return tex[index]; }
    ffglex::FramebufferTexture& Next() { return tex[index ^ 1]; }
    ffglex::FramebufferTexture& Other() { return tex[index ^ 1]; }
    void Flip() { index ^= 1; }
    bool Exists() const { return tex[0].FramebufferId() != 0 && tex[1].FramebufferId() != 0; }
    void Release()
    {
        tex[0].Release();
        tex[1].Release();
    }
};

// Release followed by Initialise.
bool MakeTarget(ffglex::FramebufferTexture& target, int width, int height, GLenum internalFormat);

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
