// The POSIX side of PluginLibrary: dlopen and dlsym.
#include "tools/hostlib/PluginLoader.h"

#include <dlfcn.h>
#include <unistd.h>

namespace qelhost::detail {

int OpenFlags()
{
    // Under AddressSanitizer a plugin stays mapped after dlclose, so that the
    // leak check at exit can still name its functions, and its process-wide
    // registries stay reachable as in a host that never unloads it.
#if defined(__SANITIZE_ADDRESS__)
    return RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;
#else
    return RTLD_NOW | RTLD_LOCAL;
#endif
#else
    return RTLD_NOW | RTLD_LOCAL;
#endif
}

void* OpenLibrary(const std::string& path, std::string& error)
{
    void* library = dlopen(path.c_str(), OpenFlags());
    if (!library) {
        const char* why = dlerror();
        error = why ? why : ("cannot load " + path);
    }
    return library;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

std::string ExecutableFolder()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace qelhost::detail
