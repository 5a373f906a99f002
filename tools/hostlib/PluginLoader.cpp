#include "tools/hostlib/PluginLoader.h"

#include <dlfcn.h>

namespace qelhost {

PluginLibrary::~PluginLibrary() { Unload(); }

bool PluginLibrary::Load(const std::string& path)
{
    Unload();
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : ("cannot load " + path);
        return false;
    }
    plugMain = reinterpret_cast<PlugMainFn>(dlsym(handle, "plugMain"));
    setLogCallback = reinterpret_cast<SetLogCallbackFn>(dlsym(handle, "SetLogCallback"));
    if (!plugMain) {
        error = path + " is not an FFGL plugin: it exports no plugMain";
        Unload();
        return false;
    }
    error.clear();
    return true;
}

void PluginLibrary::Unload()
{
    plugMain = nullptr;
    setLogCallback = nullptr;
    if (handle)
        dlclose(handle);
    handle = nullptr;
}

FFMixed PluginLibrary::Call(uint32_t code, FFMixed input, FFInstanceID instance) const
{
    return plugMain(code, input, instance);
}

}  // namespace qelhost
