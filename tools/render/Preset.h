#pragma once
// Presets: small JSON files of parameter values by name, shared by qel-render
// and qel-live:
//   {"plugin": "NAME", "parameters": {"Block": 0.03, "Material": "Water", ...}}
// Names are the code's ("Render_Scale") or the host's ("Render Scale");
// numbers for ranges, option texts or numbers for options, true/false for
// switches, strings for text parameters. The presets that come with the
// plugin sit in one folder (qelhost::DefaultPresetsFolder) and can be named
// by their file's stem.
#include <cstddef>
#include <string>
#include <vector>

#include "tools/render/Parameters.h"

namespace qelrender {

// Presets are small: a larger file is refused before it is parsed.
constexpr size_t kMaxPresetBytes = 1 << 20;

struct PresetContents {
    std::vector<ParameterValue> values;  // what fits, in the file's order
    std::vector<std::string> unknown;    // names the plugin does not have
    std::vector<std::string> rejected;   // "NAME: why" for values that do not fit
};

// Reads preset text against the plugin's parameters. False with `error` when
// the text is no preset at all or names a plugin other than `pluginName`
// (a preset without "plugin" is taken as the plugin's own).
bool ReadPresetText(const std::string& text, const std::vector<ParameterInfo>& parameters,
                    const std::string& pluginName, PresetContents& contents, std::string& error);
// The same from a file of at most kMaxPresetBytes; `error` names the file.
bool ReadPreset(const std::string& path, const std::vector<ParameterInfo>& parameters, const std::string& pluginName,
                PresetContents& contents, std::string& error);

// The file `given` names: the path itself when a file is there, else for a
// name without a folder the preset of `folder` with that file stem (letter
// case, ' ', '_' and '-' alike); else `given` as it is.
std::string FindPreset(const std::string& given, const std::string& folder);
// The stems of the .json files in `folder`, sorted; none when it is missing.
std::vector<std::string> PresetNames(const std::string& folder);

}  // namespace qelrender
