/*
 * Binds a GL object in each constructor and undoes that in EndScope or the destructor. The bound
 * flag links the two: EndScope clears it, and the destructor then makes no GL call. Apart from the
 * framebuffer scope, which can bind back what it found, ending a scope sets 0 and not the earlier
 * binding, so an outer scope on the same target is left unbound once an inner one ends.
 */
#include "gl/ScopedBindings.h"

namespace ffglex {

ScopedTextureBinding::ScopedTextureBinding(GLenum textureTarget, GLuint texture) : target(textureTarget), bound(true)
{
    glBindTexture(target, texture);
}

ScopedTextureBinding::~ScopedTextureBinding()
{
    // After EndScope another object may have been bound to this target; the flag keeps the
    // destructor from unbinding it.
    if (bound)
        glBindTexture(target, 0);
}

void ScopedTextureBinding::EndScope()
{
    glBindTexture(target, 0);
    bound = false;
}

Scoped2DTextureBinding::Scoped2DTextureBinding(GLuint texture) : ScopedTextureBinding(GL_TEXTURE_2D, texture) {}

ScopedBufferBinding::ScopedBufferBinding(GLenum bufferTarget, GLuint buffer) : target(bufferTarget), bound(true)
{
    glBindBuffer(target, buffer);
}

ScopedBufferBinding::~ScopedBufferBinding()
{
    if (bound)
        glBindBuffer(target, 0);
}

void ScopedBufferBinding::EndScope()
{
    glBindBuffer(target, 0);
    bound = false;
}

ScopedVBOBinding::ScopedVBOBinding(GLuint buffer) : ScopedBufferBinding(GL_ARRAY_BUFFER, buffer) {}
// The index buffer binding is part of the bound vertex array, so ending this scope while that
// array is still bound takes the index buffer out of it.
ScopedIBOBinding::ScopedIBOBinding(GLuint buffer) : ScopedBufferBinding(GL_ELEMENT_ARRAY_BUFFER, buffer) {}
ScopedUBOBinding::ScopedUBOBinding(GLuint buffer) : ScopedBufferBinding(GL_UNIFORM_BUFFER, buffer) {}

ScopedFramebufferBinding::ScopedFramebufferBinding(GLuint framebuffer, int32_t bindMode) : bound(true), mode(bindMode)
{
    // Read before the bind below, which replaces both. In other modes the two members keep their
    // 0, so EndScope binds framebuffer 0.
    if (mode == restorePrevious) {
        GLint draw = 0, read = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        previousDrawFramebuffer = static_cast<GLuint>(draw);
        previousReadFramebuffer = static_cast<GLuint>(read);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

ScopedFramebufferBinding::~ScopedFramebufferBinding()
{
    if (bound)
        EndScope();
}

void ScopedFramebufferBinding::EndScope()
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, previousDrawFramebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, previousReadFramebuffer);
    bound = false;
}

// Locals end in reverse order, so a texture scope declared after this one unbinds while its unit
// is still active.
ScopedActiveTexture::ScopedActiveTexture(GLuint unit) : bound(true) { glActiveTexture(GL_TEXTURE0 + unit); }

ScopedActiveTexture::~ScopedActiveTexture()
{
    if (bound)
        glActiveTexture(GL_TEXTURE0);
}

void ScopedActiveTexture::EndScope()
{
    glActiveTexture(GL_TEXTURE0);
    bound = false;
}

ScopedProgramBinding::ScopedProgramBinding(GLuint program) : bound(true) { glUseProgram(program); }

ScopedProgramBinding::~ScopedProgramBinding()
{
    if (bound)
        glUseProgram(0);
}

void ScopedProgramBinding::EndScope()
{
    glUseProgram(0);
    bound = false;
}

}  // namespace ffglex
