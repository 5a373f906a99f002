// qel-live: an FFGL effect plugin live in a window, on the built-in scene, a
// picture, a video or a camera, with its parameters in a side panel.
#include <csignal>
#include <cstdio>
#include <string>

#include "tools/hostlib/PluginLoader.h"
#include "tools/hostlib/Version.h"
#include "tools/live/LiveHost.h"
#include "tools/live/LiveOptions.h"

int main(int argc, char** argv)
{
    // An ffmpeg that stops early must show up as a write error.
    std::signal(SIGPIPE, SIG_IGN);
    qellive::LiveOptions options;
    options.pluginPath = qelhost::DefaultPluginPath();
    std::string error;
    if (!qellive::ParseLiveOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "qel-live: %s\n(see qel-live --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(qellive::LiveUsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        qelhost::PrintVersion("qel-live");
        return 0;
    }
    return qellive::RunLive(options);
}
