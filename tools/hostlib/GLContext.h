#pragma once
// A headless OpenGL core-profile context for the host side: EGL on Mesa's
// surfaceless platform, so it works without X and without a GPU. The context
// has no default framebuffer; everything renders into framebuffer objects.
// On Windows (GLContextWin.cpp) it is a WGL context on a hidden window.
#include <string>

#include <GL/glew.h>

namespace qelhost {

class GLContext {
public:
    GLContext() = default;
    ~GLContext();  // destroys the context if it still exists
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Makes a core-profile context of at least the given version and makes it
    // current on the calling thread. The first context of the process also
    // initialises GLEW for the host code. False with Error() set on failure.
    bool Create(int major = 4, int minor = 1);
    bool MakeCurrent();
    // Leaves no context current on the calling thread.
    bool ReleaseCurrent();
    void Destroy();

    bool IsCreated() const { return context != nullptr; }
    bool IsCurrent() const;
    // The EGL context handle: what eglGetCurrentContext answers while current
    // (on Windows the HGLRC that wglGetCurrentContext answers).
    void* Handle() const { return context; }
    const std::string& Error() const { return error; }

private:
    // Takes a context the platform has just made: makes it current and sets
    // up GLEW; on failure destroys it and sets Error().
    bool FinishCreate(void* made);
    // The platform's own calls: make the context current on this thread
    // (false with Error() set), and delete a context that is not current.
    bool BindToThread();
    static void DeleteContext(void* handle);

    void* context = nullptr;  // EGLContext or HGLRC
    std::string error;
};

// The EGL display of the surfaceless platform, initialised on first use and
// kept for the life of the process; null when EGL cannot provide it.
void* SurfacelessDisplay();

// What glewInit answered for the host (-1 before the first attempt). GLEW
// built for GLX answers GLEW_ERROR_NO_GLX_DISPLAY in an EGL context although
// the GL entry points are all loaded.
int HostGlewResult();

// Initialises GLEW once per process with the current context; true when the
// entry points the host code calls are available. Called by Create.
bool InitialiseHostGLEW();

}  // namespace qelhost
