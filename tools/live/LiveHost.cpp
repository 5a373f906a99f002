/*
 * Runs one plugin live in a window, with a panel of controls beside its picture. A pass of the
 * loop polls events, runs the script steps due, fits the render size to the picture area, renders
 * unless paused, then draws the picture and the panel and swaps. Setup goes from what needs no
 * window, to the window and its GL context, to the plugin's instance; shutdown ends the GL objects
 * while that context lives. Buttons, keys and script steps share the same action methods, which
 * mostly set members that a later stage of the pass reads. Time is the wall clock, or a fixed 1 /
 * fps a frame when a frame count is given.
 */
#include "tools/live/LiveHost.h"

#include <GL/glew.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/hostlib/GLContext.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/PluginLoader.h"
#include "tools/hostlib/PluginSession.h"
#include "tools/live/FrameTimes.h"
#include "tools/live/LiveInput.h"
#include "tools/live/ParameterSet.h"
#include "tools/live/Script.h"
#include "tools/live/Tempo.h"
#include "tools/render/Effect.h"
#include "tools/render/ImageIO.h"
#include "tools/render/Media.h"
#include "tools/render/Parameters.h"
#include "tools/render/Preset.h"
#include "tools/render/Process.h"

namespace qellive {

using namespace qelhost;
using namespace std::chrono_literals;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Also the lower bound of the clamp in DrawPanelEdge, whose upper bound is raised to at least this
// value.
constexpr float kMinPanelWidth = 260;  // in window coordinates
constexpr float kEdgeWidth = 6;        // the panel's draggable left edge
constexpr double kStatsSeconds = 5;  // the window of the median and worst frame times
constexpr const char* kTool = "qel-live";

std::string glfwLastError;

// GLFW hands its error callback no user pointer, so the text goes to a file-level string that
// OpenWindow reads after a failed call. A null text is replaced by the code, as in "error 7",
// because a std::string cannot be built from null.
void KeepGlfwError(int code, const char* text)
{
    glfwLastError = text ? text : "error " + std::to_string(code);
}

// The first DIR/STEM-NNN.EXT that does not exist yet.
std::string NextFreePath(const std::string& dir, const std::string& stem, const std::string& extension)
{
    // The number is padded to three digits but may grow: 7 gives -007 and 1234 gives -1234. The
    // search ends at 100000 and returns that path even if it exists, so the loop cannot run
    // forever. On a file system error exists() answers false, so a folder that cannot be read
    // still yields a path, and the failure shows when the file is written.
    for (int i = 1;; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "%s-%03d%s", stem.c_str(), i, extension.c_str());
        const std::filesystem::path path = std::filesystem::path(dir) / name;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec) || i >= 100000)
            return path.string();
    }
}

// The panel's combo index picks from this list and from panelPaths, and is cast straight to
// InputKind, so the three must keep one order.
const char* const kInputNames[] = {"Scene", "Scene with matte", "Image", "Video (looped)", "Camera"};
// Indexed by the value of Key::Kind; a new kind needs its name at the matching place and the count
// passed to the combo raised.
const char* const kKeyNames[] = {"Off", "Luma (keeps bright)", "Chroma (removes a colour)"};
const char* const kRenderSizeNames[] = {"window", "1/2 window", "1/4 window"};
// Paired by index with kRenderSizeNames; renderSizeChoice selects from both.
constexpr double kRenderSizeFactors[] = {1.0, 0.5, 0.25};

// Owns the window, the plugin's instance and all state of one run. Run may return from many
// places, so the cleanup hangs on the destructor and Shutdown copes with a setup that stopped
// halfway.
class LiveHost {
public:
    explicit LiveHost(const LiveOptions& options) : o(options), tempo(options.bpm) {}
    ~LiveHost() { Shutdown(); }
    int Run();

private:
    int Fail(const std::string& message);
    int UsageError(const std::string& message);
    // A message in the panel, also printed on standard error.
    void Say(const std::string& text, bool error = false);

    bool OpenWindow(std::string& error);
    void Shutdown();

    // The picture area of the window in framebuffer pixels, and the panel's
    // left edge in window coordinates.
    void Area(int& width, int& height, float& panelLeft) const;
    void UpdateRenderSize();
    void ApplyRenderSize(int width, int height);

    void RenderEffect(double dt);
    void DrawWindow();
    void DrawPanel();
    void DrawPanelEdge(float panelLeft, float height);
    void DrawParameters();
    void DrawPresetList();
    void DrawInputAndKey();
    void SetKey(const qelrender::Key& key);
    void HandleKeys();

    // What the buttons, keys and script steps do.
    void SetPaused(bool pause);
    // Sets a flag that Run answers with one rendered frame of 1 / fps, paused or not, and then
    // clears. Several calls before that frame still give one step.
    void Step() { stepOnce = true; }
    bool SaveOutput(const std::string& path);
    // Stores the path for DrawWindow, since the window's pixels are complete only after the panel
    // is drawn. There is room for one request: a second one before the drawing replaces the first.
    void SaveWindowAfterDrawing(const std::string& path) { windowShotPath = path; }
    void StartRecording();
    void StopRecording();
    void SwitchInput(const InputChoice& choice);
    bool SavePreset(const std::string& path);
    bool LoadPreset(const std::string& path);
    bool RunScriptStep(const ScriptStep& step);
    // A script's file: a relative path is in --out.
    std::string InOutFolder(const std::string& path) const
    {
        return (std::filesystem::path(o.outDir) / path).string();
    }

    // A reference, not a copy: the options must outlive the host.
    const LiveOptions& o;
    PluginSession plugin;
    std::string pluginName;  // asked once, when the plugin is opened
    std::string ffmpeg;
    LiveInput input;
    ParameterSet params;
    Tempo tempo;
    FrameTimes frameTimes, pluginTimes;
    double pluginMs = -1;  // the plugin's part of this frame; -1 when it did not render

