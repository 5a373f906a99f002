// What GLContext does the same on every platform: the steps after the
// platform has made a context (make it current, set up GLEW for the host
// code) and its end. GLEW is initialised once per process, with the first
// context made current.
#include <mutex>

#include "tools/hostlib/GLContext.h"

namespace qelhost {
namespace {
int glewResult = -1;
bool glewUsable = false;
}  // namespace

int HostGlewResult() { return glewResult; }

bool InitialiseHostGLEW()
{
    static std::once_flag once;
    std::call_once(once, [] {
        glewExperimental = GL_TRUE;
        glewResult = static_cast<int>(glewInit());
        // GLEW built for GLX reports a missing GLX display in an EGL context
        // after it has loaded the GL entry points; accept that when the entry
        // points the host calls are really there.
        const bool entryPoints = glGenFramebuffers && glBindFramebuffer && glFramebufferTexture2D &&
                                 glCheckFramebufferStatus && glDeleteFramebuffers && glActiveTexture &&
                                 glUseProgram && glCreateShader && glGenVertexArrays && glBlitFramebuffer;
        glewUsable = glewResult == GLEW_OK || (glewResult == GLEW_ERROR_NO_GLX_DISPLAY && entryPoints);
        // glewInit may leave an error from probing extensions on a core profile.
        if (glewUsable)
            while (glGetError() != GL_NO_ERROR) {
            }
    });
    return glewUsable;
}

GLContext::~GLContext() { Destroy(); }

bool GLContext::FinishCreate(void* made)
{
    context = made;
    if (!MakeCurrent()) {
        const std::string why = error;
        Destroy();
        error = why;
        return false;
    }
    if (!InitialiseHostGLEW()) {
        Destroy();
        error = "glewInit answered " + std::to_string(HostGlewResult()) + " and the GL entry points are missing";
        return false;
    }
    error.clear();
    return true;
}

bool GLContext::MakeCurrent()
{
    if (!context) {
        error = "no context";
        return false;
    }
    return BindToThread();
}

void GLContext::Destroy()
{
    if (!context)
        return;
    if (IsCurrent())
        ReleaseCurrent();
    DeleteContext(context);
    context = nullptr;
}

}  // namespace qelhost
