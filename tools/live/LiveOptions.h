#pragma once
// The command line of qel-live.
#include <string>
#include <vector>

#include "tools/live/LiveInput.h"

namespace qellive {

struct LiveOptions {
    std::string pluginPath;
    std::vector<std::string> params;  // "NAME=VALUE", checked against the plugin later
    InputChoice input;
    qelrender::Key key;  // keys the input into its alpha; also set in the panel
    int width = 960, height = 540;  // the picture area of the window; the panel is beside it
    int panelWidth = 400;           // in window coordinates; also dragged by its left edge
    double fps = 30;   // clock step of --frames runs, video frame rate, recording rate
    double bpm = 120;
    int frames = 0;    // 0: run until the window closes
    std::string screenshot;
    std::string script;  // "FRAME: COMMAND; ..."
    std::string preset;  // loaded at the start
    std::string outDir = ".";
    bool help = false;
    bool version = false;
};

// Parses argv; false with `error` set for a bad option.
bool ParseLiveOptions(int argc, char** argv, LiveOptions& options, std::string& error);

std::string LiveUsageText();

}  // namespace qellive
