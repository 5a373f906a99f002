#pragma once
// Drives one FFGL plugin instance through plugMain as a host does: the
// records are built here, in the 64-bit layouts of the interface. Works with
// any PlugMainFn, a dlopen'd library's or a plugMain linked into the process.
#include <cstdint>
#include <string>
#include <vector>

#include "host/FFGL.h"
#include "tools/hostlib/HostGL.h"
#include "tools/hostlib/PluginLoader.h"

namespace qelhost {

// A parameter type as a word ("standard", "option", ...).
const char* ParameterTypeName(uint32_t type);
// A plugin type as a word: "effect", "source" or "mixer".
const char* PluginTypeName(uint32_t type);

// One parameter as a host sees it, from the plugin's answers.
struct ParameterInfo {
    uint32_t number = 0;
    std::string name;         // "#3" when the plugin gives none
    std::string displayName;  // empty when no instance answered it
    uint32_t type = FF_TYPE_STANDARD;
    float defaultValue = 0;
    std::string defaultText;  // text and file parameters
    float minimum = 0, maximum = 1;     // 0 to 1 when the plugin gives no range
    std::vector<std::string> options;   // option texts (FF_TYPE_OPTION)
    std::vector<float> optionValues;    // the value the host sends for each option

    bool IsOption() const { return type == FF_TYPE_OPTION; }
    bool IsText() const { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }
    bool IsSwitch() const { return type == FF_TYPE_BOOLEAN || type == FF_TYPE_EVENT; }
    // The display name when there is one, else the name.
    const std::string& Shown() const { return displayName.empty() ? name : displayName; }
};

class PluginHost {
public:
    explicit PluginHost(PlugMainFn entry = nullptr) : plugMain(entry) {}
    explicit PluginHost(const PluginLibrary& library) : plugMain(library.PlugMain()) {}
    // No plugMain call: an instance still alive is the caller's to end.
    ~PluginHost() = default;
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    void SetPlugMain(PlugMainFn fn) { plugMain = fn; }
    PlugMainFn PlugMain() const { return plugMain; }

    // Raw call; `instance` defaults to this host's instance (null before
    // Instantiate).
    FFMixed Call(uint32_t code, FFMixed input) const;
    uint32_t CallNumber(uint32_t code, uint32_t number) const { return Low32(Call(code, FFNumber(number))); }
    uint32_t CallPointer(uint32_t code, const void* pointer) const { return Low32(Call(code, FFPointer(pointer))); }

    // ---- plugin-level questions (no instance needed) ----
    // The information records; null when the plugin answers null or FF_FAIL.
    const PluginInfoStruct* Info() const;
    const PluginExtendedInfoStruct* ExtendedInfo() const;
    std::string Name() const;        // the 16-byte name without trailing NULs; "" without information
    std::string Identifier() const;  // the 4-character identifier, likewise
    uint32_t InitialiseV2() const;
    uint32_t Deinitialise() const;
    uint32_t NumParameters() const;
    std::string ParameterName(uint32_t number) const;
    uint32_t ParameterType(uint32_t number) const;
    float ParameterDefault(uint32_t number) const;
    // The number of the parameter with this name; -1 when there is none.
    int FindParameter(const std::string& name) const;
    // Every parameter with its type, default, range and options; with the
    // display names when there is an instance to ask.
    std::vector<ParameterInfo> Parameters() const;

    // ---- instance ----
    // FF_INSTANTIATE_GL with viewport (0, 0, width, height); needs the GL
    // context current. False when the plugin answers FF_FAIL.
    bool Instantiate(uint32_t width, uint32_t height);
    bool Instantiate(const FFGLViewportStruct& viewport);
    FFInstanceID Instance() const { return instance; }
    bool IsInstantiated() const { return instance != nullptr; }
    uint32_t Deinstantiate();  // FF_DEINSTANTIATE_GL; forgets the handle

    uint32_t SetParameter(uint32_t number, float value);
    // -1 (FF_FAIL) when no parameter has this name.
    uint32_t SetParameter(const std::string& name, float value);
    // A text or file parameter's new text.
    uint32_t SetParameterText(uint32_t number, const std::string& text);
    float GetParameter(uint32_t number) const;
    uint32_t SetTime(double seconds);
    uint32_t SetBeatInfo(float bpm, float barPhase);
    uint32_t SetHostInfo(const char* name, const char* version);
    uint32_t Resize(uint32_t width, uint32_t height);
    uint32_t Connect();
    uint32_t Disconnect();

    // FF_PROCESS_OPENGL with the given inputs into `output`: binds the
    // output's framebuffer and sets its viewport, captures the GL state the
    // plugin must keep, calls, and captures it again. Bindings are left as the
    // plugin left them.
    uint32_t ProcessFrame(const std::vector<FFGLTextureStruct>& inputs, const ffglex::FramebufferTexture& output);
    uint32_t ProcessFrame(const FFGLTextureStruct& input, const ffglex::FramebufferTexture& output)
    {
        return ProcessFrame(std::vector<FFGLTextureStruct>{input}, output);
    }
    // The GL state just before and just after the last ProcessFrame's call.
    const HostGLState& StateBeforeFrame() const { return stateBefore; }
    const HostGLState& StateAfterFrame() const { return stateAfter; }
    // "" when the plugin gave the state back unchanged, else what differs.
    std::string StateChangesOfLastFrame() const { return stateBefore.Differences(stateAfter); }

private:
    PlugMainFn plugMain = nullptr;
    FFInstanceID instance = nullptr;
    HostGLState stateBefore;
    HostGLState stateAfter;
};

}  // namespace qelhost
