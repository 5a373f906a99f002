// The Windows side of GLContext: a WGL core-profile context drawing through
// the device context of one hidden window per process. Everything renders
// into framebuffer objects; the window is never shown.
#include "tools/hostlib/GLContext.h"

#include "platform/WindowsInclude.h"

#include <GL/wglew.h>

#include <cstdio>

namespace qelhost {
namespace {

std::string Win32ErrorText(const char* what)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s failed (Windows error %lu)", what, GetLastError());
    return buffer;
}

// The hidden window whose device context every host context uses, with an
// RGBA pixel format set once; made on first use and kept for the process.
struct HiddenWindow {
    HWND window = nullptr;
    HDC dc = nullptr;
    std::string error;
};

HiddenWindow MakeHiddenWindow()
{
    HiddenWindow made;
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "QelHostGLWindow";
    if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        made.error = Win32ErrorText("RegisterClassA");
        return made;
    }
    made.window = CreateWindowExA(0, windowClass.lpszClassName, "qelhost", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                                  nullptr, nullptr, instance, nullptr);
    if (!made.window) {
        made.error = Win32ErrorText("CreateWindowExA");
        return made;
    }
    made.dc = GetDC(made.window);
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    format.cStencilBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    const int chosen = made.dc ? ChoosePixelFormat(made.dc, &format) : 0;
    if (!chosen || !SetPixelFormat(made.dc, chosen, &format)) {
        made.error = Win32ErrorText("choosing the pixel format");
        if (made.dc)
            ReleaseDC(made.window, made.dc);
        DestroyWindow(made.window);
        made.window = nullptr;
        made.dc = nullptr;
    }
    return made;
}

const HiddenWindow& Window()
{
    static const HiddenWindow window = MakeHiddenWindow();
    return window;
}

// wglCreateContextAttribsARB exists only as an extension: it is looked up
// once with a throw-away legacy context current. The caller's current
// context is put back.
PFNWGLCREATECONTEXTATTRIBSARBPROC CreateContextAttribs(HDC dc)
{
    static const PFNWGLCREATECONTEXTATTRIBSARBPROC function = [dc]() -> PFNWGLCREATECONTEXTATTRIBSARBPROC {
        const HGLRC previousContext = wglGetCurrentContext();
        const HDC previousDC = wglGetCurrentDC();
        const HGLRC dummy = wglCreateContext(dc);
        if (!dummy)
            return nullptr;
        PROC found = nullptr;
        if (wglMakeCurrent(dc, dummy))
            found = wglGetProcAddress("wglCreateContextAttribsARB");
        wglMakeCurrent(previousDC, previousContext);
        wglDeleteContext(dummy);
        return reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(reinterpret_cast<void (*)()>(found));
    }();
    return function;
}

}  // namespace

// There is no EGL on Windows.
void* SurfacelessDisplay() { return nullptr; }

bool GLContext::Create(int major, int minor)
{
    Destroy();
    const HiddenWindow& window = Window();
    if (!window.dc) {
        error = "no window for GL: " + window.error;
        return false;
    }
    const PFNWGLCREATECONTEXTATTRIBSARBPROC create = CreateContextAttribs(window.dc);
    if (!create) {
        error = "wglCreateContextAttribsARB is not available";
        return false;
    }
    const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB,
                              major,
                              WGL_CONTEXT_MINOR_VERSION_ARB,
                              minor,
                              WGL_CONTEXT_PROFILE_MASK_ARB,
                              WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                              0};
    const HGLRC made = create(window.dc, nullptr, attributes);
    if (!made) {
        error = Win32ErrorText("wglCreateContextAttribsARB");
        return false;
    }
    return FinishCreate(made);
}

bool GLContext::BindToThread()
{
    if (!wglMakeCurrent(Window().dc, static_cast<HGLRC>(context))) {
        error = Win32ErrorText("wglMakeCurrent");
        return false;
    }
    return true;
}

bool GLContext::ReleaseCurrent() { return wglMakeCurrent(nullptr, nullptr) == TRUE; }

bool GLContext::IsCurrent() const { return context && wglGetCurrentContext() == static_cast<HGLRC>(context); }

void GLContext::DeleteContext(void* handle) { wglDeleteContext(static_cast<HGLRC>(handle)); }

}  // namespace qelhost
