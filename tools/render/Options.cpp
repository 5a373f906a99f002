/*
 * Turns the command line into an Options value and supplies the help text. ParseOptions works in
 * two passes: a loop matches each argument by name and stores its value in the field for it, then
 * checks that span several options run once everything is known, so the order of options does not
 * matter. The default outputs are filled in last. Both passes stop at the first problem, with the
 * message in `error` and a false result. FrameCount is meant for afterwards, when the frame rate
 * and length are final.
 */
#include "tools/render/Options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/render/CommandLine.h"

namespace qelrender {

// An explicit --frames wins over the length. Otherwise the product is rounded: 3 s at 15 fps gives
// 45. The lower bound matters for tiny lengths: 0.001 s at 15 fps is 0.015, which rounds to 0, yet
// one frame is still rendered. The largest accepted values, 36000 s at 240 fps, give 8640000, well
// within an int.
int Options::FrameCount() const
{
    return frames > 0 ? frames : std::max(1, static_cast<int>(std::lround(seconds * fps)));
}

// The defaults and limits quoted here are plain text, not taken from Options or from the ranges in
// ParseOptions. Whoever changes a default, a range or an option name there must change it here
// too.
std::string UsageText()
{
    // In a raw string, line breaks and quotes stand as typed, and the text starts right after the
    // opening parenthesis, so there is no blank first line. A closing parenthesis followed
    // directly by a double quote would end the string early, so the text must not contain that
    // pair.
    return R"(usage: qel-render [OPTIONS]

Renders frames through an FFGL 2.1 effect plugin in a headless OpenGL context,
driving it as a VJ host does (time at the chosen frame rate, tempo, parameters,
one input texture per frame), and writes PNG frames, an MP4 or a GIF, and a
contact sheet.

Plugin
  --plugin PATH           the effect library (default: the plugin beside this tool,
                          in the build tree or where it is installed)
  --list                  print the plugin's information and parameters, then exit
  --param NAME=VALUE      set a parameter by its name ("Render_Scale") or as the
                          host shows it ("Render Scale"); options take their text
                          or number ("Render Scale=50%"); repeatable
  --preset FILE.json      start from a preset's parameters (--param goes over
                          them); or NAME: a preset that comes with the plugin,
                          by its file name without .json (from presets/ of the
                          source tree for a tool in the build tree, else from
                          share/qel-shardwaltz/presets of the installation). A preset
                          for another plugin, or with a name or value the
                          plugin does not take, is refused
  --sweep NAME=V1,V2,...  render the same frames once per value and write one
                          labelled grid, DIR/sweep.png, a row per value

Input (default: the built-in scene)
  --scene                 a figure that stands still, waves its arms fast and
                          walks across a textured wall, on a 4-second loop
  --scene-matte           the scene with a transparent background: its alpha is
                          the figure's matte
  --image FILE            a still picture: PNG, or any format ffmpeg reads (JPEG,
                          WebP, BMP, TIFF, ...); its alpha is kept
  --video FILE            a video file decoded by ffmpeg; its alpha is kept. A
                          still picture given here is held for the whole render
  --key luma=THRESHOLD[,SOFTNESS]
  --key chroma=RRGGBB[,TOLERANCE[,SOFTNESS]]
                          key the input into its alpha before the plugin sees
                          it, as a keyer placed before the effect in a host:
                          "Scope" "Person" and the debris then work on opaque
                          footage. Every channel of a pixel, alpha included,
                          is multiplied by what the key keeps (0 to 1) of its
                          straight colour R, G, B (each 0 to 1):
                            luma keeps the bright parts:
                              Y = 0.299 R + 0.587 G + 0.114 B,
                              kept = smoothstep(THRESHOLD - SOFTNESS/2,
                                                THRESHOLD + SOFTNESS/2, Y)
                              (SOFTNESS default 0.08; 0 keeps Y >= THRESHOLD)
                            chroma removes the colours near RRGGBB:
                              D = sqrt((dR^2 + dG^2 + dB^2) / 3), the RGB
                              distance from RRGGBB, 0 to 1,
                              kept = smoothstep(TOLERANCE, TOLERANCE + SOFTNESS, D)
                              (defaults 0.25 and 0.1)
                          a bright background goes with chroma and its colour
  Inputs are premultiplied before they reach the plugin.

Frames
  --size WxH              output size (default: 1280x720 for the scene, else the
                          input's size); the input is scaled to cover it, centred
  --fps N                 frame rate of the host clock (default 15)
  --seconds S             length of the render (default 3)
  --frames N              number of frames, instead of --seconds
  --start S               time of the first frame in seconds (default 0); for a
                          video, where in the clip to begin
  --preroll S             render S seconds of frames before the first one that is
                          written, so that the effect's history (motion, fields,
                          debris) is under way at the first frame; frames
                          before the clip's start hold its first picture
  --bpm N                 tempo sent with FF_SET_BEATINFO (default 120); the bar
                          phase follows the frame's time, 4 beats to a bar
  Frame i is sent FF_SET_TIME = start + i / fps (the preroll's frames are
  i = -1, -2, ..., and may have times below 0), and FX_DEMO_CLOCK is set so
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
  --version               print the version, then exit
  -h, --help              this text

Exit status: 0 done; 1 a file, plugin, OpenGL or ffmpeg failure (a full disk
included); 2 a bad option, parameter name or value, preset, or an output that
would overwrite the input. Pictures are at most 16384 pixels a side.
)";
}