    GLFWwindow* window = nullptr;
    bool imguiReady = false;
    RenderTarget output;
    InputTexture inputTexture;
    // True when output holds a frame rendered at the present size. DrawWindow and SaveOutput test
    // it before they read the framebuffer.
    bool outputValid = false;
    // The size of output, of the plugin's viewport and of a recording's frames. ApplyRenderSize
    // changes them together.
    int renderW = 0, renderH = 0;
    int renderSizeChoice = 0;

    bool fixedClock = false;  // --frames: 1 / fps a frame
    // The effect's time in seconds. It grows only in RenderEffect, so it stands still while
    // paused.
    double hostTime = 0;
    bool paused = false, stepOnce = false;
    int frameIndex = 0;
    // Counts all failed frames although the first alone is reported; a run with a frame count
    // turns it into a failing exit code.
    int failedFrames = 0;
    bool warnedState = false;

    std::unique_ptr<qelrender::VideoEncoder> recorder;
    // Host time of the recording's first frame, or negative until that frame arrives. Host time
    // starts at zero and grows, so a negative value cannot be a real time.
    double recordStart = 0;
    long recordedFrames = 0;

    std::string windowShotPath;
    bool windowShotFailed = false;
    std::vector<ScriptStep> script;
    // Index of the first script step not yet run. If it is short of the script's end after a run
    // with a frame count, some steps lay beyond the last frame.
    size_t nextStep = 0;
    bool scriptFailed = false;

    struct Message {
        std::string text;
        bool error;
    };
    std::deque<Message> messages;
    int panelInput = 0;
    std::string panelPaths[5] = {"", "", "", "", "/dev/video0"};
    std::string presetPath;
    std::string presetsFolder;  // the presets that come with the plugin
    std::vector<std::string> presetNames;  // its presets, as the panel's list last read them
    float panelBpm = 120;
    float panelWidth = 400;      // in window coordinates
    bool draggingEdge = false;   // the render size follows when the drag ends
    // The panel's copy of the key that the input applies. SetKey writes both, so that the widgets
    // show what is in use.
    qelrender::Key panelKey;
};

// For errors that end the run: prints the message and returns the exit code, so that a caller can
// write return Fail(...). UsageError does the same with the code for bad arguments or scripts.
int LiveHost::Fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
    return kExitFailure;
}

int LiveHost::UsageError(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
    return kExitUsage;
}

void LiveHost::Say(const std::string& text, bool error)
{
    std::fprintf(stderr, "%s: %s\n", kTool, text.c_str());
    messages.push_back({text, error});
    // The panel keeps the newest six; standard error has had them all.
    while (messages.size() > 6)
        messages.pop_front();
}

bool LiveHost::OpenWindow(std::string& error)
{
    // Set before glfwInit, which GLFW allows, so that a failure of the initialisation itself
    // leaves a text to report.
    glfwSetErrorCallback(KeepGlfwError);
    if (!glfwInit()) {
        const char* display = std::getenv("DISPLAY");
        error = "cannot open a window: " + glfwLastError;
        if (!display || !*display)
            error += " (no display: run it on a desktop, or under xvfb-run for a virtual one)";
        return false;
    }
    // Hints apply to the next window created, so they must come before glfwCreateWindow.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    const std::string title = "qel-live - " + pluginName;
    // The panel's width is added to the requested width, so that the picture area itself gets the
    // requested size: 1280 with a panel of 400 asks for a window 1680 wide.
    window = glfwCreateWindow(o.width + static_cast<int>(panelWidth), o.height, title.c_str(), nullptr, nullptr);
    if (!window) {
        error = "cannot make a window with an OpenGL 4.1 core context: " + glfwLastError;
        return false;
    }
    // The swap interval, GLEW and the ImGui renderer below all need a current context.
    glfwMakeContextCurrent(window);
    qelhost::detail::KeepGLDriversLoaded();
    // A live window waits for the display's refresh at each swap. A run with a frame count does
    // not wait, since its clock does not depend on how fast frames are drawn.
    glfwSwapInterval(fixedClock ? 0 : 1);
    if (!InitialiseHostGLEW()) {
        error = "glewInit answered " + std::to_string(HostGlewResult()) + " and the GL entry points are missing";
        return false;
    }

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini beside the user's files
    ImGui::StyleColorsDark();
    // The true lets ImGui install its own GLFW callbacks, which is how mouse and keys reach the
    // panel. The shader version matches the 4.1 core context asked for above.
    if (!ImGui_ImplGlfw_InitForOpenGL(window, true) || !ImGui_ImplOpenGL3_Init("#version 410 core")) {
        error = "cannot set up the panel's drawing";
        return false;
    }
    // Set once both backends are up, since Shutdown takes it as leave to shut both down.
    imguiReady = true;
    return true;
}

// Undoes the setup in an order that matters. The recording is finished first, GL objects and the
// plugin go while the context is current, then ImGui's backends go before the window they draw in.
// The checks let it run after a setup that failed early.
void LiveHost::Shutdown()
{
    if (recorder)
        StopRecording();
    // The instance and the GL objects end while their context lives.
    if (window) {
        glfwMakeContextCurrent(window);
        output.Release();
        inputTexture.Destroy();
    }
    plugin.Close();
    if (imguiReady) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        imguiReady = false;
    }
    if (window) {
        glfwDestroyWindow(window);
        window = nullptr;
        glfwTerminate();
    }
}

void LiveHost::Area(int& width, int& height, float& panelLeft) const
{
    int fbW = 0, fbH = 0, winW = 0, winH = 0;
    glfwGetFramebufferSize(window, &fbW, &fbH);
    glfwGetWindowSize(window, &winW, &winH);
    // Framebuffer pixels per window unit, which is not 1 on a high-density display. With a window
    // 1680 wide, a framebuffer of 3360 and a panel of 400, the scale is 2, the picture is 3360 -
    // 800 = 2560 pixels wide and the panel starts at 1280 in window coordinates. A window of zero
    // width would divide by zero, so it takes 1.
    const float scale = winW > 0 ? static_cast<float>(fbW) / winW : 1.0f;
    panelLeft = std::max(0.0f, winW - panelWidth);
    width = std::max(0, fbW - static_cast<int>(std::lround(panelWidth * scale)));
    height = fbH;
}

