/*
 * Holds the current value, text and pulse of each plugin parameter and moves them between
 * assignments, presets and the plugin. The three vectors run parallel to infos, so Reset has to
 * come first and one index serves all four. Assign and both preset loaders end in Apply, which
 * finds its slot by parameter number; SendAll then passes the whole state to the plugin.
 */
#include "tools/live/ParameterSet.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

namespace qellive {

void ParameterSet::Reset(const std::vector<ParameterInfo>& parameters)
{
    infos = parameters;
    values.assign(infos.size(), 0);
    texts.assign(infos.size(), std::string());
    pulses.assign(infos.size(), false);
    ResetAll();
}

bool ParameterSet::IsDefault(size_t i) const
{
    const ParameterInfo& p = infos[i];
    // Comparing floats exactly works because a reset copies the default unchanged.
    return p.IsText() ? texts[i] == p.defaultText : values[i] == p.defaultValue;
}

// Pulses are not touched, so an event already asked for is still sent after a reset.
void ParameterSet::ResetToDefault(size_t i)
{
    values[i] = infos[i].defaultValue;
    texts[i] = infos[i].defaultText;
}

void ParameterSet::ResetAll()
{
    for (size_t i = 0; i < infos.size(); ++i)
        ResetToDefault(i);
}

// A number that is not in the list changes nothing. For an event the value only decides whether it
// fires: 1 does, 0.5 does not.
void ParameterSet::Apply(const qelrender::ParameterValue& v)
{
    for (size_t i = 0; i < infos.size(); ++i)
        if (infos[i].number == v.number) {
            if (v.isText)
                texts[i] = v.text;
            else if (infos[i].type == FF_TYPE_EVENT)
                pulses[i] = v.value > 0.5f;
            else
                values[i] = v.value;
        }
}

bool ParameterSet::Assign(const std::string& assignment, std::string& error)
{
    qelrender::ParameterValue v;
    if (!qelrender::ParseAssignment(infos, assignment, v, error))
        return false;
    Apply(v);
    return true;
}

void ParameterSet::SendAll(qelhost::PluginSession& plugin)
{
    for (size_t i = 0; i < infos.size(); ++i) {
        const ParameterInfo& p = infos[i];
        if (p.IsText())
            plugin.SetParameterText(p.number, texts[i]);
        else if (p.type == FF_TYPE_EVENT) {
            plugin.SetParameter(p.number, pulses[i] ? 1.0f : 0.0f);
            // Cleared as soon as it is sent, so the pulse lasts exactly until the next SendAll; a
            // second call within a frame would cut it short.
            pulses[i] = false;
        } else
            plugin.SetParameter(p.number, values[i]);
    }
}

std::string ParameterSet::PresetText(const std::string& pluginName) const
{
    // The parameters in the plugin's order; floats with the digits a float has.
    nlohmann::ordered_json preset;
    preset["plugin"] = pluginName;
    // Made an object explicitly, so a plugin with nothing but events yields {} and not null.
    nlohmann::ordered_json parameters = nlohmann::ordered_json::object();
    for (size_t i = 0; i < infos.size(); ++i) {
        const ParameterInfo& p = infos[i];
        if (p.type == FF_TYPE_EVENT)
            continue;
        if (p.IsText())
            parameters[p.name] = texts[i];
        else if (p.IsSwitch())
            parameters[p.name] = values[i] > 0.5f;
        else if (p.IsOption())
            parameters[p.name] = qelrender::OptionText(p, values[i]);
        else {
            // Going through text drops the noise of widening: 0.1f is 0.100000001490116 as a
            // double, prints as 0.1 and is stored as the double 0.1.
            char number[32];
            std::snprintf(number, sizeof number, "%.7g", static_cast<double>(values[i]));
            parameters[p.name] = std::strtod(number, nullptr);
        }
    }
    preset["parameters"] = parameters;
    return preset.dump(2) + "\n";
}

bool ParameterSet::SavePreset(const std::string& path, const std::string& pluginName, std::string& error) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << PresetText(pluginName);
    // Closing flushes the buffer, so the test below also catches a write that fails only then, as
    // well as a file that never opened.
    file.close();
    if (!file) {
        error = "cannot write the preset " + path;
        return false;
    }
    return true;
}

bool ParameterSet::ApplyPresetText(const std::string& text, const std::string& pluginName,
                                   qelrender::PresetContents& contents, std::string& error)
{
    // Values are applied only after the whole text was accepted, so a refused preset leaves the
    // set as it was.
    if (!qelrender::ReadPresetText(text, infos, pluginName, contents, error))
        return false;
    for (const qelrender::ParameterValue& v : contents.values)
        Apply(v);
    return true;
}

bool ParameterSet::LoadPreset(const std::string& path, const std::string& pluginName,
                              qelrender::PresetContents& contents, std::string& error)
{
    if (!qelrender::ReadPreset(path, infos, pluginName, contents, error))
        return false;
    for (const qelrender::ParameterValue& v : contents.values)
        Apply(v);
    return true;
}

}  // namespace qellive
