/*
 * Wraps the GL work of a host: clearing and reading framebuffers, uploading pictures as textures,
 * and collecting errors and state. The pixel helpers save the bindings and pixel-store alignment
 * they change, work with tightly packed rows, and put the old values back before they return.
 * InputTexture goes through Allocate, which makes the storage and records the sizes, and then
 * Upload, which checks against those sizes. HostGLState is captured before and after a plugin call
 * and the two snapshots are compared.
 */
#include "tools/hostlib/HostGL.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "gl/ScopedBindings.h"

namespace qelhost {
namespace {

// Keeps the 2D texture binding of the active unit and the unpack/pack alignment.
class TextureScope {
public:
    // Reads the old values before changing them. Alignment 1 makes GL treat rows as tightly
    // packed, which is how the picture vectors store them.
    explicit TextureScope(GLuint texture)
    {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
        glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    // Restores the binding on whichever unit is active now, so the active unit must not change
    // while the scope lives.
    ~TextureScope()
    {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
        glPixelStorei(GL_PACK_ALIGNMENT, pack);
    }
    // A copy would restore the old state a second time, possibly over newer bindings.
    TextureScope(const TextureScope&) = delete;
    TextureScope& operator=(const TextureScope&) = delete;

private:
    GLint previous = 0, unpack = 4, pack = 4;
};

template <typename Picture>
Picture ReadFramebuffer(GLuint framebuffer, int x, int y, int width, int height, GLenum type)
{
    // A negative size would turn into a huge element count in the picture's constructor. Clamped
    // to 0 it gives an empty picture, which returns before any GL call.
    Picture picture(std::max(0, width), std::max(0, height));
    if (picture.pixels.empty())
        return picture;
    GLint read = 0, pack = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    // Binds only the read target, so the draw framebuffer stays as it was.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // With an alignment of 8, an 8-bit row of 3 pixels (12 bytes) would take 16 bytes and the read
    // would run past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, type, picture.Data());
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    return picture;
}

template <typename Picture>
Picture ReadTexture(GLuint texture, int width, int height, GLenum type)
{
    Picture picture(std::max(0, width), std::max(0, height));
    if (picture.pixels.empty() || texture == 0)
        return picture;
    TextureScope scope(texture);
    // glGetTexImage takes no size and writes the whole level, so width and height must be the real
    // size of the texture, padding included. The picture size of a padded InputTexture is too
    // small here.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, type, picture.Data());
    return picture;
}

}  // namespace

// ---- framebuffer textures ----------------------------------------------------

FFGLTextureStruct TextureInfo(const ffglex::FramebufferTexture& target)
{
    FFGLTextureStruct info{};
    info.Width = info.HardwareWidth = static_cast<uint32_t>(target.Width());
    info.Height = info.HardwareHeight = static_cast<uint32_t>(target.Height());
    info.Handle = target.Texture();
    return info;
}

void Clear(const ffglex::FramebufferTexture& target, ColourF colour)
{
    // Framebuffer 0 is the host's default framebuffer, so a target without an object of its own
    // must not reach the clear.
    if (target.FramebufferId() == 0)
        return;
    ffglex::ScopedFramebufferBinding scope(target.FramebufferId(), ffglex::restorePrevious);
    GLfloat previous[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previous);
    // glClear obeys the scissor box, so a test left enabled by earlier drawing would leave part of
    // the target uncleared. It is switched on again only if it was on before.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(colour.r, colour.g, colour.b, colour.a);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(previous[0], previous[1], previous[2], previous[3]);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
}

Picture8 Read8(const ffglex::FramebufferTexture& target)
{
    return ReadFramebuffer<Picture8>(target.FramebufferId(), 0, 0, target.Width(), target.Height(),
                                     GL_UNSIGNED_BYTE);
}

PictureF ReadF(const ffglex::FramebufferTexture& target)
{
    return ReadFramebuffer<PictureF>(target.FramebufferId(), 0, 0, target.Width(), target.Height(), GL_FLOAT);
}

bool RenderTarget::Create(int newWidth, int newHeight, GLenum newFormat)
{
    // The old objects go first, so after a failed Create the previous picture is gone too.
    Release();
    if (!Initialise(newWidth, newHeight, newFormat))
        return false;
    // Gives the first readback a known value, transparent black, even when nothing has been drawn
    // yet.
    Clear(ColourF{});
    return true;
}

// ---- input texture ----------------------------------------------------------

InputTexture::~InputTexture() { Destroy(); }

// The member initialisers have already set texture to 0, so the Destroy inside the assignment
// finds nothing to delete.
InputTexture::InputTexture(InputTexture&& other) noexcept { *this = std::move(other); }

InputTexture& InputTexture::operator=(InputTexture&& other) noexcept
{
    // Without this test a self-move would delete the texture it is meant to keep. The exchanges
    // leave the source with name 0, so its destructor deletes nothing and each name has one owner.
    if (this != &other) {
        Destroy();
        texture = std::exchange(other.texture, 0);
        format = std::exchange(other.format, 0);
        info = std::exchange(other.info, FFGLTextureStruct{});
    }
    return *this;
}

// Makes the texture at its hardware size, filled with the padding pixel, and records both sizes in
// info for Upload to check. paddingPixel must point to one pixel of the given type: four floats
// for GL_FLOAT, otherwise four bytes. The old texture is destroyed first, so a refused size leaves
// the object empty.
bool InputTexture::Allocate(GLenum internalFormat, GLenum type, int width, int height, int hardwareWidth,
                            int hardwareHeight, const void* paddingPixel)
{
    Destroy();
    // Each side defaults on its own: a 100x50 picture with hardware size 128x0 gets a 128x50
    // texture.
    if (hardwareWidth == 0)
        hardwareWidth = width;
    if (hardwareHeight == 0)
        hardwareHeight = height;
    if (width <= 0 || height <= 0 || hardwareWidth < width || hardwareHeight < height)
        return false;

    // The padding colour everywhere first; the picture goes on top.
    const size_t pixelBytes = type == GL_FLOAT ? 4 * sizeof(float) : 4;
    // The cast comes before the multiplication, so the product is computed in size_t and not in
    // int.
    const size_t count = static_cast<size_t>(hardwareWidth) * hardwareHeight;
    std::vector<unsigned char> fill(count * pixelBytes);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(&fill[i * pixelBytes], paddingPixel, pixelBytes);

    glGenTextures(1, &texture);
    if (texture == 0)
        return false;
    TextureScope scope(texture);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), hardwareWidth, hardwareHeight, 0, GL_RGBA,
                 type, fill.data());
    // GL's default minifying filter needs mipmaps. Only level 0 exists here, so with that default
    // the texture would be incomplete and could not be sampled properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    format = internalFormat;
    // The ratio of the two sizes tells a plugin how far to sample: 100 pixels in a 128 wide
    // texture end at coordinate 0.78125.
    info.Width = static_cast<uint32_t>(width);
    info.Height = static_cast<uint32_t>(height);
    info.HardwareWidth = static_cast<uint32_t>(hardwareWidth);
    info.HardwareHeight = static_cast<uint32_t>(hardwareHeight);
    info.Handle = texture;
    return true;
}

