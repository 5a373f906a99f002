#include "platform/Platform.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

void LogLine(const std::string& text)
{
    // There is no debugger output channel on POSIX: standard output alone.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

namespace platform {
namespace {

using GetCurrentContextFn = void* (*)();

// Looks a context query up in a library only if the process already has that
// library loaded: the plugin never makes its host load EGL or GLX.
GetCurrentContextFn LoadedSymbol(const char* const* libraries, const char* symbol)
{
    for (const char* const* lib = libraries; *lib; ++lib) {
        void* handle = dlopen(*lib, RTLD_LAZY | RTLD_NOLOAD);
        if (!handle)
            continue;
        void* fn = dlsym(handle, symbol);
        dlclose(handle);  // drops only the reference that RTLD_NOLOAD added
        if (fn)
            return reinterpret_cast<GetCurrentContextFn>(fn);
    }
    return nullptr;
}

}  // namespace

void* CurrentGLContext()
{
    static const char* const eglLibs[] = {"libEGL.so.1", "libEGL.so", nullptr};
    static const char* const glxLibs[] = {"libGLX.so.0", "libGL.so.1", "libGL.so", nullptr};
    // Looked up until found (a host may load its GL library after us), then
    // kept: a library with a current context stays loaded.
    static GetCurrentContextFn egl = nullptr;
    static GetCurrentContextFn glx = nullptr;
    if (!egl)
        egl = LoadedSymbol(eglLibs, "eglGetCurrentContext");
    if (egl)
        if (void* ctx = egl())
            return ctx;
    if (!glx)
        glx = LoadedSymbol(glxLibs, "glXGetCurrentContext");
    if (glx)
        if (void* ctx = glx())
            return ctx;
    return nullptr;
}

int64_t WallClockNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t MonotonicNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string DocumentsFolder()
{
    // The folder desktops create in the home folder; none without one.
    static const std::string folder = [] {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return std::string();
        std::string documents = std::string(home) + "/Documents";
        return PathExists(documents) ? documents : std::string();
    }();
    return folder;
}

bool PathExists(const std::string& utf8Path)
{
    struct stat st;
    return !utf8Path.empty() && stat(utf8Path.c_str(), &st) == 0;
}

std::FILE* OpenForAppend(const std::string& utf8Path)
{
    return utf8Path.empty() ? nullptr : std::fopen(utf8Path.c_str(), "ab");
}

}  // namespace platform