// Called in each pass of the loop, and at once when the panel's choice changes; it does nothing
// while the size stays the same. Skipping it during a drag avoids a new framebuffer for every
// pixel the edge moves, while DrawWindow scales the old picture to fit.
void LiveHost::UpdateRenderSize()
{
    int areaW = 0, areaH = 0;
    float panelLeft = 0;
    Area(areaW, areaH, panelLeft);
    if (areaW < 16 || areaH < 16 || draggingEdge)
        return;  // minimised or squeezed, or the panel's edge in a drag: keep the size
    const double factor = kRenderSizeFactors[renderSizeChoice];
    // Halves round away from zero: an area of 1281 x 721 at one half gives 641 x 361. The floor of
    // 16 matters for the smaller factors, as an area of 40 at one quarter would give 10.
    const int w = std::max(16, static_cast<int>(std::lround(areaW * factor)));
    const int h = std::max(16, static_cast<int>(std::lround(areaH * factor)));
    if (w != renderW || h != renderH)
        ApplyRenderSize(w, h);
}

void LiveHost::ApplyRenderSize(int width, int height)
{
    // The encoder was started with the old width and height, so its file has to end before the
    // size changes.
    if (recorder) {
        StopRecording();
        Say("recording stopped: the render size changed");
    }
    // The stored size changes only after the framebuffer is made, so a failure leaves renderW and
    // renderH as they were.
    if (!output.Create(width, height)) {
        Say("cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " output framebuffer", true);
        return;
    }
    plugin.Resize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    renderW = width;
    renderH = height;
    // The new framebuffer holds no frame yet. Until one renders, the picture area stays empty and
    // SaveOutput refuses; while paused that means until a step or play.
    outputValid = false;
    std::string error;
    if (!input.Resize(width, height, error))
        Say(error, true);
}

// Advances the clocks by dt seconds, uploads the input picture, renders the plugin into output and
// feeds the recorder. Time and tempo move on even when the frame is then given up for want of an
// input picture or because the plugin fails.
void LiveHost::RenderEffect(double dt)
{
    hostTime += dt;
    tempo.Advance(dt);
    Picture8 picture;
    // Without a new picture the texture keeps the one it has, and the plugin renders from that
    // again.
    if (input.Frame(hostTime, fixedClock, picture)) {
        const FFGLTextureStruct info = inputTexture.TextureInfo();
        // A picture of the same size is written into the existing texture; a first picture or a
        // changed size needs a new one.
        const bool sameSize = inputTexture.Handle() != 0 && static_cast<int>(info.Width) == picture.width &&
                              static_cast<int>(info.Height) == picture.height;
        if (!(sameSize ? inputTexture.Update(picture) : inputTexture.Create(picture)))
            Say("cannot make the input texture", true);
    }
    const std::string failure = input.TakeFailure();
    if (!failure.empty())
        Say(failure, true);
    if (inputTexture.Handle() == 0)
        return;  // no picture yet (a camera starting)

    const auto start = std::chrono::steady_clock::now();
    plugin.SetTime(hostTime);
    plugin.SetBeatInfo(static_cast<float>(tempo.Bpm()), tempo.BarPhase());
    // Sends the values as they stand now. The panel is drawn after this in the pass, so an edit
    // there reaches the plugin with the next rendered frame.
    params.SendAll(plugin);
    output.Clear(ColourF{});
    if (plugin.ProcessFrame(inputTexture.TextureInfo(), output) != FF_SUCCESS) {
        // Reported once, so that a plugin failing at every frame does not flood the messages. The
        // count goes on for the exit code.
        if (failedFrames++ == 0)
            Say("the plugin failed to render a frame (FF_PROCESS_OPENGL answered FF_FAIL)", true);
        return;
    }
    // GL calls may return before the GPU has done the work. Waiting here makes the measured time
    // cover the rendering itself and not just the issuing of commands.
    glFinish();
    const auto end = std::chrono::steady_clock::now();
    pluginMs = std::chrono::duration<double, std::milli>(end - start).count();
    outputValid = true;
    const std::string changed = plugin.StateChangesOfLastFrame();
    if (!changed.empty() && !warnedState) {
        Say("the plugin left the host's GL state changed: " + changed, true);
        warnedState = true;
    }
    if (recorder) {
        // The clock starts at the first frame rendered after StartRecording, so time spent paused
        // in between adds nothing to the video.
        if (recordStart < 0)
            recordStart = hostTime;
        // As many video frames as the host's clock has passed, so that the
        // video runs at the time the effect saw, however fast the window draws.
        const long due = static_cast<long>(std::floor((hostTime - recordStart) * o.fps + 1e-6)) + 1;
        // The first frame makes one due. At 30 fps a frame 1/60 s later gives floor(0.5) + 1 = 1,
        // so nothing is added; one 0.1 s after the start gives floor(3) + 1 = 4, so the picture is
        // repeated until four are written. The 1e-6 keeps a sum of steps that lands just below a
        // whole number from losing a frame. The pixels are read back only when a frame is due, as
        // that is slow.
        if (recordedFrames < due) {
            const Picture8 frame = output.Read8();
            std::string error;
            for (; recordedFrames < due; ++recordedFrames)
                if (!recorder->Add(frame, error)) {
                    // The encoder is dropped without Finish after a failed write. The break has to
                    // follow, as the loop's next turn would use the null pointer.
                    recorder.reset();
                    Say(error, true);
                    break;
                }
        }
    }
}

void LiveHost::DrawWindow()
{
    int fbW = 0, fbH = 0;
    glfwGetFramebufferSize(window, &fbW, &fbH);
    int areaW = 0, areaH = 0;
    float panelLeft = 0;
    Area(areaW, areaH, panelLeft);

    // The plugin's rendering may leave another framebuffer and viewport bound, so the window's own
    // are set before anything is drawn.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, fbW, fbH);
    glClearColor(0.05f, 0.05f, 0.06f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (outputValid && areaW > 0 && areaH > 0) {
        // The output fills the picture area, its aspect ratio kept (the
        // render size follows the area, so it normally fits exactly).
        const double scale = std::min(static_cast<double>(areaW) / renderW, static_cast<double>(areaH) / renderH);
        // While the edge is dragged, a 1280 x 720 output in a 1000 x 720 area has scale 0.78125
        // and becomes 1000 x 563, with y = (720 - 563) / 2 = 78. The uncovered bands show the
        // clear colour.
        const int w = static_cast<int>(std::lround(renderW * scale));
        const int h = static_cast<int>(std::lround(renderH * scale));
        const int x = (areaW - w) / 2, y = (areaH - h) / 2;
        // Changes the read side alone, so that the blit goes from output to the window. Binding
        // GL_FRAMEBUFFER to 0 afterwards resets both sides.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, output.FramebufferId());
        glBlitFramebuffer(0, 0, renderW, renderH, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT,
                          w == renderW && h == renderH ? GL_NEAREST : GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    // Comes after NewFrame, which works out the key states that IsKeyPressed reads.
    HandleKeys();
    int winW = 0, winH = 0;
    glfwGetWindowSize(window, &winW, &winH);
    ImGui::SetNextWindowPos(ImVec2(panelLeft, 0));
    ImGui::SetNextWindowSize(ImVec2(panelWidth, static_cast<float>(winH)));
    ImGui::Begin("panel", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    DrawPanel();
    ImGui::End();
    DrawPanelEdge(panelLeft, static_cast<float>(winH));
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

    // Read after the panel is rendered and before the buffers are swapped, when the back buffer
    // holds the whole window. A shot asked for by a key or button in this same drawing is
    // therefore written now, not a pass later.
    if (!windowShotPath.empty()) {
        Picture8 shot = ReadPixels8(0, 0, 0, fbW, fbH);
        // The window's alpha is whatever blending left there; the picture is made opaque so that
        // it looks as it did on screen.
        for (Colour8& c : shot.pixels)
            c.a = 255;
        std::string error;
        if (qelrender::WritePNG(windowShotPath, shot, false, error))
            Say("wrote " + windowShotPath);
        else {
            Say(error, true);
            windowShotFailed = true;
        }
        windowShotPath.clear();
    }
}

void LiveHost::HandleKeys()
{
    const ImGuiIO& io = ImGui::GetIO();
    // While a text field has the keyboard, letters and spaces are text and must not pause, save or
    // record.
    if (io.WantTextInput)
        return;
    if (ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false))
        glfwSetWindowShouldClose(window, GLFW_TRUE);
    if (ImGui::IsKeyPressed(GLFW_KEY_SPACE, false))
        SetPaused(!paused);
    // The true asks for key repeat, so holding the key steps on frame after frame.
    if (ImGui::IsKeyPressed(GLFW_KEY_PERIOD, true))
        Step();
    if (ImGui::IsKeyPressed(GLFW_KEY_T, false))
        tempo.Tap(glfwGetTime());
    // The plain letter keys below are cut off by this branch's return; otherwise Ctrl+S would save
    // a preset and a picture both.
    if (io.KeyCtrl) {
        if (ImGui::IsKeyPressed(GLFW_KEY_S, false))
            SavePreset(presetPath);
        if (ImGui::IsKeyPressed(GLFW_KEY_L, false))
            LoadPreset(presetPath);
        return;
    }
    if (ImGui::IsKeyPressed(GLFW_KEY_S, false))
        SaveOutput(NextFreePath(o.outDir, "qel-live-output", ".png"));
    if (ImGui::IsKeyPressed(GLFW_KEY_W, false))
        SaveWindowAfterDrawing(NextFreePath(o.outDir, "qel-live-window", ".png"));
    if (ImGui::IsKeyPressed(GLFW_KEY_R, false))
        recorder ? StopRecording() : StartRecording();
}

// The panel's left edge, a strip over the picture beside it: dragging it
// sets the panel's width.
void LiveHost::DrawPanelEdge(float panelLeft, float height)
{
    ImGui::SetNextWindowPos(ImVec2(panelLeft - kEdgeWidth, 0));
    ImGui::SetNextWindowSize(ImVec2(kEdgeWidth, height));
    // Narrower than a window may normally be, and without padding.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::Begin("panel edge", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::InvisibleButton("##edge", ImVec2(kEdgeWidth, height));
    const bool active = ImGui::IsItemActive();
    if (active || ImGui::IsItemHovered())
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // The panel is on the right, so a move to the left widens it: a mouse delta of -10 turns 400
    // into 410. In a window 1000 wide the limit is 840, which leaves 160 for the picture. In one
    // 300 wide that would be 140, below the minimum, and std::clamp needs its bounds in order,
    // hence the max.
    if (active) {
        int winW = 0, winH = 0;
        glfwGetWindowSize(window, &winW, &winH);
        const float widest = std::max(kMinPanelWidth, static_cast<float>(winW) - 160.0f);
        panelWidth = std::clamp(panelWidth - ImGui::GetIO().MouseDelta.x, kMinPanelWidth, widest);
    }
    // Updated in each drawing, so it falls back to false when the button is released and the next
    // UpdateRenderSize takes the new width.
    draggingEdge = active;
    ImGui::End();
    ImGui::PopStyleVar(2);
}

// The parameters come first, so that all of them fit a laptop's 720 rows;
// the other groups are collapsed until opened, and the panel scrolls.
void LiveHost::DrawPanel()
{
    ImGui::Text("%s", pluginName.c_str());
    ImGui::TextDisabled("%s%s", input.Choice().Describe().c_str(),
                        panelKey.IsOn() ? (", keyed " + panelKey.Text()).c_str() : "");

    if (ImGui::Button(paused ? "Play" : "Pause"))
        SetPaused(!paused);
    ImGui::SameLine();
    if (ImGui::Button("Step"))
        Step();
    ImGui::SameLine();
    if (ImGui::Button("Output PNG"))
        SaveOutput(NextFreePath(o.outDir, "qel-live-output", ".png"));
    ImGui::SameLine();
    if (ImGui::Button("Window PNG"))
        SaveWindowAfterDrawing(NextFreePath(o.outDir, "qel-live-window", ".png"));
    // Kept in a variable because the button below may start or stop the recording; testing
    // recorder again would leave the colour's push and pop unmatched.
    const bool recording = recorder != nullptr;
    if (recording)
        ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.75f, 0.1f, 0.1f, 1.0f));
    if (ImGui::Button(recording ? "Stop recording" : "Record MP4"))
        recording ? StopRecording() : StartRecording();
    if (recording)
        ImGui::PopStyleColor();
    // The median is in milliseconds, so 20 ms shows as 50 fps. It is zero or less with no usable
    // times, which would otherwise be a division by zero.
    const double median = frameTimes.Median(kStatsSeconds);
    ImGui::SameLine();
    ImGui::TextDisabled("t %.2f s   %.0f fps   %.1f bpm", hostTime, median > 0 ? 1000.0 / median : 0.0,
                        tempo.Bpm());
    if (!messages.empty()) {
        // The newest message; the Messages group keeps the others.
        const Message& m = messages.back();
        ImGui::PushStyleColor(ImGuiCol_Text, m.error ? ImVec4(1.0f, 0.45f, 0.4f, 1.0f) : ImVec4(0.6f, 0.8f, 0.6f, 1.0f));
        ImGui::TextWrapped("%s", m.text.c_str());
        ImGui::PopStyleColor();
    }

    // Widgets take what the labels leave.
    const float itemWidth = std::max(80.0f, ImGui::GetContentRegionAvail().x - 150.0f);
    // With 370 available the widgets get 220 and the labels 150; in a narrow panel the widgets
    // stop shrinking at 80. The width holds for the groups below until the pop at the end.
    ImGui::PushItemWidth(itemWidth);
    const bool parametersOpen =
        ImGui::CollapsingHeader("Parameters", ImGuiTreeNodeFlags_DefaultOpen | ImGuiTreeNodeFlags_AllowItemOverlap);
    // Puts the button on top of the header's right end. The header's AllowItemOverlap flag is what
    // lets the button take the click instead of the header.
    ImGui::SameLine(ImGui::GetContentRegionMax().x - 70.0f);
    if (ImGui::SmallButton("Reset all"))
        params.ResetAll();
    if (parametersOpen)
        DrawParameters();

    if (ImGui::CollapsingHeader("Presets")) {
        DrawPresetList();
        ImGui::InputText("##preset", &presetPath);
        ImGui::SameLine();
        if (ImGui::Button("Save"))
            SavePreset(presetPath);
        ImGui::SameLine();
        if (ImGui::Button("Load"))
            LoadPreset(presetPath);
    }
    if (ImGui::CollapsingHeader("Input and key"))
        DrawInputAndKey();
    if (ImGui::CollapsingHeader("Tempo")) {
        // Read back from the tempo each time, so that a tap shows in the field.
        panelBpm = static_cast<float>(tempo.Bpm());
        if (ImGui::DragFloat("BPM", &panelBpm, 0.25f, 20.0f, 400.0f, "%.1f"))
            tempo.SetBpm(panelBpm);
        ImGui::SameLine();
        if (ImGui::Button("Tap"))
            tempo.Tap(glfwGetTime());
        // Beats count from zero and do not wrap: 6.5 beats gives floor 6, remainder 2, and so beat
        // 3 of 4.
        const int beat = static_cast<int>(std::fmod(std::floor(tempo.Beats()), 4.0)) + 1;
        char beatText[32];
        std::snprintf(beatText, sizeof beatText, "beat %d of 4", beat);
        ImGui::ProgressBar(tempo.BarPhase(), ImVec2(-1, 0), beatText);
    }
    if (ImGui::CollapsingHeader("Frame times and render size")) {
        // The graph of the newest frames, the median and worst of the last seconds.
        const std::vector<float> recent = frameTimes.Newest(120);
        const double worst = frameTimes.Worst(kStatsSeconds);
        char overlay[64];
        std::snprintf(overlay, sizeof overlay, "%.0f fps", median > 0 ? 1000.0 / median : 0.0);
        // The scale leaves a tenth above the worst time, so 20 ms gives a top of 22. The minimum
        // of 1 ms keeps the range from being empty before there are times.
        ImGui::PlotLines("##frames", recent.data(), static_cast<int>(recent.size()), 0, overlay, 0.0f,
                         static_cast<float>(std::max(worst, 1.0) * 1.1), ImVec2(ImGui::GetContentRegionAvail().x, 48));
        ImGui::Text("last %.0f s: frame %.1f ms median, %.1f worst", kStatsSeconds, median, worst);
        ImGui::Text("            plugin %.1f ms median, %.1f worst", pluginTimes.Median(kStatsSeconds),
                    pluginTimes.Worst(kStatsSeconds));
        if (ImGui::Combo("Render size", &renderSizeChoice, kRenderSizeNames, 3))
            UpdateRenderSize();
        ImGui::SameLine();
        ImGui::TextDisabled("%dx%d", renderW, renderH);
    }
    if (ImGui::CollapsingHeader("Messages")) {
        for (const Message& m : messages) {
            if (m.error)
                ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.4f, 1.0f));
            ImGui::TextWrapped("%s", m.text.c_str());
            if (m.error)
                ImGui::PopStyleColor();
        }
    }
    ImGui::PopItemWidth();
}

