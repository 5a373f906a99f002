#pragma once
// The parameter values the live host sends every frame, one per parameter
// of the plugin's list: set from the panel, the command line, scripts and
// presets (tools/render/Preset.h; events are not kept in them).
#include <string>
#include <vector>

#include "tools/hostlib/PluginSession.h"
#include "tools/render/Parameters.h"
#include "tools/render/Preset.h"

namespace qellive {

using qelhost::ParameterInfo;

class ParameterSet {
public:
    // Takes the plugin's list, every value at its default.
    void Reset(const std::vector<ParameterInfo>& parameters);
    const std::vector<ParameterInfo>& Infos() const { return infos; }
    size_t Size() const { return infos.size(); }

    float& Value(size_t i) { return values[i]; }
    std::string& Text(size_t i) { return texts[i]; }
    bool IsDefault(size_t i) const;
    void ResetToDefault(size_t i);
    void ResetAll();
    // An event parameter: 1 for the next frame, then 0 again.
    void Pulse(size_t i) { pulses[i] = true; }

    // "NAME=VALUE", by either name; false with `error` saying what is valid.
    bool Assign(const std::string& assignment, std::string& error);
    void Apply(const qelrender::ParameterValue& value);

    // FF_SET_PARAMETER for every parameter.
    void SendAll(qelhost::PluginSession& plugin);

    std::string PresetText(const std::string& pluginName) const;
    bool SavePreset(const std::string& path, const std::string& pluginName, std::string& error) const;

    // Applies what fits of a preset for the plugin `pluginName`
    // (qelrender::ReadPresetText); `contents` tells what was applied and
    // what not. False when the text is no preset for this plugin.
    bool ApplyPresetText(const std::string& text, const std::string& pluginName, qelrender::PresetContents& contents,
                         std::string& error);
    bool LoadPreset(const std::string& path, const std::string& pluginName, qelrender::PresetContents& contents,
                    std::string& error);

private:
    std::vector<ParameterInfo> infos;
    std::vector<float> values;
    std::vector<std::string> texts;
    std::vector<bool> pulses;
};

}  // namespace qellive
