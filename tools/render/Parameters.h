#pragma once
// A plugin's parameters (as the plugin session reads them) found by the name
// in the code ("Render_Scale") or the name the host shows ("Render Scale"),
// and values given as text checked against their type, range and options.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/FFGL.h"
#include "tools/hostlib/PluginSession.h"

namespace qelrender {

using qelhost::ParameterInfo;

// A value ready to send with FF_SET_PARAMETER.
struct ParameterValue {
    uint32_t number = 0;
    float value = 0;
    std::string text;  // for text and file parameters
    bool isText = false;
    std::string label;  // "Mosh=0.5", for grids and messages
};

// The parameter with this name: the exact name or display name first, then
// ignoring letter case and treating '_' and ' ' alike. Null when none.
const ParameterInfo* FindParameter(const std::vector<ParameterInfo>& parameters, const std::string& name);

// Parses `text` as a value of `parameter`. Numbers must lie in the range;
// options take their text or index; switches take on/off, true/false, yes/no,
// 1/0. False with `error` saying what is valid.
bool ParseValue(const ParameterInfo& parameter, const std::string& text, ParameterValue& value, std::string& error);

// "NAME=VALUE" against the list; false with `error` listing the valid names
// or values.
bool ParseAssignment(const std::vector<ParameterInfo>& parameters, const std::string& assignment,
                     ParameterValue& value, std::string& error);

// "NAME=V1,V2,..." for a sweep: one value per entry.
bool ParseSweep(const std::vector<ParameterInfo>& parameters, const std::string& sweep,
                std::vector<ParameterValue>& values, std::string& error);

// Sends a value to the session's instance; the plugin's answer.
uint32_t SendValue(qelhost::PluginSession& plugin, const ParameterValue& value);

// The option whose value this is; -1 when none is.
int OptionIndex(const ParameterInfo& parameter, float value);
// That option's text, or the number when no option has the value.
std::string OptionText(const ParameterInfo& parameter, float value);
// The default as text: the option's text for options.
std::string DefaultText(const ParameterInfo& parameter);
// Prints the parameter table of --list.
void PrintParameters(std::FILE* out, const std::vector<ParameterInfo>& parameters);

}  // namespace qelrender
