#pragma once
// Opening an effect plugin for a tool that renders through it: the checks
// that it is an FFGL 2 effect, FF_INITIALISE_V2, and an instance whose
// failure message carries what the plugin printed. Shared by qel-render and
// qel-live.
#include <string>

#include "tools/hostlib/PluginSession.h"

namespace qelrender {

// Opens `path` as an FFGL 2 effect and initialises it. False with `error`
// set when it cannot be read, is no FFGL plugin, is of an older interface or
// of another type, or fails FF_INITIALISE_V2. `tool` names the caller in the
// message about older interfaces.
bool OpenEffect(qelhost::PluginSession& plugin, const std::string& path, const std::string& tool,
                std::string& error);

// FF_INSTANTIATE_GL at width x height (the GL context current), then the
// host information. What the plugin prints to standard output meanwhile is
// passed on, or on failure becomes part of `error`.
bool InstantiateEffect(qelhost::PluginSession& plugin, int width, int height, const std::string& tool,
                       std::string& error);

}  // namespace qelrender
