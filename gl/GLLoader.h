#pragma once
// One-time initialisation of the GL extension loader (GLEW) for the process.
#include <GL/glew.h>

namespace ffglex {

// Initialises GLEW on the first call, with the calling thread's GL context
// current, and remembers the outcome: later calls return it without trying
// again, whatever context is current then.
bool InitialiseGLLoader();

// Whether a glewInit answer leaves the plugin with usable GL: GLEW_OK, or
// GLEW_ERROR_NO_GLX_DISPLAY when every core entry point the plugin calls was
// loaded (a GLX build of GLEW answers so in an EGL context). Anything else
// is a failure.
bool GLLoaderResultUsable(GLenum glewResult);

// Every core entry point above OpenGL 1.1 that the plugin calls is loaded.
bool RequiredGLEntryPointsLoaded();

struct GLLoaderStatus {
    bool attempted = false;
    bool succeeded = false;
    GLenum glewResult = 0;  // what glewInit answered; meaningful once attempted
};

GLLoaderStatus CurrentGLLoaderStatus();

}  // namespace ffglex
