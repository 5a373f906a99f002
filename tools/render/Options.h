#pragma once
// The command line of qel-render.
#include <string>
#include <vector>

#include "tools/render/Key.h"

namespace qelrender {

enum class InputKind { Scene, Image, Video };
enum class AlphaMode { Straight, Black };

struct Options {
    std::string pluginPath;
    bool list = false;
    std::string preset;               // a preset file, or a ready-made preset's name
    std::vector<std::string> params;  // "NAME=VALUE", checked against the plugin later
    std::string sweep;                // "NAME=V1,V2,..."

    InputKind input = InputKind::Scene;
    std::string inputPath;
    bool sceneMatte = false;
    Key key;  // keys the input into its alpha before the plugin sees it

    int width = 0, height = 0;  // 0: the input's size (1280x720 for the scene)
    double fps = 15;
    double seconds = 3;
    int frames = 0;  // 0: from seconds and fps
    double start = 0;
    double preroll = 0;  // seconds of frames rendered before --start and not written
    double bpm = 120;

    std::string outDir = "out/render";
    bool png = false, mp4 = false, gif = false, sheet = false;
    int gifWidth = 480;
    int sheetFrames = 0;   // 0: 12, or 4 for a sweep
    int sheetColumns = 0;  // 0: 4, or 2 with the input beside
    bool sheetInput = false;
    int thumbWidth = 320;
    AlphaMode alpha = AlphaMode::Straight;

    bool quiet = false;
    bool help = false;
    bool version = false;

    int FrameCount() const;
};

// Parses argv; false with `error` set for a bad option. When no output is
// asked for and there is no sweep, PNG frames and the sheet are written.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// The --help text.
std::string UsageText();

}  // namespace qelrender
