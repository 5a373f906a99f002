#pragma once
// GL objects and checks a host owns around a plugin: output framebuffers,
// input textures made from CPU pictures, pixel readback, GL error checks and
// a snapshot of the GL state a plugin must leave as it found it. Everything
// here needs the host's context current.
#include <string>
#include <vector>

#include <GL/glew.h>

#include "gl/FramebufferTexture.h"
#include "host/FFGL.h"
#include "tools/hostlib/Pictures.h"

namespace qelhost {

// Any framebuffer texture, the plugin's or a host's: its texture as a plugin
// input (never padded: the hardware size is the size), cleared (framebuffer
// bindings and the clear colour are restored), read back whole.
FFGLTextureStruct TextureInfo(const ffglex::FramebufferTexture& target);
void Clear(const ffglex::FramebufferTexture& target, ColourF colour);
Picture8 Read8(const ffglex::FramebufferTexture& target);
PictureF ReadF(const ffglex::FramebufferTexture& target);

// The framebuffer texture a host renders into (GL_RGBA8), or a float target
// (GL_RGBA16F, GL_RGBA32F) for exact readback, owned for a scope: Create
// makes it anew and cleared, the destructor releases it (the context must
// still be current). It moves but does not copy; a moved-from target holds
// no names.
class RenderTarget : public ffglex::FramebufferTexture {
public:
    RenderTarget() = default;
    ~RenderTarget() { Release(); }
    RenderTarget(RenderTarget&& other) noexcept = default;
    // Releases this target's own objects first (GL calls only when it has any).
    RenderTarget& operator=(RenderTarget&& other) noexcept = default;

    // Releases what the target holds, then makes it cleared to zero. False
    // when GL cannot make a complete framebuffer. Framebuffer bindings are
    // restored.
    bool Create(int width, int height, GLenum internalFormat = GL_RGBA8);

    void Clear(ColourF colour) const { qelhost::Clear(*this, colour); }
    void Clear(Colour8 colour) const { qelhost::Clear(*this, ToFloat(colour)); }
    Picture8 Read8() const { return qelhost::Read8(*this); }
    PictureF ReadF() const { return qelhost::ReadF(*this); }
    FFGLTextureStruct TextureInfo() const { return qelhost::TextureInfo(*this); }
};

// A 2D texture filled from a CPU picture, as a host hands it to a plugin.
// The hardware size may exceed the picture (a padded texture); the padding
// is filled with the given colour so that reads outside the picture show.
// Owns its texture name as RenderTarget owns its names: move-only.
class InputTexture {
public:
    InputTexture() = default;
    ~InputTexture();
    InputTexture(const InputTexture&) = delete;
    InputTexture& operator=(const InputTexture&) = delete;
    InputTexture(InputTexture&& other) noexcept;
    InputTexture& operator=(InputTexture&& other) noexcept;

    // GL_RGBA8 from 8-bit premultiplied pixels. A hardware size of 0 means the
    // picture's size.
    bool Create(const Picture8& picture, int hardwareWidth = 0, int hardwareHeight = 0,
                Colour8 padding = Colour8{});
    // GL_RGBA16F or GL_RGBA32F from float pixels.
    bool Create(const PictureF& picture, GLenum internalFormat, int hardwareWidth = 0, int hardwareHeight = 0,
                ColourF padding = ColourF{});
    // Replaces the picture area's pixels; the size must match.
    bool Update(const Picture8& picture);
    bool Update(const PictureF& picture);
    void Destroy();

    // Filtering of the texture (GL_LINEAR by default, as most hosts use).
    void SetFilter(GLenum filter);

    GLuint Handle() const { return texture; }
    // Width/Height = picture size, HardwareWidth/HardwareHeight = texture size.
    FFGLTextureStruct TextureInfo() const { return info; }

private:
    bool Allocate(GLenum internalFormat, GLenum type, int width, int height, int hardwareWidth, int hardwareHeight,
                  const void* paddingPixel);
    bool Upload(GLenum type, int width, int height, const void* pixels);

    GLuint texture = 0;
    GLenum format = 0;
    FFGLTextureStruct info{};
};

// Reads a rectangle of a framebuffer's colour attachment 0 (row 0 at the
// bottom). The read framebuffer binding and pack alignment are restored.
Picture8 ReadPixels8(GLuint framebuffer, int x, int y, int width, int height);
PictureF ReadPixelsF(GLuint framebuffer, int x, int y, int width, int height);
// Reads level 0 of a 2D texture of the given size.
Picture8 ReadTexture8(GLuint texture, int width, int height);
PictureF ReadTextureF(GLuint texture, int width, int height);

// ---- GL errors --------------------------------------------------------------
const char* GLErrorName(GLenum error);
// Takes every pending GL error (in the order GL reports them).
std::vector<GLenum> TakeGLErrors();
// "" when no error is pending, else the names of the pending errors; clears them.
std::string GLErrorText();

// ---- host state -------------------------------------------------------------
// The GL state a plugin must give back to its host after a call.
struct HostGLState {
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint program = 0;
    GLint activeTexture = GL_TEXTURE0;

    static HostGLState Capture();
    bool operator==(const HostGLState& other) const;
    bool operator!=(const HostGLState& other) const { return !(*this == other); }
    std::string ToString() const;
    // "" when equal, else one "name: this -> other" item per differing field.
    std::string Differences(const HostGLState& after) const;
};

}  // namespace qelhost
