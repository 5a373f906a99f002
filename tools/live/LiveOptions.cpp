/*
 * Turns argv into a LiveOptions and holds the help text for the same options. ParseLiveOptions
 * walks the arguments once; each branch lets the ArgumentReader read the value straight into its
 * field, and the first failure ends the walk with error set. Inputs share one helper so that a
 * second one is refused. The key is parsed on the spot, while parameters, presets and scripts are
 * only stored as text for later.
 */
#include "tools/live/LiveOptions.h"

#include "tools/render/CommandLine.h"

namespace qellive {

// Written by hand and tied to the code in three places: the option names are those of the loop
// below, the defaults quoted are the initialisers in LiveOptions (960x540, 400, 30, 120), and the
// script commands are the verbs in Script.cpp. A change to one of them needs a change here.
std::string LiveUsageText()
{
    // A raw string: line breaks and spaces are printed exactly as they stand. The text must not
    // contain a closing parenthesis directly followed by a double quote, which would end it.
    return R"(usage: qel-live [OPTIONS]

Shows an FFGL 2.1 effect plugin live in a window, driven as a VJ host drives
it, with a side panel of its parameters, the tempo, the input and the frame
times. Needs a display (X11).

Plugin
  --plugin PATH           the effect library (default: the plugin beside this tool,
                          in the build tree or where it is installed)
  --param NAME=VALUE      start with a parameter set, by its name or as the host
                          shows it; options take their text or number; repeatable
  --preset FILE.json      start with the parameters of a saved preset, or NAME:
                          a preset that comes with the plugin, by its file name
                          without .json (the panel lists them); a preset for
                          another plugin is refused

Input (default: the built-in scene; all can be switched in the panel)
  --scene                 the built-in scene
  --scene-matte           the scene with a transparent background (alpha = matte)
  --image FILE            a still picture: PNG, JPEG or any format ffmpeg reads
  --video FILE            a video file, looped (a still picture is shown as one)
  --camera /dev/videoN    a camera through ffmpeg's V4L2 input
  --key luma=THRESHOLD[,SOFTNESS] | chroma=RRGGBB[,TOLERANCE[,SOFTNESS]]
                          key the input into its alpha before the plugin sees
                          it: luma keeps the bright parts, chroma removes the
                          colours near RRGGBB (qel-render --help has the exact
                          rule); set and changed in the panel's Input group

Window
  --size WxH              size of the picture area (default 960x540); the panel
                          is beside it; the picture follows the window's size
  --panel-width N         width of the panel (default 400); drag its left edge
                          to change it
  --fps N                 frame rate of videos, recordings and --frames runs
                          (default 30)
  --bpm N                 starting tempo (default 120)
  --out DIR               folder for screenshots, recordings and the files of
                          script steps given without a folder (default .)

Runs for tests and pictures
  --frames N              run N frames on a fixed clock (1 / fps a frame), then exit
  --screenshot FILE.png   with --frames: the window, panel included, after the last frame
  --script "N: CMD; ..."  commands at given frames (counted from 1):
                            NAME=VALUE        set a parameter
                            reset             every parameter to its default
                            pause | play | step
                            screenshot FILE   the window as PNG
                            output FILE       the effect's output as PNG
                            record on | off   MP4 recording
                            save FILE | load FILE   parameter presets (load also
                                              takes a ready-made preset's NAME)
                            input scene | scene-matte | image FILE | video FILE | camera DEV
                            key luma=... | chroma=... | off
                            tap               a tempo tap

Keys (when no text field has the keyboard)
  Space pause/play   . step   S save output PNG   W save window PNG
  R record on/off    T tap tempo   Ctrl+S save preset   Ctrl+L load preset
  Escape quit

Other
  --version               print the version, then exit
  -h, --help              this text

Exit status: 0 done; 1 no display, a plugin that is no FFGL effect, an input
or preset that cannot be opened, a failed script step, or an OpenGL failure;
2 a bad option, parameter or script (a script's parameter names and values
are checked before the first frame).
)";
}

// Fields are written as the options are read, so after a failure the options are partly filled and
// only error is of use. Giving --param again adds to the list; a second input is refused, even the
// same one.
bool ParseLiveOptions(int argc, char** argv, LiveOptions& o, std::string& error)
{
    // Kept apart from o.input.kind because Scene is both the default and a possible choice.
    // Without the flag, "--scene --video a.mp4" would look the same as "--video a.mp4" alone.
    bool inputChosen = false;
    qelrender::ArgumentReader args(argc, argv);
    while (args.Next()) {
        const std::string& arg = args.Option();
        // Works on the option args currently stands at, so it has to be called from the branch
        // that matched it. It reports failure like the reader's own calls, by returning false with
        // error set.
        auto input = [&](InputKind kind, bool withPath) {
            if (inputChosen) {
                error = "give one input: --scene, --scene-matte, --image, --video or --camera";
                return false;
            }
            inputChosen = true;
            o.input.kind = kind;
            if (withPath)
                return args.Value(o.input.path, error);
            // The kind already records the choice, so the value Flag writes is dropped and only
            // its success counts.
            bool unused = false;
            return args.Flag(unused, error);
        };
        std::string text;
        // Every branch leaves its result here, so one test after the chain handles all failed
        // reads.
        bool ok = true;
        if (arg == "-h" || arg == "--help")
            ok = args.Flag(o.help, error);
        else if (arg == "--version")
            ok = args.Flag(o.version, error);
        else if (arg == "--plugin")
            ok = args.Value(o.pluginPath, error);
        else if (arg == "--param")
            ok = args.Value(text, error) && (o.params.push_back(text), true);
        else if (arg == "--preset")
            ok = args.Value(o.preset, error);
        else if (arg == "--scene")
            ok = input(InputKind::Scene, false);
        else if (arg == "--scene-matte")
            ok = input(InputKind::SceneMatte, false);
        else if (arg == "--image")
            ok = input(InputKind::Image, true);
        else if (arg == "--video")
            ok = input(InputKind::Video, true);
        else if (arg == "--camera")
            ok = input(InputKind::Camera, true);
        else if (arg == "--key")
            ok = args.Value(text, error) && qelrender::ParseKey(text, o.key, error);
        else if (arg == "--panel-width")
            ok = args.Int(200, 2000, o.panelWidth, error);
        else if (arg == "--size")
            ok = args.Size(o.width, o.height, error);
        else if (arg == "--fps")
            ok = args.Number(1, 240, o.fps, error);
        else if (arg == "--bpm")
            ok = args.Number(20, 400, o.bpm, error);
        else if (arg == "--out")
            ok = args.Value(o.outDir, error);
        else if (arg == "--frames")
            ok = args.Int(1, 1000000, o.frames, error);
        else if (arg == "--screenshot")
            ok = args.Value(o.screenshot, error);
        else if (arg == "--script")
            ok = args.Value(o.script, error);
        else {
            error = "unknown option \"" + args.Raw() + "\"";
            return false;
        }
        if (!ok)
            return false;
    }
    // Tested after the loop so that the order of the two options does not matter: "--screenshot
    // a.png --frames 10" is accepted as well as the reverse.
    if (!o.screenshot.empty() && o.frames == 0) {
        error = "--screenshot is taken after the last of --frames N";
        return false;
    }
    return true;
}

}  // namespace qellive