void LiveHost::DrawInputAndKey()
{
    ImGui::Combo("Source", &panelInput, kInputNames, 5);
    const InputKind kind = static_cast<InputKind>(panelInput);
    if (kind == InputKind::Image || kind == InputKind::Video || kind == InputKind::Camera)
        ImGui::InputTextWithHint("##inputpath", kind == InputKind::Camera ? "/dev/video0" : "file",
                                 &panelPaths[panelInput]);
    // Choosing a source changes nothing by itself; the input is switched here, when the path is
    // complete.
    if (ImGui::Button("Open input"))
        SwitchInput({kind, panelPaths[panelInput]});

    // The keyer before the plugin: what it keeps becomes the picture's alpha.
    ImGui::Separator();
    // The widgets edit a copy, and SetKey passes it on only if one of them changed.
    qelrender::Key key = panelKey;
    int keyKind = static_cast<int>(key.kind);
    bool changed = false;
    if (ImGui::Combo("Key", &keyKind, kKeyNames, 3)) {
        key.kind = static_cast<qelrender::Key::Kind>(keyKind);
        // Softness has its own default for each kind, so a change of kind replaces the value
        // instead of carrying it over.
        key.softness = key.kind == qelrender::Key::Kind::Chroma ? qelrender::Key::kChromaSoftness
                                                                : qelrender::Key::kLumaSoftness;
        changed = true;
    }
    if (key.kind == qelrender::Key::Kind::Luma) {
        // The |= calls the slider whatever changed holds; a short-circuiting || would leave the
        // widget undrawn.
        changed |= ImGui::SliderFloat("Threshold", &key.threshold, 0.0f, 1.0f, "%.3f");
        changed |= ImGui::SliderFloat("Softness", &key.softness, 0.0f, 1.0f, "%.3f");
    } else if (key.kind == qelrender::Key::Kind::Chroma) {
        float colour[3] = {key.red, key.green, key.blue};
        if (ImGui::ColorEdit3("Key colour", colour, ImGuiColorEditFlags_DisplayHex)) {
            key.red = colour[0];
            key.green = colour[1];
            key.blue = colour[2];
            changed = true;
        }
        changed |= ImGui::SliderFloat("Tolerance", &key.tolerance, 0.0f, 1.0f, "%.3f");
        changed |= ImGui::SliderFloat("Softness", &key.softness, 0.0f, 1.0f, "%.3f");
    }
    if (changed)
        SetKey(key);
}

