/*
 * Renders an input through a plugin and turns the results into PNG files, videos and a sheet or
 * sweep grid. Run settles input, size and frame count into a Job, opens the plugin, gathers
 * parameter values, then calls RenderPass once, or once per sweep value on a new instance.
 * RenderPass takes pictures from a frame source, runs them through the plugin, reads them back and
 * queues the writing, while one RunResult collects timings and grid cells over the passes. The GL
 * context must outlive the plugin session, and the input is compared with the outputs before
 * anything is written.
 */
#include "tools/render/Render.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/PluginLoader.h"
#include "tools/hostlib/PluginSession.h"
#include "tools/hostlib/Statistics.h"
#include "tools/render/Effect.h"
#include "tools/render/FrameWriter.h"
#include "tools/render/ImageIO.h"
#include "tools/render/Layout.h"
#include "tools/render/Media.h"
#include "tools/render/Parameters.h"
#include "tools/render/Preset.h"
#include "tools/render/Progress.h"

namespace qelrender {

using namespace qelhost;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Returns the status as well as printing, so Run and List can report and leave in one return
// statement, which still runs the destructors that a call to exit would skip.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "qel-render: %s\n", message.c_str());
    return kExitFailure;
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "qel-render: %s\n", message.c_str());
    return kExitUsage;
}

std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

// Succeeds even when no instance could be made: the parameters are listed from the opened plugin,
// with a note that the names a host shows are missing. A plugin that cannot be opened is a
// failure.
int List(const Options& o)
{
    // Declared first so that it outlives the instance, which ends inside it.
    GLContext gl;
    PluginSession plugin;
    std::string error;
    if (!OpenEffect(plugin, o.pluginPath, "qel-render", error))
        return Fail(error);
    plugin.PrintInformation(stdout);
    // The names a host shows belong to instances: make one when GL allows.
    const bool instantiated = gl.Create() && InstantiateEffect(plugin, 640, 360, "qel-render", error);
    std::printf("\n");
    // The reason can lie in two places. Without a context InstantiateEffect was not called and
    // error says nothing, so the text comes from gl; otherwise it comes from error.
    if (!instantiated)
        std::printf("(no instance could be made, so the names the host shows are missing: %s)\n",
                    gl.IsCreated() ? error.c_str() : gl.Error().c_str());
    PrintParameters(stdout, plugin.Parameters());
    return 0;
}

// Everything a render needs that does not change from one sweep value to the next.
struct Job {
    const Options* o = nullptr;
    InputKind input = InputKind::Scene;  // a still given as --video is an Image
    int width = 0, height = 0, frames = 0;
    int preroll = 0;         // frames before the first written one
    // Stays 0 unless the input is a moving clip. With a start of 0.5 s at 30 fps and 30 preroll
    // frames, 15 of them fall at 0 s or later, so this is 15.
    int prerollInClip = 0;   // of those, the ones at times from 0 on
    int thumbW = 0, thumbH = 0;
    // Must be in ascending order: RenderPass walks it once with a cursor while the frame index
    // rises.
    std::vector<int> gridFrames;  // frames that go on the sheet or the sweep grid
    std::string ffmpeg;
    Picture8 still;  // the still input, straight
    std::string inputName;
};

// Passes add to this and do not clear it, so after a sweep the count and timings cover the whole
// run, and cells holds the passes one after another. Preroll frames are neither counted nor timed.
struct RunResult {
    int rendered = 0;
    std::vector<double> frameMs, pluginMs;
    std::vector<GridCell> cells;
    std::vector<std::string> written;
};

std::string FramePath(const Job& job, int index)
{
    char name[64];
    // Four digits are enough up to 10000 frames, whose last index is 9999. The width follows the
    // frame count of the run and not the index, so the names of one run sort in frame order.
    std::snprintf(name, sizeof name, "frame_%0*d.png", job.frames > 10000 ? 6 : 4, index);
    return (std::filesystem::path(job.o->outDir) / name).string();
}

