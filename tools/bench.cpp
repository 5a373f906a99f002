// qel-bench: median milliseconds per frame of the plugin, driven through
// plugMain in a headless GL context, at several output sizes with default
// parameters and a moving picture; each frame is finished with glFinish.
// Beside it, the same run times a plain full-screen passthrough draw of the
// same size, so the ratio says what the effect costs over a bare copy. Then
// it times the debris frame beside the plain frame of the same scene.
// With --passes the plugin is loaded with FX_PASS_TIMES=wall and prints on
// standard error, every 30 frames, the milliseconds each pass group took
// (each timing point then waits for the GL work, which the frame times include).
// --param NAME=VALUE sets a parameter (by either name, as qel-render reads
// it) for the timed frames; NAME=V1,V2,... cycles through the values frame by
// frame, so that every frame changes it. Beside the median it reports the slowest
// frame and how long FF_INSTANTIATE_GL took. --no-debris leaves out the
// debris table.
// --switch times, at each size, what a host sees when "Material" changes
// mid-show: FF_INSTANTIATE_GL, the first frame, then the swinging body with
// debris, switching "Material" through every value (each switch followed by
// steady frames of the same material); it gives each switch frame against
// the median steady frame of its material, in wall and processor time. Run
// it once with the GL shader cache off (MESA_SHADER_CACHE_DISABLE=true) for
// the cold numbers.
// --cost, --memory (bench/FrameCost, bench/Memory; Linux) and --instances
// (bench/Instances) give, instead of the tables, the static shader cost of a
// frame's passes, the textures of an instance and the cost of several
// instances in one context.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tools/bench/Instances.h"
#include "tools/bench/Scenes.h"
#if QEL_BENCH_INSPECT
#include "tools/bench/FrameCost.h"
#include "tools/bench/LinkedEffect.h"
#include "tools/bench/Memory.h"
#endif
#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/PluginSession.h"
#include "tools/hostlib/Statistics.h"
#include "tools/render/CommandLine.h"
#include "tools/render/Parameters.h"
#include "tools/hostlib/Version.h"

using namespace qelhost;
using namespace qelbench;