void LiveHost::SetKey(const qelrender::Key& key)
{
    panelKey = key;
    input.SetKey(key);
}

// The presets that come with the plugin, listed from their folder each
// time the list opens; picking one loads it as the Load button does.
void LiveHost::DrawPresetList()
{
    if (ImGui::BeginCombo("Ready-made", "pick a look")) {
        // True in the first frame of the opened list, so the folder is read once per opening and
        // not in every frame.
        if (ImGui::IsWindowAppearing())
            presetNames = qelrender::PresetNames(presetsFolder);
        if (presetNames.empty())
            ImGui::TextDisabled("no presets in %s", presetsFolder.c_str());
        for (const std::string& name : presetNames)
            if (ImGui::Selectable(name.c_str()))
                LoadPreset((std::filesystem::path(presetsFolder) / (name + ".json")).string());
        ImGui::EndCombo();
    }
}

void LiveHost::DrawParameters()
{
    for (size_t i = 0; i < params.Size(); ++i) {
        const ParameterInfo& p = params.Infos()[i];
        // The buttons all have the label "R", and parameters may share a name; the index makes
        // their ImGui identities distinct.
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginDisabled(params.IsDefault(i));
        if (ImGui::SmallButton("R"))
            params.ResetToDefault(i);
        ImGui::EndDisabled();
        // A disabled item does not normally count as hovered, and the reset button is disabled
        // exactly when the value is the default, so the flag is needed for its tooltip.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("reset to the default, %s", qelrender::DefaultText(p).c_str());
        ImGui::SameLine();
        const char* label = p.Shown().c_str();
        if (p.IsOption()) {
            int current = qelrender::OptionIndex(p, params.Value(i));
            const std::string preview = qelrender::OptionText(p, params.Value(i));
            if (ImGui::BeginCombo(label, preview.c_str())) {
                // The value stored is the option's own, which need not equal its position in the
                // list.
                for (size_t k = 0; k < p.options.size(); ++k)
                    if (ImGui::Selectable(p.options[k].c_str(), current == static_cast<int>(k)))
                        params.Value(i) = p.optionValues[k];
                ImGui::EndCombo();
            }
        } else if (p.type == FF_TYPE_BOOLEAN) {
            // Parameters are floats, so a switch counts as on above 0.5 and is written back as
            // exactly 0 or 1.
            bool on = params.Value(i) > 0.5f;
            if (ImGui::Checkbox(label, &on))
                params.Value(i) = on ? 1.0f : 0.0f;
        } else if (p.type == FF_TYPE_EVENT) {
            if (ImGui::Button(label))
                params.Pulse(i);
        } else if (p.IsText()) {
            ImGui::InputText(label, &params.Text(i));
        } else {
            ImGui::SliderFloat(label, &params.Value(i), p.minimum, p.maximum, "%.3f");
        }
        ImGui::PopID();
    }
}

