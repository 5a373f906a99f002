#include "tools/render/Options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qelrender {

int Options::FrameCount() const
{
    return frames > 0 ? frames : std::max(1, static_cast<int>(std::lround(seconds * fps)));
}

std::string UsageText()
{
    return R"(usage: qel-render [OPTIONS]

Renders frames through an FFGL 2.1 effect plugin in a headless OpenGL context,
driving it as a VJ host does (time at the chosen frame rate, tempo, parameters,
one input texture per frame), and writes PNG frames, an MP4 or a GIF, and a
contact sheet.

Plugin
  --plugin PATH           the effect library (default: the built QelShardwaltz.so)
  --list                  print the plugin's information and parameters, then exit
  --param NAME=VALUE      set a parameter by its name ("Render_Scale") or as the
                          host shows it ("Render Scale"); options take their text
                          or number ("Render Scale=50%"); repeatable
  --sweep NAME=V1,V2,...  render the same frames once per value and write one
                          labelled grid, DIR/sweep.png, a row per value

Input (default: the built-in scene)
  --scene                 a figure that stands still, waves its arms fast and
                          walks across a textured wall, on a 4-second loop
  --scene-matte           the scene with a transparent background: its alpha is
                          the figure's matte
  --image FILE.png        a still PNG image; its alpha is kept
  --video FILE            a video file decoded by ffmpeg; its alpha is kept
  Inputs are premultiplied before they reach the plugin.

Frames
  --size WxH              output size (default: 1280x720 for the scene, else the
                          input's size); the input is scaled to cover it, centred
  --fps N                 frame rate of the host clock (default 15)
  --seconds S             length of the render (default 3)
  --frames N              number of frames, instead of --seconds
  --start S               time of the first frame in seconds (default 0)
  --bpm N                 tempo sent with FF_SET_BEATINFO (default 120); the bar
                          phase follows the frame's time, 4 beats to a bar
  Frame i is sent FF_SET_TIME = start + i / fps, and FX_DEMO_CLOCK is set so
  that the plugin's shader clock follows it: the same command renders the
  same frames.

Output (default: --png --sheet)
  --out DIR               output folder (default out/render)
  --png                   every frame as DIR/frame_0000.png, DIR/frame_0001.png, ...
  --mp4                   DIR/render.mp4, H.264 yuv420p (needs ffmpeg)
  --gif                   DIR/render.gif (needs ffmpeg)
  --gif-width N           width of the GIF (default 480, at most the frame width)
  --sheet                 DIR/sheet.png: a grid of evenly spaced frames
  --sheet-frames N        frames on the sheet (default 12; a sweep: 4 per row)
  --sheet-columns N       frames per row (default 4, or 2 with --sheet-input)
  --sheet-input           show each sheet frame beside its input
  --thumb N               width of a sheet or sweep thumbnail (default 320)
  --alpha straight|black  how PNG frames store the plugin's premultiplied output:
                          straight = un-premultiplied RGBA (default),
                          black = composited over black, RGB. The video, GIF,
                          sheet and sweep grid are always composited over black.

Other
  --quiet                 no progress bar and no summary
  -h, --help              this text

Exit status: 0 done; 1 a file, plugin, OpenGL or ffmpeg failure; 2 a bad
option, parameter name or value.
)";
}

namespace {

bool ParseNumber(const std::string& option, const std::string& text, double low, double high, double& out,
                 std::string& error)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < low || v > high) {
        char range[96];
        std::snprintf(range, sizeof range, "a number from %g to %g", low, high);
        error = option + " takes " + range + ", not \"" + text + "\"";
        return false;
    }
    out = v;
    return true;
}