namespace {

// Median milliseconds of the swinging body in the person scope with
// "Material" at `material` and "Debris" 1. A debris run first renders a
// second of frames into an output an eighth of the size (the fields and the
// pieces do not depend on the output size), so that the timed frames carry
// many live pieces.
double BodyFrameMs(PluginSession& session, int w, int h, int frames, float material)
{
    RenderTarget out, small;
    InputTexture input, smallInput;
    const int sw = std::max(1, w / 8), sh = std::max(1, h / 8);
    if (!out.Create(w, h) || !small.Create(sw, sh) || !input.Create(SwingingBody(w, h, 0)) ||
        !smallInput.Create(SwingingBody(sw, sh, 0)) || !session.Instantiate(w, h))
        return -1.0;
    session.SetParameter("Scope", 1.0f);
    session.SetParameter("Material", material);
    session.SetParameter("Debris", 1.0f);
    int f = 0;
    for (; material != 0.0f && f < 60; ++f) {
        smallInput.Update(SwingingBody(sw, sh, f));
        session.SetTime(f / 60.0);
        session.ProcessFrame(smallInput.TextureInfo(), small);
    }
    std::vector<double> times;
    for (int k = -1; k < frames; ++k, ++f) {  // the first frame at full size is not timed
        input.Update(SwingingBody(w, h, f));
        glFinish();
        session.SetTime(f / 60.0);
        const double t0 = NowMs();
        session.ProcessFrame(input.TextureInfo(), out);
        glFinish();
        if (k >= 0)
            times.push_back(NowMs() - t0);
    }
    session.Deinstantiate();
    return Median(times);
}

// Wall and processor milliseconds of one frame. The processor time counts
// every thread of the process (the software renderer's too, where the
// standard clock gives process time), so it stays meaningful on a busy machine.
struct FrameCost {
    double wall = 0.0, cpu = 0.0;
};

double CpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The --switch table for one size; false when it cannot be set up.
bool SwitchTable(PluginSession& session, int w, int h, int steadyFrames)
{
    RenderTarget out;
    InputTexture input;
    if (!out.Create(w, h) || !input.Create(SwingingBody(w, h, 0)))
        return false;
    glFinish();
    const double init0 = NowMs(), initCpu0 = CpuMs();
    if (!session.Instantiate(w, h))
        return false;
    glFinish();
    const FrameCost init{NowMs() - init0, CpuMs() - initCpu0};
    session.SetParameter("Scope", 1.0f);
    session.SetParameter("Debris", 1.0f);
    session.SetParameter("Material", 2.0f);
    int f = 0;
    auto frame = [&]() {
        input.Update(SwingingBody(w, h, f));
        glFinish();
        session.SetTime(f / 60.0);
        ++f;
        const double t0 = NowMs(), c0 = CpuMs();
        session.ProcessFrame(input.TextureInfo(), out);
        glFinish();
        return FrameCost{NowMs() - t0, CpuMs() - c0};
    };
    const FrameCost first = frame();
    for (int k = 0; k < 60; ++k)  // a second of pieces
        frame();
    char label[32];
    std::snprintf(label, sizeof label, "%dx%d", w, h);
    std::printf("%-11s init %.1f ms (cpu %.1f), first frame (\"Fragment\") %.1f ms (cpu %.1f)\n", label, init.wall,
                init.cpu, first.wall, first.cpu);
    std::printf("  %-9s %10s %10s %10s %10s %10s\n", "Material", "switch ms", "cpu", "steady ms", "cpu", "cpu ratio");
    // Every debris material, "Auto", "None" and back: each switch frame, then
    // steady frames of the material it switched to.
    double worst = 0.0;
    for (float material : {3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 1.0f, 0.0f, 2.0f}) {
        session.SetParameter("Material", material);
        const FrameCost switched = frame();
        std::vector<double> wall, cpu;
        for (int k = 0; k < steadyFrames; ++k) {
            const FrameCost c = frame();
            wall.push_back(c.wall);
            cpu.push_back(c.cpu);
        }
        const double steadyCpu = Median(cpu);
        const double ratio = steadyCpu > 0.0 ? switched.cpu / steadyCpu : 0.0;
        if (material != 0.0f)
            worst = std::max(worst, ratio);
        std::printf("  %-9g %10.1f %10.1f %10.1f %10.1f %10.2f\n", static_cast<double>(material), switched.wall,
                    switched.cpu, Median(wall), steadyCpu, ratio);
        std::fflush(stdout);
    }
    std::printf("  worst switch / steady, processor time, debris on: %.2f\n", worst);
    session.Deinstantiate();
    return true;
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, "qel-bench: %s\n(see qel-bench --help)\n", message.c_str());
    return 2;
}

#if QEL_BENCH_INSPECT
// The scene of a look: the default frame over the moving picture, or the
// body shedding "Fragment" debris (a second of frames into an eighth-size
// output first, so that many pieces are alive).
bool RunLook(LinkedEffect& effect, bool withDebris)
{
    if (!withDebris)
        return effect.RunFrames(3, MovingPicture);
    effect.Set("Scope", 1.0f);
    effect.Set("Material", 2.0f);
    effect.Set("Debris", 1.0f);
    return effect.RunFrames(60, SwingingBody, 8) && effect.RunFrames(2, SwingingBody);
}

const char* const kDebrisLook = "debris (a body on a matte, person scope, \"Debris\" 1, \"Fragment\")";

