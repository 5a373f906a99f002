#pragma once
// GL objects and checks a host owns around a plugin: output framebuffers,
// input textures made from CPU pictures, pixel readback, GL error checks and
// a snapshot of the GL state a plugin must leave as it found it. Everything
// here needs the host's context current.
#include <string>
#include <vector>

#include <GL/glew.h>

#include "host/FFGL.h"
#include "tools/hostlib/Pictures.h"

namespace qelhost {

// A texture attached to a framebuffer: the output a host renders into
// (GL_RGBA8), or a float target (GL_RGBA16F, GL_RGBA32F) for exact readback.
// It owns its GL names: it moves but does not copy, and a moved-from target
// holds no names.
class RenderTarget {
public:
    RenderTarget() = default;
    ~RenderTarget();  // deletes the GL objects; the context must still be current
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;
    RenderTarget(RenderTarget&& other) noexcept;
    // Deletes this target's own objects first (GL calls only when it has any).
    RenderTarget& operator=(RenderTarget&& other) noexcept;

    // False when GL cannot make a complete framebuffer. Framebuffer bindings
    // are restored.
    bool Create(int width, int height, GLenum internalFormat = GL_RGBA8);
    void Destroy();

    // Clears the whole target; framebuffer bindings are restored.
    void Clear(ColourF colour);
    void Clear(Colour8 colour) { Clear(ToFloat(colour)); }

    Picture8 Read8() const;
    PictureF ReadF() const;

    // The target's texture as a plugin input.
    FFGLTextureStruct TextureInfo() const;

    GLuint Framebuffer() const { return framebuffer; }
    GLuint Texture() const { return texture; }
    int Width() const { return width; }
    int Height() const { return height; }
    GLenum Format() const { return format; }
    FFGLViewportStruct Viewport() const;

private:
    GLuint framebuffer = 0;
    GLuint texture = 0;
    int width = 0;
    int height = 0;
    GLenum format = 0;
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