void LiveHost::SetPaused(bool pause)
{
    paused = pause;
}

bool LiveHost::SaveOutput(const std::string& path)
{
    if (!outputValid) {
        Say("no output to save yet", true);
        return false;
    }
    std::string error;
    // The plugin's output has its colours multiplied by alpha, while PNG stores them straight, so
    // they are divided out before writing.
    if (!qelrender::WritePNG(path, qelrender::Unpremultiply(output.Read8()), true, error)) {
        Say(error, true);
        return false;
    }
    Say("wrote " + path);
    return true;
}

void LiveHost::StartRecording()
{
    if (recorder)
        return;
    if (ffmpeg.empty()) {
        Say("recording needs the ffmpeg command, which is not on PATH", true);
        return;
    }
    // The encoder becomes the member only after it has started. A failed start leaves recorder
    // null, which the rest of the class reads as not recording.
    auto encoder = std::make_unique<qelrender::VideoEncoder>();
    std::string error;
    const std::string path = NextFreePath(o.outDir, "qel-live-recording", ".mp4");
    if (!encoder->Start(ffmpeg, qelrender::VideoEncoder::Kind::MP4, path, renderW, renderH, o.fps, 0, error)) {
        Say(error, true);
        return;
    }
    recorder = std::move(encoder);
    recordStart = -1;  // from the next frame on
    recordedFrames = 0;
    Say("recording " + path);
}

