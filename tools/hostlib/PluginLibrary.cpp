// Loading a plugin library and finding its entry points; the platform's
// own calls sit in PluginLoader.cpp (POSIX) and PluginLoaderWin.cpp.
#include "tools/hostlib/PluginLoader.h"

#include <cstdio>

namespace qelhost {

namespace {

bool FileExists(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

// True for a tool that runs from the build tree (or whose folder cannot be told).
bool InBuildTree(const std::string& folder)
{
    const std::string tree = QEL_BUILD_TREE;
    return folder.empty() || folder == tree || folder.rfind(tree + "/", 0) == 0;
}

// An installed path, absolute or relative to the tools' folder.
std::string Installed(const std::string& path, const std::string& folder)
{
    const bool absolute = !path.empty() && (path[0] == '/' || path.find(':') == 1);
    return absolute || folder.empty() ? path : folder + "/" + path;
}

}  // namespace

std::string DefaultPluginPath()
{
    // QEL_BUILT_PLUGIN: the plugin's path in the build tree (QEL_BUILD_TREE);
    // QEL_INSTALLED_PLUGIN: where install puts it, absolute or relative to the
    // tools' folder. A tool in the build tree loads the plugin built beside
    // it, an installed tool the installed plugin, and either the other one
    // when its own is missing.
    const std::string folder = detail::ExecutableFolder();
    const std::string installed = Installed(QEL_INSTALLED_PLUGIN, folder);
    if (FileExists(QEL_BUILT_PLUGIN) && (InBuildTree(folder) || !FileExists(installed)))
        return QEL_BUILT_PLUGIN;
    return installed;
}

std::string DefaultPresetsFolder()
{
    const std::string folder = detail::ExecutableFolder();
    return InBuildTree(folder) ? QEL_SOURCE_PRESETS : Installed(QEL_INSTALLED_PRESETS, folder);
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
