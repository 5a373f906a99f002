// qel-render: renders frames through an FFGL effect plugin offline, as a VJ
// host drives it, into PNG frames, an MP4 or GIF and a contact sheet.
#include <csignal>
#include <cstdio>
#include <string>

#include "tools/hostlib/PluginLoader.h"
#include "tools/hostlib/Version.h"
#include "tools/render/Options.h"
#include "tools/render/Render.h"

int main(int argc, char** argv)
{
    // A video encoder that stops early must show up as a write error.
    std::signal(SIGPIPE, SIG_IGN);
    qelrender::Options options;
    options.pluginPath = qelhost::DefaultPluginPath();
    std::string error;
    if (!qelrender::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "qel-render: %s\n(see qel-render --help)\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(qelrender::UsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        qelhost::PrintVersion("qel-render");
        return 0;
    }
    return qelrender::Run(options);
}