// --cost: the per-pass table at each size for the default frame (with the
// --param values) and, unless left out, the debris frame; then a summary.
int CostTables(const std::vector<std::pair<int, int>>& sizes, const std::vector<std::string>& paramTexts, bool debris)
{
    struct Summary {
        std::string size, look;
        double reads, ops;
    };
    std::vector<Summary> summary;
    std::printf("static cost of a frame's fragment shaders (see qel-bench --help)\n\n");
    for (auto [w, h] : sizes) {
        // One instance per size: the default frame, then the debris frame.
        LinkedEffect effect;
        std::string error;
        if (!effect.Instantiate(w, h)) {
            std::fprintf(stderr, "qel-bench: cannot set up %dx%d\n", w, h);
            return 1;
        }
        if (!effect.SetParameters(paramTexts, error))
            return UsageError(error);
        for (bool withDebris : {false, true}) {
            if (withDebris && !debris)
                continue;
            FrameCostTable table;
            if (!RunLook(effect, withDebris) || !CostOfLastFrame(effect, table, error)) {
                std::fprintf(stderr, "qel-bench: %dx%d: %s\n", w, h, error.empty() ? "a frame failed" : error.c_str());
                return 1;
            }
            const std::string look = withDebris ? kDebrisLook : "default";
            PrintCostTable(stdout, look, table);
            std::printf("\n");
            std::fflush(stdout);
            char label[32];
            std::snprintf(label, sizeof label, "%dx%d", w, h);
            summary.push_back({label, withDebris ? "debris" : "default", table.ReadsPerPixel(), table.OperationsPerPixel()});
        }
    }
    std::printf("per output pixel (a passthrough: 1 texture read)\n");
    std::printf("%-11s %-8s %12s %12s\n", "size", "look", "reads", "operations");
    for (const Summary& s : summary)
        std::printf("%-11s %-8s %12.2f %12.1f\n", s.size.c_str(), s.look.c_str(), s.reads, s.ops);
    std::printf("%-11s %-8s %12.2f %12.1f\n", "any", "copy", 1.0, 0.0);
    return 0;
}

