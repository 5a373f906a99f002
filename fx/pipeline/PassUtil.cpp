/*
 * Supplies the steps that the passes are put together from: assembling shader sources, making and
 * attaching targets, binding a program with its textures, and drawing a quad. A pass typically
 * creates a PassBinding, sets its uniforms and calls DrawPass while the binding lives. Framebuffer
 * bindings are put back by scoped objects, whereas DrawPass leaves its own viewport behind for the
 * caller to restore.
 */
#include "fx/pipeline/PassUtil.h"

#include "fx/ShaderAssembly.h"
#include "fx/pipeline/QuadShaders.h"
#include "gl/ScopedBindings.h"
#include "platform/Platform.h"

namespace fx {

bool InputTextureSize(GLuint handle, int& width, int& height)
{
    width = height = 0;
    // A name that was generated but never bound is not a texture yet, so glIsTexture turns it down
    // as well.
    if (handle == 0 || !glIsTexture(handle))
        return false;
    // Binding a texture of another target fails; the target can be asked
    // beforehand where direct state access exists.
    if ((GLEW_VERSION_4_5 || GLEW_ARB_direct_state_access) && glGetTextureParameteriv) {
        GLint target = 0;
        glGetTextureParameteriv(handle, GL_TEXTURE_TARGET, &target);
        if (target != GL_TEXTURE_2D)
            return false;
    }
    ffglex::Scoped2DTextureBinding bind(handle);
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    width = w;
    height = h;
    // A texture without storage at level 0 reports a size of 0 and counts as unusable, although
    // width and height are still written.
    return w > 0 && h > 0;
}

std::string WithDefines(const char* source, const std::string& defines)
{
    std::string text = source;
    const std::size_t lineEnd = text.find('\n');
    // With "#v\nmain" the newline is at index 2 and the defines go in at index 3. A source without
    // a newline gets them appended at its end.
    text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1, defines);
    return text;
}


std::string WithFiniteTest(const char* source)
{
    return WithDefines(source, kFiniteFS);
}

std::string WithPrelude(const char* source, const std::string& defines)
{
    // The defines come before the prelude, so the prelude's own conditionals can see them too.
    return WithDefines(source, defines + kPipelinePreludeFS);
}

bool SharedWithAnotherInstance(std::initializer_list<const ffglex::ShaderProgram*> programs)
{
    void* context = platform::CurrentGLContext();
    // A use count of 2 means this instance and one more. Programs that are not built are skipped,
    // so a list with none built yields true.
    for (const ffglex::ShaderProgram* p : programs)
        if (p->IsReady() && ffglex::SharedProgramRegistry::Instance().UseCount(context, p->ProgramId()) < 2)
            return false;
    return true;
}

bool MakeTarget(ffglex::FramebufferTexture& target, int width, int height, GLenum internalFormat)
{
    target.Release();
    return target.Initialise(width, height, internalFormat);
}

bool AttachColourTargets(GLuint& framebuffer, std::initializer_list<GLuint> textures)
{
    constexpr std::size_t kMax = 8;
    if (textures.size() == 0 || textures.size() > kMax)
        return false;
    if (framebuffer == 0)
        glGenFramebuffers(1, &framebuffer);
    if (framebuffer == 0)
        return false;
    // The scope puts the previous framebuffer back on every return below, including the incomplete
    // case.
    ffglex::ScopedFramebufferBinding bind(framebuffer, ffglex::restorePrevious);
    GLenum buffers[kMax];
    GLsizei count = 0;
    for (GLuint texture : textures) {
        const GLenum attachment = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + count);
        // Attaching texture 0 detaches whatever an earlier call left at this point, which matters
        // because callers reuse the framebuffer.
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture, 0);
        buffers[count++] = texture != 0 ? attachment : static_cast<GLenum>(GL_NONE);
    }
    // The draw buffer list is state of the framebuffer object, so later draws into it need not set
    // it again.
    glDrawBuffers(count, buffers);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void ClearTarget(const ffglex::FramebufferTexture& target)
{
    if (target.FramebufferId() == 0)
        return;
    Viewport saved = Viewport::Current();
    ffglex::ScopedFramebufferBinding bind(target.FramebufferId(), ffglex::restorePrevious);
    glViewport(0, 0, target.Width(), target.Height());
    const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, zero);
    bind.EndScope();
    saved.Apply();
}

void TextureUnits::Bind(int unit, GLuint texture)
{
    // Beyond 16 recorded units nothing is bound, which keeps the units array within bounds.
    if (count >= kMaxUnits)
        return;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
    units[count++] = unit;
}

void TextureUnits::Unbind()
{
    if (count == 0)
        return;
    for (int i = count - 1; i >= 0; --i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(units[i]));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    // Resetting the count makes a second call do nothing, so the destructor may follow an explicit
    // Unbind.
    count = 0;
}

bool BuildOnFirstNeed(ffglex::ShaderProgram& program, const std::string& fragmentSource, bool& failed,
                      bool& built)
{
    built = false;
    if (!program.IsReady() && !failed) {
        // A failed build sets the flag, so later calls skip the compile instead of repeating it
        // each time.
        built = program.Build(kQuadVS, fragmentSource);
        failed = !built;
    }
    return program.IsReady();
}

// Members are destroyed in reverse order of declaration, so declaring the program binding before
// the units is what lets the textures go first.
PassBinding::PassBinding(const ffglex::ShaderProgram& program, std::initializer_list<TextureInput> inputs)
    : bound(program.ProgramId())
{
    for (const TextureInput& t : inputs)
        Add(t);
}

void PassBinding::Add(const TextureInput& input)
{
    input.sampler.Set(nextUnit);
    units.Bind(nextUnit, input.texture);
    ++nextUnit;
}

void DrawPass(const ffglex::ScreenQuad& quad, const ffglex::FramebufferTexture& target)
{
    DrawPass(quad, target.FramebufferId(), target.Width(), target.Height());
}

void DrawPass(const ffglex::ScreenQuad& quad, GLuint framebuffer, int width, int height)
{
    ffglex::ScopedFramebufferBinding bind(framebuffer, ffglex::restorePrevious);
    glViewport(0, 0, width, height);
    quad.Draw();
}

Viewport Viewport::Current()
{
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, v);
    return Viewport{v[0], v[1], v[2], v[3]};
}

}  // namespace fx
