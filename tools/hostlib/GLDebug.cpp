/*
 * Collects the error messages the GL driver sends for API calls. Once enabled, the callback
 * filters and formats each message, stores it in a file-wide list and then calls the optional
 * handler. Taking the errors empties that list.
 */
#include "tools/hostlib/GLDebug.h"

#include <GL/glew.h>

#include <cstdio>

namespace qelhost {
namespace {

constexpr size_t kKept = 64;
std::vector<std::string> errors;
GLDebugErrorHandler errorHandler = nullptr;

void GLAPIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                               const GLchar* message, const void*)
{
    (void)severity;
    // Calls GL refused; a shader that does not compile is reported by its
    // build's own log, not here.
    if (type != GL_DEBUG_TYPE_ERROR || source != GL_DEBUG_SOURCE_API)
        return;
    char prefix[48];
    std::snprintf(prefix, sizeof prefix, "GL error message %u: ", id);
    // A negative length means the message is null-terminated.
    const std::string text =
        prefix + (length >= 0 ? std::string(message, static_cast<size_t>(length)) : std::string(message));
    // Drops the oldest entry, so the 65th message pushes out the first.
    if (errors.size() >= kKept)
        errors.erase(errors.begin());
    errors.push_back(text);
    if (errorHandler)
        errorHandler(text);
}

}  // namespace

bool EnableGLDebugOutput()
{
    if (!glDebugMessageCallback || !glDebugMessageControl)
        return false;
    glEnable(GL_DEBUG_OUTPUT);
    // Runs the callback on the thread that made the GL call; the list has no lock.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glDebugMessageCallback(OnDebugMessage, nullptr);
    return true;
}

void SetGLDebugErrorHandler(GLDebugErrorHandler handler) { errorHandler = handler; }

std::vector<std::string> TakeGLDebugErrors()
{
    std::vector<std::string> taken;
    taken.swap(errors);
    return taken;
}

}  // namespace qelhost
