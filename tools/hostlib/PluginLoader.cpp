// The POSIX side of PluginLibrary: dlopen and dlsym.
#include "tools/hostlib/PluginLoader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

namespace qelhost::detail {

namespace {

// Under AddressSanitizer a library that was unloaded before the leak check
// at exit leaves its allocations without a name to suppress them by.
constexpr bool kLeakChecked =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace

int OpenFlags()
{
    // A plugin stays mapped after dlclose in leak-checked builds, so that the
    // check can name its functions and its process-wide registries stay
    // reachable, as in a host that never unloads it.
    return RTLD_NOW | RTLD_LOCAL | (kLeakChecked ? RTLD_NODELETE : 0);
}

void KeepGLDriversLoaded()
{
    if (!kLeakChecked)
        return;
    // Mesa's window-system glue unloads its driver when the display closes;
    // what the driver keeps for the process is then reported under no name.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

void* OpenLibrary(const std::string& path, std::string& error)
{
    // dlopen searches the library path for a name without a slash: a file
    // the user names is the one in the current folder.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* library = dlopen(file.c_str(), OpenFlags());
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
