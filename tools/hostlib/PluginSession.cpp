/*
 * Carries a plugin from loading to unloading by joining the inherited calls to a library it owns.
 * Open comes first, then Initialise, then an instance; Close undoes whichever of these steps were
 * reached, judging by the instance handle and the initialised flag. It can therefore run after a
 * partial start, or twice.
 */
#include "tools/hostlib/PluginSession.h"

namespace qelhost {

bool PluginSession::Open(const std::string& file)
{
    // The previous plugin has to end through its own entry point, before the library behind it is
    // replaced.
    Close();
    path = file;
    if (!library.Load(file)) {
        error = "cannot load the plugin: " + library.Error();
        return false;
    }
    SetPlugMain(library.PlugMain());
    // Exporting plugMain is not enough; the information record is the proof. Close leaves `error`
    // alone, so the message set here survives it.
    if (!Info()) {
        error = file + " gives no plugin information: it is not an FFGL plugin";
        Close();
        return false;
    }
    error.clear();
    return true;
}

void PluginSession::Close()
{
    if (IsInstantiated())
        Deinstantiate();
    if (initialised)
        Deinitialise();
    initialised = false;
    // Cleared before the unload, so that a later call gets FF_FAIL instead of jumping into
    // unmapped code.
    SetPlugMain(nullptr);
    library.Unload();
}

bool PluginSession::Initialise()
{
    if (initialised)
        return true;
    if (InitialiseV2() != FF_SUCCESS) {
        error = "the plugin failed FF_INITIALISE_V2";
        return false;
    }
    initialised = true;
    return true;
}

void PluginSession::PrintInformation(std::FILE* out) const
{
    const PluginInfoStruct* info = Info();
    if (!info)
        return;
    std::fprintf(out, "Plugin      %s\n", path.c_str());
    std::fprintf(out, "Name        %s\n", Name().c_str());
    std::fprintf(out, "Identifier  %s\n", Identifier().c_str());
    std::fprintf(out, "Type        %s\n", PluginTypeName(info->PluginType));
    std::fprintf(out, "FFGL API    %u.%u\n", info->APIMajorVersion, info->APIMinorVersion);
    const PluginExtendedInfoStruct* extended = ExtendedInfo();
    if (!extended)
        return;
    std::fprintf(out, "Version     %u.%u\n", extended->PluginMajorVersion, extended->PluginMinorVersion);
    if (extended->Description && *extended->Description)
        std::fprintf(out, "Description %s\n", extended->Description);
    if (extended->About && *extended->About)
        std::fprintf(out, "About       %s\n", extended->About);
}

}  // namespace qelhost