// Fills `o` as it goes, so fields keep the values they came in with unless an option names them,
// and after a false return some may already have changed. A true return means the options agree
// with each other; files, parameter names and the sweep's values are not looked at here.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error)
{
    // Records that an input was named, which o.input alone cannot tell: --scene followed by
    // --image must be refused, though the scene is also the input when none is given.
    bool inputChosen = false;
    ArgumentReader args(argc, argv);
    while (args.Next()) {
        const std::string& arg = args.Option();
        // Shared by the three input options. It captures the reader by reference and takes the
        // value from it, so it must be called while that option is the current one. --scene-matte
        // does not come through here, as it modifies the scene rather than choosing an input.
        auto input = [&](InputKind kind) {
            if (inputChosen) {
                error = "give one input: --scene, --image or --video";
                return false;
            }
            // Set before the value is read; a missing value ends the parse anyway, so no later
            // option sees the half-made choice.
            inputChosen = true;
            o.input = kind;
            if (kind != InputKind::Scene)
                return args.Value(o.inputPath, error);
            // --scene is read like any other switch, but its result is dropped, because o.input
            // already holds the choice.
            bool unused = false;
            return args.Flag(unused, error);
        };
        // Holds a value that needs more work before it is stored, as for --param, --key and
        // --alpha. It is fresh for each option, so nothing carries over from the one before.
        std::string text;
        // Branches that pass a reader's result on leave it here, and one test after the chain ends
        // the parse; branches that write their own message return at once.
        bool ok = true;
        // The order of the branches has no effect, since each compares the full name. Where &&
        // joins two steps, the second runs only if a value was read: a --param without one adds
        // nothing to the list, and ParseKey never sees an empty leftover. push_back returns
        // nothing, so the comma and `true` turn that step into a condition. The two numbers before
        // each target are the accepted range; the later arithmetic leans on them, as a frame rate
        // of at least 1 keeps divisions by it valid.
        if (arg == "-h" || arg == "--help")
            ok = args.Flag(o.help, error);
        else if (arg == "--version")
            ok = args.Flag(o.version, error);
        else if (arg == "--plugin")
            ok = args.Value(o.pluginPath, error);
        else if (arg == "--list")
            ok = args.Flag(o.list, error);
        else if (arg == "--preset")
            ok = args.Value(o.preset, error);
        else if (arg == "--param")
            ok = args.Value(text, error) && (o.params.push_back(text), true);
        else if (arg == "--sweep") {
            // A repeated sweep is refused, while a repeated --size or --fps simply replaces the
            // earlier value and a repeated --param adds to the list.
            if (!o.sweep.empty()) {
                error = "give one --sweep";
                return false;
            }
            ok = args.Value(o.sweep, error);
        } else if (arg == "--scene")
            ok = input(InputKind::Scene);
        else if (arg == "--scene-matte")
            ok = args.Flag(o.sceneMatte, error);
        else if (arg == "--image")
            ok = input(InputKind::Image);
        else if (arg == "--video")
            ok = input(InputKind::Video);
        else if (arg == "--key")
            ok = args.Value(text, error) && ParseKey(text, o.key, error);
        else if (arg == "--preroll")
            ok = args.Number(0, 3600, o.preroll, error);
        else if (arg == "--size")
            ok = args.Size(o.width, o.height, error);
        else if (arg == "--fps")
            ok = args.Number(1, 240, o.fps, error);
        else if (arg == "--seconds")
            ok = args.Number(0.001, 36000, o.seconds, error);
        else if (arg == "--frames")
            ok = args.Int(1, 1000000, o.frames, error);
        else if (arg == "--start")
            ok = args.Number(0, 1e6, o.start, error);
        else if (arg == "--bpm")
            ok = args.Number(1, 999, o.bpm, error);
        else if (arg == "--out")
            ok = args.Value(o.outDir, error);
        else if (arg == "--png")
            ok = args.Flag(o.png, error);
        else if (arg == "--mp4")
            ok = args.Flag(o.mp4, error);
        else if (arg == "--gif")
            ok = args.Flag(o.gif, error);
        else if (arg == "--gif-width")
            ok = args.Int(16, 8192, o.gifWidth, error);
        else if (arg == "--sheet")
            ok = args.Flag(o.sheet, error);
        else if (arg == "--sheet-frames")
            ok = args.Int(1, 1000, o.sheetFrames, error);
        else if (arg == "--sheet-columns")
            ok = args.Int(1, 100, o.sheetColumns, error);
        else if (arg == "--sheet-input")
            ok = args.Flag(o.sheetInput, error);
        else if (arg == "--thumb")
            ok = args.Int(16, 4096, o.thumbWidth, error);
        else if (arg == "--alpha") {
            ok = args.Value(text, error);
            // Each test asks for ok first, so that a missing value keeps the reader's own message
            // instead of being reported as a wrong word.
            if (ok && text == "straight")
                o.alpha = AlphaMode::Straight;
            else if (ok && text == "black")
                o.alpha = AlphaMode::Black;
            else if (ok) {
                error = "--alpha takes straight or black, not \"" + text + "\"";
                return false;
            }
        } else if (arg == "--quiet")
            ok = args.Flag(o.quiet, error);
        else {
            // Raw gives the argument for the message, while the comparisons above use the name
            // from Option.
            error = "unknown option \"" + args.Raw() + "\"";
            return false;
        }
        if (!ok)
            return false;
    }
    // Help and the parameter list render nothing, so conflicts between outputs are not checked and
    // no output is switched on: --list with --sweep and --png passes. Errors found in the loop
    // still count, even when --help is also given.
    if (o.help || o.list)
        return true;
    // Has to be taken before the defaults are set below; otherwise a plain command would look as
    // if --png and --sheet had been asked for.
    const bool anyOutput = o.png || o.mp4 || o.gif || o.sheet;
    if (!o.sweep.empty() && anyOutput) {
        error = "--sweep writes one grid image (sweep.png); it does not combine with --png, --mp4, --gif or --sheet";
        return false;
    }
    // Runs only without a sweep, so a sweep leaves all four outputs off. Naming one output
    // replaces the default pair: --mp4 alone writes no PNG frames and no sheet.
    if (o.sweep.empty() && !anyOutput)
        o.png = o.sheet = true;
    // Tests the input in force, not whether one was named, so --scene-matte works without --scene.
    // Being after the loop, it catches --image on either side of it.
    if (o.sceneMatte && o.input != InputKind::Scene) {
        error = "--scene-matte belongs to the built-in scene";
        return false;
    }
    return true;
}

}  // namespace qelrender