// One pass over the frames with a fresh instance. `extra` is the swept value
// (when there is a sweep).
bool RenderPass(const Job& job, PluginSession& plugin, const std::vector<ParameterValue>& values,
                const ParameterValue* extra, Progress& progress, int progressBase, RunResult& result,
                std::string& error)
{
    const Options& o = *job.o;
    std::unique_ptr<FrameSource> source;
    // Goes by job.input and not o.input, because Run turns a still that was given as a video into
    // an Image.
    if (job.input == InputKind::Scene) {
        source = std::make_unique<SceneSource>(job.width, job.height, o.sceneMatte);
    } else if (job.input == InputKind::Image) {
        source = std::make_unique<StillSource>(job.still, job.width, job.height);
    } else {
        // Decoding begins at the first preroll frame inside the clip; the
        // preroll frames before the clip's start hold its first picture.
        auto video = std::make_unique<VideoSource>();
        // Opens the clip at the first moment it has to supply: a start of 0.5 s with 15 preroll
        // frames inside the clip at 30 fps gives 0.5 - 15 / 30 = 0 s.
        if (!video->Open(job.ffmpeg, o.inputPath, job.width, job.height, o.fps, o.start - job.prerollInClip / o.fps,
                         job.prerollInClip + job.frames, error))
            return false;
        source = std::make_unique<HoldBeforeStart>(std::move(video));
    }

    std::vector<std::unique_ptr<VideoEncoder>> encoders;
    // An encoder joins the list once it has started, so the loops below do not meet one that
    // failed to start.
    auto addEncoder = [&](VideoEncoder::Kind kind, const char* name) {
        auto encoder = std::make_unique<VideoEncoder>();
        const std::string path = (std::filesystem::path(o.outDir) / name).string();
        if (!encoder->Start(job.ffmpeg, kind, path, job.width, job.height, o.fps, o.gifWidth, error))
            return false;
        encoders.push_back(std::move(encoder));
        return true;
    };
    if ((o.mp4 && !addEncoder(VideoEncoder::Kind::MP4, "render.mp4")) ||
        (o.gif && !addEncoder(VideoEncoder::Kind::GIF, "render.gif")))
        return false;

    RenderTarget target;
    if (!target.Create(job.width, job.height)) {
        const std::string gl = GLErrorText();
        error = "cannot make a " + std::to_string(job.width) + "x" + std::to_string(job.height) +
                " output framebuffer" + (gl.empty() ? "" : " (" + gl + ")");
        return false;
    }
    // After the encoders: it ends first, so no job outlives them.
    FrameWriter writer;
    InputTexture input;
    bool warnedState = false;
    size_t nextCell = 0;
    using Clock = std::chrono::steady_clock;

    // Frames below 0 are the preroll: rendered, not written.
    for (int i = -job.preroll; i < job.frames; ++i) {
        const auto frameStart = Clock::now();
        // Worked out from the index and not summed up, so rounding does not build up over a long
        // render. A start of 2 s at 25 fps puts frame 10 at 2.4 s and frame -5 at 1.8 s.
        const double t = o.start + i / o.fps;
        Picture8 picture;
        // A generated input before time 0 shows its picture at 0.
        if (!source->Next(job.input == InputKind::Video ? t : std::max(t, 0.0), picture, error)) {
            // Next answers false for a failure and for the end of the input alike, and an empty
            // error is what tells them apart. At the end the loop stops early, but the frames so
            // far are still flushed and the videos closed below.
            if (!error.empty())
                return false;
            break;  // the video ended
        }
        // Changes the picture itself, so the plugin's texture and the input half of a sheet cell
        // both show the keyed version.
        ApplyKey(o.key, picture);
        // The texture is made on the first frame of the pass, which is frame -preroll, or 0
        // without preroll. Later frames refill it.
        if (i == -job.preroll ? !input.Create(picture) : !input.Update(picture)) {
            error = "cannot make the input texture";
            return false;
        }

        // What a host sends every frame: time, tempo with the bar phase, parameters.
        const auto pluginStart = Clock::now();
        plugin.SetTime(t);
        // Four beats make a bar, and the plugin is sent the fraction of the current one: 3 s at
        // 120 bpm is 1.5 bars, phase 0.5. Subtracting the floor also works before time 0, where
        // -0.5 s gives -0.25 bars and phase 0.75.
        const double bars = t * o.bpm / 60.0 / 4.0;
        plugin.SetBeatInfo(static_cast<float>(o.bpm), static_cast<float>(bars - std::floor(bars)));
        // The order decides which value stands when a parameter occurs more than once: the swept
        // value goes last and so wins over the preset and the --param values.
        for (const ParameterValue& v : values)
            SendValue(plugin, v);
        if (extra)
            SendValue(plugin, *extra);
        target.Clear(ColourF{});
        if (plugin.ProcessFrame(input.TextureInfo(), target) != FF_SUCCESS) {
            error = "the plugin failed to render frame " + std::to_string(i) + " (FF_PROCESS_OPENGL answered FF_FAIL)";
            return false;
        }
        // GL calls can return before the GPU has done the work. Waiting here makes pluginMs cover
        // the rendering and not just the issuing of commands.
        glFinish();
        const double pluginMs = std::chrono::duration<double, std::milli>(Clock::now() - pluginStart).count();
        const std::string changed = plugin.StateChangesOfLastFrame();
        if (!changed.empty() && !warnedState) {
            std::fprintf(stderr, "qel-render: warning: the plugin left the host's GL state changed: %s\n",
                         changed.c_str());
            warnedState = true;
        }
        // A preroll frame has been through the plugin, so an effect that builds on earlier frames
        // has its history, but it goes no further: it is not read back, written or timed. With 30
        // preroll frames, i = -30 reports step 1 of the pass.
        if (i < 0) {
            progress.Update(progressBase + job.preroll + i + 1, extra ? extra->label : std::string());
            continue;
        }
        result.pluginMs.push_back(pluginMs);
        Picture8 out = target.Read8();

        // Cells have to be cut from out before it is moved into the write job below; after that
        // move its pixels are gone.
        if (nextCell < job.gridFrames.size() && job.gridFrames[nextCell] == i) {
            GridCell cell;
            cell.picture = OverBlack(Resize(out, job.thumbW, job.thumbH));
            // Sweep cells hold the output alone. On a sheet the input half makes the cell wider,
            // which is why Run then picks fewer columns by default.
            if (o.sheetInput && !extra)
                cell.picture = SideBySide(OverBlack(Resize(picture, job.thumbW, job.thumbH)), cell.picture);
            cell.label = (extra ? extra->label : "frame " + std::to_string(i)) + "  " + Seconds(t);
            result.cells.push_back(std::move(cell));
            ++nextCell;
        }
        // The PNG and the videos are written while the next frame renders.
        if (o.png || !encoders.empty()) {
            // The job may run after this iteration has ended, so it owns what belongs to the
            // frame, the path and the pixels. It borrows o and encoders, which both outlive the
            // writer.
            FrameWriter::Job write = [&o, &encoders, path = o.png ? FramePath(job, i) : std::string(),
                                      out = std::move(out)](std::string& writeError) {
                if (o.png) {
                    // The pixels and the flag given to WritePNG have to agree: unpremultiplied
                    // colours go with true, colours laid over black with false. The encoders get
                    // the picture as it was read back, still premultiplied.
                    const bool straight = o.alpha == AlphaMode::Straight;
                    if (!WritePNG(path, straight ? Unpremultiply(out) : OverBlack(out), straight, writeError))
                        return false;
                }
                for (auto& encoder : encoders)
                    if (!encoder->Add(out, writeError))
                        return false;
                return true;
            };
            if (!writer.Push(std::move(write), error))
                return false;
        }
        ++result.rendered;
        result.frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count());
        progress.Update(progressBase + job.preroll + i + 1, extra ? extra->label : std::string());
    }
    // The writer must finish before the encoders, because queued jobs still add frames to them;
    // closing a video first would lose its last frames. Writes queued near the end can also fail
    // after the last Push, so the outcome is checked here.
    if (!writer.Finish(error))
        return false;
    for (auto& encoder : encoders) {
        if (!encoder->Finish(error))
            return false;
        result.written.push_back(encoder->Path());
    }
    return true;
}

