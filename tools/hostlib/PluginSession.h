#pragma once
// A plugin library loaded from its file and driven for its whole life as a
// host does: the information questions, FF_INITIALISE_V2, the parameter list,
// one instance at a time with its per-frame calls, and at the end
// FF_DEINSTANTIATE_GL, FF_DEINITIALISE and the unload, in that order. The
// tools (qel-render, qel-live, ffgl-info, qel-bench) load and query plugins through it.
#include <cstdio>
#include <string>

#include "tools/hostlib/PluginHost.h"
#include "tools/hostlib/PluginLoader.h"

namespace qelhost {

class PluginSession : private PluginHost {
public:
    PluginSession() = default;
    // Close(): an instance still alive ends here, so the GL context it was
    // made in must still be current.
    ~PluginSession() { Close(); }
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // Loads the library and asks FF_GET_INFO. False with Error() set when the
    // library cannot be loaded, exports no plugMain or gives no information
    // (an answer of null or FF_FAIL is never read as a record).
    bool Open(const std::string& path);
    // Ends the instance, FF_DEINITIALISE when initialised, unloads.
    void Close();
    bool IsOpen() const { return library.IsLoaded(); }
    const std::string& Path() const { return path; }
    const std::string& Error() const { return error; }

    // FF_INITIALISE_V2; false with Error() set when the plugin fails it.
    bool Initialise();

    // "Plugin", "Name", "Identifier", "Type", "FFGL API" lines, then
    // "Version" and the non-empty description and about texts when the
    // plugin answers the extended information.
    void PrintInformation(std::FILE* out) const;

    using PluginHost::ExtendedInfo;
    using PluginHost::Identifier;
    using PluginHost::Info;
    using PluginHost::Name;
    using PluginHost::Parameters;
    // The entry point, for more instances of the same library.
    using PluginHost::PlugMain;

    using PluginHost::Deinstantiate;
    using PluginHost::Instance;
    using PluginHost::Instantiate;
    using PluginHost::IsInstantiated;

    using PluginHost::ProcessFrame;
    using PluginHost::Resize;
    using PluginHost::SetBeatInfo;
    using PluginHost::SetHostInfo;
    using PluginHost::SetParameter;
    using PluginHost::SetParameterText;
    using PluginHost::SetTime;
    using PluginHost::StateChangesOfLastFrame;

private:
    PluginLibrary library;
    std::string path;
    std::string error;
    bool initialised = false;
};

}  // namespace qelhost