void LiveHost::StopRecording()
{
    // Calling it with no recording is harmless, which a script's "record off" and the callers at
    // the end rely on.
    if (!recorder)
        return;
    std::string error;
    if (recorder->Finish(error))
        Say("wrote " + recorder->Path() + " (" + std::to_string(recordedFrames) + " frames)");
    else
        Say(error, true);
    // Last, since the message above still needs the encoder's path.
    recorder.reset();
}

void LiveHost::SwitchInput(const InputChoice& choice)
{
    std::string error;
    if (!input.Open(choice, renderW, renderH, o.fps, ffmpeg, error)) {
        Say(error + "; still showing " + input.Choice().Describe(), true);
        return;
    }
    Say("input: " + choice.Describe());
}

bool LiveHost::SavePreset(const std::string& path)
{
    std::string error;
    if (!params.SavePreset(path, pluginName, error)) {
        Say(error, true);
        return false;
    }
    Say("saved the preset " + path);
    return true;
}

bool LiveHost::LoadPreset(const std::string& given)
{
    // The argument may be a path or a preset's name; FindPreset settles which, with the plugin's
    // own folder to look in.
    const std::string path = qelrender::FindPreset(given, presetsFolder);
    qelrender::PresetContents report;
    std::string error;
    if (!params.LoadPreset(path, pluginName, report, error)) {
        Say(error, true);
        return false;
    }
    Say("loaded " + std::to_string(report.values.size()) + " parameters from " + path);
    // Names the plugin lacks and values it refuses are reported, but the load still counts as a
    // success. The lists are cut at ten: with 13 unknown names the message ends in "and 3 more".
    if (!report.unknown.empty()) {
        std::string names;
        for (size_t i = 0; i < report.unknown.size() && i < 10; ++i)
            names += (names.empty() ? "\"" : ", \"") + report.unknown[i] + "\"";
        if (report.unknown.size() > 10)
            names += " and " + std::to_string(report.unknown.size() - 10) + " more";
        Say("the preset names parameters this plugin does not have: " + names, true);
    }
    for (size_t i = 0; i < report.rejected.size() && i < 10; ++i)
        Say("preset value not used: " + report.rejected[i], true);
    return true;
}

// Runs one step and answers whether it succeeded; Run gathers the failures for the exit code.
// Steps come before the pass's rendering, so "output" at frame 10 saves the picture of frame 9,
// and at frame 1 fails for want of one, while "screenshot" at frame 10 is taken after frame 10 is
// drawn. A failed screenshot is noted in windowShotFailed instead of here.
bool LiveHost::RunScriptStep(const ScriptStep& step)
{
    const std::string& a = step.argument;
    std::string error;
    if (step.verb == "set") {
        if (!params.Assign(a, error)) {
            Say("script: " + error, true);
            return false;
        }
    } else if (step.verb == "reset")
        params.ResetAll();
    else if (step.verb == "pause")
        SetPaused(true);
    else if (step.verb == "play")
        SetPaused(false);
    else if (step.verb == "step")
        Step();
    else if (step.verb == "tap")
        tempo.Tap(hostTime);
    else if (step.verb == "screenshot")
        SaveWindowAfterDrawing(InOutFolder(a));
    else if (step.verb == "output")
        return SaveOutput(InOutFolder(a));
    else if (step.verb == "key") {
        qelrender::Key key;
        if (!qelrender::ParseKey(a, key, error)) {
            Say("script: " + error, true);
            return false;
        }
        SetKey(key);
        Say("key: " + key.Text());
    } else if (step.verb == "record")
        a == "on" ? StartRecording() : StopRecording();
    else if (step.verb == "save")
        return SavePreset(InOutFolder(a));
    else if (step.verb == "load") {
        // A file in --out (one a step saved), else as given or a preset's name.
        std::error_code ec;
        const std::string inOut = InOutFolder(a);
        return LoadPreset(std::filesystem::exists(inOut, ec) ? inOut : a);
    }
    else if (step.verb == "input") {
        // Split at the first space only, so a path may contain spaces: "video my clip.mp4" gives
        // "video" and "my clip.mp4". With no space, substr up to npos takes the whole argument as
        // the kind.
        const size_t space = a.find(' ');
        const std::string kind = a.substr(0, space);
        const std::string path = space == std::string::npos ? "" : a.substr(space + 1);
        InputChoice choice{InputKind::Scene, path};
        if (kind == "scene")
            choice.kind = InputKind::Scene;
        else if (kind == "scene-matte")
            choice.kind = InputKind::SceneMatte;
        else if (kind == "image")
            choice.kind = InputKind::Image;
        else if (kind == "video")
            choice.kind = InputKind::Video;
        else if (kind == "camera")
            choice.kind = InputKind::Camera;
        else {
            Say("script: no input \"" + kind + "\" (scene, scene-matte, image, video, camera)", true);
            return false;
        }
        std::string openError;
        // Opened here and not through SwitchInput, which reports a failure but does not return it;
        // a script has to fail on it.
        if (!input.Open(choice, renderW, renderH, o.fps, ffmpeg, openError)) {
            Say("script: " + openError, true);
            return false;
        }
        Say("input: " + choice.Describe());
    }
    return true;
}