// Whether the render writes a file of this name into the output folder.
bool Writes(const Job& job, const std::string& name)
{
    const Options& o = *job.o;
    const bool sweeping = !o.sweep.empty();
    if ((o.mp4 && name == "render.mp4") || (o.gif && name == "render.gif") ||
        (o.sheet && !sweeping && name == "sheet.png") || (sweeping && name == "sweep.png"))
        return true;
    if (!o.png || name.rfind("frame_", 0) != 0)
        return false;
    // Reading the number and formatting it again settles whether this render would write the name:
    // frame_7.png reads as 7, but the render writes frame_0007.png, so it does not match. Text
    // that is no number reads as 0 and fails the same comparison.
    const int index = std::atoi(name.c_str() + 6);
    return index >= 0 && index < job.frames && std::filesystem::path(FramePath(job, index)).filename() == name;
}

// The output file that is the input file (by any name or link), "" when
// none is: the folder's entries are compared, not their names.
std::string OutputThatIsInput(const Job& job)
{
    const Options& o = *job.o;
    if (o.input == InputKind::Scene)
        return {};
    std::error_code ec;
    // A folder that does not exist yet sets ec, so the loop is skipped and the answer is empty.
    // The name is tested first, so equivalent is asked just about files that this render would
    // replace.
    for (std::filesystem::directory_iterator it(o.outDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code same;
        if (Writes(job, it->path().filename().string()) && std::filesystem::equivalent(it->path(), o.inputPath, same))
            return it->path().string();
    }
    return {};
}

}  // namespace

