// ffgl-info: loads an FFGL plugin by path, as a host would, and prints what a
// host sees: the information record and every parameter with its type,
// default, range, options and display name. A plugin that answers null or
// FF_FAIL to an information question has no such information: that is said
// on standard error and the exit status is 1 (after the rest is printed when
// only the extended information is missing).
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/PluginSession.h"
#include "tools/hostlib/Version.h"

using namespace qelhost;

namespace {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "ffgl-info: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path = argc > 1 ? argv[1] : qelhost::DefaultPluginPath();
    if (argc > 1 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help"))) {
        std::printf("usage: ffgl-info [PLUGIN_LIBRARY]\n       ffgl-info --version\n");
        return 0;
    }
    if (argc > 1 && !std::strcmp(argv[1], "--version")) {
        qelhost::PrintVersion("ffgl-info");
        return 0;
    }
    // Declared first so that it outlives the instance, which ends inside it.
    GLContext gl;
    PluginSession plugin;
    if (!plugin.Open(path))
        return Fail(plugin.Error());
    plugin.PrintInformation(stdout);
    const bool extended = plugin.ExtendedInfo() != nullptr;
    if (!plugin.Initialise())
        return Fail(plugin.Error());

    // Display names belong to instances: make one in a headless GL context.
    if (!gl.Create() || !plugin.Instantiate(640, 360))
        std::printf("(no instance could be made: display names are not shown)\n");

    const std::vector<ParameterInfo> parameters = plugin.Parameters();
    std::printf("\n%zu parameters\n", parameters.size());
    std::printf("%-3s %-14s %-15s %-9s %-10s %-16s %s\n", "#", "name", "display name", "type", "default", "range",
                "options");
    for (const ParameterInfo& p : parameters) {
        std::string options;
        for (size_t k = 0; k < p.options.size(); ++k)
            options += (k ? ", " : "") + std::to_string(k) + "=" + p.options[k];
        char range[40] = "";
        if (!p.IsOption())
            std::snprintf(range, sizeof range, "%g..%g", p.minimum, p.maximum);
        std::printf("%-3u %-14s %-15s %-9s %-10g %-16s %s\n", p.number, p.name.c_str(), p.displayName.c_str(),
                    ParameterTypeName(p.type), p.defaultValue, range, options.c_str());
    }
    if (!extended)
        return Fail(path + " gives no extended information (FF_GET_EXTENDED_INFO answered null or FF_FAIL)");
    return 0;
}
