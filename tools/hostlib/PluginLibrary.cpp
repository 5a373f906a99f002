// Loading a plugin library and finding its entry points; the platform's
// own calls sit in PluginLoader.cpp (POSIX) and PluginLoaderWin.cpp.
#include "tools/hostlib/PluginLoader.h"

namespace qelhost {

PluginLibrary::~PluginLibrary() { Unload(); }

bool PluginLibrary::Load(const std::string& path)
{
    Unload();
    handle = detail::OpenLibrary(path, error);
    if (!handle)
        return false;
    plugMain = reinterpret_cast<PlugMainFn>(detail::FindSymbol(handle, "plugMain"));
    setLogCallback = reinterpret_cast<SetLogCallbackFn>(detail::FindSymbol(handle, "SetLogCallback"));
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
        detail::CloseLibrary(handle);
    handle = nullptr;
}

FFMixed PluginLibrary::Call(uint32_t code, FFMixed input, FFInstanceID instance) const
{
    return plugMain(code, input, instance);
}

}  // namespace qelhost
