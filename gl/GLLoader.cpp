/*
 * Runs glewInit at most once per process and keeps its answer for later callers. One particular
 * GLEW error is overruled when the function pointers the program needs turn out to be set.
 */
#include "gl/GLLoader.h"

namespace ffglex {
namespace {

GLLoaderStatus loaderStatus;

}  // namespace

// GLEW exposes these entry points as function pointers that are null until loaded, so each chain
// is a null test and one missing pointer makes the answer false. A newly used entry point above
// OpenGL 1.1 has to be added here too, or the fallback could accept a context in which calling it
// goes through a null pointer.
bool RequiredGLEntryPointsLoaded()
{
    // Shaders and programs.
    const bool programs = glCreateShader && glShaderSource && glCompileShader && glGetShaderiv &&
                          glGetShaderInfoLog && glCreateProgram && glAttachShader && glDetachShader &&
                          glLinkProgram && glGetProgramiv && glGetProgramInfoLog && glUseProgram &&
                          glDeleteShader && glDeleteProgram && glIsProgram && glGetUniformLocation &&
                          glUniform1f && glUniform2f && glUniform3f && glUniform4f && glUniform1i &&
                          glTransformFeedbackVaryings;
    // Framebuffers, buffers, vertex arrays, texture units, timer queries.
    const bool objects = glGenFramebuffers && glBindFramebuffer && glFramebufferTexture2D &&
                         glCheckFramebufferStatus && glDeleteFramebuffers && glBlitFramebuffer &&
                         glGenVertexArrays && glBindVertexArray && glDeleteVertexArrays && glGenBuffers &&
                         glBindBuffer && glBufferData && glDeleteBuffers && glEnableVertexAttribArray &&
                         glVertexAttribPointer && glActiveTexture && glGenQueries && glDeleteQueries &&
                         glQueryCounter && glGetQueryObjectui64v && glBeginQuery && glEndQuery &&
                         glGetQueryObjectiv && glGetQueryiv && glBindSampler;
    // Per-draw-buffer state the host's state guard keeps, and the draws.
    const bool drawing = glIsEnabledi && glEnablei && glGetBooleani_v && glColorMaski && glClearBufferfv &&
                         glDrawBuffers && glDrawArraysInstanced;
    return programs && objects && drawing;
}

bool GLLoaderResultUsable(GLenum glewResult)
{
    if (glewResult == GLEW_OK)
        return true;
    if (glewResult == GLEW_ERROR_NO_GLX_DISPLAY)
        return RequiredGLEntryPointsLoaded();
    return false;
}

bool InitialiseGLLoader()
{
    // Instantiation arrives on the host's one thread: plain flags suffice.
    if (loaderStatus.attempted)
        return loaderStatus.succeeded;
    // Set before the attempt, so a failure is remembered as well and later calls answer false.
    loaderStatus.attempted = true;
    // Has to precede glewInit: it makes GLEW look up entry points even where the extension string
    // does not advertise them.
    glewExperimental = GL_TRUE;
    loaderStatus.glewResult = glewInit();
    loaderStatus.succeeded = GLLoaderResultUsable(loaderStatus.glewResult);
    return loaderStatus.succeeded;
}

// Hands back a copy. Before the first attempt glewResult is 0, which equals GLEW_OK, so attempted
// must be looked at first.
GLLoaderStatus CurrentGLLoaderStatus() { return loaderStatus; }

}  // namespace ffglex