// --memory: the textures an instance holds at each size after frames of the
// body in person scope, without debris and then with it.
int MemoryTables(const std::vector<std::pair<int, int>>& sizes)
{
    for (auto [w, h] : sizes) {
        // One instance per size: frames without debris, then with it.
        const std::vector<GLuint> before = ExistingTextures();
        LinkedEffect effect;
        if (!effect.Instantiate(w, h)) {
            std::fprintf(stderr, "qel-bench: cannot set up %dx%d\n", w, h);
            return 1;
        }
        effect.Set("Scope", 1.0f);
        for (bool withDebris : {false, true}) {
            if (!(withDebris ? RunLook(effect, true) : effect.RunFrames(3, SwingingBody))) {
                std::fprintf(stderr, "qel-bench: %dx%d: a frame failed\n", w, h);
                return 1;
            }
            char title[160];
            std::snprintf(title, sizeof title, "%dx%d, person scope, %s", w, h,
                          withDebris ? "debris on (\"Fragment\")" : "debris off");
            PrintMemoryTable(stdout, title, InstanceTextures(effect, before));
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}

#endif

// The debris table's materials from the --material texts: option values and
// texts of "Material", "all" for every option that sheds pieces ("None" and
// "Auto" do not name one), "Fragment" when none is given. False with `error`
// for a text that names no option.
bool DebrisMaterials(const std::vector<ParameterInfo>& parameters, const std::vector<std::string>& texts,
                     std::vector<std::pair<float, std::string>>& materials, std::string& error)
{
    const ParameterInfo* material = qelrender::FindParameter(parameters, "Material");
    if (!material || !material->IsOption()) {
        error = "the plugin has no option parameter \"Material\"";
        return false;
    }
    const auto add = [&](size_t k) { materials.emplace_back(material->optionValues[k], material->options[k]); };
    for (const std::string& text : texts.empty() ? std::vector<std::string>{"Fragment"} : texts) {
        if (text == "all") {
            for (size_t k = 0; k < material->options.size(); ++k)
                if (material->options[k] != "None" && material->options[k] != "Auto")
                    add(k);
            continue;
        }
        qelrender::ParameterValue value;
        if (!qelrender::ParseValue(*material, text, value, error))
            return false;
        for (size_t k = 0; k < material->optionValues.size(); ++k)
            if (material->optionValues[k] == value.value) {
                add(k);
                break;
            }
    }
    return true;
}

std::string UsageText()
{
    return R"(usage: qel-bench [OPTIONS]

Times an FFGL 2.1 effect plugin in a headless OpenGL context, driven through
plugMain as a host drives it: the median milliseconds per frame at several
output sizes (default parameters, a bright square moving over a gradient, each
frame finished with glFinish), beside a plain full-screen copy of the same
size, so that the ratio says what the effect costs over a bare copy; then the
debris frame beside the plain frame of a body swinging on a transparent
background. Each row also gives the slowest frame and how long
FF_INSTANTIATE_GL took.

Options
  --plugin PATH           the effect library (default: the plugin beside this tool,
                          in the build tree or where it is installed)
  --size WxH              an output size to time; repeatable (default 1280x720,
                          1920x1080 and 3840x2160)
  --frames N              timed frames per size (default 8)
  --param NAME=VALUE      set a parameter for the timed frames, by its name
                          ("Studio_3D") or as the host shows it ("Studio 3D");
                          options take their text or number; repeatable
  --param NAME=V1,V2,...  cycle through the values frame by frame, so that every
                          frame changes the parameter
  --passes                load the plugin with FX_PASS_TIMES=wall: every 30
                          frames it prints on standard error the milliseconds
                          each pass group took (each timing point then waits for
                          the GL work, which the frame times include)
  --no-debris             leave out the debris table
  --material NAME         the debris table's material, by its text ("Gas Fire")
                          or number; repeatable, or "all" for every material
                          (default "Fragment"); each material's row shares the
                          plain frame of its size
  --version               print the version, then exit
  --cost                  instead of the tables: for the default frame (with
                          the --param values) and the debris frame at each
                          size, every pass with the pixels it draws and its
                          fragment shader's texture reads and operations (a
                          static count, model below), summed per output pixel
  --memory                instead of the tables: the GPU textures an instance
                          holds at each size (default 1920x1080 and
                          3840x2160), by name, size, format and bytes, with
                          debris off and on
  --instances             instead of the tables: 1, 2 and 4 instances in one
                          GL context at each size (default 1920x1080), the
                          median frame of all of them (at least 8 frames) and
                          the cost per instance
  --switch                instead of the tables: at each size, FF_INSTANTIATE_GL,
                          the first frame, and a body shedding debris while
                          "Material" goes through every value, each switch frame
                          against the steady frames of its material, in wall and
                          processor time (with MESA_SHADER_CACHE_DISABLE=true:
                          the numbers of an empty shader cache)
  -h, --help              this text

)"
#if QEL_BENCH_INSPECT
           + std::string(CostModelText()) +
#endif
           R"(
Exit status: 0 done; 1 a plugin or OpenGL failure; 2 a bad option, parameter
name or value.
)";
}

}  // namespace

