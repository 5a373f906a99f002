/*
 * Owns a framebuffer and the colour texture attached to it, made and freed together. The
 * framebuffer name doubles as the test for existence, so a failure after it was generated ends in
 * Release, which zeroes both names and lets Initialise be tried again. Calls that make or delete
 * names need the owning GL context current.
 */
#include "gl/FramebufferTexture.h"

#include <utility>

#include "gl/ScopedBindings.h"

namespace ffglex {

FramebufferTexture::FramebufferTexture(FramebufferTexture&& other) noexcept
    : width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)),
      internalFormat(std::exchange(other.internalFormat, 0)),
      framebuffer(std::exchange(other.framebuffer, 0u)),
      texture(std::exchange(other.texture, 0u))
{
}

FramebufferTexture& FramebufferTexture::operator=(FramebufferTexture&& other) noexcept
{
    // Without this test a self-move would delete the very names it is meant to keep.
    if (this != &other) {
        Release();  // no GL call while nothing is held
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
        internalFormat = std::exchange(other.internalFormat, 0);
        framebuffer = std::exchange(other.framebuffer, 0u);
        texture = std::exchange(other.texture, 0u);
    }
    return *this;
}

bool FramebufferTexture::Initialise(int32_t newWidth, int32_t newHeight, GLenum newFormat)
{
    // An existing object is never made again: callers Release first.
    if (framebuffer != 0)
        return false;
    // A size GL cannot allocate fails here, without leaving a GL error behind
    // for the host to find.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // The limit itself is allowed: with a maximum of 16384, a width of 16384 passes and 16385
    // fails. If the query leaves maxSize at 0, every size is refused.
    if (newWidth <= 0 || newHeight <= 0 || newWidth > maxSize || newHeight > maxSize) {
        width = height = 0;
        glBindTexture(GL_TEXTURE_2D, 0);  // as after every Initialise
        return false;
    }

    // Size and format are stored first because CreateTexture reads them from the members.
    width = newWidth;
    height = newHeight;
    internalFormat = static_cast<int32_t>(newFormat);
    glGenFramebuffers(1, &framebuffer);
    if (framebuffer == 0 || !CreateTexture()) {
        Release();
        return false;
    }

    ScopedFramebufferBinding binding(framebuffer, restorePrevious);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // The earlier bindings come back before the status is judged, so both outcomes restore them.
    binding.EndScope();
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    Release();
    return false;
}

bool FramebufferTexture::CreateTexture()
{
    glGenTextures(1, &texture);
    if (texture == 0)
        return false;
    // No pixels are uploaded, but GL still checks the type against the format; GL_RGBA16F, for
    // example, is paired with GL_FLOAT here.
    const GLenum pixelType = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_RGBA, pixelType, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL's default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete when sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void FramebufferTexture::Release()
{
    width = 0;
    height = 0;
    // Each name is zeroed once deleted, so a second Release makes no GL call.
    if (framebuffer != 0) {
        glDeleteFramebuffers(1, &framebuffer);
        framebuffer = 0;
    }
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

}  // namespace ffglex
