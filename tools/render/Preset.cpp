/*
 * Reads presets from JSON into checked parameter values and finds preset files by name. FindPreset
 * turns a loosely written name into a path, ReadPreset loads that file within the size limit, and
 * ReadPresetText checks each entry with FindParameter and ParseValue. A fault in the preset as a
 * whole makes the read fail, while a fault in one entry is only noted in the contents and the rest
 * still loads.
 */
#include "tools/render/Preset.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

namespace qelrender {

namespace fs = std::filesystem;

namespace {

// A name with case, ' ', '_' and '-' folded, for matching file stems.
std::string Folded(const std::string& name)
{
    // "Deep Sea", "deep-sea" and "DEEP_SEA" all become "deep_sea".
    std::string folded;
    for (char c : name)
        folded += c == ' ' || c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

}  // namespace

bool ReadPresetText(const std::string& text, const std::vector<ParameterInfo>& parameters,
                    const std::string& pluginName, PresetContents& contents, std::string& error)
{
    // Each false return below comes before the first entry is handled, so a failed parse leaves
    // the contents empty.
    contents = PresetContents{};
    // The keys of "parameters" in the file's order, noted while parsing: the
    // parsed object is sorted by key (an object that kept the order would
    // look every key up one by one, quadratic in their number).
    std::vector<std::string> order;
    std::string topKey;
    // Depth 1 is a key of the outermost object and depth 2 a key one object further in, so topKey
    // tells which member a depth 2 key belongs to. Returning true keeps the value in the parsed
    // result.
    const auto noteKeys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key) {
            if (depth == 1)
                topKey = parsed.get<std::string>();
            else if (depth == 2 && topKey == "parameters")
                order.push_back(parsed.get<std::string>());
        }
        return true;
    };
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // tested next.
    const nlohmann::json preset = nlohmann::json::parse(text, noteKeys, false);
    if (preset.is_discarded() || !preset.is_object()) {
        error = "it is not JSON text of an object";
        return false;
    }
    const auto plugin = preset.find("plugin");
    if (plugin != preset.end()) {
        if (!plugin->is_string()) {
            error = "its \"plugin\" is not a name";
            return false;
        }
        // This comparison is exact, letter case included, unlike the lookup of parameter names.
        if (plugin->get<std::string>() != pluginName) {
            error = "it is for the plugin \"" + plugin->get<std::string>() + "\", not \"" + pluginName + "\"";
            return false;
        }
    }
    const auto found = preset.find("parameters");
    if (found == preset.end() || !found->is_object()) {
        error = "it has no \"parameters\" object";
        return false;
    }
    std::set<std::string> seen;
    // For the keys B, A, B the values come out as B, then A, with B holding its last value.
    for (const std::string& name : order) {
        if (!seen.insert(name).second)
            continue;  // a repeated key: the parsed object kept its last value
        // A name can be noted yet absent here when "parameters" itself occurs twice: the keys of
        // both were noted, but only the last object was kept.
        const auto item = found->find(name);
        if (item == found->end())
            continue;
        const ParameterInfo* p = FindParameter(parameters, name);
        if (!p) {
            contents.unknown.push_back(name);
            continue;
        }
        std::string valueText;
        // Each value goes through text so that ParseValue applies the same rules as for typed
        // values; true becomes "on", which a switch accepts.
        if (item->is_string())
            valueText = item->get<std::string>();
        else if (item->is_boolean())
            valueText = item->get<bool>() ? "on" : "off";
        else if (item->is_number()) {
            char number[40];
            // Nine significant digits carry a float through text unchanged, and a whole number
            // such as 2 prints as "2", so it still works as an option index.
            std::snprintf(number, sizeof number, "%.9g", item->get<double>());
            valueText = number;
        } else {
            contents.rejected.push_back(name + ": not a number, text or true/false");
            continue;
        }
        ParameterValue v;
        std::string why;
        if (!ParseValue(*p, valueText, v, why)) {
            contents.rejected.push_back(name + ": " + why);
            continue;
        }
        contents.values.push_back(v);
    }
    return true;
}

bool ReadPreset(const std::string& path, const std::vector<ParameterInfo>& parameters, const std::string& pluginName,
                PresetContents& contents, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read the preset " + path;
        return false;
    }
    // One byte more than the limit tells a file that is too large, whatever
    // it is (a pipe or a device has no size to ask for).
    std::string text(kMaxPresetBytes + 1, '\0');
    // A file shorter than the buffer sets the stream's fail and end flags, which is normal here.
    // The byte count therefore gives the size, and only bad() further down means a read error. A
    // file of exactly 1048576 bytes still passes.
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(file.gcount()));
    if (text.size() > kMaxPresetBytes) {
        error = "the preset " + path + " is larger than " + std::to_string(kMaxPresetBytes / 1024) +
                " KiB; presets are small files of parameter values";
        return false;
    }
    if (file.bad()) {
        error = "cannot read the preset " + path;
        return false;
    }
    // The inner messages start with "it" or "its" so that they read on after this prefix.
    if (!ReadPresetText(text, parameters, pluginName, contents, error)) {
        error = "the preset " + path + " cannot be used: " + error;
        return false;
    }
    return true;
}

std::string FindPreset(const std::string& given, const std::string& folder)
{
    std::error_code ec;
    // An existing path wins over a preset of the same name in the folder. The error code keeps
    // exists from throwing.
    if (given.empty() || fs::exists(given, ec) || given.find_first_of("/\\") != std::string::npos || folder.empty())
        return given;
    // Only ".json" is dropped, so a name like "v1.2" keeps its dot and digits.
    const std::string wanted = Folded(fs::path(given).extension() == ".json" ? fs::path(given).stem().string() : given);
    // The names come sorted, so when two stems fold to the same text the choice does not depend on
    // directory order.
    for (const std::string& name : PresetNames(folder))
        if (Folded(name) == wanted)
            return (fs::path(folder) / (name + ".json")).string();
    return given;
}

std::vector<std::string> PresetNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a missing folder gives an end iterator instead of an exception, and a
    // failed step ends the loop with the names found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".json" && it->is_regular_file(ec))
            names.push_back(it->path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qelrender