// Overwrites the picture area from the bottom-left corner and leaves the padding to its right and
// above it alone. A negative size becomes a huge unsigned number and so fails the match as well.
bool InputTexture::Upload(GLenum type, int width, int height, const void* pixels)
{
    if (texture == 0 || static_cast<uint32_t>(width) != info.Width || static_cast<uint32_t>(height) != info.Height)
        return false;
    TextureScope scope(texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, type, pixels);
    return true;
}

bool InputTexture::Create(const Picture8& picture, int hardwareWidth, int hardwareHeight, Colour8 padding)
{
    // Allocate must run first, because Upload compares the picture with the sizes it records. The
    // && skips the upload when no texture was made.
    return Allocate(GL_RGBA8, GL_UNSIGNED_BYTE, picture.width, picture.height, hardwareWidth, hardwareHeight,
                    &padding) &&
           Upload(GL_UNSIGNED_BYTE, picture.width, picture.height, picture.Data());
}

bool InputTexture::Create(const PictureF& picture, GLenum internalFormat, int hardwareWidth, int hardwareHeight,
                          ColourF padding)
{
    return Allocate(internalFormat, GL_FLOAT, picture.width, picture.height, hardwareWidth, hardwareHeight,
                    &padding) &&
           Upload(GL_FLOAT, picture.width, picture.height, picture.Data());
}

bool InputTexture::Update(const Picture8& picture)
{
    return Upload(GL_UNSIGNED_BYTE, picture.width, picture.height, picture.Data());
}

bool InputTexture::Update(const PictureF& picture)
{
    // GL converts the pixels to the texture's internal format, so float pixels can also update an
    // 8-bit texture, and bytes a float one.
    return Upload(GL_FLOAT, picture.width, picture.height, picture.Data());
}