int Run(const Options& o)
{
    if (o.list)
        return List(o);

    Job job;
    job.o = &o;
    std::string error;

    // Everything that can be checked cheaply comes before the plugin.
    const bool needsFfmpeg = o.mp4 || o.gif || o.input == InputKind::Video;
    if (needsFfmpeg) {
        job.ffmpeg = FindProgram("ffmpeg");
        if (job.ffmpeg.empty())
            return Fail(std::string(o.input == InputKind::Video ? "video input" : o.mp4 ? "MP4 output" : "GIF output") +
                        " needs the ffmpeg command, which is not on PATH (Debian: apt-get install ffmpeg)");
    }
    job.input = o.input;
    // Rounded to whole frames: 0.5 s at 25 fps is 12.5 and becomes 13.
    job.preroll = static_cast<int>(std::lround(o.preroll * o.fps));
    int inputW = 1280, inputH = 720;
    if (o.input == InputKind::Video) {
        if (access(o.inputPath.c_str(), R_OK) != 0)
            return Fail("cannot read " + o.inputPath + ": " + std::strerror(errno));
        const std::string ffprobe = FindProgram("ffprobe");
        if (ffprobe.empty())
            return Fail("video input needs the ffprobe command (part of ffmpeg), which is not on PATH");
        ClipInfo clip;
        if (!ProbeClip(ffprobe, o.inputPath, clip, error))
            return Fail(error);
        if (clip.still) {
            job.input = InputKind::Image;  // held for the whole render
        } else {
            // A clip whose length is not above 0 passes unchecked, and the loop in RenderPass then
            // finds its end. A start equal to the length is refused too.
            if (clip.seconds > 0 && o.start >= clip.seconds) {
                char start[32], length[32];
                std::snprintf(start, sizeof start, "%g", o.start);
                std::snprintf(length, sizeof length, "%.2f", clip.seconds);
                return UsageError(std::string("--start ") + start + " s is past the end of " + o.inputPath +
                                  ", which is " + length + " s long");
            }
            inputW = clip.width;
            inputH = clip.height;
            // The small addition saves a frame when the product falls just short of a whole
            // number: 0.29 * 100 comes out slightly under 29, and floor alone would give 28.
            job.prerollInClip = std::min(job.preroll, static_cast<int>(std::floor(o.start * o.fps + 1e-6)));
        }
        job.inputName = o.inputPath;
    }
    if (job.input == InputKind::Image) {
        if (!ReadStill(o.inputPath, job.still, error))
            return Fail(error);
        inputW = job.still.width;
        inputH = job.still.height;
        job.inputName = o.inputPath;
    } else if (job.input == InputKind::Scene) {
        job.inputName = o.sceneMatte ? "the built-in scene (matte)" : "the built-in scene";
    }
    job.width = o.width > 0 ? o.width : inputW;
    job.height = o.height > 0 ? o.height : inputH;
    if (job.width > kMaxPictureSide || job.height > kMaxPictureSide)
        return Fail(job.inputName + " is " + std::to_string(inputW) + "x" + std::to_string(inputH) +
                    "; frames are at most " + std::to_string(kMaxPictureSide) +
                    " pixels a side: give a smaller --size");
    job.frames = o.FrameCount();
    // Thumbnails are never wider than the frame and keep its shape: 1280x720 at a thumbnail width
    // of 320 gives a height of 180. For a very flat frame the height would round to 0, so it is
    // held at 1 or more.
    job.thumbW = std::min(o.thumbWidth, job.width);
    job.thumbH = std::max(1, static_cast<int>(std::lround(static_cast<double>(job.thumbW) * job.height / job.width)));
    const bool sweeping = !o.sweep.empty();
    if (o.sheet || sweeping)
        job.gridFrames = EvenlySpaced(job.frames, o.sheetFrames > 0 ? o.sheetFrames : sweeping ? 4 : 12);

    // Has to be settled before RenderPass starts an encoder or writes a frame, since either could
    // replace the input while it is still needed. It also has to follow job.frames, which decides
    // the frame names that count as outputs.
    const std::string overwritten = OutputThatIsInput(job);
    if (!overwritten.empty())
        return UsageError("the output " + overwritten + " is the input " + o.inputPath +
                          ": writing it would destroy the input; choose another --out");

    std::error_code ec;
    std::filesystem::create_directories(o.outDir, ec);
    if (ec)
        return Fail("cannot make the output folder " + o.outDir + ": " + ec.message());

    // The plugin's shader clock follows the host's frame times only with
    // FX_DEMO_CLOCK set (it is read once, at the first frame); without it the
    // clock runs on the wall clock and no two renders would match.
    setenv("FX_DEMO_CLOCK", "1", 0);
    GLContext gl;  // outlives the plugin: an instance left by an early return ends inside it
    PluginSession plugin;
    // The plugin is opened before the context is made, so a bad plugin path is reported even where
    // GL does not work. The instance needs both, so it comes last.
    if (!OpenEffect(plugin, o.pluginPath, "qel-render", error))
        return Fail(error);
    if (!gl.Create())
        return Fail("cannot make a headless OpenGL 4.1 context: " + gl.Error());
    if (!InstantiateEffect(plugin, job.width, job.height, "qel-render", error))
        return Fail(error);

    const std::vector<ParameterInfo> parameters = plugin.Parameters();
    std::vector<ParameterValue> values;
    if (!o.preset.empty()) {
        // The preset's values first: the --param values, sent after them, win.
        const std::string path = FindPreset(o.preset, DefaultPresetsFolder());
        std::error_code exists;
        if (!std::filesystem::exists(path, exists))
            return Fail("cannot read the preset " + path + ": no such file" +
                        (path.find('/') == std::string::npos ? ", and no preset of that name in " +
                                                                   DefaultPresetsFolder()
                                                             : std::string()));
        PresetContents preset;
        if (!ReadPreset(path, parameters, plugin.Name(), preset, error))
            return UsageError(error);
        // Unknown names and rejected values are reported together, cut at ten lines: 13 faults
        // print ten of them and then "and 3 more".
        std::vector<std::string> faults;
        for (const std::string& name : preset.unknown)
            faults.push_back("no parameter \"" + name + "\"");
        faults.insert(faults.end(), preset.rejected.begin(), preset.rejected.end());
        std::string wrong;
        for (size_t i = 0; i < faults.size() && i < 10; ++i)
            wrong += "\n  " + faults[i];
        if (faults.size() > 10)
            wrong += "\n  and " + std::to_string(faults.size() - 10) + " more";
        if (!wrong.empty())
            return UsageError("the preset " + path + " does not fit the plugin \"" + plugin.Name() + "\":" + wrong);
        values = preset.values;
    }
    // Repeated parameters are kept in the order of o.params, and the one sent last stands.
    for (const std::string& assignment : o.params) {
        ParameterValue v;
        if (!ParseAssignment(parameters, assignment, v, error))
            return UsageError(error);
        values.push_back(v);
    }
    std::vector<ParameterValue> sweep;
    if (sweeping && !ParseSweep(parameters, o.sweep, sweep, error))
        return UsageError(error);

    const int passes = sweeping ? static_cast<int>(sweep.size()) : 1;
    // Preroll frames count as steps too. Three sweep values with 30 preroll and 60 written frames
    // make 270 steps, and the passes start at 0, 90 and 180.
    Progress progress(passes * (job.preroll + job.frames), !o.quiet);
    RunResult result;
    const auto started = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; ++pass) {
        // Each sweep value starts from a fresh instance, as the first did.
        if (pass > 0) {
            // Ending the instance drops what it built up from the previous value's frames, so one
            // pass does not colour the next. The plugin itself stays open.
            plugin.Deinstantiate();
            if (!InstantiateEffect(plugin, job.width, job.height, "qel-render", error))
                return Fail(error);
        }
        const int before = result.rendered;
        if (!RenderPass(job, plugin, values, sweeping ? &sweep[static_cast<size_t>(pass)] : nullptr, progress,
                        pass * (job.preroll + job.frames), result, error)) {
            progress.Finish();
            return Fail(error);
        }
        // A video that runs out is no failure: RenderPass has answered true, and this pass's own
        // count, the difference from before, is merely smaller than asked.
        if (result.rendered - before < job.frames && !o.quiet)
            std::fprintf(stderr, "qel-render: the video ended after %d frames\n", result.rendered - before);
    }
    progress.Finish();
    plugin.Deinstantiate();
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    if (o.sheet || sweeping) {
        int columns = o.sheetColumns;
        // By default a sweep has one column per grid frame, so a full pass fills one row. Twelve
        // sheet cells make 3 rows of 4, or 6 rows of 2 when the input stands beside the output.
        if (columns <= 0)
            columns = sweeping ? static_cast<int>(job.gridFrames.size()) : o.sheetInput ? 2 : 4;
        const std::string path = (std::filesystem::path(o.outDir) / (sweeping ? "sweep.png" : "sheet.png")).string();
        if (!WritePNG(path, MakeGrid(result.cells, columns), false, error))
            return Fail(error);
        result.written.push_back(path);
    }

    if (!o.quiet) {
        std::printf("Rendered %d frames of %dx%d at %g fps from %s through \"%s\"", result.rendered, job.width,
                    job.height, o.fps, job.inputName.c_str(), plugin.Name().c_str());
        if (sweeping) {
            std::printf(", %d for each of", job.frames);
            for (size_t i = 0; i < sweep.size(); ++i)
                std::printf("%s %s", i ? "," : "", sweep[i].label.c_str());
        }
        if (job.preroll > 0)
            std::printf(", after %d preroll frames", job.preroll);
        std::printf("\nmedian %.0f ms per frame (the plugin's part %.0f ms), %.1f s in all\n",
                    Median(result.frameMs), Median(result.pluginMs), total);
        // The last name comes from the frames rendered and not from those asked for: a single pass
        // that ended after 40 of 60 frames reports frame_0000.png to frame_0039.png. The test for
        // 0 keeps the index from becoming -1.
        if (o.png && result.rendered > 0)
            std::printf("wrote %d PNG frames, %s to %s\n", result.rendered, FramePath(job, 0).c_str(),
                        std::filesystem::path(FramePath(job, result.rendered - 1)).filename().c_str());
        for (const std::string& path : result.written)
            std::printf("wrote %s\n", path.c_str());
    }
    return 0;
}

}  // namespace qelrender
