/*
 * Supplies the EGL half of GLContext: it creates a desktop GL context without any surface and
 * binds, releases and deletes it. Create picks the display and a config, then passes the new
 * context to FinishCreate, which calls back into BindToThread. The display is shared by the whole
 * process, while the current context and the bound API belong to each thread.
 */
#include "tools/hostlib/GLContext.h"

#include "tools/hostlib/GLDebug.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

namespace qelhost {
namespace {

// eglGetError also resets the error, so this must run straight after the failing call, before
// another EGL call.
std::string EglErrorText(const char* what)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s failed (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
    return buffer;
}

// Matches whole words in the space-separated list: a name that is merely the start of a longer
// extension name does not count. A null list has no extensions.
bool HasExtension(const char* list, const char* name)
{
    if (!list)
        return false;
    const size_t length = std::strlen(name);
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name)) {
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[length] == ' ' || p[length] == '\0';
        if (startOk && endOk)
            return true;
    }
    return false;
}

}  // namespace

void* SurfacelessDisplay()
{
    // The initialiser runs once, so a failure is kept as well and later calls do not try again.
    static EGLDisplay display = [] {
        EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY)
            return EGL_NO_DISPLAY;
        EGLint major = 0, minor = 0;
        if (!eglInitialize(d, &major, &minor))
            return EGL_NO_DISPLAY;
        return d;
    }();
    return display;
}

bool GLContext::Create(int major, int minor)
{
    // An earlier context is given up first, so a failed Create leaves the object with none.
    Destroy();
    EGLDisplay display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        error = "no EGL display on the surfaceless platform";
        return false;
    }
    // A thread starts with OpenGL ES as its API; without this call eglCreateContext would not make
    // a desktop GL context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = EglErrorText("eglBindAPI(EGL_OPENGL_API)");
        return false;
    }
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!HasExtension(extensions, "EGL_KHR_surfaceless_context")) {
        error = "EGL_KHR_surfaceless_context is not supported";
        return false;
    }

    // With EGL_KHR_no_config_context the context needs no config. Otherwise one is chosen that
    // asks for pbuffer support, because the default asks for window support.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!HasExtension(extensions, "EGL_KHR_no_config_context")) {
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                           EGL_NONE};
        EGLint count = 0;
        // eglChooseConfig succeeds even when nothing matches, hence the test of the count.
        if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) {
            error = "no EGL config renders OpenGL";
            return false;
        }
    }

    // A debug context, so that the driver explains every call it refuses
    // (EnableGLDebugOutput below); without one where EGL offers none.
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        major,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        minor,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_CONTEXT_OPENGL_DEBUG,
                                        EGL_TRUE,
                                        EGL_NONE};
    EGLContext made = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (made == EGL_NO_CONTEXT) {
        EGLint plain[sizeof contextAttributes / sizeof contextAttributes[0]];
        std::memcpy(plain, contextAttributes, sizeof plain);
        // Index 6 is the debug key, after three key and value pairs; ending the list there drops
        // the debug request and keeps version and profile. An attribute added before it shifts
        // this index.
        plain[6] = EGL_NONE;
        made = eglCreateContext(display, config, EGL_NO_CONTEXT, plain);
    }
    if (made == EGL_NO_CONTEXT) {
        error = EglErrorText("eglCreateContext");
        return false;
    }
    if (!FinishCreate(made))
        return false;
    // Has to follow FinishCreate, which makes the context current and loads the GL entry points.
    EnableGLDebugOutput();
    return true;
}

bool GLContext::BindToThread()
{
    // The calling thread may not be the one that ran Create, and eglGetCurrentContext in IsCurrent
    // answers for the API bound to the thread.
    eglBindAPI(EGL_OPENGL_API);
    if (!eglMakeCurrent(SurfacelessDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        error = EglErrorText("eglMakeCurrent");
        return false;
    }
    return true;
}

bool GLContext::ReleaseCurrent()
{
    EGLDisplay display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY)
        return false;
    // EGL_NO_CONTEXT releases the context of the bound API, so OpenGL must be bound first.
    eglBindAPI(EGL_OPENGL_API);
    return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
}

// Without the null test, an object with no context would match a thread that has none current.
bool GLContext::IsCurrent() const { return context && eglGetCurrentContext() == context; }

// Destroy releases the context first if it is current on its thread; EGL puts off destroying one
// that is still current elsewhere.
void GLContext::DeleteContext(void* handle) { eglDestroyContext(SurfacelessDisplay(), handle); }

}  // namespace qelhost