int main(int argc, char** argv)
{
    std::string plugin = qelhost::DefaultPluginPath();
    int frames = 8;
    bool passes = false;
    bool debris = true;
    bool help = false;
    bool version = false;
    bool switching = false;
    bool cost = false, memory = false, instances = false;
    std::vector<std::string> paramTexts;  // checked against the plugin's list once it is loaded
    std::vector<std::string> materialTexts;  // likewise
    std::vector<std::pair<int, int>> sizes;
    qelrender::ArgumentReader args(argc, argv);
    std::string error;
    while (args.Next()) {
        const std::string& arg = args.Option();
        std::string text;
        bool ok = true;
        int w = 0, h = 0;
        if (arg == "-h" || arg == "--help")
            ok = args.Flag(help, error);
        else if (arg == "--version")
            ok = args.Flag(version, error);
        else if (arg == "--switch")
            ok = args.Flag(switching, error);
        else if (arg == "--cost")
            ok = args.Flag(cost, error);
        else if (arg == "--memory")
            ok = args.Flag(memory, error);
        else if (arg == "--instances")
            ok = args.Flag(instances, error);
        else if (arg == "--frames")
            ok = args.Int(1, 100000, frames, error);
        else if (arg == "--plugin")
            ok = args.Value(plugin, error);
        else if (arg == "--passes")
            ok = args.Flag(passes, error);
        else if (arg == "--no-debris") {
            bool off = false;
            ok = args.Flag(off, error);
            debris = !off;
        } else if (arg == "--param")
            ok = args.Value(text, error) && (paramTexts.push_back(text), true);
        else if (arg == "--material")
            ok = args.Value(text, error) && (materialTexts.push_back(text), true);
        else if (arg == "--size")
            ok = args.Size(w, h, error) && (sizes.emplace_back(w, h), true);
        else {
            error = "unknown option \"" + args.Raw() + "\"";
            ok = false;
        }
        if (!ok)
            return UsageError(error);
    }
    if (help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (version) {
        qelhost::PrintVersion("qel-bench");
        return 0;
    }
    if (cost + memory + instances + switching > 1)
        return UsageError("--cost, --memory, --instances and --switch are one at a time");
    if (sizes.empty() && memory)
        sizes = {{1920, 1080}, {3840, 2160}};
    if (sizes.empty() && instances)
        sizes = {{1920, 1080}};
    if (sizes.empty())
        sizes = {{1280, 720}, {1920, 1080}, {3840, 2160}};
    // Each parameter with the values it cycles through.
    std::vector<std::vector<qelrender::ParameterValue>> params;

    // The plugin reads FX_PASS_TIMES as it loads; a whole report block warms up.
    const int warmup = passes ? 30 : 1;
    if (passes) {
        frames = (frames + 29) / 30 * 30;
#if defined(_WIN32)
        _putenv("FX_PASS_TIMES=wall");
#else
        setenv("FX_PASS_TIMES", "wall", 1);
#endif
    }
    // Declared first so that it outlives the instance, which ends inside it.
    GLContext gl;
    PluginSession session;
    if (!session.Open(plugin) || !session.Initialise()) {
        std::fprintf(stderr, "qel-bench: %s\n", session.Error().c_str());
        return 1;
    }
    if (!gl.Create()) {
        std::fprintf(stderr, "qel-bench: %s\n", gl.Error().c_str());
        return 1;
    }
    std::vector<std::pair<float, std::string>> materials;  // the debris table's: option value, text
    if (debris && !DebrisMaterials(session.Parameters(), materialTexts, materials, error))
        return UsageError(error);
    std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
#if QEL_BENCH_INSPECT
    if (cost)
        return CostTables(sizes, paramTexts, debris);
    if (memory)
        return MemoryTables(sizes);
#else
    if (cost || memory) {
        std::fprintf(stderr, "qel-bench: --cost and --memory are built on Linux only\n");
        return 1;
    }
#endif
    if (instances) {
        for (auto [w, h] : sizes)
            if (!InstancesTable(session, w, h, std::max(8, frames))) {
                std::fprintf(stderr, "qel-bench: cannot set up %dx%d\n", w, h);
                return 1;
            }
        return 0;
    }
    if (switching) {
        for (auto [w, h] : sizes)
            if (!SwitchTable(session, w, h, std::max(3, frames))) {
                std::fprintf(stderr, "qel-bench: cannot set up %dx%d\n", w, h);
                return 1;
            }
        return 0;
    }
    std::printf("%-11s %8s %14s %16s %8s %10s %10s\n", "size", "frames", "effect ms", "passthrough ms", "ratio",
                "max ms", "init ms");
    std::fflush(stdout);  // before the plugin's pass reports on standard error
    Passthrough copy;
    if (!copy.Create()) {
        std::fprintf(stderr, "qel-bench: passthrough program failed\n");
        return 1;
    }
    for (auto [w, h] : sizes) {
        InputTexture input;
        RenderTarget out;
        if (!input.Create(MovingPicture(w, h, 0)) || !out.Create(w, h)) {
            std::fprintf(stderr, "qel-bench: cannot set up %dx%d\n", w, h);
            return 1;
        }
        glFinish();
        const double init0 = NowMs();
        if (!session.Instantiate(w, h)) {
            std::fprintf(stderr, "qel-bench: cannot set up %dx%d\n", w, h);
            return 1;
        }
        glFinish();
        const double initMs = NowMs() - init0;
        if (params.size() != paramTexts.size()) {
            // The names the host shows belong to an instance: read them from the first.
            const std::vector<ParameterInfo> list = session.Parameters();
            for (const std::string& text : paramTexts) {
                std::vector<qelrender::ParameterValue> values;
                if (!qelrender::ParseSweep(list, text, values, error))
                    return UsageError(error);
                params.push_back(values);
            }
        }
        std::vector<double> effect, plain;
        for (int f = -warmup; f < frames; ++f) {  // negative frames warm the programs up
            if (passes && (f + warmup) % 30 == 0) {
                // The plugin's report completes this line at the block's 30th frame.
                if (f < 0)
                    std::fprintf(stderr, "%dx%d warm-up: ", w, h);
                else
                    std::fprintf(stderr, "%dx%d frames %d-%d: ", w, h, f + 1, f + 30);
            }
            input.Update(MovingPicture(w, h, f + warmup));
            for (const auto& values : params)
                qelrender::SendValue(session, values[static_cast<size_t>(f + warmup) % values.size()]);
            glFinish();
            session.SetTime((f + warmup) / 60.0);
            double t0 = NowMs();
            session.ProcessFrame(input.TextureInfo(), out);
            glFinish();
            double t1 = NowMs();
            copy.Draw(input.Handle(), out);
            glFinish();
            double t2 = NowMs();
            if (f >= 0) {
                effect.push_back(t1 - t0);
                plain.push_back(t2 - t1);
            }
        }
        session.Deinstantiate();
        double e = Median(effect), p = Median(plain);
        char label[32];
        std::snprintf(label, sizeof label, "%dx%d", w, h);
        std::printf("%-11s %8d %14.1f %16.2f %8.1f %10.1f %10.1f\n", label, frames, e, p, p > 0 ? e / p : 0.0,
                    *std::max_element(effect.begin(), effect.end()), initMs);
        std::fflush(stdout);
    }

    if (!debris)
        return 0;
    std::printf("\ndebris: a body swinging on a transparent background, person scope, \"Debris\" 1\n");
    std::printf("%-11s %8s %-11s %14s %16s %8s\n", "size", "frames", "material", "plain ms", "debris ms", "ratio");
    for (auto [w, h] : sizes) {
        const double plainMs = BodyFrameMs(session, w, h, frames, 0.0f);
        char label[32];
        std::snprintf(label, sizeof label, "%dx%d", w, h);
        for (const auto& [value, name] : materials) {
            const double debrisMs = plainMs < 0.0 ? -1.0 : BodyFrameMs(session, w, h, frames, value);
            if (debrisMs < 0.0) {
                std::fprintf(stderr, "qel-bench: cannot set up %dx%d\n", w, h);
                return 1;
            }
            std::printf("%-11s %8d %-11s %14.1f %16.1f %8.2f\n", label, frames, ("\"" + name + "\"").c_str(),
                        plainMs, debrisMs, plainMs > 0 ? debrisMs / plainMs : 0.0);
            std::fflush(stdout);
        }
    }
    return 0;
}
