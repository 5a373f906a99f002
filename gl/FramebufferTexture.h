#pragma once
// A 2D texture attached as colour attachment 0 of its own framebuffer. The
// object is missing while its framebuffer name is 0.
#include <cstdint>

#include <GL/glew.h>

namespace ffglex {

class FramebufferTexture {
public:
    FramebufferTexture() = default;
    ~FramebufferTexture() = default;  // no GL call: owners Release in their GL teardown
    // One owner per pair of names: copies would delete them twice.
    FramebufferTexture(const FramebufferTexture&) = delete;
    FramebufferTexture& operator=(const FramebufferTexture&) = delete;
    // A move hands the names over and leaves the source empty; move assignment
    // first releases what the target holds.
    FramebufferTexture(FramebufferTexture&& other) noexcept;
    FramebufferTexture& operator=(FramebufferTexture&& other) noexcept;

    // Makes the texture (linear filtering, clamped edges, no mipmaps, undefined
    // contents) and its framebuffer. False when the object already exists (it
    // is kept as it is), or when GL gives no names or an incomplete
    // framebuffer (everything made is released). In every case the draw and
    // read framebuffers bound before the call are bound again, and the active
    // unit's 2D texture binding is 0 afterwards.
    bool Initialise(int32_t width, int32_t height, GLenum internalFormat);
    void Release();

    GLuint FramebufferId() const { return framebuffer; }
    GLuint Texture() const { return texture; }
    int32_t Width() const { return width; }
    int32_t Height() const { return height; }
    GLenum InternalFormat() const { return static_cast<GLenum>(internalFormat); }

private:
    bool CreateTexture();

    int32_t width = 0;
    int32_t height = 0;
    int32_t internalFormat = 0;
    GLuint framebuffer = 0;
    GLuint texture = 0;
};

}  // namespace ffglex
