// Loading a plugin library and finding its entry points; the platform's
// own calls sit in PluginLoader.cpp (POSIX) and PluginLoaderWin.cpp.
#include "tools/hostlib/PluginLoader.h"

#include <cstdio>

namespace qelhost {

std::string DefaultPluginPath()
{
    // QEL_BUILT_PLUGIN: the plugin's path in the build tree; QEL_INSTALLED_PLUGIN:
    // where install puts it, absolute or relative to the tools' folder.
    if (std::FILE* f = std::fopen(QEL_BUILT_PLUGIN, "rb")) {
        std::fclose(f);
        return QEL_BUILT_PLUGIN;
    }
    const std::string installed = QEL_INSTALLED_PLUGIN;
    const bool absolute = !installed.empty() && (installed[0] == '/' || installed.find(':') == 1);
    const std::string folder = detail::ExecutableFolder();
    if (absolute || folder.empty())
        return installed;
    return folder + "/" + installed;
}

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
