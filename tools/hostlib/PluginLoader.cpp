// The POSIX side of PluginLibrary: dlopen and dlsym.
#include "tools/hostlib/PluginLoader.h"

#include <dlfcn.h>

namespace qelhost::detail {

void* OpenLibrary(const std::string& path, std::string& error)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        error = why ? why : ("cannot load " + path);
    }
    return library;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

}  // namespace qelhost::detail