bool ParseInt(const std::string& option, const std::string& text, int low, int high, int& out, std::string& error)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < low || v > high) {
        error = option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                ", not \"" + text + "\"";
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& o, std::string& error)
{
    bool inputChosen = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Both "--opt VALUE" and "--opt=VALUE".
        const size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        auto take = [&](std::string& out) {
            if (hasValue) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto flag = [&](bool& out) {
            if (hasValue) {
                error = arg + " takes no value";
                return false;
            }
            out = true;
            return true;
        };
        auto input = [&](InputKind kind) {
            if (inputChosen) {
                error = "give one input: --scene, --image or --video";
                return false;
            }
            inputChosen = true;
            o.input = kind;
            if (kind != InputKind::Scene)
                return take(o.inputPath);
            bool unused = false;
            return flag(unused);
        };
        std::string text;
        bool ok = true;
        if (arg == "-h" || arg == "--help")
            ok = flag(o.help);
        else if (arg == "--plugin")
            ok = take(o.pluginPath);
        else if (arg == "--list")
            ok = flag(o.list);
        else if (arg == "--param")
            ok = take(text) && (o.params.push_back(text), true);
        else if (arg == "--sweep") {
            if (!o.sweep.empty()) {
                error = "give one --sweep";
                return false;
            }
            ok = take(o.sweep);
        } else if (arg == "--scene")
            ok = input(InputKind::Scene);
        else if (arg == "--scene-matte")
            ok = flag(o.sceneMatte);
        else if (arg == "--image")
            ok = input(InputKind::Image);
        else if (arg == "--video")
            ok = input(InputKind::Video);
        else if (arg == "--size") {
            ok = take(text);
            int w = 0, h = 0;
            char tail = 0;
            if (ok && (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 8192 ||
                       h > 8192)) {
                error = "--size takes WIDTHxHEIGHT, each from 16 to 8192, not \"" + text + "\"";
                return false;
            }
            o.width = w;
            o.height = h;
        } else if (arg == "--fps")
            ok = take(text) && ParseNumber(arg, text, 1, 240, o.fps, error);
        else if (arg == "--seconds")
            ok = take(text) && ParseNumber(arg, text, 0.001, 36000, o.seconds, error);
        else if (arg == "--frames")
            ok = take(text) && ParseInt(arg, text, 1, 1000000, o.frames, error);
        else if (arg == "--start")
            ok = take(text) && ParseNumber(arg, text, 0, 1e6, o.start, error);
        else if (arg == "--bpm")
            ok = take(text) && ParseNumber(arg, text, 1, 999, o.bpm, error);
        else if (arg == "--out")
            ok = take(o.outDir);
        else if (arg == "--png")
            ok = flag(o.png);
        else if (arg == "--mp4")
            ok = flag(o.mp4);
        else if (arg == "--gif")
            ok = flag(o.gif);
        else if (arg == "--gif-width")
            ok = take(text) && ParseInt(arg, text, 16, 8192, o.gifWidth, error);
        else if (arg == "--sheet")
            ok = flag(o.sheet);
        else if (arg == "--sheet-frames")
            ok = take(text) && ParseInt(arg, text, 1, 1000, o.sheetFrames, error);
        else if (arg == "--sheet-columns")
            ok = take(text) && ParseInt(arg, text, 1, 100, o.sheetColumns, error);
        else if (arg == "--sheet-input")
            ok = flag(o.sheetInput);
        else if (arg == "--thumb")
            ok = take(text) && ParseInt(arg, text, 16, 4096, o.thumbWidth, error);
        else if (arg == "--alpha") {
            ok = take(text);
            if (ok && text == "straight")
                o.alpha = AlphaMode::Straight;
            else if (ok && text == "black")
                o.alpha = AlphaMode::Black;
            else if (ok) {
                error = "--alpha takes straight or black, not \"" + text + "\"";
                return false;
            }
        } else if (arg == "--quiet")
            ok = flag(o.quiet);
        else {
            error = "unknown option \"" + std::string(argv[i]) + "\"";
            return false;
        }
        if (!ok)
            return false;
    }
    if (o.help || o.list)
        return true;
    const bool anyOutput = o.png || o.mp4 || o.gif || o.sheet;
    if (!o.sweep.empty() && anyOutput) {
        error = "--sweep writes one grid image (sweep.png); it does not combine with --png, --mp4, --gif or --sheet";
        return false;
    }
    if (o.sweep.empty() && !anyOutput)
        o.png = o.sheet = true;
    if (o.sceneMatte && o.input != InputKind::Scene) {
        error = "--scene-matte belongs to the built-in scene";
        return false;
    }
    return true;
}

}  // namespace qelrender
