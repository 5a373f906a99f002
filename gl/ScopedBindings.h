#pragma once
// Bindings that last for a scope: made, they bind a GL object; ended (with
// EndScope or by destruction, whichever comes first) they unbind it once.
#include <cstdint>

#include <GL/glew.h>

namespace ffglex {

class ScopedTextureBinding {
public:
    ScopedTextureBinding(GLenum target, GLuint texture);
    virtual ~ScopedTextureBinding();
    ScopedTextureBinding(const ScopedTextureBinding&) = delete;
    ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

    // Binds texture 0 to the target on the unit active at this moment.
    void EndScope();

private:
    GLenum target;
    bool bound;
};

class Scoped2DTextureBinding : public ScopedTextureBinding {
public:
    explicit Scoped2DTextureBinding(GLuint texture);
    ~Scoped2DTextureBinding() override = default;
};

class ScopedBufferBinding {
public:
    ScopedBufferBinding(GLenum target, GLuint buffer);
    virtual ~ScopedBufferBinding();
    ScopedBufferBinding(const ScopedBufferBinding&) = delete;
    ScopedBufferBinding& operator=(const ScopedBufferBinding&) = delete;

    void EndScope();

private:
    GLenum target;
    bool bound;
};

class ScopedVBOBinding : public ScopedBufferBinding {
public:
    explicit ScopedVBOBinding(GLuint buffer);
    ~ScopedVBOBinding() override = default;
};

class ScopedIBOBinding : public ScopedBufferBinding {
public:
    explicit ScopedIBOBinding(GLuint buffer);
    ~ScopedIBOBinding() override = default;
};

class ScopedUBOBinding : public ScopedBufferBinding {
public:
    explicit ScopedUBOBinding(GLuint buffer);
    ~ScopedUBOBinding() override = default;
};

// Binds a framebuffer for drawing and reading. With restorePrevious it
// remembers the draw and read framebuffers bound before and binds them back
// when it ends; with any other mode ending binds framebuffer 0.
class ScopedFramebufferBinding {
public:
    enum : int32_t { restorePrevious = 1 };

    explicit ScopedFramebufferBinding(GLuint framebuffer, int32_t mode = restorePrevious);
    ~ScopedFramebufferBinding();
    ScopedFramebufferBinding(const ScopedFramebufferBinding&) = delete;
    ScopedFramebufferBinding& operator=(const ScopedFramebufferBinding&) = delete;

    void EndScope();

private:
    bool bound;
    int32_t mode;
    GLuint previousDrawFramebuffer = 0;
    GLuint previousReadFramebuffer = 0;
};

constexpr int32_t restorePrevious = ScopedFramebufferBinding::restorePrevious;

// Makes texture unit k active; ending makes unit 0 active (not the unit that
// was active before).
class ScopedActiveTexture {
public:
    explicit ScopedActiveTexture(GLuint unit);
    ~ScopedActiveTexture();
    ScopedActiveTexture(const ScopedActiveTexture&) = delete;
    ScopedActiveTexture& operator=(const ScopedActiveTexture&) = delete;

    void EndScope();

private:
    bool bound;
};

// Makes a program current; ending makes program 0 current.
class ScopedProgramBinding {
public:
    explicit ScopedProgramBinding(GLuint program);
    ~ScopedProgramBinding();
    ScopedProgramBinding(const ScopedProgramBinding&) = delete;
    ScopedProgramBinding& operator=(const ScopedProgramBinding&) = delete;

    void EndScope();

private:
    bool bound;
};

}  // namespace ffglex