int LiveHost::Run()
{
    // Decided before the window opens, because OpenWindow chooses the swap interval by it.
    fixedClock = o.frames > 0;
    presetPath = (std::filesystem::path(o.outDir) / "preset.json").string();
    presetsFolder = qelhost::DefaultPresetsFolder();
    panelBpm = static_cast<float>(o.bpm);
    panelWidth = static_cast<float>(o.panelWidth);
    SetKey(o.key);
    std::string error;
    // Parsing checks the script's form alone; its parameter names need the plugin and are checked
    // further down.
    if (!o.script.empty() && !ParseScript(o.script, script, error))
        return UsageError(error);

    // The plugin's shader clock follows the host's time (and so pauses and
    // steps with it) only with FX_DEMO_CLOCK set; it is read at the first frame.
    setenv("FX_DEMO_CLOCK", "1", 0);
    // What can fail without a window fails before one opens.
    if (!qelrender::OpenEffect(plugin, o.pluginPath, kTool, error))
        return Fail(error);
    // Fetched before OpenWindow, which puts it in the title.
    pluginName = plugin.Name();
    ffmpeg = qelrender::FindProgram("ffmpeg");
    // The window's real size is not known yet, so the input opens at the requested size and is
    // resized once the picture area has been measured.
    if (!input.Open(o.input, o.width, o.height, o.fps, ffmpeg, error))
        return Fail(error);
    // A camera delivers its first picture some time after opening. Waiting up to five seconds
    // makes a silent one a startup error and gives the first frame a picture.
    if (o.input.kind == InputKind::Camera && !input.WaitForFirstFrame(5000ms, error))
        return Fail(error);
    panelInput = static_cast<int>(o.input.kind);
    panelPaths[panelInput] = o.input.path.empty() ? panelPaths[panelInput] : o.input.path;

    if (!OpenWindow(error))
        return Fail(error);
    int areaW = 0, areaH = 0;
    float panelLeft = 0;
    Area(areaW, areaH, panelLeft);
    // The window system may not grant the requested size, so the real area is measured. The size
    // choice starts at the full window, so the first UpdateRenderSize finds the same numbers and
    // has nothing to redo.
    renderW = std::max(16, areaW);
    renderH = std::max(16, areaH);
    if (!output.Create(renderW, renderH))
        return Fail("cannot make a " + std::to_string(renderW) + "x" + std::to_string(renderH) +
                    " output framebuffer");
    // Needs the current GL context, hence after OpenWindow, unlike the opening of the plugin
    // itself.
    if (!qelrender::InstantiateEffect(plugin, renderW, renderH, kTool, error))
        return Fail(error);
    if (!input.Resize(renderW, renderH, error))
        return Fail(error);

    // Builds the parameter list from the instance; the assignments, the script check and the
    // preset below all look names up in it.
    params.Reset(plugin.Parameters());
    for (const std::string& assignment : o.params)
        if (!params.Assign(assignment, error))
            return UsageError(error);
    // A script's parameter names and values are checked before it runs: a
    // wrong one is a bad script, as the other script errors are.
    for (const ScriptStep& step : script) {
        // Receives the parsed value and is thrown away: parsing is the check, and the step applies
        // the value when its frame comes.
        qelrender::ParameterValue unused;
        if (step.verb == "set" && !qelrender::ParseAssignment(params.Infos(), step.argument, unused, error))
            return UsageError("script item \"" + std::to_string(step.frame) + ": " + step.argument + "\": " + error);
    }
    if (!o.preset.empty() && !LoadPreset(o.preset))
        return kExitFailure;

    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    while (!glfwWindowShouldClose(window)) {
        const auto frameStart = Clock::now();
        const double wallDt = std::chrono::duration<double>(frameStart - last).count();
        // Updated while paused too, so that play goes on from the last frame's time and does not
        // jump over the pause.
        last = frameStart;
        pluginMs = -1;
        glfwPollEvents();
        // Incremented before use, so the first frame is number 1, both for the script and for the
        // frame count.
        ++frameIndex;
        // Steps run in list order and all those of one frame run before it renders. The comparison
        // is for equality, so a step whose frame has gone by would hold back all that follow it.
        for (; nextStep < script.size() && script[nextStep].frame == frameIndex; ++nextStep)
            scriptFailed |= !RunScriptStep(script[nextStep]);
        UpdateRenderSize();
        // With the wall clock a three-second stall advances the effect by 0.25 s. At 50 fps a step
        // or a frame of a fixed run advances it by 0.02 s.
        if (!paused || stepOnce) {
            // A running window follows the wall clock (a long stall counts as
            // a quarter second); --frames runs and steps advance one frame.
            RenderEffect(fixedClock || stepOnce ? 1.0 / o.fps : std::min(wallDt, 0.25));
            stepOnce = false;
        }
        if (fixedClock && frameIndex == o.frames && !o.screenshot.empty())
            SaveWindowAfterDrawing(o.screenshot);
        DrawWindow();
        glfwSwapBuffers(window);
        // The frame and the plugin's part of it are kept together, under one
        // time: the plugin's times are a part of the frame's, never newer.
        const double now = glfwGetTime();
        // Measured after the swap, so with the swap interval on it includes the wait for the
        // display, which the plugin's own time does not.
        frameTimes.Add(now, std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count());
        // Still -1 when nothing was rendered, as in a paused pass; such passes would otherwise
        // drag the plugin's median down.
        if (pluginMs >= 0)
            pluginTimes.Add(now, pluginMs);
        if (fixedClock && frameIndex >= o.frames)
            break;
    }
    // Before the exit code is worked out and while the window still exists; Shutdown then finds no
    // recording to end.
    if (recorder)
        StopRecording();
    // Failures become an exit code only in a run with a frame count. A live window has shown them
    // in its panel and ends with 0 when it is closed.
    if (fixedClock) {
        if (failedFrames > 0)
            return Fail(std::to_string(failedFrames) + " frames failed to render");
        if (windowShotFailed || scriptFailed)
            return kExitFailure;
        if (nextStep < script.size())
            return UsageError("the script has steps after the last frame (" + std::to_string(o.frames) + ")");
    }
    return 0;
}

}  // namespace

int RunLive(const LiveOptions& options)
{
    // The host is destroyed when this function returns, after Run has given its code, so cleanup
    // follows a failed start as well as a normal end.
    LiveHost host(options);
    return host.Run();
}

}  // namespace qellive
