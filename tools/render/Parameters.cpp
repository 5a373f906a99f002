/*
 * Checks values given as text against a plugin's parameter list and turns values back into text
 * for labels, messages and the parameter table. An assignment is split at its '=', the name is
 * looked up in the list, and ParseValue then judges the text by the parameter's kind and fills a
 * ParameterValue for SendValue. Sweeps take the same path once per comma-separated item. Nothing
 * is kept between calls; found parameters are pointers into the caller's list, which must stay
 * unchanged while they are in use.
 */
#include "tools/render/Parameters.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "tools/render/CommandLine.h"

namespace qelrender {

namespace {

// Lower case, with '_' read as ' ': how names are compared loosely.
std::string Loose(const std::string& text)
{
    // "Render_Scale" and " render scale" both become "render scale". The cast to unsigned char
    // keeps tolower defined for bytes above 127 where char is signed.
    std::string out;
    for (char c : Trim(text))
        out += c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Number(double value)
{
    char text[32];
    // %g keeps six significant digits, so 0.5 stays "0.5" but 1234567 becomes "1.23457e+06": fit
    // for labels and messages, not for values to be read back exactly.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string OptionList(const ParameterInfo& p)
{
    // The number before each text is the index that ParseValue accepts in its place.
    std::string list;
    for (size_t i = 0; i < p.options.size(); ++i)
        list += (i ? ", " : "") + std::to_string(i) + " \"" + p.options[i] + "\"";
    return list;
}

}  // namespace

const ParameterInfo* FindParameter(const std::vector<ParameterInfo>& parameters, const std::string& name)
{
    // Two passes over the whole list, so an exact match late in the list wins over a loose one
    // earlier: with "block" before "Block", asking for "Block" gives the second. Empty display
    // names are skipped, or a blank name would match a parameter that has none.
    const std::string wanted = Trim(name);
    for (const ParameterInfo& p : parameters)
        if (p.name == wanted || (!p.displayName.empty() && p.displayName == wanted))
            return &p;
    const std::string loose = Loose(wanted);
    for (const ParameterInfo& p : parameters)
        if (Loose(p.name) == loose || (!p.displayName.empty() && Loose(p.displayName) == loose))
            return &p;
    return nullptr;
}

bool ParseValue(const ParameterInfo& p, const std::string& given, ParameterValue& value, std::string& error)
{
    // The trimmed copy serves options, switches and numbers; text parameters take `given` itself,
    // so their spaces survive. After a false return `value` has been reset and holds no usable
    // value.
    const std::string text = Trim(given);
    value = ParameterValue{};
    value.number = p.number;
    if (p.IsText()) {
        value.isText = true;
        value.text = given;
        value.label = p.Shown() + "=" + given;
        return true;
    }
    if (p.IsOption()) {
        // Texts are tried before indices, so an option whose text is "2" wins over the option at
        // index 2. What gets sent is the entry of optionValues, which must be as long as options:
        // with values 0, 0.5 and 1, index 1 sends 0.5.
        for (size_t i = 0; i < p.options.size(); ++i)
            if (Loose(p.options[i]) == Loose(text)) {
                value.value = p.optionValues[i];
                value.label = p.Shown() + "=" + p.options[i];
                return true;
            }
        char* end = nullptr;
        const long index = std::strtol(text.c_str(), &end, 10);
        // The end check refuses "2x", and the sign check keeps -1 from turning into a huge size_t.
        // Empty text needs its own test because strtol then stops at the terminator and returns 0,
        // which would pick the first option.
        if (!text.empty() && *end == '\0' && index >= 0 && static_cast<size_t>(index) < p.options.size()) {
            value.value = p.optionValues[static_cast<size_t>(index)];
            value.label = p.Shown() + "=" + p.options[static_cast<size_t>(index)];
            return true;
        }
        error = "\"" + p.Shown() + "\" has no option \"" + text + "\"; its options are " + OptionList(p) +
                " (give the text or the number)";
        return false;
    }
    if (p.IsSwitch()) {
        const std::string t = Loose(text);
        if (t == "1" || t == "on" || t == "true" || t == "yes")
            value.value = 1;
        else if (t == "0" || t == "off" || t == "false" || t == "no")
            value.value = 0;
        else {
            error = "\"" + p.Shown() + "\" is a switch: give on/off, true/false, yes/no or 1/0, not \"" + text + "\"";
            return false;
        }
        // The label is the same for each accepted spelling: "yes", "true" and "1" all show "on".
        value.label = p.Shown() + "=" + (value.value > 0.5f ? "on" : "off");
        return true;
    }
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    const std::string range = Number(p.minimum) + " to " + Number(p.maximum);
    // strtod also accepts "inf" and "nan" and turns "1e999" into infinity, hence the test for a
    // finite number.
    if (text.empty() || *end != '\0' || !std::isfinite(number)) {
        error = "\"" + text + "\" is not a number; \"" + p.Shown() + "\" takes a number from " + range;
        return false;
    }
    // A little slack for decimal text of float limits (0.006 is not exact).
    const double slack = 1e-6 * std::max(1.0, std::fabs(static_cast<double>(p.maximum) - p.minimum));
    // The slack grows with the width of the range: 0.000001 for 0 to 1, 0.002 for 0 to 2000.
    if (number < p.minimum - slack || number > p.maximum + slack) {
        error = "value " + text + " for \"" + p.Shown() + "\" is outside its range " + range;
        return false;
    }
    // A number let in by the slack is pulled back to the limit, so the plugin gets nothing outside
    // its range: "1.0000005" on 0 to 1 sends 1. std::clamp needs minimum <= maximum.
    value.value = static_cast<float>(std::clamp(number, static_cast<double>(p.minimum), static_cast<double>(p.maximum)));
    value.label = p.Shown() + "=" + Number(number);
    return true;
}

namespace {

bool SplitAssignment(const std::vector<ParameterInfo>& parameters, const std::string& assignment,
                     const ParameterInfo*& parameter, std::string& valueText, std::string& error)
{
    // Only the first '=' splits, so "Title=a=b" gives the value "a=b".
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
        error = "\"" + assignment + "\" is not NAME=VALUE";
        return false;
    }
    const std::string name = Trim(assignment.substr(0, eq));
    parameter = FindParameter(parameters, name);
    if (!parameter) {
        std::string names;
        for (const ParameterInfo& p : parameters)
            names += (names.empty() ? "" : ", ") + p.Shown();
        error = "the plugin has no parameter \"" + name + "\"; its parameters are: " +
                (names.empty() ? "(none)" : names);
        return false;
    }
    valueText = assignment.substr(eq + 1);
    return true;
}

}  // namespace

bool ParseAssignment(const std::vector<ParameterInfo>& parameters, const std::string& assignment,
                     ParameterValue& value, std::string& error)
{
    const ParameterInfo* parameter = nullptr;
    std::string text;
    // ParseValue runs only after a successful split, which is what guarantees that `parameter` is
    // not null.
    return SplitAssignment(parameters, assignment, parameter, text, error) &&
           ParseValue(*parameter, text, value, error);
}

bool ParseSweep(const std::vector<ParameterInfo>& parameters, const std::string& sweep,
                std::vector<ParameterValue>& values, std::string& error)
{
    const ParameterInfo* parameter = nullptr;
    std::string list;
    if (!SplitAssignment(parameters, sweep, parameter, list, error))
        return false;
    // An unknown name leaves `values` as it was, while a bad item leaves the items parsed before
    // it; use the list only after true.
    values.clear();
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        // For "0,0.5,1" the items start at 0, 2 and 6, and the last one runs to the end of the
        // text. A trailing comma yields an empty last item, which a number parameter refuses.
        // Commas separate items for text parameters too.
        const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        ParameterValue value;
        if (!ParseValue(*parameter, item, value, error))
            return false;
        values.push_back(value);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

uint32_t SendValue(qelhost::PluginSession& plugin, const ParameterValue& value)
{
    return value.isText ? plugin.SetParameterText(value.number, value.text) : plugin.SetParameter(value.number, value.value);
}

int OptionIndex(const ParameterInfo& p, float value)
{
    // Exact float comparison works for values that ParseValue copied from this same table. When
    // several options share a value, the first is reported.
    for (size_t i = 0; i < p.optionValues.size() && i < p.options.size(); ++i)
        if (p.optionValues[i] == value)
            return static_cast<int>(i);
    return -1;
}

std::string OptionText(const ParameterInfo& p, float value)
{
    const int i = OptionIndex(p, value);
    return i >= 0 ? p.options[static_cast<size_t>(i)] : Number(value);
}

std::string DefaultText(const ParameterInfo& p)
{
    if (p.IsText())
        return "\"" + p.defaultText + "\"";
    // A default that matches no option falls through and is normally shown as a plain number.
    if (p.IsOption()) {
        const int i = OptionIndex(p, p.defaultValue);
        if (i >= 0)
            return p.options[static_cast<size_t>(i)];
    }
    if (p.IsSwitch())
        return p.defaultValue > 0.5f ? "on" : "off";
    return Number(p.defaultValue);
}

void PrintParameters(std::FILE* out, const std::vector<ParameterInfo>& parameters)
{
    std::fprintf(out, "%zu parameters (set them with --param \"NAME=VALUE\", by either name):\n",
                 parameters.size());
    // The widths are minimums: a longer name pushes the later columns to the right and is not cut.
    // The rows below use the same widths to line up.
    std::fprintf(out, "  %-3s %-14s %-15s %-9s %-18s %s\n", "#", "name", "shown as", "type", "default",
                 "range or options");
    for (const ParameterInfo& p : parameters) {
        std::string values;
        if (p.IsOption())
            values = OptionList(p);
        else if (p.IsSwitch())
            values = "on/off";
        else if (!p.IsText())
            values = Number(p.minimum) + " to " + Number(p.maximum);
        std::fprintf(out, "  %-3u %-14s %-15s %-9s %-18s %s\n", p.number, p.name.c_str(), p.displayName.c_str(),
                     qelhost::ParameterTypeName(p.type), DefaultText(p).c_str(), values.c_str());
    }
}

}  // namespace qelrender