void InputTexture::Destroy()
{
    // An empty or moved-from object makes no GL call, so it can be destroyed without a current
    // context. Resetting the fields makes a second Destroy do nothing.
    if (texture != 0)
        glDeleteTextures(1, &texture);
    texture = 0;
    format = 0;
    info = FFGLTextureStruct{};
}

void InputTexture::SetFilter(GLenum filter)
{
    if (texture == 0)
        return;
    TextureScope scope(texture);
    // The filter serves for both directions, so it must be GL_NEAREST or GL_LINEAR; the mipmap
    // filters are not valid for magnification.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
}

// ---- readback ---------------------------------------------------------------

Picture8 ReadPixels8(GLuint framebuffer, int x, int y, int width, int height)
{
    return ReadFramebuffer<Picture8>(framebuffer, x, y, width, height, GL_UNSIGNED_BYTE);
}

PictureF ReadPixelsF(GLuint framebuffer, int x, int y, int width, int height)
{
    return ReadFramebuffer<PictureF>(framebuffer, x, y, width, height, GL_FLOAT);
}

Picture8 ReadTexture8(GLuint texture, int width, int height)
{
    return ReadTexture<Picture8>(texture, width, height, GL_UNSIGNED_BYTE);
}

PictureF ReadTextureF(GLuint texture, int width, int height)
{
    return ReadTexture<PictureF>(texture, width, height, GL_FLOAT);
}

// ---- errors -----------------------------------------------------------------

const char* GLErrorName(GLenum error)
{
    switch (error) {
    case GL_NO_ERROR:
        return "GL_NO_ERROR";
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    case GL_STACK_UNDERFLOW:
        return "GL_STACK_UNDERFLOW";
    case GL_STACK_OVERFLOW:
        return "GL_STACK_OVERFLOW";
    default:
        return "unknown GL error";
    }
}

std::vector<GLenum> TakeGLErrors()
{
    std::vector<GLenum> errors;
    // GL keeps at most one flag per error kind; the bound guards a lost context.
    for (int i = 0; i < 16; ++i) {
        // glGetError clears the flag it returns, so each call moves on to the next pending error.
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            break;
        errors.push_back(error);
    }
    return errors;
}

std::string GLErrorText()
{
    std::string text;
    // Two pending errors give, for example, "GL_INVALID_ENUM, GL_INVALID_OPERATION".
    for (GLenum error : TakeGLErrors()) {
        if (!text.empty())
            text += ", ";
        text += GLErrorName(error);
    }
    return text;
}

// ---- host state -------------------------------------------------------------

HostGLState HostGLState::Capture()
{
    HostGLState state;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &state.drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &state.readFramebuffer);
    glGetIntegerv(GL_VIEWPORT, state.viewport);
    glGetIntegerv(GL_CURRENT_PROGRAM, &state.program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &state.activeTexture);
    return state;
}

// Equality rests on Differences, so a new field must be captured and added there to count in the
// comparison.
bool HostGLState::operator==(const HostGLState& other) const { return Differences(other).empty(); }

std::string HostGLState::ToString() const
{
    char text[192];
    // GL reports the active unit as an enum; subtracting GL_TEXTURE0 turns GL_TEXTURE2 into unit
    // 2.
    std::snprintf(text, sizeof text, "draw FBO %d, read FBO %d, viewport (%d, %d, %d, %d), program %d, unit %d",
                  drawFramebuffer, readFramebuffer, viewport[0], viewport[1], viewport[2], viewport[3], program,
                  activeTexture - GL_TEXTURE0);
    return text;
}

// This object is the state before the call and the argument the state after it. A changed program
// and unit read "program: 0 -> 3; active texture unit: 0 -> 2".
std::string HostGLState::Differences(const HostGLState& after) const
{
    std::string text;
    // Equal values add nothing, which is what keeps the text empty for equal states.
    auto item = [&text](const char* name, const std::string& before, const std::string& now) {
        if (before == now)
            return;
        if (!text.empty())
            text += "; ";
        text += std::string(name) + ": " + before + " -> " + now;
    };
    auto viewportText = [](const GLint* v) {
        return std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + "," +
               std::to_string(v[3]);
    };
    item("draw framebuffer", std::to_string(drawFramebuffer), std::to_string(after.drawFramebuffer));
    item("read framebuffer", std::to_string(readFramebuffer), std::to_string(after.readFramebuffer));
    item("viewport", viewportText(viewport), viewportText(after.viewport));
    item("program", std::to_string(program), std::to_string(after.program));
    item("active texture unit", std::to_string(activeTexture - GL_TEXTURE0),
         std::to_string(after.activeTexture - GL_TEXTURE0));
    return text;
}

}  // namespace qelhost
